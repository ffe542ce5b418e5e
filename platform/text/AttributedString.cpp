/*
 * Holds UTF-16 text with attribute runs, where a run stores its end offset and a dictionary and
 * begins where the run before it ends. Lookups binary-search the ends. Text edits funnel into the
 * replaceCharactersInRange that takes an attributed replacement, attribute edits into
 * changeAttributes; both then merge equal neighbours and call edited. Runs must stay non-empty and
 * ascending, differ from their neighbours and end at the text's length, because lookup and
 * equality rely on it. Positions count UTF-16 units, and ranges that reach past the text are
 * clipped.
 */
#include "platform/text/AttributedString.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"
#include "platform/text/UTF8.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(AttributedString, "NSAttributedString", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(MutableAttributedString, "NSMutableAttributedString")

namespace {

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
// Zero still takes one byte, because the loop tests at its end.
void appendLEB128(std::vector<uint8_t>& out, uint64_t value)
{
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(byte);
    } while (value);
}

// Answers false for a value cut short or wider than 64 bits.
bool readLEB128(std::span<const uint8_t> bytes, size_t& at, uint64_t& value)
{
    value = 0;
    for (unsigned shift = 0; at < bytes.size(); shift += 7) {
        uint8_t byte = bytes[at++];
        uint64_t bits = byte & 0x7F;
        // The tenth byte lands at shift 63, where one bit is left. A further byte would shift by
        // more than the width of the value, which C++ leaves undefined.
        if (shift >= 64 || (shift == 63 && bits > 1)) return false;
        value |= bits << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

} // namespace

// --- reading ---------------------------------------------------------------------------------

Ref<AttributedString> AttributedString::create(std::u16string characters, const Dictionary& attributes)
{
    auto string = make<AttributedString>();
    string->characters_ = std::move(characters);
    // Empty text gets no run, and so its attributes are dropped: a zero-length run would break the
    // rule that runs are never empty.
    if (!string->characters_.empty()) string->runs_.push_back({ string->characters_.size(), attributes });
    return string;
}

Ref<AttributedString> AttributedString::createWithUTF8(std::string_view text, const Dictionary& attributes)
{
    return create(utf16FromUTF8(text), attributes);
}

Ref<AttributedString> AttributedString::createWithAttributedString(const AttributedString& other)
{
    auto string = make<AttributedString>();
    string->assignContents(other);
    return string;
}

std::string AttributedString::string() const { return utf8FromUTF16(characters_); }

// Finds the first run that ends beyond `index`. With ends 3 and 8, index 2 gives run 0 and index 3
// gives run 1. An index at or past the length gives runs_.size(), so callers check that first.
size_t AttributedString::runIndexAt(size_t index) const
{
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index, [](size_t i, const Run& run) { return i < run.end; });
    return size_t(it - runs_.begin());
}

// In a text of 10, {7, 5} becomes {7, 3} and {12, 4} becomes {10, 0}. The length is compared with
// what is left after the location, since location + length could overflow.
Range AttributedString::clipped(Range range) const
{
    uint64_t location = std::min<uint64_t>(range.location, length());
    return { location, std::min<uint64_t>(range.length, length() - location) };
}

// The answer refers into runs_ (or to a shared empty dictionary past the end), so copy it before
// editing the string. The effective range is that of the one run holding `index`, cut to `limit`.
const Dictionary& AttributedString::attributesAtIndex(size_t index, Range* effectiveRange, const Range* limit) const
{
    static const Dictionary empty;
    if (index >= length()) {
        if (effectiveRange) *effectiveRange = { length(), 0 };
        return empty;
    }
    size_t r = runIndexAt(index);
    if (effectiveRange) {
        uint64_t start = r == 0 ? 0 : runs_[r - 1].end;
        uint64_t end = runs_[r].end;
        if (limit) {
            Range l = clipped(*limit);
            start = std::max<uint64_t>(start, l.location);
            end = std::min<uint64_t>(end, l.end());
            if (start > index || end <= index) start = end = index; // the index lies outside the limit
        }
        *effectiveRange = { start, end - start };
    }
    return runs_[r].attributes;
}

