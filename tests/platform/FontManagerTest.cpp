#include "platform/text/FontManager.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/text/PangoText.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace plat;

// The faces of fonts-dejavu-core and fonts-dejavu-extra (scripts/packages.txt).
namespace {

FontManager& fonts() { return FontManager::shared(); }

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Ref<Font> named(const char* name, double size = 12)
{
    auto font = Font::createWithName(name, size);
    EXPECT_TRUE(font && !font->graphicsFont()->isSubstitute()) << name << " is not installed";
    return font;
}

// Refuses a family for the length of a scope, as the stored-font reader's tests do.
struct RefusedFamily {
    explicit RefusedFamily(std::string family) { fonts().setRefusedFamilyForTesting(std::move(family)); }
    ~RefusedFamily() { fonts().setRefusedFamilyForTesting({}); }
};

} // namespace

TEST(FontManager, TraitsAndWeightsComeFromTheFacesTables)
{
    struct Case {
        const char* name;
        uint32_t traits;
        int weight;
    } cases[] = {
        { "DejaVuSans", 0, 5 },
        { "DejaVuSans-Bold", FontTraitBold, 9 },
        { "DejaVuSans-Oblique", FontTraitItalic, 5 },
        { "DejaVuSansCondensed", FontTraitCondensed, 5 },
        { "DejaVuSansCondensed-BoldOblique", FontTraitCondensed | FontTraitBold | FontTraitItalic, 9 },
        { "DejaVuSans-ExtraLight", 0, 3 },
        { "DejaVuSansMono", FontTraitMonoSpace, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = named(c.name);
        ASSERT_TRUE(font);
        EXPECT_EQ(fonts().traitsOfFont(*font), c.traits);
        EXPECT_EQ(fonts().weightOfFont(*font), c.weight);
    }
}

TEST(FontManager, FontWithFamilyAnswersTheFaceWithExactlyTheTraits)
{
    struct Case {
        uint32_t traits;
        int weight;
        const char* face; // null: the family has none
    } cases[] = {
        { 0, 5, "DejaVuSans" },
        { 0, 0, "DejaVuSans" }, // no weight hint: the regular face, not the extra light one
        { 0, 3, "DejaVuSans-ExtraLight" }, // the weight breaks the tie
        { FontTraitBold, 5, "DejaVuSans-Bold" },
        { FontTraitBold | FontTraitItalic, 9, "DejaVuSans-BoldOblique" },
        { FontTraitCondensed | FontTraitBold, 9, "DejaVuSansCondensed-Bold" },
        { FontTraitExpanded, 5, nullptr },
        { FontTraitMonoSpace, 5, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traits);
        SCOPED_TRACE(c.weight);
        auto font = fonts().fontWithFamily("DejaVu Sans", c.traits, c.weight, 20);
        if (!c.face) {
            EXPECT_FALSE(font) << font->description();
            continue;
        }
        ASSERT_TRUE(font);
        EXPECT_EQ(font->fontName(), c.face);
        EXPECT_EQ(font->size(), 20);
    }
    EXPECT_FALSE(fonts().fontWithFamily("Quorvane No Such Family", 0, 5, 12));
    EXPECT_EQ(fonts().fontWithFamily("dejavu serif", FontTraitItalic, 5, 12)->fontName(), "DejaVuSerif-Italic");
    {
        RefusedFamily refused("DejaVu Serif");
        EXPECT_FALSE(fonts().fontWithFamily("DejaVu Serif", 0, 5, 12));
    }
    EXPECT_TRUE(fonts().fontWithFamily("DejaVu Serif", 0, 5, 12));
}

// The converters answer the very font when they cannot (or need not) convert, so that callers
// can tell an unchanged value by identity and a conversion never loses a font.
TEST(FontManager, ConvertersKeepTheFontWhenTheyCannotConvert)
{
    auto sans = named("DejaVuSans", 20);
    auto boldOblique = named("DejaVuSans-BoldOblique", 20);
    ASSERT_TRUE(sans && boldOblique);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* what;
        Ref<Font> converted;
        const Font* same; // the font answered itself
        const char* face; // else the face answered
    } cases[] = {
        { "expanded", fonts().convertFontToHaveTrait(*sans, FontManager::ExpandedTrait), sans.get(), nullptr },
        { "not italic", fonts().convertFontToNotHaveTrait(*sans, FontManager::ItalicTrait), sans.get(), nullptr },
        { "family missing", fonts().convertFontToFamily(*sans, "Quorvane No Such Family"), sans.get(), nullptr },
        { "same family", fonts().convertFontToFamily(*sans, "dejavu sans"), sans.get(), nullptr },
        { "size NaN", fonts().convertFontToSize(*sans, nan), sans.get(), nullptr },
        { "size -1", fonts().convertFontToSize(*sans, -1), sans.get(), nullptr },
        { "same size", fonts().convertFontToSize(*sans, 20), sans.get(), nullptr },
        { "bold", fonts().convertFontToHaveTrait(*sans, FontManager::BoldTrait), nullptr, "DejaVuSans-Bold" },
        { "condensed", fonts().convertFontToHaveTrait(*boldOblique, FontManager::CondensedTrait), nullptr,
            "DejaVuSansCondensed-BoldOblique" },
        { "unbold mask", fonts().convertFontWithTraitMask(*boldOblique, FontManager::UnboldTrait), nullptr,
            "DejaVuSans-Oblique" },
        { "unitalic mask", fonts().convertFontWithTraitMask(*boldOblique, FontManager::UnitalicTrait), nullptr,
            "DejaVuSans-Bold" },
        { "serif", fonts().convertFontToFamily(*boldOblique, "DejaVu Serif"), nullptr, "DejaVuSerif-BoldItalic" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.converted);
        if (c.same) {
            EXPECT_EQ(c.converted.get(), c.same);
            continue;
        }
        EXPECT_EQ(c.converted->fontName(), c.face);
        EXPECT_EQ(c.converted->size(), 20); // the size stays
    }
    EXPECT_EQ(fonts().convertFontToSize(*sans, 18)->size(), 18);
    EXPECT_EQ(fonts().convertFontToSize(*sans, 1e9)->size(), 100000);

    // A name the machine lacks changes the style its name spells.
    auto helvetica = Font::createWithName("Helvetica", 12);
    ASSERT_TRUE(helvetica && helvetica->graphicsFont()->isSubstitute());
    EXPECT_EQ(fonts().convertFontToHaveTrait(*helvetica, FontManager::BoldTrait)->fontName(), "Helvetica-Bold");
}

