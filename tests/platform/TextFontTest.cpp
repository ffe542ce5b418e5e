/*
 * Checks font lookup, equality, metrics, outlines and the mapping from characters to glyphs
 * against installed DejaVu faces. A GraphicsFont is a face measured in font units; a Font puts a
 * size and an optional matrix on top, so several tests ask both and compare the results through
 * the factor size / unitsPerEm. Lookup by an unknown name gives a substitute that keeps the name
 * asked for, while an unknown family or file gives null.
 */
#include "platform/text/Font.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

// The DejaVu fonts of fonts-dejavu-core: the only faces the tests rely on.
namespace {

constexpr const char* kSans = "DejaVuSans";
constexpr const char* kSansFile = "DejaVuSans.ttf";

// The folder of a font file differs between systems, so only the end of the path is compared. The
// size test must come first: with a shorter s the subtraction would wrap round and compare would
// throw.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(TextFont, FindsFacesByPostScriptFullAndFamilyName)
{
    struct Case {
        const char* query;
        const char* name;
        const char* file;
    } cases[] = {
        { "DejaVuSans", kSans, kSansFile }, // PostScript name
        { "DejaVu Sans", kSans, kSansFile }, // family: its regular face
        { "DejaVu Sans Bold", "DejaVuSans-Bold", "DejaVuSans-Bold.ttf" }, // full name
        { "DejaVuSans-Bold", "DejaVuSans-Bold", "DejaVuSans-Bold.ttf" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto font = GraphicsFont::createWithFontName(c.query);
        ASSERT_TRUE(font);
        EXPECT_FALSE(font->isSubstitute());
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_EQ(font->familyName(), "DejaVu Sans");
        EXPECT_TRUE(endsWith(font->filePath(), c.file)) << font->filePath();
    }
    EXPECT_TRUE(GraphicsFont::createWithFontName("DejaVuSans-Bold")->symbolicTraits() & FontTraitBold);
    // An empty name gives null, unlike an unknown one, for which a substitute is found.
    EXPECT_FALSE(GraphicsFont::createWithFontName(""));
    // The path comes from a lookup, so the test need not know where the fonts are installed.
    auto file = GraphicsFont::createWithFile(GraphicsFont::createWithFontName(kSans)->filePath());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fontName(), kSans);
    EXPECT_FALSE(GraphicsFont::createWithFile("/nonexistent/font.ttf"));
}

TEST(TextFont, EqualityIsByNameAndFaceSoItServesAsACacheKey)
{
    auto a = GraphicsFont::createWithFontName("DejaVuSans");
    auto b = GraphicsFont::createWithFontName("DejaVu Sans");
    auto bold = GraphicsFont::createWithFontName("DejaVuSans-Bold");
    ASSERT_TRUE(a && b && bold);
    // Two lookups make two objects, so equality cannot rest on the address. Equal fonts must also
    // have equal hashes, or a hashed cache would miss them.
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(bold.get()));

    // A substitute is not the face it stands in with: it keeps its own name.
    auto substitute = GraphicsFont::createWithFontName("NoSuchFamilyAnywhere");
    ASSERT_TRUE(substitute);
    EXPECT_FALSE(substitute->isEqual(a.get()));

    auto f12 = Font::createWithGraphicsFont(a.get(), 12);
    auto g12 = Font::createWithName("DejaVuSans", 12);
    auto f13 = Font::createWithGraphicsFont(a.get(), 13);
    // The members are a, b, c, d, tx, ty. With c = 0.2 a point moves right by a fifth of its
    // height.
    AffineTransform slant { 1, 0, 0.2, 1, 0, 0 };
    auto slanted = Font::createWithGraphicsFont(a.get(), 12, &slant);
    EXPECT_TRUE(f12->isEqual(g12.get()));
    EXPECT_EQ(f12->hash(), g12->hash());
    // For a Font the size and the matrix count as well as the face: 12 against 13, or upright
    // against slanted, are different fonts.
    EXPECT_FALSE(f12->isEqual(f13.get()));
    EXPECT_FALSE(f12->isEqual(slanted.get()));
}

