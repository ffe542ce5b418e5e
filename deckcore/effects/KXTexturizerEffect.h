// The pixel effect that stamps a texture picture from the core's resources onto a picture: the
// texture is scaled ("Scale"), embossed in one of eight directions ("Emboss" 1…8; any other value
// gives a flat mask of 128, which leaves the picture nearly as it is) into a mask, and each mask
// value shifts the picture's colours through a cubic relief curve ("Relief", used by its absolute
// value up to 1; "InvertMask" turns a raised look into a pressed one). The mask repeats from the
// top-left corner.
//
// "TextureImage" names the texture by file name with extension among the resources (a plain file
// name only); a picture may also be given directly (`setTextureImage`). A scale that is no finite
// positive number, or a mask side beyond 32,767, gives no output. Main thread only.
#pragma once

#include "deckcore/effects/KXPixelEffect.h"

#include <array>

inline constexpr const char* KXTEEmbossKey = "Emboss";
inline constexpr const char* KXTEReliefKey = "Relief";
inline constexpr const char* KXTEScaleKey = "Scale";
inline constexpr const char* KXTEInversionFlagKey = "InvertMask";
inline constexpr const char* KXTETextureImageKey = "TextureImage";
inline constexpr const char* kKXTEEffectDefaultsKey = "AttributeDefault";

class KXTexturizerEffect : public KXPixelEffect {
    QUOR_OBJECT(KXTexturizerEffect, KXPixelEffect)
public:
    KXTexturizerEffect() = default;
    // The effect of that entry of "TexturizerEffect", or null when there is none.
    static plat::Ref<KXTexturizerEffect> initWithName(const std::string& name);

    std::string effectDescriptionPlistName() const override { return "TexturizerEffect"; }

    void setInvertMask(const plat::Value& value);
    void setRelief(const plat::Value& value);
    void setScale(const plat::Value& value);
    void setEmboss(const plat::Value& value);
    // A picture, or a resource's file name (then loaded when the texture is next needed).
    void setTextureImage(const plat::Value& value);
    plat::PlatformImage* textureImage() const { return textureImage_.get(); }

    // The relief curve for a relief and inversion (signed bytes).
    static std::array<int8_t, 256> intensityTableFor(double relief, bool invert);
    // The mask byte for two neighbours of the grey texture under a kernel's +1 and −1.
    static uint8_t embossedMaskByte(int plus, int minus);

    // The prepared mask (after `outputCGImage`): its size and bytes, rows of
    // (width + 4) rounded down to a multiple of 4.
    size_t maskPixelsWidth() const { return maskWidth_; }
    size_t maskPixelsHeight() const { return maskHeight_; }
    const uint8_t* maskPixels() const { return maskPixels_.empty() ? nullptr : maskPixels_.data(); }

    plat::Ref<plat::Image> outputCGImage() override;

protected:
    ~KXTexturizerEffect() override = default;

    bool setParameterForKey(const plat::Value& value, const std::string& key) override;

private:
    bool prepareTexture();
    const std::array<int8_t, 256>& intensityTable();

    plat::Ref<plat::PlatformImage> textureImage_;
    // One buffer: the mask in the first half, the scaled grey texture in the second.
    std::vector<uint8_t> maskPixels_;
    size_t maskPixelsSize_ = 0;
    size_t maskWidth_ = 0, maskHeight_ = 0, maskBytesPerRow_ = 0;
    std::array<int8_t, 256> intensityTable_ {};
    bool intensityTableInitialized_ = false;
    bool shouldUpdateIntensityTable_ = true;
    bool shouldUpdateTexturePixels_ = true;
    bool shouldUpdateMaskPixels_ = true;
};