TEST(FontManager, UserFontIsTheSansSerifFaceAndSizesAreMadeUsable)
{
    auto user = fonts().userFontOfSize(13);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->familyName(), "DejaVu Sans");
    EXPECT_EQ(user->fontName(), "DejaVuSans");
    EXPECT_EQ(fonts().systemFontOfSize(FontManager::systemFontSize())->size(), 13);
    EXPECT_EQ(fonts().boldSystemFontOfSize(11)->fontName(), "DejaVuSans-Bold");
    // The fixed-pitch face is the machine's monospace face (which one depends on the fonts
    // installed): every letter advances the same.
    auto fixed = fonts().userFixedPitchFontOfSize(11);
    ASSERT_TRUE(fixed);
    EXPECT_NE(fixed->familyName(), user->familyName());
    const Glyph narrowAndWide[] = { fixed->glyphForCharacter(U'i'), fixed->glyphForCharacter(U'W') };
    Size advances[2];
    fixed->getAdvancesForGlyphs(narrowAndWide, advances);
    EXPECT_GT(advances[0].width, 0);
    EXPECT_DOUBLE_EQ(advances[0].width, advances[1].width);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double size, usable;
    } cases[] = { { nan, 12 }, { -1, 12 }, { 0, 12 }, { inf, 12 }, { 1e9, 1e5 }, { 0.5, 0.5 }, { 13, 13 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(FontManager::usableFontSize(c.size), c.usable);
        EXPECT_EQ(fonts().userFontOfSize(c.size)->size(), c.usable);
        EXPECT_EQ(fonts().fontWithFamily("DejaVu Sans", 0, 5, c.size)->size(), c.usable);
    }
    // A font made directly keeps large sizes (laid out and drawn at the usable one) but not
    // sizes that are not finite.
    EXPECT_EQ(Font::createWithName("DejaVuSans", inf)->size(), 12);
    EXPECT_EQ(Font::createWithName("DejaVuSans", nan)->size(), 12);
}

