// An integer pixel rectangle: the currency of clip rectangles between views and the framebuffer
// clipper. x and y are signed, the size unsigned.
#pragma once

#include <cstdint>

struct CGEBitmapRect {
    int64_t x = 0;
    int64_t y = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    bool operator==(const CGEBitmapRect&) const = default;
};

inline constexpr CGEBitmapRect CGEBitmapRectZero {};
