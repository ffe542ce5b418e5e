// Fonts and paragraph styles as stored property lists, the controls' fonts stored in that form
// (older descriptions still read), the paragraph-style derivations and container resizing.
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/text/NSFont+EXFont.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "deckcore/util/text/NSParagraphStyle+EXParagraphStyle.h"
#include "deckcore/util/text/NSParagraphStyle+KXExtensions.h"
#include "deckcore/util/text/NSTextContainer+KXExtensions.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextTableBlock.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using plat::Font;
using plat::ParagraphStyle;
using plat::Ref;
using plat::Value;

// While alive, the font manager and the stored-font reader act as if `family` were missing.
class RefusedFamily {
public:
    // The refused family is a setting of the shared font manager, so it reaches code that knows
    // nothing of this object. Hold the guard in a local whose scope covers exactly the reads it
    // should affect.
    explicit RefusedFamily(std::string family)
    {
        plat::FontManager::shared().setRefusedFamilyForTesting(std::move(family));
    }
    // Clears the setting instead of putting back what was there before, so guards cannot be
    // nested: the end of an inner one would also end the refusal of the outer one.
    ~RefusedFamily() { plat::FontManager::shared().setRefusedFamilyForTesting({}); }
};

// Sends a value through the written XML form and back, so the tests read what a file would hold
// and not the value still in memory. A failed write is reported with its error, but the read below
// it still runs.
Value throughXML(const Value& plist)
{
    plat::Error error;
    plat::Data data = plat::PropertyList::writeXML(plist, &error);
    EXPECT_FALSE(data.empty()) << error.description();
    return plat::PropertyList::read(data);
}

// Tells which face was really loaded. Names cannot, since a font read through a replacement still
// answers with the names it was stored under. The result is a reference, so the font has to stay
// alive while it is in use.
const std::string& fileOf(const Font& font) { return font.graphicsFont()->filePath(); }

TEST(FontParagraphCoding, AnInstalledFontIsStoredUnderItsNamesAndReadAsItsFace)
{
    plat::AutoreleasePool pool;
    Ref<Font> font = Font::createWithName("DejaVuSans-Bold", 14.5);
    Value stored = extraDictionaryRepresentation(font.get());
    // The whole dictionary is compared, so an extra key fails as surely as a missing one. Code
    // that adds a key to the stored form has to extend this list.
    EXPECT_EQ(stored,
        Value::dict({ { "EXClassName", "NSFont" }, { "fontName", "DejaVuSans-Bold" }, { "pointSize", 14.5 },
            { "displayName", font->displayName() }, { "familyName", "DejaVu Sans" } }));
    Ref<Font> read = objectWithExtraDictionary<Font>(throughXML(stored));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(font.get()));
    // The face was found, so the font answers with its own names and needs no stored ones. A font
    // read through a replacement gives true here, as the next test shows.
    EXPECT_FALSE(read->hasStoredNames());

    // Sizes: absent or not finite 11, not positive 12.
    const std::pair<Value, double> sizes[] = { { Value(), 11 }, { Value(std::nan("")), 11 }, { Value(INFINITY), 11 },
        { Value(0), 12 }, { Value(-3), 12 }, { Value("9"), 11 }, { Value(20), 20 } };
    for (const auto& [size, expected] : sizes) {
        Value d = Value::dict({ { "fontName", "DejaVuSans" } });
        // The null row stands for a missing key, so nothing is set for it. The other rows go in as
        // they are: the string "9" is not taken as a number and gives 11, while 0 and -3 are
        // numbers but no usable size and give 12.
        if (!size.isNull()) d.mutableDictionary().set("pointSize", size);
        Ref<Font> f = fontWithExtraDictionary(d);
        ASSERT_TRUE(f) << size.description();
        EXPECT_EQ(f->size(), expected) << size.description();
    }
    EXPECT_FALSE(fontWithExtraDictionary(Value("DejaVuSans")));
}

