// Dictionary building, deep merging, comparison and loading from bundle resources.
// Dictionaries are the platform's dynamic dictionaries (plat::Dictionary, string keys).
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Bundle;
}

// Merges `other` deeply into `receiver` and answers the receiver: for each key of `other`, a
// dictionary value is merged into (a copy of) the receiver's dictionary under that key, or into
// an empty one when the receiver has none there or has something else; an array value is
// appended to the receiver's array under that key when there is one, else copied; any other
// value replaces.
plat::Dictionary& extraAppendDictionary(plat::Dictionary& receiver, const plat::Dictionary& other);
plat::Dictionary extraDictionaryByAppendingDictionary(const plat::Dictionary& receiver, const plat::Dictionary& other);
// `other` is not empty and each of its keys is in the receiver with an equal value.
bool extraContainsDictionary(const plat::Dictionary& receiver, const plat::Dictionary& other);
// The values for the keys in their order; absent keys left out when `omitAbsent`, else null.
plat::Array extraObjectsForKeysOmitAbsent(
    const plat::Dictionary& receiver, const std::vector<std::string>& keys, bool omitAbsent);
// The same number of entries, at least one, and each key maps to the very same value in both
// (see KXValueIdentity.h).
bool isQuorIdenticalToDictionary(const plat::Dictionary& receiver, const plat::Dictionary& other);
// The keys of either dictionary whose values differ (a key missing on one side differs).
std::vector<std::string> quorKeysOfDifferencesWithDictionary(
    const plat::Dictionary& receiver, const plat::Dictionary& other);

// A dictionary read from a property-list resource of the main bundle or of `bundle`: with an
// extension in the name, the resource of the bare name and that type first; then the name with
// the types "list", "plist", "toolbar" and "strings" in that order, and last as it is. The first
// file that reads as a dictionary answers; nothing when none does (or there is no bundle).
std::optional<plat::Dictionary> extraDictionaryNamed(std::string_view name);
std::optional<plat::Dictionary> extraDictionaryNamedInBundle(std::string_view name, const plat::Bundle* bundle);
