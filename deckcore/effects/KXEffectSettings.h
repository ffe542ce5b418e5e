// The process-wide rules for effect settings (an effect's input values by key), read from the
// core's "EffectsSettings.plist": the settings at an intensity between a minimum and a maximum
// set, settings moved by an intensity step, and settings authored for a 100 × 100 frame scaled to
// the size an effect really filters (the rendering calls this before every use of an object's
// effect). The effect object and card objects with an effect of their own use the last; the
// intensity operations serve authoring.
//
// The list: "Intencity" → "Min"/"Max" → effect name → settings; "Dependants" → effect name →
// "frame" (input keys holding lengths, in order), "inputCenter" and "inputAngle" (booleans);
// "Extensions" → identifier → effect name → extra settings. Centres are stored as point
// dictionaries ("x", "y") under "inputCenter", angles in radians under "inputAngle". The list is
// read at first use and kept once read; while it cannot be read every lookup is empty and the
// adjusted settings are plain copies. The category arguments are not used. Main thread only
// (the singleton itself is made safely from any thread).
//
//   plat::Dictionary fitted = *KXEffectSettings::sharedSettings()->adjustedSettingsForNameCategoryFrameSize(
//       stored, "CITwirlDistortion", KXCIEffectsCategory, {200, 50});
#pragma once

#include "deckcore/util/objects/KXObject.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

// Offered to hosts for passing an intensity; the core does not read it.
inline constexpr const char* KXToolEffectIntencityAttributeKey = "effectIntencity";

class KXEffectSettings : public KXObject {
    QUOR_OBJECT(KXEffectSettings, KXObject)
public:
    // The one instance; never freed.
    static KXEffectSettings* sharedSettings();

    // The whole list and its three parts; null while the list cannot be read.
    const plat::Dictionary* settings();
    const plat::Dictionary* intencitySettings();
    const plat::Dictionary* dependants();
    const plat::Dictionary* extendedSettings();

    // Both the minimum and the maximum settings of the name have at least one entry.
    bool isIntencitySupportedForName(const std::string& name);
    // The centre stored under "inputCenter"; (+∞, +∞) without one.
    plat::Point centerPointForSettingsCategory(const plat::Dictionary& settings, const std::string& category);
    // The settings at intensity `intencity` (0 = minimum, 1 = maximum); the centre and the angle
    // it gives when the effect depends on them; the extension's settings of `identifier` on top.
    plat::Dictionary defaultSettingsForNameCategoryCenterIntencityIdentifier(const std::string& name,
        const std::string& category, plat::Point center, float intencity, const std::string* identifier);
    // Each value with a numeric range moved by `additionalIntencity` of that range (from at most
    // the maximum; nothing is clamped below).
    plat::Dictionary adjustedSettingsForNameCategoryAdditionalIntencity(const plat::Dictionary& settings,
        const std::string& name, const std::string& category, float additionalIntencity);
    // Lengths and centre scaled from the 100 × 100 frame to `frameSize`; null for null settings.
    std::optional<plat::Dictionary> adjustedSettingsForNameCategoryFrameSize(
        const plat::Dictionary* settings, const std::string& name, const std::string& category, plat::Size frameSize);

    // Forgets the list read, so that the next use reads it again (tests that hide or replace it).
    void resetForTesting() { settings_.reset(); }

protected:
    KXEffectSettings() = default;
    ~KXEffectSettings() override = default;

private:
    const plat::Dictionary* part(const char* key);
    const plat::Dictionary* dependantsOf(const std::string& name);

    std::optional<plat::Dictionary> settings_;
};
