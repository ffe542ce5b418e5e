/*
 * Keeps a movie object's ordered list of frame items, while the items themselves are filed in the
 * shared manager's store. When an item is needed, the code first tries to link one already filed
 * under the UID and registers a new one if that fails, so objects with the same frames share a
 * picture. Every entry in the list stands for one link taken through the manager, and the
 * destructor gives those links back. The group has to be set before the first item is linked,
 * since it decides which store is searched.
 */
#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"

#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectFramesCache, "KXCelMovieObjectFramesCache")

KXCelMovieObjectFramesCache::~KXCelMovieObjectFramesCache()
{
    // Asks for the existing manager, so that a cache freed after the manager is gone does not
    // create a new one just to unlink.
    if (auto* manager = KXCelMovieObjectFramesCacheManager::existingManager())
        manager->unlinkItemsCacheObject(items_, this);
}

plat::PlatformImage* KXCelMovieObjectFramesCache::cachedFrameForMediaUIDGroupIdentifier(
    KXUID* uid, const std::string* groupIdentifier)
{
    auto* manager = KXCelMovieObjectFramesCacheManager::existingManager();
    return manager ? manager->cachedFrameForMediaUIDGroupIdentifier(uid, groupIdentifier) : nullptr;
}

void KXCelMovieObjectFramesCache::precacheFramesMediaFrameImages(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images)
{
    KXCelMovieObjectFramesCacheManager::sharedManager()->precacheFramesMediaFrameImages(uids, images);
}

plat::Ref<KXCelMovieObjectFramesCache> KXCelMovieObjectFramesCache::initWithCapacityGroupIdentifier(
    size_t capacity, const std::string* groupIdentifier)
{
    auto cache = plat::make<KXCelMovieObjectFramesCache>();
    // The capacity is a hint; a hostile frame count must not reserve memory up front.
    cache->items_.reserve(std::min<size_t>(capacity, 4096));
    if (groupIdentifier)
        cache->group_
            = KXCelMovieObjectFramesCacheManager::sharedManager()->registerGroupWithIdentifier(*groupIdentifier);
    return cache;
}

plat::Ref<KXCelMovieObjectFramesCache> KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(
    const std::vector<plat::Ref<KXUID>>& uids, KXCelMovieObjectFramesDataSource* source, plat::Object* sourceOwner,
    const std::string* groupIdentifier)
{
    if (uids.empty() || !source) return {};
    plat::Ref<KXCelMovieObjectFramesCache> cache = initWithCapacityGroupIdentifier(uids.size(), groupIdentifier);
    cache->frameSource_ = source;
    // The source is a plain pointer that is used much later, when a frame is first displayed, so
    // the cache holds a reference to its owner.
    cache->frameSourceOwner_ = sourceOwner;
    KXCelMovieObjectFramesCacheManager* manager = KXCelMovieObjectFramesCacheManager::sharedManager();
    for (const plat::Ref<KXUID>& uid : uids) {
        // Linking comes before registering because registering overwrites the entry filed under
        // the UID, and the caches already showing that entry would no longer share it with this
        // one.
        KXCelMovieObjectFramesCacheItem* item
            = manager->linkItemToCacheObjectMediaUIDGroup(cache.get(), uid.get(), cache->group_.get());
        if (!item)
            item = manager->registerFrameImageLazyWithMediaUIDCacheObjectGroup(
                uid.get(), cache.get(), cache->group_.get());
        // A null UID fails both calls. With three UIDs of which the second is null, the list stops
        // at one item, 1 differs from 3, and the result is null.
        if (!item) break;
        cache->items_.emplace_back(item);
    }
    // Freeing the cache unlinks what it linked.
    if (cache->items_.size() != uids.size()) return {};
    return cache;
}

