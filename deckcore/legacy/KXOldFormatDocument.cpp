#include "deckcore/legacy/KXOldFormatDocument.h"

#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/system/DeckcoreID.h"

namespace {

plat::Dictionary resourceDictionary(const char* name)
{
    std::optional<plat::Dictionary> read = extraDictionaryNamedInBundle(name, DeckcoreID::bundle());
    return read ? std::move(*read) : plat::Dictionary();
}

} // namespace

KXOldFormatDocument::KXOldFormatDocument() = default;
KXOldFormatDocument::~KXOldFormatDocument() = default;

const plat::Dictionary& KXOldFormatDocument::nbaById()
{
    if (!nbaById_) nbaById_ = resourceDictionary("OldFileFormatNbaById");
    return *nbaById_;
}

const plat::Dictionary& KXOldFormatDocument::oldCursorHotSpot()
{
    if (!oldCursorHotSpot_) oldCursorHotSpot_ = resourceDictionary("OFFICursorsHotSpot");
    return *oldCursorHotSpot_;
}

const plat::Dictionary& KXOldFormatDocument::keyMappings()
{
    if (!keyMapDictionary_) keyMapDictionary_ = resourceDictionary("keymapper");
    return *keyMapDictionary_;
}

std::string KXOldFormatDocument::uniqueImportedIndexString() { return "_" + std::to_string(++uniqueImportedIndex_); }
