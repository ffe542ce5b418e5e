// Drawing laid-out text into the current context, y down: backgrounds, runs of glyphs handed to
// showPackedGlyphs at Pango's positions, attachments' images, underlines and strikethroughs.
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/GlyphDrawing.h"
#include "platform/text/LayoutManagerPrivate.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>
#include <cmath>

namespace plat {

using namespace layout;

namespace {

// Answers a borrowed pointer, null when the attribute is absent; callers take null as their cue to
// fall back or paint nothing.
Color* colorOf(const Dictionary& attributes, const char* name)
{
    const Value* value = attributes.find(name);
    return value ? value->asObject<Color>() : nullptr;
}

Color* blackColor()
{
    // The static reference keeps the colour alive, so the raw pointer handed out stays valid
    // between calls.
    static Ref<Color> black = Color::black();
    return black.get();
}

// The attributes that change how a run's glyphs are painted (the font is compared apart).
bool drawsAlike(const Dictionary& a, const Dictionary& b)
{
    // The cursor answers the same dictionary throughout an attribute run, so most neighbouring
    // glyphs of a run are settled here without any lookup.
    if (&a == &b) return true;
    // A run is painted with its first glyph's attributes. An attribute that affects painting but
    // is missing from this list would let differing glyphs merge and take the first one's look.
    for (const char* name : { ForegroundColorAttributeName, StrokeWidthAttributeName, StrokeColorAttributeName,
             ShadowAttributeName, ObliquenessAttributeName }) {
        const Value* x = a.find(name);
        const Value* y = b.find(name);
        // Absent on both sides counts as alike, absent on one side as different; two present
        // values are compared by value.
        if (!x != !y || (x && !(*x == *y))) return false;
    }
    return true;
}

// A missing or non-numeric style reads as 0, which drawDecorations takes as no line.
int64_t styleOf(const Dictionary& attributes, const char* name)
{
    const Value* value = attributes.find(name);
    return value && value->isNumber() ? value->asInt() : 0;
}

// Walks characters in order, answering each one's attributes without a search per glyph.
class AttributeCursor {
public:
    // The cursor keeps a reference to the storage and later a pointer to one of its dictionaries,
    // so the storage must outlive it and must not be edited while it is in use.
    explicit AttributeCursor(const TextStorage& storage)
        : storage_(storage)
    {
    }
    const Dictionary& at(uint64_t index)
    {
        // The storage is asked again when the index leaves the cached run on either side, so
        // stepping back is also correct, merely slower if it crosses runs often.
        if (!attributes_ || index < run_.location || index >= run_.end())
            attributes_ = &storage_.attributesAtIndex(size_t(index), &run_);
        return *attributes_;
    }
    const Range& run() const { return run_; }

private:
    const TextStorage& storage_;
    const Dictionary* attributes_ = nullptr;
    Range run_;
};

} // namespace

// Fills the background of each stretch of glyphs, line by line. It is a separate pass from
// drawGlyphsForGlyphRange, so it has to run first for the text to lie on top.
void LayoutManager::drawBackgroundForGlyphRange(Range glyphRange, Point origin)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !textStorage_ || !glyphRange.length) return;
    // Lines need their stacked positions before anything is drawn, and layout_ is dereferenced
    // right after this call.
    stackAll();
    Layout& l = *layout_;
    const uint64_t start = glyphRange.location;
    // Clamps the range without overflow or underflow. With 100 glyphs, start 90 and length 50 end
    // at 100; start 120 leaves length 0, so end equals start and nothing is drawn. A huge length
    // is cut before it is added.
    const uint64_t end = start + std::min<uint64_t>(glyphRange.length, l.glyphs - std::min(start, l.glyphs));
    AttributeCursor cursor(*textStorage_);
    context->saveGState();
    for (size_t p = 0; p < l.stacked; ++p) {
        const Paragraph& paragraph = l.paragraphs[p];
        // Paragraphs lie in glyph order, so the first one starting at or past the end finishes the
        // walk, while those wholly before the start are skipped.
        if (paragraph.glyphStart >= end) break;
        if (paragraph.glyphStart + paragraph.glyphs.size() <= start) continue;
        for (const Line& line : paragraph.lines) {
            const uint64_t lineStart = paragraph.glyphStart + line.firstGlyph;
            // For a line outside the range, from is not below to, and the loop below does not run.
            const uint64_t from = std::max(start, lineStart), to = std::min(end, lineStart + line.glyphCount);
            // Stretches of glyphs with one background colour.
            for (uint64_t g = from; g < to;) {
                // Glyph numbers in the range count through the whole text, records are indexed
                // within their paragraph, and a record's character is again relative to the
                // paragraph's first character.
                const GlyphRecord& glyph = paragraph.glyphs[size_t(g - paragraph.glyphStart)];
                Color* color
                    = colorOf(cursor.at(paragraph.characters.location + glyph.character), BackgroundColorAttributeName);
                double left = glyph.x, right = glyph.x + glyph.advance;
                uint64_t next = g + 1;
                for (; next < to; ++next) {
                    const GlyphRecord& other = paragraph.glyphs[size_t(next - paragraph.glyphStart)];
                    // Colours are compared by identity, so equal colours held in different objects
                    // end a stretch and are filled as separate rectangles.
                    if (colorOf(
                            cursor.at(paragraph.characters.location + other.character), BackgroundColorAttributeName)
                        != color)
                        break;
                    // Both edges are tracked because in right-to-left text the next glyph can
                    // stand to the left of the one before.
                    left = std::min(left, other.x);
                    right = std::max(right, other.x + other.advance);
                }
                if (color && right > left) {
                    context->setFillColorWithColor(color);
                    // The rectangle begins below the spacing before the line and is as high as the
                    // used height, so that spacing stays unpainted.
                    context->fillRect({ { origin.x + left, origin.y + line.y + line.stackedSpacingBefore },
                        { right - left, line.usedHeight } });
                }
                g = next;
            }
        }
    }
    context->restoreGState();
}

