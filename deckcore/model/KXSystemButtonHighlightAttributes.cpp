/*
 * Defines the protocols for a button's two player highlights. Each highlight has a single visual
 * attribute and a group protocol with that attribute as its parent, so observers can follow the
 * attribute alone.
 */
#include "deckcore/model/KXSystemButtonHighlightAttributes.h"

QUOR_DEFINE_PROTOCOL(KXSystemButtonInteractiveHighlightAttribute, "KXSystemButtonInteractiveHighlightAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemButtonSpecialAccessHighlightAttribute, "KXSystemButtonSpecialAccessHighlightAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemButtonInteractiveModeAttributes, "KXSystemButtonInteractiveModeAttributes",
    &KXSystemButtonInteractiveHighlightAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemButtonSpecialAccessHighlightAttributes, "KXSystemButtonSpecialAccessHighlightAttributes",
    &KXSystemButtonSpecialAccessHighlightAttribute::protocol())
