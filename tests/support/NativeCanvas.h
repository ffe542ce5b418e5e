// A bitmap context in the platform's native layout (premultiplied BGRA, one 32-bit word per
// pixel) over memory the test owns, read with y up as device space has it.
#pragma once

#include "platform/graphics/BitmapContext.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct NativeCanvas {
    int w, h;
    std::vector<uint32_t> px;
    plat::Ref<plat::BitmapContext> ctx;
    NativeCanvas(int width, int height)
        : w(width)
        , h(height)
        , px(size_t(width) * size_t(height), 0)
    {
        ctx = plat::BitmapContext::create(
            px.data(), size_t(w), size_t(h), 8, size_t(w) * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    }
    // Pixel (x, y) with y counted from the bottom.
    uint32_t at(int x, int yUp) const { return px[size_t(h - 1 - yUp) * size_t(w) + size_t(x)]; }
};

} // namespace testsupport
