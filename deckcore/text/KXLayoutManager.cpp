/*
 * Draws text glyphs and underlines through Basekit graphics, so that stroked, filled-and-stroked
 * and gradient-coloured text come out as its attributes ask, and hands the rest to the platform's
 * layout manager. For glyphs, the font, drawing mode, colours and line width of a run are attached
 * to the graphics context before the run is shown. A drawing info, itself an attachment, remembers
 * what was last attached so that unchanged values are not set again. For underlines, attribute
 * runs are gathered into infos, neighbours that draw alike are joined, and each info then goes
 * either to the platform or to a path that is filled and outlined here.
 */
#include "deckcore/text/KXLayoutManager.h"

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEContextShowGlyphs.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <cmath>
#include <vector>

QUOR_DEFINE_CLASS(KXLayoutManager_KXGlyphDrawingInfo, "KXLayoutManager_KXGlyphDrawingInfo")
QUOR_DEFINE_CLASS(KXTextUnderlineRenderingInfo, "KXTextUnderlineRenderingInfo")
QUOR_DEFINE_CLASS(KXLayoutManager, "KXLayoutManager")

namespace {

// Stroke widths within this of zero draw neither a stroke nor take the fill away.
constexpr double StrokeWidthThreshold = 0.001;

// Two null colours count as the same; a null and a real colour do not.
bool sameColor(const plat::Color* a, const plat::Color* b) { return a == b || (a && b && a->isEqual(b)); }

bool isGradientColor(const plat::Color* color) { return plat::objectCast<KXGradientColor>(color) != nullptr; }

// One shared instance, so runs that fall back to black pass the same pointer, and the pointer
// comparison in the drawing info sees the colour as unchanged.
plat::Color* blackColor()
{
    static const plat::Ref<plat::Color> black = plat::Color::black();
    return black.get();
}

// Appends to the context's current path and paints nothing; the caller has to clip, fill or stroke
// next.
void addBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    auto graphicsPath = plat::MutablePath::create();
    path.addToGraphicsPath(*graphicsPath);
    context.addPath(*graphicsPath);
}

// Faces whose glyphs are colour bitmaps draw only through the platform's own call, which knows
// how to paint them; Basekit's glyph drawing paints outlines.
bool drawsOnlyThroughPlatform(const plat::Font& font)
{
    return font.fontName() == "AppleColorEmoji" || font.graphicsFont()->hasColorGlyphs();
}

} // namespace

// MARK: - Drawing info

KXLayoutManager_KXGlyphDrawingInfo* KXLayoutManager_KXGlyphDrawingInfo::glyphDrawingInfoForContext(
    plat::GraphicsContext* context)
{
    // Null here makes showPackedGlyphs return before it attaches or draws anything.
    if (!context) return nullptr;
    if (auto attached = CGEContextGetAttachmentForKey(context, KXLayoutManager_KXGlyphDrawingInfoKey))
        if (auto* info = attached->asObject<KXLayoutManager_KXGlyphDrawingInfo>()) return info;
    // Also reached when the key holds an object of another class, which the new info then
    // replaces.
    auto info = plat::make<KXLayoutManager_KXGlyphDrawingInfo>();
    // The attachment keeps the info, and goes (taking it along) when the attachments are restored.
    CGEContextSetAttachmentForKey(context, KXLayoutManager_KXGlyphDrawingInfoKey, plat::Value(info));
    return info.get();
}

// Fonts are compared by identity, so an equal but distinct font is attached again. Null removes
// the attachment, unlike a null colour below, which leaves the old one standing.
void KXLayoutManager_KXGlyphDrawingInfo::attachFontToContext(plat::Font* font, plat::GraphicsContext* context)
{
    if (font == font_.get()) return;
    font_ = font;
    if (font)
        CGEContextSetAttachmentForKey(context, kCGEContextFontAttachmentKey, plat::Value(font));
    else
        CGEContextSetAttachmentForKey(context, kCGEContextFontAttachmentKey, std::nullopt);
}

