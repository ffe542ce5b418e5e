/*
 * Defines the comments attribute and its group, which adopts both KXAttributes and that attribute.
 */
#include "deckcore/node/KXCommentsAttributes.h"

QUOR_DEFINE_PROTOCOL(KXCommentsAttribute, "KXCommentsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXCommentsAttributes, "KXCommentsAttributes", &KXAttributes::protocol(), &KXCommentsAttribute::protocol())
