/*
 * Registers the show/hide transition protocols with parents that mirror the C++ interfaces, so
 * whatever adopts the mutable set also counts as the readable one and as both single attributes.
 */
#include "deckcore/model/KXShowHideTransitionAttributes.h"

QUOR_DEFINE_PROTOCOL(KXShowHideTransitionAttribute, "KXShowHideTransitionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowHideTransitionFrameAttribute, "KXShowHideTransitionFrameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowHideTransitionAttributes, "KXShowHideTransitionAttributes", &KXAttributes::protocol(),
    &KXShowHideTransitionAttribute::protocol(), &KXShowHideTransitionFrameAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableShowHideTransitionAttributes, "KXMutableShowHideTransitionAttributes",
    &KXShowHideTransitionAttributes::protocol())
