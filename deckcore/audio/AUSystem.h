// Facts about the system that decide which converters exist, asked once and kept.
#pragma once

#include <cstdint>

class AUSystem {
public:
    static uint32_t GetOSVersion();
    static uint32_t QuickTimeVersion();
    static bool SupportsAAC();
    static bool IsJaguarOrGreater();
};
