/*
 * Files frame items by UID string in one shared map, which also holds groups by identifier, each
 * with a map of its own. Items with no links stay filed but sit on a waiting list, so a frame
 * needed again soon is found without decoding. A single timer serves that whole list: it is
 * restarted when items join or when one is taken back, and when it fires, whatever is still
 * unlinked leaves its container. Caches are expected to try linking first and to register on
 * failure.
 */
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"

#include "deckcore/util/objects/KXUID.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXCelMovieObjectFramesCacheManager, "KXCelMovieObjectFramesCacheManager")

namespace {

plat::Ref<KXCelMovieObjectFramesCacheManager>& sharedSlot()
{
    static plat::Ref<KXCelMovieObjectFramesCacheManager> manager;
    return manager;
}

} // namespace

KXCelMovieObjectFramesCacheManager::~KXCelMovieObjectFramesCacheManager()
{
    // The timer's callback holds a plain pointer to this manager, so it has to be cancelled before
    // the members go.
    stopReleaseTimer();
    removeAllItems();
}

KXCelMovieObjectFramesCacheManager* KXCelMovieObjectFramesCacheManager::sharedManager()
{
    plat::Ref<KXCelMovieObjectFramesCacheManager>& manager = sharedSlot();
    if (!manager) manager = plat::make<KXCelMovieObjectFramesCacheManager>();
    return manager.get();
}

KXCelMovieObjectFramesCacheManager* KXCelMovieObjectFramesCacheManager::existingManager() { return sharedSlot().get(); }

// Drops the slot's reference; the next sharedManager() call makes a new, empty manager.
void KXCelMovieObjectFramesCacheManager::destroySharedManager() { sharedSlot() = nullptr; }

// MARK: - Lookups

plat::PlatformImage* KXCelMovieObjectFramesCacheManager::cachedFrameForMediaUIDGroupIdentifier(
    KXUID* uid, const std::string* groupIdentifier)
{
    if (!uid) return nullptr;
    const std::map<std::string, plat::Ref<plat::Object>>* container = &store_;
    if (groupIdentifier) {
        auto group = store_.find(*groupIdentifier);
        // Groups and frame items share one map, so the entry found may be no group at all; the
        // cast turns that into a miss. A lookup in a group does not fall back to the ungrouped
        // frames.
        auto* groupItem = group == store_.end() ? nullptr : plat::objectCast<KXGroupCacheItem>(group->second.get());
        container = groupItem ? groupItem->groupCacheCreateIfNeed(false) : nullptr;
        if (!container) return nullptr;
    }
    auto found = container->find(uid->stringValue());
    if (found == container->end()) return nullptr;
    auto* item = plat::objectCast<KXCelMovieObjectFramesCacheItem>(found->second.get());
    // With no source a lazy item that has no picture yet answers null, so this lookup never starts
    // a decode. It takes no link either, and a waiting item goes on waiting.
    return item ? item->frameImage(nullptr) : nullptr;
}

// MARK: - Filing

void KXCelMovieObjectFramesCacheManager::precacheFramesMediaFrameImages(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images)
{
    if (uids.size() != images.size()) return;
    bool added = false;
    for (size_t i = 0; i < uids.size(); ++i) {
        if (!uids[i] || !images[i]) continue;
        const std::string key = uids[i]->stringValue();
        // A filed frame is left as it is, and so is a UID repeated in the list: for A, B, A with B
        // already filed, one item is added.
        if (store_.count(key)) continue;
        auto item = plat::make<KXCelMovieObjectFramesCacheItem>(images[i].get(), uids[i].get(), nullptr);
        store_[key] = item;
        // No cache has linked the item yet, so it starts out on the waiting list. If none links it
        // before the timer fires, it is dropped again.
        itemsToRelease_.push_back(item);
        added = true;
    }
    if (added) startReleaseTimer();
}

KXGroupCacheItem* KXCelMovieObjectFramesCacheManager::registerGroupWithIdentifier(const std::string& identifier)
{
    auto found = store_.find(identifier);
    if (found != store_.end()) {
        // The result is owned by the store; a caller that needs the group for longer takes its own
        // reference.
        if (auto* group = plat::objectCast<KXGroupCacheItem>(found->second.get())) return group;
    }
    auto group = plat::make<KXGroupCacheItem>(identifier);
    store_[identifier] = group;
    return group.get();
}

