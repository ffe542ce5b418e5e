/*
 * Replaces whole words of a plain paragraph in a single pass from left to right. replacedParagraph
 * cuts out each word, asks the virtual processToken for a replacement, and retries with a shorter
 * word while the last character is in the replacement subset. The output is created at the first
 * replacement, so an untouched paragraph is reported as nothing and parseParagraphAsString then
 * answers the input. Positions are byte offsets into UTF-8 text. Attributed paragraphs keep the
 * base behaviour and get no replacements.
 */
#include "deckcore/speech/VLMSpeechSimpleParser.h"

#include "platform/foundation/UTF8.h"

#include <glib.h>

QUOR_DEFINE_CLASS(VLMSpeechSimpleParser, "VLMSpeechSimpleParser")

namespace {

// White space, line ends and the punctuation marks, made once.
const plat::CharacterSet& defaultStopCharacters()
{
    // The scan covers the whole Unicode range, so its result is kept in a function-local static,
    // which C++ initializes once even when several threads arrive together.
    static const plat::CharacterSet set = [] {
        plat::CharacterSet stops = plat::CharacterSet::whitespaceAndNewlineCharacterSet();
        auto isPunctuation = [](char32_t c) {
            switch (g_unichar_type(static_cast<gunichar>(c))) {
            case G_UNICODE_CONNECT_PUNCTUATION:
            case G_UNICODE_DASH_PUNCTUATION:
            case G_UNICODE_CLOSE_PUNCTUATION:
            case G_UNICODE_FINAL_PUNCTUATION:
            case G_UNICODE_INITIAL_PUNCTUATION:
            case G_UNICODE_OTHER_PUNCTUATION:
            case G_UNICODE_OPEN_PUNCTUATION:
                return true;
            default:
                return false;
            }
        };
        // Added run by run: one range per stretch of punctuation marks.
        char32_t runStart = 0;
        bool inRun = false;
        // The loop runs one step past the last code point, 0x10FFFF, so that a run reaching the
        // end would still be closed.
        for (char32_t c = 0; c <= 0x110000; ++c) {
            const bool member = c <= 0x10FFFF && isPunctuation(c);
            if (member && !inRun) runStart = c;
            // A run is added when the first character after it is met: 0x21 to 0x23 are
            // punctuation and 0x24, the dollar sign, is a currency symbol, so at 0x24 the range
            // 0x21 to 0x23 goes in.
            if (!member && inRun) stops.addCharactersInRange(runStart, c - 1);
            inRun = member;
        }
        return stops;
    }();
    return set;
}

const plat::CharacterSet& defaultReplacementSubset()
{
    static const plat::CharacterSet set = plat::CharacterSet::characterSetWithCharactersInString(".");
    return set;
}

// The character at byte `at` and the byte after it; a byte that starts no valid character counts
// as one character of its own.
char32_t characterAt(const std::string& text, size_t at, size_t* next)
{
    const auto* bytes = reinterpret_cast<const gchar*>(text.data() + at);
    const gunichar c = g_utf8_get_char_validated(bytes, static_cast<gssize>(text.size() - at));
    // GLib answers -1 for an invalid sequence and -2 for one cut short. Moving on by one byte in
    // both cases keeps the scan advancing; the caller copies the original bytes, so 0xFFFD never
    // reaches the output.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        *next = at + 1;
        return 0xFFFD;
    }
    *next = at + g_unichar_to_utf8(c, nullptr);
    return c;
}

