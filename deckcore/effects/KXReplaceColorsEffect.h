// The pixel effect that replaces every pixel close to a source colour by a target colour, or
// exchanges the two colours. Closeness: a pixel equal to the source's premultiplied pixel always
// matches; otherwise alpha within the tolerance (unless "IgnoreAlpha"), then the distance of
// lightness, chroma and hue (hue weighted by both chromas) within the tolerance.
//
// Parameters: "ToleranceValue" (a number; set through `setTolerance` as a fraction of the entry's
// limits, so a value given by key is a fraction too), "IgnoreAlpha" and "ExchangeColors"
// (booleans), the colours through their setters. The rendering pipeline's shared effect
// (`KXTransparentColorEffect`, the picture render layers' transparent-colour remover) makes one
// with a clear target to remove an image's transparent colour. Main thread only.
#pragma once

#include "deckcore/effects/KXPixelEffect.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

inline constexpr const char* KXReplaceColorsToleranceKey = "ToleranceValue";
inline constexpr const char* KXReplaceColorsIgnoreAlphaKey = "IgnoreAlpha";
inline constexpr const char* KXReplaceColorsExchangeColorsKey = "ExchangeColors";

class KXReplaceColorsEffect : public KXPixelEffect {
    QUOR_OBJECT(KXReplaceColorsEffect, KXPixelEffect)
public:
    // The effect of that entry of "ReplaceColorsEffect" (without the entry: no inputs, tolerance
    // limits 0…1). Source opaque white, target opaque black, then the defaults.
    explicit KXReplaceColorsEffect(const std::string& name = "ReplaceColors");
    // Null when the description has no such entry.
    static plat::Ref<KXReplaceColorsEffect> initWithName(const std::string& name);

    std::string effectDescriptionPlistName() const override { return "ReplaceColorsEffect"; }

    // Null: no colour (nothing is replaced).
    void setSourceColor(plat::Color* color);
    void setTargetColor(plat::Color* color);
    plat::Color* sourceColor() const { return source_.get(); }
    plat::Color* targetColor() const { return target_.get(); }
    // The fraction clamped to 0…1 mapped onto the tolerance limits, kept as "ToleranceValue".
    void setTolerance(double fraction);
    double minTolerance() const { return minTolerance_; }
    double maxTolerance() const { return maxTolerance_; }

    // The replaced picture, kept until something changes; null without input or memory.
    plat::Ref<plat::Image> outputCGImage() override;

    // Whether a premultiplied native pixel matches a colour at a tolerance; `distance` takes the
    // colour distance when the last step decided (0 otherwise).
    static bool pixelMatchesColor(
        uint32_t pixel, const plat::RGBA& color, double tolerance, bool ignoreAlpha, double* distance = nullptr);

protected:
    ~KXReplaceColorsEffect() override = default;

    bool setParameterForKey(const plat::Value& value, const std::string& key) override;

private:
    plat::Ref<plat::Color> source_, target_;
    double minTolerance_ = 0, maxTolerance_ = 1;
};

// The one replace-colours effect of the process, set up to remove a colour (clear target, alpha
// ignored). Users set its input and source colour, read its output and reset both to null.
KXReplaceColorsEffect* KXTransparentColorEffect();
