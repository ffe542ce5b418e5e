// A key a key-mapper action ties to a card object: one UTF-16 code unit, with or without the
// Command key, typed with or without Shift. The run context holds the key mapper's table
// (KXActionExecutionContext::setKeyMappings) and looks a key-down up with `keyMappingForEvent`;
// equal mappings (same character, same two flags) are one key. A value: `copyObject` answers
// the receiver itself.
//
// Shift is part of the key only as the character implies it: a stored key whose character is an
// uppercase letter or one of the shifted symbols ! @ # $ % ^ & ( ) _ | { } : " ? > < ~ is typed
// with Shift (or Caps Lock) held, every other key without. "*" and "+" are typed with Shift on
// some keyboards and not on others: for them Shift never counts.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <string>

namespace plat {
class Event;
}

class KXKeyMapping : public plat::Object {
    QUOR_OBJECT(KXKeyMapping, plat::Object)
public:
    static plat::Ref<KXKeyMapping> keyMappingWithCharacter(uint16_t character, bool useCommandKey, bool useShiftKey);
    // The key a stored character stands for: the shift flag as the character implies it.
    static plat::Ref<KXKeyMapping> keyMappingForStoredCharacter(uint16_t character, bool useCommandKey);
    // Null for a key repeat, a key held with Control or Option (or any modifier bit above the
    // numeric-pad and help bits), or an event whose characters are not exactly one UTF-16 unit.
    // Otherwise the character, the command flag when Command is held, and the shift flag when
    // Shift or Caps Lock is held and the character is neither "*" nor "+".
    static plat::Ref<KXKeyMapping> keyMappingForEvent(plat::Event* event);

    // Uppercase letters and the 19 shifted symbols.
    static bool isTypedWithShift(uint16_t character);
    // The character of text made of exactly one UTF-16 unit (UTF-8 in); false otherwise.
    static bool singleUTF16Unit(const std::string& text, uint16_t* unit);

    uint16_t character() const { return character_; }
    void setCharacter(uint16_t character) { character_ = character; }
    bool useCommandKey() const { return useCommandKey_; }
    void setUseCommandKey(bool flag) { useCommandKey_ = flag; }
    bool useShiftKey() const { return useShiftKey_; }
    void setUseShiftKey(bool flag) { useShiftKey_ = flag; }

    plat::Ref<plat::Object> copyObject() const override
    {
        return plat::Ref<plat::Object>(const_cast<KXKeyMapping*>(this));
    }
    // The same object, or one of this class (or a subclass) with the same character and flags.
    bool isEqual(const plat::Object* other) const override;
    // The character shifted left by 16 bits, plus 256 with Command, plus 1 with Shift.
    size_t hash() const override;
    std::string description() const override;

    KXKeyMapping() = default;

protected:
    ~KXKeyMapping() override = default;

private:
    bool useCommandKey_ = false;
    bool useShiftKey_ = false;
    uint16_t character_ = 0;
};
