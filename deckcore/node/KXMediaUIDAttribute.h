// The attribute of the media item an object shows. So far only its identifier, which the node
// layer reads (comments of library media); the media layer adds the media itself.
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "deckcore/util/objects/KXUID.h"

class KXMediaUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The identifier of the object's media, or null.
    virtual KXUID* mediaUID() = 0;
};
