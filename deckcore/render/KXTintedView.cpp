/*
 * Paints a panel as a fill, either a tint or an image, with a border over it. The border style,
 * kept as bits in flags_ beside the drawing switches, decides the shape: plain is a rectangle with
 * a one-point frame, box is framed with pictures, rounded and custom stroke a path. The fill and
 * the stroke share shapeBezierWithBounds(), so their edges agree. An image at least as large as
 * the bounds is drawn directly; a smaller one becomes a pattern colour, is tiled into a bitmap,
 * and that bitmap is reused by later drawing.
 */
#include "deckcore/render/KXTintedView.h"

#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

#include <array>
#include <cmath>

QUOR_DEFINE_CLASS(KXTintedView, "KXTintedView", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })

namespace {

// Also refuses negative sides, which the box border's layout produces when a view is smaller than
// its corner pictures.
bool drawable(const plat::Rect& r) { return plat::rectIsFinite(r) && r.size.width > 0 && r.size.height > 0; }

// Adds to the context's current path without starting one, so callers call beginPath() first.
void addBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    auto graphicsPath = plat::MutablePath::create();
    path.addToGraphicsPath(*graphicsPath);
    context.addPath(*graphicsPath);
}

void fillBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    // Without this, segments left in the context's path would be filled as well.
    context.beginPath();
    addBezierPath(context, path);
    if (path.windingRule() == plat::FillRule::EvenOdd)
        context.eoFillPath();
    else
        context.fillPath();
}

// The rectangle inside a thickness and a shape inset, each side at least 0.
plat::Rect insetRect(plat::Rect bounds, double thickness, const KXInset& inset)
{
    // A stroke is centred on its path, so the path moves inwards as the line gets thicker. For
    // bounds of 100 by 50 and thickness 2 the result is { 1, 1, 98, 48 }, and the line covers the
    // outermost 2 points. Thickness 1 leaves the bounds as they are before the shape inset.
    plat::Rect r = plat::rectInset(bounds, thickness - 1, thickness - 1);
    r.origin.x += inset.left;
    r.origin.y += inset.bottom;
    r.size.width = std::max(0.0, r.size.width - inset.left - inset.right);
    r.size.height = std::max(0.0, r.size.height - inset.top - inset.bottom);
    return r;
}

// The box border's pictures, in the order they are laid out.
enum BoxPiece { TopFill, RightTop, RightFill, RightBottom, BottomFill, LeftBottom, LeftFill, LeftTop, BoxPieceCount };
// Indexed by BoxPiece, so the names must stay in the enum's order.
constexpr const char* kBoxPieceNames[BoxPieceCount] = { "topFill", "rightTop_corner", "right_vertFill",
    "rightBottom_corner", "fillBottom", "leftBottom_corner", "left_vertFill", "leftTop_corner" };

// Loaded once for the whole process.
const std::array<plat::Ref<plat::PlatformImage>, BoxPieceCount>& boxPieces()
{
    // The static initialiser runs once, and the array is not deleted, so the pictures outlive
    // static destruction. A picture that fails to load stays null for the life of the process;
    // drawBoxBorderWithBounds() checks for that.
    static const auto* pieces = [] {
        auto* loaded = new std::array<plat::Ref<plat::PlatformImage>, BoxPieceCount>();
        for (int i = 0; i < BoxPieceCount; ++i) (*loaded)[i] = KXTintedView::newImageWithName(kBoxPieceNames[i]);
        return loaded;
    }();
    return *pieces;
}

} // namespace

plat::Ref<KXTintedView> KXTintedView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXTintedView>();
    view->setFrame(frame);
    return view;
}

// The unset bits matter too: with DoesntCacheBackgroundFlag clear, background caching starts
// switched on.
KXTintedView::KXTintedView()
    : flags_(DrawsFillFlag | DrawsBorderFlag)
{
}

plat::Ref<plat::Color> KXTintedView::boxStyleDefaultColor() { return plat::Color::createDeviceGray(0, 0.03); }

plat::Ref<plat::PlatformImage> KXTintedView::newImageWithName(const std::string& name)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    // A missing bundle or resource ends in a null image, not an error.
    const std::string path = bundle ? bundle->pathForResource(name, "tiff", "TintedView") : std::string();
    if (path.empty()) return {};
    return plat::PlatformImage::createWithContentsOfFile(path);
}

// MARK: Settings

void KXTintedView::setFlag(uint32_t flag, bool on) { flags_ = on ? flags_ | flag : flags_ & ~flag; }

