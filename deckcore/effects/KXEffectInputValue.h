// One plain input value of an effect (a number, a flag or a text) as a stored object, so that it
// can stand in the conformed collection that holds an effect object's inputs: such a collection
// keeps only stored objects, and a bare number in it would be left out on storing (and make the
// whole object unreadable on loading). Colours and other objects of the inputs store themselves.
//
//   "attributes-EXConformedCollection" = {
//       "inputRadius" = { "EXClassName" = "KXEffectInputValue"; "value" = 12.5; };
//       "inputColor"  = { "EXClassName" = "NSColor"; ... };
//   }
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Value.h"

class KXEffectInputValue : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXEffectInputValue, plat::Object)
public:
    KXEffectInputValue() = default;
    explicit KXEffectInputValue(plat::Value value)
        : value_(std::move(value))
    {
    }

    // Whether `value` is one this class stands for: a number, a flag or a text.
    static bool isPlainInput(const plat::Value& value) { return value.isNumber() || value.isString(); }
    // The inputs as stored: plain values wrapped, the rest as they are.
    static plat::Dictionary storedInputs(const plat::Dictionary& inputs);
    // The inputs as loaded: wrapped values unwrapped (a wrapper without a plain value is left
    // out), the rest as they are.
    static plat::Dictionary loadedInputs(const plat::Dictionary& stored);

    const plat::Value& value() const { return value_; }
    // Only plain values; anything else leaves none.
    void setValue(const plat::Value& value) { value_ = isPlainInput(value) ? value : plat::Value(); }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "value" };
    }

private:
    plat::Value value_;
};