// Walks the two steps of the fallback. The stored face is not installed, so the first row expects
// the default font; the second row refuses that font's family as well, which leaves the user font.
// Both rows ask for size 15 and must give back the stored dictionary unchanged.
TEST(FontParagraphCoding, AMissingFaceReadsThroughTheReplacementThenTheUserFontKeepingItsNames)
{
    plat::AutoreleasePool pool;
    Value stored = Value::dict({ { "EXClassName", "NSFont" }, { "fontName", "QuorMissingFace" },
        { "familyName", "Quor Missing" }, { "displayName", "Quor Missing Face" }, { "pointSize", 15 } });
    struct Case {
        const char* refused;
        Ref<Font> expectedFace;
    };
    // Both expected fonts are made here, before the loop refuses a family. Made under the guard,
    // the expected font could itself be a replacement, and the comparison of files would prove
    // nothing.
    const Case cases[] = {
        { "", Font::createWithName(KXDefaultFontName, 15) },
        { KXDefaultFontName, plat::FontManager::shared().userFontOfSize(15) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // Lives for one pass of the loop, so the refusal of one row has ended before the next row
        // sets its own.
        RefusedFamily refused(c.refused);
        Ref<Font> font = fontWithExtraDictionary(stored);
        ASSERT_TRUE(font);
        ASSERT_TRUE(c.expectedFace);
        EXPECT_EQ(fileOf(*font), fileOf(*c.expectedFace));
        EXPECT_EQ(font->size(), 15);
        // Glyph 0 is the glyph shown for a missing character, so a result other than 0 means the
        // replacement can really draw text.
        EXPECT_NE(font->glyphForCharacter(U'K'), 0);
        // Written back as it was read.
        EXPECT_EQ(extraDictionaryRepresentation(font.get()), stored);
    }
    // An installed face of a refused family is missing too.
    RefusedFamily refused("DejaVu Serif");
    Ref<Font> font = fontWithExtraDictionary(Value::dict({ { "fontName", "DejaVuSerif" }, { "pointSize", 12 } }));
    ASSERT_TRUE(font);
    // The names show that the refusal worked: had the installed DejaVuSerif been used directly,
    // the font would hold no stored names, as in the first test.
    EXPECT_TRUE(font->hasStoredNames());
    EXPECT_EQ(font->fontName(), "DejaVuSerif");
}

// Follows one title font from the older archived description, through the box, into the stored
// form, and then into a second box. The control keeps several representations under one key, and
// the reader has to manage with whichever of them is present.
TEST(FontParagraphCoding, ControlsStoreTheirFontsInTheStoredFormAndReadOlderDescriptions)
{
    plat::AutoreleasePool pool;
    // An older file: the box's title font as a keyed archive of a plain description.
    Value description
        = Value::dict({ { "familyName", "DejaVu Serif" }, { "fontName", "DejaVuSerif-Bold" }, { "pointSize", 17 } });
    plat::Data archive = plat::KeyedArchiver::archivedData(description);
    ASSERT_FALSE(archive.empty());
    auto box = plat::make<KXSystemBoxData>();
    loadExtraDictionaryRepresentation(box.get(),
        Value::dict({ { "titleFont-EXMultiRepresentations",
            Value::dict({ { "Mac-1.000000-EXUseKeyedArchiver", Value(archive) } }) } }));
    // The box was given nothing but the archive entry, so a font here proves that the archive was
    // opened and the plain description inside it was understood.
    Ref<Font> font = box->titleFont();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), "DejaVuSerif-Bold");
    EXPECT_EQ(font->size(), 17);

    // Written in the stored form; read back from it alone, the same font.
    Value stored = extraDictionaryRepresentation(box.get())["titleFont-EXMultiRepresentations"];
    // The control adds no form of its own: this entry has to equal what the font stores for
    // itself, so the two cannot drift apart.
    Value cross = stored["cross-platform"];
    EXPECT_EQ(cross, extraDictionaryRepresentation(font.get()));
    // The second box gets the "cross-platform" entry and no archive. If reading still leaned on
    // the archive, the copy would have no title font.
    auto copy = plat::make<KXSystemBoxData>();
    loadExtraDictionaryRepresentation(copy.get(),
        Value::dict({ { "titleFont-EXMultiRepresentations", Value::dict({ { "cross-platform", cross } }) } }));
    ASSERT_TRUE(copy->titleFont());
    EXPECT_TRUE(copy->titleFont()->isEqual(font.get()));

    // A font the machine lacks keeps its names through the control.
    box->setTitleFont(
        fontWithExtraDictionary(Value::dict({ { "fontName", "QuorMissingFace" }, { "pointSize", 9 } })).get());
    // The control draws with a replacement face, yet it has to store the name that was asked for.
    // Storing the replacement's name would change the document on a mere save.
    EXPECT_EQ(
        extraDictionaryRepresentation(box.get())["titleFont-EXMultiRepresentations"]["cross-platform"]["fontName"],
        Value("QuorMissingFace"));

    // The text field stores its font plainly, in the same form.
    auto field = plat::make<KXSystemTextFieldData>();
    // Unlike the box, the field has one key, "font", with the font's dictionary directly under it
    // and no layer of representations in between.
    field->setFont(font.get());
    Value plain = extraDictionaryRepresentation(field.get())["font"];
    EXPECT_EQ(plain, extraDictionaryRepresentation(font.get()));
}