// Draws attachments and runs of glyphs line by line, then the underlines and strikethroughs over
// them. Each glyph run goes to showPackedGlyphs with one font, one colour and one shadow.
void LayoutManager::drawGlyphsForGlyphRange(Range glyphRange, Point origin)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !textStorage_ || !glyphRange.length) return;
    stackAll();
    Layout& l = *layout_;
    const uint64_t start = glyphRange.location;
    const uint64_t end = start + std::min<uint64_t>(glyphRange.length, l.glyphs - std::min(start, l.glyphs));
    AttributeCursor cursor(*textStorage_);
    std::vector<Glyph> glyphs;
    std::vector<Size> advances;
    for (size_t p = 0; p < l.stacked; ++p) {
        const Paragraph& paragraph = l.paragraphs[p];
        if (paragraph.glyphStart >= end) break;
        if (paragraph.glyphStart + paragraph.glyphs.size() <= start) continue;
        for (const Line& line : paragraph.lines) {
            const uint64_t lineStart = paragraph.glyphStart + line.firstGlyph;
            const uint64_t from = std::max(start, lineStart), to = std::min(end, lineStart + line.glyphCount);
            // User space runs down, so the parts add up: origin 10, line at 40, spacing 6 and
            // baseline 12 put the baseline at 68.
            const double baseline = origin.y + line.y + line.stackedSpacingBefore + line.baseline;
            for (uint64_t g = from; g < to;) {
                const GlyphRecord& first = paragraph.glyphs[size_t(g - paragraph.glyphStart)];
                // Control and empty glyphs have nothing to show, but an attachment's glyph may
                // carry those flags too and must still reach the image branch.
                if ((first.flags & (GlyphControl | GlyphEmpty)) && !(first.flags & GlyphAttachment)) {
                    ++g;
                    continue;
                }
                // This reference is used after the cursor has moved on through the run, so it
                // relies on the storage keeping the dictionary in place during drawing.
                const Dictionary& attributes = cursor.at(paragraph.characters.location + first.character);
                if (first.flags & GlyphAttachment) {
                    const Value* value = attributes.find(AttachmentAttributeName);
                    auto* attachment = value ? value->asObject<TextAttachment>() : nullptr;
                    Image* image = attachment ? attachment->image() : nullptr;
                    Size cell = attachment ? attachment->cellSize() : Size {};
                    // An attachment without an image or with an empty cell draws nothing, yet its
                    // glyph is still stepped over.
                    if (image && cell.width > 0 && cell.height > 0) {
                        // The image stands upright on the baseline.
                        context->saveGState();
                        context->translateCTM(origin.x + first.x, baseline + first.yOffset);
                        // Flipping about the baseline makes the cell reach upwards: with the
                        // baseline at 68 and a cell 20 high, the image covers 48 to 68.
                        context->scaleCTM(1, -1);
                        context->drawImage({ {}, cell }, *image);
                        context->restoreGState();
                    }
                    ++g;
                    continue;
                }
                // A run: glyphs of one font painted alike.
                uint64_t next = g + 1;
                for (; next < to; ++next) {
                    const GlyphRecord& other = paragraph.glyphs[size_t(next - paragraph.glyphStart)];
                    // The font is compared by its index in the layout's font table. Glyphs that
                    // the outer loop treats specially end the run and are handled on its next
                    // turn.
                    if (other.font != first.font || (other.flags & (GlyphControl | GlyphAttachment | GlyphEmpty)))
                        break;
                    if (!drawsAlike(attributes, cursor.at(paragraph.characters.location + other.character))) break;
                }
                const Dictionary& runAttributes = attributes;
                // The vectors are emptied for each run but declared outside the loops, so their
                // storage is reused.
                glyphs.clear();
                advances.clear();
                for (uint64_t k = g; k < next; ++k) {
                    const GlyphRecord& glyph = paragraph.glyphs[size_t(k - paragraph.glyphStart)];
                    glyphs.push_back(glyph.glyph);
                    if (k + 1 < next) {
                        // Advances carry Pango's positions: the step to the next glyph's place in
                        // user space, offsets included.
                        const GlyphRecord& following = paragraph.glyphs[size_t(k + 1 - paragraph.glyphStart)];
                        // Example: glyphs at 0, 7.5 and 14, the last 6 wide, give the steps 7.5,
                        // 6.5 and 6, so kerning and shifts survive in the drawing.
                        advances.push_back({ following.x - glyph.x, double(following.yOffset) - glyph.yOffset });
                    } else {
                        advances.push_back({ glyph.advance, 0 });
                    }
                }
                // An index outside the font table leaves the font null, and showPackedGlyphs then
                // draws nothing for the run.
                Font* font = first.font < l.fonts.size() ? l.fonts[first.font].font.get() : nullptr;
                // Obliqueness slants the glyphs through the font's matrix; advances stay as laid out.
                Ref<Font> slanted;
                const Value* obliqueness = runAttributes.find(ObliquenessAttributeName);
                // The finite test matters because clamp passes a NaN through, which would spoil
                // the matrix.
                if (font && obliqueness && obliqueness->isNumber() && std::isfinite(obliqueness->asDouble())
                    && obliqueness->asDouble() != 0) {
                    // With obliqueness 0.2, a point 10 above the baseline moves 2 to the right.
                    // The slant is applied before the font's own matrix.
                    const AffineTransform slant { 1, 0, std::clamp(obliqueness->asDouble(), -10.0, 10.0), 1, 0, 0 };
                    const AffineTransform matrix = transformConcat(slant, font->matrix());
                    slanted = Font::createWithGraphicsFont(font->graphicsFont(), font->size(), &matrix);
                    // The local reference owns the slanted font until the run is drawn. If none
                    // could be made, the run is drawn upright with the original font.
                    if (slanted) font = slanted.get();
                }
                Color* color = colorOf(runAttributes, ForegroundColorAttributeName);
                const Value* shadowValue = runAttributes.find(ShadowAttributeName);
                Shadow* shadow = shadowValue ? shadowValue->asObject<Shadow>() : nullptr;
                const Point point { origin.x + first.x, baseline + first.yOffset };
                if (shadow) {
                    // The shadow is set inside its own saved state, so it does not spread to the
                    // next run.
                    context->saveGState();
                    shadow->set(*context);
                }
                showPackedGlyphs(glyphs, advances, { g, next - g }, point, font, color ? color : blackColor(), {});
                if (shadow) context->restoreGState();
                g = next;
            }
        }
    }
    // Decorations come after all the glyphs, underlines before strikethroughs, so both lie on top
    // of the text. They get the clamped range, since drawDecorations does not limit it again.
    drawDecorations({ start, end - start }, origin, false);
    drawDecorations({ start, end - start }, origin, true);
}

