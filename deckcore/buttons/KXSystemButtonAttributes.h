// What the player and the editor ask of system buttons (push and square buttons and the button
// object): the button group of attributes and setters, live duplicates of the object's view to
// track the mouse on or to embed, the highlight while pressed in the player and the special-access
// highlight. The attribute interfaces these groups adopt are in KXSystemControlAttributes.h.
//
//   KXTitleMutableAttributes, KXSystemControlSizeAttribute, KXSystemButtonBorderAttribute,
//   KXSystemTransparencyAttribute, KXSystemButtonContinuousAttribute, KXSystemEnabledAttribute
//       <- KXSystemButtonAttributes <- KXSystemPushButtonAttributes <- KXSystemSquareButtonAttributes
//   QuorInterface <- KXSystemViewDuplicatingInterface (KXSystemViewDuplicating.h)
//   KXSystemButtonInteractiveHighlightAttribute <- KXSystemButtonInteractiveModeAttributes
//   KXSystemButtonSpecialAccessHighlightAttribute <- KXSystemButtonSpecialAccessHighlightAttributes
//       (the highlights are in KXSystemButtonHighlightAttributes.h: the action engine sets them)
//
// Views are plain objects here: a control's duplicate is a KXSystemControl, whose widget is its
// nativeView(); a text view's is its scroll view.
#pragma once

#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/model/KXSystemButtonHighlightAttributes.h"
#include "deckcore/model/KXSystemViewDuplicating.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/ui/Cell.h"

class KXNewMedia;
namespace plat {
class Event;
class View;
} // namespace plat

class KXSystemButtonAttributes : public virtual KXTitleMutableAttributes,
                                 public virtual KXSystemControlSizeAttribute,
                                 public virtual KXSystemButtonBorderAttribute,
                                 public virtual KXSystemTransparencyAttribute,
                                 public virtual KXSystemButtonContinuousAttribute,
                                 public virtual KXSystemEnabledAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Each undoable in the common form: compare (nothing for an equal value), undo name from
    // "UndoManager" ("Change Button Size", "Change Button's Border", "Button's Transparency",
    // "Button's Continuesly", "Button Enabling"), inverse, will-change, write to the live view and
    // every duplicate, did-change.
    virtual void setControlSize(int64_t) { }
    virtual void setBordered(bool) { }
    virtual void setTransparent(bool) { }
    virtual void setContinuous(bool) { }
    virtual void setEnabled(bool) { }
    // Both ways.
    virtual void quorSizeToFitContent() { quorSizeToFitContentHorizontallyVertically(true, true); }
    // Resizes about the centre to the view's cell size on the asked axes (a push button's width:
    // the cell's + 12 − adjustingWidthForControlSize); nothing without mutable geometry.
    virtual void quorSizeToFitContentHorizontallyVertically(bool, bool) { }

protected:
    virtual ~KXSystemButtonAttributes() = default;
};

class KXSystemPushButtonAttributes : public virtual KXSystemButtonAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // The push button's own observers of its control size (priority 0.75): the will-change keeps
    // the size, the did-change sets the font of the new size, the cell's height and the width
    // (old + adjusting(old size) − adjusting(new size)) about the centre. A button object does
    // nothing in either.
    virtual void controlSizeWillChange() { }
    virtual void controlSizeDidChange() { }
};

class KXSystemSquareButtonAttributes : public virtual KXSystemPushButtonAttributes,
                                       public virtual KXSystemSquareButtonImageAttribute,
                                       public virtual KXSystemSquareButtonImageRectAttribute,
                                       public virtual KXVisualSystemSquareButtonAlternateImageAttribute,
                                       public virtual KXSystemSquareButtonImagePositionAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The icon as new media made from `image` (null: no icon), undoable as "Change Icon".
    virtual void setImage(plat::PlatformImage*) { }
    // The icon as new media for the file at `path`.
    virtual void setImageFromPath(const std::string&) { }
    // The alternate icon, undoable as "Change Alternate Icon".
    virtual void setAlternateImage(plat::PlatformImage*) { }
    virtual void setAlternateMedia(KXNewMedia*) { }
    // Undoable as "Move".
    virtual void setImagePosition(int64_t) { }
};

// The cell of a button's duplicate as it tracks a press: like a platform push button, it follows
// the left-drag events while the mouse stays in the cell's rectangle and reports whether the
// button went up inside. It waits only for left drags and left-ups, leaving every other event
// queued. With a duplicate that has a widget (a control's nativeView) it also shows the widget
// pressed while the mouse is inside.
class KXSystemButtonCell : public plat::Cell {
    QUOR_OBJECT(KXSystemButtonCell, plat::Cell)
public:
    // The cell of a duplicate of a button's view (a KXSystemControl or any view).
    static plat::Ref<KXSystemButtonCell> cellForControl(plat::Object* duplicate);

    // Tracks from `event` (in `rect` of `view`). With `untilMouseUp` false the tracking also ends
    // when the mouse leaves the rectangle. True exactly when the button went up inside.
    virtual bool trackMouseInRectOfViewUntilMouseUp(
        plat::Event* event, plat::Rect rect, plat::View* view, bool untilMouseUp);

    plat::Object* control() const { return control_.get(); }

    KXSystemButtonCell() = default;

protected:
    ~KXSystemButtonCell() override = default;

private:
    plat::Ref<plat::Object> control_;
};