// The common starting style of the tests below, which rely on its details: right alignment, a head
// indent of 10 with the first-line indent untouched, and the line break mode left as created. The
// fractions 144.5 and 0.25 are exact in single precision, so they compare equal after storing and
// reading.
Ref<ParagraphStyle> styleWithTwoTabs()
{
    auto style = plat::MutableParagraphStyle::create();
    style->setTabStops({ plat::make<plat::TextTab>(plat::TextTab::LeftTab, 36.f),
        plat::make<plat::TextTab>(plat::TextTab::RightTab, 144.5f) });
    style->setLineSpacing(4);
    style->setAlignment(plat::TextAlignmentRight);
    style->setHeadIndent(10);
    style->setTighteningFactorForTruncation(0.25f);
    return plat::objectCast<ParagraphStyle>(style->copyObject());
}

// Checks the full round trip first and then sparse or unusable input. A value that cannot be used
// does not spoil the style: it reads as 0 and the rest is kept. For the single-precision case,
// 1e300 lies far above the roughly 3.4e38 a float can hold.
TEST(FontParagraphCoding, AParagraphStyleRoundTripsThroughItsNineteenKeys)
{
    plat::AutoreleasePool pool;
    Ref<ParagraphStyle> style = styleWithTwoTabs();
    Value stored = extraDictionaryRepresentation(style.get());
    EXPECT_EQ(stored["EXClassName"], Value("NSParagraphStyle"));
    EXPECT_EQ(stored.asDictionary().size(), 20u); // the class and 19 properties
    EXPECT_EQ(stored["tabStops"].asArray().size(), 2u);
    Ref<ParagraphStyle> read = objectWithExtraDictionary<ParagraphStyle>(throughXML(stored));
    ASSERT_TRUE(read);
    // The reader hands out the fixed class, not the mutable one, so a style shared between texts
    // cannot be changed through a cast.
    EXPECT_FALSE(plat::objectCast<plat::MutableParagraphStyle>(read.get()));
    EXPECT_EQ(read->alignment(), plat::TextAlignmentRight);
    EXPECT_EQ(read->lineSpacing(), 4);
    ASSERT_EQ(read->tabStops().size(), 2u);
    EXPECT_EQ(read->tabStops()[1]->tabStopType(), plat::TextTab::RightTab);
    EXPECT_TRUE(read->isEqual(style.get()));
    // Storing what was read gives the same dictionary, so repeated opening and saving does not
    // shift the values.
    EXPECT_EQ(extraDictionaryRepresentation(read.get()), stored);

    // Missing keys read as 0: the tightening factor too, not its default.
    Ref<ParagraphStyle> sparse = paragraphStyleWithExtraDictionary(Value::dict({ { "alignment", 2 } }));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->alignment(), plat::TextAlignmentCenter);
    EXPECT_EQ(sparse->tighteningFactorForTruncation(), 0.f);
    EXPECT_TRUE(sparse->tabStops().empty());
    // Numbers that are not finite read as 0 as well.
    Ref<ParagraphStyle> odd = paragraphStyleWithExtraDictionary(Value::dict(
        { { "lineSpacing", Value(std::nan("")) }, { "headIndent", Value(-INFINITY) }, { "alignment", "x" } }));
    EXPECT_EQ(odd->lineSpacing(), 0);
    // So do those beyond the range of the properties kept in single precision.
    EXPECT_EQ(
        paragraphStyleWithExtraDictionary(Value::dict({ { "hyphenationFactor", 1e300 } }))->hyphenationFactor(), 0.f);
    EXPECT_EQ(odd->headIndent(), 0);
}

