/*
 * Puts styled text and font attributes on a pasteboard through the static writers of
 * KXTextPortionSerialization, reads them back, and checks both the values and the property list
 * stored in between. An entry is a dictionary holding a class name and, under a key for each
 * value, a dictionary of that value's stored forms. The later tests write a good entry first, then
 * alter or replace its property list and read again, to see which form is used and which entries
 * are refused. The fixture gives each test its own pasteboard, and a type has to be declared on it
 * before a writer can fill it.
 */
#include "deckcore/text/KXTextPortionSerialization.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

using plat::Dictionary;
using plat::Value;

namespace {

// Holds the forms of the styled text: the archive and the cross-platform one.
const std::string kRichKey = "attributedString-EXMultiRepresentations";
// Holds the forms of the font attributes, which have an archive only.
const std::string kFontKey = "attributesDictionary-EXMultiRepresentations";

class TextPortionTest : public ::testing::Test {
protected:
    // Declaring puts no data on the board: a test that writes nothing still finds both types
    // without an entry.
    void SetUp() override
    {
        board = plat::Pasteboard::pasteboardWithUniqueName();
        board->declareTypes({ KXSerializedRichTextPasteboardType, KXSerializedFontAttributesPasteboardType });
    }
    void TearDown() override { board->releaseGlobally(); }

    // The entry of a type, changed by `change`, put back.
    void rewrite(const std::string& type, const std::function<void(Dictionary&)>& change)
    {
        // The change works on a local dictionary, so the entry reaches the board only through the
        // set below. A failed ASSERT here leaves this helper, not the calling test.
        Dictionary entry = board->propertyListForType(type).asDictionary();
        change(entry);
        ASSERT_TRUE(board->setPropertyListForType(Value(entry), type));
    }

    // Two objects and a plain number, so a round trip covers both kinds of attribute value.
    static Dictionary fontAttributes()
    {
        return { { plat::FontAttributeName, Value(plat::Font::createWithName("DejaVuSerif-Bold", 17)) },
            { plat::ForegroundColorAttributeName, Value(plat::Color::createSRGB(0.2, 0.4, 0.6)) },
            { plat::KernAttributeName, Value(1.5) } };
    }

    // Styled text with an attribute that only the archive keeps.
    static plat::Ref<plat::AttributedString> styledText()
    {
        auto text = plat::MutableAttributedString::create(u"Hello \U0001F600 world", fontAttributes());
        auto style = plat::MutableParagraphStyle::create();
        style->setAlignment(plat::TextAlignmentCenter);
        // Covers "Hello", units 0 to 4, so index 0 is where a test looks for the style.
        text->addAttribute(plat::ParagraphStyleAttributeName, Value(style->copyObject()), { 0, 5 });
        // Ranges count UTF-16 units: "Hello " takes 0 to 5 and the emoji is a surrogate pair at 6
        // and 7, so length 2 marks the whole character without splitting it.
        text->addAttribute("KXPrivateMark", Value(int64_t(7)), { 6, 2 });
        return text;
    }

