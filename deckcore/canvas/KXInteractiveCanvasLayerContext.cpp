/*
 * Defines the protocol's runtime side; `of` in the header relies on dynamic_cast instead.
 */
#include "deckcore/canvas/KXInteractiveCanvasLayerContext.h"

QUOR_DEFINE_PROTOCOL(KXInteractiveCanvasLayerContext, "KXInteractiveCanvasLayerContext")
