/*
 * Defines the runtime descriptors and class records behind the canvas-layer interfaces. The root
 * descriptor extends the composite one, yet no class adopts it here.
 */
#include "deckcore/canvas/KXCanvasLayer.h"

#include "deckcore/canvas/KXCanvasLayerContext.h"

QUOR_DEFINE_PROTOCOL(KXCanvasLayerContext, "KXCanvasLayerContext")
QUOR_DEFINE_PROTOCOL(KXCanvasLayer, "KXCanvasLayer")
QUOR_DEFINE_PROTOCOL(KXCanvasSublayer, "KXCanvasSublayer", &KXCanvasLayer::protocol())
QUOR_DEFINE_PROTOCOL(KXCanvasSuperlayer, "KXCanvasSuperlayer", &KXCanvasLayer::protocol())
QUOR_DEFINE_PROTOCOL(KXCanvasRootLayer, "KXCanvasRootLayer", &KXCanvasSuperlayer::protocol())

QUOR_DEFINE_CLASS(KXCanvasLayer, "KXCanvasLayer", [](plat::Class& c) { c.adopt(KXCanvasLayer::protocol()); })
QUOR_DEFINE_CLASS(KXCanvasSublayer, "KXCanvasSublayer", [](plat::Class& c) { c.adopt(KXCanvasSublayer::protocol()); })
QUOR_DEFINE_CLASS(
    KXCanvasSuperlayer, "KXCanvasSuperlayer", [](plat::Class& c) { c.adopt(KXCanvasSuperlayer::protocol()); })

bool KXCanvasSublayer::handleKeyEventSelector(plat::Sel selector)
{
    // Declining lets the root offer the command to the next layer. The test comes before perform()
    // so that the layer is sent just what its class implements.
    if (!selector || !respondsToSelector(selector)) return false;
    perform(selector, plat::Value());
    return true;
}
