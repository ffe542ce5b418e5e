#include "deckcore/model/KXEditableImageAttributes.h"

QUOR_DEFINE_PROTOCOL(KXImageAttribute, "KXImageAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEditableImageAttributes, "KXEditableImageAttributes", &KXAttribute::protocol())