void KXTintedView::setDrawsBorder(bool flag)
{
    if (flag == drawsBorder()) return;
    setFlag(DrawsBorderFlag, flag);
    setNeedsDisplay(true);
}

void KXTintedView::setDrawsFill(bool flag)
{
    if (flag == drawsFill()) return;
    setFlag(DrawsFillFlag, flag);
    setNeedsDisplay(true);
}

// The bit is stored inverted, so the argument is negated here.
void KXTintedView::setCacheBackground(bool flag) { setFlag(DoesntCacheBackgroundFlag, !flag); }

void KXTintedView::setBackgroundImage(plat::PlatformImage* image)
{
    backgroundImage_ = image;
    // The pattern colour is made from the previous image, so it is dropped and patternColor()
    // makes the next one on demand. Clearing the valid bit repaints the tile bitmap even when the
    // view's size has not changed.
    patternColor_ = nullptr;
    setFlag(BackgroundCacheValidFlag, false);
    setNeedsDisplay(true);
}

plat::Ref<plat::Color> KXTintedView::tintColor() const
{
    // White at 30 percent opacity stands in for an unset colour. It is not stored, so the archive
    // still records no colour.
    return tintColor_ ? tintColor_ : plat::Color::createGenericGray(1, 0.3);
}

void KXTintedView::setTintColor(plat::Color* color)
{
    tintColor_ = color;
    if (drawsFill()) setNeedsDisplay(true);
}

plat::Ref<plat::Color> KXTintedView::borderColor() const
{
    if (borderColor_) return borderColor_;
    // An unset border colour follows the tint, made fully opaque.
    return tintColor()->copyWithAlpha(1);
}

void KXTintedView::setBorderColor(plat::Color* color)
{
    borderColor_ = color;
    if (drawsBorder()) setNeedsDisplay(true);
}

// Plain always reports one point, while the stored value is kept for a later change of style.
double KXTintedView::borderThickness() const { return borderStyle() == PlainBorderStyle ? 1 : borderThickness_; }

void KXTintedView::setBorderThickness(double thickness)
{
    // A thickness of the caller's choosing fits no preset, so the view leaves its style for the
    // custom one.
    if (borderStyle() != CustomBorderStyle) setBorderStyle(CustomBorderStyle);
    borderThickness_ = thickness;
    setNeedsDisplay(true);
}

double KXTintedView::cornerRadius() const { return borderStyle() == PlainBorderStyle ? 0 : cornerRadius_; }

void KXTintedView::setCornerRadius(double radius)
{
    if (borderStyle() != CustomBorderStyle) setBorderStyle(CustomBorderStyle);
    cornerRadius_ = radius;
}

// Changes the style and loads its preset values. Force reloads them when the style is already set,
// which decoding relies on because it writes the style bits first.
void KXTintedView::setBorderStyleForce(int style, bool force)
{
    if (style != PlainBorderStyle && style != BoxBorderStyle && style != RoundedBorderStyle) style = CustomBorderStyle;
    if (style == borderStyle() && !force) return;
    // Only the box style has an inset, so the previous one is cleared before the style is
    // examined.
    shapeInset_ = KXZeroInset;
    setFlag(BackgroundCacheValidFlag, false);
    flags_ = (flags_ & ~BorderStyleMask) | (uint32_t(style) << BorderStyleShift);
    // Plain and custom leave the stored thickness and radius alone: a box turned custom keeps 1
    // and 8, while for plain the getters answer 1 and 0 instead.
    if (style == BoxBorderStyle) {
        borderThickness_ = 1;
        cornerRadius_ = 8;
        shapeInset_ = { 1, 1, 1, 2 };
    } else if (style == RoundedBorderStyle) {
        borderThickness_ = 2;
        cornerRadius_ = 4;
    }
}

void KXTintedView::setOpaque(bool flag)
{
    if (flag == isOpaque()) return;
    // Our windows ask every view for its opaqueness at each drawing pass, so the view need not
    // leave its superview for the change to count: it keeps its place among its siblings (put
    // back in front of them, it would hide the controls laid over it).
    setFlag(IsOpaqueFlag, flag);
    setNeedsDisplay(true);
}

// MARK: Shape

