// A set of Unicode characters (code points), the value that the string extensions search,
// count, split and trim with: the stand-in for the platform's character sets.
//
// Kept as sorted, disjoint ranges, so that large sets (every character that is not white
// space) cost no more than small ones.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class CharacterSet {
public:
    CharacterSet() = default; // empty

    static CharacterSet characterSetWithCharactersInString(std::string_view utf8);
    static CharacterSet characterSetWithRange(char32_t first, char32_t last);

    // The platform's standard sets. White space: the space separators and the tab. Line ends:
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    static const CharacterSet& whitespaceCharacterSet();
    static const CharacterSet& newlineCharacterSet();
    static const CharacterSet& whitespaceAndNewlineCharacterSet();

    bool characterIsMember(char32_t c) const;
    bool isEmpty() const { return ranges_.empty(); }

    CharacterSet& addCharactersInString(std::string_view utf8);
    CharacterSet& addCharactersInRange(char32_t first, char32_t last);
    CharacterSet& formUnionWithCharacterSet(const CharacterSet& other);
    // Every character up to U+10FFFF that is not a member.
    CharacterSet invertedSet() const;

    friend bool operator==(const CharacterSet&, const CharacterSet&) = default;

private:
    void normalize();
    std::vector<std::pair<char32_t, char32_t>> ranges_; // inclusive, sorted, disjoint
};

} // namespace plat
