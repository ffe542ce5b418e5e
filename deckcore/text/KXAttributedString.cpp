/*
 * Keeps UTF-16 text beside a list of attribute runs whose lengths add up to the length of the
 * text. Edits clamp their range, split runs so that its two ends fall on run borders, change the
 * runs between them, and merge equal neighbours again. Characters and runs must change together,
 * since lookups find a run only by adding up lengths from the start. The surrogate helpers let
 * callers move by whole code points, while the edits themselves cut at whatever unit they are
 * given.
 */
#include "deckcore/text/KXAttributedString.h"

#include "deckcore/util/text/KXUnicode.h"

#include <algorithm>

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

KXAttributedString::KXAttributedString(std::string_view utf8, const plat::Dictionary& attributes)
    : characters_(KXUTF16FromUTF8(utf8))
{
    // Empty text gets no run, so its attributes are not kept.
    if (!characters_.empty()) runs_.push_back({ characters_.size(), attributes });
}

std::string KXAttributedString::string() const { return KXUTF8FromUTF16(characters_); }

// Limiting the length by what remains after the clamped location avoids adding two large numbers
// that could wrap. With 10 units, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
plat::Range KXAttributedString::clamped(plat::Range range) const
{
    const uint64_t location = std::min<uint64_t>(range.location, length());
    return { location, std::min<uint64_t>(range.length, length() - location) };
}

plat::Dictionary KXAttributedString::attributesAtIndex(uint64_t index) const
{
    uint64_t start = 0;
    for (const Run& run : runs_) {
        if (index < start + run.length) return run.attributes;
        start += run.length;
    }
    return {};
}

// With runs of 5 and 3, index 7 shortens the second to 2, inserts a tail of 1 and answers 2. An
// index already on a border splits nothing, and the end of the text answers the run count, usable
// as an insertion position.
size_t KXAttributedString::splitAt(uint64_t index)
{
    uint64_t start = 0;
    for (size_t i = 0; i < runs_.size(); ++i) {
        if (index == start) return i;
        if (index < start + runs_[i].length) {
            Run tail { start + runs_[i].length - index, runs_[i].attributes };
            runs_[i].length = index - start;
            runs_.insert(runs_.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
            return i + 1;
        }
        start += runs_[i].length;
    }
    return runs_.size();
}

// Restores the form that equality relies on: no empty runs and no neighbours with equal
// attributes.
void KXAttributedString::mergeRuns()
{
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (run.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

void KXAttributedString::replaceCharactersInRange(
    plat::Range range, std::u16string_view text, const plat::Dictionary& attributes)
{
    range = clamped(range);
    const size_t first = splitAt(range.location);
    // Splitting at the end second keeps `first` valid, as new runs are inserted only after it. An
    // empty range gives the same position twice, so nothing is erased and the text is purely
    // inserted.
    const size_t last = splitAt(range.end());
    runs_.erase(runs_.begin() + std::ptrdiff_t(first), runs_.begin() + std::ptrdiff_t(last));
    if (!text.empty()) runs_.insert(runs_.begin() + std::ptrdiff_t(first), Run { text.size(), attributes });
    characters_.replace(size_t(range.location), size_t(range.length), text);
    mergeRuns();
}

void KXAttributedString::replaceCharactersInRange(plat::Range range, const KXAttributedString& text)
{
    range = clamped(range);
    const size_t first = splitAt(range.location);
    const size_t last = splitAt(range.end());
    runs_.erase(runs_.begin() + std::ptrdiff_t(first), runs_.begin() + std::ptrdiff_t(last));
    runs_.insert(runs_.begin() + std::ptrdiff_t(first), text.runs_.begin(), text.runs_.end());
    characters_.replace(size_t(range.location), size_t(range.length), text.characters_);
    mergeRuns();
}

void KXAttributedString::setAttributesInRange(plat::Range range, const plat::Dictionary& attributes)
{
    range = clamped(range);
    const size_t first = splitAt(range.location);
    const size_t last = splitAt(range.end());
    for (size_t i = first; i < last; ++i) runs_[i].attributes = attributes;
    mergeRuns();
}

void KXAttributedString::setAttributeInRange(std::string_view key, const plat::Value& value, plat::Range range)
{
    range = clamped(range);
    const size_t first = splitAt(range.location);
    const size_t last = splitAt(range.end());
    for (size_t i = first; i < last; ++i) {
        if (value.isNull())
            runs_[i].attributes.remove(key);
        else
            runs_[i].attributes.set(key, value);
    }
    // Runs that differed only in this attribute may now be equal.
    mergeRuns();
}

KXAttributedString KXAttributedString::substring(plat::Range range) const
{
    range = clamped(range);
    KXAttributedString copy = *this;
    // The tail goes first because cutting the head would shift the range's end. For {2, 3} of six
    // units, {5, 1} is removed, then {0, 2}.
    copy.replaceCharactersInRange({ range.end(), copy.length() - range.end() }, std::u16string_view(), {});
    copy.replaceCharactersInRange({ 0, range.location }, std::u16string_view(), {});
    return copy;
}

uint64_t KXAttributedString::characterStartAtOrBefore(uint64_t index) const
{
    index = std::min(index, length());
    if (index > 0 && index < length() && isLowSurrogate(characters_[index]) && isHighSurrogate(characters_[index - 1]))
        return index - 1;
    return index;
}

uint64_t KXAttributedString::characterBoundaryAtOrAfter(uint64_t index) const
{
    const uint64_t start = characterStartAtOrBefore(index);
    // A start that differs from the clamped index means the index was inside a pair; for a pair at
    // 3 and 4, index 4 gives 5.
    return start == std::min(index, length()) ? start : start + 2;
}

plat::Range KXAttributedString::characterRangeBefore(uint64_t index) const
{
    // An index inside a pair first moves to the pair's start, so the answer is the character
    // before that pair. An unpaired surrogate counts as one unit.
    index = characterStartAtOrBefore(index);
    if (index == 0) return { 0, 0 };
    if (index >= 2 && isLowSurrogate(characters_[index - 1]) && isHighSurrogate(characters_[index - 2]))
        return { index - 2, 2 };
    return { index - 1, 1 };
}

bool KXAttributedString::isExtraEqualToAttributedString(const KXAttributedString& other) const
{
    if (characters_ != other.characters_) return false;
    // Runs are kept merged, so equal texts with equal attributes have equal runs.
    if (runs_.size() != other.runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].length != other.runs_[i].length || !(runs_[i].attributes == other.runs_[i].attributes))
            return false;
    return true;
}
