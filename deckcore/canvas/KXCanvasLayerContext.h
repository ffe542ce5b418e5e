// What a canvas-layer tree asks of the view that shows it. The interactive card views are the
// context of their trees; a tree never retains its context, so the view must outlive its root
// (it owns the root, which is enough).
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

namespace plat {
class View;
}
class KXActionExecutionManager;
class KXCanvasHitTester;

class KXCanvasLayerContext {
public:
    QUOR_PROTOCOL_DECL()

    // The view that shows the card; every point and rectangle a layer sees is in its coordinates.
    virtual plat::View* renderingView() const = 0;
    // The view's hit tester for the objects of the card (null while the view has none).
    virtual KXCanvasHitTester* canvasHitTester() const = 0;
    // The document's action engine objects (null outside a document).
    virtual KXActionExecutionManager* actionExecutionManager() const = 0;
    virtual plat::Object* actionExecutionContext() const = 0;

protected:
    virtual ~KXCanvasLayerContext() = default;
};
