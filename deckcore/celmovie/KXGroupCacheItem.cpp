/*
 * Builds the group's own store only when a caller asks for it, so an unused group holds no map.
 */
#include "deckcore/celmovie/KXGroupCacheItem.h"

QUOR_DEFINE_CLASS(KXGroupCacheItem, "KXGroupCacheItem")

KXGroupCacheItem::KXGroupCacheItem(std::string identifier)
    : groupIdentifier_(std::move(identifier))
{
}

KXGroupCacheItem::Store* KXGroupCacheItem::groupCacheCreateIfNeed(bool create)
{
    if (!groupCache_ && create) groupCache_ = std::make_unique<Store>();
    return groupCache_.get();
}
