// The interactive item of the stack and of each card: a plain rectangle as large as the card.
// A press on bare card area hits it, so the interaction layer can run the card's click actions
// and then the stack's. Everything but the hit test is the plain card object's item.
#pragma once

#include "deckcore/canvas/KXInteractiveCanvasItem.h"

class KXInteractiveFlatObject : public KXInteractiveCanvasItem {
    QUOR_OBJECT(KXInteractiveFlatObject, KXInteractiveCanvasItem)
public:
    KXInteractiveFlatObject() = default;
    explicit KXInteractiveFlatObject(plat::Object* node)
        : KXInteractiveCanvasItem(node)
    {
    }

    // The size the node covers: its own size, else (a stack) the card size, else zero.
    plat::Size flatSize();
    // Whether the point (rendering-view coordinates) lies in the rectangle at the user-space
    // origin with the node's size, turned into the rendering view. An empty size is never hit.
    bool hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer) override;

protected:
    ~KXInteractiveFlatObject() override = default;
};
