// The interactive item of system buttons in the player: it tracks the mouse as a platform push
// button does, on a duplicate of the button's control, and sends the click actions when the
// button is released inside.
#pragma once

#include "deckcore/canvas/KXInteractiveCanvasItem.h"

class KXInteractiveButtonObject : public KXInteractiveCanvasItem {
    QUOR_OBJECT(KXInteractiveButtonObject, KXInteractiveCanvasItem)
public:
    KXInteractiveButtonObject() = default;
    explicit KXInteractiveButtonObject(plat::Object* node)
        : KXInteractiveCanvasItem(node)
    {
    }

    // The button's own enabled state (false for an object that is no system button).
    bool buttonIsEnabled();
    bool buttonIsHidden();

    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return buttonIsEnabled();
    }
    // Exactly when the button has no click actions and cannot be dragged; Option, resizing and
    // rotating do not matter for a button.
    bool wantsToPassThroughMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override;
    bool sendingActionsIsDisabled() override { return !buttonIsEnabled() || buttonIsHidden(); }
    // Tracks as a push button does; see the .cpp.
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;

protected:
    ~KXInteractiveButtonObject() override = default;
};
