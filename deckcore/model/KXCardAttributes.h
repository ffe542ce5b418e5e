// The attributes under which a card's and a stack's changes are announced (kinds 1 and 2 of the
// node's attribute notifications). They name what changed; the values are read of the object.
#pragma once

#include "deckcore/node/KXAttribute.h"

#define KX_MODEL_ATTRIBUTE(Name)                                                                                       \
    class Name : public virtual KXAttribute {                                                                          \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };

KX_MODEL_ATTRIBUTE(KXCardTitleAttribute)
KX_MODEL_ATTRIBUTE(KXCardMarkedAttribute)
KX_MODEL_ATTRIBUTE(KXCardGroupAttribute)
KX_MODEL_ATTRIBUTE(KXStackCardSizeAttribute)
KX_MODEL_ATTRIBUTE(KXStackPasswordAttribute)
KX_MODEL_ATTRIBUTE(KXStackPresentationModeAttributes)
KX_MODEL_ATTRIBUTE(KXLayoutGridSnappingAttribute)

#undef KX_MODEL_ATTRIBUTE
