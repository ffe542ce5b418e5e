#include "basekit/graphics/CGEGradient.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Shading.h"

#include <algorithm>
#include <cmath>

using plat::Color;
using plat::ColorSpace;
using plat::Ref;

namespace {

// What the shading function of a gradient evaluates: the two colours and the fraction of the
// axis at which the end colour is reached.
struct GradientRecord {
    float start[4] = {};
    float end[4] = {};
    float scale = 1;

    // start + (end − start) × min(1, t / scale), in single precision like the stored values.
    // 0/0 (centre X 0 at the axis' start) counts as the end colour.
    void evaluate(double t, double* out) const
    {
        float f = std::min(1.0f, float(t) / scale);
        if (std::isnan(f)) f = 1;
        for (int i = 0; i < 4; ++i) out[i] = start[i] + (end[i] - start[i]) * f;
    }
};

// A colour as four device RGB components; all zero when it has none (pattern colours).
void deviceComponents(const Color& color, float out[4])
{
    std::fill(out, out + 4, 0.0f);
    Ref<Color> device = color.convertedTo(ColorSpace::deviceRGB());
    if (!device || device->numberOfComponents() != 4) return;
    for (int i = 0; i < 4; ++i) out[i] = float(device->components()[i]);
}

bool finiteRect(const plat::Rect& r)
{
    return std::isfinite(float(r.origin.x)) && std::isfinite(float(r.origin.y)) && std::isfinite(float(r.size.width))
        && std::isfinite(float(r.size.height));
}

// The rectangle in single precision, as the drawing computes with it.
plat::Rect singlePrecision(const plat::Rect& r)
{
    return plat::Rect(float(r.origin.x), float(r.origin.y), float(r.size.width), float(r.size.height));
}

// The record's ramp as colour stops. A positive scale is a straight ramp that ends (or is cut
// off) at the scale, exactly what the function gives; other scales go through the function.
Ref<plat::Gradient> stopsOfRecord(const GradientRecord& r)
{
    Ref<ColorSpace> space = ColorSpace::deviceRGB();
    if (!(r.scale > 0)) return nullptr;
    double components[12];
    double locations[3];
    size_t count = 0;
    auto add = [&](double location, double t) {
        r.evaluate(t, components + count * 4);
        locations[count++] = location;
    };
    add(0, 0);
    if (r.scale < 1) add(r.scale, r.scale);
    add(1, 1);
    return plat::Gradient::createWithColorComponents(
        space, std::span<const double>(components, count * 4), std::span<const double>(locations, count), count);
}

Ref<plat::Shading> functionShading(const GradientRecord& r, plat::Point start, plat::Point end)
{
    const double domain[2] = { 0, 1 };
    const double range[8] = { 0, 1, 0, 1, 0, 1, 0, 1 };
    Ref<plat::Function> function
        = plat::Function::create(1, domain, 4, range, [r](const double* in, double* out) { r.evaluate(in[0], out); });
    return function ? plat::Shading::createAxial(ColorSpace::deviceRGB(), start, end, function, true, true) : nullptr;
}

constexpr unsigned kExtendBoth = plat::GradientDrawsBeforeStartLocation | plat::GradientDrawsAfterEndLocation;

} // namespace

void KXColor::drawGradientInRectOfBounds(const plat::Rect& rect, const plat::Rect& bounds)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) drawGradientInContext(*context, rect, bounds);
}

void KXColor::drawGradientInContext(
    plat::GraphicsContext& context, const plat::Rect& fillRect, const plat::Rect& shapeBounds)
{
    // Bad geometry must not reach the layout: a non-finite axis or transform would leave Cairo's
    // context in an error state, and every later drawing into it would be lost.
    if (!finiteRect(fillRect) || !finiteRect(shapeBounds) || !std::isfinite(angle_) || !std::isfinite(centerX_)
        || !std::isfinite(centerY_))
        return;
    const plat::Rect rect = singlePrecision(fillRect);
    const plat::Rect bounds = singlePrecision(shapeBounds);
    if (plat::rectIsEmpty(rect) || plat::rectIsEmpty(bounds)) return;

    GradientRecord record;
    deviceComponents(*quorStartColor(), record.start);
    deviceComponents(*quorEndColor(), record.end);

    // The grown bounds: the ramp's ends fall one unit outside the shape, so its edge pixels are
    // not quite the end colours.
    const float x = float(bounds.origin.x) - 1, y = float(bounds.origin.y) - 1;
    const float w = float(bounds.size.width) + 2, h = float(bounds.size.height) + 2;
    const float midX = x + w / 2, midY = y + h / 2;

    context.saveGState();
    context.setFillColorSpace(ColorSpace::deviceRGB());
    context.clipToRect(rect);
    switch (kind_) {
    case KXColorKindAxial: {
        context.translateCTM(midX, midY);
        record.scale = 2 * centerX_;
        const float theta = angle_ / 180.0f * float(M_PI);
        const float s = std::sin(theta), c = std::cos(theta);
        const float length = std::fabs(std::trunc(h * s)) + std::fabs(std::trunc(w * c));
        const plat::Point start(-length / 2 * c, -length / 2 * s), end(length / 2 * c, length / 2 * s);
        if (Ref<plat::Gradient> stops = stopsOfRecord(record))
            context.drawLinearGradient(*stops, start, end, kExtendBoth);
        else if (Ref<plat::Shading> shading = functionShading(record, start, end))
            context.drawShading(*shading);
        break;
    }
    case KXColorKindRadial: {
        context.concatCTM(plat::AffineTransform { w, 0, 0, h, midX, midY });
        record.scale = 1;
        if (Ref<plat::Gradient> stops = stopsOfRecord(record))
            context.drawRadialGradient(
                *stops, plat::Point(centerX_ - 0.5f, centerY_ - 0.5f), 0, plat::Point(0, 0), 0.5, kExtendBoth);
        break;
    }
    default: {
        // The pyramid is Basekit's rectangular gradient from the centre point out to the whole
        // bounds: its bands are the four triangles, each shaded across from the point to its
        // edge. Laid out over the shape's bounds (not the rectangle drawn) so that a partial
        // redraw continues the same pyramid.
        const double components[8] = { record.start[0], record.start[1], record.start[2], record.start[3],
            record.end[0], record.end[1], record.end[2], record.end[3] };
        CGEColorRef pyramid = CGEColorCreateLinearRectangularGradient(ColorSpace::deviceRGB().get(),
            plat::Rect(centerX_, centerY_, 0, 0), plat::Rect(0, 0, 1, 1), plat::AffineTransform {}, 0, nullptr,
            components, true, true);
        if (pyramid) {
            context.beginPath();
            context.addRect(rect);
            CGEContextFillPathWithColor(&context, nullptr, bounds, pyramid);
            CGEColorRelease(pyramid);
        }
        break;
    }
    }
    context.restoreGState();
}