// Splits the range into stretches of one underline or strikethrough style within a line and has
// each drawn. It relies on its caller for a text storage, stacked lines and a clamped range.
void LayoutManager::drawDecorations(Range glyphRange, Point origin, bool strikethrough)
{
    const char* name = strikethrough ? StrikethroughStyleAttributeName : UnderlineStyleAttributeName;
    Layout& l = *layout_;
    const uint64_t start = glyphRange.location, end = glyphRange.end();
    AttributeCursor cursor(*textStorage_);
    for (size_t p = 0; p < l.stacked; ++p) {
        const Paragraph& paragraph = l.paragraphs[p];
        if (paragraph.glyphStart >= end) break;
        if (paragraph.glyphStart + paragraph.glyphs.size() <= start) continue;
        for (size_t index = 0; index < paragraph.lines.size(); ++index) {
            const Line& line = paragraph.lines[index];
            const uint64_t lineStart = paragraph.glyphStart + line.firstGlyph;
            const uint64_t from = std::max(start, lineStart), to = std::min(end, lineStart + line.glyphCount);
            if (from >= to) continue;
            const GlyphPlace place { p, index, line.firstGlyph };
            const Rect fragment = fragmentRectOf(place);
            // Measured from the top of the line fragment, whose own position is added later, in
            // fillDecorationForGlyphRange.
            const double baselineOffset = line.stackedSpacingBefore + line.baseline;
            // Maximal stretches of one style; a paragraph's end is not decorated.
            for (uint64_t g = from; g < to;) {
                const GlyphRecord& glyph = paragraph.glyphs[size_t(g - paragraph.glyphStart)];
                // A control glyph counts as style 0, so it forms an undecorated stretch and also
                // ends the one before it. Attachments are not excluded and carry the line on.
                const int64_t style = (glyph.flags & GlyphControl)
                    ? 0
                    : styleOf(cursor.at(paragraph.characters.location + glyph.character), name);
                uint64_t next = g + 1;
                for (; next < to; ++next) {
                    const GlyphRecord& other = paragraph.glyphs[size_t(next - paragraph.glyphStart)];
                    if (other.flags & GlyphControl) break;
                    if (styleOf(cursor.at(paragraph.characters.location + other.character), name) != style) break;
                }
                // A stretch with style 0 is stepped over without drawing.
                if (style) {
                    if (strikethrough)
                        drawStrikethroughForGlyphRange(
                            { g, next - g }, style, baselineOffset, fragment, { lineStart, line.glyphCount }, origin);
                    else
                        drawUnderlineForGlyphRange(
                            { g, next - g }, style, baselineOffset, fragment, { lineStart, line.glyphCount }, origin);
                }
                g = next;
            }
        }
    }
}

