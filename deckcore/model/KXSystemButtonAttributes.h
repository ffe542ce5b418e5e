// What the player asks of system buttons: whether the button is enabled, live duplicates of its
// control to track the mouse on, and its highlight while pressed in the player. These are the
// interfaces the button kind answers; the kind itself (and the control's own cell) comes with the
// buttons. KXSystemButtonCell is the push-button tracking of a duplicate's cell until then.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/ui/Cell.h"

class KXSystemControl;
namespace plat {
class Event;
class View;
} // namespace plat

class KXSystemButtonAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isEnabled() = 0;

protected:
    virtual ~KXSystemButtonAttributes() = default;
};

class KXSystemViewDuplicatingInterface {
public:
    QUOR_PROTOCOL_DECL()
    // A new live duplicate of the object's control (null when none can be made), registered
    // until it is removed.
    virtual KXSystemControl* addDuplicateQuorSystemView() = 0;
    virtual void removeDuplicateQuorSystemView(KXSystemControl* duplicate) = 0;

protected:
    virtual ~KXSystemViewDuplicatingInterface() = default;
};

class KXSystemButtonInteractiveModeAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Announced as a temporary change; the button's cell shows pressed while set.
    virtual void setQuorHighlightedInInteractiveMode(bool highlighted) = 0;

protected:
    virtual ~KXSystemButtonInteractiveModeAttributes() = default;
};

// The cell of a button's control as it tracks a press: like a platform push button, it follows
// the left-drag events while the mouse stays in the cell's rectangle and reports whether the
// button went up inside. It waits only for left drags and left-ups, leaving every other event
// queued.
class KXSystemButtonCell : public plat::Cell {
    QUOR_OBJECT(KXSystemButtonCell, plat::Cell)
public:
    // The cell of a duplicate of a button's control.
    static plat::Ref<KXSystemButtonCell> cellForControl(KXSystemControl* control);

    // Tracks from `event` (in `rect` of `view`). With `untilMouseUp` false the tracking also ends
    // when the mouse leaves the rectangle. True exactly when the button went up inside.
    virtual bool trackMouseInRectOfViewUntilMouseUp(
        plat::Event* event, plat::Rect rect, plat::View* view, bool untilMouseUp);

    KXSystemControl* control() const { return control_.get(); }

    KXSystemButtonCell() = default;

protected:
    ~KXSystemButtonCell() override = default;

private:
    plat::Ref<KXSystemControl> control_;
};
