/*
 * Checks how a shadow blur becomes a kernel of weights and how that kernel spreads an 8-bit
 * coverage mask. A blur and its scales give each axis a radius and a reduction factor, and the two
 * radii give the kernel. The convolution must then match a slow reference loop byte for byte, over
 * one padded buffer of noise with a solid block in it.
 */
#include "deckcore/render/KXShadowMaskBlur.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

TEST(RenderShadowMask, BlursBeyondThirtyPixelsAreMadeAtReducedResolution)
{
    // The side is twice the whole part of the radius plus one: 2.5 gives 5 and 30 gives 61. A blur
    // of 10 at scale 4 would need 40, so the radius stops at 30 and the factor is 30 / 40 = 0.75.
    // An infinite blur is not capped but becomes radius 0, like NaN and negative ones.
    struct Case {
        double blur, scale;
        double radius, factor;
        bool maximized;
        int side;
    } cases[] = {
        { 10, 4, 30, 0.75, true, 61 }, // 40 device pixels
        { 30, 1, 30, 1, true, 61 }, // exactly the cap: full resolution
        { 4, 1, 4, 1, false, 9 },
        { 2.5, 1, 2.5, 1, false, 5 },
        { 0, 1, 0, 1, false, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 1, 0, 1, false, 1 },
        { std::numeric_limits<double>::infinity(), 1, 0, 1, false, 1 },
        { -3, 1, 0, 1, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur);
        auto resolution = KXShadowMaskResolution::forBlur(c.blur, c.scale, c.scale);
        EXPECT_DOUBLE_EQ(resolution.rx, c.radius);
        EXPECT_DOUBLE_EQ(resolution.fx, c.factor);
        EXPECT_EQ(resolution.maximizedX, c.maximized);
        auto kernel = KXShadowMaskKernel::make(resolution.rx, resolution.ry);
        EXPECT_EQ(kernel.width, c.side);
        EXPECT_EQ(kernel.height, c.side);
        // The centre weighs 255 and the kernel is symmetric.
        EXPECT_EQ(kernel.weights[kernel.weights.size() / 2], 255);
        EXPECT_EQ(kernel.weights.front(), kernel.weights.back());
        EXPECT_GE(kernel.sum, 255);
    }
    // Each axis is capped on its own.
    auto stretched = KXShadowMaskResolution::forBlur(10, 4, 1);
    EXPECT_TRUE(stretched.maximizedX);
    EXPECT_FALSE(stretched.maximizedY);
    EXPECT_DOUBLE_EQ(stretched.fy, 1);
}

// The convolution written as the plain loop it must equal.
static std::vector<uint8_t> plainConvolution(
    const std::vector<uint8_t>& source, int width, int height, int rowBytes, const KXShadowMaskKernel& kernel)
{
    std::vector<uint8_t> result(source.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int64_t sum = 0;
            for (int ky = 0; ky < kernel.height; ++ky)
                for (int kx = 0; kx < kernel.width; ++kx) {
                    int sx = x + kx - kernel.width / 2, sy = y + ky - kernel.height / 2;
                    // Samples outside the image count as zero while the divisor stays the whole
                    // kernel sum, so coverage fades at the borders. Without this test a column of
                    // -1 would read the previous row's padding.
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    sum += int64_t(kernel.weights[size_t(ky * kernel.width + kx)]) * source[size_t(sy * rowBytes + sx)];
                }
            // Half the sum is added to round to nearest: a lone weight of 255 over a source of 200
            // gives (51000 + 127) / 255 = 200.
            result[size_t(y * rowBytes + x)] = uint8_t(std::min<int64_t>(255, (sum + kernel.sum / 2) / kernel.sum));
        }
    return result;
}

TEST(RenderShadowMask, TheConvolutionEqualsThePlainLoopOfTheKernel)
{
    std::mt19937 random(7);
    const int width = 37, height = 23, rowBytes = 48; // rows padded as for vector code
    std::vector<uint8_t> source(size_t(rowBytes * height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) source[size_t(y * rowBytes + x)] = uint8_t(random() % 256);
    // A solid block shows the edges fading; the rest is noise.
    for (int y = 5; y < 15; ++y)
        for (int x = 8; x < 20; ++x) source[size_t(y * rowBytes + x)] = 255;
    // Radius 30 makes a kernel of 61 by 61, larger than the image, so some of it hangs outside at
    // every pixel.
    for (auto [rx, ry] :
        { std::pair { 0.0, 0.0 }, { 0.5, 0.5 }, { 1.0, 3.0 }, { 4.0, 4.0 }, { 7.3, 2.2 }, { 30.0, 30.0 } }) {
        SCOPED_TRACE(rx);
        auto kernel = KXShadowMaskKernel::make(rx, ry);
        std::vector<uint8_t> blurred(source.size(), 0);
        KXShadowMaskConvolvePlanar8(source.data(), blurred.data(), width, height, rowBytes, kernel);
        // Whole buffers are compared, so the 11 padding bytes of each row must still be zero.
        EXPECT_EQ(blurred, plainConvolution(source, width, height, rowBytes, kernel));
    }
    // A sharp kernel copies the coverage.
    std::vector<uint8_t> copy(source.size(), 0);
    KXShadowMaskConvolvePlanar8(source.data(), copy.data(), width, height, rowBytes, KXShadowMaskKernel::make(0, 0));
    EXPECT_EQ(copy, source);
}
