/*
 * Defines the protocol object and names KXAttribute's protocol as adopted.
 */
#include "deckcore/node/KXMediaUIDAttribute.h"

QUOR_DEFINE_PROTOCOL(KXMediaUIDAttribute, "KXMediaUIDAttribute", &KXAttribute::protocol())
