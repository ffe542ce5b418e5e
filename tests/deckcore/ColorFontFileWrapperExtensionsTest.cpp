/*
 * Checks colours, fonts and file wrappers against the texts, dictionaries and property lists they
 * are stored as. The colour and font tests run tables of stored inputs with the values expected
 * from them, including missing and malformed parts. The wrapper tests build files and folders in
 * memory and write one property list to disk, where Python reads it as an independent check. Font
 * results depend on the system: the table expects DejaVu to be installed and Helvetica not to be.
 */
#include "FolderFixture.h"
#include "deckcore/util/graphics/NSColor+KXExtensions.h"
#include "deckcore/util/graphics/NSColor+KXGradientColorSupport.h"
#include "deckcore/util/system/NSFileWrapper+KXExtensions.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace plat;

// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; the leak checker ignores allocations made inside fontconfig (and only there).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Fits colours with four components, alpha last. The size is asserted before indexing, and a
// failed ASSERT leaves only this helper, not the test that called it.
void expectColor(const Ref<Color>& color, double r, double g, double b, double a)
{
    ASSERT_TRUE(color);
    auto c = color->components();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_NEAR(c[0], r, 1e-6);
    EXPECT_NEAR(c[1], g, 1e-6);
    EXPECT_NEAR(c[2], b, 1e-6);
    EXPECT_NEAR(c[3], a, 1e-6);
}

} // namespace

TEST(ColorFontFileWrapperExtensions, ColoursReadFromTheirStoredTexts)
{
    // A leading "g" spreads one grey value over red, green and blue, with an optional alpha after
    // it. Missing colour parts become 0 and a missing alpha 1, and a fifth number is ignored. A
    // word that is no number reads as 0 but keeps its place, so "1 x 0.5" has green 0 and blue
    // 0.5.
    struct Case {
        const char* text;
        double r, g, b, a;
    } cases[] = {
        { "g0.5", 0.5, 0.5, 0.5, 1 },
        { "g0.5 0.25", 0.5, 0.5, 0.5, 0.25 },
        { "", 0, 0, 0, 1 },
        { "0.1 0.2 0.3 0.4 0.9", 0.1, 0.2, 0.3, 0.4 },
        { "0.1 0.2", 0.1, 0.2, 0, 1 },
        { "1 x 0.5", 1, 0, 0.5, 1 },
        { "g", 0, 0, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto color = quorColorWithString(std::string(c.text));
        expectColor(color, c.r, c.g, c.b, c.a);
        // Grey texts also end up in device RGB, unlike grey dictionaries, which give a monochrome
        // colour.
        EXPECT_EQ(color->colorSpace(), ColorSpace::deviceRGB().get());
    }
    // No text gives no colour, while the empty text in the table gives opaque black.
    EXPECT_FALSE(quorColorWithString(std::nullopt));

    // Written with six decimals and read back, in any locale's stead.
    auto color = Color::createDeviceRGB(0.2, 0.4, 0.6, 0.8);
    EXPECT_EQ(quorStringRepresentation(*color), "0.200000 0.400000 0.600000 0.800000");
    expectColor(quorColorWithString(quorStringRepresentation(*color)), 0.2, 0.4, 0.6, 0.8);
    // The grey value is written three times, so the text has the same four numbers as that of an
    // RGB colour.
    EXPECT_EQ(quorStringRepresentation(*Color::createDeviceGray(1, 0.5)), "1.000000 1.000000 1.000000 0.500000");
}

TEST(ColorFontFileWrapperExtensions, ColoursReadFromTheirDictionaries)
{
    auto grey = quorColorWithDictionary(Value::dict({ { "w", 1 } }));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->colorSpace()->model(), ColorSpaceModel::Monochrome);
    EXPECT_EQ(grey->components()[0], 1);
    EXPECT_EQ(grey->alpha(), 0); // no "a": transparent
    // "b" is left out and reads as 0.
    auto rgb = quorColorWithDictionary(Value::dict({ { "r", 1 }, { "g", 0.5 }, { "a", 1 } }));
    expectColor(rgb, 1, 0.5, 0, 1);
    EXPECT_EQ(rgb->colorSpace()->model(), ColorSpaceModel::RGB);
    EXPECT_FLOAT_EQ(quorValueForColorComponentName("g", Value::dict({ { "g", 0.25 } })), 0.25f);
    EXPECT_EQ(quorValueForColorComponentName("g", Value::dict({ { "g", "text" } })), 0.0f);
    // A value that is no dictionary still gives a colour, with each component 0 and so fully
    // transparent; the empty text, by contrast, gives alpha 1.
    expectColor(quorColorWithDictionary(Value("not a dictionary")), 0, 0, 0, 0);

    // No gradient colour class is loaded here: no colour is one.
    auto plain = Color::createSRGB(1, 0, 0);
    EXPECT_EQ(quorGradientColor(plain.get()), nullptr);
    EXPECT_EQ(quorGradientColor(nullptr), nullptr);
}

