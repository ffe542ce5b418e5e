#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"

#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectFramesCache, "KXCelMovieObjectFramesCache")

KXCelMovieObjectFramesCache::~KXCelMovieObjectFramesCache() = default;

plat::PlatformImage* KXCelMovieObjectFramesCache::cachedFrameForMediaUIDGroupIdentifier(KXUID*, const std::string*)
{
    return nullptr;
}

void KXCelMovieObjectFramesCache::precacheFramesMediaFrameImages(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>&)
{
}

plat::Ref<KXCelMovieObjectFramesCache> KXCelMovieObjectFramesCache::initWithCapacityGroupIdentifier(
    size_t, const std::string*)
{
    return {};
}

plat::Ref<KXCelMovieObjectFramesCache> KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(
    const std::vector<plat::Ref<KXUID>>&, KXCelMovieObjectFramesDataSource*, plat::Object*, const std::string*)
{
    return {};
}

plat::Ref<KXCelMovieObjectFramesCache> KXCelMovieObjectFramesCache::initWithFramesMediaFrameImagesGroupIdentifier(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>*, const std::string*)
{
    return {};
}

plat::PlatformImage* KXCelMovieObjectFramesCache::cachedFrameAtIndex(size_t) { return nullptr; }
void KXCelMovieObjectFramesCache::cacheFramesWithMedia(const std::vector<plat::Ref<KXUID>>&) { }
void KXCelMovieObjectFramesCache::addCacheFrameWithMediaUID(KXUID*) { }
void KXCelMovieObjectFramesCache::addCacheFrameWithMediaUIDFrameImage(KXUID*, plat::PlatformImage*) { }
