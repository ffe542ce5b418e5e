// The pixel effect that lights a picture's own edges: each pixel's brightness is shifted by a
// table value picked by the brightness difference of its upper-left and lower-right neighbours
// (rows and columns wrap around). Parameters: "Relief" (kept within the entry's limits; the
// table's strength) and "Colorize" (shift each colour, or make the pixel grey). Main thread only.
#pragma once

#include "deckcore/effects/KXPixelEffect.h"

#include <array>

inline constexpr const char* KXEEReliefValueKey = "Relief";
inline constexpr const char* KXEEColorizeFlagKey = "Colorize";

class KXEmbossEffect : public KXPixelEffect {
    QUOR_OBJECT(KXEmbossEffect, KXPixelEffect)
public:
    KXEmbossEffect() = default;
    // The effect of that entry of "EmbossEffect", or null when there is none.
    static plat::Ref<KXEmbossEffect> initWithName(const std::string& name);

    std::string effectDescriptionPlistName() const override { return "EmbossEffect"; }

    // Kept within the relief limits; rebuilds the table. Values that are no finite number are
    // refused.
    void setRelief(const plat::Value& relief);
    // table[i] = round(((i + 1) ÷ −255 + 0.5) × relief).
    static std::array<int16_t, 256> intensityTableForRelief(double relief);
    const std::array<int16_t, 256>& intensityTable();

    plat::Ref<plat::Image> outputCGImage() override;

protected:
    ~KXEmbossEffect() override = default;

    bool setParameterForKey(const plat::Value& value, const std::string& key) override;

private:
    float minReliefValue_ = 0, maxReliefValue_ = 0;
    std::array<int16_t, 256> intensityTable_ {};
    bool intensityTableInitialized_ = false;
};
