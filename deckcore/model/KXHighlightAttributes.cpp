/*
 * Defines the runtime protocol objects of the highlight interfaces, each naming as parents the
 * protocols of its C++ class's direct bases.
 */
#include "deckcore/model/KXHighlightAttributes.h"

QUOR_DEFINE_PROTOCOL(KXHighlightSupportAttribute, "KXHighlightSupportAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXInteractiveHighlightAttribute, "KXInteractiveHighlightAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHighlightAttributes, "KXHighlightAttributes", &KXAttributes::protocol(),
    &KXHighlightSupportAttribute::protocol(), &KXInteractiveHighlightAttribute::protocol())
