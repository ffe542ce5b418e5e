/*
 * Finds the play-sound actions of a stack through the shared deep walk and reads their sound
 * items, either one for each media object or all that match a media UID.
 */
#include "deckcore/document/KXSoundsInUseProvider.h"

#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/document/KXMoviesInUseProvider.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXStack.h"

#include <algorithm>

std::vector<plat::Ref<KXAction>> KXSoundsInUseProvider::playSoundActionsInUseForStack(KXStack* stack)
{
    return KXActionsOfTypeInStack(stack, KXPlaySoundAction::classObject().name());
}

std::vector<plat::Ref<KXSoundItem>> KXSoundsInUseProvider::soundsInUseForStack(KXStack* stack)
{
    std::vector<plat::Ref<KXSoundItem>> sounds;
    for (const auto& action : playSoundActionsInUseForStack(stack)) {
        auto* player = dynamic_cast<KXPlaySoundActionAttributes*>(action.get());
        if (!player) continue;
        for (const auto& item : player->sounds()) {
            KXNewMedia* media = item->media();
            // Media are compared by pointer, so the first item for each object is kept. Items
            // without media compare equal too, and at most one of them is listed.
            if (std::none_of(
                    sounds.begin(), sounds.end(), [&](const auto& collected) { return collected->media() == media; }))
                sounds.push_back(item);
        }
    }
    return sounds;
}

// Matches by UID instead of pointer and merges nothing: two items with the same media UID are both
// returned.
std::vector<plat::Ref<KXSoundItem>> KXSoundsInUseProvider::soundsInUseWithMediaUIDForStack(
    const KXUID* mediaUID, KXStack* stack)
{
    std::vector<plat::Ref<KXSoundItem>> sounds;
    for (const auto& action : playSoundActionsInUseForStack(stack))
        if (auto* player = dynamic_cast<KXPlaySoundActionAttributes*>(action.get()))
            for (const auto& item : player->sounds())
                if (KXSameUID(item->mediaUID(), mediaUID)) sounds.push_back(item);
    return sounds;
}
