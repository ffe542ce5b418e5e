/*
 * Defines the transparency and editable protocols, both visual attributes shared by text views and
 * system controls.
 */
#include "deckcore/model/KXSystemSharedAttributes.h"

QUOR_DEFINE_PROTOCOL(KXSystemTransparencyAttribute, "KXSystemTransparencyAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemEditableAttribute, "KXSystemEditableAttribute", &KXVisualAttribute::protocol())
