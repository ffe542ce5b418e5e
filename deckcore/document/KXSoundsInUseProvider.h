// The sounds a stack uses: its play-sound actions and their sound items. Class operations only;
// main thread only.
#pragma once

#include "platform/runtime/Object.h"

#include <vector>

class KXAction;
class KXSoundItem;
class KXStack;
class KXUID;

class KXSoundsInUseProvider {
public:
    KXSoundsInUseProvider() = delete;

    static std::vector<plat::Ref<KXAction>> playSoundActionsInUseForStack(KXStack* stack);
    // One sound item per distinct media.
    static std::vector<plat::Ref<KXSoundItem>> soundsInUseForStack(KXStack* stack);
    // Every sound item of every play-sound action whose media UID is `mediaUID`, in action order.
    static std::vector<plat::Ref<KXSoundItem>> soundsInUseWithMediaUIDForStack(const KXUID* mediaUID, KXStack* stack);
};