// Looks at this one attribute, so the effective range may span several runs that differ in others.
// With runs ending at 3, 6 and 9 and the same value in the first two, index 4 gives {0, 6}.
Value AttributedString::attributeAtIndex(
    std::string_view name, size_t index, Range* effectiveRange, const Range* limit) const
{
    if (index >= length()) {
        if (effectiveRange) *effectiveRange = { length(), 0 };
        return {};
    }
    size_t r = runIndexAt(index);
    Value value = runs_[r].attributes[name];
    if (effectiveRange) {
        Range l = limit ? clipped(*limit) : Range { 0, length() };
        if (index < l.location || index >= l.end()) {
            *effectiveRange = { index, 0 };
            return value;
        }
        // Both walks stop at the limit, so a narrow limit does not scan the whole text. The
        // outermost runs may still reach over it, hence the max and min below.
        size_t first = r;
        while (first > 0 && runs_[first - 1].end > l.location && runs_[first - 1].attributes[name] == value) --first;
        size_t last = r;
        while (last + 1 < runs_.size() && runs_[last].end < l.end() && runs_[last + 1].attributes[name] == value)
            ++last;
        uint64_t start = std::max<uint64_t>(first == 0 ? 0 : runs_[first - 1].end, l.location);
        uint64_t end = std::min<uint64_t>(runs_[last].end, l.end());
        *effectiveRange = { start, end - start };
    }
    return value;
}

// Calls `fn` in text order with the part of each run that lies in `range`, in positions of the
// whole string: runs ending at 4 and 9 with range {2, 5} give {2, 2} and {4, 3}. `fn` must not
// change this string, as the loop goes on reading runs_ after each call.
void AttributedString::forEachRun(Range range, const std::function<void(Range, const Dictionary&)>& fn) const
{
    range = clipped(range);
    if (range.length == 0) return;
    for (size_t r = runIndexAt(range.location); r < runs_.size(); ++r) {
        uint64_t start = std::max<uint64_t>(r == 0 ? 0 : runs_[r - 1].end, range.location);
        uint64_t end = std::min<uint64_t>(runs_[r].end, range.end());
        fn({ start, end - start }, runs_[r].attributes);
        if (runs_[r].end >= range.end()) break;
    }
}

Ref<AttributedString> AttributedString::attributedSubstringFromRange(Range range) const
{
    range = clipped(range);
    auto string = make<AttributedString>();
    string->characters_ = characters_.substr(range.location, range.length);
    // Ends are counted from the substring's start: in a substring from 5, a run that ends at 7
    // gets the end 2. Neighbours already differ here, so no merge is needed.
    forEachRun(range, [&](Range run, const Dictionary& attributes) {
        string->runs_.push_back({ run.end() - range.location, attributes });
    });
    return string;
}

bool AttributedString::isEqualToAttributedString(const AttributedString* other) const
{
    if (!other) return false;
    if (other == this) return true;
    if (other->characters_ != characters_ || other->runs_.size() != runs_.size()) return false;
    // Runs are merged on every change, so equal strings have the same runs.
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].end != other->runs_[i].end || !(runs_[i].attributes == other->runs_[i].attributes)) return false;
    return true;
}

bool AttributedString::isEqual(const Object* other) const
{
    return isEqualToAttributedString(objectCast<AttributedString>(other));
}

// Covers the text alone. Equal strings still hash alike; strings that differ just in attributes
// share a hash and are told apart by isEqual.
size_t AttributedString::hash() const { return std::hash<std::u16string>()(characters_); }

std::string AttributedString::description() const { return string(); }

Ref<Object> AttributedString::copyObject() const { return createWithAttributedString(*this); }

Ref<Object> AttributedString::mutableCopyObject() const
{
    return MutableAttributedString::createWithAttributedString(*this);
}

// --- keyed archive -----------------------------------------------------------------------------

