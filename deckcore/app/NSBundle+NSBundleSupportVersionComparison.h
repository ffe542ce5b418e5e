// Comparing bundle versions: runs of digits count as numbers, so "10.0" comes after "2.0" and
// "1.10" after "1.9"; everything else compares by character.
#pragma once

#include <string>
#include <string_view>

namespace plat {
class Bundle;
}

enum class KXComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

// "CFBundleVersion" of the bundle's Info.plist; empty when absent or not a string.
std::string quorBundleVersionString(const plat::Bundle& bundle);
// This bundle's version against the other's: Ascending when `bundle`'s is lower.
KXComparisonResult quorCompareVersionWithVersionOfBundle(const plat::Bundle& bundle, const plat::Bundle& other);
// The comparison itself, on two version texts.
KXComparisonResult quorCompareVersionStrings(std::string_view a, std::string_view b);
