// One decoded frame picture in the shared frame store (KXCelMovieObjectFramesCacheManager), filed
// by its media UID in the store or in a group's own store. The hard link count is the number of
// per-object caches that show it; at 0 the item waits 60 seconds for release. A lazy item fetches
// its picture from a frame source the first time a cache asks it with one, and keeps it.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

#include <map>
#include <string>

class KXGroupCacheItem;
class KXUID;

// What lazy items fetch their pictures from (the cel and animated-picture units).
class KXCelMovieObjectFramesDataSource {
public:
    virtual plat::Ref<plat::PlatformImage> frameImageForMediaUID(KXUID* uid) = 0;

protected:
    ~KXCelMovieObjectFramesDataSource() = default;
};

class KXCelMovieObjectFramesCacheItem : public plat::Object {
    QUOR_OBJECT(KXCelMovieObjectFramesCacheItem, plat::Object)
public:
    // Link count 0.
    KXCelMovieObjectFramesCacheItem(plat::PlatformImage* image, KXUID* mediaUID, KXGroupCacheItem* groupOwner);

    KXUID* frameMediaUID() const { return frameMediaUID_.get(); }
    KXGroupCacheItem* groupOwner() const { return groupOwner_.get(); }
    unsigned hardLinkCount() const { return hardLinkCount_; }
    // The picture; a lazy item without one asks `source` (none: null, still lazy).
    virtual plat::PlatformImage* frameImage(KXCelMovieObjectFramesDataSource* source);
    // One more link; answers the item.
    KXCelMovieObjectFramesCacheItem* linkToCacheObject(plat::Object* cache);
    // One link fewer; answers the new count (never below 0).
    unsigned unlinkFromCacheObject(plat::Object* cache);
    // Takes the item out of its group's store (the group leaves `store` when emptied) or out of
    // `store`.
    void removeItemFromContainer(std::map<std::string, plat::Ref<plat::Object>>* store);

protected:
    ~KXCelMovieObjectFramesCacheItem() override = default;

    plat::Ref<plat::PlatformImage> frameImage_;

private:
    plat::Ref<KXUID> frameMediaUID_;
    plat::Ref<KXGroupCacheItem> groupOwner_;
    unsigned hardLinkCount_ = 0;
};

class KXCelMovieObjectFramesLazyCacheItem : public KXCelMovieObjectFramesCacheItem {
    QUOR_OBJECT(KXCelMovieObjectFramesLazyCacheItem, KXCelMovieObjectFramesCacheItem)
public:
    KXCelMovieObjectFramesLazyCacheItem(KXUID* mediaUID, KXGroupCacheItem* groupOwner);
    plat::PlatformImage* frameImage(KXCelMovieObjectFramesDataSource* source) override;

protected:
    ~KXCelMovieObjectFramesLazyCacheItem() override = default;
};