plat::Ref<plat::BezierPath> KXTintedView::shapeBezierWithBounds(plat::Rect bounds) const
{
    // Read through the getters, because they replace the stored values in the plain style. A
    // radius below 1 gives a square path half a point inside the bounds, whatever the thickness: a
    // one-point line centred at 0.5 covers exactly 0 to 1. Larger radii take the inset that
    // depends on the thickness. The line width travels with the path to the code that strokes it.
    const double thickness = borderThickness();
    const double radius = cornerRadius();
    plat::Ref<plat::BezierPath> path = radius < 1
        ? plat::BezierPath::bezierPathWithRect(plat::rectInset(bounds, 0.5, 0.5))
        : quorRoundedBorderPathWithRectCornerRadius(insetRect(bounds, thickness, shapeInset_), radius);
    path->setLineWidth(thickness);
    return path;
}

bool KXTintedView::getBoxBorderInnerPathRect(plat::Rect* rect) const
{
    if (borderStyle() != BoxBorderStyle) return false;
    const double radius = cornerRadius();
    // Moving in by the radius on every side clears the rounded corners, so anything inside this
    // rectangle can be filled without the path. Other styles return false and leave *rect
    // untouched; rect may be null.
    const plat::Rect r = plat::rectInset(insetRect(bounds(), borderThickness(), shapeInset_), radius, radius);
    if (rect) *rect = r;
    return true;
}

// MARK: Drawing

void KXTintedView::drawRect(plat::Rect dirtyRect)
{
    const plat::Rect b = bounds();
    // The fill goes first, so the border lies over its edge.
    if (drawsFill()) renderFillWithBoundsInvalidRect(b, dirtyRect);
    if (drawsBorder()) renderBorderWithBoundsInvalidRect(b, dirtyRect);
}

void KXTintedView::renderFillWithBoundsInvalidRect(plat::Rect bounds, plat::Rect invalidRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !drawable(bounds)) return;
    // An image replaces the tint altogether, and the whole of it is drawn whatever the invalid
    // rectangle.
    if (backgroundImage_) {
        drawBackgroundImageInRect(bounds);
        return;
    }
    plat::Ref<plat::Color> tint = tintColor();
    context->saveGState();
    context->setFillColorWithColor(tint.get());
    // An opaque tint overwrites what is beneath it; a translucent one has to blend with it.
    context->setBlendMode(tint->alpha() < 1 ? plat::BlendMode::Normal : plat::BlendMode::Copy);
    const bool dirtyKnown = plat::rectIsFinite(invalidRect);
    switch (borderStyle()) {
    case BoxBorderStyle: {
        plat::Rect inner;
        // A dirty area wholly within the inner rectangle is filled as a plain rectangle, which
        // spares building the path. If it touches a corner or edge, or is not finite, the full
        // shape is filled.
        if (dirtyKnown && getBoxBorderInnerPathRect(&inner) && plat::rectContainsRect(inner, invalidRect))
            context->fillRect(invalidRect);
        else
            fillBezierPath(*context, *shapeBezierWithBounds(bounds));
        break;
    }
    case PlainBorderStyle: {
        // The frame's own points are left out while a border is drawn, so the tint does not show
        // through it: bounds of 100 by 50 give a face of 98 by 48.
        const plat::Rect face = drawsBorder() ? plat::rectInset(bounds, 1, 1) : bounds;
        const plat::Rect area = dirtyKnown ? plat::rectIntersection(face, invalidRect) : face;
        // The dirty area may miss the face, for example when only the frame needs redrawing.
        if (drawable(area)) context->fillRect(area);
        break;
    }
    default:
        fillBezierPath(*context, *shapeBezierWithBounds(bounds));
    }
    context->restoreGState();
}

void KXTintedView::renderBorderWithBoundsInvalidRect(plat::Rect bounds, plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !drawable(bounds)) return;
    context->saveGState();
    switch (borderStyle()) {
    case BoxBorderStyle:
        // The box border consists of pictures, so the border colour has no effect on it.
        context->setBlendMode(plat::BlendMode::Normal);
        drawBoxBorderWithBounds(bounds);
        break;
    case PlainBorderStyle: {
        // A one-point frame inside the rectangle.
        context->setFillColorWithColor(borderColor().get());
        const double x = bounds.minX(), y = bounds.minY(), w = bounds.size.width, h = bounds.size.height;
        // In a view thinner than one point the line shrinks to fit: a height of 0.5 gives a line
        // of 0.5, which stays inside the bounds.
        const double line = std::min({ 1.0, w, h });
        const plat::Rect sides[] { { x, y, w, line }, { x, y + h - line, w, line }, { x, y, line, h },
            { x + w - line, y, line, h } };
        context->fillRects(sides);
        break;
    }
    default: {
        plat::Ref<plat::BezierPath> path = shapeBezierWithBounds(bounds);
        const double width = path->lineWidth();
        // A zero, negative or non-finite thickness means no stroke.
        if (std::isfinite(width) && width > 0) {
            context->setStrokeColorWithColor(borderColor().get());
            context->setStrokeStyle(path->strokeStyle());
            context->beginPath();
            addBezierPath(*context, *path);
            context->strokePath();
        }
    }
    }
    context->restoreGState();
}