void AttributedString::encodeWithCoder(KeyedArchiver& coder) const
{
    // Stores each distinct dictionary once and the runs as pairs of length and dictionary index.
    // Runs ending at 3, 5 and 9 with dictionaries A, B and A give the array A, B and the bytes 3 0
    // 2 1 4 0.
    Array distinct;
    std::vector<uint8_t> info;
    size_t start = 0;
    for (const Run& run : runs_) {
        size_t index = 0;
        while (index < distinct.size() && !(distinct[index].asDictionary() == run.attributes)) ++index;
        if (index == distinct.size()) distinct.emplace_back(run.attributes);
        appendLEB128(info, run.end - start);
        appendLEB128(info, index);
        start = run.end;
    }
    // The text goes out as UTF-8, but the run lengths count UTF-16 units, so the reader must
    // convert the text before it checks them.
    coder.encodeValue(string(), "NSString");
    coder.encodeValue(Value(std::move(distinct)), "NSAttributes");
    coder.encodeBytes(info.data(), info.size(), "NSAttributeInfo");
}

bool AttributedString::initWithCoder(KeyedUnarchiver& coder)
{
    // Everything is decoded into locals and checked before characters_ and runs_ are assigned, so
    // a false answer leaves the string as it was.
    Value text = coder.decodeValue("NSString");
    Value attributes = coder.decodeValue("NSAttributes");
    Data info = coder.decodeBytes("NSAttributeInfo");
    if (coder.failed()) return false;
    auto fail = [&](const char* why) {
        coder.failWithError(std::string("the attributed string's ") + why);
        return false;
    };
    // Null is let through for both; the checks on the runs below decide whether the rest fits.
    if (!text.isNull() && !text.isString()) return fail("text is not a string");
    if (!attributes.isNull() && !attributes.isArray()) return fail("attributes are not an array");
    const Array& dictionaries = attributes.asArray();
    for (const Value& d : dictionaries)
        if (!d.isDictionary()) return fail("attributes hold something other than a dictionary");

    std::u16string characters = utf16FromUTF8(text.asString());
    std::vector<Run> runs;
    size_t at = 0;
    uint64_t end = 0;
    while (at < info.size()) {
        uint64_t runLength = 0, index = 0;
        if (!readLEB128(info.span(), at, runLength) || !readLEB128(info.span(), at, index))
            return fail("run information is malformed");
        if (index >= dictionaries.size()) return fail("run information names an attribute set it does not hold");
        // `end` never exceeds the text's size, so this subtraction cannot wrap, while adding a
        // huge runLength to `end` could.
        if (runLength > characters.size() - end) return fail("runs are longer than its text");
        end += runLength;
        // A stored run of length zero is dropped, to keep runs non-empty.
        if (runLength) runs.push_back({ end, dictionaries[index].asDictionary() });
    }
    if (end != characters.size()) return fail("runs are shorter than its text");
    characters_ = std::move(characters);
    runs_ = std::move(runs);
    // Stored runs need not be merged (another writer may split them); ours always are.
    std::vector<Run> merged;
    // Two stored runs ending at 2 and 5 with equal dictionaries become one run ending at 5.
    // Without this, isEqualToAttributedString would tell apart strings that look the same.
    for (Run& run : runs_) {
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().end = run.end;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
    return true;
}

// --- mutation ----------------------------------------------------------------------------------

Ref<MutableAttributedString> MutableAttributedString::create(std::u16string characters, const Dictionary& attributes)
{
    auto string = make<MutableAttributedString>();
    string->characters_ = std::move(characters);
    if (!string->characters_.empty()) string->runs_.push_back({ string->characters_.size(), attributes });
    return string;
}

Ref<MutableAttributedString> MutableAttributedString::createWithUTF8(
    std::string_view text, const Dictionary& attributes)
{
    return create(utf16FromUTF8(text), attributes);
}

Ref<MutableAttributedString> MutableAttributedString::createWithAttributedString(const AttributedString& other)
{
    auto string = make<MutableAttributedString>();
    string->assignContents(other);
    return string;
}

namespace {

// The runs of `runs` over [from, to), with ends counted from `from` and then moved by `shift`.
template <class Run>
void appendRuns(std::vector<Run>& out, const std::vector<Run>& runs, size_t from, size_t to, size_t shift)
{
    // Runs ending at 4 and 10, taken over [2, 6) with a shift of 100, give the ends 102 and 104.
    // An empty span adds nothing.
    size_t start = 0;
    for (const Run& run : runs) {
        size_t s = std::max(start, from), e = std::min<size_t>(run.end, to);
        if (s < e) out.push_back({ e - from + shift, run.attributes });
        start = run.end;
        if (start >= to) break;
    }
}

} // namespace

void MutableAttributedString::replaceCharactersInRange(Range range, std::u16string_view characters)
{
    range = clipped(range);
    // Nothing goes out and nothing comes in, so this returns before edited and the change count
    // stays.
    if (range.length == 0 && characters.empty()) return;
    // New text takes the attributes of the first character it replaces, else of the one before,
    // else of the one after.
    Dictionary attributes;
    if (range.length > 0)
        attributes = attributesAtIndex(range.location);
    else if (range.location > 0)
        attributes = attributesAtIndex(range.location - 1);
    else if (length() > 0)
        attributes = attributesAtIndex(0);
    // The characters are copied here, so a view into this string's own text outlives the splice.
    // Without characters the replacement has no runs, and the call below is a plain deletion.
    auto replacement = AttributedString::create(std::u16string(characters), attributes);
    replaceCharactersInRange(range, *replacement);
}

void MutableAttributedString::replaceCharactersInRange(Range range, std::string_view utf8)
{
    // The converted text is a temporary that lives until this call returns, which is enough
    // because the callee copies it.
    replaceCharactersInRange(range, std::u16string_view(utf16FromUTF8(utf8)));
}

void MutableAttributedString::replaceCharactersInRange(Range range, const AttributedString& replacement)
{
    range = clipped(range);
    if (range.length == 0 && replacement.length() == 0) return;
    // Read the replacement before changing anything: it may be this string.
    std::u16string inserted = replacement.characters();
    std::vector<Run> insertedRuns = runsOf(replacement);
    std::vector<Run> runs;
    runs.reserve(runs_.size() + insertedRuns.size() + 1);
    // Three pieces: the runs before the range, the inserted ones, and the rest moved behind them.
    // Replacing {2, 3} with five characters makes the tail that began at 5 begin at 7.
    appendRuns(runs, runs_, 0, range.location, 0);
    appendRuns(runs, insertedRuns, 0, inserted.size(), range.location);
    appendRuns(runs, runs_, range.end(), length(), range.location + inserted.size());
    characters_.replace(range.location, range.length, inserted);
    runs_ = std::move(runs);
    // The two seams may have brought equal dictionaries together. Merging comes before edited so
    // that it finds text and runs in order.
    mergeRuns();
    // The range is that of the new text, and the last argument is the growth: three characters
    // replaced by five give 2.
    edited(true, { range.location, inserted.size() }, ptrdiff_t(inserted.size()) - ptrdiff_t(range.length));
}

void MutableAttributedString::setAttributedString(const AttributedString& string)
{
    // Replacing a string with itself would leave the contents alike but count as a change.
    if (&string == this) return;
    replaceCharactersInRange({ 0, length() }, string);
}

namespace {

// Splits runs so that `range` starts and ends on run boundaries and answers the first and one past
// the last run inside it.
template <class Run> std::pair<size_t, size_t> splitRuns(std::vector<Run>& runs, Range range)
{
    // Splitting a run that ends at 10 at position 4 puts a run ending at 4 with the same
    // dictionary in front of it and answers the index of the part that begins at 4. On an existing
    // boundary nothing is inserted.
    auto splitAt = [&](size_t at) -> size_t {
        auto it = std::upper_bound(runs.begin(), runs.end(), at, [](size_t i, const Run& run) { return i < run.end; });
        size_t r = size_t(it - runs.begin());
        // The position is the end of the text: there is no run to split, and the answer serves as
        // one past the last.
        if (r == runs.size()) return r;
        size_t start = r == 0 ? 0 : runs[r - 1].end;
        if (start == at) return r;
        runs.insert(runs.begin() + ptrdiff_t(r), Run { at, runs[r].attributes });
        return r + 1;
    };
    // The start has to be split first. The second split inserts at `first` or behind it, so
    // `first` stays right; in the other order, splitting at the start could shift `last`.
    size_t first = splitAt(range.location);
    size_t last = splitAt(range.end());
    return { first, last };
}

} // namespace

// `change` is called once for each run in the range, not for each character, and alters the run's
// dictionary in place. The edit is counted even when no dictionary ends up different.
void MutableAttributedString::changeAttributes(Range range, const std::function<void(Dictionary&)>& change)
{
    range = clipped(range);
    if (range.length == 0) return;
    auto [first, last] = splitRuns(runs_, range);
    for (size_t r = first; r < last; ++r) change(runs_[r].attributes);
    mergeRuns();
    edited(false, range, 0);
}

// Replaces the whole dictionary, where addAttributes keeps the names it is not given.
void MutableAttributedString::setAttributes(const Dictionary& attributes, Range range)
{
    changeAttributes(range, [&](Dictionary& d) { d = attributes; });
}

void MutableAttributedString::addAttribute(std::string_view name, const Value& value, Range range)
{
    changeAttributes(range, [&](Dictionary& d) { d.set(name, value); });
}

void MutableAttributedString::addAttributes(const Dictionary& attributes, Range range)
{
    changeAttributes(range, [&](Dictionary& d) {
        for (const auto& [name, value] : attributes) d.set(name, value);
    });
}

void MutableAttributedString::removeAttribute(std::string_view name, Range range)
{
    changeAttributes(range, [&](Dictionary& d) { d.remove(name); });
}

// Works run by run, so a range of mixed fonts keeps its mix. A run without a font stays without
// one.
void MutableAttributedString::applyFontTraits(uint64_t traitMask, Range range)
{
    changeAttributes(range, [&](Dictionary& d) {
        const Value* value = d.find(FontAttributeName);
        Font* font = value ? value->asObject<Font>() : nullptr;
        if (!font) return;
        // A family without such a face keeps the font it has.
        if (Ref<Font> converted = FontManager::shared().convertFontWithTraitMask(*font, traitMask))
            d.set(FontAttributeName, converted);
    });
}

void MutableAttributedString::setAlignment(int64_t alignment, Range range)
{
    changeAttributes(range, [&](Dictionary& d) {
        const Value* value = d.find(ParagraphStyleAttributeName);
        ParagraphStyle* style = value ? value->asObject<ParagraphStyle>() : nullptr;
        // Skips the copy when the style already has this alignment. A run without a style does not
        // stop here: it gets an explicit one made from the default style, even if the default is
        // aligned the same way.
        if (style && style->alignment() == alignment) return;
        auto copy = MutableParagraphStyle::createWithStyle(style ? *style : *ParagraphStyle::defaultParagraphStyle());
        copy->setAlignment(alignment);
        d.set(ParagraphStyleAttributeName, copy->copyObject()); // attributes hold immutable styles
    });
}

void MutableAttributedString::beginEditing() { ++editingDepth_; }

void MutableAttributedString::endEditing()
{
    // A call without a matching beginEditing leaves the depth at zero.
    if (editingDepth_ > 0) --editingDepth_;
}

// The copy is of the immutable class; mutableCopyObject is the way to another mutable string.
Ref<Object> MutableAttributedString::copyObject() const { return AttributedString::createWithAttributedString(*this); }

// Called after text and runs agree again. This version ignores what changed and counts the edit.
void MutableAttributedString::edited(bool, Range, ptrdiff_t) { ++changeCount_; }

// Compacts in place: `out` counts the runs kept while `r` reads ahead. Ends 3, 3, 7 and 9 with
// dictionaries A, B, A and C become 7 with A and 9 with C: the second run is empty, and the third
// then joins the first.
void MutableAttributedString::mergeRuns()
{
    size_t out = 0;
    size_t start = 0;
    for (size_t r = 0; r < runs_.size(); ++r) {
        if (runs_[r].end == start) continue; // empty
        if (out > 0 && runs_[out - 1].attributes == runs_[r].attributes) {
            runs_[out - 1].end = runs_[r].end;
        } else {
            // A run that is already in its place is not moved onto itself.
            if (out != r) runs_[out] = std::move(runs_[r]);
            ++out;
        }
        start = runs_[out - 1].end;
    }
    runs_.resize(out);
}

} // namespace plat