    // A plain pointer, set anew before each test and released globally after it.
    plat::Pasteboard* board = nullptr;
};

TEST_F(TextPortionTest, StyledTextAndFontAttributesRoundTrip)
{
    auto text = styledText();
    ASSERT_TRUE(KXTextPortionSerialization::writeAttributedStringToPasteboardType(
        text.get(), board, KXSerializedRichTextPasteboardType));
    ASSERT_TRUE(KXTextPortionSerialization::writeAttributesDictionaryToPasteboardType(
        fontAttributes(), board, KXSerializedFontAttributesPasteboardType));

    auto back
        = KXTextPortionSerialization::attributedStringWithPasteboardType(board, KXSerializedRichTextPasteboardType);
    ASSERT_TRUE(back);
    // Full equality includes the private mark, which the cross-platform form loses, so this passes
    // only if the archive was the form read.
    EXPECT_TRUE(back->isEqualToAttributedString(text.get()));
    auto attributes = KXTextPortionSerialization::attributesDictionaryWithPasteboardType(
        board, KXSerializedFontAttributesPasteboardType);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(*attributes, fontAttributes());

    // Each entry carries its own value only; the text also in its cross-platform form.
    Dictionary rich = board->propertyListForType(KXSerializedRichTextPasteboardType).asDictionary();
    EXPECT_EQ(rich[EXClassNameKey].asString(), "KXTextPortionSerialization");
    EXPECT_FALSE(rich.contains(kFontKey));
    ASSERT_TRUE(rich.contains(kRichKey));
    EXPECT_TRUE(rich[kRichKey].asDictionary().contains(EXCrossPlatformRepresentationKey));
    EXPECT_TRUE(rich[kRichKey].asDictionary().contains("Mac-1.000000-EXUseKeyedArchiver"));
    Dictionary font = board->propertyListForType(KXSerializedFontAttributesPasteboardType).asDictionary();
    EXPECT_FALSE(font.contains(kRichKey));
    ASSERT_TRUE(font.contains(kFontKey));
    EXPECT_FALSE(font[kFontKey].asDictionary().contains(EXCrossPlatformRepresentationKey));

    // A portion holding nothing writes its class alone and reads back empty.
    EXPECT_TRUE(KXTextPortionSerialization::create()->writeToPasteboardType(board, KXSerializedRichTextPasteboardType));
    // The write above replaced the styled text under this type, so text left over from it would
    // show up here. An empty portion is still a portion, unlike the null result for a type without
    // data.
    auto empty = KXTextPortionSerialization::textPortionWithPasteboardType(board, KXSerializedRichTextPasteboardType);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->attributedString());
    EXPECT_FALSE(empty->attributesDictionary());
}

TEST_F(TextPortionTest, MissingTypesAndOtherTypesReadNothing)
{
    // Nothing on the pasteboard for either type.
    EXPECT_FALSE(KXTextPortionSerialization::textPortionWithPasteboardType(board, KXSerializedRichTextPasteboardType));
    EXPECT_FALSE(KXTextPortionSerialization::attributesDictionaryWithPasteboardType(
        board, KXSerializedFontAttributesPasteboardType));
    EXPECT_FALSE(
        KXTextPortionSerialization::textPortionWithPasteboardType(nullptr, KXSerializedRichTextPasteboardType));

    // A pasteboard with styled text only has no font attributes.
    board->declareTypes({ KXSerializedRichTextPasteboardType });
    // Only the styled-text type is declared now, which is also what makes the last write of this
    // test fail.
    ASSERT_TRUE(KXTextPortionSerialization::writeAttributedStringToPasteboardType(
        styledText().get(), board, KXSerializedRichTextPasteboardType));
    EXPECT_FALSE(KXTextPortionSerialization::attributesDictionaryWithPasteboardType(
        board, KXSerializedFontAttributesPasteboardType));
    // Nor does the styled-text entry read as font attributes.
    auto portion = KXTextPortionSerialization::textPortionWithPasteboardType(board, KXSerializedRichTextPasteboardType);
    ASSERT_TRUE(portion);
    EXPECT_FALSE(portion->attributesDictionary());
    // An undeclared type is refused.
    EXPECT_FALSE(KXTextPortionSerialization::writeAttributesDictionaryToPasteboardType(
        fontAttributes(), board, KXSerializedFontAttributesPasteboardType));
}

