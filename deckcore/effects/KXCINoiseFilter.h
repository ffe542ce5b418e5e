// The noise filter: a still-image filter that lays value noise over its input. Each output pixel
// is the input pixel with its colour scaled by 1 − contrast × noise (alpha kept), so the grain
// follows the picture's shape. It is a plat::Filter like the built-in ones, registered under its
// class name "KXCINoiseFilter" (category CICategoryStillImage) by `registerFilter`, which the
// Core Image effects' registrar calls before it registers its effects, so that "CIEffects" can
// list it.
//
// Its numeric inputs come from the core's "KXCINoiseFilter.plist": per input key a dictionary
// with "type" ("number" or "index"; other inputs are no parameters), "minimum", "maximum" and
// "default", read once it is found. `customAttributes` answers them in the filters' attribute form
// (min and slider min, max and slider max, type scalar). Without that file no filter is made (the
// name stays registered). Noise inputs: "inputScale" (the noise's cell in pixels), "inputContrast" (0…1: how
// far the noise darkens; 0 leaves the picture as it is) and "inputSeed" (which noise); each is taken within its
// limits when the output is made.
#pragma once

#include "platform/graphics/Filter.h"

class KXCINoiseFilter : public plat::Filter {
    QUOR_OBJECT(KXCINoiseFilter, plat::Filter)
public:
    static constexpr const char* kName = "KXCINoiseFilter";

    // Registers the name with the filters, once per process.
    static void registerFilter();
    // A new filter with its defaults set; null without its description.
    static plat::Ref<KXCINoiseFilter> create();
    // Forgets the description read, so that the next filter reads it again (tests that hide it).
    static void resetDescriptionForTesting();
    // The numeric inputs in the filters' attribute form, by key.
    const plat::Dictionary& customAttributes() const { return customAttributes_; }

    KXCINoiseFilter() = default;

protected:
    ~KXCINoiseFilter() override = default;
    plat::Ref<plat::FilterImage> makeOutputImage() const override;

private:
    plat::Dictionary customAttributes_;
};