void KXLayoutManager_KXGlyphDrawingInfo::attachTextDrawingModeToContext(int32_t mode, plat::GraphicsContext* context)
{
    if (mode == textDrawingMode_) return;
    textDrawingMode_ = mode;
    CGEContextSetAttachmentForKey(context, kCGEContextTextDrawingModeAttachmentKey, plat::Value(int(mode)));
}

void KXLayoutManager_KXGlyphDrawingInfo::attachTextStrokingModeToContext(int32_t mode, plat::GraphicsContext* context)
{
    if (mode == textStrokingMode_) return;
    textStrokingMode_ = mode;
    CGEContextSetAttachmentForKey(context, kCGEContextTextStrokingModeAttachmentKey, plat::Value(int(mode)));
}

void KXLayoutManager_KXGlyphDrawingInfo::attachLineWidthToContext(float width, plat::GraphicsContext* context)
{
    if (width == lineWidth_) return;
    lineWidth_ = width;
    CGEContextSetAttachmentForKey(context, kCGEContextLineWidthAttachmentKey, plat::Value(width));
}

// Answers whether the colour needs bounds to be drawn: true when its extended colour has no plain
// CGColor behind it, as with a gradient. The colour must not be null; callers test that first.
bool KXLayoutManager_KXGlyphDrawingInfo::attachColor(
    plat::Color* color, const char* key, plat::GraphicsContext* context)
{
    CGEColorRef extended = BT_coreGraphicsExtendedColor(*color);
    // A colour without an extended colour leaves the earlier attachment in place.
    if (!extended) return false;
    CGEContextSetColorAttachmentForKey(context, key, extended, nullptr);
    return CGEColorGetCGColor(extended) == nullptr;
}

void KXLayoutManager_KXGlyphDrawingInfo::
    attachFillColorStrokeColorColorBoundsForTextContainerForGlyphAtIndexAtLayoutManagerToContext(plat::Color* fillColor,
        plat::Color* strokeColor, size_t glyphIndex, plat::LayoutManager* layoutManager, plat::GraphicsContext* context)
{
    // Set when either colour is newly attached and needs bounds. Plain colours never ask the
    // layout manager for its containers.
    bool needsBounds = false;
    if (fillColor != fillColor_.get()) {
        // Remembered even when null, so that returning to the earlier colour after a run without a
        // fill attaches it afresh.
        fillColor_ = fillColor;
        if (fillColor) needsBounds |= attachColor(fillColor, kCGEContextFillColorAttachmentKey, context);
    }
    if (strokeColor != strokeColor_.get()) {
        strokeColor_ = strokeColor;
        if (strokeColor) needsBounds |= attachColor(strokeColor, kCGEContextStrokeColorAttachmentKey, context);
    }
    if (!needsBounds || !layoutManager) return;
    // Gradients and patterns spread over the container's width and the height of its text.
    plat::TextContainer* container = layoutManager->textContainerForGlyphAtIndex(glyphIndex);
    // The bounds already attached belong to this container, so they are kept.
    if (!container || container == textContainer_.get()) return;
    textContainer_ = container;
    plat::Rect used = layoutManager->usedRectForTextContainer(container);
    // Width from the container, height from the laid-out text: a container 500 wide whose text is
    // 80 high gives 500 by 80, so a gradient runs evenly across lines of different lengths.
    plat::Rect bounds { used.origin, { container->containerSize().width, used.size.height } };
    plat::Data data(&bounds, sizeof bounds);
    CGEContextSetAttachmentForKey(context, kCGEContextFillColorBoundsAttachmentKey, plat::Value(data));
    CGEContextSetAttachmentForKey(context, kCGEContextStrokeColorBoundsAttachmentKey, plat::Value(data));
}

// MARK: - Underline rendering info

