/*
 * Splits a range of styled text into attribute runs and keeps, by run index, the changes recorded
 * for each. The ranges and the attribute snapshots are filled together at creation, so one index
 * serves both. The change sets are made on demand, so their vector may be shorter than the ranges
 * or hold nulls. Lookups by index use replacementsAtIndex, which never creates a set;
 * registrations use replacementsAtReplacementIndex, which creates one if the run exists.
 */
#include "deckcore/util/text/KXAttributedStringReplacements.h"

#include "platform/text/AttributedString.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXAttributeDictionaryReplacements, "KXAttributeDictionaryReplacements")
QUOR_DEFINE_CLASS(KXAttributedStringReplacements, "KXAttributedStringReplacements")

// MARK: KXAttributeDictionaryReplacements

plat::Ref<KXAttributeDictionaryReplacements> KXAttributeDictionaryReplacements::create(size_t capacity)
{
    auto replacements = plat::adopt(new KXAttributeDictionaryReplacements());
    replacements->entries_.reserve(capacity);
    return replacements;
}

plat::Value KXAttributeDictionaryReplacements::replacementValueForAttributeName(std::string_view name) const
{
    // Registration keeps each name unique, so the first match is the only one.
    for (const auto& [key, value] : entries_)
        if (key == name) return value;
    return {};
}

std::vector<std::string> KXAttributeDictionaryReplacements::attributeNames() const
{
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
}

plat::Dictionary KXAttributeDictionaryReplacements::applyToDictionary(
    const plat::Dictionary& attributes, bool* changed) const
{
    plat::Dictionary result = attributes;
    bool touched = false;
    for (const auto& [name, value] : entries_) {
        // Membership is tested on the untouched input while the copy is edited. With A=1 as input
        // and replacements A=2 and B=3, the result is A=2 and B is not added.
        if (!attributes.contains(name)) continue;
        if (value.isNull())
            result.remove(name);
        else
            result.set(name, value);
        // Set for any key that was present, even when the new value equals the old one.
        touched = true;
    }
    if (changed) *changed = touched;
    return result;
}

void KXAttributeDictionaryReplacements::registerValueForAttributeName(const plat::Value& value, std::string_view name)
{
    // Overwriting in place keeps the name at its first position and prevents duplicates, which the
    // lookups rely on.
    for (auto& entry : entries_) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(std::string(name), value);
}

bool KXAttributeDictionaryReplacements::containsValueForAttributeName(std::string_view name) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == name; });
}

void KXAttributeDictionaryReplacements::addAttributeReplacements(const KXAttributeDictionaryReplacements* other)
{
    if (!other || other == this) return;
    // On a clash the other set's value wins; names new to this set are appended in the other set's
    // order.
    for (const auto& [name, value] : other->entries_) registerValueForAttributeName(value, name);
}

std::string KXAttributeDictionaryReplacements::description() const
{
    std::string text = "<KXAttributeDictionaryReplacements";
    for (const auto& [name, value] : entries_)
        text += " " + name + "=" + (value.isNull() ? std::string("(removed)") : value.description());
    return text + ">";
}

// MARK: KXAttributedStringReplacements

plat::Ref<KXAttributedStringReplacements> KXAttributedStringReplacements::createWithRangeInAttributedString(
    plat::Range range, const plat::AttributedString& string)
{
    auto replacements = plat::adopt(new KXAttributedStringReplacements());
    // The location is clipped first so that the unsigned subtraction below cannot wrap. For a
    // string of length 10, {8, 5} becomes {8, 2}, and {12, 3} becomes {10, 0}, which has no runs.
    uint64_t location = std::min<uint64_t>(range.location, string.length());
    replacements->wholeRange_ = { location, std::min<uint64_t>(range.length, string.length() - location) };
    replacements->ranges_ = attributeRangesInAttributedString(
        string, replacements->wholeRange_, &replacements->actualAttributeDictionaries_);
    return replacements;
}

std::vector<plat::Range> KXAttributedStringReplacements::attributeRangesInAttributedString(
    const plat::AttributedString& string, plat::Range range, std::vector<plat::Dictionary>* snapshots)
{
    std::vector<plat::Range> ranges;
    if (snapshots) snapshots->clear();
    uint64_t end = std::min<uint64_t>(range.end(), string.length());
    if (range.location >= end) return ranges;
    ranges.reserve(16);
    uint64_t position = range.location;
    while (position < end) {
        plat::Range effective;
        const plat::Dictionary& attributes = string.attributesAtIndex(position, &effective);
        // The effective range may start before position or reach past end, so only its end is
        // used, clipped. For a run {0, 8} and a range from 3 to 6, the result is {3, 3}. The lower
        // bound position + 1 guarantees progress, and since position < end it never exceeds the
        // upper bound, as std::clamp requires.
        uint64_t runEnd = std::clamp<uint64_t>(effective.end(), position + 1, end);
        ranges.push_back({ position, runEnd - position });
        // Pushed in step with ranges, so that a snapshot and its run share an index.
        if (snapshots) snapshots->push_back(attributes);
        position = runEnd;
    }
    ranges.shrink_to_fit();
    return ranges;
}

