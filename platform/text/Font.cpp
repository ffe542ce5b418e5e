#include "platform/text/Font.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/text/FontFace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace plat {

QUOR_DEFINE_CLASS(Font, "plat::Font", [](Class& c) {
    c.adopt(Coding::protocol());
    c.alias("NSFont");
    // Archived under the platform's class name, which readers of the format know.
    setArchivedClassName(c, "NSFont");
})

namespace {

// A box in font units, scaled to the font's size and carried through its matrix.
Rect scaledBox(const Rect& box, double s, const AffineTransform& matrix)
{
    return rectApplyTransform(
        Rect(box.origin.x * s, box.origin.y * s, box.size.width * s, box.size.height * s), matrix);
}

} // namespace

Ref<Font> Font::createWithGraphicsFont(GraphicsFont* graphicsFont, double size, const AffineTransform* matrix)
{
    if (!graphicsFont || graphicsFont->unitsPerEm() <= 0) return {};
    auto font = make<Font>();
    font->graphicsFont_ = graphicsFont;
    // Sizes that are not finite would carry every outline and metric to infinity.
    font->size_ = std::isfinite(size) && size > 0 ? size : 12;
    if (matrix) font->matrix_ = *matrix;
    return font;
}

Ref<Font> Font::createWithName(std::string_view name, double size, const AffineTransform* matrix)
{
    auto graphicsFont = GraphicsFont::createWithFontName(name);
    return createWithGraphicsFont(graphicsFont.get(), size, matrix);
}

Ref<Font> Font::createWithFamily(std::string_view family, uint32_t traits, double size, const AffineTransform* matrix)
{
    auto graphicsFont = GraphicsFont::createWithFamily(family, traits);
    return createWithGraphicsFont(graphicsFont.get(), size, matrix);
}

Ref<Font> Font::createCopyWithSymbolicTraits(
    double size, const AffineTransform* matrix, uint32_t traits, uint32_t mask) const
{
    constexpr uint32_t styleBits = FontTraitBold | FontTraitItalic;
    uint32_t wanted = ((symbolicTraits() & ~mask) | (traits & mask)) & styleBits;
    double newSize = size > 0 ? size : size_;
    const AffineTransform* newMatrix = matrix ? matrix : &matrix_;
    Ref<GraphicsFont> graphicsFont;
    if (graphicsFont_->isSubstitute()) {
        // The requested name's family with a style that spells the traits; it falls back to
        // the substitute face of those traits.
        std::string name = graphicsFont_->familyName();
        if (wanted == FontTraitBold)
            name += "-Bold";
        else if (wanted == FontTraitItalic)
            name += "-Italic";
        else if (wanted == styleBits)
            name += "-BoldItalic";
        graphicsFont = GraphicsFont::createWithFontName(name);
    } else {
        graphicsFont = GraphicsFont::createWithFamily(graphicsFont_->familyName(), wanted);
        if (graphicsFont && (graphicsFont->symbolicTraits() & styleBits) != wanted) return {};
    }
    return createWithGraphicsFont(graphicsFont.get(), newSize, newMatrix);
}

double Font::ascent() const { return graphicsFont_->ascent() * scale(); }
double Font::descent() const { return -graphicsFont_->descent() * scale(); }
double Font::leading() const { return std::max(0, graphicsFont_->leading()) * scale(); }
double Font::capHeight() const { return graphicsFont_->capHeight() * scale(); }
double Font::xHeight() const { return graphicsFont_->xHeight() * scale(); }

Rect Font::boundingBox() const { return scaledBox(graphicsFont_->fontBBox(), scale(), matrix_); }

Rect Font::getBoundingRectsForGlyphs(std::span<const Glyph> glyphs, Rect* rects) const
{
    Rect all = rectNull();
    double s = scale();
    for (size_t i = 0; i < glyphs.size(); ++i) {
        Rect box;
        graphicsFont_->getGlyphBBoxes(glyphs.subspan(i, 1), &box);
        Rect r = rectIsEmpty(box) ? Rect() : scaledBox(box, s, matrix_);
        if (rects) rects[i] = r;
        if (!rectIsEmpty(r)) all = rectUnion(all, r);
    }
    return all;
}

