#include "deckcore/node/KXObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXObjectAttributes, "KXObjectAttributes", &KXAttributes::protocol())
