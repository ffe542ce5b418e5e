/*
 * Registers both root classes, each adopting the root layer protocol in its own class record.
 */
#include "deckcore/canvas/KXRootCanvasLayer.h"

QUOR_DEFINE_CLASS(
    KXRootCanvasLayer, "KXRootCanvasLayer", [](plat::Class& c) { c.adopt(KXCanvasRootLayer::protocol()); })
QUOR_DEFINE_CLASS(KXGenericRootCanvasLayer, "KXGenericRootCanvasLayer",
    [](plat::Class& c) { c.adopt(KXCanvasRootLayer::protocol()); })
