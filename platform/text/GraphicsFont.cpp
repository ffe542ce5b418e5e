/*
 * Wraps a font face found by name, family or file in an object that answers metrics, glyph numbers
 * and outlines in font units. The create functions settle on a path and face index, load the face
 * through fontFaceAt and end in make, which fills the fields and computes the hash once. From then
 * on the shared FontFace does the measuring, and the methods add what belongs to the wrapper: the
 * requested name, the extra traits and synthetic bold.
 */
#include "platform/text/GraphicsFont.h"

#include "platform/text/FontFace.h"

#include <cstdio>
#include <functional>

namespace plat {

QUOR_DEFINE_CLASS(GraphicsFont, "plat::GraphicsFont")

Ref<GraphicsFont> GraphicsFont::make(std::shared_ptr<const FontFace> face, std::string name, bool substitute,
    std::string family, uint32_t traits, bool emboldened)
{
    // The substitute path of createWithFontName hands over the result of fontFaceAt unchecked, so
    // a face that fails to load becomes a null font here.
    if (!face) return {};
    auto font = plat::make<GraphicsFont>();
    font->face_ = std::move(face);
    font->name_ = std::move(name);
    font->family_ = std::move(family);
    font->requestedTraits_ = traits;
    font->substitute_ = substitute;
    font->emboldened_ = emboldened;
    // The hash covers name, path and emboldening, all of which isEqual compares, so equal fonts
    // hash alike. The face index is left out: two faces of one file with the same name share a
    // hash and are told apart by isEqual.
    font->hash_ = std::hash<std::string>()(font->name_) ^ (std::hash<std::string>()(font->face_->path) << 1)
        ^ size_t(emboldened);
    return font;
}

Ref<GraphicsFont> GraphicsFont::createWithFontName(std::string_view name)
{
    if (name.empty()) return {};
    if (auto found = findFontNamed(name)) {
        auto face = fontFaceAt(found->path, found->index);
        // The face's own PostScript name replaces the spelling asked for, so a full name and a
        // PostScript name that lead to the same face give equal fonts. If the face cannot be
        // loaded, control falls through to the substitute search.
        if (face)
            return make(face, face->postScriptName.empty() ? std::string(name) : face->postScriptName, false,
                face->familyName, 0);
    }
    // A name the machine lacks: the name spells a family and a style, and fontconfig picks the
    // face that stands in for them. The font keeps the name it was asked for, so that what is
    // stored with it reads back unchanged.
    std::string family;
    uint32_t traits = 0;
    parseFontName(name, family, traits);
    auto substitute = findSubstituteFont(family, traits);
    if (!substitute) return {};
    return make(
        fontFaceAt(substitute->path, substitute->index), std::string(name), true, family, traits, substitute->embolden);
}

Ref<GraphicsFont> GraphicsFont::createWithFamily(std::string_view family, uint32_t traits)
{
    // Unlike a lookup by name, a family that is not found ends here, with no substitute tried.
    auto found = findFontInFamily(family, traits, false);
    if (!found) return {};
    auto face = fontFaceAt(found->path, found->index);
    if (!face) return {};
    return make(face, face->postScriptName, false, face->familyName, 0);
}

Ref<GraphicsFont> GraphicsFont::createWithFile(const std::string& path, int faceIndex, bool emboldened)
{
    auto face = fontFaceAt(path, faceIndex);
    if (!face) return {};
    std::string name = face->postScriptName.empty() ? face->fullName : face->postScriptName;
    // Emboldening is also recorded as a requested bold trait, which is how symbolicTraits comes to
    // report bold for a regular face.
    return make(face, name, false, face->familyName, emboldened ? uint32_t(FontTraitBold) : 0u, emboldened);
}

const std::string& GraphicsFont::postScriptName() const { return face_->postScriptName; }
const std::string& GraphicsFont::familyName() const { return family_; }
const std::string& GraphicsFont::fullName() const { return substitute_ ? name_ : face_->fullName; }
const std::string& GraphicsFont::styleName() const { return face_->styleName; }
// A union, so a regular face standing in for a bold name still reports bold.
uint32_t GraphicsFont::symbolicTraits() const { return face_->traits | requestedTraits_; }
const std::string& GraphicsFont::filePath() const { return face_->path; }
int GraphicsFont::faceIndex() const { return face_->index; }
bool GraphicsFont::hasColorGlyphs() const { return face_->hasColorGlyphs; }
int GraphicsFont::unitsPerEm() const { return face_->unitsPerEm; }
int GraphicsFont::ascent() const { return face_->ascent; }
int GraphicsFont::descent() const { return face_->descent; }
int GraphicsFont::leading() const { return face_->lineGap; }
int GraphicsFont::capHeight() const { return face_->capHeight; }
int GraphicsFont::xHeight() const { return face_->xHeight; }
double GraphicsFont::italicAngle() const { return face_->italicAngle; }
Rect GraphicsFont::fontBBox() const { return face_->boundingBox; }
size_t GraphicsFont::numberOfGlyphs() const { return face_->glyphCount; }

bool GraphicsFont::getGlyphBBoxes(std::span<const Glyph> glyphs, Rect* boxes) const
{
    // A missing glyph does not stop the loop. Boxes may be null when the caller just wants to know
    // whether all the glyphs exist; otherwise it needs room for one box per glyph.
    bool all = true;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        Rect box;
        if (!face_->glyphBox(glyphs[i], box, emboldened_)) {
            box = Rect();
            all = false;
        }
        if (boxes) boxes[i] = box;
    }
    return all;
}

