// What a user object (a stack, card or card object) can tell about where it stands. So far only
// what the node layer reads: the stack it belongs to. The object model adds the card, the
// document and the name generator.
#pragma once

#include "platform/runtime/Protocol.h"

class KXNode;

class KXUserObjectSupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXUserObjectSupport() = default;
    // The stack of the object (a stack answers itself), or null while it stands on none.
    virtual KXNode* stack() = 0;
};
