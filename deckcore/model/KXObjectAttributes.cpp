/*
 * Defines a protocol record that has the one of KXAttributes as parent.
 */
#include "deckcore/model/KXObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXObjectAttributes, "KXObjectAttributes", &KXAttributes::protocol())
