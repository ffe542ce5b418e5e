/*
 * Holds one frame picture together with the number of links to it and the way back to the
 * container it is filed in. The manager links an item when a cache takes it and, once the count
 * has returned to 0 and the wait is over, has it remove itself from its container. The lazy
 * variant differs just in how it gets its picture: it asks the source passed in by the caller.
 */
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheItem.h"

#include "deckcore/celmovie/KXGroupCacheItem.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectFramesCacheItem, "KXCelMovieObjectFramesCacheItem")
QUOR_DEFINE_CLASS(KXCelMovieObjectFramesLazyCacheItem, "KXCelMovieObjectFramesLazyCacheItem")

KXCelMovieObjectFramesCacheItem::KXCelMovieObjectFramesCacheItem(
    plat::PlatformImage* image, KXUID* mediaUID, KXGroupCacheItem* groupOwner)
    : frameImage_(image)
    , frameMediaUID_(mediaUID)
    , groupOwner_(groupOwner)
{
}

plat::PlatformImage* KXCelMovieObjectFramesCacheItem::frameImage(KXCelMovieObjectFramesDataSource*)
{
    return frameImage_.get();
}

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheItem::linkToCacheObject(plat::Object*)
{
    // The cache passed in is not recorded, so this counts links, not distinct caches: a movie
    // showing the same frame three times holds three.
    ++hardLinkCount_;
    return this;
}

unsigned KXCelMovieObjectFramesCacheItem::unlinkFromCacheObject(plat::Object*)
{
    // The count is unsigned; without the test an extra unlink at 0 would wrap to a huge number and
    // the item would look linked.
    if (hardLinkCount_ > 0) --hardLinkCount_;
    return hardLinkCount_;
}

void KXCelMovieObjectFramesCacheItem::removeItemFromContainer(std::map<std::string, plat::Ref<plat::Object>>* store)
{
    if (!store || !frameMediaUID_) return;
    plat::Ref<KXCelMovieObjectFramesCacheItem> keep(this); // the container may hold the last reference
    const std::string key = frameMediaUID_->stringValue();
    // Only this item's own entry goes: the UID may have been filed anew since this item waited.
    auto removeFrom = [&](std::map<std::string, plat::Ref<plat::Object>>& container) {
        auto it = container.find(key);
        if (it != container.end() && it->second.get() == this) container.erase(it);
    };
    if (!groupOwner_) {
        removeFrom(*store);
        return;
    }
    // Passing false avoids making a store just to remove something from it.
    KXGroupCacheItem::Store* groupStore = groupOwner_->groupCacheCreateIfNeed(false);
    if (!groupStore) return;
    removeFrom(*groupStore);
    if (!groupStore->empty()) return;
    // The emptied group is also compared by identity, because another object may by now be filed
    // under the same identifier.
    auto group = store->find(groupOwner_->groupIdentifier());
    if (group != store->end() && group->second.get() == groupOwner_.get()) store->erase(group);
}

KXCelMovieObjectFramesLazyCacheItem::KXCelMovieObjectFramesLazyCacheItem(KXUID* mediaUID, KXGroupCacheItem* groupOwner)
    : KXCelMovieObjectFramesCacheItem(nullptr, mediaUID, groupOwner)
{
}

plat::PlatformImage* KXCelMovieObjectFramesLazyCacheItem::frameImage(KXCelMovieObjectFramesDataSource* source)
{
    // A null answer is not remembered, so the next call with a source asks again; once a picture
    // has arrived the source is left alone.
    if (!frameImage_ && source) frameImage_ = source->frameImageForMediaUID(frameMediaUID());
    return frameImage_.get();
}
