// Mapping a picture's gray levels onto a colour, and the control tint's numbers and colours.
#include "platform/graphics/GrayColorize.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/ui/ControlTint.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/ControlTintOverride.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A one-row RGBA bitmap of 8-bit straight (non-premultiplied) pixels.
plat::Ref<plat::BitmapImageRep> straightRow(std::initializer_list<std::array<uint8_t, 4>> pixels)
{
    auto rep = plat::BitmapImageRep::create(int64_t(pixels.size()), 1, 8, 4, true, false, "NSCalibratedRGBColorSpace",
        plat::AlphaNonpremultipliedBitmapFormat);
    uint8_t* p = rep->bitmapData();
    for (const auto& pixel : pixels) {
        std::memcpy(p, pixel.data(), 4);
        p += 4;
    }
    return rep;
}

std::array<uint8_t, 4> pixelAt(const plat::BitmapImageRep& rep, int x)
{
    std::array<uint8_t, 4> out {};
    std::memcpy(out.data(), rep.bitmapData() + x * 4, 4);
    return out;
}

void expectPixel(std::array<uint8_t, 4> actual, std::array<int, 4> expected, const char* what)
{
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[size_t(c)], expected[size_t(c)], 1) << what << " channel " << c;
}

} // namespace

TEST(GrayColorize, BlackStaysBlackTheGrayLevelBecomesTheColourAndWhiteStaysWhite)
{
    // N = 0.6 (153 of 255) onto (0.2, 0.4, 0.8); alpha of every pixel kept.
    auto rep = straightRow({ { 0, 0, 0, 255 }, { 153, 153, 153, 200 }, { 255, 255, 255, 255 },
        { 51, 102, 153, 255 }, // mean 102 = 0.4: below N, 0.4 / 0.6 of the colour
        { 204, 204, 204, 10 } }); // 0.8: halfway from the colour to white
    auto color = plat::Color::createSRGB(0.2, 0.4, 0.8);
    ASSERT_TRUE(plat::colorizeByMappingGray(*rep, 0.6, *color));
    expectPixel(pixelAt(*rep, 0), { 0, 0, 0, 255 }, "black");
    expectPixel(pixelAt(*rep, 1), { 51, 102, 204, 200 }, "the gray level");
    expectPixel(pixelAt(*rep, 2), { 255, 255, 255, 255 }, "white");
    expectPixel(pixelAt(*rep, 3), { 34, 68, 136, 255 }, "darker");
    expectPixel(pixelAt(*rep, 4), { 153, 179, 230, 10 }, "lighter");
}

TEST(GrayColorize, PremultipliedPixelsAreMappedOnTheirStraightColour)
{
    // Cairo's layout: host-order ARGB words, premultiplied. A half-transparent middle gray
    // (straight 0.6 gray, stored as 77 × 3 at alpha 128) maps onto the colour at the same alpha.
    auto context
        = plat::BitmapContext::create(nullptr, 2, 1, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    ASSERT_TRUE(context);
    auto* words = static_cast<uint32_t*>(context->data());
    words[0] = (128u << 24) | (77u << 16) | (77u << 8) | 77u;
    words[1] = 0; // fully transparent: left alone
    auto color = plat::Color::createSRGB(1, 0.5, 0);
    ASSERT_TRUE(plat::colorizeByMappingGray(*context, 0.6, *color));
    EXPECT_EQ(words[0] >> 24, 128u);
    EXPECT_NEAR(int((words[0] >> 16) & 0xff), 128, 1);
    EXPECT_NEAR(int((words[0] >> 8) & 0xff), 64, 1);
    EXPECT_NEAR(int(words[0] & 0xff), 0, 1);
    EXPECT_EQ(words[1], 0u);
}

TEST(GrayColorize, LevelsAtTheEndsAndLayoutsItCannotMapAreHandled)
{
    auto color = plat::Color::createSRGB(0.2, 0.4, 0.8);
    // N of 0 or 1 is taken inside the range, so nothing divides by zero: black and white stay.
    for (double gray : { 0.0, 1.0, -3.0, 7.0 }) {
        auto rep = straightRow({ { 0, 0, 0, 255 }, { 255, 255, 255, 255 } });
        ASSERT_TRUE(plat::colorizeByMappingGray(*rep, gray, *color)) << gray;
        expectPixel(pixelAt(*rep, 0), { 0, 0, 0, 255 }, "black");
        expectPixel(pixelAt(*rep, 1), { 255, 255, 255, 255 }, "white");
    }
    // A level that is not a number maps nothing.
    auto rep = straightRow({ { 100, 100, 100, 255 } });
    EXPECT_FALSE(plat::colorizeByMappingGray(*rep, std::nan(""), *color));
    expectPixel(pixelAt(*rep, 0), { 100, 100, 100, 255 }, "untouched");
    // Three samples without alpha, and 16-bit samples, are not the faces' layout.
    auto rgb = plat::BitmapImageRep::create(1, 1, 8, 3, false, false, "NSCalibratedRGBColorSpace");
    EXPECT_FALSE(plat::colorizeByMappingGray(*rgb, 0.5, *color));
    auto deep = plat::BitmapImageRep::create(1, 1, 16, 4, true, false, "NSCalibratedRGBColorSpace");
    EXPECT_FALSE(plat::colorizeByMappingGray(*deep, 0.5, *color));
}

TEST(ControlTintNumbers, TheTintIsBlueUnlessATestSetsAnotherAndEachHasItsColour)
{
    EXPECT_EQ(plat::currentControlTint(), plat::ControlTintBlue);
    {
        ControlTintOverride graphite(plat::ControlTintGraphite);
        EXPECT_EQ(plat::currentControlTint(), plat::ControlTintGraphite);
    }
    EXPECT_EQ(plat::currentControlTint(), plat::ControlTintBlue);
    if (plat::toolkitIsRunning()) GTEST_SKIP() << "the theme's colours are checked in the window tests";
    // Without a display: the default theme's values.
    plat::RGBA blue = plat::colorForControlTint(plat::ControlTintBlue)->rgba();
    EXPECT_NEAR(blue.red, 0x35 / 255.0, 1e-9);
    EXPECT_NEAR(blue.blue, 0xe4 / 255.0, 1e-9);
    plat::RGBA graphite = plat::colorForControlTint(plat::ControlTintGraphite)->rgba();
    EXPECT_NEAR(graphite.red, 0x91 / 255.0, 1e-9);
    EXPECT_NEAR(graphite.green, 0x91 / 255.0, 1e-9);
    EXPECT_EQ(plat::colorForControlTint(99)->rgba(), blue);
}