TEST(TextFont, AMissingNameKeepsItsNameAndFallsBackToAnInstalledFace)
{
    auto font = Font::createWithName("Helvetica-BoldOblique", 14);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), "Helvetica-BoldOblique");
    EXPECT_EQ(font->familyName(), "Helvetica");
    EXPECT_TRUE(font->graphicsFont()->isSubstitute());
    // The traits follow the name asked for, whatever face stands in. The mask leaves other trait
    // bits out of the comparison.
    EXPECT_EQ(font->symbolicTraits() & (FontTraitBold | FontTraitItalic), FontTraitBold | FontTraitItalic);
    EXPECT_GT(font->unitsPerEm(), 0u);
    // Glyph 0 is the one for missing characters, so another number with a filled outline shows
    // that the fallback face can really draw the letter.
    Glyph a = font->glyphForCharacter(U'A');
    EXPECT_NE(a, 0);
    auto outline = font->createPathForGlyph(a, nullptr);
    ASSERT_TRUE(outline);
    EXPECT_FALSE(outline->isEmpty());

    // Made bold again from the plain name: the name spells the traits.
    auto plain = Font::createWithName("Helvetica", 11);
    // Size 0 keeps the size of the font copied, here 11. The last two arguments are the trait
    // values and the mask of the traits to change.
    auto bold = plain->createCopyWithSymbolicTraits(0, nullptr, FontTraitBold, FontTraitBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->fontName(), "Helvetica-Bold");
    EXPECT_EQ(bold->size(), 11);
    EXPECT_TRUE(bold->symbolicTraits() & FontTraitBold);
}

TEST(TextFont, FamilyAndTraitsChooseTheFace)
{
    struct Case {
        uint32_t traits;
        const char* name;
    } cases[] = {
        { 0, "DejaVuSans" },
        { FontTraitBold, "DejaVuSans-Bold" },
        { FontTraitItalic, "DejaVuSans-Oblique" },
        { FontTraitBold | FontTraitItalic, "DejaVuSans-BoldOblique" },
    };
    for (const Case& c : cases) {
        auto font = Font::createWithFamily("DejaVu Sans", c.traits, 10);
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_EQ(font->symbolicTraits() & (FontTraitBold | FontTraitItalic), c.traits) << c.name;
    }
    EXPECT_FALSE(Font::createWithFamily("No Such Family", 0, 10));

    auto sans = Font::createWithFamily("DejaVu Sans", 0, 10);
    // With the mask ~0u the whole set of traits is replaced by bold and italic, not just the two
    // bits.
    auto boldItalic = sans->createCopyWithSymbolicTraits(0, nullptr, FontTraitBold | FontTraitItalic, ~0u);
    ASSERT_TRUE(boldItalic);
    EXPECT_EQ(boldItalic->fontName(), "DejaVuSans-BoldOblique");
    auto mono = Font::createWithFamily("DejaVu Sans Mono", 0, 10);
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono->symbolicTraits() & FontTraitMonoSpace);
}

TEST(TextFont, MetricsScaleWithTheSizeFromFontUnits)
{
    auto face = GraphicsFont::createWithFontName(kSans);
    ASSERT_TRUE(face);
    ASSERT_GT(face->unitsPerEm(), 0);
    EXPECT_GT(face->ascent(), 0);
    EXPECT_LT(face->descent(), 0);
    for (double size : { 12.0, 36.0 }) {
        auto font = Font::createWithGraphicsFont(face.get(), size);
        // Font units to points: in a face of 2048 units per em, size 12 turns 1024 units into 6.
        double scale = size / face->unitsPerEm();
        EXPECT_DOUBLE_EQ(font->ascent(), face->ascent() * scale);
        // The face gives its descent as a negative height below the baseline, the Font as a
        // positive distance, hence the minus sign.
        EXPECT_DOUBLE_EQ(font->descent(), -face->descent() * scale);
        EXPECT_GT(font->capHeight(), 0);
        EXPECT_LT(font->xHeight(), font->capHeight());
        Glyph glyphs[] = { face->glyphForCharacter(U'W'), face->glyphForCharacter(U'i') };
        int units[2];
        ASSERT_TRUE(face->getGlyphAdvances(glyphs, units));
        Size advances[2];
        // The return value is the sum of the advances, and the single ones go into the array.
        double total = font->getAdvancesForGlyphs(glyphs, advances);
        EXPECT_DOUBLE_EQ(advances[0].width, units[0] * scale);
        EXPECT_DOUBLE_EQ(total, (units[0] + units[1]) * scale);
        Rect boxes[2];
        face->getGlyphBBoxes(glyphs, boxes);
        Rect rects[2];
        font->getBoundingRectsForGlyphs(glyphs, rects);
        EXPECT_NEAR(rects[0].size.height, boxes[0].size.height * scale, 1e-9);
    }
    // Size 0 is not kept when a font is created: it becomes 12.
    EXPECT_EQ(Font::createWithGraphicsFont(face.get(), 0)->size(), 12);
}

