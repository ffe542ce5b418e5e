/*
 * Builds sets of code points and answers membership by binary search. The adders append ranges to
 * the vector unsorted and then call normalize(), which restores the order that lookup, inversion
 * and the defaulted equality rely on. The shared standard sets are built once, on first use, and
 * handed out by const reference.
 */
#include "platform/text/CharacterSet.h"

#include "platform/text/UTF8.h"

#include <algorithm>

namespace plat {

namespace {
constexpr char32_t kLastCharacter = 0x10FFFF;
}

CharacterSet CharacterSet::characterSetWithCharactersInString(std::string_view utf8)
{
    CharacterSet set;
    set.addCharactersInString(utf8);
    return set;
}

CharacterSet CharacterSet::characterSetWithRange(char32_t first, char32_t last)
{
    CharacterSet set;
    set.addCharactersInRange(first, last);
    return set;
}

const CharacterSet& CharacterSet::whitespaceCharacterSet()
{
    static const CharacterSet set = [] {
        CharacterSet s;
        for (char32_t c : { U'\t', U' ', U'\u00A0', U'\u1680', U'\u202F', U'\u205F', U'\u3000' })
            s.addCharactersInRange(c, c);
        s.addCharactersInRange(0x2000, 0x200A);
        return s;
    }();
    return set;
}

const CharacterSet& CharacterSet::newlineCharacterSet()
{
    static const CharacterSet set = [] {
        CharacterSet s;
        s.addCharactersInRange(0x0A, 0x0D);
        s.addCharactersInRange(0x85, 0x85);
        s.addCharactersInRange(0x2028, 0x2029);
        return s;
    }();
    return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewlineCharacterSet()
{
    static const CharacterSet set = [] {
        CharacterSet s = whitespaceCharacterSet();
        s.formUnionWithCharacterSet(newlineCharacterSet());
        return s;
    }();
    return set;
}

bool CharacterSet::characterIsMember(char32_t c) const
{
    // Finds the first range starting after c; only the one before it can hold c. With {9,9} and
    // {0x20,0x20}, c = 0x15 lands on the second, and 0x15 > 9 makes it no member.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
        [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != ranges_.begin() && c <= std::prev(it)->second;
}

CharacterSet& CharacterSet::addCharactersInString(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        char32_t c;
        i = decodeUTF8(utf8, i, c);
        ranges_.emplace_back(c, c);
    }
    normalize();
    return *this;
}

CharacterSet& CharacterSet::addCharactersInRange(char32_t first, char32_t last)
{
    last = std::min(last, kLastCharacter);
    // A reversed range, or one starting past U+10FFFF, adds nothing.
    if (first <= last) {
        ranges_.emplace_back(first, last);
        normalize();
    }
    return *this;
}

CharacterSet& CharacterSet::formUnionWithCharacterSet(const CharacterSet& other)
{
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    normalize();
    return *this;
}

CharacterSet CharacterSet::invertedSet() const
{
    CharacterSet out;
    char32_t next = 0;
    for (auto [first, last] : ranges_) {
        // The test also keeps first - 1 from wrapping when a range starts at 0.
        if (first > next) out.ranges_.emplace_back(next, first - 1);
        next = last + 1;
    }
    // A set reaching U+10FFFF leaves next at 0x110000, so no tail is added; an empty set yields
    // the full range.
    if (next <= kLastCharacter) out.ranges_.emplace_back(next, kLastCharacter);
    return out;
}

void CharacterSet::normalize()
{
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (auto r : ranges_) {
        // The + 1 also joins touching ranges: {0x41,0x43} and {0x44,0x46} become {0x41,0x46}, so
        // equal sets have equal vectors.
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges_ = std::move(merged);
}

} // namespace plat
