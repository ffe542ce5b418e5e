/*
 * Defines the KXMediaUIDAttribute protocol, handing over KXAttribute's protocol with it.
 */
#include "deckcore/document/KXMediaUIDAttribute.h"

QUOR_DEFINE_PROTOCOL(KXMediaUIDAttribute, "KXMediaUIDAttribute", &KXAttribute::protocol())