namespace {

// Where an item of `group` (or of no group) is filed.
KXGroupCacheItem::Store* containerFor(KXGroupCacheItem::Store& store, KXGroupCacheItem* group, bool create)
{
    return group ? group->groupCacheCreateIfNeed(create) : &store;
}

} // namespace

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheManager::registerFrameImageLazyWithMediaUIDCacheObjectGroup(
    KXUID* uid, plat::Object* cache, KXGroupCacheItem* group)
{
    if (!uid) return nullptr;
    // Replaces an entry already filed under this UID, which is why callers try
    // linkItemToCacheObjectMediaUIDGroup first. The map's reference keeps the new item alive once
    // the local one ends.
    auto item = plat::make<KXCelMovieObjectFramesLazyCacheItem>(uid, group);
    (*containerFor(store_, group, true))[uid->stringValue()] = item;
    return item->linkToCacheObject(cache);
}

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheManager::registerFrameImageMediaUIDCacheObjectGroup(
    plat::PlatformImage* image, KXUID* uid, plat::Object* cache, KXGroupCacheItem* group)
{
    if (!image || !uid) return nullptr;
    auto item = plat::make<KXCelMovieObjectFramesCacheItem>(image, uid, group);
    (*containerFor(store_, group, true))[uid->stringValue()] = item;
    // The link is taken at once, so the count goes from 0 to 1 and the item does not pass through
    // the waiting list.
    return item->linkToCacheObject(cache);
}

// MARK: - Links and the waiting list

KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheManager::linkItemToCacheObjectMediaUIDGroup(
    plat::Object* cache, KXUID* uid, KXGroupCacheItem* group)
{
    if (!uid) return nullptr;
    // Looking up must not create a group's store, so a group without one is simply a miss.
    KXGroupCacheItem::Store* container = containerFor(store_, group, false);
    if (!container) return nullptr;
    auto found = container->find(uid->stringValue());
    if (found == container->end()) return nullptr;
    auto* item = plat::objectCast<KXCelMovieObjectFramesCacheItem>(found->second.get());
    if (!item) return nullptr;
    // An item joins the waiting list with a count of 0, so the search is skipped for linked items.
    if (item->hardLinkCount() == 0) {
        auto waiting = std::find_if(itemsToRelease_.begin(), itemsToRelease_.end(),
            [item](const plat::Ref<KXCelMovieObjectFramesCacheItem>& candidate) { return candidate.get() == item; });
        if (waiting != itemsToRelease_.end()) {
            // The remaining items get a full new delay. With a delay of 60 seconds and two items
            // waiting for 50, taking one back lets the other go 110 seconds after it began to
            // wait.
            stopReleaseTimer();
            itemsToRelease_.erase(waiting);
            if (!itemsToRelease_.empty()) startReleaseTimer();
        }
    }
    return cache ? item->linkToCacheObject(cache) : item;
}

void KXCelMovieObjectFramesCacheManager::unlinkItemsCacheObject(
    const std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>>& items, plat::Object* cache)
{
    if (!cache) return;
    bool added = false;
    for (const plat::Ref<KXCelMovieObjectFramesCacheItem>& item : items) {
        if (!item || item->hardLinkCount() == 0) continue; // never linked by a cache: not ours to count down
        // An item listed twice with two links goes 2, 1, 0 and joins the waiting list once, on the
        // second pass.
        if (item->unlinkFromCacheObject(cache) != 0) continue;
        itemsToRelease_.push_back(item);
        added = true;
    }
    if (added) startReleaseTimer();
}

void KXCelMovieObjectFramesCacheManager::releaseItemsOnTimer()
{
    plat::Ref<KXCelMovieObjectFramesCacheManager> keep(this);
    std::vector<plat::Ref<KXCelMovieObjectFramesCacheItem>> waiting;
    // The list is emptied and the timer forgotten before the loop, so an item unlinked while
    // others are being removed goes on a fresh list with a timer of its own.
    waiting.swap(itemsToRelease_);
    releasingTimer_ = nullptr;
    for (const plat::Ref<KXCelMovieObjectFramesCacheItem>& item : waiting) {
        // Linked again by a path that bypassed the list: it stays filed.
        if (item->hardLinkCount() == 0) item->removeItemFromContainer(&store_);
    }
}

void KXCelMovieObjectFramesCacheManager::removeAllItems()
{
    stopReleaseTimer();
    itemsToRelease_.clear();
    // Items filed in a group hold their group: empty the groups' stores so that neither outlives the store.
    std::map<std::string, plat::Ref<plat::Object>> store;
    // Moves the entries to a local map first, so that code run while they are being freed finds
    // the manager's store already empty.
    store.swap(store_);
    for (auto& [key, entry] : store) {
        if (auto* group = plat::objectCast<KXGroupCacheItem>(entry.get())) {
            if (KXGroupCacheItem::Store* groupStore = group->groupCacheCreateIfNeed(false)) groupStore->clear();
        }
    }
}

void KXCelMovieObjectFramesCacheManager::startReleaseTimer()
{
    // Cancelling first leaves at most one timer pending, and a new arrival postpones release for
    // the items already waiting.
    stopReleaseTimer();
    releasingTimer_ = KXPlaybackTicker::oneShot(ReleaseDelay, [this] { releaseItemsOnTimer(); });
}

void KXCelMovieObjectFramesCacheManager::stopReleaseTimer()
{
    if (releasingTimer_) releasingTimer_->invalidate();
    releasingTimer_ = nullptr;
}