void KXTintedView::drawBoxBorderWithBounds(plat::Rect bounds)
{
    // Uses the context unchecked and changes its transform without restoring it: the caller has
    // already checked the context and saved its state.
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    const auto& pieces = boxPieces();
    // One missing picture cancels the whole border, so it never appears with gaps.
    for (const auto& piece : pieces)
        if (!piece) return;
    // The pieces are laid out with the top at the high-y side; a flipped view draws them through
    // a flip of its bounds, so the box keeps its top at the top there too.
    if (isFlipped()) {
        // Together the two steps send y to minY + maxY - y, which maps the bounds onto themselves:
        // in bounds from 0 to 50, y 10 becomes 40.
        context->translateCTM(0, bounds.minY() + bounds.maxY());
        context->scaleCTM(1, -1);
    }
    auto size = [&](BoxPiece piece) { return pieces[piece]->size(); };
    const double x = bounds.minX(), y = bounds.minY(), top = bounds.maxY(), right = bounds.maxX();
    const plat::Rect leftBottom(x, y, size(LeftBottom).width, size(LeftBottom).height);
    const plat::Rect leftTop(x, top - size(LeftTop).height, size(LeftTop).width, size(LeftTop).height);
    const plat::Rect rightTop(
        right - size(RightTop).width, top - size(RightTop).height, size(RightTop).width, size(RightTop).height);
    const plat::Rect rightBottom(right - size(RightBottom).width, y, size(RightBottom).width, size(RightBottom).height);
    plat::Rect rects[BoxPieceCount];
    rects[LeftBottom] = leftBottom;
    rects[LeftTop] = leftTop;
    rects[RightTop] = rightTop;
    rects[RightBottom] = rightBottom;
    // Each fill stretches between two corners. In a view 100 wide with corners 10 wide, the bottom
    // fill starts at 10 and is 80 wide; in a view 12 wide it would be -8, and the loop below skips
    // it.
    rects[BottomFill] = { leftBottom.maxX(), y, rightBottom.minX() - leftBottom.maxX(), size(BottomFill).height };
    rects[TopFill]
        = { leftTop.maxX(), top - size(TopFill).height, rightTop.minX() - leftTop.maxX(), size(TopFill).height };
    rects[LeftFill] = { x, leftBottom.maxY(), size(LeftFill).width, leftTop.minY() - leftBottom.maxY() };
    rects[RightFill] = { right - size(RightFill).width, rightBottom.maxY(), size(RightFill).width,
        rightTop.minY() - rightBottom.maxY() };
    for (int i = 0; i < BoxPieceCount; ++i)
        if (drawable(rects[i])) pieces[i]->drawInRect(*context, rects[i]);
}

void KXTintedView::drawBackgroundImageInRect(plat::Rect bounds)
{
    const plat::Size imageSize = backgroundImage_->size();
    // Being short in one direction is enough to tile, since a single copy would leave part of the
    // bounds bare.
    if (imageSize.width < bounds.size.width || imageSize.height < bounds.size.height) {
        drawBackgroundImageAsPatternInRect(bounds);
        return;
    }
    // The image's top-left part of the bounds' size.
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    context->saveGState();
    context->setBlendMode(plat::BlendMode::Normal);
    context->clipToRect(bounds);
    // The plain style is a full rectangle, so the clip to the bounds is enough for it.
    if (borderStyle() != PlainBorderStyle) {
        context->beginPath();
        addBezierPath(*context, *shapeBezierWithBounds(bounds));
        context->clip();
    }
    // Lowers the image so that its upper edge meets maxY: an image 80 high in bounds from 0 to 50
    // starts at y -30 and ends at 50, and the lowest 30 points are clipped away.
    const plat::Rect whole(
        bounds.minX(), bounds.minY() - (imageSize.height - bounds.size.height), imageSize.width, imageSize.height);
    backgroundImage_->drawInRect(*context, whole);
    context->restoreGState();
}

