// The base of the effects this system computes itself on 32-bit bitmaps (replacing colours,
// emboss, texturizer, beveler). A pixel effect keeps its input picture, its parameter values and
// its cached output; it is made directly by class and name, not through the effect registry.
//
// Each class names its description property list (`effectDescriptionPlistName`: "PixelEffect" for
// the base): effect name → description in the vocabulary of KXEffect.h ("AttributeEffectName",
// "AttributeEffectDisplayName", "Inputs", per input "AttributeDefault", "AttributeMin",
// "AttributeMax"). It is read each time it is asked for; an effect keeps its own entry
// (`attributes`).
//
// Keys: a class's parameter setters ("Width" → `setWidth`...) and readers ("outputImage",
// "outputCGImage", "maxWidth"...), listed by the class, then its declared input keys, whose values
// are kept in `effectAttributes`; nothing else is reachable through `valueForKey` and
// `setValueForKey` (a stored value under any other key is dropped and logged once per key).
//
// Pixels: 8 bits per component, premultiplied alpha first in host-order 32-bit words (the
// system's native format), device RGB; rows of (4 × width + 15) rounded down to a multiple of 16
// bytes; sides are the input's size in points rounded up. A side beyond 32,767 or more than 2^27
// pixels in all gives no output. Main thread only.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/PlatformImage.h"

#include <cmath>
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

    // The effect's own entry of the description (empty before one was taken).
    plat::Dictionary attributes() const override { return effectDescription_; }
    // From `attributes()`: "AttributeEffectName", "AttributeEffectDisplayName", "Inputs".
    std::string name() const override;
    std::string displayName() const override;
    std::vector<std::string> inputKeys() const override;
    // "outputImage", "outputCGImage".
    std::vector<std::string> outputKeys() const override;
    // Every input takes its "AttributeDefault".
    void setDefaults() override;

    plat::PlatformImage* inputImage() const { return inputImage_.get(); }
    // A new picture drops the cached output and measures the input again. A Quartz image is
    // taken as a picture of its pixel size.
    void setInputImage(plat::Object* image) override;
    // The picture of `outputCGImage`, kept until something changes.
    plat::Ref<plat::Object> outputImage() override;
    virtual plat::Ref<plat::Image> outputCGImage();

    const plat::Dictionary& effectAttributes() const { return effectAttributes_; }
    // Keeps the value and drops the cached output.
    virtual void setAttributeForKey(const plat::Value& value, const std::string& key);

    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // A picture from the core's resource of that name and extension (its size the bitmap's pixel
    // size), or null.
    static plat::Ref<plat::PlatformImage> loadImageWithNameExtension(
        const std::string& name, const std::string& extension);
    // Clears the bitmap and draws the picture over its whole area (nothing for no picture).
    static void copyCocoaImageToCGBitmapContext(plat::PlatformImage* image, plat::BitmapContext* context);

    // The row length of the effects' 32-bit buffers for a width.
    static size_t bytesPerRowForWidth(size_t width) { return (4 * width + 15) & ~size_t(15); }

protected:
    ~KXPixelEffect() override;

    // Takes the entry `name` of the class's description; false when there is none.
    bool takeDescriptionEntry(const std::string& name);
    // The entry of one input (empty when absent), and its "AttributeMin"/"AttributeMax" as a
    // number (the fallback when missing or not a finite number).
    plat::Dictionary inputEntry(const std::string& key) const;
    double inputLimit(const std::string& key, const char* limit, double fallback) const;
    bool isDeclaredInput(const std::string& key) const;

    // The input changed: measures it into `imageSize_` and, for a picture, drops the outputs and
    // marks the input pixels stale. Subclasses with buffers of their own add to it.
    virtual void updateInputImageRelatedInfo();
    // The cached outputs go (a parameter or the input changed).
    virtual void dropCachedOutputs()
    {
        cachedOutputImage_ = nullptr;
        outputCGImage_ = nullptr;
    }
    // The class's parameter setters: true when `key` names one (it then took the value).
    virtual bool setParameterForKey(const plat::Value& value, const std::string& key);
    // The class's readers ("outputImage", "outputCGImage", ...): the value when `key` names one.
    virtual std::optional<plat::Value> readParameterForKey(const std::string& key) const;

    // The input's pixel size (its best representation's size rounded up; zero without input,
    // for a size that is not positive, or beyond the limits above).
    plat::Size inputPixelSize() const;
    // Draws the input into `buffer` (grown when too small) as `width` × `height` native pixels.
    bool drawInputIntoBuffer(std::vector<uint8_t>& buffer, size_t width, size_t height) const;
    // The input as native pixels of `imageSize_` in `inputPixels_`, drawn again only when stale;
    // false without a measured input or when it cannot be drawn. Gives the grid and its row length.
    bool refreshInputPixels(size_t& width, size_t& height, size_t& rowBytes);
    // An image over a copy of native pixels with rows of `bytesPerRowForWidth(width)`.
    static plat::Ref<plat::Image> imageWithNativePixels(std::vector<uint8_t> pixels, size_t width, size_t height);
    // A colour channel byte unpremultiplied to 0…255 by its alpha byte (not 0).
    static double straightChannel(uint32_t channel, uint32_t alpha) { return channel * 255.0 / alpha; }
    // A colour channel brought back to premultiplied: clamp(value, 0, 255) × alpha ÷ 255, 0 when
    // not positive, else rounded up.
    static uint8_t premultipliedChannel(double value, uint32_t alpha)
    {
        const double v = (value < 0 ? 0 : value > 255 ? 255 : value) * alpha / 255;
        return v <= 0 ? 0 : uint8_t(std::ceil(v));
    }

    plat::Ref<plat::Object> cachedOutputImage_;
    plat::Dictionary effectDescription_;
    // What the subclasses' pixel loops share: their output image until something changes, the
    // input's pixel size, and the input drawn as native pixels.
    plat::Ref<plat::Image> outputCGImage_;
    std::vector<uint8_t> inputPixels_;
    plat::Size imageSize_ {};
    bool shouldUpdateImagePixels_ = true;

private:
    plat::Ref<plat::PlatformImage> inputImage_;
    plat::Dictionary effectAttributes_;
};
