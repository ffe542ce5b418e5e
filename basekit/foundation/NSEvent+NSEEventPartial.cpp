/*
 * Answers two event-flag questions from constant tables, without keeping any state.
 */
#include "basekit/foundation/NSEvent+NSEEventPartial.h"

bool NSEHasModifierFlags(uint64_t eventType)
{
    // Bit n set: events of type n (modulo 64) carry modifier flags.
    constexpr uint64_t kTypesWithModifierFlags = 0xFC31FFE;
    // The modulo keeps the shift below 64, beyond which it would be undefined. Type 10 finds bit
    // 10 set and gives true, 13 gives false, and 65 wraps to 1 and gives true.
    return (kTypesWithModifierFlags >> (eventType % 64)) & 1;
}

uint64_t NSEEventModifierFlagsFromKeyModifiers(uint32_t keyModifiers)
{
    static constexpr struct {
        uint32_t key;
        uint64_t flag;
    } kMap[] = {
        { NSEKeyModifierCommand, NSEEventModifierFlagCommand },
        { NSEKeyModifierShift, NSEEventModifierFlagShift },
        { NSEKeyModifierAlphaLock, NSEEventModifierFlagCapsLock },
        { NSEKeyModifierOption, NSEEventModifierFlagOption },
        { NSEKeyModifierControl, NSEEventModifierFlagControl },
        { NSEKeyModifierNumLock, NSEEventModifierFlagNumericPad },
        { NSEKeyModifierFunction, NSEEventModifierFlagFunction },
    };
    uint64_t flags = 0;
    // Bits without an entry are dropped: 0x300 gives 0x120000 (Command and Shift), while 0x2000
    // gives 0.
    for (const auto& entry : kMap)
        if (keyModifiers & entry.key) flags |= entry.flag;
    return flags;
}
