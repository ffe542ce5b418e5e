// One pin's state as it travels between Pinhost and its clients: the change time a client gave
// when it last set the pin (0 when none did; only the order counts), the value and the mode.
#pragma once

#include <cstdint>
#include <map>

struct KXArduinoPinStateChange {
    uint64_t time = 0;
    uint16_t value = 0;
    int8_t mode = -1;

    bool operator==(const KXArduinoPinStateChange&) const = default;
};

// The mode is narrowed to 8 bits.
inline KXArduinoPinStateChange KXArduinoPinStateChangeMake(int mode, uint16_t value, uint64_t time)
{
    return KXArduinoPinStateChange { time, value, int8_t(mode) };
}

// Fills each output that is given; the mode widened with its sign (-1 stays -1).
inline void KXArduinoPinStateChangeGet(
    const KXArduinoPinStateChange& change, int* mode, uint16_t* value, uint64_t* time)
{
    if (mode) *mode = change.mode;
    if (value) *value = change.value;
    if (time) *time = change.time;
}

// Pin states keyed by pin number, as the snapshots and relays carry them.
using KXArduinoPinStates = std::map<uint8_t, KXArduinoPinStateChange>;
