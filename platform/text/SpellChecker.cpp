/*
 * Judges words against an Enchant dictionary and two in-memory sets, the learned and the ignored
 * words. Text comes in as UTF-16, is converted to UTF-8 and split by Pango, and each word that has
 * a letter goes through isWordCorrect(); the search for the next mistake picks from that list.
 * Whatever cannot be judged, for want of a dictionary or through a provider's failure, counts as
 * right. Changes to the sets raise a generation number by which callers can tell that earlier
 * results are out of date.
 */
#include "platform/text/SpellChecker.h"

#include "platform/text/UTF8.h"

#include <enchant.h>
#include <glib.h>
#include <pango/pango.h>
#include <set>

namespace plat {

namespace {

// One broker for the process: it loads the providers once. Never freed (the providers' modules
// stay loaded for the process anyway).
EnchantBroker* broker()
{
    static EnchantBroker* shared = enchant_broker_init();
    return shared;
}

bool hasLetter(std::u16string_view word)
{
    for (char16_t c : word)
        if (g_unichar_isalpha(gunichar(c))) return true;
    return false;
}

} // namespace

struct SpellChecker::Private {
    std::string language;
    EnchantDict* dictionary = nullptr;
    // Words are compared byte for byte, so learning "Foo" does not cover "foo".
    std::set<std::string> learned, ignored;
    uint64_t generation = 0;
};

SpellChecker& SpellChecker::shared()
{
    static SpellChecker* checker = [] {
        // GLib lists the user's languages in order of preference and ends the list with null; the
        // first one with a dictionary wins.
        for (const char* const* name = g_get_language_names(); *name; ++name) {
            std::string language = *name;
            if (language == "C" || language == "POSIX") continue;
            // "en_US.UTF-8" and "en_US@euro" name the dictionary "en_US".
            language = language.substr(0, language.find_first_of(".@"));
            if (enchant_broker_dict_exists(broker(), language.c_str()) > 0) return new SpellChecker(language);
        }
        // Not tested for a dictionary: the constructor copes with a missing one, and the checker
        // then marks nothing.
        return new SpellChecker("en_US");
    }();
    return *checker;
}

SpellChecker::SpellChecker(std::string_view language)
    : d_(std::make_unique<Private>())
{
    d_->language = std::string(language);
    // When a condition fails the dictionary stays null, which the other methods test before they
    // use it.
    if (broker() && !d_->language.empty() && enchant_broker_dict_exists(broker(), d_->language.c_str()) > 0)
        d_->dictionary = enchant_broker_request_dict(broker(), d_->language.c_str());
}

SpellChecker::~SpellChecker()
{
    if (d_->dictionary) enchant_broker_free_dict(broker(), d_->dictionary);
}

const std::string& SpellChecker::language() const { return d_->language; }

bool SpellChecker::hasDictionary() const { return d_->dictionary; }

bool SpellChecker::isWordCorrect(std::string_view word) const
{
    if (word.empty() || !d_->dictionary) return true;
    std::string key(word);
    // Asked before the dictionary, so learned and ignored words override its verdict.
    if (d_->learned.count(key) || d_->ignored.count(key)) return true;
    if (!g_utf8_validate(word.data(), gssize(word.size()), nullptr)) return true;
    // 0: right; above: wrong; below: the provider failed, which marks nothing.
    return enchant_dict_check(d_->dictionary, word.data(), ssize_t(word.size())) <= 0;
}

std::vector<Range> SpellChecker::misspelledRanges(std::u16string_view text) const
{
    std::vector<Range> found;
    if (!d_->dictionary || text.empty()) return found;
    const std::string utf8 = utf8FromUTF16(text);
    const glong characters = g_utf8_strlen(utf8.data(), gssize(utf8.size()));
    // Pango describes the positions between characters, including the one after the last, hence
    // one entry more than there are characters.
    std::vector<PangoLogAttr> attrs(size_t(characters) + 1);
    pango_get_log_attrs(utf8.data(), int(utf8.size()), -1, pango_language_from_string(d_->language.c_str()),
        attrs.data(), int(attrs.size()));

    // Character (code point) positions to UTF-16 units, and to bytes for the words' text.
    std::vector<size_t> unitAt(size_t(characters) + 1), byteAt(size_t(characters) + 1);
    size_t unit = 0;
    const char* p = utf8.data();
    // For an "a", a character beyond U+FFFF that takes four bytes, and a "b", unitAt becomes 0, 1,
    // 3, 4 and byteAt 0, 1, 5, 6. The last entries, set after the loop, let a word end at the
    // text's end.
    for (glong i = 0; i < characters; ++i) {
        unitAt[size_t(i)] = unit;
        byteAt[size_t(i)] = size_t(p - utf8.data());
        unit += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
        p = g_utf8_next_char(p);
    }
    unitAt[size_t(characters)] = unit;
    byteAt[size_t(characters)] = utf8.size();

    for (glong i = 0; i < characters;) {
        if (!attrs[size_t(i)].is_word_start) {
            ++i;
            continue;
        }
        // Starting one past the word's start guarantees progress, even if no word end is found
        // before the text's end.
        glong end = i + 1;
        while (end < characters && !attrs[size_t(end)].is_word_end) ++end;
        const Range range { unitAt[size_t(i)], unitAt[size_t(end)] - unitAt[size_t(i)] };
        const std::string_view word(utf8.data() + byteAt[size_t(i)], byteAt[size_t(end)] - byteAt[size_t(i)]);
        if (range.end() <= text.size() && hasLetter(text.substr(range.location, range.length)) && !isWordCorrect(word))
            found.push_back(range);
        // Goes on at the end position itself, not after it, since another word may start right
        // there.
        i = end;
    }
    return found;
}

Range SpellChecker::checkSpellingOfString(std::u16string_view text, size_t start, bool wrap) const
{
    const std::vector<Range> words = misspelledRanges(text);
    // The word's start is what counts: with a mistake at { 0, 3 }, a start of 1 passes over it to
    // the next.
    for (const Range& word : words)
        if (word.location >= start) return word;
    if (wrap && !words.empty()) return words.front();
    return { NotFound, 0 };
}

void SpellChecker::learnWord(std::string_view word)
{
    if (word.empty()) return;
    d_->learned.insert(std::string(word));
    ++d_->generation;
}

void SpellChecker::unlearnWord(std::string_view word)
{
    // Only a word that was really learned raises the generation. The ignored set is untouched, so
    // a word that is also ignored stays right.
    if (d_->learned.erase(std::string(word))) ++d_->generation;
}

bool SpellChecker::hasLearnedWord(std::string_view word) const { return d_->learned.count(std::string(word)) > 0; }

void SpellChecker::ignoreWord(std::string_view word)
{
    if (word.empty()) return;
    d_->ignored.insert(std::string(word));
    ++d_->generation;
}

uint64_t SpellChecker::generation() const { return d_->generation; }

} // namespace plat
