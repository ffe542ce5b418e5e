// View items of system objects: the view is a live duplicate of the object's control, which the
// object keeps in step with its settings (KXSystemViewDuplicatingInterface), registered with the
// object from the view's making until it is disposed of.
//
// KXInteractiveTextItem is the base of the items of text views and text fields: it activates
// unless the object is a temporary copy being moved by an animation on its card, and shows the
// text cursor over an editable object that can activate.
#pragma once

#include "deckcore/canvas/KXInteractiveViewItem.h"

class KXSystemControl;

// A duplicate control that is shown through a platform view answers it here.
class KXSystemControlViewHosting {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::View* systemControlView() = 0;

protected:
    virtual ~KXSystemControlViewHosting() = default;
};

// What system-view items do with commands sent to their view (KXInteractiveSystemViewItem).
class KXInteractiveSystemViewItemInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual void doCommandBySelector(plat::Sel selector) = 0;

protected:
    virtual ~KXInteractiveSystemViewItemInterface() = default;
};

class KXInteractiveSystemViewItem : public KXInteractiveViewItem, public KXInteractiveSystemViewItemInterface {
    QUOR_OBJECT(KXInteractiveSystemViewItem, KXInteractiveViewItem)
public:
    KXInteractiveSystemViewItem() = default;
    explicit KXInteractiveSystemViewItem(plat::Object* node)
        : KXInteractiveViewItem(node)
    {
    }

    // Keeps the object's duplicating interface and asks it for a duplicate; the view is the
    // duplicate's (viewForSystemControl). None without the interface or a duplicate.
    plat::Ref<plat::View> createView() override;
    // The duplicate is removed from the object and the interface let go; then the base's.
    void invalidateView() override;
    // Nothing in this class.
    void doCommandBySelector(plat::Sel) override { }

    // The platform view showing `duplicate` (a duplicate control, or any view the object hands
    // out): what it hosts (KXSystemControlViewHosting), else a control's widget (its nativeView,
    // which the player embeds at the object's frame), else none.
    virtual plat::Ref<plat::View> viewForSystemControl(plat::Object* duplicate);
    plat::Object* systemControl() const { return duplicate_.get(); }

protected:
    ~KXInteractiveSystemViewItem() override;

private:
    void removeDuplicate();

    // The object's duplicating interface while a duplicate exists (owned).
    plat::Ref<plat::Object> systemViewInterface_;
    plat::Ref<plat::Object> duplicate_;
};

class KXInteractiveTextItem : public KXInteractiveSystemViewItem {
    QUOR_OBJECT(KXInteractiveTextItem, KXInteractiveSystemViewItem)
public:
    KXInteractiveTextItem() = default;
    explicit KXInteractiveTextItem(plat::Object* node)
        : KXInteractiveSystemViewItem(node)
    {
    }

    // Yes unless the node is temporary and an animation on its card moves it.
    bool objectCanBeActivated() override;
    // The object's own cursor; else, over an editable object that can activate, the default
    // cursor (the text cursor); else none.
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(
        plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer) override;
    virtual plat::Ref<KXCursor> defaultCursorAtPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer);

protected:
    ~KXInteractiveTextItem() override = default;

    // Whether the object's text can be edited: the editable flag of its stored text view or
    // text field.
    virtual bool objectIsEditable();
    // Whether an animation playing on the node's card (its parent's controller) moves the node.
    virtual bool nodeIsAnimatedOnItsCard();
};