// Pango lays text out in the faces we draw with: the description of each of our fonts brings
// Pango to that very face, and Pango's faces come back as ours by file and face index.
TEST(FontManager, PangoFacesMapToOursByFileAndIndex)
{
    PangoContext* context = pangoLayoutContext();
    PangoFontDescription* serifBold = pango_font_description_from_string("DejaVu Serif Bold 18");
    pango_font_description_set_absolute_size(serifBold, 18 * PANGO_SCALE);
    PangoFont* pangoFont = pango_context_load_font(context, serifBold);
    pango_font_description_free(serifBold);
    ASSERT_TRUE(pangoFont);
    Font* font = fontOfPangoFont(pangoFont);
    ASSERT_TRUE(font);
    EXPECT_TRUE(endsWith(font->graphicsFont()->filePath(), "DejaVuSerif-Bold.ttf"));
    EXPECT_EQ(font->graphicsFont()->faceIndex(), 0);
    EXPECT_EQ(font->size(), 18);
    EXPECT_TRUE(font->isEqual(Font::createWithName("DejaVuSerif-Bold", 18).get()));
    EXPECT_EQ(fontOfPangoFont(pangoFont), font); // cached on the Pango font
    PangoDecorationMetrics metrics = pangoDecorationMetrics(pangoFont);
    EXPECT_LT(metrics.underlinePosition, 0);
    EXPECT_GT(metrics.underlineThickness, 0);
    EXPECT_GT(metrics.strikethroughPosition, 0);
    EXPECT_GT(metrics.strikethroughThickness, 0);
    g_object_unref(pangoFont);

    for (const char* name : { "DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSansCondensed",
             "DejaVuSansCondensed-BoldOblique", "DejaVuSans-ExtraLight", "DejaVuSerif-Italic",
             "DejaVuSerifCondensed-Bold", "DejaVuSansMono-BoldOblique", "Helvetica-Bold" }) {
        SCOPED_TRACE(name);
        auto ours = Font::createWithName(name, 14.5);
        ASSERT_TRUE(ours);
        PangoFontDescription* description = pangoDescriptionOfFont(*ours);
        PangoFont* chosen = pango_context_load_font(context, description);
        pango_font_description_free(description);
        ASSERT_TRUE(chosen);
        Font* back = fontOfPangoFont(chosen);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->graphicsFont()->filePath(), ours->graphicsFont()->filePath());
        EXPECT_EQ(back->graphicsFont()->faceIndex(), ours->graphicsFont()->faceIndex());
        EXPECT_EQ(back->size(), 14.5);
        g_object_unref(chosen);
    }

    // Pango falls back to the emoji face for emoji; it comes back as ours, with its colour glyphs.
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* sans = pangoDescriptionOfFont(*named("DejaVuSans", 20));
    pango_layout_set_font_description(layout, sans);
    pango_font_description_free(sans);
    pango_layout_set_text(layout, "a \xF0\x9F\x98\x80", -1);
    std::vector<std::string> files;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter))
            if (Font* runFont = fontOfPangoFont(run->item->analysis.font))
                files.push_back(runFont->graphicsFont()->filePath());
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    g_object_unref(layout);
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(endsWith(files.front(), "DejaVuSans.ttf"));
    EXPECT_FALSE(named("DejaVuSans")->graphicsFont()->hasColorGlyphs());
    if (files.size() < 2 || !endsWith(files.back(), "NotoColorEmoji.ttf"))
        GTEST_SKIP() << "Pango found no emoji face (fonts-noto-color-emoji, scripts/packages.txt)";
}

