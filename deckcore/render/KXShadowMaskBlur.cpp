/*
 * Turns a blur radius into a bounded kernel and runs that kernel over 8-bit coverage. Each axis is
 * first scaled to device pixels and capped, with the excess returned as a resolution factor; the
 * capped radii then size the weights, and the convolution uses those weights with their sum as
 * divisor. Nothing is shared between calls, so a caller must itself carry the factors over to the
 * mask's size and transform.
 */
#include "deckcore/render/KXShadowMaskBlur.h"

#include <algorithm>
#include <cmath>

namespace {

void capAxis(double blur, double scale, double& radius, double& factor, bool& maximized)
{
    // The absolute value lets a mirrored axis blur like an unmirrored one.
    double u = blur * std::fabs(scale);
    if (!std::isfinite(u) || u <= 0) {
        radius = 0;
        factor = 1;
        maximized = false;
        return;
    }
    // A blur of exactly 30 counts as maximized although its factor stays 1. Blur 20 at scale 3
    // gives u = 60, hence radius 30 and factor 0.5.
    maximized = u >= KXShadowMaskMaximumBlurRadius;
    if (u <= KXShadowMaskMaximumBlurRadius) {
        radius = u;
        factor = 1;
    } else {
        radius = KXShadowMaskMaximumBlurRadius;
        factor = KXShadowMaskMaximumBlurRadius / u;
    }
}

int oddSide(double radius)
{
    double side = std::ceil(2 * radius);
    int n = side > 0 ? int(std::min(side, 2 * KXShadowMaskMaximumBlurRadius)) : 0;
    // An odd side gives the kernel a centre pixel: radius 2 makes 4, then 5; radius 30 makes 60,
    // then 61; radius 0 makes 1, which leaves the picture unblurred.
    return n | 1;
}

} // namespace

KXShadowMaskResolution KXShadowMaskResolution::forBlur(double blur, double sx, double sy)
{
    KXShadowMaskResolution resolution;
    capAxis(blur, sx, resolution.rx, resolution.fx, resolution.maximizedX);
    capAxis(blur, sy, resolution.ry, resolution.fy, resolution.maximizedY);
    return resolution;
}

KXShadowMaskKernel KXShadowMaskKernel::make(double rx, double ry)
{
    KXShadowMaskKernel kernel;
    kernel.width = oddSide(std::isfinite(rx) ? rx : 0);
    kernel.height = oddSide(std::isfinite(ry) ? ry : 0);
    const int kw = kernel.width, kh = kernel.height;
    const int cx = kw / 2, cy = kh / 2;
    kernel.weights.assign(size_t(kw) * size_t(kh), 0);
    kernel.sum = 0;
    for (int row = 0; row < kh; ++row)
        for (int column = 0; column < kw; ++column) {
            double dx = column - cx, dy = row - cy;
            if (4 * dx * dx / (double(kw) * kw) + 4 * dy * dy / (double(kh) * kh) > 1) continue;
            // In a 5 × 5 kernel the weights from the centre outwards along an axis are 255, 124
            // and 14.
            auto weight = int16_t(std::lround(255 * std::exp(-18 * (dx * dx + dy * dy) / (double(kw) * kh))));
            kernel.weights[size_t(row) * size_t(kw) + size_t(column)] = weight;
            kernel.sum += weight;
        }
    return kernel;
}

void KXShadowMaskConvolvePlanar8(const uint8_t* source, uint8_t* destination, size_t width, size_t height,
    size_t rowBytes, const KXShadowMaskKernel& kernel)
{
    if (width == 0 || height == 0) return;
    const long kw = kernel.width, kh = kernel.height, cx = kw / 2, cy = kh / 2;
    const long w = long(width), h = long(height);
    // Row by row into 32-bit sums: each kernel weight adds a shifted source row over the columns
    // where it reads inside the bitmap, a plain loop the compiler vectorises. Sums of at most
    // 61 × 61 × 255 × 255 fit.
    std::vector<int32_t> sums(width);
    for (long y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (long ky = 0; ky < kh; ++ky) {
            long sy = y + ky - cy;
            if (sy < 0 || sy >= h) continue;
            const uint8_t* sourceRow = source + size_t(sy) * rowBytes;
            const int16_t* weights = kernel.weights.data() + size_t(ky) * size_t(kw);
            for (long kx = 0; kx < kw; ++kx) {
                const int32_t weight = weights[kx];
                if (weight == 0) continue;
                const long shift = kx - cx;
                // Keeps x + shift within the row: for w = 10, shift -2 gives columns 2 to 9 and
                // shift 3 gives 0 to 6. A shift beyond a narrow bitmap leaves an empty range.
                const long first = std::max(0L, -shift), last = std::min(w, w - shift);
                if (first >= last) continue;
                int32_t* out = sums.data() + first;
                const uint8_t* in = sourceRow + (first + shift);
                const long count = last - first;
                for (long i = 0; i < count; ++i) out[i] += weight * int32_t(in[i]);
            }
        }
        uint8_t* destinationRow = destination + size_t(y) * rowBytes;
        const int32_t divisor = kernel.sum, half = divisor / 2;
        // Dividing by the full sum even where the kernel hangs over the border makes coverage fade
        // there; adding half rounds to nearest.
        for (long x = 0; x < w; ++x) destinationRow[x] = uint8_t(std::min(255, (sums[size_t(x)] + half) / divisor));
    }
}