KXTextUnderlineRenderingInfo::KXTextUnderlineRenderingInfo(
    const plat::Dictionary& attributes, plat::Range characterRange)
    : characterRange_(characterRange)
{
    // An attribute that is absent and one that holds something other than a colour both give null,
    // and so take the fallbacks below.
    auto colorNamed = [&](const char* name) -> plat::Color* {
        const plat::Value* value = attributes.find(name);
        return value ? value->asObject<plat::Color>() : nullptr;
    };
    plat::Color* foreground = colorNamed(plat::ForegroundColorAttributeName);
    if (!foreground) foreground = blackColor();

    // The outline is stroked with a single colour, so a gradient foreground lends its start colour
    // when the text names no stroke colour.
    outlineColor_ = colorNamed(plat::StrokeColorAttributeName);
    if (!outlineColor_) {
        if (auto* gradient = plat::objectCast<KXGradientColor>(foreground); gradient && gradient->quorKXColor())
            outlineColor_ = gradient->quorKXColor()->quorStartColor();
        else
            outlineColor_ = foreground;
    }
    underlineColor_ = colorNamed(plat::UnderlineColorAttributeName);
    if (!underlineColor_) underlineColor_ = foreground;

    const plat::Value* strokeWidth = attributes.find(plat::StrokeWidthAttributeName);
    if (strokeWidth && strokeWidth->isNumber()) {
        double width = strokeWidth->asDouble();
        outlineWidth_ = float(std::fabs(width));
        // The threshold grows with the width but stays far below it once the width reaches 1, so
        // only tiny widths fail: 0.0004 against 0.0005 draws no outline, while -3 against 0.0015
        // does.
        double threshold = 0.0005 * std::max(std::fabs(width), 1.0);
        if (std::fabs(width) > threshold) {
            shouldDrawOutline_ = true;
            // A negative width outlines and fills.
            shouldDrawUnderline_ = !(width > threshold);
            // The comparison is with the underline's colour, which is the foreground only where
            // the text names no underline colour of its own.
            outlineColorSameAsForegroundColor_ = sameColor(underlineColor_.get(), outlineColor_.get());
        }
    }

    const plat::Value* font = attributes.find(plat::FontAttributeName);
    auto* theFont = font ? font->asObject<plat::Font>() : nullptr;
    // Text without a font is laid out in the user font at 12 points.
    fontPointSize_ = float(theFont ? plat::FontManager::usableFontSize(theFont->size()) : 12);
}

plat::Ref<KXTextUnderlineRenderingInfo> KXTextUnderlineRenderingInfo::create(
    const plat::Dictionary& attributes, plat::Range characterRange)
{
    return plat::make<KXTextUnderlineRenderingInfo>(attributes, characterRange);
}

bool KXTextUnderlineRenderingInfo::isAdjacent(const KXTextUnderlineRenderingInfo& other) const
{
    return characterRange_.end() == other.characterRange_.location
        || other.characterRange_.end() == characterRange_.location;
}

// Grows this info to cover the other one when they touch and draw alike: {4, 3} joined with {7, 5}
// becomes {4, 8}. On false neither info has changed, and the caller keeps the other as a separate
// entry.
bool KXTextUnderlineRenderingInfo::joinInfo(const KXTextUnderlineRenderingInfo& other)
{
    if (!isAdjacent(other) || !isEqual(&other)) return false;
    uint64_t location = std::min(characterRange_.location, other.characterRange_.location);
    uint64_t end = std::max(characterRange_.end(), other.characterRange_.end());
    characterRange_ = { location, end - location };
    return true;
}

// A gradient underline is drawn here in every case. Otherwise the platform takes underlines with
// no outline, and those whose outline has the same colour as the fill; an outline alone, or one in
// a second colour, is drawn here.
bool KXTextUnderlineRenderingInfo::shouldUseSystemImplementationForRendering() const
{
    if (isGradientColor(underlineColor_.get())) return false;
    return !shouldDrawOutline_ || (shouldDrawUnderline_ && outlineColorSameAsForegroundColor_);
}

