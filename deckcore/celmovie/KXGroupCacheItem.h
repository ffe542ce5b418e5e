// A named group of frame items with a store of its own, filed in the shared store under its
// identifier; it leaves the store with its last item.
#pragma once

#include "platform/runtime/Class.h"

#include <map>
#include <memory>
#include <string>

class KXGroupCacheItem : public plat::Object {
    QUOR_OBJECT(KXGroupCacheItem, plat::Object)
public:
    using Store = std::map<std::string, plat::Ref<plat::Object>>;

    explicit KXGroupCacheItem(std::string identifier);

    const std::string& groupIdentifier() const { return groupIdentifier_; }
    // The group's store; made empty first when missing and `create`, else null when missing.
    Store* groupCacheCreateIfNeed(bool create);

protected:
    ~KXGroupCacheItem() override = default;

private:
    std::string groupIdentifier_;
    std::unique_ptr<Store> groupCache_;
};
