#include "deckcore/effects/KXStarsGraphicComposition.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

class KXStarsQuartzRenderer : public KXQuartzGraphicCompositionRenderer {
    QUOR_OBJECT(KXStarsQuartzRenderer, KXQuartzGraphicCompositionRenderer)
public:
    explicit KXStarsQuartzRenderer(plat::Size size)
        : size_(size)
    {
    }
    std::vector<std::string> inputKeys() const override { return {}; }
    std::vector<std::string> outputKeys() const override { return {}; }
    bool setValueForInputKey(const plat::Value&, const std::string&) override { return false; }
    plat::Value valueForInputKey(const std::string&) const override { return {}; }
    plat::Value valueForOutputKey(const std::string&) const override { return {}; }
    plat::Size rendererSize() const override { return size_; }
    void setRendererSize(plat::Size size) override { size_ = size; }
    void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) override
    {
        KXStarsGraphicComposition::drawStarsAtTime(time, size_, context);
    }
    plat::Ref<plat::Image> frameImageAtTime(double) override { return nullptr; }

private:
    plat::Size size_;
};

// A fixed pseudo-random number in [0, 1) for star `index`, coordinate `axis`: the field is the
// same in every run.
double unitNoise(uint32_t index, uint32_t axis)
{
    uint32_t x = index * 0x9E3779B1u ^ (axis + 1) * 0x85EBCA77u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return double(x >> 8) / double(1u << 24);
}

// The nearest a star comes before it starts again at the far end.
constexpr double kNearest = 0.05;
// How far from the centre, as a part of half the picture, the outermost stars are at the far end.
constexpr double kFarReach = 0.25;

} // namespace

QUOR_DEFINE_CLASS(KXStarsQuartzRenderer, "KXStarsQuartzRenderer")
QUOR_DEFINE_CLASS(KXStarsGraphicComposition, "KXStarsGraphicComposition",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXStarsGraphicComposition(); }); })

namespace {

// Registered when the library loads, so that lower floors find it by name.
const bool registered = [] {
    KXGraphicComposition::registerCompositionNamed(
        KXStarsGraphicCompositionName, [] { return plat::make<KXStarsGraphicComposition>(); });
    return true;
}();

} // namespace

plat::Ref<KXQuartzGraphicCompositionRenderer> KXStarsGraphicComposition::createQuartzRendererForSize(plat::Size size)
{
    return plat::make<KXStarsQuartzRenderer>(size);
}

void KXStarsGraphicComposition::drawStarsAtTime(double time, plat::Size size, plat::GraphicsContext* context)
{
    if (!context || !(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width)
        || !std::isfinite(size.height))
        return;
    context->saveGState();
    context->setRGBFillColor(0, 0, 0, 1);
    context->fillRect(plat::Rect(0, 0, size.width, size.height));
    // A time not finite shows the field at its start; a huge one loses no more than precision.
    const double phase = std::isfinite(time) ? std::fmod(time / kPeriod, 1.0) : 0;
    const double cx = size.width / 2, cy = size.height / 2;
    // The field spans the picture's larger side at the far end.
    const double spread = std::max(size.width, size.height) / 2;
    const double unit = std::min(size.width, size.height) / 480;
    for (uint32_t i = 0; i < uint32_t(kStarCount); ++i) {
        // Spread evenly over a disc round the line of flight.
        const double angle = unitNoise(i, 0) * 2 * std::numbers::pi, distance = std::sqrt(unitNoise(i, 1));
        // Depth from 1 (far) down to kNearest, then round again.
        double depth = std::fmod(unitNoise(i, 2) - phase + 1.0, 1.0);
        depth = kNearest + depth * (1 - kNearest);
        const double reach = distance * spread * kFarReach / depth;
        const double px = cx + reach * std::cos(angle), py = cy + reach * std::sin(angle);
        const double nearness = (1 - depth) / (1 - kNearest);
        const double radius = std::max(0.5, (0.4 + 2.6 * nearness * nearness) * unit);
        if (px + radius < 0 || py + radius < 0 || px - radius > size.width || py - radius > size.height) continue;
        const double brightness = 0.25 + 0.75 * nearness;
        context->setRGBFillColor(brightness, brightness, std::min(1.0, brightness + 0.1), 1);
        context->fillEllipseInRect(plat::Rect(px - radius, py - radius, 2 * radius, 2 * radius));
    }
    context->restoreGState();
}
