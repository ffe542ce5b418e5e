#include "deckcore/transition/KXReplaceColorsEffect.h"

#include "deckcore/node/KXBitmapColorRemoval.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXReplaceColorsEffect, "KXReplaceColorsEffect")
QUOR_DEFINE_PROTOCOL(KXCelMovieObjectAttributes, "KXCelMovieObjectAttributes", &KXAttributes::protocol())

plat::Ref<KXReplaceColorsEffect> KXReplaceColorsEffect::create(const std::string& name)
{
    auto effect = plat::make<KXReplaceColorsEffect>();
    effect->name_ = name;
    return effect;
}

void KXReplaceColorsEffect::setTolerance(double tolerance)
{
    tolerance_ = std::isnan(tolerance) ? 0 : std::fmin(1, std::fmax(0, tolerance));
}

void KXReplaceColorsEffect::setValueForKey(bool value, const std::string& key)
{
    if (key == "ExchangeColors") exchangeColors_ = value;
    if (key == "IgnoreAlpha") ignoreAlpha_ = value;
}

plat::Ref<plat::Image> KXReplaceColorsEffect::outputCGImage() const
{
    if (!input_) return nullptr;
    const plat::Size size = input_->size();
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 32768 && size.height <= 32768)) return nullptr;
    const auto width = size_t(std::ceil(size.width)), height = size_t(std::ceil(size.height));
    auto bitmap = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return nullptr;
    input_->drawInRect(*bitmap, { 0, 0, size.width, size.height });
    if (source_) {
        plat::RGBA rgba = source_->rgba();
        auto byte = [](double v) { return uint8_t(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
        KXBitmapBGRA8888PremultipliedRemoveColor(static_cast<uint8_t*>(bitmap->data()), int32_t(width),
            int32_t(height), int32_t(bitmap->bytesPerRow()), byte(rgba.red), byte(rgba.green), byte(rgba.blue),
            float(tolerance_));
    }
    return bitmap->createImage();
}
