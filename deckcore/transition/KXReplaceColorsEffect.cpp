#include "deckcore/transition/KXReplaceColorsEffect.h"

#include "deckcore/node/KXBitmapColorRemoval.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXReplaceColorsEffect, "KXReplaceColorsEffect")

KXReplaceColorsEffect::KXReplaceColorsEffect(const std::string& name) { setName(name); }

void KXReplaceColorsEffect::setTolerance(float tolerance)
{
    tolerance_ = std::isnan(tolerance) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, tolerance));
}

void KXReplaceColorsEffect::setValueForKey(const plat::Value& value, const std::string& key)
{
    if (key == "ExchangeColors")
        exchangeColors_ = value.asBool();
    else if (key == "IgnoreAlpha")
        ignoreAlpha_ = value.asBool();
    else
        setValueForInputKey(value, key);
}

plat::Ref<plat::Image> KXReplaceColorsEffect::outputCGImage() const
{
    if (!input_ || input_->width() == 0 || input_->height() == 0) return nullptr;
    const size_t width = input_->width(), height = input_->height();
    auto bitmap = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return nullptr;
    bitmap->drawImage({ 0, 0, double(width), double(height) }, *input_);
    if (source_) {
        const plat::RGBA rgba = source_->rgba();
        auto byte = [](double v) { return uint8_t(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
        KXBitmapBGRA8888PremultipliedRemoveColor(static_cast<uint8_t*>(bitmap->data()), int32_t(width),
            int32_t(height), int32_t(bitmap->bytesPerRow()), byte(rgba.red), byte(rgba.green), byte(rgba.blue),
            tolerance_);
    }
    return bitmap->createImage();
}
