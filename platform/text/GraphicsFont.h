// Graphics fonts: a font face without a size, the unit that glyph numbers, glyph outlines and
// the glyph caches belong to (the original's CGFont). Sizes and matrices belong to `Font`.
//
//   auto face = plat::GraphicsFont::createWithFontName("DejaVuSans-Bold");
//   plat::Glyph g = face->glyphForCharacter(U'A');
//   plat::Rect box;
//   face->getGlyphBBoxes({&g, 1}, &box);           // font units (face->unitsPerEm() to the em)
//
// Faces are found through fontconfig and read through FreeType. A name the machine lacks still
// gives a font: it keeps the requested name (fontName()) and draws with the face fontconfig
// chooses in its place (isSubstitute()). Measurements are in font units, y up from the
// baseline, as the font file has them; the descent is negative.
//
// Two graphics fonts are equal when they have the same name and the same face, so a font made
// twice by the same name is the same cache key. Immutable and safe to share between threads.
#pragma once

#include "platform/graphics/Path.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plat {

using Glyph = uint16_t;

struct FontFace;

// Symbolic traits, with the original's bit values.
enum FontSymbolicTraits : uint32_t {
    FontTraitItalic = 1u << 0,
    FontTraitBold = 1u << 1,
    FontTraitExpanded = 1u << 5, // the face's width class above normal
    FontTraitCondensed = 1u << 6, // below normal
    FontTraitMonoSpace = 1u << 10,
};

class GraphicsFont : public Object {
    QUOR_OBJECT(GraphicsFont, Object)
public:
    // By PostScript name ("DejaVuSans-Bold"), full name ("DejaVu Sans Bold") or family name
    // ("DejaVu Sans"); a name the machine lacks falls back to the face fontconfig matches for
    // the family and style the name spells, keeping the name. Null only for an empty name or
    // when no font is installed at all.
    static Ref<GraphicsFont> createWithFontName(std::string_view name);
    // The face of an installed family closest to `traits` (FontSymbolicTraits: bold, italic,
    // expanded and condensed count); null when the family is not installed.
    static Ref<GraphicsFont> createWithFamily(std::string_view family, uint32_t traits);
    // A face of a font file; null when the file cannot be read as a scalable font. `emboldened`:
    // drawn with synthetic bold (below).
    static Ref<GraphicsFont> createWithFile(const std::string& path, int faceIndex = 0, bool emboldened = false);

    // The name the font was asked for by (a substitute's requested name), else the face's
    // PostScript name.
    const std::string& fontName() const { return name_; }
    const std::string& postScriptName() const;
    // The family: the face's, or for a substitute the family its requested name spells.
    const std::string& familyName() const;
    const std::string& fullName() const;
    const std::string& styleName() const;
    bool isSubstitute() const { return substitute_; }
    // Synthetic bold: where fontconfig emboldens the face (bold asked of a family without a bold
    // face: a substitute for a bold name, or what Pango matched for a bold run), its outlines and
    // boxes are widened (FontFace::outline) and the font counts as bold. Advances stay the face's,
    // as Pango lays such text out. Part of the font's equality.
    bool isEmboldened() const { return emboldened_; }
    // The traits of the face (for a substitute: those its requested name spells, together
    // with the face's).
    uint32_t symbolicTraits() const;
    const std::string& filePath() const;
    int faceIndex() const;
    // Whether the face carries colour glyphs (bitmap strikes or colour layers, as emoji faces
    // do): those have no outlines, so only the platform's plain glyph call draws them.
    bool hasColorGlyphs() const;

    int unitsPerEm() const;
    int ascent() const;
    int descent() const;
    int leading() const;
    int capHeight() const;
    int xHeight() const;
    double italicAngle() const;
    Rect fontBBox() const;
    size_t numberOfGlyphs() const;

    // Control boxes of the glyphs' outlines in font units. False when some glyph number is not
    // in the font (its box is then empty); the others are filled all the same.
    bool getGlyphBBoxes(std::span<const Glyph> glyphs, Rect* boxes) const;
    // Horizontal advances in font units, with the same rule.
    bool getGlyphAdvances(std::span<const Glyph> glyphs, int* advances) const;
    // Glyphs for UTF-16 units; a surrogate pair gives its glyph at the first unit and 0 at the
    // second. False when some character has no glyph (0 in its place).
    bool getGlyphsForCharacters(std::span<const char16_t> characters, Glyph* glyphs) const;
    Glyph glyphForCharacter(char32_t character) const;
    // The glyph's outline in font units carried through `transform` (may be null): an empty
    // path for a glyph without contours (a space), null for a glyph number the font lacks.
    Ref<MutablePath> createPathForGlyph(Glyph glyph, const AffineTransform* transform = nullptr) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    Ref<Object> copyObject() const override;

    const FontFace& face() const { return *face_; }

    GraphicsFont() = default;

private:
    static Ref<GraphicsFont> make(std::shared_ptr<const FontFace> face, std::string name, bool substitute,
        std::string family, uint32_t traits, bool emboldened = false);

    std::shared_ptr<const FontFace> face_;
    std::string name_;
    std::string family_;
    uint32_t requestedTraits_ = 0;
    bool substitute_ = false;
    bool emboldened_ = false;
    size_t hash_ = 0; // fonts are cache keys: hashed once
};

} // namespace plat
