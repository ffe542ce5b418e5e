/*
 * Finds the bundle that holds a library's code from an address inside that library, and reads
 * Info.plist values, property lists and texts from a given bundle. Lookups by anchor pass through
 * a process-wide override map, so replacing a bundle redirects every class whose anchor lies in
 * the same library. The reading operations take the bundle as a parameter and never consult the
 * map themselves.
 */
#include "deckcore/util/system/EXBundleID.h"

#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"

#include <map>

const void* EXBundleID::anchor()
{
    static const char mark = 0;
    return &mark;
}

namespace {

// The library's own bundle → the bundle that replaces it.
std::map<const plat::Bundle*, plat::Ref<plat::Bundle>>& bundleOverrides()
{
    static std::map<const plat::Bundle*, plat::Ref<plat::Bundle>> overrides;
    return overrides;
}

} // namespace

plat::Bundle* EXBundleIDOperations::bundleForAnchor(const void* anchor)
{
    plat::Bundle* bundle = plat::Bundle::bundleContainingAddress(anchor);
    // The map is keyed by the bundle found from the address, not by the anchor, so two anchors in
    // one library share one override.
    auto& overrides = bundleOverrides();
    if (overrides.empty()) return bundle;
    auto found = overrides.find(bundle);
    return found != overrides.end() ? found->second.get() : bundle;
}

plat::Ref<plat::Bundle> EXBundleIDOperations::setBundleOverrideForAnchor(const void* anchor, plat::Bundle* bundle)
{
    const plat::Bundle* own = plat::Bundle::bundleContainingAddress(anchor);
    auto& overrides = bundleOverrides();
    plat::Ref<plat::Bundle> previous;
    if (auto found = overrides.find(own); found != overrides.end()) {
        // The reference is moved out before the entry is erased, so the old replacement stays
        // alive for the caller, who can pass it back to restore it.
        previous = std::move(found->second);
        overrides.erase(found);
    }
    if (bundle) overrides[own] = bundle;
    return previous;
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
    // Without a bundle the key itself is the answer, the same as for a missing key.
    if (!bundle) return key;
    return bundle->localizedStringForKey(key, {}, table);
}