TEST(ColorFontFileWrapperExtensions, FontsAreRebuiltFromTheirStoredDictionaries)
{
    // The stored name is read for style words set off by hyphens: "Bold-Italic" gives both traits
    // and finds the BoldOblique face, although the face has another name. A null size stands for a
    // missing key and leads to 11 points. With replacement allowed, "Helvetica-Bold" keeps its
    // name, while an unknown family falls back to Helvetica without traits.
    struct Case {
        const char* family;
        const char* name;
        Value size;
        bool replacement;
        const char* expectedName; // null: no font
        double expectedSize;
        uint32_t traits;
    } cases[] = {
        { "DejaVu Sans", "DejaVuSans-Bold", Value(), false, "DejaVuSans-Bold", 11, FontTraitBold },
        { "DejaVu Sans", "DejaVuSans-Bold-Italic", Value(14), false, "DejaVuSans-BoldOblique", 14,
            FontTraitBold | FontTraitItalic },
        { "DejaVu Sans", "DejaVuSans-BoldItalic", Value(9.5), false, "DejaVuSans", 9.5, 0 }, // one word: neither
        { "DejaVu Serif", "DejaVuSerif", Value(12), false, "DejaVuSerif", 12, 0 },
        { "Helvetica", "Helvetica-Bold", Value(), false, nullptr, 0, 0 }, // not installed, no replacement
        { "Helvetica", "Helvetica-Bold", Value(), true, "Helvetica-Bold", 11, FontTraitBold },
        { "No Such Family", "Whatever", Value(20), true, "Helvetica", 20, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.name);
        Value description = Value::dict({ { KXFontFamilyNameKey, c.family }, { KXFontNameKey, c.name } });
        // Set only when the case has a size, so that the default is tested with the key absent,
        // not with a null under it.
        if (!c.size.isNull()) description.mutableDictionary().set(KXFontPointSizeKey, c.size);
        // Passing a second argument is what allows a substitute; without it a family that isn't
        // installed gives no font.
        Ref<Font> font = c.replacement ? convertedFontWithDictionary(description, std::string("Any"))
                                       : convertedFontWithDictionary(description);
        if (!c.expectedName) {
            EXPECT_FALSE(font);
            continue;
        }
        ASSERT_TRUE(font);
        EXPECT_EQ(font->fontName(), c.expectedName);
        EXPECT_EQ(font->size(), c.expectedSize);
        // Masked so that other trait bits a face may report don't affect the comparison.
        EXPECT_EQ(font->symbolicTraits() & (FontTraitBold | FontTraitItalic), c.traits);
        // Glyph 0 is the missing-glyph slot, so a nonzero index shows that the face really covers
        // the letter.
        EXPECT_NE(font->glyphForCharacter(U'K'), 0); // a face that draws, substitute or not
    }
    EXPECT_FALSE(convertedFontWithDictionary(Value()));
    EXPECT_EQ(systemQuorFontSizeForControlSize(KXControlSizeRegular), 13);
    EXPECT_EQ(systemQuorFontSizeForControlSize(KXControlSizeSmall), 11);
    EXPECT_EQ(systemQuorFontSizeForControlSize(KXControlSizeMini), 9);
    // A size that is none of the three known ones gives 0, not a default.
    EXPECT_EQ(systemQuorFontSizeForControlSize(7), 0);
}

