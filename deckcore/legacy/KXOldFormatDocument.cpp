#include "deckcore/legacy/KXOldFormatDocument.h"

#include "deckcore/legacy/KXOldFormatDocumentValidation.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/errors/KXError.h"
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

plat::Ref<KXError> KXOldFormatDocument::validationErrorForData(const plat::Data& data, const std::string& path)
{
    KXOldFormatDocumentValidation validation;
    if (validation.isOldFileFormatValidForData(data)) return nullptr;
    const plat::Value& version = validation.validationErrors()["version"];
    const bool wrongVersion = version.isNumber() && version.asInt() != 0 && version.asInt() != 5;
    return KXError::fileErrorWithKXCodeFilePath(wrongVersion ? 20021 : 20520, path);
}

plat::Ref<KXError> KXOldFormatDocument::cancelledImportError()
{
    return plat::make<KXError>(
        KXSpecificErrorDomain, 10001, plat::Dictionary { { KXUserCancelledImportKey, plat::Value(true) } });
}
