// Bitmaps' gray mapping onto three colours: black onto one, the mid point onto another, white
// onto a third, linearly in between, on the luminance of each pixel's straight colour.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

using RGB = std::array<double, 3>;

Ref<Color> genericRGB(const RGB& c)
{
    const double components[4] = { c[0], c[1], c[2], 1 };
    return Color::create(ColorSpace::createWithName(ColorSpaceName::GenericRGB), components);
}

// Where the channels and alpha of a pixel lie in the layout.
struct Layout {
    const char* what;
    uint32_t format;
    int r() const { return (format & AlphaFirstBitmapFormat) ? 1 : 0; }
    int a() const { return (format & AlphaFirstBitmapFormat) ? 0 : 3; }
    bool premultiplied() const { return !(format & AlphaNonpremultipliedBitmapFormat); }
};

// A 256 × 2 calibrated RGB bitmap: row 0 the grays 0 … 255 opaque, row 1 the same grays at
// alpha 128 (premultiplied when the layout is).
Ref<BitmapImageRep> grayRamp(const Layout& layout)
{
    auto rep = BitmapImageRep::create(256, 2, 8, 4, true, false, CalibratedRGBColorSpace, layout.format);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
            const int alpha = y == 0 ? 255 : 128;
            const int stored = layout.premultiplied() ? (x * alpha + 127) / 255 : x;
            for (int c = 0; c < 3; ++c) p[layout.r() + c] = uint8_t(stored);
            p[layout.a()] = uint8_t(alpha);
        }
    return rep;
}

// The two straight pieces, worked out here from the three colours.
double expectedChannel(double level, double mid, const RGB& black, const RGB& middle, const RGB& white, int c)
{
    if (level <= mid) return black[size_t(c)] + (middle[size_t(c)] - black[size_t(c)]) * level / mid;
    return middle[size_t(c)] + (white[size_t(c)] - middle[size_t(c)]) * (level - mid) / (1 - mid);
}

} // namespace

TEST(GrayMapping, GraysFollowTheTwoPiecesInEveryLayoutAndAlphaIsKept)
{
    // Colours that do not rise together, so a piece taken the wrong way round shows.
    const RGB black { 0.1, 0.0, 0.3 }, middle { 0.9, 0.5, 0.2 }, white { 0.6, 1.0, 0.8 };
    const double mid = 0.3;
    const Layout layouts[] = {
        { "premultiplied, alpha last", 0 },
        { "premultiplied, alpha first", AlphaFirstBitmapFormat },
        { "straight, alpha last", AlphaNonpremultipliedBitmapFormat },
        { "straight, alpha first", AlphaFirstBitmapFormat | AlphaNonpremultipliedBitmapFormat },
    };
    for (const Layout& layout : layouts) {
        auto rep = grayRamp(layout);
        rep->colorizeByMappingGrayToColorBlackMappingWhiteMapping(
            mid, genericRGB(middle).get(), genericRGB(black).get(), genericRGB(white).get());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 256; ++x) {
                const uint8_t* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
                const int alpha = y == 0 ? 255 : 128;
                ASSERT_EQ(p[layout.a()], alpha) << layout.what << " gray " << x;
                const double level = x / 255.0;
                for (int c = 0; c < 3; ++c) {
                    double expected = expectedChannel(level, mid, black, middle, white, c) * 255;
                    if (layout.premultiplied()) expected = expected * alpha / 255;
                    // A half-transparent premultiplied gray is stored rounded, so its straight
                    // level may be one unit off before the mapping.
                    const double tolerance = layout.premultiplied() && alpha != 255 ? 2 : 1;
                    ASSERT_NEAR(p[layout.r() + c], expected, tolerance)
                        << layout.what << " gray " << x << " row " << y << " channel " << c;
                }
            }
    }
}

TEST(GrayMapping, TheLevelIsTheLuminanceOfTheStraightColour)
{
    // Pure green is 150 of 255 in luminance, 85 as a mean of the channels: with black onto
    // black, white onto white and the mid point onto red, the two lie on different pieces.
    auto rep = BitmapImageRep::create(2, 1, 8, 4, true, false, DeviceRGBColorSpace, AlphaNonpremultipliedBitmapFormat);
    const uint8_t pixels[8] = { 0, 255, 0, 255, 0, 0, 255, 77 };
    std::copy(pixels, pixels + 8, rep->bitmapData());
    auto red = Color::createDeviceRGB(1, 0, 0);
    rep->colorizeByMappingGrayToColorBlackMappingWhiteMapping(
        0.5, red.get(), Color::createDeviceRGB(0, 0, 0).get(), Color::createDeviceRGB(1, 1, 1).get());
    const uint8_t* p = rep->bitmapData();
    // Green: level 150/255 above the mid point, (level − 0.5) / 0.5 of the way from red to white.
    const double t = (150 / 255.0 - 0.5) / 0.5;
    EXPECT_NEAR(p[0], 255, 1);
    EXPECT_NEAR(p[1], t * 255, 1);
    EXPECT_NEAR(p[2], t * 255, 1);
    // Blue: level 29/255 below it, that much of red.
    EXPECT_NEAR(p[4], 29 / 255.0 / 0.5 * 255, 1);
    EXPECT_EQ(p[5], 0);
    EXPECT_EQ(p[6], 0);
    EXPECT_EQ(p[7], 77);
}

TEST(GrayMapping, MidPointsAtTheEndsAndBitmapsItCannotMapAreHandled)
{
    const RGB black { 0.2, 0.2, 0.2 }, middle { 0.5, 0.1, 0.9 }, white { 0.8, 0.8, 0.8 };
    auto b = genericRGB(black), m = genericRGB(middle), w = genericRGB(white);
    // Mid points at or beyond the ends, or not numbers, divide by nothing: black and white land
    // on their colours.
    const double inf = std::numeric_limits<double>::infinity();
    for (double mid : { 0.0, 1.0, -2.0, inf, -inf, std::nan("") }) {
        auto rep = grayRamp({ "", 0 });
        rep->colorizeByMappingGrayToColorBlackMappingWhiteMapping(mid, m.get(), b.get(), w.get());
        const uint8_t* p = rep->bitmapData();
        EXPECT_NEAR(p[0], 51, 1) << mid;
        EXPECT_NEAR(p[255 * 4], 204, 1) << mid;
    }
    // A missing colour, and layouts other than 8-bit RGBA, leave the pixels as they were.
    auto rep = grayRamp({ "", 0 });
    const std::vector<uint8_t> before(rep->bitmapData(), rep->bitmapData() + rep->byteCount());
    rep->colorizeByMappingGrayToColorBlackMappingWhiteMapping(0.5, nullptr, b.get(), w.get());
    rep->colorizeByMappingGrayToColorBlackMappingWhiteMapping(0.5, m.get(), b.get(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rep->bitmapData(), rep->bitmapData() + rep->byteCount()), before);
    auto deep = BitmapImageRep::create(1, 1, 16, 4, true, false, CalibratedRGBColorSpace);
    auto opaque = BitmapImageRep::create(1, 1, 8, 3, false, false, CalibratedRGBColorSpace);
    for (auto* other : { deep.get(), opaque.get() }) {
        std::fill(other->bitmapData(), other->bitmapData() + other->byteCount(), uint8_t(0x40));
        other->colorizeByMappingGrayToColorBlackMappingWhiteMapping(0.5, m.get(), b.get(), w.get());
        for (size_t i = 0; i < other->byteCount(); ++i) EXPECT_EQ(other->bitmapData()[i], 0x40);
    }
}