// Compares how the underline will be drawn, not where: the character range is left out, since
// joinInfo compares infos with different ranges.
bool KXTextUnderlineRenderingInfo::isEqual(const plat::Object* object) const
{
    auto* other = plat::objectCast<KXTextUnderlineRenderingInfo>(object);
    if (!other) return false;
    if (other == this) return true;
    bool system = shouldUseSystemImplementationForRendering();
    if (system != other->shouldUseSystemImplementationForRendering()) return false;
    // The platform is handed only a glyph range, never the colours or sizes held here, so
    // differences in them do not matter.
    if (system) return true;
    if (shouldDrawUnderline_ != other->shouldDrawUnderline_) return false;
    if (shouldDrawUnderline_ && !sameColor(underlineColor_.get(), other->underlineColor_.get())) return false;
    if (shouldDrawOutline_ != other->shouldDrawOutline_) return false;
    if (shouldDrawOutline_
        && (!quorIsApproximatelyEqual(outlineWidth_, other->outlineWidth_)
            || !sameColor(outlineColor_.get(), other->outlineColor_.get())))
        return false;
    // The point size sets both the underline's thickness and the outline's width, so runs of
    // different sizes must not be joined.
    return quorIsApproximatelyEqual(fontPointSize_, other->fontPointSize_);
}

// Equal infos may differ in every field (two that the platform draws are equal whatever their
// colours), so there is nothing the hash could mix in.
size_t KXTextUnderlineRenderingInfo::hash() const { return 0; }

// MARK: - Layout manager

plat::Ref<KXLayoutManager> KXLayoutManager::create() { return plat::make<KXLayoutManager>(); }

// Brackets the platform's drawing so that whatever showPackedGlyphs attaches meanwhile, the
// drawing info included, does not leak into later drawing. The context is fetched once, so the
// save and the restore act on the same one.
void KXLayoutManager::drawGlyphsForGlyphRange(plat::Range glyphRange, plat::Point origin)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (context) CGEContextSaveAttachments(context);
    plat::LayoutManager::drawGlyphsForGlyphRange(glyphRange, origin);
    if (context) CGEContextRestoreAttachments(context);
}

void KXLayoutManager::showPackedGlyphs(std::span<const plat::Glyph> glyphs, std::span<const plat::Size> advances,
    plat::Range glyphRange, plat::Point point, plat::Font* font, plat::Color* color, plat::Size printingAdjustment)
{
    if (!font || drawsOnlyThroughPlatform(*font)) {
        plat::LayoutManager::showPackedGlyphs(glyphs, advances, glyphRange, point, font, color, printingAdjustment);
        return;
    }
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::TextStorage* storage = textStorage();
    if (!context || !storage || glyphs.empty()) return;
    // The extended colours handed out here are released once the run is shown (the attachments
    // keep what they need).
    plat::AutoreleasePool pool;

    // One advance per glyph: the laid-out ones, so the run draws where hit testing and
    // selection put it. Should the caller hand fewer, the font's own fill the rest.
    std::vector<plat::Size> runAdvances(glyphs.size());
    // With 5 glyphs and 3 advances, the first 3 are copied and the font supplies the last 2.
    // Surplus advances are ignored.
    std::copy_n(advances.begin(), std::min(advances.size(), glyphs.size()), runAdvances.begin());
    if (advances.size() < glyphs.size())
        font->getAdvancesForGlyphs(glyphs.subspan(advances.size()), runAdvances.data() + advances.size());
    if (printingAdjustment.width != 0 || printingAdjustment.height != 0)
        for (plat::Size& advance : runAdvances) {
            advance.width += printingAdjustment.width;
            advance.height += printingAdjustment.height;
        }

    // The stroke attributes of the first character stand for the whole run, so the glyphs handed
    // in must share them.
    size_t firstCharacter = characterIndexForGlyphAtIndex(glyphRange.location);
    plat::Value strokeValue = storage->attributeAtIndex(plat::StrokeWidthAttributeName, firstCharacter);
    double strokeWidth = strokeValue.isNumber() ? strokeValue.asDouble() : 0;
    // NaN would fail every comparison below and leave mode 0 without a fill colour; an infinite
    // width would become an infinite line width.
    if (!std::isfinite(strokeWidth)) strokeWidth = 0;
    // The mode and the two colours have to agree. Width 0 gives mode 0 with a fill only, 3 gives
    // mode 1 with a stroke only, and -3 gives mode 2 with both.
    int32_t drawingMode = strokeWidth < -StrokeWidthThreshold ? 2 : strokeWidth > StrokeWidthThreshold ? 1 : 0;

    plat::Color* foreground = color ? color : blackColor();
    plat::Color* fill = strokeWidth <= StrokeWidthThreshold ? foreground : nullptr;
    plat::Ref<plat::Color> stroke;
    if (std::fabs(strokeWidth) > StrokeWidthThreshold) {
        stroke = storage->attributeAtIndex(plat::StrokeColorAttributeName, firstCharacter).asObject<plat::Color>();
        // A stroke without a colour of its own is drawn in the text's colour, not in whatever
        // colour an earlier run left attached (or not at all).
        if (!stroke) stroke = foreground;
    }

    auto* info = KXLayoutManager_KXGlyphDrawingInfo::glyphDrawingInfoForContext(context);
    if (!info) return;
    info->attachFontToContext(font, context);
    info->attachTextDrawingModeToContext(drawingMode, context);
    info->attachFillColorStrokeColorColorBoundsForTextContainerForGlyphAtIndexAtLayoutManagerToContext(
        fill, stroke.get(), glyphRange.location, this, context);
    if (stroke) {
        info->attachTextStrokingModeToContext(2, context);
        double size = plat::FontManager::usableFontSize(font->size());
        info->attachLineWidthToContext(float(std::fabs(strokeWidth) * size * 0.01), context);
    }

    // The advances already include the printing adjustment, so a zero one is passed to keep it
    // from being added twice.
    if (font->fontName() == "GB18030Bitmap") {
        // Bitmap faces keep the platform's own glyph call, with the attachments in place.
        plat::LayoutManager::showPackedGlyphs(glyphs, runAdvances, glyphRange, point, font, foreground, plat::Size());
        return;
    }
    // Em units through the font's matrix and size into user space, upright in the flipped space,
    // as the platform's own drawing sets it.
    double size = plat::FontManager::usableFontSize(font->size());
    context->setTextMatrix(plat::transformConcat(font->matrix(), plat::transformMakeScale(size, -size)));
    context->setTextPosition(point);
    CGEContextShowGlyphsWithAdvances(context, glyphs.data(), runAdvances.data(), glyphs.size());
}

