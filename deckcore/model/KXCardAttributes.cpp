/*
 * Gives each attribute class of the header its runtime protocol, registered under the class's own
 * name and tied to KXAttribute's protocol as the class derives from KXAttribute; an attribute
 * added there needs its line here too.
 */
#include "deckcore/model/KXCardAttributes.h"

QUOR_DEFINE_PROTOCOL(KXCardTitleAttribute, "KXCardTitleAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardMarkedAttribute, "KXCardMarkedAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardGroupAttribute, "KXCardGroupAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStackCardSizeAttribute, "KXStackCardSizeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStackPasswordAttribute, "KXStackPasswordAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStackPresentationModeAttributes, "KXStackPresentationModeAttributes", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLayoutGridSnappingAttribute, "KXLayoutGridSnappingAttribute", &KXAttribute::protocol())
