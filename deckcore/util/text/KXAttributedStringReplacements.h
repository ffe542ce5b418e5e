// The attribute changes one edit of styled text needs, run by run: which attribute to set to what
// (or remove) over which range. The builders of NSAttributedString+KXExtensions.h fill them; the
// styled-text store applies them and records the old text for undo.
//
//   plat::Ref<KXAttributedStringReplacements> changes =
//       quorReplacementsForAttributesInRangeForApplyingOutlineValue(*text, range, plat::Value());
//   if (changes) quorApplyAttributeReplacements(*text, changes.get(), range);
//
// The run ranges are positions in the string the replacements were computed from, so they are
// applied to that text before it changes in any other way.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {
class AttributedString;
}

// The changes of one attribute dictionary: name → new value, a null value meaning removal. A later
// registration of a name replaces the earlier one.
class KXAttributeDictionaryReplacements : public plat::Object {
    QUOR_OBJECT(KXAttributeDictionaryReplacements, plat::Object)
public:
    KXAttributeDictionaryReplacements() = default;
    static plat::Ref<KXAttributeDictionaryReplacements> create(size_t capacity = 0);

    bool isEmpty() const { return entries_.empty(); }
    // The recorded value; null both for a removal and for a name with nothing recorded.
    plat::Value replacementValueForAttributeName(std::string_view name) const;
    // The recorded names, in the order of their first registration.
    std::vector<std::string> attributeNames() const;
    // The dictionary with the replacements applied to the keys it already has (keys it lacks are
    // not added). `changed`, when given, tells whether any key was touched; untouched, the answer
    // equals the dictionary given.
    plat::Dictionary applyToDictionary(const plat::Dictionary& attributes, bool* changed = nullptr) const;

    // A null value records a removal.
    void registerValueForAttributeName(const plat::Value& value, std::string_view name);
    // True when anything, a removal included, is recorded for the name.
    bool containsValueForAttributeName(std::string_view name) const;
    // Every entry of the other set (removals stay removals); null or empty adds nothing.
    void addAttributeReplacements(const KXAttributeDictionaryReplacements* other);

    const std::vector<std::pair<std::string, plat::Value>>& entries() const { return entries_; }

    std::string description() const override;

private:
    std::vector<std::pair<std::string, plat::Value>> entries_;
};

// One set of changes per attribute run of a range of an attributed string.
class KXAttributedStringReplacements : public plat::Object {
    QUOR_OBJECT(KXAttributedStringReplacements, plat::Object)
public:
    KXAttributedStringReplacements() = default;
    // Records the range (clipped to the string) and its runs, with a snapshot of each run's
    // attributes.
    static plat::Ref<KXAttributedStringReplacements> createWithRangeInAttributedString(
        plat::Range range, const plat::AttributedString& string);

    size_t numberOfReplacements() const { return ranges_.size(); }
    // The run at the index (an index past the runs: an empty range at the end of the whole range).
    plat::Range affectedRangeAtReplacementIndex(size_t index) const;
    std::vector<std::string> attributeNamesAtReplacementIndex(size_t index) const;
    plat::Value replacementValueForAttributeNameAtReplacementIndex(std::string_view name, size_t index) const;
    // True when no run has a change.
    bool isEmpty() const;
    // The names the store announces after applying the replacements: the text colour only.
    std::vector<std::string> allIncludedAttributes() const;
    plat::Range wholeRange() const { return wholeRange_; }

    // A run's attributes as they were when the replacements were made (until
    // cleanupAuxiliaryData; empty after it).
    const plat::Dictionary& actualAttributesAtReplacementIndex(size_t index) const;
    // The KXAttributeDictionaryReplacements operations on a run's set, made on first use.
    void registerValueForAttributeNameAtReplacementIndex(const plat::Value& value, std::string_view name, size_t index);
    bool containsValueForAttributeNameAtReplacementIndex(std::string_view name, size_t index) const;
    void addAttributeReplacementsAtReplacementIndex(const KXAttributeDictionaryReplacements* other, size_t index);
    // The run's set, or null when nothing was recorded there.
    const KXAttributeDictionaryReplacements* replacementsAtIndex(size_t index) const;
    // Drops the snapshots once the replacements are computed.
    void cleanupAuxiliaryData();

    // The runs of `string` within `range`: each its effective range clipped to the range, and
    // (when `snapshots` is given) its attributes. An empty range has none.
    static std::vector<plat::Range> attributeRangesInAttributedString(
        const plat::AttributedString& string, plat::Range range, std::vector<plat::Dictionary>* snapshots);

    std::string description() const override;

private:
    KXAttributeDictionaryReplacements* replacementsAtReplacementIndex(size_t index);

    std::vector<plat::Range> ranges_;
    plat::Range wholeRange_;
    std::vector<plat::Dictionary> actualAttributeDictionaries_;
    std::vector<plat::Ref<KXAttributeDictionaryReplacements>> replacementObjects_;
};
