// The attribute group of a user object's identity. So far only what the node layer reads: the
// object's identifier (copies keep the identifiers of the cards and objects of their stack).
// The object model adds the name, kind and script names of the group.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/util/objects/KXUID.h"

class KXObjectAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // The object's identifier, or null.
    virtual KXUID* quorUID() = 0;
};
