// The frames of one movie object: one shared item per frame UID, linked once while the cache
// lives (so two objects showing the same frames decode them once), unlinked when it goes or its
// list is replaced. Pictures come lazily from a frame source on first display, or are handed in.
// A cache that cannot hold an item for every frame is not made (null). Main thread only.
#pragma once

#include "deckcore/celmovie/KXCelMovieObjectFramesCacheItem.h"
#include "deckcore/celmovie/KXGroupCacheItem.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXUID;

class KXCelMovieObjectFramesCache : public plat::Object {
    QUOR_OBJECT(KXCelMovieObjectFramesCache, plat::Object)
public:
    KXCelMovieObjectFramesCache() = default;

    // The shared store's picture; null while no manager exists (it is not made here).
    static plat::PlatformImage* cachedFrameForMediaUIDGroupIdentifier(KXUID* uid, const std::string* groupIdentifier);
    static void precacheFramesMediaFrameImages(
        const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images);

    // An empty cache (of the group when given).
    static plat::Ref<KXCelMovieObjectFramesCache> initWithCapacityGroupIdentifier(
        size_t capacity, const std::string* groupIdentifier);
    // Lazy pictures from `source` (kept alive through `sourceOwner` while the cache lives); null for no UIDs or no
    // source, or when an item is missing.
    static plat::Ref<KXCelMovieObjectFramesCache> initWithFramesMediaFrameDataSourceGroupIdentifier(
        const std::vector<plat::Ref<KXUID>>& uids, KXCelMovieObjectFramesDataSource* source, plat::Object* sourceOwner,
        const std::string* groupIdentifier);
    // Pictures given (or none: an empty cache); null for lists of different lengths.
    static plat::Ref<KXCelMovieObjectFramesCache> initWithFramesMediaFrameImagesGroupIdentifier(
        const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>* images,
        const std::string* groupIdentifier);

    size_t cachedFramesCount() const { return items_.size(); }
    // Null past the end.
    plat::PlatformImage* cachedFrameAtIndex(size_t index);
    // A new list from the media library (found or decoded), stopping at the first UID without
    // one; the new items are linked before the old ones are unlinked.
    void cacheFramesWithMedia(const std::vector<plat::Ref<KXUID>>& uids);
    void addCacheFrameWithMediaUID(KXUID* uid);
    void addCacheFrameWithMediaUIDFrameImage(KXUID* uid, plat::PlatformImage* image);
    const std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>>& items() const { return items_; }

protected:
    ~KXCelMovieObjectFramesCache() override;

private:
    std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>> items_;
    KXCelMovieObjectFramesDataSource* frameSource_ = nullptr;
    plat::Ref<plat::Object> frameSourceOwner_; // keeps the source alive
    plat::Ref<KXGroupCacheItem> group_;
};