plat::Range KXAttributedStringReplacements::affectedRangeAtReplacementIndex(size_t index) const
{
    return index < ranges_.size() ? ranges_[index] : plat::Range { wholeRange_.end(), 0 };
}

std::vector<std::string> KXAttributedStringReplacements::attributeNamesAtReplacementIndex(size_t index) const
{
    const KXAttributeDictionaryReplacements* set = replacementsAtIndex(index);
    return set ? set->attributeNames() : std::vector<std::string>();
}

plat::Value KXAttributedStringReplacements::replacementValueForAttributeNameAtReplacementIndex(
    std::string_view name, size_t index) const
{
    const KXAttributeDictionaryReplacements* set = replacementsAtIndex(index);
    return set ? set->replacementValueForAttributeName(name) : plat::Value();
}

bool KXAttributedStringReplacements::isEmpty() const
{
    // Null slots belong to runs skipped when a later index was registered. With no slots at all
    // the answer is true.
    return std::all_of(
        replacementObjects_.begin(), replacementObjects_.end(), [](const auto& set) { return !set || set->isEmpty(); });
}

std::vector<std::string> KXAttributedStringReplacements::allIncludedAttributes() const
{
    return { plat::ForegroundColorAttributeName };
}

const plat::Dictionary& KXAttributedStringReplacements::actualAttributesAtReplacementIndex(size_t index) const
{
    // Static, so the returned reference stays valid after the call, both for an index past the
    // runs and after the snapshots are dropped.
    static const plat::Dictionary empty;
    return index < actualAttributeDictionaries_.size() ? actualAttributeDictionaries_[index] : empty;
}

void KXAttributedStringReplacements::registerValueForAttributeNameAtReplacementIndex(
    const plat::Value& value, std::string_view name, size_t index)
{
    // An index past the runs gives null here, and the registration is silently dropped.
    if (KXAttributeDictionaryReplacements* set = replacementsAtReplacementIndex(index))
        set->registerValueForAttributeName(value, name);
}

bool KXAttributedStringReplacements::containsValueForAttributeNameAtReplacementIndex(
    std::string_view name, size_t index) const
{
    const KXAttributeDictionaryReplacements* set = replacementsAtIndex(index);
    return set && set->containsValueForAttributeName(name);
}

void KXAttributedStringReplacements::addAttributeReplacementsAtReplacementIndex(
    const KXAttributeDictionaryReplacements* other, size_t index)
{
    // Checked before the run's set is requested, because that request would create a set with
    // nothing in it.
    if (!other || other->isEmpty()) return;
    if (KXAttributeDictionaryReplacements* set = replacementsAtReplacementIndex(index))
        set->addAttributeReplacements(other);
}

const KXAttributeDictionaryReplacements* KXAttributedStringReplacements::replacementsAtIndex(size_t index) const
{
    return index < replacementObjects_.size() ? replacementObjects_[index].get() : nullptr;
}

void KXAttributedStringReplacements::cleanupAuxiliaryData()
{
    // References obtained earlier from actualAttributesAtReplacementIndex dangle after this. The
    // ranges and the recorded changes are kept.
    actualAttributeDictionaries_.clear();
    actualAttributeDictionaries_.shrink_to_fit();
}

std::string KXAttributedStringReplacements::description() const
{
    std::string text = "<KXAttributedStringReplacements";
    for (size_t index = 0; index < ranges_.size(); ++index) {
        text += " {" + std::to_string(ranges_[index].location) + ", " + std::to_string(ranges_[index].length) + "}";
        if (const KXAttributeDictionaryReplacements* set = replacementsAtIndex(index)) text += set->description();
    }
    return text + ">";
}

KXAttributeDictionaryReplacements* KXAttributedStringReplacements::replacementsAtReplacementIndex(size_t index)
{
    // A set exists only for a run: an index past the runs has no range to apply it to.
    if (index >= ranges_.size()) return nullptr;
    // Grows only as far as needed: registering at index 3 first makes four slots, with 0 to 2 left
    // null.
    if (replacementObjects_.size() <= index) replacementObjects_.resize(index + 1);
    if (!replacementObjects_[index]) replacementObjects_[index] = KXAttributeDictionaryReplacements::create();
    return replacementObjects_[index].get();
}