TEST(ColorFontFileWrapperExtensions, SingleDictionaryWrappersAreReadablePropertyLists)
{
    Value dictionary
        = Value::dict({ { "name", "Card 1" }, { "size", Value::array({ 320, 240 }) }, { "visible", true } });
    Ref<FileWrapper> wrapper = fileWrapperWithQuorDictionary(dictionary);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(quorDictionaryRepresentation(*wrapper), dictionary);

    // Python's plistlib reads what was written.
    folder_fixture::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string path = folder / "Card.plist";
    ASSERT_TRUE(wrapper->writeToPath(path));
    if (std::string_view(QUOR_PYTHON).empty()) GTEST_SKIP() << "no Python";
    // The path travels as an argument, not inside the program text, so it needs no quoting. The
    // three values cover a text, an array element and a boolean, which Python prints as True.
    std::optional<std::string> printed = testsupport::runPython({ "-c",
        "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(d['name'], d['size'][1], d['visible'])",
        path });
    ASSERT_TRUE(printed) << "Python could not read the file";
    EXPECT_EQ(*printed, "Card 1 240 True\n");

    // Roots that are not dictionaries, and contents that are no property list, give none.
    Value array = Value::array({ 1, 2 });
    // In turn: an XML list, a binary text, bytes in neither format, and an empty file. Each must
    // read as null.
    for (const Data& contents : { PropertyList::writeXML(array), PropertyList::writeBinary(Value("text")),
             Data(std::string_view("not a property list")), Data() }) {
        EXPECT_TRUE(quorDictionaryRepresentation(*FileWrapper::regularFileWithContents(contents)).isNull());
    }
    // Binary dictionaries read too; no dictionary makes an empty file; others make none.
    EXPECT_EQ(
        quorDictionaryRepresentation(*FileWrapper::regularFileWithContents(PropertyList::writeBinary(dictionary))),
        dictionary);
    // Null and a wrong type are told apart: null gives a wrapper with empty contents, which reads
    // back as null, while an array gives no wrapper.
    Ref<FileWrapper> empty = fileWrapperWithQuorDictionary(Value());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->regularFileContents().empty());
    EXPECT_FALSE(fileWrapperWithQuorDictionary(array));
}

TEST(ColorFontFileWrapperExtensions, WrapperTreesAreWalkedByPath)
{
    // Names the wrapper it is handed and returns the same object, so a wrapper can be named while
    // the tree is being built.
    auto named = [](Ref<FileWrapper> w, const std::string& name) {
        w->setPreferredFilename(name);
        return w;
    };
    // The preferred name has the marker in it, but the folder below files this wrapper under plain
    // "Card.plist". The path list further down is expected to show the preferred name.
    auto card = named(FileWrapper::regularFileWithContents(Data(std::string_view("x"))),
        std::string("2") + KXFileWrapperUniquingMarker + "Card.plist");
    auto image = named(FileWrapper::regularFileWithContents(Data(std::string_view("y"))), "image.png");
    auto cards
        = named(FileWrapper::directoryWithFileWrappers({ { "Card.plist", card }, { "image.png", image } }), "Cards");
    auto info = named(FileWrapper::regularFileWithContents(Data(std::string_view("z"))), "Info.plist");
    auto root
        = named(FileWrapper::directoryWithFileWrappers({ { "Cards", cards }, { "Info.plist", info } }), "Stack.qstack");

    EXPECT_EQ(originalPreferredQuorFilename(*card), "Card.plist");
    EXPECT_EQ(originalPreferredQuorFilename(*info), "Info.plist");
    // With two markers there is no single original name to cut out, so the whole preferred name
    // comes back unchanged.
    auto twice = named(FileWrapper::regularFileWithContents(Data()),
        std::string("a") + KXFileWrapperUniquingMarker + "b" + KXFileWrapperUniquingMarker + "c");
    EXPECT_EQ(originalPreferredQuorFilename(*twice), twice->preferredFilename());

    // Comparing pointers shows that the lookup returns the wrapper in the tree itself, not a copy.
    EXPECT_EQ(quorWrapperForPath(*root, "Cards/image.png"), image.get());
    EXPECT_EQ(quorWrapperForPath(*root, "Cards"), cards.get());
    // An empty path has no step to take and ends at the starting wrapper.
    EXPECT_EQ(quorWrapperForPath(*root, ""), root.get());
    EXPECT_EQ(quorWrapperForPath(*root, "Cards/missing.png"), nullptr);
    // "Info.plist" is a regular file, so a path that goes on below it gives null, as a missing
    // name does.
    EXPECT_EQ(quorWrapperForPath(*root, "Info.plist/deeper"), nullptr);

    // Only regular files are listed, each with the names of the folders above it, starting with
    // the root's own. The folder "Cards" shows up as part of its files' paths but has no entry of
    // its own.
    std::vector<std::string> expected = { "Stack.qstack/Cards/" + card->preferredFilename(),
        "Stack.qstack/Cards/image.png", "Stack.qstack/Info.plist" };
    EXPECT_EQ(quorWrapperContents(*root), expected);
    EXPECT_EQ(quorWrapperContentsWithRootWrapperPath(*cards, "x").size(), 2u);
}
