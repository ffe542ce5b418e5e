// A key a key-mapper action ties to a card object: one character with the command, shift and
// numeric-pad flags. The run context holds the mappings (KXActionExecutionContext) and looks a
// key-down up with `keyMappingForEvent`; equal mappings (same character, same flags) are one key.
//
// Double until the action library: only what the run context asks of it. The key-mapper action
// that makes mappings comes with the library.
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
    enum Flags : uint32_t { CommandFlag = 1u << 0, ShiftFlag = 1u << 1, NumericPadFlag = 1u << 2 };

    static plat::Ref<KXKeyMapping> keyMappingWithCharacter(std::string character, uint32_t flags);
    // Null for a key pressed with Control or Option, or for an event that is not a key event of
    // exactly one character. Otherwise the character with the command flag when Command is down,
    // the shift flag when Shift or Caps Lock is (except for "*" and "+", which are typed with
    // Shift on some keyboards and not on others) and the numeric-pad flag for a keypad key, so
    // that the keypad's 2 and the main keyboard's 2 are different keys.
    static plat::Ref<KXKeyMapping> keyMappingForEvent(plat::Event* event);

    const std::string& character() const { return character_; }
    uint32_t flags() const { return flags_; }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::string description() const override;

    KXKeyMapping() = default;

protected:
    ~KXKeyMapping() override = default;

private:
    std::string character_;
    uint32_t flags_ = 0;
};