// A stored stop of no known kind, or at no finite place, cannot be laid out and is left out: the
// style read must come back from its keyed archive too (an archive holding such a stop is
// refused whole, and a styled text saved with it reopened from its poorer form).
TEST(FontParagraphCoding, StoredTabStopsTheLayoutCannotPlaceAreLeftOut)
{
    plat::AutoreleasePool pool;
    // Writes the dictionary by hand with a plain integer for the type, because the case needs
    // kinds that the enumeration does not have.
    auto tab = [](int type, double location) {
        return Value::dict({ { "EXClassName", "NSTextTab" }, { "tabStopType", type }, { "location", location } });
    };
    // Types 5 and -1 are no known kind, and the left tab has a known kind but no finite place.
    // That leaves the decimal tab at 40, so one stop remains of four.
    Ref<ParagraphStyle> style = paragraphStyleWithExtraDictionary(Value::dict({ { "tabStops",
        Value::array({ tab(5, 10), tab(-1, 20), tab(plat::TextTab::LeftTab, std::nan("")),
            tab(plat::TextTab::DecimalTab, 40) }) } }));
    ASSERT_TRUE(style);
    ASSERT_EQ(style->tabStops().size(), 1u);
    EXPECT_EQ(style->tabStops()[0]->tabStopType(), plat::TextTab::DecimalTab);

    plat::Data archive = plat::KeyedArchiver::archivedData(Value(style));
    // The reader is given the classes it may make. The tab class has to be listed beside the style
    // class, since the style carries its stops as objects.
    Value back = plat::KeyedUnarchiver::unarchivedValue(archive, { "NSParagraphStyle", "NSTextTab" });
    // A plain pointer to the object held by `back`, which therefore has to outlive the checks
    // below.
    auto* read = plat::objectCast<ParagraphStyle>(back.asObject());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(style.get()));
}

TEST(FontParagraphCoding, StoredArraysKeepOnlyObjectsOfTheirOwnClass)
{
    plat::AutoreleasePool pool;
    Value tab = extraDictionaryRepresentation(plat::make<plat::TextTab>(plat::TextTab::CenterTab, 50.f).get());
    Value list = extraDictionaryRepresentation(plat::make<plat::TextList>().get());
    Value color = extraDictionaryRepresentation(plat::Color::createSRGB(1, 0, 0, 1).get());
    Value stack = Value::dict({ { "EXClassName", "KXStack" } });
    Ref<ParagraphStyle> style = paragraphStyleWithExtraDictionary(Value::dict({
        { "tabStops", Value::array({ color, stack, tab, Value(3), list }) },
        { "textLists", Value::array({ tab, list }) },
        { "textBlocks", Value::array({ tab, color }) },
    }));
    ASSERT_TRUE(style);
    // Of the five elements, the colour, the stack, the number and the list are dropped and the tab
    // stays. A foreign object left in the array would later be used as a tab stop.
    ASSERT_EQ(style->tabStops().size(), 1u);
    EXPECT_EQ(style->tabStops()[0]->tabStopType(), plat::TextTab::CenterTab);
    EXPECT_EQ(style->textLists().size(), 1u);
    EXPECT_TRUE(style->textBlocks().empty());

    // Without a class to keep, every element that makes an object; nothing made: null.
    EXPECT_EQ(quorArrayFromDictionaryRepresentations(Value::array({ tab, color, Value("x") })).asArray().size(), 2u);
    // Neither the number nor the unknown class makes an object, and the answer is then null, not
    // an empty array. Callers have to allow for that.
    EXPECT_TRUE(quorArrayFromDictionaryRepresentations(
        Value::array({ Value(1), Value::dict({ { "EXClassName", "KXNoSuchClass" } }) }))
                    .isNull());
    // The opposite direction filters too: the number has no stored form and is left out, so two
    // elements give one dictionary.
    EXPECT_TRUE(quorDictionaryRepresentationsFromArray({ Value(1), Value(plat::make<plat::TextTab>()) }).size() == 1);
}

