// The spell checker the text views share, over Enchant 2 (the dictionaries Enchant's providers
// find: Hunspell's, Aspell's...).
//
//   plat::SpellChecker& checker = plat::SpellChecker::shared();
//   checker.learnWord("Quorvane");
//   std::vector<plat::Range> marks = checker.misspelledRanges(u"teh cat");   // { { 0, 3 } }
//
// Words are found where Pango's word boundaries put them (letters, digits and the apostrophes
// between them); a word without a letter is never checked. The shared checker takes the first
// language of the user's locale that has a dictionary, else "en_US". Without any dictionary
// nothing is misspelled. Learned and ignored words last for the process: the user's personal word
// list on disk is neither read into them nor written.
//
// Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class SpellChecker {
public:
    // The checker the text views use.
    static SpellChecker& shared();
    // A checker of one language ("en_US"); one without a dictionary answers every word as right.
    explicit SpellChecker(std::string_view language);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    const std::string& language() const;
    bool hasDictionary() const;

    // Whether the dictionary, the learned or the ignored words hold `word` (UTF-8).
    bool isWordCorrect(std::string_view word) const;
    // The misspelled words of `text`, in order.
    std::vector<Range> misspelledRanges(std::u16string_view text) const;
    static constexpr uint64_t NotFound = INT64_MAX;
    // The first misspelled word at or after `start`, wrapping to the text's start when `wrap`;
    // { NotFound, 0 } when there is none.
    Range checkSpellingOfString(std::u16string_view text, size_t start, bool wrap = false) const;

    void learnWord(std::string_view word);
    void unlearnWord(std::string_view word);
    bool hasLearnedWord(std::string_view word) const;
    // Takes the word as right until the process ends (the ignore-spelling command).
    void ignoreWord(std::string_view word);

    // Grows with each learned, unlearned or ignored word: marks found before are stale.
    uint64_t generation() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace plat
