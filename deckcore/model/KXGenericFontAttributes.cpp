#include "deckcore/model/KXGenericFontAttributes.h"

QUOR_DEFINE_PROTOCOL(KXGenericFontAttributes, "KXGenericFontAttributes", &KXAttribute::protocol())
