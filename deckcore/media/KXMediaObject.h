// What a card-object class answers when it can be made from a media item (a picture, a movie):
// the registry's tables name such classes per media type, and the document tries them in order.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Protocol.h"

class KXNewMedia;

class KXMediaObject {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMediaObject() = default;
    // Takes `media` on a new object: false when the object cannot show it, with `error` set when
    // there is a failure worth telling (a refusal without one lets the next class try).
    [[nodiscard]] virtual bool initWithMediaError(KXNewMedia* media, plat::Error* error) = 0;
};
