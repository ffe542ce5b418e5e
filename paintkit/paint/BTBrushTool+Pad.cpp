#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"

#include <algorithm>
#include <cmath>

namespace {

uint64_t padHits = 0;
uint64_t padMakes = 0;

} // namespace

bool BTBrushPadLayer::fits(plat::GraphicsContext* forContext, double sx, double sy) const
{
    return layer && context.get() == forContext && std::fabs(scaleX - sx) <= 0.0001 && std::fabs(scaleY - sy) <= 0.0001;
}

uint64_t BTBrushPadCache::hits() { return padHits; }
uint64_t BTBrushPadCache::makes() { return padMakes; }
void BTBrushPadCache::noteHit() { ++padHits; }
void BTBrushPadCache::noteMake() { ++padMakes; }

plat::BlendMode BTBrushTool::BTBrushTool_blendModeForName(const plat::Value&) { return plat::BlendMode::Normal; }

void BTBrushTool::drawWithTouchProviderInContextWithBounds(
    const BTBrushTouchProvider* provider, plat::GraphicsContext* context, plat::Rect bounds)
{
    ++drawCount_;
    if (!provider || !context) return;
    for (uint64_t i = 0; i < provider->numberOfTouches(); ++i)
        BTBrushTool_drawTouchInContextWithBounds(provider->touchAtIndex(i), context, bounds);
}

// Until the pads are built: one filled ellipse of the pad's size about the touch, turned by the
// touch's angle, in its colour at opacity 1 + its deviation.
void BTBrushTool::BTBrushTool_drawTouchInContextWithBounds(
    const BTBrushTouch& touch, plat::GraphicsContext* context, const plat::Rect&)
{
    plat::Color* paint = touch.isAlternate() && alternateColor() ? alternateColor() : color();
    if (!paint) return;
    const double w = (1 + touch.sizeDeviation.width) * size_.width, h = (1 + touch.sizeDeviation.height) * size_.height;
    const double angle = rotationAngle_ + touch.rotationAngleDeviation;
    // A touch read from someone else's file may hold anything; one that is not a number would
    // leave the context unable to draw what follows.
    if (!BTPaintIsFinite(touch.position) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(angle)) return;
    const double opacity = 1 + touch.opacityDeviation;
    context->saveGState();
    context->translateCTM(touch.position.x, touch.position.y);
    context->rotateCTM(angle);
    context->setAlpha(opacity > 0 ? std::min(opacity, 1.0) : 0.0);
    context->setFillColorWithColor(paint);
    context->fillEllipseInRect(plat::Rect(-w / 2, -h / 2, w, h));
    context->restoreGState();
}