void KXLayoutManager::drawUnderlineForGlyphRange(plat::Range glyphRange, int64_t underlineType, double baselineOffset,
    plat::Rect lineFragmentRect, plat::Range lineFragmentGlyphRange, plat::Point containerOrigin)
{
    plat::TextStorage* storage = textStorage();
    // Glyphs that were laid out in no container have no place to draw an underline.
    if (!storage || !glyphRange.length || !textContainerForGlyphAtIndex(glyphRange.location)) return;

    std::vector<plat::Ref<KXTextUnderlineRenderingInfo>> infos;
    storage->forEachRun(
        characterRangeForGlyphRange(glyphRange), [&](plat::Range run, const plat::Dictionary& attributes) {
            auto info = KXTextUnderlineRenderingInfo::create(attributes, run);
            // Runs split by an attribute that does not affect the underline come together again
            // here. Left apart, outlined neighbours would each be stroked as a closed rectangle,
            // with a vertical line at every seam.
            for (auto& collected : infos)
                if (collected->joinInfo(*info)) return;
            infos.push_back(std::move(info));
        });

    auto drawByPlatform = [&](plat::Range range) {
        plat::LayoutManager::drawUnderlineForGlyphRange(
            range, underlineType, baselineOffset, lineFragmentRect, lineFragmentGlyphRange, containerOrigin);
    };
    // A single info covers the whole request, so the caller's glyph range is used as it is; a trip
    // through character indexes could widen it where several glyphs share a character.
    if (infos.empty() || (infos.size() == 1 && infos[0]->shouldUseSystemImplementationForRendering())) {
        drawByPlatform(glyphRange);
        return;
    }
    if (infos.size() == 1) {
        quorDrawUnderlineForGlyphRange(glyphRange, underlineType, baselineOffset, lineFragmentRect,
            lineFragmentGlyphRange, containerOrigin, infos[0].get());
        return;
    }
    for (auto& info : infos) {
        plat::Range range = glyphRangeForCharacterRange(info->characterRange());
        if (info->shouldUseSystemImplementationForRendering())
            drawByPlatform(range);
        else
            quorDrawUnderlineForGlyphRange(range, underlineType, baselineOffset, lineFragmentRect,
                lineFragmentGlyphRange, containerOrigin, info.get());
    }
}

