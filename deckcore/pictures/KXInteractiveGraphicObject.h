// The interactive item of a picture in the player. A picture that can be highlighted
// (`canBeHighlighted`, stored with the object) tracks the mouse itself and is tinted while it is
// pressed: highlighted while the layer drags, resizes or rotates it, and, when it can do none of
// these, highlighted while the mouse is over it, as a push button is. Other pictures leave the
// press to the interaction layer like any card object.
//
// With the Option key held a press drags the picture out of the player instead: the rendering
// view starts the drag when it is a KXNodeDragSource; no actions are sent.
//
// The highlight is set only while a tracking lasts: every path that sets it clears it before
// returning.
#pragma once

#include "deckcore/canvas/KXInteractiveCanvasItem.h"

class KXInteractiveGraphicObject : public KXInteractiveCanvasItem {
    QUOR_OBJECT(KXInteractiveGraphicObject, KXInteractiveCanvasItem)
public:
    KXInteractiveGraphicObject() = default;
    explicit KXInteractiveGraphicObject(plat::Object* node)
        : KXInteractiveCanvasItem(node)
    {
    }

    // The object's `canBeHighlighted`.
    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    bool sendingActionsIsDisabled() override { return isImageHidden(); }
    // The object is hidden in the player.
    bool isImageHidden();

protected:
    ~KXInteractiveGraphicObject() override = default;
};
