// Objects that count the links held on them from behind (a link that must not keep them
// alive in the ordinary way but whose holders they need to know of): the observing session of
// an attribute set over several objects answers it.
#pragma once

#include "platform/runtime/Protocol.h"

class KXBackwardReferenceCounting {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXBackwardReferenceCounting() = default;
    virtual void backwardRetain() = 0;
    virtual void backwardRelease() = 0;
};
