// Core Image effects: one platform filter (plat::Filter) under the filter's name with the effect
// contract of KXEffect.h. The rendering pipeline's effect layer wraps an object's content as a
// FilterImage and calls `effectImageForContextImage`; hosts that bake an effect into a picture use
// the plain-image road (`setInputImage`, `outputImage`, `outputCGImage`). KXMaskCIEffect lays its
// output over the given image.
//
// Keys: "imageNormalization" (the effect's switch) and the filter's declared parameters; nothing
// else is reachable through `valueForKey`/`setValueForKey`. "inputCenter" is converted from the
// stored point form to a plat::Vector (`convertAttribute`). Defaults: the filter's own, then the
// effect's entry in "CIEffects.plist" ("CIMaskEffects.plist" for the mask variant).
//
// Filtering: with normalisation, the input clamped (endless edges) is filtered and the result cut
// to the input's extent; without, the input is filtered as it is. The mask variant cuts its
// composite to the given image's extent. Main thread only.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/Filter.h"
#include "platform/graphics/FilterImage.h"
#include "platform/graphics/Image.h"

class KXCIEffect : public KXEffect {
    QUOR_OBJECT(KXCIEffect, KXEffect)
public:
    KXCIEffect() = default;
    // The effect of the filter of that name, or null when there is no such filter.
    static plat::Ref<KXCIEffect> initWithName(const std::string& name);
    // "CIEffects.plist" (read once it is found).
    static const plat::Dictionary* effectsDescription();
    // "inputCenter": a stored point becomes a plat::Vector; any other key: unchanged.
    static plat::Value convertAttribute(const plat::Value& value, const std::string& key);

    plat::Filter* filter() const { return filter_.get(); }
    bool imageNormalization() const { return imageNormalization_; }
    void setImageNormalization(bool flag);

    // The filtered image, or null for a null input.
    virtual plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage* image);
    // The image cut to the rectangle; null for no image or an empty rectangle.
    plat::Ref<plat::FilterImage> cropImageToRect(plat::FilterImage* image, plat::Rect rect);
    // The last step of filtering: here the image unchanged.
    virtual plat::Ref<plat::FilterImage> compositeOutputCIImage(plat::FilterImage* image);

    // The plain-image road: a FilterImage, a Quartz image or a platform image in, the filtered
    // picture out.
    void setInputImage(plat::Object* image) override;
    plat::Ref<plat::Object> outputImage() override;
    plat::Ref<plat::Image> outputCGImage();

    // Settings that depend on the image size follow it (the stand-ins only remember it).
    void adjustToSize(plat::Size size) { adjustedSize_ = size; }
    plat::Size adjustedSize() const { return adjustedSize_; }

protected:
    ~KXCIEffect() override;

private:
    plat::Ref<plat::Filter> filter_;
    plat::Ref<plat::FilterImage> inputImage_;
    plat::Ref<plat::Object> outputImageRep_;
    plat::Size adjustedSize_ {};
    bool imageNormalization_ = false;
};

class KXMaskCIEffect : public KXCIEffect {
    QUOR_OBJECT(KXMaskCIEffect, KXCIEffect)
public:
    KXMaskCIEffect() = default;
    static plat::Ref<KXMaskCIEffect> initWithName(const std::string& name);
    // "CIMaskEffects.plist".
    static const plat::Dictionary* effectsDescription();

    std::string category() const override { return KXMaskCIEffectsCategory; }
    // The filtered image over the given one, cut to the given image's extent.
    plat::Ref<plat::FilterImage> compositeOutputCIImage(plat::FilterImage* image) override;

protected:
    ~KXMaskCIEffect() override = default;
};

// Register every name of "CIEffects" (KXCIEffectsCategory) and of "CIMaskEffects"
// (KXMaskCIEffectsCategory), once per process.
class KXCIEffectsRegistrar : public KXObjectRegistrar {
    QUOR_OBJECT(KXCIEffectsRegistrar, KXObjectRegistrar)
public:
    // Joins the effect registry (once).
    static void load();
    void registerObjects() override;

protected:
    ~KXCIEffectsRegistrar() override = default;
};

class KXMaskCIEffectsRegistrar : public KXObjectRegistrar {
    QUOR_OBJECT(KXMaskCIEffectsRegistrar, KXObjectRegistrar)
public:
    static void load();
    void registerObjects() override;

protected:
    ~KXMaskCIEffectsRegistrar() override = default;
};
