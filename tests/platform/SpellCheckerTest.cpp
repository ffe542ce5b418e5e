// The spell checker over Enchant and the American English dictionary of Hunspell
// (hunspell-en-us, a test package).
#include "platform/text/SpellChecker.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// The text of each range, for readable failures.
std::vector<std::u16string> wordsOf(std::u16string_view text, const std::vector<Range>& ranges)
{
    std::vector<std::u16string> words;
    // substr throws std::out_of_range when a location lies past the end of the text and clips a
    // length that runs over, so a wild range ends the test with an exception instead of reading
    // foreign memory.
    for (const Range& r : ranges) words.emplace_back(text.substr(r.location, r.length));
    return words;
}

TEST(SpellChecker, FindsTheMisspelledWordsOfAText)
{
    SpellChecker checker("en_US");
    ASSERT_TRUE(checker.hasDictionary()) << "hunspell-en-us is not installed";
    struct Case {
        std::u16string_view text;
        std::vector<std::u16string> misspelled;
    };
    const Case cases[] = {
        { u"teh cat sat on the mat", { u"teh" } },
        { u"the", {} },
        { u"Don't stop, it's fine.", {} },
        { u"3.14 and 42 are no words", {} },
        { u"wrod\nand anotehr", { u"wrod", u"anotehr" } },
        // Positions count UTF-16 units past a character outside the basic plane.
        { u"\U0001F600 teh", { u"teh" } },
        { u"", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(wordsOf(c.text, checker.misspelledRanges(c.text)), c.misspelled);
    }
    // The emoji is a surrogate pair, units 0 and 1, and the space is unit 2, so "teh" starts at 3.
    // Counting whole characters would give 2.
    EXPECT_EQ(checker.misspelledRanges(u"\U0001F600 teh"), (std::vector<Range> { { 3, 3 } }));

    // The next misspelled word from a place, and wrapping round.
    const std::u16string_view text = u"teh cat and teh dog";
    // The misspelled words stand at 0 and 12. A search from 1 starts inside the first one and does
    // not report it. From 13, inside the second, nothing is left before the end, so only the
    // wrapping search comes back to 0.
    EXPECT_EQ(checker.checkSpellingOfString(text, 1), (Range { 12, 3 }));
    EXPECT_EQ(checker.checkSpellingOfString(text, 13).location, SpellChecker::NotFound);
    EXPECT_EQ(checker.checkSpellingOfString(text, 13, true), (Range { 0, 3 }));
}

TEST(SpellChecker, LearnedAndIgnoredWordsAreRight)
{
    SpellChecker checker("en_US");
    ASSERT_TRUE(checker.hasDictionary());
    EXPECT_FALSE(checker.isWordCorrect("Quorvane"));
    // Read before learnWord, since the check is only that the number has grown, not by how much.
    const uint64_t before = checker.generation();
    checker.learnWord("Quorvane");
    EXPECT_GT(checker.generation(), before);
    EXPECT_TRUE(checker.hasLearnedWord("Quorvane"));
    EXPECT_TRUE(checker.misspelledRanges(u"Quorvane plays stacks").empty());
    // Unlearning brings back the state of the first check: the word is wrong again.
    checker.unlearnWord("Quorvane");
    EXPECT_FALSE(checker.isWordCorrect("Quorvane"));

    checker.ignoreWord("teh");
    EXPECT_TRUE(checker.misspelledRanges(u"teh").empty());
    // Another checker has learned nothing of it.
    EXPECT_EQ(SpellChecker("en_US").misspelledRanges(u"teh").size(), 1u);
}

TEST(SpellChecker, WithoutADictionaryNothingIsMisspelled)
{
    // An unknown language, an empty name and a name shaped like a path each leave the checker
    // without a dictionary. It then accepts words instead of flagging them, and even a wrapping
    // search ends with NotFound.
    for (const char* language : { "xx_XX", "", "../../etc/passwd" }) {
        SCOPED_TRACE(language);
        SpellChecker checker(language);
        EXPECT_FALSE(checker.hasDictionary());
        EXPECT_TRUE(checker.misspelledRanges(u"teh wrod").empty());
        EXPECT_EQ(checker.checkSpellingOfString(u"teh", 0, true).location, SpellChecker::NotFound);
        EXPECT_TRUE(checker.isWordCorrect("teh"));
    }
}

} // namespace
