/*
 * Draws the bevel in stages, each kept until a setting that feeds it changes. The setters clamp
 * and store a value, then raise the flags of what depends on it; a new picture gets a new largest
 * width, and the stored width is set again under it. outputCGImage does the late work: it copies
 * the input pixels, settles the band shades, draws the grey mask, builds the intensity table and
 * adds its offsets to the copy. The shades must come before the mask, because drawMask reads them.
 */
#include "deckcore/effects/KXBevelerEffect.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Gradient.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QUOR_DEFINE_CLASS(KXBevelerEffect, "KXBevelerEffect")

namespace {

// Leaves the outline as the context's current path, without an earlier band's outline in it, for
// the caller to fill or clip with.
void addQuadrilateral(plat::GraphicsContext& context, const std::array<plat::Point, 5>& points)
{
    context.beginPath();
    context.moveToPoint(points[0]);
    for (size_t i = 1; i < points.size(); ++i) context.addLineToPoint(points[i]);
    context.closePath();
}

} // namespace

plat::Ref<KXBevelerEffect> KXBevelerEffect::initWithName(const std::string& name)
{
    plat::Ref<KXBevelerEffect> effect = plat::make<KXBevelerEffect>();
    if (!effect->takeDescriptionEntry(name)) return nullptr;
    // A negative least width is raised to 0, which keeps −1 free to mean that no bevel fits. The
    // maximum starts at 0, no limit, until there is a picture to measure.
    effect->minBorderWidth_ = float(std::max(0.0, effect->inputLimit(KXBEWidthKey, KXAttributeMin, 0)));
    effect->maxBorderWidth_ = 0;
    effect->setDefaults();
    return effect;
}

double KXBevelerEffect::largestWidthForSize(double width, double height) const
{
    // Half the shorter side less one pixel keeps an interior between opposite bands: 100 × 60
    // gives 30 − 1 = 29.
    const double m = std::round(std::min(width, height) * 0.5) - 1;
    if (!(m > minBorderWidth_)) return -1;
    const double limit = std::round(inputLimit(KXBEWidthKey, KXAttributeMax, 0));
    // A limit of 0 means none, a negative one is taken off the picture's own largest width and a
    // positive one caps it: with m = 29, limits of 0, −5 and 20 give 29, 24 and 20.
    double largest = limit == 0 ? m : limit < 0 ? m + limit : std::min(limit, m);
    return std::max(largest, double(minBorderWidth_));
}

// Without inversion the offsets fall from 127 at mask value 0 to −127 at 255; i = 127 gives b =
// 32768, q = 127 and an offset of 1, so mid grey leaves the picture nearly as it is. Inversion
// turns the curve round: i = 0 then gives v = 65279, q = 254 and −126.
std::array<int8_t, 256> KXBevelerEffect::intensityTableFor(bool invert)
{
    std::array<int8_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        const long b = std::lround((i + 1) * 65535.0 / (256 * KXDefaultCurveValue));
        const long v = invert ? 65535 - b : b;
        const long q = v / 257;
        const long entry = 128 - q;
        // 128 does not fit a signed byte and would wrap to −128, the darkest offset in place of
        // the brightest.
        table[size_t(i)] = int8_t(entry == 128 ? 127 : entry);
    }
    return table;
}

// Mitres the bands at the corners, so that neighbours share a diagonal and do not overlap. For 100
// × 60 and w = 10 the left band runs (0,0), (10,10), (10,50), (0,60) and the interior is 80 × 40
// at (10,10).
void KXBevelerEffect::computeBands(double w)
{
    const double width = imageSize_.width, height = imageSize_.height;
    bandWidth_ = w;
    leftClip_ = { { { 0, 0 }, { w, w }, { w, height - w }, { 0, height }, { 0, 0 } } };
    rightClip_ = { { { width, 0 }, { width - w, w }, { width - w, height - w }, { width, height }, { width, 0 } } };
    topClip_ = { { { 0, height }, { w, height - w }, { width - w, height - w }, { width, height }, { 0, height } } };
    bottomClip_ = { { { 0, 0 }, { w, w }, { width - w, w }, { width, 0 }, { 0, 0 } } };
    internalRect_ = { w, w, width - 2 * w, height - 2 * w };
    clipPointsInitialized_ = true;
}

