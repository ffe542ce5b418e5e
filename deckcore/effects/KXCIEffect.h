// Core Image effects: one platform filter (plat::Filter) under the filter's name with the effect
// contract of KXEffect.h. The rendering pipeline's effect layer wraps an object's content as a
// FilterImage and calls `effectImageForContextImage`; hosts that bake an effect into a picture use
// the plain-image road (`setInputImage`, `outputImage`, `outputCGImage`). KXMaskCIEffect lays its
// output over the given image.
//
// Keys: values are taken only by "imageNormalization" (the effect's switch) and the filter's
// parameters (its inputs but the pictures); reading answers the switch or the filter's own value
// for the key (its inputs, "outputImage"), so no other operation is reachable by key.
// "inputCenter" is converted from the stored point form to a plat::Vector (`convertAttribute`).
// Defaults: the filter's own, then the effect's entry in "CIEffects.plist" ("CIMaskEffects.plist"
// for the mask variant).
//
// Filtering: with normalisation, the input clamped (endless edges) is filtered and the result cut
// to the input's extent; without, the input is filtered as it is. The mask variant cuts its
// composite to the given image's extent. Main thread only.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/Filter.h"
#include "platform/graphics/FilterImage.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageRep.h"

#include <vector>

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
    // Forgets the descriptions read (the noise filter's too), so that the next request reads them
    // again (tests that hide or replace them).
    static void resetDescriptionsForTesting();

    plat::Filter* filter() const { return filter_.get(); }
    bool imageNormalization() const { return imageNormalization_; }
    void setImageNormalization(bool flag);

    std::string name() const override;
    std::string category() const override { return KXCIEffectsCategory; }
    plat::Dictionary attributes() const override;
    // "imageNormalization", then the filter's inputs.
    std::vector<std::string> inputKeys() const override;
    // "outputImage", "outputCGImage", then the filter's outputs.
    std::vector<std::string> outputKeys() const override;
    // The filter's defaults, then the effect's entry of its description.
    void setDefaults() override;
    plat::Value convertedAttribute(const plat::Value& value, const std::string& key) const override;
    // "imageNormalization" as a boolean; any other key is the filter's.
    plat::Value valueForKey(const std::string& key) const override;
    // "imageNormalization" and the filter's parameters (its inputs but the images); anything
    // else is refused and logged once.
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // The filtered image, or null for a null input.
    virtual plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage* image);
    // The image cut to the rectangle; null for no image or an empty rectangle.
    plat::Ref<plat::FilterImage> cropImageToRect(plat::FilterImage* image, plat::Rect rect);
    // The last step of filtering: here the image unchanged.
    virtual plat::Ref<plat::FilterImage> compositeOutputCIImage(plat::FilterImage* image);

    // The plain-image road: a FilterImage, a Quartz image or a platform image in, the filtered
    // picture out (a platform image; the Quartz image of its bitmap).
    void setInputImage(plat::Object* image) override;
    plat::Ref<plat::Object> outputImage() override;
    plat::Ref<plat::Image> outputCGImage();

    // The size the holder last adjusted the effect's settings to.
    void adjustToSize(plat::Size size) { adjustedSize_ = size; }
    plat::Size adjustedSize() const { return adjustedSize_; }

protected:
    ~KXCIEffect() override;

    // This class's description entry for the effect's name; null when there is none.
    virtual const plat::Dictionary* descriptionEntry() const;
    // The image the filtering under way started from (null outside it).
    plat::FilterImage* imageBeingFiltered() const { return imageBeingFiltered_; }
    // Takes the filter of the name; false when there is none.
    bool setFilter(const std::string& name);

private:
    plat::Ref<plat::FilterImage> filteredImage(plat::FilterImage* image);
    plat::ImageRep* outputImageRep();

    plat::Ref<plat::Filter> filter_;
    std::vector<std::string> parameterKeys_;
    plat::Ref<plat::FilterImage> inputImage_;
    // For "CIColorControls": the input's alpha, rows top first, over the input's pixels.
    std::vector<uint8_t> inputImageMask_;
    plat::Ref<plat::Filter> cropFilter_;
    plat::Ref<plat::Filter> affineClampFilter_;
    plat::Ref<plat::ImageRep> outputImageRep_;
    plat::FilterImage* imageBeingFiltered_ = nullptr;
    plat::Size adjustedSize_ {};
    bool outputRepIsBitmap_ = false;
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
    // The filtered image over the filter's input, cut to the extent of the image given to the
    // effect; the filtered image unchanged when the filter has no input.
    plat::Ref<plat::FilterImage> compositeOutputCIImage(plat::FilterImage* image) override;

protected:
    ~KXMaskCIEffect() override = default;
    const plat::Dictionary* descriptionEntry() const override;

private:
    plat::Ref<plat::Filter> compositeFilter_;
};

// Register every name of "CIEffects" (KXCIEffectsCategory) and of "CIMaskEffects"
// (KXMaskCIEffectsCategory), once per process.
// The noise filter registers its name with the filters first, so that "CIEffects" can list it.
class KXCIEffectsRegistrar : public KXObjectRegistrar {
    QUOR_OBJECT(KXCIEffectsRegistrar, KXObjectRegistrar)
public:
    // Joins the effect registry (once; the library does it when it loads).
    static void load();
    void registerObjects() override;

protected:
    ~KXCIEffectsRegistrar() override = default;

private:
    bool registered_ = false;
};

class KXMaskCIEffectsRegistrar : public KXObjectRegistrar {
    QUOR_OBJECT(KXMaskCIEffectsRegistrar, KXObjectRegistrar)
public:
    static void load();
    void registerObjects() override;

protected:
    ~KXMaskCIEffectsRegistrar() override = default;

private:
    bool registered_ = false;
};
