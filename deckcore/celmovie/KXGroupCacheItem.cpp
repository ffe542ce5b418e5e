#include "deckcore/celmovie/KXGroupCacheItem.h"

QUOR_DEFINE_CLASS(KXGroupCacheItem, "KXGroupCacheItem")

KXGroupCacheItem::KXGroupCacheItem(std::string identifier)
    : groupIdentifier_(std::move(identifier))
{
}

KXGroupCacheItem::Store* KXGroupCacheItem::groupCacheCreateIfNeed(bool) { return nullptr; }