void KXBevelerEffect::setWidth(const plat::Value& value)
{
    if (!value.isNumber() || !std::isfinite(value.asDouble())) return;
    // The upper limit is applied last, so that a largest width of −1 wins over the least width and
    // reaches computeBands, where outputCGImage finds it as a negative bandWidth_.
    double width = std::max(value.asDouble(), double(minBorderWidth_));
    if (maxBorderWidth_ != 0) width = std::min(width, double(maxBorderWidth_));
    setAttributeForKey(plat::Value(float(width)), KXBEWidthKey);
    computeBands(float(width));
    shouldUpdateMaskPixels_ = true;
}

void KXBevelerEffect::setInvert(const plat::Value& value)
{
    if (!value.isNumber()) return;
    setAttributeForKey(plat::Value(value.asBool()), KXBEInversionFlagKey);
    // The inversion enters the shades, the mask and the intensity table alike, so all three are
    // stale.
    shouldUpdateIntensityTable_ = shouldUpdatePolyLightTable_ = shouldUpdateMaskPixels_ = true;
}

void KXBevelerEffect::setType(const plat::Value& value)
{
    if (!value.isNumber()) return;
    setAttributeForKey(plat::Value(value.asBool()), KXBETypeFlagKey);
    shouldUpdateMaskPixels_ = true;
}

bool KXBevelerEffect::setParameterForKey(const plat::Value& value, const std::string& key)
{
    if (key == KXBEWidthKey)
        setWidth(value);
    else if (key == KXBEInversionFlagKey)
        setInvert(value);
    else if (key == KXBETypeFlagKey)
        setType(value);
    else
        return false;
    return true;
}

std::optional<plat::Value> KXBevelerEffect::readParameterForKey(const std::string& key) const
{
    if (key == "maxWidth") return plat::Value(float(maxBorderWidth_));
    return KXPixelEffect::readParameterForKey(key);
}

void KXBevelerEffect::updateInputImageRelatedInfo()
{
    KXPixelEffect::updateInputImageRelatedInfo();
    if (imageSize_.width <= 0) return;
    // The limit must be renewed before the width is set again, because setWidth clamps to
    // maxBorderWidth_; without a stored number the least width is used.
    maxBorderWidth_ = float(largestWidthForSize(imageSize_.width, imageSize_.height));
    const plat::Value& width = effectAttributes()[KXBEWidthKey];
    setWidth(width.isNumber() ? width : plat::Value(minBorderWidth_));
    shouldUpdateMaskPixels_ = true;
}