void KXLayoutManager::quorDrawUnderlineForGlyphRange(plat::Range glyphRange, int64_t underlineType,
    double baselineOffset, plat::Rect lineFragmentRect, plat::Range lineFragmentGlyphRange, plat::Point containerOrigin,
    KXTextUnderlineRenderingInfo* info)
{
    if (!glyphRange.length || !info || (!info->shouldDrawUnderline() && !info->shouldDrawOutline())) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    plat::TextContainer* container = textContainerForGlyphAtIndex(glyphRange.location);
    auto path = underlineBezierPathForGlyphRange(glyphRange, underlineType, baselineOffset, lineFragmentRect,
        lineFragmentGlyphRange, containerOrigin, container, info);
    if (!path) return;

    if (info->shouldDrawUnderline()) {
        // Clipping is confined to this saved state. The outline is centred on the path's edge, and
        // with the clip still in force its outer half would be cut off.
        context->saveGState();
        addBezierPath(*context, *path);
        context->clip();
        auto* gradient = plat::objectCast<KXGradientColor>(info->underlineColor());
        if (gradient && gradient->quorKXColor() && container) {
            // The gradient spans the container's width and reaches the bottom of its text.
            plat::Rect used = usedRectForTextContainer(container);
            // The height includes the text's own offset, since the area starts at the container's
            // origin: text that begins at 10 and is 80 high needs 90.
            plat::Rect area { containerOrigin, { container->containerSize().width, used.origin.y + used.size.height } };
            gradient->quorKXColor()->quorDrawInRectOfBounds(*context, area, area);
        } else {
            context->setFillColorWithColor(info->underlineColor());
            // Clipping used up the current path, so it is added again for the fill.
            addBezierPath(*context, *path);
            context->fillPath();
        }
        context->restoreGState();
    }
    // Drawn after the fill, so the inner half of the line lies on top of it.
    if (info->shouldDrawOutline()) {
        context->saveGState();
        context->setLineWidth(info->fontPointSize() * 0.01 * info->outlineWidth());
        context->setStrokeColorWithColor(info->outlineColor());
        addBezierPath(*context, *path);
        context->strokePath();
        context->restoreGState();
    }
}

// Gives one plain bar for the range whatever the underline type; the line is found from the first
// glyph alone, so the range should stay within one line fragment.
plat::Ref<plat::BezierPath> KXLayoutManager::underlineBezierPathForGlyphRange(plat::Range glyphRange, int64_t, double,
    plat::Rect, plat::Range, plat::Point containerOrigin, plat::TextContainer* textContainer,
    KXTextUnderlineRenderingInfo* info)
{
    if (!glyphRange.length || !info) return nullptr;
    plat::Rect fragment = lineFragmentRectForGlyphAtIndex(glyphRange.location);
    plat::Point first = locationForGlyphAtIndex(glyphRange.location);
    // From the leftmost to the rightmost glyph edge: right-to-left text ends left of where it
    // starts, and an underline measured from its first glyph would have a negative width.
    plat::Rect glyphs = boundingRectForGlyphRange(glyphRange, textContainer);
    double height = 0.06 * info->fontPointSize();
    // The glyph's location is relative to its line fragment, so the two add up to the baseline,
    // and the bar starts one thickness below it. At 50 points the bar is 3 high; with a fragment
    // at 20, a location of 18 and a container origin of 5 it runs from 46 to 49.
    plat::Rect rect { { glyphs.origin.x + containerOrigin.x, fragment.origin.y + first.y + containerOrigin.y + height },
        { std::max(0.0, glyphs.size.width), height } };
    return plat::BezierPath::bezierPathWithRect(rect);
}
