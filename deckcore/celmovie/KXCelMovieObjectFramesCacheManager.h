// The one process-wide store of decoded frame pictures, keyed by media UID (or group identifier
// and media UID). Items are shared by every per-object cache that shows them (hard links); an item
// no cache links waits in the waiting list and goes when a 60-second one-shot
// (KXPlaybackTicker) fires, restarted whenever the list changes, so that a movie shown again
// within that time decodes nothing. Made on first registration or precaching; lookups never make
// it. Main thread only.
#pragma once

#include "deckcore/celmovie/KXCelMovieObjectFramesCacheItem.h"
#include "deckcore/celmovie/KXGroupCacheItem.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/runtime/Class.h"

#include <map>
#include <string>
#include <vector>

class KXCelMovieObjectFramesCacheManager : public plat::Object {
    QUOR_OBJECT(KXCelMovieObjectFramesCacheManager, plat::Object)
public:
    static constexpr double ReleaseDelay = 60.0;

    KXCelMovieObjectFramesCacheManager() = default;

    // The manager, made when missing.
    static KXCelMovieObjectFramesCacheManager* sharedManager();
    // The manager, or null before anything registered.
    static KXCelMovieObjectFramesCacheManager* existingManager();

    // The picture filed for the UID (in the group when given), asked without a frame source.
    plat::PlatformImage* cachedFrameForMediaUIDGroupIdentifier(KXUID* uid, const std::string* groupIdentifier);
    // Plain items for UIDs the store does not hold yet, waiting unlinked. Nothing for lists of
    // different lengths.
    void precacheFramesMediaFrameImages(
        const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images);
    KXGroupCacheItem* registerGroupWithIdentifier(const std::string& identifier);
    // A new item filed under the UID (replacing what was there) and linked to `cache`.
    KXCelMovieObjectFramesCacheItem* registerFrameImageLazyWithMediaUIDCacheObjectGroup(
        KXUID* uid, plat::Object* cache, KXGroupCacheItem* group);
    KXCelMovieObjectFramesCacheItem* registerFrameImageMediaUIDCacheObjectGroup(
        plat::PlatformImage* image, KXUID* uid, plat::Object* cache, KXGroupCacheItem* group);
    // The filed item (taken off the waiting list), linked to `cache` when given.
    KXCelMovieObjectFramesCacheItem* linkItemToCacheObjectMediaUIDGroup(
        plat::Object* cache, KXUID* uid, KXGroupCacheItem* group);
    void unlinkItemsCacheObject(
        const std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>>& items, plat::Object* cache);
    // The release: every waiting item leaves the store.
    void releaseItemsOnTimer();

    // For tests and the benchmark.
    size_t storeCount() const { return store_.size(); }
    size_t waitingCount() const { return itemsToRelease_.size(); }
    KXPlaybackTick* releasingTimer() const { return releasingTimer_.get(); }
    // Empties the store and the waiting list (a cold cache).
    void removeAllItems();
    // Lets the manager go (a test that needs none); the next registration makes a new one.
    static void destroySharedManager();

protected:
    ~KXCelMovieObjectFramesCacheManager() override;

private:
    void startReleaseTimer();
    void stopReleaseTimer();

    std::map<std::string, plat::Ref<plat::Object>> store_;
    std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>> itemsToRelease_;
    plat::Ref<KXPlaybackTick> releasingTimer_;
};
