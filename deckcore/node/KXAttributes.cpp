/*
 * Defines the protocol objects of the attribute root and families, each naming its direct parent
 * as the C++ classes do.
 */
#include "deckcore/node/KXAttributes.h"

QUOR_DEFINE_PROTOCOL(KXAttributes, "KXAttributes", &QuorInterface::protocol())
QUOR_DEFINE_PROTOCOL(KXUndoableAttribute, "KXUndoableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVisualAttribute, "KXVisualAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGeometryAttribute, "KXGeometryAttribute", &KXVisualAttribute::protocol())