bool KXBevelerEffect::drawMask(size_t width, size_t height)
{
    const size_t rowBytes = maskBytesPerRow();
    try {
        if (maskPixels_.size() < rowBytes * height) maskPixels_.resize(rowBytes * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    plat::Ref<plat::BitmapContext> mask = plat::BitmapContext::create(maskPixels_.data(), width, height, 8, rowBytes,
        plat::ColorSpace::deviceGray(), uint32_t(plat::ImageAlphaInfo::None));
    if (!mask) return false;
    const double W = imageSize_.width, H = imageSize_.height;
    const bool invert = effectAttributes()[KXBEInversionFlagKey].asBool();
    const bool flat = effectAttributes()[KXBETypeFlagKey].asBool();
    mask->clearRect({ 0, 0, W, H });
    auto fillInterior = [&] {
        mask->setGrayFillColor(polyLight_[0], 1);
        mask->fillRect(internalRect_);
    };
    if (flat) {
        fillInterior();
        const std::array<plat::Point, 5>* bands[4] = { &topClip_, &bottomClip_, &rightClip_, &leftClip_ };
        for (size_t i = 0; i < 4; ++i) {
            // The top shade is 0.1 uninverted and 0.9 inverted; (0.1 × 256) / 255 and (255 − 0.9 ×
            // 256) / 255 both come to about 0.1. The flat mask thus hardly changes with the
            // inversion, and the intensity table turns the light: near +102 against −101.
            const double s = polyLight_[i + 1] * 256;
            mask->setGrayFillColor((invert ? 255 - s : s) / 255, 1);
            addQuadrilateral(*mask, *bands[i]);
            mask->fillPath();
        }
    } else {
        const double ramp[] = { 0, 1, 1, 1 };
        const double locations[] = { 0, 1 };
        plat::Ref<plat::Gradient> gradient
            = plat::Gradient::createWithColorComponents(plat::ColorSpace::deviceGray(), ramp, locations, 2);
        if (!gradient) return false;
        const double b = std::round(bandWidth_);
        struct Band {
            const std::array<plat::Point, 5>* clip;
            double angle;
            plat::Size box;
            plat::Point centre;
        };
        // A half turn makes the ramp run leftwards and a quarter turn upwards, so it goes from
        // black inside to white outside on the left and top, and from black outside to white
        // inside on the right and bottom.
        const Band bands[4] = {
            { &leftClip_, std::numbers::pi, { b + 2, H + 2 }, { b / 2, H / 2 } },
            { &topClip_, std::numbers::pi / 2, { W + 2, b + 2 }, { W / 2, H - b / 2 } },
            { &rightClip_, std::numbers::pi, { b + 2, H + 2 }, { W - b / 2, H / 2 } },
            { &bottomClip_, std::numbers::pi / 2, { W + 2, b + 2 }, { W / 2, b / 2 } },
        };
        for (const Band& band : bands) {
            // The length of the box along the ramp's direction, then halved and rounded up: b = 9
            // gives 11 and a half of 6. The two extra pixels make the ramp reach past the band,
            // since option 0 paints nothing beyond its ends.
            const long extent = std::labs(long(std::trunc(band.box.height * std::sin(band.angle))))
                + std::labs(long(std::trunc(band.box.width * std::cos(band.angle))));
            const double half = double(extent / 2 + (extent % 2));
            mask->saveGState();
            addQuadrilateral(*mask, *band.clip);
            mask->clip();
            mask->translateCTM(band.centre.x, band.centre.y);
            mask->rotateCTM(band.angle);
            mask->drawLinearGradient(*gradient, { -half, 0 }, { half, 0 }, 0);
            mask->restoreGState();
        }
        fillInterior();
    }
    mask->flush();
    shouldUpdateMaskPixels_ = false;
    return true;
}

plat::Ref<plat::Image> KXBevelerEffect::outputCGImage()
{
    if (outputCGImage_) return outputCGImage_;
    size_t width, height, rowBytes;
    if (!refreshInputPixels(width, height, rowBytes)) return nullptr;
    if (!clipPointsInitialized_) computeBands(minBorderWidth_);
    std::vector<uint8_t> output;
    try {
        output.assign(inputPixels_.begin(), inputPixels_.begin() + ptrdiff_t(rowBytes * height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // No bevel fits the picture: it comes out as it went in.
    if (bandWidth_ < 0) {
        outputCGImage_ = imageWithNativePixels(std::move(output), width, height);
        return outputCGImage_;
    }
    const bool invert = effectAttributes()[KXBEInversionFlagKey].asBool();
    if (shouldUpdatePolyLightTable_ || !polyLightTableInitialized_) {
        const double light = KXDefaultLightValue;
        polyLight_
            = { float(0.5 * light), float(0.9 * light), float(0.1 * light), float(0.2 * light), float(0.8 * light) };
        if (!invert)
            for (size_t i = 1; i < 5; ++i) polyLight_[i] = 1 - polyLight_[i];
        polyLightTableInitialized_ = true;
        shouldUpdatePolyLightTable_ = false;
        shouldUpdateMaskPixels_ = true;
    }
    if (shouldUpdateMaskPixels_ || maskPixels_.size() < maskBytesPerRow() * height)
        if (!drawMask(width, height)) return nullptr;
    if (shouldUpdateIntensityTable_ || !intensityTableInitialized_) {
        intensityTable_ = intensityTableFor(invert);
        intensityTableInitialized_ = true;
        shouldUpdateIntensityTable_ = false;
    }
    const size_t maskRowBytes = maskBytesPerRow();
    for (size_t i = 0; i < height; ++i) {
        auto* row = reinterpret_cast<uint32_t*>(output.data() + i * rowBytes);
        const uint8_t* maskRow = maskPixels_.data() + i * maskRowBytes;
        for (size_t j = 0; j < width; ++j) {
            const uint32_t pixel = row[j], alpha = pixel >> 24;
            if (alpha == 0) {
                row[j] = 0;
                continue;
            }
            const double t = intensityTable_[maskRow[j]];
            const uint32_t r = premultipliedChannel(straightChannel((pixel >> 16) & 0xFF, alpha) + t, alpha);
            const uint32_t g = premultipliedChannel(straightChannel((pixel >> 8) & 0xFF, alpha) + t, alpha);
            const uint32_t b = premultipliedChannel(straightChannel(pixel & 0xFF, alpha) + t, alpha);
            row[j] = alpha << 24 | r << 16 | g << 8 | b;
        }
    }
    outputCGImage_ = imageWithNativePixels(std::move(output), width, height);
    return outputCGImage_;
}
