#include "deckcore/model/KXImageObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXImageObjectAttributes, "KXImageObjectAttributes", &KXAttribute::protocol())