bool GraphicsFont::getGlyphAdvances(std::span<const Glyph> glyphs, int* advances) const
{
    bool all = true;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        int advance = 0;
        // Emboldening is not passed on, so widened glyphs keep the advances of the plain face.
        if (!face_->glyphAdvance(glyphs[i], advance)) {
            advance = 0;
            all = false;
        }
        if (advances) advances[i] = advance;
    }
    return all;
}

bool GraphicsFont::getGlyphsForCharacters(std::span<const char16_t> characters, Glyph* glyphs) const
{
    bool all = true;
    for (size_t i = 0; i < characters.size(); ++i) {
        char32_t c = characters[i];
        bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < characters.size() && characters[i + 1] >= 0xDC00
            && characters[i + 1] < 0xE000;
        // Example: the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
        // A surrogate still in range here has no partner; it gets glyph 0 without the face being
        // asked.
        Glyph g = (c >= 0xD800 && c < 0xE000) ? Glyph(0) : face_->glyphForCharacter(c);
        if (g == 0) all = false;
        if (glyphs) glyphs[i] = g;
        if (pair) {
            // The second unit is consumed with its pair. Its 0 is a placeholder and does not turn
            // the result false.
            ++i;
            if (glyphs) glyphs[i] = 0;
        }
    }
    return all;
}

Glyph GraphicsFont::glyphForCharacter(char32_t character) const { return face_->glyphForCharacter(character); }

Ref<MutablePath> GraphicsFont::createPathForGlyph(Glyph glyph, const AffineTransform* transform) const
{
    return face_->outline(glyph, transform, emboldened_);
}

bool GraphicsFont::isEqual(const Object* other) const
{
    if (other == this) return true;
    auto* font = objectCast<GraphicsFont>(other);
    // The cheap hash test comes first. Path and index are compared when the pointers differ, so
    // the same face loaded twice still counts as equal.
    return font && font->hash_ == hash_ && font->name_ == name_ && font->emboldened_ == emboldened_
        && (font->face_ == face_ || (font->face_->path == face_->path && font->face_->index == face_->index));
}

size_t GraphicsFont::hash() const { return hash_; }

std::string GraphicsFont::description() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%s %p> ", className().c_str(), static_cast<const void*>(this));
    // The name is appended outside the fixed buffer, so a long one is not cut off.
    std::string text = buf + name_;
    if (substitute_) text += " (standing in: " + face_->postScriptName + ")";
    if (emboldened_) text += " (emboldened)";
    return text;
}

// Nothing changes a font after make, so a copy can be the object itself.
Ref<Object> GraphicsFont::copyObject() const { return Ref<Object>(const_cast<GraphicsFont*>(this)); }

} // namespace plat