TEST(TextFont, OutlinesFollowTheFontSpaceAndSpacesAreEmpty)
{
    auto face = GraphicsFont::createWithFontName(kSans);
    Glyph h = face->glyphForCharacter(U'H');
    Rect box;
    ASSERT_TRUE(face->getGlyphBBoxes({ &h, 1 }, &box));
    auto units = face->createPathForGlyph(h);
    ASSERT_TRUE(units);
    Rect ub = units->boundingBox();
    EXPECT_DOUBLE_EQ(ub.origin.x, box.origin.x);
    EXPECT_DOUBLE_EQ(ub.size.height, box.size.height);

    // In em units through the inverse of size and matrix, whatever the font's size and matrix.
    AffineTransform slant { 1, 0, 0.25, 1, 0, 0 };
    auto font = Font::createWithGraphicsFont(face.get(), 20, &slant);
    // The matrix passed to createPathForGlyph works on the outline after the font's own size and
    // slant. Undoing the slant and dividing by 20 therefore leaves em units: a point at u font
    // units comes out at u / unitsPerEm.
    AffineTransform toEm = transformInvert(slant);
    toEm = { toEm.a / 20, toEm.b / 20, toEm.c / 20, toEm.d / 20, toEm.tx / 20, toEm.ty / 20 };
    auto em = font->createPathForGlyph(h, &toEm);
    ASSERT_TRUE(em);
    Rect eb = em->boundingBox();
    EXPECT_NEAR(eb.size.height, box.size.height / face->unitsPerEm(), 1e-9);
    EXPECT_NEAR(eb.origin.x, box.origin.x / face->unitsPerEm(), 1e-9);
    // The font's own space has the slant.
    auto slanted = font->createPathForGlyph(h, nullptr);
    // The slant pushes the top of the H right by a quarter of its height. The upright width at
    // this size is eb's width times 20, and the slanted box must exceed it by more than 1.
    EXPECT_GT(slanted->boundingBox().size.width, eb.size.width * 20 + 1);

    Glyph space = face->glyphForCharacter(U' ');
    // The space has a glyph of its own, so the empty path below means a glyph without an outline.
    // A glyph that does not exist gives null instead.
    ASSERT_NE(space, 0);
    auto empty = face->createPathForGlyph(space);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    // Starts as a box that is not empty, so the check shows that the call really wrote to it.
    Rect spaceBox { 1, 1, 1, 1 };
    EXPECT_TRUE(face->getGlyphBBoxes({ &space, 1 }, &spaceBox));
    EXPECT_TRUE(rectIsEmpty(spaceBox));

    // Glyph numbers start at 0, so the count is the first number past the end; 0xFFFF is the
    // largest that 16 bits hold.
    Glyph outOfRange[] = { Glyph(face->numberOfGlyphs()), 0xFFFF };
    for (Glyph g : outOfRange) {
        EXPECT_FALSE(face->createPathForGlyph(g));
        Rect r;
        EXPECT_FALSE(face->getGlyphBBoxes({ &g, 1 }, &r));
        // Preset to 7 to show that a failed call still sets the advance to 0.
        int advance = 7;
        EXPECT_FALSE(face->getGlyphAdvances({ &g, 1 }, &advance));
        EXPECT_EQ(advance, 0);
    }
}

