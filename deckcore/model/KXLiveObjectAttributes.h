// What the rest of the system asks of live video objects (deckcore/video/KXLiveObject.h): they
// play (a camera delivering pictures) and name their camera by its index in the shared list of
// video cameras. The play-movie action makes live-video entries for objects that answer it.
#pragma once

#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"

#include <cstdint>

// The camera index changed (announced will-then-did around the change).
class KXLiveObjectDeviceIndexAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual uint32_t quorDeviceIndex() = 0;
};

class KXLiveObjectAttributes : public virtual KXExtendedPlayableObjectAttributes,
                               public virtual KXLiveObjectDeviceIndexAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable "Change Camera Index"; nothing for the index held.
    virtual void setQuorDeviceIndex(uint32_t index) = 0;
};
