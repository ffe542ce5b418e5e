// Fonts at a size: a graphics font (the face) with a point size and a font matrix, measured in
// points (the original's CTFont; NSFont in the application layers).
//
//   auto font = plat::Font::createWithName("DejaVuSans", 12);
//   plat::Glyph g = font->glyphForCharacter(U'g');
//   plat::Ref<plat::Path> outline = font->createPathForGlyph(g, nullptr);   // points, y up
//
// A font's space: one unit is one point, y up from the baseline; the face's font units are
// scaled by size / unitsPerEm and then carried through the font matrix (identity unless given;
// a slanted or stretched font has another). Outlines, glyph boxes and advances are in that
// space. The descent is positive (distance below the baseline), as the original's is.
//
// Fonts are equal when their graphics fonts are equal and their sizes and matrices are the
// same. Immutable and safe to share between threads.
//
// A font read from a document whose face this machine lacks draws with a substitute face but
// keeps the names it was stored under (createWithStoredNames), so it is written back as read.
// Keyed archive: "NSName", "NSSize", and "NSFamilyName", "NSDisplayName" (read back as stored
// names when the named face is missing here).
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/text/GraphicsFont.h"

namespace plat {

class Font : public Object, public Coding {
    QUOR_OBJECT(Font, Object)
public:
    // By name (see GraphicsFont::createWithFontName: a missing name falls back, keeping the
    // name). A size of 0 or less means 12, as the original does.
    static Ref<Font> createWithName(std::string_view name, double size, const AffineTransform* matrix = nullptr);
    // The installed face of the family closest to the traits; null when the family is not
    // installed.
    static Ref<Font> createWithFamily(
        std::string_view family, uint32_t traits, double size, const AffineTransform* matrix = nullptr);
    static Ref<Font> createWithGraphicsFont(
        GraphicsFont* graphicsFont, double size, const AffineTransform* matrix = nullptr);
    // The font of the same family with the traits changed (`traits` replaces the bits of
    // `mask`), at the size (0: this font's) and matrix (null: this font's). Null when the
    // family has no face with those traits. A substitute changes the traits its requested name
    // spells ("Helvetica" made bold is "Helvetica-Bold") and draws with the matching
    // substitute face.
    Ref<Font> createCopyWithSymbolicTraits(
        double size, const AffineTransform* matrix, uint32_t traits, uint32_t mask) const;

    GraphicsFont* graphicsFont() const { return graphicsFont_.get(); }
    double size() const { return size_; }
    const AffineTransform& matrix() const { return matrix_; }
    // A substitute drawing with `graphicsFont` whose names are the stored ones (an empty name
    // keeps the face's).
    static Ref<Font> createWithStoredNames(
        GraphicsFont* graphicsFont, std::string fontName, std::string familyName, std::string displayName, double size);

    const std::string& fontName() const
    {
        return storedFontName_.empty() ? graphicsFont_->fontName() : storedFontName_;
    }
    const std::string& familyName() const
    {
        return storedFamilyName_.empty() ? graphicsFont_->familyName() : storedFamilyName_;
    }
    const std::string& displayName() const
    {
        return storedDisplayName_.empty() ? graphicsFont_->fullName() : storedDisplayName_;
    }
    // Whether the names are stored ones the face does not have.
    bool hasStoredNames() const { return !storedFontName_.empty(); }
    uint32_t symbolicTraits() const { return graphicsFont_->symbolicTraits(); }

    // Metrics in points.
    unsigned unitsPerEm() const { return unsigned(graphicsFont_->unitsPerEm()); }
    double ascent() const;
    double descent() const;
    double leading() const;
    double capHeight() const;
    double xHeight() const;
    Rect boundingBox() const;
    size_t glyphCount() const { return graphicsFont_->numberOfGlyphs(); }

    bool getGlyphsForCharacters(std::span<const char16_t> characters, Glyph* glyphs) const
    {
        return graphicsFont_->getGlyphsForCharacters(characters, glyphs);
    }
    Glyph glyphForCharacter(char32_t character) const { return graphicsFont_->glyphForCharacter(character); }
    // The glyphs' boxes in the font's space (each may be null); answers their union (null
    // when there is none). Glyph numbers the font lacks have empty boxes.
    Rect getBoundingRectsForGlyphs(std::span<const Glyph> glyphs, Rect* rects) const;
    // The glyphs' advances in the font's space (may be null); answers the sum of the widths.
    double getAdvancesForGlyphs(std::span<const Glyph> glyphs, Size* advances) const;
    // The outline in the font's space carried through `transform` (may be null): an empty
    // path for a glyph without contours, null for a glyph number the font lacks.
    Ref<Path> createPathForGlyph(Glyph glyph, const AffineTransform* transform) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    Ref<Object> copyObject() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    Font() = default;

private:
    double scale() const { return size_ / double(graphicsFont_->unitsPerEm()); }

    Ref<GraphicsFont> graphicsFont_;
    double size_ = 12;
    AffineTransform matrix_;
    std::string storedFontName_, storedFamilyName_, storedDisplayName_;
};

} // namespace plat
