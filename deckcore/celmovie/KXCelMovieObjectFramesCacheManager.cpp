#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"

#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectFramesCacheManager, "KXCelMovieObjectFramesCacheManager")

KXCelMovieObjectFramesCacheManager::~KXCelMovieObjectFramesCacheManager() = default;

KXCelMovieObjectFramesCacheManager* KXCelMovieObjectFramesCacheManager::sharedManager() { return nullptr; }
KXCelMovieObjectFramesCacheManager* KXCelMovieObjectFramesCacheManager::existingManager() { return nullptr; }

plat::PlatformImage* KXCelMovieObjectFramesCacheManager::cachedFrameForMediaUIDGroupIdentifier(
    KXUID*, const std::string*)
{
    return nullptr;
}

void KXCelMovieObjectFramesCacheManager::precacheFramesMediaFrameImages(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>&)
{
}

KXGroupCacheItem* KXCelMovieObjectFramesCacheManager::registerGroupWithIdentifier(const std::string&)
{
    return nullptr;
}

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheManager::registerFrameImageLazyWithMediaUIDCacheObjectGroup(
    KXUID*, plat::Object*, KXGroupCacheItem*)
{
    return nullptr;
}

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheManager::registerFrameImageMediaUIDCacheObjectGroup(
    plat::PlatformImage*, KXUID*, plat::Object*, KXGroupCacheItem*)
{
    return nullptr;
}

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheManager::linkItemToCacheObjectMediaUIDGroup(
    plat::Object*, KXUID*, KXGroupCacheItem*)
{
    return nullptr;
}

void KXCelMovieObjectFramesCacheManager::unlinkItemsCacheObject(
    const std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>>&, plat::Object*)
{
}

void KXCelMovieObjectFramesCacheManager::releaseItemsOnTimer() { }
void KXCelMovieObjectFramesCacheManager::removeAllItems() { }
void KXCelMovieObjectFramesCacheManager::startReleaseTimer() { }
void KXCelMovieObjectFramesCacheManager::stopReleaseTimer() { }
