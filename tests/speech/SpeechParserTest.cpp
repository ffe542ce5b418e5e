// The speech dictionaries' parser: whole words replaced, full stops stripped one by one on a
// failed lookup, nothing replaced inside a word, the text untouched when nothing is replaced.
#include "deckcore/speech/VLMSpeechSimpleParser.h"

#include <gtest/gtest.h>

namespace {

TEST(SpeechSimpleParser, ReplacesWholeWordsAndKeepsWhatFollowsThem)
{
    auto parser = VLMSpeechSimpleParser::make();
    // The stop belongs to the key. "Dr." is found as it stands, while "St." is no key, so the
    // lookup falls back to "St" and the stripped stop stays in the text, giving "Saint.". In the
    // same way "etc.." loses one stop, matches "etc." and keeps the other.
    parser->setReplacementWords(VLMSpeechSimpleParser::ReplacementWords {
        { "Dr.", "Doctor" }, { "St", "Saint" }, { "etc.", "et cetera" }, { "cat", "dog" } });
    struct Case {
        const char* in;
        const char* out; // nullptr: nothing replaced
    } cases[] = {
        { "Dr. Who", "Doctor Who" },
        { "St. Paul", "Saint. Paul" },
        { "Hello, world", nullptr },
        { "etc..", "et cetera." },
        { "catalog", nullptr },
        { "a cat!", "a dog!" },
        { "Dr.,  Who", "Doctor,  Who" },
        { "  St", "  Saint" },
        { "dr. who", nullptr },
        { "", nullptr },
        { " ,;. ", nullptr },
        { "caf\xc3\xa9 cat \xff", "caf\xc3\xa9 dog \xff" },
    };
    for (const Case& c : cases) {
        // The last row holds a two-byte letter and a lone 0xff, which is not valid UTF-8. Both
        // must come through byte for byte around the replaced word.
        std::optional<std::string> out = parser->replacedParagraph(c.in);
        if (c.out)
            EXPECT_EQ(out, std::optional<std::string>(c.out)) << c.in;
        else
            EXPECT_FALSE(out) << c.in;
    }
}

TEST(SpeechSimpleParser, TriesAWordWithEachTrailingFullStopStripped)
{
    struct Tracking : VLMSpeechSimpleParser {
        std::vector<std::string> asked;
        // Returning nothing counts as a failed lookup, so the parser goes on to the next shorter
        // form and `asked` records the order, longest first.
        std::optional<std::string> processToken(const std::string& word, size_t, const std::string&) override
        {
            asked.push_back(word);
            return std::nullopt;
        }
    };
    auto parser = plat::adopt(new Tracking());
    parser->replacedParagraph("etc..");
    EXPECT_EQ(parser->asked, (std::vector<std::string> { "etc..", "etc.", "etc" }));
    // Without a subset of its own the parser must still count the full stop among the characters
    // it strips.
    parser->setReplacementSubset(std::nullopt);
    EXPECT_TRUE(parser->effectiveReplacementSubset().characterIsMember('.'));
}

} // namespace
