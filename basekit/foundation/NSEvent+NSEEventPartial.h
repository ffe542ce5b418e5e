// Event extensions: NSEvent(NSEEventPartial) NSE_hasModifierFlags, and the conversion behind
// the class-side modifierFlags that NSEvent(NSEEventLoading) adds: keyboard-modifier bits of
// the older keyboard interface into event modifier flags.
#pragma once

#include <cstdint>

// Event modifier flags (device-independent bits).
enum NSEEventModifierFlags : uint64_t {
    NSEEventModifierFlagCapsLock = 1ull << 16,
    NSEEventModifierFlagShift = 1ull << 17,
    NSEEventModifierFlagControl = 1ull << 18,
    NSEEventModifierFlagOption = 1ull << 19,
    NSEEventModifierFlagCommand = 1ull << 20,
    NSEEventModifierFlagNumericPad = 1ull << 21,
    NSEEventModifierFlagFunction = 1ull << 23,
};

// Keyboard-modifier bits of the older interface.
enum NSEKeyModifiers : uint32_t {
    NSEKeyModifierCommand = 0x100,
    NSEKeyModifierShift = 0x200,
    NSEKeyModifierAlphaLock = 0x400,
    NSEKeyModifierOption = 0x800,
    NSEKeyModifierControl = 0x1000,
    NSEKeyModifierRightShift = 0x2000, // the right-hand bits are not looked at
    NSEKeyModifierRightOption = 0x4000,
    NSEKeyModifierRightControl = 0x8000,
    NSEKeyModifierNumLock = 0x10000,
    NSEKeyModifierFunction = 0x20000,
};

// NSE_hasModifierFlags: whether events of `eventType` carry modifier flags (types 1 to 12, 16,
// 17 and 22 to 27).
bool NSEHasModifierFlags(uint64_t eventType);
// The event modifier flags that `keyModifiers` stand for.
uint64_t NSEEventModifierFlagsFromKeyModifiers(uint32_t keyModifiers);
