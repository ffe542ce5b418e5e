#include "deckcore/util/system/EXBundleID.h"

#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"

const void* EXBundleID::anchor()
{
    static const char mark = 0;
    return &mark;
}

plat::Bundle* EXBundleIDOperations::bundleForAnchor(const void* anchor)
{
    return plat::Bundle::bundleContainingAddress(anchor);
}

plat::Dictionary EXBundleIDOperations::infoDictionaryIn(const plat::Bundle* bundle)
{
    return bundle ? bundle->infoDictionary() : plat::Dictionary();
}

std::string EXBundleIDOperations::identifierIn(const plat::Bundle* bundle)
{
    return bundle ? bundle->bundleIdentifier() : std::string();
}

uint32_t EXBundleIDOperations::fourCharCode(const std::string& text) { return extraFourCharCode(text); }

uint32_t EXBundleIDOperations::signatureIn(const plat::Bundle* bundle)
{
    if (!bundle) return 0;
    return fourCharCode(bundle->infoDictionary()["CFBundleSignature"].asString());
}

plat::Value EXBundleIDOperations::extraDictionaryNamedIn(const std::string& name, const plat::Bundle* bundle)
{
    auto found = extraDictionaryNamedInBundle(name, bundle);
    return found ? plat::Value(std::move(*found)) : plat::Value();
}

std::string EXBundleIDOperations::localizedStringIn(
    const std::string& key, const std::string& table, const plat::Bundle* bundle)
{
    if (!bundle) return key;
    return bundle->localizedStringForKey(key, {}, table);
}