TEST(FontParagraphCoding, DerivedStylesAnswerTheGivenStyleWhenNothingChanges)
{
    plat::AutoreleasePool pool;
    Ref<ParagraphStyle> style = styleWithTwoTabs();
    // Compares the pointers, not the contents: an unchanged style has to come back as the same
    // object, without a copy being made.
    EXPECT_EQ(quorParagraphStyleByChangingAlignment(*style, plat::TextAlignmentRight).get(), style.get());
    Ref<ParagraphStyle> centred = quorParagraphStyleByChangingAlignment(*style, plat::TextAlignmentCenter);
    ASSERT_NE(centred.get(), style.get());
    EXPECT_FALSE(plat::objectCast<plat::MutableParagraphStyle>(centred.get()));
    // The same change made by hand on a copy. Equality with it shows that the derivation altered
    // the alignment and left tabs, spacing and indents alone.
    auto expected = plat::MutableParagraphStyle::createWithStyle(*style);
    expected->setAlignment(plat::TextAlignmentCenter);
    EXPECT_TRUE(centred->isEqual(expected.get()));

    EXPECT_EQ(quorParagraphStyleByChangingLineBreakMode(*style, plat::LineBreakByWordWrapping).get(), style.get());
    EXPECT_EQ(quorParagraphStyleByChangingLineBreakMode(*style, plat::LineBreakByClipping)->lineBreakMode(),
        plat::LineBreakByClipping);
    // Combined head indent: both indents about equal to the value, else both set.
    EXPECT_NE(quorParagraphStyleByChangingCombinedHeadIndent(*style, 10).get(), style.get()); // first line is 0
    Ref<ParagraphStyle> indented = quorParagraphStyleByChangingCombinedHeadIndent(*style, 10);
    EXPECT_EQ(indented->firstLineHeadIndent(), 10);
    // A difference of 0.004 in the indent counts as no change. For the line height below, 0.0004
    // away from 0 is still the same, but 0.01 is a change and is stored as given.
    EXPECT_EQ(quorParagraphStyleByChangingCombinedHeadIndent(*indented, 10.004).get(), indented.get());
    EXPECT_EQ(quorParagraphStyleByChangingMinimumLineHeight(*style, 0.0004).get(), style.get());
    EXPECT_EQ(quorParagraphStyleByChangingMinimumLineHeight(*style, 0.01)->minimumLineHeight(), 0.01);

    // The functions that take no style start from the shared default and answer that very object
    // when the wanted values are already its own.
    ParagraphStyle* base = ParagraphStyle::defaultParagraphStyle();
    EXPECT_EQ(quorParagraphStyleWithAlignmentLineBreakMode(base->alignment(), base->lineBreakMode()).get(), base);
    EXPECT_EQ(quorParagraphStyleWithAlignment(base->alignment()).get(), base);
    Ref<ParagraphStyle> both
        = quorParagraphStyleWithAlignmentLineBreakMode(plat::TextAlignmentJustified, plat::LineBreakByTruncatingTail);
    EXPECT_EQ(both->alignment(), plat::TextAlignmentJustified);
    EXPECT_EQ(both->lineBreakMode(), plat::LineBreakByTruncatingTail);
    EXPECT_EQ(both->tabStops().size(), base->tabStops().size());
    EXPECT_EQ(quorParagraphStyleWithCombinedHeadIndent(5)->headIndent(), 5);
}

TEST(FontParagraphCoding, ContainersResizeInOneDimensionUnlessAboutTheSame)
{
    plat::AutoreleasePool pool;
    auto container = plat::TextContainer::create({ 100, 50 });
    // The width differs by 0.0001, which counts as the same, so the container keeps 100. A width
    // of 101 is applied, and the height stays at 50 until it is set by its own function.
    quorResizeToContainerWidth(*container, 100.0001);
    EXPECT_EQ(container->containerSize(), (plat::Size { 100, 50 }));
    quorResizeToContainerWidth(*container, 101);
    EXPECT_EQ(container->containerSize(), (plat::Size { 101, 50 }));
    quorResizeToContainerHeight(*container, 70);
    EXPECT_EQ(container->containerSize(), (plat::Size { 101, 70 }));
    EXPECT_EQ(quorDefaultLineFragmentPadding(), plat::TextContainer::create()->lineFragmentPadding());
    EXPECT_EQ(quorDefaultLineFragmentPadding(), quorDefaultLineFragmentPadding());
}

} // namespace