plat::Ref<KXCelMovieObjectFramesCache> KXCelMovieObjectFramesCache::initWithFramesMediaFrameImagesGroupIdentifier(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>* images,
    const std::string* groupIdentifier)
{
    if (images && images->size() != uids.size()) return {};
    // Without pictures the UIDs and the group are ignored, and the cache starts empty, to be
    // filled later by cacheFramesWithMedia or the add methods.
    if (!images) return plat::make<KXCelMovieObjectFramesCache>();
    plat::Ref<KXCelMovieObjectFramesCache> cache = initWithCapacityGroupIdentifier(uids.size(), groupIdentifier);
    KXCelMovieObjectFramesCacheManager* manager = KXCelMovieObjectFramesCacheManager::sharedManager();
    for (size_t i = 0; i < uids.size(); ++i) {
        // The picture handed in is used just for a UID that is not filed yet; a filed item keeps
        // its own. A null picture therefore ends the loop only if its UID could not be linked.
        KXCelMovieObjectFramesCacheItem* item
            = manager->linkItemToCacheObjectMediaUIDGroup(cache.get(), uids[i].get(), cache->group_.get());
        if (!item)
            item = manager->registerFrameImageMediaUIDCacheObjectGroup(
                (*images)[i].get(), uids[i].get(), cache.get(), cache->group_.get());
        if (!item) break;
        cache->items_.emplace_back(item);
    }
    if (cache->items_.size() != uids.size()) return {};
    return cache;
}

plat::PlatformImage* KXCelMovieObjectFramesCache::cachedFrameAtIndex(size_t index)
{
    if (index >= items_.size()) return nullptr;
    // The frame source may free this cache (a unit dropping its frames while decoding one).
    plat::Ref<KXCelMovieObjectFramesCache> keep(this);
    // Holds the item separately from the list, because fetching the picture may also replace the
    // list it came from.
    plat::Ref<KXCelMovieObjectFramesCacheItem> item = items_[index];
    return item->frameImage(frameSource_);
}

namespace {

// The filed item for the UID, linked; else the media library's picture for it, filed and linked.
KXCelMovieObjectFramesCacheItem* itemFromMedia(KXCelMovieObjectFramesCache* cache, KXUID* uid, KXGroupCacheItem* group)
{
    if (!uid) return nullptr;
    KXCelMovieObjectFramesCacheManager* manager = KXCelMovieObjectFramesCacheManager::sharedManager();
    // A filed item saves reading and decoding the media. From here on a failure returns before
    // anything is filed, so a later call for the same UID starts afresh.
    if (KXCelMovieObjectFramesCacheItem* item = manager->linkItemToCacheObjectMediaUIDGroup(cache, uid, group))
        return item;
    plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
    if (!media) return nullptr;
    std::optional<plat::Data> bytes = media->mediaData();
    if (!bytes || bytes->empty()) return nullptr;
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithData(*bytes);
    if (!image) return nullptr;
    return manager->registerFrameImageMediaUIDCacheObjectGroup(image.get(), uid, cache, group);
}

} // namespace

void KXCelMovieObjectFramesCache::cacheFramesWithMedia(const std::vector<plat::Ref<KXUID>>& uids)
{
    std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>> items;
    items.reserve(uids.size());
    for (const plat::Ref<KXUID>& uid : uids) {
        KXCelMovieObjectFramesCacheItem* item = itemFromMedia(this, uid.get(), group_.get());
        // A failure keeps the frames gathered so far, so cachedFramesCount() can end up smaller
        // than the number of UIDs; the init methods answer null instead.
        if (!item) break;
        items.emplace_back(item);
    }
    // The new items are linked before the old ones are unlinked: an item in both never waits.
    items.swap(items_);
    // After the swap `items` holds the old list. Going from frames A, B to B, C, with no other
    // cache involved, B counts 1, 2, 1, while A drops to 0 and starts waiting.
    KXCelMovieObjectFramesCacheManager::sharedManager()->unlinkItemsCacheObject(items, this);
}

void KXCelMovieObjectFramesCache::addCacheFrameWithMediaUID(KXUID* uid)
{
    // Adding the same UID twice gives two entries and two links, which matches the one unlink per
    // entry done later.
    if (KXCelMovieObjectFramesCacheItem* item = itemFromMedia(this, uid, group_.get())) items_.emplace_back(item);
}

void KXCelMovieObjectFramesCache::addCacheFrameWithMediaUIDFrameImage(KXUID* uid, plat::PlatformImage* image)
{
    if (!uid || !image) return;
    KXCelMovieObjectFramesCacheManager* manager = KXCelMovieObjectFramesCacheManager::sharedManager();
    KXCelMovieObjectFramesCacheItem* item = manager->linkItemToCacheObjectMediaUIDGroup(this, uid, group_.get());
    if (!item) item = manager->registerFrameImageMediaUIDCacheObjectGroup(image, uid, this, group_.get());
    if (item) items_.emplace_back(item);
}