TEST(FontManager, FontsRoundTripThroughKeyedArchivesKeepingStoredNames)
{
    auto installed = named("DejaVuSans-Bold", 14.5);
    // A font read from a document made where a face existed that this machine lacks.
    auto missing = Font::createWithStoredNames(
        named("DejaVuSans")->graphicsFont(), "QuorvaneMissing-Bold", "Quorvane Missing", "Quorvane Missing Bold", 16);
    ASSERT_TRUE(installed && missing);
    for (const Ref<Font>& font : { installed, missing }) {
        SCOPED_TRACE(font->fontName());
        Error error;
        Data archive = KeyedArchiver::archivedData(Value(font), &error);
        ASSERT_FALSE(archive.empty()) << error.description();
        Value read = KeyedUnarchiver::unarchivedValue(archive, { "NSFont" }, &error);
        auto back = objectCast<Font>(read.asObject());
        ASSERT_TRUE(back) << error.description();
        EXPECT_TRUE(back->isEqual(font.get())) << back->description();
        EXPECT_EQ(back->hash(), font->hash());
        EXPECT_EQ(back->fontName(), font->fontName());
        EXPECT_EQ(back->familyName(), font->familyName());
        EXPECT_EQ(back->displayName(), font->displayName());
        EXPECT_EQ(back->size(), font->size());
        EXPECT_EQ(KeyedArchiver::archivedData(Value(back)), archive); // written back as read
    }
    // Stored names tell a stand-in apart from the face it draws with.
    auto plain = Font::createWithGraphicsFont(missing->graphicsFont(), 16);
    EXPECT_FALSE(missing->isEqual(plain.get()));
    EXPECT_NE(missing->description().find("QuorvaneMissing-Bold"), std::string::npos);
}

// Archives come from files: a font without a name does not decode, a size that is not usable reads
// as 12, and a missing face without stored family or display names takes them from its name.
TEST(FontManager, FontArchivesWithBadOrMissingEntries)
{
    Value archive = KeyedArchiver::archivedPropertyList(Value(named("DejaVuSans", 12)));
    ASSERT_TRUE(archive.isDictionary());
    // The archive with the font's own entries changed.
    auto changed = [&](const std::function<void(Dictionary&)>& change, const char* renamed = "DejaVuSans") {
        Dictionary top = archive.asDictionary();
        Array objects = top["$objects"].asArray();
        for (Value& object : objects) {
            // Strings sit in the object table, referred to from the font's entries.
            if (object.isString() && object.asString() == "DejaVuSans") object = Value(renamed);
            if (object.isDictionary() && object.asDictionary().contains("NSName")) {
                Dictionary font = object.asDictionary();
                change(font);
                object = Value(std::move(font));
            }
        }
        top.set("$objects", Value(std::move(objects)));
        return Value(std::move(top));
    };
    auto read = [](const Value& changedArchive) {
        Error error;
        Value root = KeyedUnarchiver::unarchivedValueFromPropertyList(changedArchive, { "NSFont" }, &error);
        return Ref<Font>(objectCast<Font>(root.asObject()));
    };

    EXPECT_FALSE(read(changed([](Dictionary& d) { d.remove("NSName"); })));
    EXPECT_FALSE(read(changed([](Dictionary& d) { d.set("NSName", Value(int64_t(7))); })));
    for (double size : { std::numeric_limits<double>::quiet_NaN(), -3.0, 0.0 }) {
        SCOPED_TRACE(size);
        auto font = read(changed([&](Dictionary& d) { d.set("NSSize", Value(size)); }));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->size(), 12);
    }
    auto missing = read(changed(
        [](Dictionary& d) {
            d.remove("NSFamilyName");
            d.remove("NSDisplayName");
        },
        "QuorvaneMissing-Italic"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->hasStoredNames());
    EXPECT_EQ(missing->fontName(), "QuorvaneMissing-Italic");
    EXPECT_EQ(missing->familyName(), "QuorvaneMissing");
    EXPECT_EQ(missing->displayName(), "QuorvaneMissing-Italic");
    EXPECT_TRUE(missing->symbolicTraits() & FontTraitItalic); // its stand-in is the italic the name spells
}
