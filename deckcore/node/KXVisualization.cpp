/*
 * Defines the two protocols, with KXAttribute's protocol as parent of the attribute one.
 */
#include "deckcore/node/KXVisualization.h"

QUOR_DEFINE_PROTOCOL(KXVisualization, "KXVisualization")
QUOR_DEFINE_PROTOCOL(KXVisualSubobjectsAttribute, "KXVisualSubobjectsAttribute", &KXAttribute::protocol())
