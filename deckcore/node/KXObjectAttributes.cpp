/*
 * Defines the descriptors of the identity attributes: the readable group gathers name and UID with
 * KXAttributes, and the mutable group extends it.
 */
#include "deckcore/node/KXObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXObjectNameAttribute, "KXObjectNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXObjectUIDAttribute, "KXObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXObjectAttributes, "KXObjectAttributes", &KXAttributes::protocol(),
    &KXObjectNameAttribute::protocol(), &KXObjectUIDAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableObjectAttributes, "KXMutableObjectAttributes", &KXObjectAttributes::protocol())