// The byte where the last character before `end` starts.
size_t lastCharacterStart(const std::string& text, size_t begin, size_t end)
{
    // Needs end > begin, which the caller's loop condition ensures. Bytes of the form 10xxxxxx
    // continue a character: for C3 A9 with `end` 2 the search starts at 1 and steps back to 0.
    size_t at = end - 1;
    while (at > begin && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

} // namespace

plat::Ref<VLMSpeechSimpleParser> VLMSpeechSimpleParser::make() { return plat::adopt(new VLMSpeechSimpleParser()); }

VLMSpeechSimpleParser::~VLMSpeechSimpleParser() = default;

void VLMSpeechSimpleParser::setReplacementWords(std::optional<ReplacementWords> words)
{
    replacementWords_ = std::move(words);
}

void VLMSpeechSimpleParser::setStopCharacterSet(std::optional<plat::CharacterSet> set)
{
    stopCharacterSet_ = std::move(set);
}

void VLMSpeechSimpleParser::setReplacementSubset(std::optional<plat::CharacterSet> set)
{
    replacementSubset_ = std::move(set);
}

const plat::CharacterSet& VLMSpeechSimpleParser::effectiveStopCharacterSet() const
{
    // A set that was given but is empty still counts as set: no character is then a separator.
    // Only an unset one brings the default back.
    return stopCharacterSet_ ? *stopCharacterSet_ : defaultStopCharacters();
}

const plat::CharacterSet& VLMSpeechSimpleParser::effectiveReplacementSubset() const
{
    return replacementSubset_ ? *replacementSubset_ : defaultReplacementSubset();
}

bool VLMSpeechSimpleParser::isSeparator(char32_t c) const
{
    // The subset wins over the stop set. By default the full stop is in both, so it stays inside
    // words and "3.5" is looked up as one word.
    return effectiveStopCharacterSet().characterIsMember(c) && !effectiveReplacementSubset().characterIsMember(c);
}

std::optional<std::string> VLMSpeechSimpleParser::processToken(const std::string& word, size_t, const std::string&)
{
    if (!replacementWords_) return std::nullopt;
    auto found = replacementWords_->find(word);
    if (found == replacementWords_->end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> VLMSpeechSimpleParser::replacedParagraph(const std::string& paragraph)
{
    const plat::CharacterSet& skipped = plat::CharacterSet::whitespaceAndNewlineCharacterSet();
    // Held by reference across the processToken calls, so an override must not change the
    // replacement subset during the pass.
    const plat::CharacterSet& subset = effectiveReplacementSubset();
    std::optional<std::string> output;
    size_t pending = 0; // the start of the input not yet copied to the output
    size_t at = 0;
    while (at < paragraph.size()) {
        // The scanner skips white space before a word; the skipped blanks stay in the text.
        size_t next = at;
        while (at < paragraph.size() && skipped.characterIsMember(characterAt(paragraph, at, &next))) at = next;
        const size_t wordStart = at;
        while (at < paragraph.size() && !isSeparator(characterAt(paragraph, at, &next))) at = next;
        size_t wordEnd = at;
        // The whole run of separators after the word belongs to it: the next word starts after.
        while (at < paragraph.size() && isSeparator(characterAt(paragraph, at, &next))) at = next;

        std::string word = paragraph.substr(wordStart, wordEnd - wordStart);
        // The word can be empty, for instance when the paragraph opens with a bracket, so an
        // override of processToken must accept that.
        std::optional<std::string> replacement = processToken(word, wordStart, paragraph);
        // Trimming can go down to the empty word: "." is looked up as it stands, then as "".
        while (!replacement && wordEnd > wordStart) {
            const size_t last = lastCharacterStart(paragraph, wordStart, wordEnd);
            size_t after = 0;
            if (!subset.characterIsMember(characterAt(paragraph, last, &after))) break;
            wordEnd = last;
            word.resize(wordEnd - wordStart);
            replacement = processToken(word, wordStart, paragraph);
        }
        if (replacement) {
            if (!output) output.emplace();
            output->append(paragraph, pending, wordStart - pending);
            output->append(*replacement);
            // With "St" mapped to "Saint", "See St. Lo" has its word at 4 to 7, trimmed to 4 to 6.
            // "See " and "Saint" are written and `pending` becomes 6, so ". Lo" is copied later.
            // Replacement text is not scanned again.
            pending = wordEnd;
        }
    }
    if (output && pending < paragraph.size()) output->append(paragraph, pending, std::string::npos);
    return output;
}

std::string VLMSpeechSimpleParser::parseParagraphAsString(const std::string& paragraph)
{
    std::optional<std::string> replaced = replacedParagraph(paragraph);
    return replaced ? std::move(*replaced) : paragraph;
}
