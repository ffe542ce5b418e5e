/*
 * Splits keyed text into nested values by recursing over one UTF-16 copy of the input. The public
 * entry converts the UTF-8 text once, then each level scans a view into that copy with its own
 * character set, so the copy has to outlive the whole walk. Only finished tokens are turned back
 * into UTF-8 strings.
 */
#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "deckcore/util/text/NSString+SVGParsing.h"

namespace {

struct Run {
    size_t start = 0, end = 0; // UTF-16 positions; start == npos when there is none
};
constexpr size_t kNone = size_t(-1);

// The first run of set characters in text[from, to), widened by one to take a minus sign that
// stands right before it (inside the same piece of text).
Run findRun(std::u16string_view text, size_t from, size_t to, const plat::CharacterSet& set)
{
    size_t i = from;
    while (i < to) {
        size_t units = 1;
        char32_t c = KXCodePointAt(text, i, &units);
        if (set.characterIsMember(c)) break;
        i += units;
    }
    if (i >= to) return { kNone, kNone };
    size_t end = i;
    while (end < to) {
        size_t units = 1;
        char32_t c = KXCodePointAt(text, end, &units);
        if (!set.characterIsMember(c)) break;
        end += units;
    }
    size_t start = i;
    // The start > from test keeps a run at position 0 from reading before the text. In "1-2" with
    // digits, the second search starts at 1, finds the 2 and steps back to give "-2".
    if (start > from && text[start - 1] == u'-') --start;
    return { start, end };
}

plat::Value tree(std::u16string_view text, size_t level, std::span<const plat::CharacterSet> sets)
{
    if (level >= sets.size() || text.empty()) return plat::Value();
    const plat::CharacterSet& set = sets[level];
    plat::Array entries;
    Run run = findRun(text, 0, text.size(), set);
    while (run.start != kNone) {
        std::u16string_view token = text.substr(run.start, run.end - run.start);
        // The next token is found before recursing because its start, sign included, ends the
        // piece handed to the deeper level.
        Run next = findRun(text, run.end, text.size(), set);
        size_t betweenEnd = next.start != kNone ? next.start : text.size();
        plat::Value deeper = tree(text.substr(run.end, betweenEnd - run.end), level + 1, sets);
        plat::Value tokenValue(KXUTF8FromUTF16(token));
        // With digits then letters, "1x2" gives [["x", "1"], "2"]: nothing follows the 2, so it
        // stays a plain string.
        if (deeper.isArray()) {
            plat::Array entry = deeper.asArray();
            entry.push_back(tokenValue);
            entries.push_back(plat::Value(std::move(entry)));
        } else {
            entries.push_back(tokenValue);
        }
        run = next;
    }
    if (entries.empty()) return plat::Value();
    return plat::Value(std::move(entries));
}

} // namespace

plat::Range rangeOfCharacterSequenceFromSet(std::string_view text, const plat::CharacterSet& set)
{
    return quorRangeOfCharacterFromSet(text, set);
}

plat::Value nodeTreeWithCurrentRecurseLevelCharacterSets(
    std::string_view text, size_t level, std::span<const plat::CharacterSet> sets)
{
    std::u16string utf16 = KXUTF16FromUTF8(text);
    return tree(utf16, level, sets);
}
