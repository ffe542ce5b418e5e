// What the player's interaction layer asks of the view that hosts it (the player's card view).
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

class KXInteractiveCanvasLayerContext {
public:
    QUOR_PROTOCOL_DECL()

    static KXInteractiveCanvasLayerContext* of(plat::Object* object)
    {
        return dynamic_cast<KXInteractiveCanvasLayerContext*>(object);
    }

    // True shows the borders of shape buttons in the player (while Command and Option are held).
    virtual void updateShapeButtonsShowBorder(bool show) = 0;
    // Whether the interaction layer's active item is a text object being edited.
    virtual bool isTextObjectSelected() = 0;

protected:
    virtual ~KXInteractiveCanvasLayerContext() = default;
};
