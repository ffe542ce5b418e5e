// The base of the effects this system computes itself on 32-bit bitmaps (replacing colours,
// emboss, texturizer, beveler). A pixel effect keeps its input picture, its parameter values and
// its cached output; it is made directly by class and name, not through the effect registry.
//
// Each class names its description property list (`effectDescriptionPlistName`: "PixelEffect" for
// the base): effect name → description in the vocabulary of KXEffect.h ("AttributeEffectName",
// "AttributeEffectDisplayName", "Inputs", per input "AttributeDefault", "AttributeMin",
// "AttributeMax"). It is read each time it is asked for.
//
// Keys: a class's parameter setters ("Width" → `setWidth`...) and readers ("outputImage",
// "outputCGImage", "maxWidth"...), listed by the class, then its declared input keys, whose values
// are kept in `effectAttributes`; nothing else is reachable through `valueForKey` and
// `setValueForKey`.
//
// Pixels: 8 bits per component, alpha first, premultiplied (A, R, G, B in memory), device RGB;
// rows of (4 × width + 15) rounded down to a multiple of 16 bytes; sides are the input's size in
// points rounded up. Main thread only.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/PlatformImage.h"

#include <optional>

namespace plat {
class BitmapContext;
class Image;
} // namespace plat

class KXPixelEffect : public KXEffect {
    QUOR_OBJECT(KXPixelEffect, KXEffect)
public:
    KXPixelEffect() = default;

    // The class's description property list ("PixelEffect" here) and what it holds, or nothing
    // when the file is missing.
    virtual std::string effectDescriptionPlistName() const { return "PixelEffect"; }
    std::optional<plat::Dictionary> effectsDescription() const;

    // From `attributes()`: "AttributeEffectName", "AttributeEffectDisplayName", "Inputs".
    std::string name() const override;
    std::string displayName() const override;
    std::vector<std::string> inputKeys() const override;
    // "outputImage", "outputCGImage".
    std::vector<std::string> outputKeys() const override;
    // Every input takes its "AttributeDefault".
    void setDefaults() override;

    plat::PlatformImage* inputImage() const { return inputImage_.get(); }
    // A new picture drops the cached output and measures the input again.
    void setInputImage(plat::Object* image) override;
    plat::Ref<plat::Object> outputImage() override;
    virtual plat::Ref<plat::Image> outputCGImage();

    const plat::Dictionary& effectAttributes() const { return effectAttributes_; }
    // Keeps the value (subclasses also drop their cached output).
    virtual void setAttributeForKey(const plat::Value& value, const std::string& key);

    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // A picture from the class's resource of that name and extension, or null.
    static plat::Ref<plat::PlatformImage> loadImageWithNameExtension(
        const std::string& name, const std::string& extension);
    // Clears the bitmap and draws the picture over its whole area (nothing for no picture).
    static void copyCocoaImageToCGBitmapContext(plat::PlatformImage* image, plat::BitmapContext* context);

protected:
    ~KXPixelEffect() override;

    // The input changed: subclasses measure it and mark their buffers stale.
    virtual void updateInputImageRelatedInfo() { }
    // The class's parameter setters: true when `key` names one (it then took the value).
    virtual bool setParameterForKey(const plat::Value& value, const std::string& key);
    // The class's readers ("outputImage", "outputCGImage", ...): the value when `key` names one.
    virtual std::optional<plat::Value> readParameterForKey(const std::string& key) const;

    plat::Ref<plat::Object> cachedOutputImage_;

private:
    plat::Ref<plat::PlatformImage> inputImage_;
    plat::Dictionary effectAttributes_;
};