// Paints one run from the given point in the current context, using the font's size and matrix. A
// missing font, an empty run or a count of advances that differs from the glyphs draws nothing.
void LayoutManager::showPackedGlyphs(
    std::span<const Glyph> glyphs, std::span<const Size> advances, Range, Point point, Font* font, Color* color, Size)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !font || glyphs.empty() || advances.size() != glyphs.size()) return;
    context->saveGState();
    context->setFillColorWithColor(color ? color : blackColor());
    // The text matrix carries the font's size and matrix; user space runs down, glyphs stand up.
    const double size = FontManager::usableFontSize(font->size());
    // The negative vertical scale stands glyphs up in a space that runs down: at size 12 and with
    // a plain font matrix, the em point (0.5, 0.7) lands at (6, -8.4), above the baseline.
    context->setTextMatrix(transformConcat(font->matrix(), transformMakeScale(size, -size)));
    // The position has to follow the matrix, because the text position is held in the matrix's
    // translation and setting the matrix afterwards would replace it.
    context->setTextPosition(point);
    showGlyphsWithAdvances(*context, *font, glyphs, advances);
    context->restoreGState();
}

namespace {

// The stretch an underline or strikethrough spans: from its leftmost to its rightmost glyph
// edge, whichever way the text runs.
struct Decoration {
    // Starting inverted lets the first glyph set both edges through min and max, with no special
    // case.
    double left = INFINITY, right = -INFINITY;
    uint16_t font = 0;
    uint64_t character = 0;
    bool found = false;
};

} // namespace

