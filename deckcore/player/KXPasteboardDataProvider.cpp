#include "deckcore/player/KXPasteboardDataProvider.h"

#include "deckcore/util/objects/KXUID.h"
#include "platform/ui/Pasteboard.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXPasteboardDataProvider, "KXPasteboardDataProvider")

plat::Ref<KXPasteboardDataProvider> KXPasteboardDataProvider::create(
    std::vector<plat::Value> representations, std::vector<plat::Ref<KXUID>> mediaUIDs, std::string dragName)
{
    auto provider = plat::make<KXPasteboardDataProvider>();
    provider->representations_ = std::move(representations);
    provider->mediaUIDs_ = std::move(mediaUIDs);
    provider->dragName_ = std::move(dragName);
    return provider;
}

std::vector<std::string> KXPasteboardDataProvider::types() const
{
    std::vector<std::string> types { KXPlayerObjectsPasteboardType };
    if (!mediaUIDs_.empty()) types.emplace_back(KXPlayerMediaUIDsPasteboardType);
    if (!dragName_.empty()) types.emplace_back(plat::StringPasteboardType);
    return types;
}

void KXPasteboardDataProvider::declareTypesForPasteboard(plat::Pasteboard* pasteboard) const
{
    if (!pasteboard) return;
    const auto offered = types();
    pasteboard->declareTypes(offered);
    for (const auto& type : offered) pasteboardProvideDataForType(pasteboard, type);
}

bool KXPasteboardDataProvider::pasteboardProvideDataForType(plat::Pasteboard* pasteboard, const std::string& type) const
{
    if (!pasteboard) return false;
    const auto offered = types();
    if (std::find(offered.begin(), offered.end(), type) == offered.end()) return false;
    if (type == KXPlayerObjectsPasteboardType) {
        plat::Array array(representations_.begin(), representations_.end());
        return pasteboard->setPropertyListForType(plat::Value(std::move(array)), type);
    }
    if (type == KXPlayerMediaUIDsPasteboardType) {
        plat::Array array;
        for (const auto& uid : mediaUIDs_)
            if (uid) array.emplace_back(uid->stringValue());
        return pasteboard->setPropertyListForType(plat::Value(std::move(array)), type);
    }
    return pasteboard->setStringForType(dragName_, type);
}