double Font::getAdvancesForGlyphs(std::span<const Glyph> glyphs, Size* advances) const
{
    double total = 0;
    double s = scale();
    for (size_t i = 0; i < glyphs.size(); ++i) {
        int advance = 0;
        graphicsFont_->getGlyphAdvances(glyphs.subspan(i, 1), &advance);
        Size a = sizeApplyTransform(Size { advance * s, 0 }, matrix_);
        if (advances) advances[i] = a;
        total += a.width;
    }
    return total;
}

Ref<Path> Font::createPathForGlyph(Glyph glyph, const AffineTransform* transform) const
{
    AffineTransform toFont = transformConcat(transformMakeScale(scale(), scale()), matrix_);
    if (transform) toFont = transformConcat(toFont, *transform);
    return graphicsFont_->createPathForGlyph(glyph, &toFont);
}

bool Font::isEqual(const Object* other) const
{
    if (other == this) return true;
    auto* font = objectCast<Font>(other);
    if (!font || font->size_ != size_ || !(font->matrix_ == matrix_) || font->hasStoredNames() != hasStoredNames())
        return false;
    // A font keeping stored names is the stored font, whichever face stands in for it here (the
    // face another reading picks may differ); the others are their faces.
    if (hasStoredNames())
        return font->storedFontName_ == storedFontName_ && font->storedFamilyName_ == storedFamilyName_
            && font->storedDisplayName_ == storedDisplayName_;
    return graphicsFont_->isEqual(font->graphicsFont_.get());
}

size_t Font::hash() const
{
    size_t face = hasStoredNames() ? std::hash<std::string>()(storedFontName_) : graphicsFont_->hash();
    return face ^ std::hash<double>()(size_);
}

std::string Font::description() const
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s %p> ", className().c_str(), static_cast<const void*>(this));
    std::string text = buf + fontName();
    std::snprintf(buf, sizeof buf, " %gpt", size_);
    text += buf;
    // A font keeping stored names says which face draws it.
    if (hasStoredNames()) text += " (drawn with " + graphicsFont_->postScriptName() + ")";
    return text;
}

Ref<Object> Font::copyObject() const { return Ref<Object>(const_cast<Font*>(this)); }

} // namespace plat

namespace plat {

Ref<Font> Font::createWithStoredNames(
    GraphicsFont* graphicsFont, std::string fontName, std::string familyName, std::string displayName, double size)
{
    Ref<Font> font = createWithGraphicsFont(graphicsFont, size);
    if (!font) return nullptr;
    font->storedFontName_ = std::move(fontName);
    font->storedFamilyName_ = std::move(familyName);
    font->storedDisplayName_ = std::move(displayName);
    return font;
}

void Font::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeValue(Value(fontName()), "NSName");
    coder.encodeDouble(size_, "NSSize");
    coder.encodeValue(Value(familyName()), "NSFamilyName");
    coder.encodeValue(Value(displayName()), "NSDisplayName");
}

bool Font::initWithCoder(KeyedUnarchiver& coder)
{
    Value name = coder.decodeValue("NSName");
    if (!name.isString() || name.asString().empty()) return false;
    auto stringFor = [&](std::string_view key) {
        Value value = coder.decodeValue(key);
        return value.isString() ? value.asString() : std::string();
    };
    double size = coder.decodeDouble("NSSize");
    Ref<GraphicsFont> graphicsFont = GraphicsFont::createWithFontName(name.asString());
    if (!graphicsFont) return false;
    graphicsFont_ = graphicsFont;
    // Archives come from files: a size that is not positive and finite reads as 12.
    size_ = std::isfinite(size) && size > 0 ? size : 12;
    matrix_ = AffineTransform();
    if (graphicsFont->isSubstitute()) {
        // The face named is not installed here: draw with its stand-in and keep the names the
        // archive gave, so that the font is written back as it was read.
        storedFontName_ = name.asString();
        storedFamilyName_ = stringFor("NSFamilyName");
        storedDisplayName_ = stringFor("NSDisplayName");
        if (storedFamilyName_.empty()) storedFamilyName_ = graphicsFont->familyName();
        if (storedDisplayName_.empty()) storedDisplayName_ = storedFontName_;
    }
    return true;
}

} // namespace plat
