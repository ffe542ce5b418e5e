// Stand-in for the effects registry's effect with the least that the model needs of it: made by
// name from the effects registered (none until the effects subsystem registers its own), a
// category, input keys with default values, and the values set on it. The effects subsystem
// replaces this class with the real effect, under the same name.
#pragma once

#include "deckcore/util/objects/KXObject.h"

#include <functional>
#include <string>
#include <vector>

class KXEffect : public KXObject {
    QUOR_OBJECT(KXEffect, KXObject)
public:
    KXEffect() = default;

    // The effect registered under the name, made new; null for a name nobody registered.
    static plat::Ref<KXEffect> effectWithName(const std::string& name);
    // Registers what makes the effect of `name` (its subsystem does, at load).
    static void registerEffect(const std::string& name, std::function<plat::Ref<KXEffect>()> maker);
    static bool isEffectRegistered(const std::string& name);

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& category() const { return category_; }
    void setCategory(const std::string& category) { category_ = category; }
    // The inputs in their order, each with its default.
    const std::vector<std::pair<std::string, plat::Value>>& inputs() const { return inputs_; }
    void setInputs(std::vector<std::pair<std::string, plat::Value>> inputs) { inputs_ = std::move(inputs); }
    std::vector<std::string> inputKeys() const;

    // Every input takes its default.
    void setDefaults();
    plat::Value valueForInputKey(const std::string& key) const { return values_[key]; }
    void setValueForInputKey(const plat::Value& value, const std::string& key) { values_.set(key, value); }
    const plat::Dictionary& attributes() const { return values_; }
    void setAttributes(const plat::Dictionary& values) { values_ = values; }

protected:
    ~KXEffect() override = default;

private:
    std::string name_;
    std::string category_;
    std::vector<std::pair<std::string, plat::Value>> inputs_;
    plat::Dictionary values_;
};
