// The player item of an image well: a plain canvas item (clicks and drops run the object's
// actions); the well's view is never embedded, since it takes no input of its own.
#pragma once

#include "deckcore/canvas/KXInteractiveCanvasItem.h"

class KXInteractiveImageViewObject : public KXInteractiveCanvasItem {
    QUOR_OBJECT(KXInteractiveImageViewObject, KXInteractiveCanvasItem)
public:
    KXInteractiveImageViewObject() = default;
    explicit KXInteractiveImageViewObject(plat::Object* node)
        : KXInteractiveCanvasItem(node)
    {
    }

protected:
    ~KXInteractiveImageViewObject() override = default;
};
