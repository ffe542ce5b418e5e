/*
 * Wraps plain effect inputs for storing and unwraps them on loading; the class definition opens
 * the wrapped value to reading and writing by key.
 */
#include "deckcore/effects/KXEffectInputValue.h"

QUOR_DEFINE_CLASS(KXEffectInputValue, "KXEffectInputValue", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXEffectInputValue>(
        "value", [](const KXEffectInputValue& input) { return input.value(); },
        [](KXEffectInputValue& input, const plat::Value& value) { input.setValue(value); });
})

plat::Dictionary KXEffectInputValue::storedInputs(const plat::Dictionary& inputs)
{
    plat::Dictionary stored;
    for (const auto& [key, value] : inputs)
        stored.set(key, isPlainInput(value) ? plat::Value(plat::make<KXEffectInputValue>(value)) : value);
    return stored;
}

plat::Dictionary KXEffectInputValue::loadedInputs(const plat::Dictionary& stored)
{
    plat::Dictionary inputs;
    for (const auto& [key, value] : stored) {
        if (auto* input = value.isObject() ? value.asObject<KXEffectInputValue>() : nullptr) {
            if (!input->value().isNull()) inputs.set(key, input->value());
        } else {
            // Bare values land here too: an unwrapped 12.5 comes back as 12.5.
            inputs.set(key, value);
        }
    }
    return inputs;
}