TEST(TextFont, GlyphsForCharactersHandleSurrogatePairsAndMissingCharacters)
{
    auto face = GraphicsFont::createWithFontName(kSans);
    // U+1D400 less 0x10000 is 0xD400. Its upper ten bits, 0x35, give 0xD835 and its lower ten, 0,
    // give 0xDC00. The output keeps one place for each UTF-16 unit: the pair's glyph stands at the
    // first half and 0 at the second, so the b stays at index 3.
    const char16_t text[] = { u'A', 0xD835, 0xDC00, u'b' }; // A, MATHEMATICAL BOLD CAPITAL A, b
    Glyph glyphs[4];
    face->getGlyphsForCharacters(text, glyphs);
    EXPECT_EQ(glyphs[0], face->glyphForCharacter(U'A'));
    EXPECT_EQ(glyphs[1], face->glyphForCharacter(U'\U0001D400'));
    EXPECT_EQ(glyphs[2], 0);
    EXPECT_EQ(glyphs[3], face->glyphForCharacter(U'b'));

    const char16_t missing[] = { u'a', 0xE000, 0xDC00 }; // a private-use character, a lone low surrogate
    Glyph out[3];
    // One character without a glyph makes the result false, but the array is still filled, so the
    // a before it keeps its glyph.
    EXPECT_FALSE(face->getGlyphsForCharacters(missing, out));
    EXPECT_NE(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

// A family without a bold face: fontconfig emboldens its regular face when bold is asked of it,
// and so do we. A family with a bold face takes that face as it is.
TEST(TextFont, BoldAskedOfAFamilyWithoutABoldFaceIsEmboldened)
{
    auto regular = Font::createWithFamily("DejaVu Math TeX Gyre", 0, 40);
    // The name is taken apart into family and trait. The family has no such face, so the font
    // counts as a substitute and shares the regular face's file; the weight comes from emboldening
    // alone.
    auto bold = Font::createWithName("DejaVu Math TeX Gyre-Bold", 40);
    ASSERT_TRUE(regular && bold) << "fonts-dejavu-extra is not installed";
    ASSERT_EQ(regular->familyName(), "DejaVu Math TeX Gyre");
    EXPECT_FALSE(regular->graphicsFont()->isEmboldened());
    EXPECT_TRUE(bold->graphicsFont()->isSubstitute());
    EXPECT_TRUE(bold->graphicsFont()->isEmboldened());
    EXPECT_EQ(bold->graphicsFont()->filePath(), regular->graphicsFont()->filePath());
    EXPECT_TRUE(bold->symbolicTraits() & FontTraitBold);
    // The same face unemboldened is another font (glyph caches key on it).
    auto plainFace = GraphicsFont::createWithFile(bold->graphicsFont()->filePath(), bold->graphicsFont()->faceIndex());
    // The last argument asks for emboldening. File and face index are the same as above, so only
    // this flag can make the two unequal.
    auto boldFace
        = GraphicsFont::createWithFile(bold->graphicsFont()->filePath(), bold->graphicsFont()->faceIndex(), true);
    EXPECT_FALSE(plainFace->isEqual(boldFace.get()));
    EXPECT_NE(plainFace->hash(), boldFace->hash());

    // Outlines and boxes widen by about a 24th of the em; advances stay the face's.
    const Glyph h = regular->glyphForCharacter(U'H');
    Rect regularBox = regular->createPathForGlyph(h, nullptr)->boundingBox();
    Rect boldBox = bold->createPathForGlyph(h, nullptr)->boundingBox();
    // At size 40 the H grows by 40 / 24, about 1.67. The tolerance of 0.2 allows for how the
    // outline is widened.
    EXPECT_NEAR(boldBox.size.width - regularBox.size.width, 40.0 / 24, 0.2);
    Rect faceBox;
    ASSERT_TRUE(bold->graphicsFont()->getGlyphBBoxes({ &h, 1 }, &faceBox));
    // The face's own box is widened too. Scaled from font units by 40 / unitsPerEm, it must agree
    // with the box of the outline.
    EXPECT_NEAR(faceBox.size.width * 40 / bold->unitsPerEm(), boldBox.size.width, 0.05);
    Size regularAdvance, boldAdvance;
    regular->getAdvancesForGlyphs({ &h, 1 }, &regularAdvance);
    bold->getAdvancesForGlyphs({ &h, 1 }, &boldAdvance);
    // Equal advances mean that emboldening does not move the glyphs that follow in a line.
    EXPECT_EQ(boldAdvance.width, regularAdvance.width);

    // A space has no outline to widen.
    const Glyph space = bold->glyphForCharacter(U' ');
    EXPECT_TRUE(bold->createPathForGlyph(space, nullptr)->isEmpty());

    // A family with a bold face is not emboldened.
    auto sansBold = Font::createWithName("DejaVu Sans-Bold", 40);
    ASSERT_TRUE(sansBold);
    EXPECT_FALSE(sansBold->graphicsFont()->isEmboldened());
    EXPECT_EQ(sansBold->graphicsFont()->postScriptName(), "DejaVuSans-Bold");
}
