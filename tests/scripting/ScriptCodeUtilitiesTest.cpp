// Quoting script texts, source ranges, error infos and their levels.
#include "deckcore/scripting/KXJavaScriptCodeUtils.h"
#include "deckcore/scripting/KXScriptErrorInfo.h"
#include "platform/web/ScriptContext.h"

#include <gtest/gtest.h>

TEST(ScriptCodeUtilitiesTest, QuotedTextsReadBackAsTheText)
{
    // Holds both kinds of quote, a backslash, the control characters that have short escapes, and
    // a two-byte letter that must pass through unescaped.
    const std::string text = "it's \"so\" \\ \n\t\b\f\v\r caf\xC3\xA9";
    EXPECT_EQ(KXJavaScriptCodeUtils::quoteString(text), "'it\\'s \"so\" \\\\ \\n\\t\\b\\f\\v\\r caf\xC3\xA9'");
    // Only the chosen quote character is escaped: here the double quotes get a backslash and the
    // apostrophe does not, the opposite of the line above.
    EXPECT_EQ(KXJavaScriptCodeUtils::quoteStringWithQuoteChar("it's \"so\"", u'"'), "\"it's \\\"so\\\"\"");
    EXPECT_EQ(KXJavaScriptCodeUtils::quoteString(""), "''");
    // What matters: the engine reads the literal back as the same text.
    auto context = plat::ScriptContext::make();
    EXPECT_EQ(context->evaluate(KXJavaScriptCodeUtils::quoteString(text)).value, plat::Value(text));
    EXPECT_EQ(context->evaluate(KXJavaScriptCodeUtils::quoteStringWithQuoteChar(text, u'"')).value, plat::Value(text));

    EXPECT_TRUE(KXJavaScriptCodeUtils::isCharacterVisible(u' '));
    EXPECT_FALSE(KXJavaScriptCodeUtils::isCharacterVisible(u'\n'));
    EXPECT_FALSE(KXJavaScriptCodeUtils::isCharacterVisible(u'\u0100'));
    // The literal is split because b is a hex digit and would otherwise extend the \xBC escape.
    EXPECT_EQ(KXJavaScriptCodeUtils::removeInvalidCharacters("a\xEF\xBF\xBC"
                                                             "b\xEF\xBF\xBC"),
        "ab");
}

TEST(ScriptCodeUtilitiesTest, SourceRanges)
{
    // The arguments are first line, first column, last line, last column, but the struct takes
    // both lines before both columns, so the middle two change places.
    auto range = [](int fl, int fc, int ll, int lc) { return KXScriptBisonRange { fl, ll, fc, lc, nullptr }; };
    struct Case {
        KXScriptBisonRange a, b;
        bool overlapped;
    };
    const Case cases[] = {
        { range(0, 0, 0, 5), range(0, 5, 0, 9), false }, // touching
        { range(0, 0, 0, 6), range(0, 5, 0, 9), true },
        { range(0, 0, 1, 2), range(2, 0, 2, 1), false },
        { range(2, 0, 3, 0), range(0, 0, 1, 9), false },
        { range(0, 4, 3, 0), range(1, 0, 1, 2), true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KXScriptBisonRangesAreOverlapped(c.a, c.b), c.overlapped);
        // Overlap must not depend on the order of the two ranges, so each row is checked both
        // ways.
        EXPECT_EQ(KXScriptBisonRangesAreOverlapped(c.b, c.a), c.overlapped);
    }
    // The union runs from the earlier start to the later end: of 1:4 and 1:2 it takes 1:2, and of
    // 1:6 and 3:1 it takes 3:1.
    KXScriptBisonRange u = KXScriptUnionBisonRange(range(1, 4, 1, 6), range(1, 2, 3, 1));
    EXPECT_TRUE(KXScriptBisonRangesAreEqual(u, range(1, 2, 3, 1)));
    EXPECT_TRUE(KXScriptBisonRangeIsContained(u, range(2, 0, 2, 9)));
    EXPECT_FALSE(KXScriptBisonRangeIsContained(range(2, 0, 2, 9), u));
    // The range between two others goes from the end of the first, 0:5, to the start of the
    // second, 2:1.
    EXPECT_TRUE(KXScriptBisonRangesAreEqual(
        KXScriptBetweenBisonRange(range(0, 0, 0, 5), range(2, 1, 2, 3)), range(0, 5, 2, 1)));
    EXPECT_EQ(KXScriptExtendBisonRange(nullptr, 0, 0, 0, 0), nullptr);
}

TEST(ScriptCodeUtilitiesTest, ErrorInfos)
{
    auto info = KXScriptErrorInfo::errorInfoWithMessage("bad");
    EXPECT_EQ(info->level(), 4u);
    EXPECT_EQ(info->alertStyle(), KXScriptErrorInfo::alertStyleForErrorLevel(4));
    info->setLevel(3);
    EXPECT_EQ(info->levelString(), "Possible Runtime Error");
    info->setLevel(7);
    // A level without a name of its own is shown as its number.
    EXPECT_EQ(info->levelString(), "Level<7>");
    info->setLine(4);
    // The setter takes a line counted from 0 and the getter counts from 1, so 4 comes back as 5.
    EXPECT_EQ(info->line(), 5u);
    auto copy = plat::staticCast<KXScriptErrorInfo>(info->copyObject());
    EXPECT_EQ(copy->message(), "bad");
    // The copy must carry the stored line over as it is. Passing the getter's 5 through the setter
    // would give 6.
    EXPECT_EQ(copy->line(), 5u);

    std::vector<plat::Ref<KXScriptErrorInfo>> infos;
    // The highest level is in the middle, so taking just the first or the last entry would not
    // pass.
    for (uint32_t level : { 1u, 4u, 2u }) {
        infos.push_back(KXScriptErrorInfo::errorInfo());
        infos.back()->setLevel(level);
    }
    EXPECT_EQ(KXQuorMaxScriptErrorLevel(infos), 4u);
    EXPECT_EQ(KXQuorMaxScriptErrorLevel({}), 0u);
}
