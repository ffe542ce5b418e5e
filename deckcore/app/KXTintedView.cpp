/*
 * Draws a view's face as a tinted fill with a border on top, either with rounded corners or as a
 * plain rectangle with a thin frame. The style decides both shapes and resets thickness and radius
 * to its defaults, so a custom value has to be set after the style. Colours that are not set are
 * derived from the tint when drawing.
 */
#include "deckcore/app/KXTintedView.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXTintedView, "KXTintedView")

namespace {

void addRoundedRect(plat::GraphicsContext& context, plat::Rect r, double radius)
{
    // The radius is held between 0 and half the shorter side, so opposite arcs cannot overlap: 15
    // on a 100 by 20 rectangle becomes 10. The rectangle must have positive sides, which both
    // callers test beforehand.
    radius = std::clamp(radius, 0.0, std::min(r.size.width, r.size.height) / 2);
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    context.beginPath();
    context.moveToPoint({ x0 + radius, y0 });
    context.addArcToPoint({ x1, y0 }, { x1, y1 }, radius);
    context.addArcToPoint({ x1, y1 }, { x0, y1 }, radius);
    context.addArcToPoint({ x0, y1 }, { x0, y0 }, radius);
    context.addArcToPoint({ x0, y0 }, { x1, y0 }, radius);
    context.closePath();
}

bool drawable(const plat::Rect& r) { return plat::rectIsFinite(r) && r.size.width > 0 && r.size.height > 0; }

} // namespace

void KXTintedView::setBorderThickness(double thickness)
{
    // The style has to change first, because setBorderStyle resets the thickness and would
    // overwrite a value stored earlier. Coming from another style, the radius becomes 6 as well.
    if (borderStyle_ != RoundedBorderStyle) setBorderStyle(RoundedBorderStyle);
    borderThickness_ = thickness;
}

void KXTintedView::setCornerRadius(double radius)
{
    if (borderStyle_ != RoundedBorderStyle) setBorderStyle(RoundedBorderStyle);
    cornerRadius_ = radius;
}

void KXTintedView::setBorderStyle(int style)
{
    borderStyle_ = style;
    // Both values are reset even if the style is the one already set, so repeating the call
    // discards custom values.
    borderThickness_ = 1;
    cornerRadius_ = style == RoundedBorderStyle ? 6 : 0;
}

plat::Ref<plat::Color> KXTintedView::effectiveTintColor() const
{
    // Without a tint the face is white at 30 percent opacity.
    return tintColor_ ? tintColor_ : plat::Color::createDeviceGray(1, 0.3);
}

void KXTintedView::renderBorderWithBoundsInvalidRect(plat::Rect bounds, plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !drawable(bounds)) return;
    // The border falls back to the tint made opaque, so it stays visible against a translucent
    // fill of the same colour.
    plat::Ref<plat::Color> color = borderColor_ ? borderColor_ : effectiveTintColor()->copyWithAlpha(1);
    context->saveGState();
    if (borderStyle_ == RoundedBorderStyle) {
        const double thickness = std::isfinite(borderThickness_) ? std::max(0.0, borderThickness_) : 0;
        // A stroke is centred on its path, so insetting by half the thickness puts its outer edge
        // on the bounds. Thickness 4 with radius 6 strokes a path inset by 2 with radius 4, which
        // keeps the outer corner at 6.
        const plat::Rect path = plat::rectInset(bounds, thickness / 2, thickness / 2);
        // A border as thick as the shorter side leaves no path to stroke, and nothing is drawn.
        if (thickness > 0 && drawable(path)) {
            context->setStrokeColorWithColor(color.get());
            context->setLineWidth(thickness);
            addRoundedRect(*context, path, cornerRadius_ - thickness / 2);
            context->strokePath();
        }
    } else {
        // A one-pixel frame inside the rectangle.
        context->setFillColorWithColor(color.get());
        const double x = bounds.minX(), y = bounds.minY(), w = bounds.size.width, h = bounds.size.height;
        // Capping each side at the rectangle's own size keeps the frame inside bounds smaller than
        // 1: a height of 0.5 gives sides 0.5 high.
        const plat::Rect sides[] { { x, y, w, std::min(1.0, h) }, { x, y + h - std::min(1.0, h), w, std::min(1.0, h) },
            { x, y, std::min(1.0, w), h }, { x + w - std::min(1.0, w), y, std::min(1.0, w), h } };
        context->fillRects(sides);
    }
    context->restoreGState();
}

void KXTintedView::renderFillWithBoundsInvalidRect(plat::Rect bounds, plat::Rect invalidRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !drawable(bounds)) return;
    context->saveGState();
    context->setFillColorWithColor(effectiveTintColor().get());
    if (borderStyle_ == RoundedBorderStyle) {
        addRoundedRect(*context, bounds, cornerRadius_);
        context->fillPath();
    } else {
        // The fill leaves out the ring that the frame covers, so the two do not overlap.
        const plat::Rect face = drawsBorder_ ? plat::rectInset(bounds, 1, 1) : bounds;
        // An invalid rectangle that is not finite cannot limit the fill, so the whole face is
        // filled instead.
        const plat::Rect area = plat::rectIsFinite(invalidRect) ? plat::rectIntersection(face, invalidRect) : face;
        if (drawable(area)) context->fillRect(area);
    }
    context->restoreGState();
}

void KXTintedView::drawFace(plat::Rect bounds, plat::Rect invalidRect)
{
    // The fill goes first because the rounded fill covers the full bounds and would otherwise
    // paint over the border.
    if (drawsFill_) renderFillWithBoundsInvalidRect(bounds, invalidRect);
    if (drawsBorder_) renderBorderWithBoundsInvalidRect(bounds, invalidRect);
}
