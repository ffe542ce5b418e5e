/*
 * Defines the visualization protocols, each with the protocol it extends, so that the chain
 * repeats the C++ inheritance of the header. A parent given here and the base class there have to
 * change together, or protocol queries and C++ casts would disagree.
 */
#include "deckcore/render/KXVisualizationLayering.h"

QUOR_DEFINE_PROTOCOL(KXEditorVisualization, "KXEditorVisualization", &KXVisualization::protocol())
QUOR_DEFINE_PROTOCOL(
    KXObjectListPaletteVisualization, "KXObjectListPaletteVisualization", &KXEditorVisualization::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayerVisualization, "KXPlayerVisualization", &KXVisualization::protocol())
QUOR_DEFINE_PROTOCOL(KXHitTestingVisualization, "KXHitTestingVisualization", &KXVisualization::protocol())
QUOR_DEFINE_PROTOCOL(
    KXEditorHitTestingVisualization, "KXEditorHitTestingVisualization", &KXHitTestingVisualization::protocol())
QUOR_DEFINE_PROTOCOL(
    KXPlayerHitTestingVisualization, "KXPlayerHitTestingVisualization", &KXHitTestingVisualization::protocol())
QUOR_DEFINE_PROTOCOL(KXVisualizationLayering, "KXVisualizationLayering", &KXVisualization::protocol())
