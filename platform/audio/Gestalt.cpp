#include "platform/audio/Gestalt.h"

#include "platform/foundation/PlatformLevel.h"

namespace plat {

// AppKit 1038 is the 10.6 release; its .36 is 10.6.8, which shipped QuickTime 7.6.6.
static_assert(kPlatformAppKitVersionNumber >= 1038 && kPlatformAppKitVersionNumber < 1039);

OSStatus gestalt(OSType selector, int32_t& response)
{
    if (selector == kGestaltSystemVersion) {
        response = 0x1068;
        return kAudioNoErr;
    }
    if (selector == kGestaltQuickTimeVersion) {
        response = 0x07668000;
        return kAudioNoErr;
    }
    return kGestaltUndefSelectorErr;
}

} // namespace plat