// Measures the horizontal extent of the glyphs, then fills one or two bars there. Underlines and
// strikethroughs differ here in their colour attribute and in the font metrics that place the bar.
void LayoutManager::fillDecorationForGlyphRange(Range glyphRange, int64_t type, double baselineOffset,
    Rect lineFragmentRect, Point containerOrigin, bool strikethrough)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !textStorage_ || !glyphRange.length) return;
    Decoration stretch;
    for (uint64_t g = glyphRange.location; g < glyphRange.end(); ++g) {
        GlyphPlace place;
        // A glyph without a place ends the measuring; what was gathered up to there is still
        // drawn.
        if (!placeOfGlyph(size_t(g), place)) break;
        const Paragraph& paragraph = layout_->paragraphs[place.paragraph];
        const GlyphRecord& glyph = paragraph.glyphs[place.glyph];
        // The first glyph decides the font whose metrics are used and the character whose
        // attributes give colour and shadow, for the whole stretch.
        if (!stretch.found)
            stretch = { INFINITY, -INFINITY, glyph.font, paragraph.characters.location + glyph.character, true };
        stretch.left = std::min(stretch.left, glyph.x);
        stretch.right = std::max(stretch.right, glyph.x + glyph.advance);
    }
    if (!stretch.found) return;
    const Dictionary& attributes = textStorage_->attributesAtIndex(size_t(stretch.character));
    Color* color = colorOf(attributes, strikethrough ? StrikethroughColorAttributeName : UnderlineColorAttributeName);
    // The colour falls back from the decoration's own to the text's, and finally to black when the
    // fill is set.
    if (!color) color = colorOf(attributes, ForegroundColorAttributeName);
    const PangoDecorationMetrics& metrics = layout_->metricsOfFont(stretch.font);
    // Pango's positions are those of the line's top edge, above the baseline.
    const double baseline = containerOrigin.y + lineFragmentRect.origin.y + baselineOffset;
    const double position = strikethrough ? metrics.strikethroughPosition : metrics.underlinePosition;
    const double thickness = strikethrough ? metrics.strikethroughThickness : metrics.underlineThickness;
    const double left = containerOrigin.x + lineFragmentRect.origin.x + stretch.left;
    const double right = containerOrigin.x + lineFragmentRect.origin.x + stretch.right;
    // Written as negated comparisons so that a NaN width or thickness is turned away together with
    // empty and negative ones.
    if (!(right > left) || !(thickness > 0)) return;
    context->saveGState();
    context->setFillColorWithColor(color ? color : blackColor());
    // The line casts the characters' shadow with them.
    if (const Value* shadowValue = attributes.find(ShadowAttributeName))
        if (Shadow* shadow = shadowValue->asObject<Shadow>()) shadow->set(*context);
    // Positions count upwards while user space runs down, hence the subtraction. With the baseline
    // at 68, an underline position of -2 gives a top of 70 and a strikethrough position of 4 gives
    // 64.
    const double top = baseline - position;
    // The low byte of the type selects double or thick; other values draw a single bar of plain
    // thickness.
    if ((type & 0xFF) == UnderlineStyleDouble) {
        context->fillRect({ { left, top }, { right - left, thickness } });
        // The second bar leaves a gap of one thickness: with top 70 and thickness 1, the bars
        // cover 70 to 71 and 72 to 73.
        context->fillRect({ { left, top + 2 * thickness }, { right - left, thickness } });
    } else {
        // A thick bar keeps its top edge and grows downwards.
        const double height = (type & 0xFF) == UnderlineStyleThick ? 2 * thickness : thickness;
        context->fillRect({ { left, top }, { right - left, height } });
    }
    context->restoreGState();
}

// The unnamed range, which drawDecorations fills with the whole line's glyphs, has no effect on
// the result; the fragment and baseline offset are enough to place the bar.
void LayoutManager::drawUnderlineForGlyphRange(
    Range glyphRange, int64_t underlineType, double baselineOffset, Rect lineFragmentRect, Range, Point containerOrigin)
{
    fillDecorationForGlyphRange(glyphRange, underlineType, baselineOffset, lineFragmentRect, containerOrigin, false);
}

void LayoutManager::drawStrikethroughForGlyphRange(Range glyphRange, int64_t strikethroughType, double baselineOffset,
    Rect lineFragmentRect, Range, Point containerOrigin)
{
    // The final true selects the strikethrough colour and metrics; the rest of the path is shared
    // with underlines.
    fillDecorationForGlyphRange(glyphRange, strikethroughType, baselineOffset, lineFragmentRect, containerOrigin, true);
}

} // namespace plat
