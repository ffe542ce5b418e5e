// Stand-in for the effect that replaces one colour of a picture by another (the image layer's
// transparent colour). Colours are compared unpremultiplied, each component within the tolerance
// (0…1 of the full range); "ExchangeColors" also replaces the target colour by the source colour,
// "IgnoreAlpha" compares colours without their alpha and scales the replacement by each pixel's
// alpha (so a clear target, as the image layer sets, removes the colour).
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

class KXReplaceColorsEffect : public KXEffect {
    QUOR_OBJECT(KXReplaceColorsEffect, KXEffect)
public:
    // The name is the effect's ("ReplaceColors").
    explicit KXReplaceColorsEffect(const std::string& name = "ReplaceColors");

    // Null clears.
    void setTargetColor(plat::Color* color) { target_ = color; }
    void setSourceColor(plat::Color* color) { source_ = color; }
    void setInputImage(plat::Image* image) { input_ = image; }
    // Clamped to 0…1.
    void setTolerance(float tolerance);
    float tolerance() const { return tolerance_; }
    // "ExchangeColors" and "IgnoreAlpha" (booleans); other keys are kept as input values.
    void setValueForKey(const plat::Value& value, const std::string& key) override;
    // The input picture with the colours replaced (premultiplied native pixels), or null without
    // an input picture.
    plat::Ref<plat::Image> outputCGImage() const;

protected:
    ~KXReplaceColorsEffect() override = default;

private:
    plat::Ref<plat::Color> target_, source_;
    plat::Ref<plat::Image> input_;
    float tolerance_ = 0;
    bool exchangeColors_ = false, ignoreAlpha_ = false;
};
