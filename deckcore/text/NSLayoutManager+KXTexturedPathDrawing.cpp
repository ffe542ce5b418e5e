/*
 * Builds bezier paths from laid-out glyphs in two ways that share one helper, which walks a pen
 * along a font's advances. One way takes a whole run in a single font and leaves its outlines y
 * up. The other asks the layout manager for the place and font of each glyph, hands the helper one
 * glyph at a time and mirrors the result into y-down coordinates. Nothing is kept between calls.
 */
#include "deckcore/text/NSLayoutManager+KXTexturedPathDrawing.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"

#include <vector>

namespace {

plat::Ref<plat::Font> userFont() { return plat::FontManager::shared().userFontOfSize(12); }

// The outlines of the glyphs one after another from `point` at the font's advances, y up.
void appendGlyphs(
    plat::BezierPath& path, const plat::Font& font, std::span<const plat::Glyph> glyphs, plat::Point point)
{
    std::vector<plat::Size> advances(glyphs.size());
    font.getAdvancesForGlyphs(glyphs, advances.data());
    plat::Point pen = point;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        plat::AffineTransform place = plat::transformMakeTranslation(pen.x, pen.y);
        // The translation is built into the outline as it is created. A glyph without an outline,
        // such as a space, adds nothing here, but the pen still moves on by its advance below.
        if (auto outline = font.createPathForGlyph(glyphs[i], &place); outline && !outline->isEmpty())
            if (auto glyphPath = quorBezierPathWithCGPath(*outline)) path.appendBezierPath(*glyphPath);
        pen.x += advances[i].width;
        pen.y += advances[i].height;
    }
}

// Paragraph ends lay out as control glyphs, which are never drawn.
bool isParagraphEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; }

} // namespace

plat::Ref<plat::BezierPath> quorPathForGlyphRange(
    plat::LayoutManager& manager, plat::Range glyphRange, plat::Point point)
{
    if (!glyphRange.length) return nullptr;
    auto path = plat::BezierPath::bezierPath();
    // The opening move gives the path a current point even when no glyph has an outline.
    path->moveToPoint(point);
    std::vector<plat::Glyph> glyphs(glyphRange.length);
    // The buffer is sized for the whole range, then cut to the count getGlyphs returns, so that
    // zero-filled entries left at the end are not drawn as glyph 0.
    glyphs.resize(manager.getGlyphs(glyphRange, glyphs.data()));

    plat::Ref<plat::Font> font;
    if (plat::TextStorage* storage = manager.textStorage()) {
        size_t character = manager.characterIndexForGlyphAtIndex(glyphRange.location);
        font = storage->attributeAtIndex(plat::FontAttributeName, character).asObject<plat::Font>();
    }
    if (!font) font = userFont();
    appendGlyphs(*path, *font, glyphs, point);
    return path;
}

plat::Ref<plat::BezierPath> quorRenderingPathWithGlyphRange(
    plat::LayoutManager& manager, plat::Range glyphRange, plat::Point origin)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint(origin);
    plat::TextStorage* storage = manager.textStorage();
    const plat::AffineTransform flip = plat::transformMakeScale(1, -1);
    for (uint64_t i = glyphRange.location; i < glyphRange.end(); ++i) {
        size_t character = manager.characterIndexForGlyphAtIndex(i);
        // The length test comes first because it guards the index into characters(). A glyph whose
        // character lies at or past the end is not taken for a paragraph end.
        if (storage && character < storage->length() && isParagraphEnd(storage->characters()[character])) continue;
        plat::Rect fragment = manager.lineFragmentRectForGlyphAtIndex(i);
        plat::Point place = manager.locationForGlyphAtIndex(i);
        // Each glyph in the font it was laid out in, so fallback faces draw their own glyphs.
        plat::Ref<plat::Font> font = manager.fontOfGlyphAtIndex(i);
        if (!font) font = userFont();
        plat::Glyph glyph = manager.glyphAtIndex(i);
        auto glyphPath = plat::BezierPath::bezierPath();
        // The baseline is negated here because the flip below negates it back. With a fragment at
        // y 20 and a place at y 12 the baseline is 32 down: the glyph is drawn at -32, a point 10
        // above it lies at -22, and the flip puts them at 32 and 22, upright in y-down
        // coordinates.
        appendGlyphs(
            *glyphPath, *font, std::span(&glyph, 1), { fragment.origin.x + place.x, -(fragment.origin.y + place.y) });
        if (glyphPath->isEmpty()) continue;
        glyphPath->transformUsingAffineTransform(flip);
        path->appendBezierPath(*glyphPath);
    }
    return path;
}