TEST_F(TextPortionTest, ArchiveOfANewerFormatReadsTheCrossPlatformForm)
{
    auto text = styledText();
    ASSERT_TRUE(KXTextPortionSerialization::writeAttributedStringToPasteboardType(
        text.get(), board, KXSerializedRichTextPasteboardType));
    ASSERT_TRUE(KXTextPortionSerialization::writeAttributesDictionaryToPasteboardType(
        fontAttributes(), board, KXSerializedFontAttributesPasteboardType));
    // Moves the archive, unchanged, to a key with a higher version number, so the key alone
    // decides whether it is read. The value is taken out before its old key is removed, and the
    // forms are stored back into the entry.
    auto renameArchive = [](Dictionary& entry, const std::string& key) {
        Dictionary forms = entry[key].asDictionary();
        Value archive = forms["Mac-1.000000-EXUseKeyedArchiver"];
        forms.remove("Mac-1.000000-EXUseKeyedArchiver");
        forms.set("Mac-99.000000-EXUseKeyedArchiver", archive);
        entry.set(key, Value(forms));
    };
    rewrite(KXSerializedRichTextPasteboardType, [&](Dictionary& e) { renameArchive(e, kRichKey); });
    rewrite(KXSerializedFontAttributesPasteboardType, [&](Dictionary& e) { renameArchive(e, kFontKey); });

    auto back
        = KXTextPortionSerialization::attributedStringWithPasteboardType(board, KXSerializedRichTextPasteboardType);
    ASSERT_TRUE(back);
    // Only the characters are compared, since full equality would fail on the lost mark.
    EXPECT_EQ(back->characters(), text->characters());
    // The mark only the archive held is gone; the stored attributes are there.
    EXPECT_TRUE(back->attributeAtIndex("KXPrivateMark", 6).isNull());
    EXPECT_TRUE(back->attributeAtIndex(plat::ParagraphStyleAttributeName, 0).asObject<plat::ParagraphStyle>());
    // With no cross-platform form to fall back on, an unreadable archive means no attributes at
    // all.
    EXPECT_FALSE(KXTextPortionSerialization::attributesDictionaryWithPasteboardType(
        board, KXSerializedFontAttributesPasteboardType));
}

// Another program's entry may name any class: only a portion is ever made.
TEST_F(TextPortionTest, EntriesNamingAnotherClassReadNothing)
{
    ASSERT_TRUE(KXTextPortionSerialization::writeAttributedStringToPasteboardType(
        styledText().get(), board, KXSerializedRichTextPasteboardType));
    // Each case starts from this good entry, so the class name is the only thing that differs.
    const Dictionary written = board->propertyListForType(KXSerializedRichTextPasteboardType).asDictionary();
    const struct {
        const char* name;
        Value className; // null: the key is absent
        bool portion;
    } cases[] = {
        { "absent", Value(), true },
        { "this class", Value("KXTextPortionSerialization"), true },
        { "a stack", Value("KXStack"), false },
        { "an attributed string", Value("NSAttributedString"), false },
        { "a storable class", Value("KXActor"), false },
        { "not a string", Value(int64_t(1)), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary entry = written;
        if (c.className.isNull())
            entry.remove(EXClassNameKey);
        else
            entry.set(EXClassNameKey, c.className);
        ASSERT_TRUE(board->setPropertyListForType(Value(entry), KXSerializedRichTextPasteboardType));
        auto portion
            = KXTextPortionSerialization::textPortionWithPasteboardType(board, KXSerializedRichTextPasteboardType);
        EXPECT_EQ(bool(portion), c.portion);
        if (portion) {
            // 14 units on both sides: 6 for "Hello ", 2 for the emoji, 6 for " world".
            EXPECT_EQ(portion->attributedString()->length(), styledText()->length());
        }
    }

    // Property lists that are no dictionary, and values of the wrong kind.
    for (Value bad : { Value("text"), Value(plat::Array { Value(written) }),
             Value(Dictionary { { kRichKey, Value("not a dictionary") } }),
             Value(Dictionary {
                 { kFontKey, Value(Dictionary { { "Mac-1.000000-EXUseKeyedArchiver", Value("x") } }) } }) }) {
        ASSERT_TRUE(board->setPropertyListForType(bad, KXSerializedRichTextPasteboardType));
        auto portion
            = KXTextPortionSerialization::textPortionWithPasteboardType(board, KXSerializedRichTextPasteboardType);
        // Refusing the entry and returning a portion without values are both accepted; a value
        // made from malformed data is not.
        if (portion) {
            EXPECT_FALSE(portion->attributedString());
            EXPECT_FALSE(portion->attributesDictionary());
        }
    }
}

} // namespace
