// Values the painting library exports to every tool and image.
#pragma once

#include <cstdint>

// The absence of a value wherever a tool setting, a pixel format or a modifier option has none:
// a pointer-sized value with all bits set. As a pixel format it means "the layout the bitmap
// context itself describes".
inline constexpr intptr_t BTUndefinedValue = -1;
