// The blur of shadow masks: an elliptical Gaussian kernel of 8-bit weights and an 8-bit planar
// convolution, our own since the platform has no imaging library for it.
//
//   KXShadowMaskResolution resolution = KXShadowMaskResolution::forBlur(r, sx, sy);
//   KXShadowMaskKernel kernel = KXShadowMaskKernel::make(resolution.rx, resolution.ry);
//   KXShadowMaskConvolvePlanar8(coverage, blurred, width, height, rowBytes, kernel);
//
// Blurs wider than 30 device pixels are made at reduced resolution (the mask is enlarged when
// drawn), so a kernel never exceeds 61 × 61 weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr double KXShadowMaskMaximumBlurRadius = 30;

// The blur of a mask in device pixels on each axis, capped at 30, and the factor by which the
// mask's resolution is reduced to keep it so.
struct KXShadowMaskResolution {
    double rx = 0, ry = 0;
    double fx = 1, fy = 1;
    // The blur reached the cap: enlarging the mask on that axis loses nothing.
    bool maximizedX = false, maximizedY = false;

    // `blur` in object points; `sx`, `sy` the device scale of each axis. Blurs that are not
    // finite or not positive give no blur.
    static KXShadowMaskResolution forBlur(double blur, double sx, double sy);
};

struct KXShadowMaskKernel {
    int width = 1, height = 1; // odd
    std::vector<int16_t> weights { 255 }; // row by row
    int32_t sum = 255; // never 0: the centre weighs 255

    // A Gaussian (σ = a sixth of the side) cut at the ellipse inscribed in the kernel.
    static KXShadowMaskKernel make(double rx, double ry);
};

// Convolves `source` into `destination` (same size and row bytes; they must not overlap).
// Pixels outside the bitmap read as 0; each result is the weighted sum divided by the kernel's
// sum, rounded to nearest, at most 255.
void KXShadowMaskConvolvePlanar8(const uint8_t* source, uint8_t* destination, size_t width, size_t height,
    size_t rowBytes, const KXShadowMaskKernel& kernel);
