// Whether two drawings of the same text agree as closely as two good rasterizers do: per channel,
// the largest difference at most 64, at most 1 inked pixel in 1,000 more than 16 apart, and the
// total ink within 1% (the figures docs/text.md gives for Basekit beside Cairo).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

namespace quortest {

struct PixelAgreement {
    bool agrees = false;
    int largestDifference = 0;
    uint64_t inkedPixels = 0;
    uint64_t farApart = 0; // inked pixels with a channel more than 16 apart
    double inkRatio = 1; // ours over theirs
    std::string describe() const
    {
        std::ostringstream out;
        out << "largest difference " << largestDifference << ", " << farApart << " of " << inkedPixels
            << " inked pixels more than 16 apart, ink ratio " << inkRatio;
        return out.str();
    }
};

// Compares two 8-bit, 4-channel pixel buffers of equal size (any channel order, the same in both);
// a pixel is inked when any channel of either differs from `background`'s. `farApartPerThousand`
// is the share of inked pixels allowed more than 16 apart.
inline PixelAgreement comparePixels(std::span<const uint8_t> ours, std::span<const uint8_t> theirs,
    uint32_t background = 0xffffffff, uint64_t farApartPerThousand = 1)
{
    PixelAgreement result;
    if (ours.size() != theirs.size() || ours.size() % 4) return result;
    const uint8_t bg[4]
        = { uint8_t(background >> 24), uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background) };
    double inkOurs = 0, inkTheirs = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        bool inked = false;
        int largest = 0;
        for (int c = 0; c < 4; ++c) {
            int a = ours[i + c], b = theirs[i + c];
            inked = inked || a != bg[c] || b != bg[c];
            largest = std::max(largest, std::abs(a - b));
            inkOurs += std::abs(a - bg[c]);
            inkTheirs += std::abs(b - bg[c]);
        }
        if (!inked) continue;
        ++result.inkedPixels;
        result.largestDifference = std::max(result.largestDifference, largest);
        if (largest > 16) ++result.farApart;
    }
    result.inkRatio = inkTheirs > 0 ? inkOurs / inkTheirs : (inkOurs > 0 ? INFINITY : 1);
    result.agrees = result.largestDifference <= 64 && result.farApart * 1000 <= result.inkedPixels * farApartPerThousand
        && std::abs(result.inkRatio - 1) <= 0.01;
    return result;
}

} // namespace quortest
