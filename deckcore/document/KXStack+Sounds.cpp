// The stack's questions about the sounds it plays: each sound its play-sound actions use is
// looked up in the media registry by its media UID.
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/document/KXSoundsInUseProvider.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXStack.h"

#include <functional>

namespace {

plat::Ref<KXNewMedia> firstSoundMedia(KXStack* stack, const std::function<bool(KXNewMedia&)>& matches)
{
    KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
    for (const auto& sound : KXSoundsInUseProvider::soundsInUseForStack(stack)) {
        plat::Ref<KXNewMedia> media = accessor->mediaForUID(sound->mediaUID());
        if (media && matches(*media)) return media;
    }
    return nullptr;
}

} // namespace

plat::Ref<KXNewMedia> KXStack::soundMediaForPath(const std::string& path)
{
    if (path.empty()) return nullptr;
    return firstSoundMedia(
        this, [&](KXNewMedia& media) { return media.fullPathToMediaFileCreateIfNeeded(false) == path; });
}

bool KXStack::stackContainsSoundMediaWithName(const std::string& name)
{
    if (name.empty()) return false;
    return firstSoundMedia(this, [&](KXNewMedia& media) { return media.mediaName() == name; }) != nullptr;
}