plat::Color* KXTintedView::patternColor()
{
    if (patternColor_ || !backgroundImage_) return patternColor_.get();
    // One tile of whole points: the image copied into a bitmap of its truncated size.
    const plat::Size size = backgroundImage_->size();
    // The lower limit keeps the truncated size from reaching zero, the upper one bounds the
    // bitmap, and the negated form also refuses NaN.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 16384 && size.height <= 16384)) return nullptr;
    auto tile = plat::BitmapContext::create(
        nullptr, size_t(size.width), size_t(size.height), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!tile) return nullptr;
    // Drawn at its full size into the truncated bitmap, so an image 20.7 wide fills 20 columns and
    // the remainder is cut off, not squeezed in.
    backgroundImage_->drawInRect(*tile, plat::Rect(0, 0, size.width, size.height));
    patternColor_ = KXColorWithPatternImage(tile->createImage());
    return patternColor_.get();
}

void KXTintedView::drawBackgroundImageAsPatternInRect(plat::Rect bounds)
{
    // An image under one point high (or wide) makes no tile: nothing is drawn.
    plat::Color* pattern = patternColor();
    if (!pattern) return;
    const double H = std::trunc(bounds.size.height);
    const double T = std::trunc(backgroundImage_->size().height);
    // Guards the fmod() below against a zero divisor, and through the negated form against NaN.
    if (!(H >= 1) || !(T >= 1)) return;
    // The remainder is what a whole number of tiles leaves over. With H 50 and T 20 it is 10, so
    // the shift is 10 and the bitmap is 60 high, exactly three tiles. With H 60 it is 0 and
    // nothing is added.
    const double r = std::fmod(H, T);
    // The cache ends on a whole tile at the top, so the tiles start at the view's top edge.
    const double shift = r != 0 ? T - r : 0;
    const double cacheHeight = H + shift;
    const double cacheWidth = std::ceil(bounds.size.width);
    // Checked on doubles before any allocation, so a huge view draws no pattern and the casts to
    // size_t stay in range.
    if (!(cacheWidth >= 1) || cacheWidth * cacheHeight > double(plat::Image::MaxDecodedPixels)) return;

    const bool resized = !cache_ || cache_->width() != size_t(cacheWidth) || cache_->height() != size_t(cacheHeight);
    // The bounds are compared as well as the bitmap's size because rounding hides small changes:
    // widths of 99.2 and 99.6 both need 100 columns, yet their shapes differ. With caching off the
    // bitmap is repainted at each drawing but still reused as storage.
    if (!cacheBackground() || !(flags_ & BackgroundCacheValidFlag) || resized
        || boundsSizeForBackgroundCache_ != bounds.size) {
        if (resized) {
            cache_ = plat::BitmapContext::create(nullptr, size_t(cacheWidth), size_t(cacheHeight), 8, 0,
                plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
            if (!cache_) return;
        }
        plat::GraphicsContext& c = *cache_;
        c.saveGState();
        // A reused bitmap holds the previous picture, and the pattern is blended over it, so its
        // transparent parts would let the old pixels through.
        c.clearRect(plat::Rect(0, 0, cacheWidth, cacheHeight));
        // View coordinates, with the bounds' origin at the shift.
        c.translateCTM(-bounds.minX(), shift - bounds.minY());
        c.setFillColorWithColor(pattern);
        c.setBlendMode(plat::BlendMode::Normal);
        if (borderStyle() != PlainBorderStyle) {
            fillBezierPath(c, *shapeBezierWithBounds(bounds));
        } else {
            // After the translation this rectangle covers the bitmap exactly, including the extra
            // rows below the bounds.
            const plat::Rect whole(bounds.minX(), bounds.minY() - shift, cacheWidth, cacheHeight);
            c.fillRect(drawsBorder() ? plat::rectInset(whole, 1, 1) : whole);
        }
        c.restoreGState();
        cacheImage_ = cache_->createImage();
        // Kept with the image because the drawing below has to undo the same offset.
        cacheShift_ = shift;
        boundsSizeForBackgroundCache_ = bounds.size;
        setFlag(BackgroundCacheValidFlag, true);
    }
    if (!cacheImage_) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    context->saveGState();
    context->setBlendMode(plat::BlendMode::Normal);
    // The bitmap can be larger than the bounds through the shift and the rounded width; the
    // surplus must not paint outside the view.
    context->clipToRect(bounds);
    // Placed lower by the shift: with bounds from 0 to 50 and a shift of 10, the 60-point image
    // runs from -10 to 50, and whole tiles start at the upper edge.
    context->drawImage(plat::Rect(bounds.minX(), bounds.minY() - cacheShift_, cacheWidth, cacheHeight), *cacheImage_);
    context->restoreGState();
}
