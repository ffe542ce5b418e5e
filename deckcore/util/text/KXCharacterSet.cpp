/*
 * Keeps a set of code points as inclusive ranges that are sorted and neither overlap nor touch.
 * The adding methods append ranges and then call normalize to restore that form. The binary search
 * and the inversion depend on it, and it gives equal sets equal vectors, so comparing the ranges
 * compares the sets. The standard sets are built on first use and then shared.
 */
#include "deckcore/util/text/KXCharacterSet.h"

#include "deckcore/util/text/KXUnicode.h"

#include <algorithm>

namespace {
constexpr char32_t kLastCharacter = 0x10FFFF;
}

KXCharacterSet KXCharacterSet::characterSetWithCharactersInString(std::string_view utf8)
{
    KXCharacterSet set;
    set.addCharactersInString(utf8);
    return set;
}

KXCharacterSet KXCharacterSet::characterSetWithRange(char32_t first, char32_t last)
{
    KXCharacterSet set;
    set.addCharactersInRange(first, last);
    return set;
}

const KXCharacterSet& KXCharacterSet::whitespaceCharacterSet()
{
    static const KXCharacterSet set = [] {
        KXCharacterSet s;
        for (char32_t c : { U'\t', U' ', U'\u00A0', U'\u1680', U'\u202F', U'\u205F', U'\u3000' })
            s.addCharactersInRange(c, c);
        s.addCharactersInRange(0x2000, 0x200A);
        return s;
    }();
    return set;
}

const KXCharacterSet& KXCharacterSet::newlineCharacterSet()
{
    static const KXCharacterSet set = [] {
        KXCharacterSet s;
        s.addCharactersInRange(0x0A, 0x0D);
        s.addCharactersInRange(0x85, 0x85);
        s.addCharactersInRange(0x2028, 0x2029);
        return s;
    }();
    return set;
}

const KXCharacterSet& KXCharacterSet::whitespaceAndNewlineCharacterSet()
{
    static const KXCharacterSet set = [] {
        // Works on a copy, so the shared white-space set stays unchanged.
        KXCharacterSet s = whitespaceCharacterSet();
        s.formUnionWithCharacterSet(newlineCharacterSet());
        return s;
    }();
    return set;
}

bool KXCharacterSet::characterIsMember(char32_t c) const
{
    // Finds the first range starting after c, so only the range before it can hold c. With {9, 9}
    // and {32, 32}, 20 lands on the second, and the first ends too early.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
        [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != ranges_.begin() && c <= std::prev(it)->second;
}

KXCharacterSet& KXCharacterSet::addCharactersInString(std::string_view utf8)
{
    std::u16string units = KXUTF16FromUTF8(utf8);
    for (size_t i = 0; i < units.size();) {
        size_t n;
        char32_t c = KXCodePointAt(units, i, &n);
        ranges_.emplace_back(c, c);
        i += n;
    }
    // One pass after the loop suffices, as nothing reads the ranges in between.
    normalize();
    return *this;
}

KXCharacterSet& KXCharacterSet::addCharactersInRange(char32_t first, char32_t last)
{
    // After capping, a range starting beyond the limit has first > last and adds nothing.
    last = std::min(last, kLastCharacter);
    if (first <= last) {
        ranges_.emplace_back(first, last);
        normalize();
    }
    return *this;
}

KXCharacterSet& KXCharacterSet::formUnionWithCharacterSet(const KXCharacterSet& other)
{
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    normalize();
    return *this;
}

KXCharacterSet KXCharacterSet::invertedSet() const
{
    KXCharacterSet out;
    char32_t next = 0;
    for (auto [first, last] : ranges_) {
        // Emits the gap before each range: {0x41, 0x5A} gives {0, 0x40} and {0x5B, 0x10FFFF}. The
        // output is already in normal form.
        if (first > next) out.ranges_.emplace_back(next, first - 1);
        next = last + 1;
    }
    if (next <= kLastCharacter) out.ranges_.emplace_back(next, kLastCharacter);
    return out;
}

void KXCharacterSet::normalize()
{
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (auto r : ranges_) {
        // The + 1 also joins neighbours: {1, 3} and {4, 6} become {1, 6}. The maximum keeps {1, 9}
        // intact when {2, 3} follows.
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges_ = std::move(merged);
}
