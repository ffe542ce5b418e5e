// A visual effect: a named object that takes an image and gives back a changed one (Core Image
// filters, QuickTime image effects, pixel effects). KXEffect is also the registry of effects:
// `effectWithName` is the one way the system makes an effect from a stored name (the effect object
// and the per-object effect of card objects call it). Families register their names through
// registrars (KXObjectRegistry.h) that join when the family is first used; pixel effects are made
// directly by class and name and are not registered.
//
// The instance contract, with the base's answers: `name` (empty), `displayName` (the name's entry
// in the "Effects" strings, the name itself when missing), `category` (empty), `attributes` (the
// effect's description; empty), `inputKeys` and `outputKeys` (none), `setDefaults` (nothing),
// `setAttributes` (each value through the class's `convertAttribute`, then `setValueForKey`),
// `setInputImage` (nothing) and `outputImage` (null). Families add `effectImageForContextImage`.
//
// The base also keeps a name, category, inputs with defaults and the values set through
// `setValueForKey` (`setName`, `setCategory`, `setInputs`), and `registerEffect` registers a name
// made by a function: effects made in code (tests) use them; the families keep their own
// parameters. Main thread only.
#pragma once

#include "deckcore/util/objects/KXObjectRegistry.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr const char* KXCIEffectsCategory = "KXCIEffectsCategory";
inline constexpr const char* KXMaskCIEffectsCategory = "KXMaskCIEffectsCategory";
inline constexpr const char* KXQTEffectsCategory = "KXQTEffectsCategory";
inline constexpr const char* KXTexturizerEffectCategory = "KXTexturizerEffectCategory";

// The description vocabulary of QuickTime and pixel effects.
inline constexpr const char* KXAttributeEffectName = "AttributeEffectName";
inline constexpr const char* KXAttributeEffectDisplayName = "AttributeEffectDisplayName";
inline constexpr const char* KXAttributeEffectAtomType = "AttributeEffectAtomType";
inline constexpr const char* KXAttributeEffectPreviewImage = "AttributeEffectPreviewImage";
inline constexpr const char* KXInputsAttribute = "Inputs";
inline constexpr const char* KXOutputsAttribute = "Outputs";
inline constexpr const char* KXAttributeAtomType = "AttributeAtomType";
inline constexpr const char* KXAttributeAtomID = "AttributeAtomID";
inline constexpr const char* KXAttributeDefault = "AttributeDefault";
inline constexpr const char* KXAttributeClass = "AttributeClass";
inline constexpr const char* KXAttributeDisplayName = "AttributeDisplayName";
inline constexpr const char* KXAttributeType = "AttributeType";
inline constexpr const char* KXAttributeEnum = "AttributeEnum";
inline constexpr const char* KXAttributeMin = "AttributeMin";
inline constexpr const char* KXAttributeMax = "AttributeMax";
inline constexpr const char* KXAttributeSliderMin = "AttributeSliderMin";
inline constexpr const char* KXAttributeSliderMax = "AttributeSliderMax";
inline constexpr const char* KXAttributeTypeInteger = "AttributeTypeInteger";
inline constexpr const char* KXAttributeTypeScalar = "AttributeTypeScalar";
inline constexpr const char* KXAttributeTypeBoolean = "AttributeTypeBoolean";

class KXEffect : public KXObjectRegistry {
    QUOR_OBJECT(KXEffect, KXObjectRegistry)
public:
    KXEffect() = default;

    // MARK: The registry of effects
    static KXObjectRegistryStorage* sharedStorage();
    // A new effect of the name, or null for a name nobody registered.
    static plat::Ref<KXEffect> effectWithName(const std::string& name);
    static std::vector<std::string> effectNames();
    static std::vector<std::string> effectNamesInCategory(const std::string& category);
    // Null or empty: every name.
    static std::vector<std::string> effectNamesInCategories(const std::vector<std::string>* categories);
    static void registerEffectName(
        const std::string& name, KXObjectConstructor* constructor, plat::Dictionary classAttributes);
    static void registerRegistrar(KXObjectRegistrar* registrar);
    // The display name of a new effect of the name; the name itself when none can be made.
    static std::string localizedNameForEffectName(const std::string& name);
    // Empty.
    static std::string localizedNameForCategory(const std::string& category);
    // The stored value as the parameter takes it (the base: unchanged).
    static plat::Value convertAttribute(const plat::Value& value, const std::string& key);

    // MARK: The effect
    virtual std::string name() const { return name_; }
    virtual std::string displayName() const;
    virtual std::string category() const { return category_; }
    virtual plat::Dictionary attributes() const { return {}; }
    virtual std::vector<std::string> inputKeys() const;
    virtual std::vector<std::string> outputKeys() const { return {}; }
    // Every input takes its default.
    virtual void setDefaults();
    // Each value through the class's conversion (`convertedAttribute`), then `setValueForKey`.
    void setAttributes(const plat::Dictionary& attributes);
    // The class's `convertAttribute` for this effect: a family that converts stored forms
    // answers its own.
    virtual plat::Value convertedAttribute(const plat::Value& value, const std::string& key) const
    {
        return convertAttribute(value, key);
    }
    virtual void setInputImage(plat::Object* image);
    virtual plat::Ref<plat::Object> outputImage();
    // A parameter's value, and setting one (the family routes the key to its parameter).
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // MARK: Effects made in code
    void setName(const std::string& name) { name_ = name; }
    void setCategory(const std::string& category) { category_ = category; }
    // The inputs in their order, each with its default.
    void setInputs(std::vector<std::pair<std::string, plat::Value>> inputs) { inputs_ = std::move(inputs); }
    // Registers `make` under the name (the effect made is given the name).
    static void registerEffect(const std::string& name, std::function<plat::Ref<KXEffect>()> make);
    static bool isEffectRegistered(const std::string& name);

protected:
    ~KXEffect() override = default;

private:
    std::string name_;
    std::string category_;
    std::vector<std::pair<std::string, plat::Value>> inputs_;
    plat::Dictionary values_;
};
