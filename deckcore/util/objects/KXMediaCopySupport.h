// What a value or object tells about the media it uses, so that saving and copying keep those
// media: every media item it uses, and those it owns itself.
#pragma once

#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Protocol.h"

#include <vector>

class KXMediaCopySupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMediaCopySupport() = default;
    virtual std::vector<plat::Ref<KXUID>> mediaUIDs() = 0;
    virtual std::vector<plat::Ref<KXUID>> ownedMediaUIDs() = 0;
};
