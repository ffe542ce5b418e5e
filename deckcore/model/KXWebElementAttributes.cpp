#include "deckcore/model/KXWebElementAttributes.h"

QUOR_DEFINE_PROTOCOL(KXWebElementContentAttribute, "KXWebElementContentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebElementAttributes, "KXWebElementAttributes", &KXAttributes::protocol(),
    &KXWebElementContentAttribute::protocol())
