// The parser of the speech dictionaries: whole words are replaced from a dictionary, so that
// names and abbreviations are spoken as the author wants ("Dr." as "Doctor", a name spelled
// phonetically, or phonemes in the wrapped form).
//
// A word ends at a separator: by default white space, line ends and every punctuation mark but the
// full stop. A word whose lookup fails loses its last character while that character is in the
// replacement subset (by default the full stop alone) and is looked up again, so "St." finds "St"
// and the full stop stays in the text. Lookups are exact and case-sensitive; replacements never
// apply inside a word.
#pragma once

#include "deckcore/speech/VLMSpeechTextParser.h"
#include "platform/text/CharacterSet.h"

#include <map>
#include <optional>

class VLMSpeechSimpleParser : public VLMSpeechTextParser {
    QUOR_OBJECT(VLMSpeechSimpleParser, VLMSpeechTextParser)
public:
    using ReplacementWords = std::map<std::string, std::string>;

    static plat::Ref<VLMSpeechSimpleParser> make();

    // Nothing: no replacements.
    const std::optional<ReplacementWords>& replacementWords() const { return replacementWords_; }
    void setReplacementWords(std::optional<ReplacementWords> words);

    // What was set (nothing by default: the defaults apply).
    const std::optional<plat::CharacterSet>& stopCharacterSet() const { return stopCharacterSet_; }
    void setStopCharacterSet(std::optional<plat::CharacterSet> set);
    const std::optional<plat::CharacterSet>& replacementSubset() const { return replacementSubset_; }
    void setReplacementSubset(std::optional<plat::CharacterSet> set);
    // The sets in effect, defaults included.
    const plat::CharacterSet& effectiveStopCharacterSet() const;
    const plat::CharacterSet& effectiveReplacementSubset() const;
    // Whether `c` separates words: in the stop set and not in the replacement subset.
    bool isSeparator(char32_t c) const;

    // The replacement of `word` (found at byte `location` of `paragraph`), or nothing. Subclasses
    // decide replacements from the context here.
    virtual std::optional<std::string> processToken(
        const std::string& word, size_t location, const std::string& paragraph);

    // The paragraph with its words replaced; nothing when no word was (the caller keeps its own).
    std::optional<std::string> replacedParagraph(const std::string& paragraph);
    std::string parseParagraphAsString(const std::string& paragraph) override;

protected:
    VLMSpeechSimpleParser() = default;
    ~VLMSpeechSimpleParser() override;

private:
    std::optional<ReplacementWords> replacementWords_;
    std::optional<plat::CharacterSet> stopCharacterSet_;
    std::optional<plat::CharacterSet> replacementSubset_;
};
