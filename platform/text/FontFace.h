// The font files behind fonts: faces loaded through FreeType and found through fontconfig.
// Internal to platform/text: fonts share one face per file and face index, loaded once and
// kept for the life of the process. Public headers never include this file (nor FreeType's or
// fontconfig's headers); the FreeType face stays inside FontFace.cpp.
#pragma once

#include "platform/graphics/Path.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

using Glyph = uint16_t;

// A face of a font file. Its facts are read once at load and never change; the FreeType face
// itself is used only under `lock` (FreeType faces are not safe for concurrent use).
struct FontFace {
    std::string path;
    int index = 0;

    std::string familyName;
    std::string styleName;
    std::string postScriptName;
    std::string fullName;
    uint32_t traits = 0; // FontSymbolicTraits (GraphicsFont.h)
    int weightClass = 400; // OS/2 usWeightClass: 100 thin … 400 regular, 700 bold … 900 black
    int widthClass = 5; // OS/2 usWidthClass: 1 ultra-condensed … 5 normal … 9 ultra-expanded
    bool oblique = false; // slanted by a style called oblique rather than italic
    bool hasColorGlyphs = false; // colour bitmaps or layers (emoji faces): drawn as images
    int unitsPerEm = 0;
    int ascent = 0; // font units, up from the baseline
    int descent = 0; // font units, negative below the baseline
    int lineGap = 0;
    int capHeight = 0;
    int xHeight = 0;
    double italicAngle = 0; // degrees, counter-clockwise from vertical
    Rect boundingBox; // font units
    size_t glyphCount = 0;

    // The glyph's control box in font units; false for glyph numbers the face lacks. A glyph
    // without contours (a space) has an empty box at the origin. `emboldened`: of the outline
    // widened as `outline` widens it.
    bool glyphBox(Glyph glyph, Rect& box, bool emboldened = false) const;
    // The horizontal advance in font units; false for glyph numbers the face lacks.
    bool glyphAdvance(Glyph glyph, int& advance) const;
    // The glyph for a Unicode scalar value; 0 when the face has none.
    Glyph glyphForCharacter(char32_t character) const;
    // The outline in font units carried through `transform` (may be null); an empty path for a
    // glyph without contours, null for glyph numbers the face lacks. `emboldened`: the outline
    // widened by a 24th of the em each way (FreeType's FT_Outline_EmboldenXY, the strength its
    // own synthetic bold and Cairo's take), for a face fontconfig emboldens.
    Ref<MutablePath> outline(Glyph glyph, const AffineTransform* transform, bool emboldened = false) const;

    // A colour glyph as a bitmap: premultiplied BGRA rows, top row first, and the box it fills
    // in em units (y up from the baseline).
    struct ColorBitmap {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        Rect box;
    };
    // The glyph's colour bitmap from the face's strike nearest `pixelsPerEm` (a face of colour
    // layers renders at that size, at most 256); false when the face has no colour for it.
    bool colorGlyph(Glyph glyph, double pixelsPerEm, ColorBitmap& bitmap) const;

    ~FontFace();

    mutable std::mutex lock;
    void* ftFace = nullptr; // FT_Face
};

// The face of a file (loaded on first use and shared); null when it cannot be read.
std::shared_ptr<const FontFace> fontFaceAt(const std::string& path, int index);

// Where a face lives.
struct FontLocation {
    std::string path;
    int index = 0;
    // Fontconfig draws this face emboldened for what was asked (FC_EMBOLDEN: bold asked of a
    // family without a bold face).
    bool embolden = false;
};

// The face whose PostScript name or full name is `name`, or the regular face of the family of
// that name; nothing when the machine has no such font.
std::optional<FontLocation> findFontNamed(std::string_view name);
// The face of `family` closest to the traits (bold, italic, expanded, condensed); nothing when
// no face of that family is installed, or (with `exactTraits`) none has the traits.
std::optional<FontLocation> findFontInFamily(std::string_view family, uint32_t traits, bool exactTraits);
// The face fontconfig chooses in place of a family the machine lacks (its best match for the
// family and traits, whatever family that is); nothing only when no font is installed at all.
std::optional<FontLocation> findSubstituteFont(std::string_view family, uint32_t traits);

// Every scalable face of an installed family (any of its names, without regard to case), by file
// and index so that the order does not depend on fontconfig's cache; empty for a family the
// machine lacks.
std::vector<FontLocation> facesOfFamily(std::string_view family);
// The sorted, distinct families of the installed scalable faces.
std::vector<std::string> installedFontFamilies();

// The family and traits a font name spells: "Helvetica-BoldOblique" gives "Helvetica", bold
// and italic. Names without a hyphen are their own family.
void parseFontName(std::string_view name, std::string& family, uint32_t& traits);

} // namespace plat
