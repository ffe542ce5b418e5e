// The pixel effect that gives a picture a bevelled frame: four bands along its edges, "Width"
// pixels wide, lit as if the picture were raised or pressed ("Invert"), either flat bands of four
// fixed shades ("Type" true) or curved bands shaded by linear ramps ("Type" false). A grey light
// mask of the picture's size is drawn, each mask value is mapped through an intensity table to a
// brightness offset, and the offset is added to the picture's unpremultiplied colours.
//
// The width is kept between the entry's least width and the picture's largest width
// (`maxWidth`). A picture too small for any bevel has the largest width −1, the width follows it,
// and the output is the input as it is. Main thread only.
#pragma once

#include "deckcore/effects/KXPixelEffect.h"

#include <array>

inline constexpr const char* KXBEWidthKey = "Width";
inline constexpr const char* KXBEInversionFlagKey = "Invert";
inline constexpr const char* KXBETypeFlagKey = "Type";
inline constexpr double KXDefaultLightValue = 1.0;
inline constexpr double KXDefaultCurveValue = 1.0;

class KXBevelerEffect : public KXPixelEffect {
    QUOR_OBJECT(KXBevelerEffect, KXPixelEffect)
public:
    KXBevelerEffect() = default;
    // The effect of that entry of "BevelerEffect", or null when there is none.
    static plat::Ref<KXBevelerEffect> initWithName(const std::string& name);

    std::string effectDescriptionPlistName() const override { return "BevelerEffect"; }

    void setWidth(const plat::Value& value);
    void setInvert(const plat::Value& value);
    void setType(const plat::Value& value);
    // The largest width for the current picture (0: no limit, −1: no bevel fits).
    double maxWidth() const { return maxBorderWidth_; }
    double minWidth() const { return minBorderWidth_; }
    // The largest width for a picture of that size under the entry's limits.
    double largestWidthForSize(double width, double height) const;

    // The intensity table for an inversion (signed bytes).
    static std::array<int8_t, 256> intensityTableFor(bool invert);
    // The light mask as last drawn (after `outputCGImage`); rows of (width + 4) rounded down to
    // a multiple of 4.
    const uint8_t* maskPixels() const { return maskPixels_.empty() ? nullptr : maskPixels_.data(); }
    size_t maskBytesPerRow() const { return (size_t(imageSize_.width) + 4) & ~size_t(3); }

    plat::Ref<plat::Image> outputCGImage() override;

protected:
    ~KXBevelerEffect() override = default;

    void updateInputImageRelatedInfo() override;
    bool setParameterForKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> readParameterForKey(const std::string& key) const override;

private:
    void computeBands(double width);
    bool drawMask(size_t width, size_t height);

    std::vector<uint8_t> maskPixels_;
    plat::Rect internalRect_ {};
    double bandWidth_ = 0;
    float maxBorderWidth_ = 0, minBorderWidth_ = 0;
    std::array<plat::Point, 5> leftClip_ {}, rightClip_ {}, topClip_ {}, bottomClip_ {};
    std::array<int8_t, 256> intensityTable_ {};
    // The interior shade, then the top, bottom, right and left bands.
    std::array<float, 5> polyLight_ {};
    bool intensityTableInitialized_ = false;
    bool polyLightTableInitialized_ = false;
    bool clipPointsInitialized_ = false;
    bool shouldUpdateIntensityTable_ = true;
    bool shouldUpdatePolyLightTable_ = true;
    bool shouldUpdateMaskPixels_ = true;
};
