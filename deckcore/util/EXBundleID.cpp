/*
 * Looks up the identity, info dictionary and localised strings of a bundle, which can itself be
 * found from an address inside loaded code.
 */
#include "deckcore/util/EXBundleID.h"

#include "deckcore/util/NSDictionary+KXExtensions.h"
#include "deckcore/util/NSString+KXExtensions.h"

const void* EXBundleID::anchor()
{
    // Only the address of this byte matters: it lies in the binary this code is linked into, which
    // is how bundleForAnchor can find that binary's bundle.
    static const char mark = 0;
    return &mark;
}

plat::Bundle* EXBundleID::bundleForAnchor(const void* anchor) { return plat::Bundle::bundleContainingAddress(anchor); }

plat::Dictionary EXBundleID::infoDictionaryIn(const plat::Bundle* bundle)
{
    return bundle ? bundle->infoDictionary() : plat::Dictionary();
}

std::string EXBundleID::identifierIn(const plat::Bundle* bundle) { return bundle ? bundle->bundleIdentifier() : std::string(); }

uint32_t EXBundleID::fourCharCode(const std::string& text) { return extraFourCharCode(text); }

uint32_t EXBundleID::signatureIn(const plat::Bundle* bundle)
{
    // Without a bundle the signature is 0.
    if (!bundle) return 0;
    return fourCharCode(bundle->infoDictionary()["CFBundleSignature"].asString());
}


plat::Value EXBundleID::extraDictionaryNamedIn(const std::string& name, const plat::Bundle* bundle)
{
    auto found = extraDictionaryNamedInBundle(name, bundle);
    return found ? plat::Value(std::move(*found)) : plat::Value();
}

std::string EXBundleID::localizedStringIn(const std::string& key, const std::string& table, const plat::Bundle* bundle)
{
    // Without a bundle the key itself serves as the text.
    if (!bundle) return key;
    return bundle->localizedStringForKey(key, {}, table);
}
