// A set of Unicode characters (code points), the value that the string extensions search,
// count, split and trim with: the stand-in for the platform's character sets.
//
// Kept as sorted, disjoint ranges, so that large sets (every character that is not white
// space) cost no more than small ones.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

class KXCharacterSet {
public:
    KXCharacterSet() = default; // empty

    static KXCharacterSet characterSetWithCharactersInString(std::string_view utf8);
    static KXCharacterSet characterSetWithRange(char32_t first, char32_t last);

    // The platform's standard sets. White space: the space separators and the tab. Line ends:
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    static const KXCharacterSet& whitespaceCharacterSet();
    static const KXCharacterSet& newlineCharacterSet();
    static const KXCharacterSet& whitespaceAndNewlineCharacterSet();

    bool characterIsMember(char32_t c) const;
    bool isEmpty() const { return ranges_.empty(); }

    KXCharacterSet& addCharactersInString(std::string_view utf8);
    KXCharacterSet& addCharactersInRange(char32_t first, char32_t last);
    KXCharacterSet& formUnionWithCharacterSet(const KXCharacterSet& other);
    // Every character up to U+10FFFF that is not a member.
    KXCharacterSet invertedSet() const;

    friend bool operator==(const KXCharacterSet&, const KXCharacterSet&) = default;

private:
    void normalize();
    std::vector<std::pair<char32_t, char32_t>> ranges_; // inclusive, sorted, disjoint
};
