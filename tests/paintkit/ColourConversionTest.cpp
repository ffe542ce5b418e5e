/*
 * Holds colour conversions against an independent reference: Little CMS converts the same
 * components through the ICC profile of the same space, and each channel may differ by one 8-bit
 * step. Results are judged either by the colour objects, with their space, components and pattern,
 * or by the pixels a fill leaves in a small working bitmap. Component colours, colours without a
 * space, patterns and a subclass that answers for itself are covered. The BT_ conversion functions
 * return raw pointers that the tests don't release, so an autorelease pool stands around those
 * calls.
 */
#include "basekit/graphics/CGEGradient.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <vector>

using namespace plat;

namespace {

// The colour as Little CMS turns it into sRGB from the profile of its space (relative
// colorimetric, as the graphics layer converts).
std::array<double, 3> lcmsToSRGB(ColorSpace& space, std::span<const double> components)
{
    std::vector<uint8_t> icc = space.copyICCData();
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The pixel format has to match the profile's channels: one double is read for gray, three for
    // RGB. An alpha at the end of the components is therefore never read.
    bool gray = space.model() == ColorSpaceModel::Monochrome;
    cmsHTRANSFORM transform = cmsCreateTransform(
        source, gray ? TYPE_GRAY_DBL : TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::array<double, 3> out {};
    cmsDoTransform(transform, components.data(), out.data(), 1);
    for (double& v : out) v = std::clamp(v, 0.0, 1.0); // what a device can show
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

// The colour from sRGB into a profile's space.
std::array<double, 3> lcmsFromSRGB(ColorSpace& target, const std::array<double, 3>& rgb)
{
    // Here the profile is the destination and three doubles come out, so the target must be an RGB
    // space. The result is not clamped, unlike in lcmsToSRGB.
    std::vector<uint8_t> icc = target.copyICCData();
    cmsHPROFILE destination = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform
        = cmsCreateTransform(srgb, TYPE_RGB_DBL, destination, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::array<double, 3> out {};
    cmsDoTransform(transform, rgb.data(), out.data(), 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(destination);
    return out;
}

// What a fill with the colour leaves in one working-bitmap pixel: red, green, blue in 0…1.
std::array<double, 3> drawnWith(const std::function<void(GraphicsContext&)>& fill)
{
    // One pixel is enough, because the fills cover the whole 1 by 1 layer.
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(1, 1));
    fill(*layer->CGContext());
    const uint8_t* p = layer->imageBytes();
    // The colour bytes are the second to fourth of the pixel, so the first is skipped. The colours
    // drawn this way have an alpha of 1, which keeps coverage out of the comparison.
    return { p[1] / 255.0, p[2] / 255.0, p[3] / 255.0 };
}

void expectWithinOneUnit(const std::array<double, 3>& ours, const std::array<double, 3>& theirs, const char* what)
{
    // One step of an 8-bit channel is 1/255. The extra 1e-9 lets a difference of exactly one step
    // pass in spite of rounding.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ours[i], theirs[i], 1.0 / 255 + 1e-9) << what << " component " << i;
}

// Alpha comes last in the components, after three values for an RGB space or one for a gray space.
Ref<Color> colorIn(const char* spaceName, std::vector<double> components)
{
    return Color::create(ColorSpace::createWithName(spaceName), components);
}

} // namespace

TEST(ColourConversion, ComponentColoursKeepTheirSpaceAndComponents)
{
    AutoreleasePool pool;
    auto calibrated = colorIn(ColorSpaceName::GenericRGB, { 1, 0, 0, 0.5 });
    Color* converted = BT_coreGraphicsColor(*calibrated);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->colorSpace()->isEqual(NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace()));
    EXPECT_EQ(std::vector<double>(converted->components().begin(), converted->components().end()),
        (std::vector<double> { 1, 0, 0, 0.5 }));
    // Compares pointers, not contents: asking for the space alone must give the very object that
    // the converted colour holds.
    EXPECT_EQ(BT_coreGraphicsColorSpace(*calibrated), converted->colorSpace());

    auto deviceWhite = Color::createDeviceGray(0.25, 1);
    Color* gray = BT_coreGraphicsColor(*deviceWhite);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->colorSpace(), ColorSpace::deviceGray().get());
    EXPECT_EQ(
        std::vector<double>(gray->components().begin(), gray->components().end()), (std::vector<double> { 0.25, 1 }));

    CGEColorRef extended = BT_coreGraphicsExtendedColor(*calibrated);
    ASSERT_TRUE(extended);
    EXPECT_TRUE(CGEColorIsSolid(extended));
    // The solid extended colour wraps a colour equal to the one it was made from, with the alpha
    // of 0.5 included.
    EXPECT_TRUE(CGEColorGetCGColor(extended)->isEqual(calibrated.get()));
}

TEST(ColourConversion, ColoursWithoutASpaceGiveNothing)
{
    AutoreleasePool pool;
    auto empty = make<Color>();
    EXPECT_FALSE(BT_coreGraphicsColor(*empty));
    EXPECT_FALSE(BT_coreGraphicsColorSpace(*empty));
    EXPECT_FALSE(BT_coreGraphicsExtendedColor(*empty));
}

// Drawing converts to device RGB through the colour's profile; what lands in the pixel is what
// Little CMS makes of the same profile.
TEST(ColourConversion, DrawnColoursMatchLittleCMSOnTheSameProfiles)
{
    struct Case {
        const char* space;
        std::vector<double> components;
    };
    const Case cases[] = {
        { ColorSpaceName::GenericRGB, { 0.8, 0.4, 0.2, 1 } },
        { ColorSpaceName::GenericRGB, { 0.1, 0.7, 0.55, 1 } },
        { ColorSpaceName::AdobeRGB1998, { 0.5, 0.45, 0.4, 1 } },
        { ColorSpaceName::AdobeRGB1998, { 0.3, 0.6, 0.9, 1 } }, // beyond sRGB: clipped
        { ColorSpaceName::GenericGray, { 0.35, 1 } },
    };
    // Each colour is drawn twice, once as a plain fill colour and once as an extended colour
    // filling a path, and both pixels are held against the same reference. This catches a
    // difference between the two ways of drawing.
    for (const Case& c : cases) {
        AutoreleasePool pool;
        auto color = colorIn(c.space, c.components);
        ASSERT_TRUE(color) << c.space;
        auto expected = lcmsToSRGB(*color->colorSpace(), c.components);
        expectWithinOneUnit(drawnWith([&](GraphicsContext& context) {
            context.setFillColorWithColor(BT_coreGraphicsColor(*color));
            context.fillRect(Rect(0, 0, 1, 1));
        }),
            expected, c.space);
        CGEColorRef extended = BT_coreGraphicsExtendedColor(*color);
        expectWithinOneUnit(drawnWith([&](GraphicsContext& context) {
            // The fill paints the context's current path, so the rectangle has to be added first.
            context.addRect(Rect(0, 0, 1, 1));
            CGEContextFillPathWithColor(&context, nullptr, Rect(0, 0, 1, 1), extended);
        }),
            expected, c.space);
    }
}

// Colours the tools take in calibrated RGB (what a gradient's stops become) agree with Little CMS
// going the same way.
TEST(ColourConversion, CalibratedRGBMatchesLittleCMS)
{
    ColorSpace* calibrated = NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace();
    for (std::array<double, 3> rgb :
        { std::array<double, 3> { 0.3, 0.6, 0.9 }, { 0.9, 0.2, 0.1 }, { 0.5, 0.5, 0.5 } }) {
        auto srgb = Color::createSRGB(rgb[0], rgb[1], rgb[2]);
        auto converted = srgb->convertedTo(calibrated);
        ASSERT_TRUE(converted);
        auto expected = lcmsFromSRGB(*calibrated, rgb);
        // Only the three colour components are compared; the alpha behind them has no counterpart
        // in the Little CMS result.
        expectWithinOneUnit({ converted->components()[0], converted->components()[1], converted->components()[2] },
            expected, "sRGB to calibrated RGB");
    }
}

TEST(ColourConversion, PatternColoursBecomePatternsOverTheirCellImage)
{
    // Declared before the pattern because the drawing callback keeps a reference to it and counts
    // its calls there.
    int cellsDrawn = 0;
    auto pattern = Pattern::create(Rect(0, 0, 5, 3), AffineTransform {}, 5, 3, PatternTiling::ConstantSpacing, true,
        [&cellsDrawn](GraphicsContext& context) {
            ++cellsDrawn;
            context.setRGBFillColor(0, 0, 1, 1);
            context.fillRect(Rect(0, 0, 2, 3));
        });
    const double alpha[1] = { 0.75 };
    auto color = Color::createWithPattern(ColorSpace::createPattern(nullptr), pattern, alpha);
    ASSERT_TRUE(color);

    AutoreleasePool pool;
    ColorSpace* space = BT_coreGraphicsColorSpace(*color);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->model(), ColorSpaceModel::Pattern);
    EXPECT_EQ(cellsDrawn, 0); // the space alone needs no cell

    Color* converted = BT_coreGraphicsColor(*color);
    ASSERT_TRUE(converted && converted->pattern());
    EXPECT_EQ(converted->pattern()->bounds(), Rect(0, 0, 5, 3));
    EXPECT_EQ(converted->pattern()->xStep(), 5);
    EXPECT_EQ(converted->pattern()->yStep(), 3);
    EXPECT_EQ(converted->alpha(), 0.75);
    // The cell image takes its size from the pattern's cell, 5 by 3 pixels, although the callback
    // paints only two of the five columns.
    auto image = BTPatternImageOfColor(*color);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 5u);
    EXPECT_EQ(image->height(), 3u);

    CGEColorRef extended = BT_coreGraphicsExtendedColor(*color);
    ASSERT_TRUE(extended);
    EXPECT_TRUE(CGEColorIsUserPattern(extended));
    EXPECT_EQ(CGEColorGetAlpha(extended), 0.75);
    // Painted, the cell repeats: blue in its first two columns, clear in the other three.
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(10, 3));
    layer->CGContext()->addRect(Rect(0, 0, 10, 3));
    CGEContextFillPathWithColor(layer->CGContext(), nullptr, Rect(0, 0, 10, 3), extended);
    // With a step of 5, x = 6 falls on column 1 of the second cell, which is blue, and x = 8 on
    // column 3, which is clear. An alpha of 0.75 is 191.25 in 8 bits, so it can't be stored
    // exactly and one step of tolerance is needed.
    EXPECT_NEAR(layer->colorAtPoint(Point(6, 1))->alpha(), 0.75, 1.0 / 255);
    EXPECT_EQ(layer->colorAtPoint(Point(8, 1))->alpha(), 0);

    // A cell that makes no image: nothing, but the space still.
    auto flat = Pattern::create(
        Rect(0, 0, 0, 3), AffineTransform {}, 1, 3, PatternTiling::ConstantSpacing, true, [](GraphicsContext&) {});
    auto flatColor = Color::createWithPattern(ColorSpace::createPattern(nullptr), flat, alpha);
    EXPECT_FALSE(BT_coreGraphicsColor(*flatColor));
    EXPECT_FALSE(BT_coreGraphicsExtendedColor(*flatColor));
    EXPECT_TRUE(BT_coreGraphicsColorSpace(*flatColor));
}

namespace {

// A colour class of a higher layer that makes its own extended colour (as the core's gradient
// colour does), reached through its method table.
class TestGradientColor : public Color {
    QUOR_OBJECT(TestGradientColor, Color)
public:
    // Returns the gradient inside a BTPointer object whose disposer releases it, so ownership
    // passes to the wrapper.
    Object* extendedColor() const
    {
        // Two stops of red, green, blue and alpha: opaque red, then opaque blue.
        const double stops[8] = { 1, 0, 0, 1, 0, 0, 1, 1 };
        CGEColorRef gradient = CGEColorCreateLinearAxialGradient(
            ColorSpace::deviceRGB().get(), Point(0, 0), Point(1, 0), 0, nullptr, stops, true, true);
        made = gradient;
        return BTPointer::wrapperForPointerWithDisposer(
            gradient, [](void* c) { CGEColorRelease(static_cast<CGEColorRef>(c)); });
    }
    // Kept so that the test can compare identity. It doesn't own the gradient and is mutable
    // because extendedColor is const.
    mutable CGEColorRef made = nullptr;
};

// The method is registered under the name of the free function that the test calls, and that name
// is how the call finds extendedColor.
QUOR_DEFINE_CLASS(TestGradientColor, "TestGradientColor",
    [](Class& c) { c.method("BT_coreGraphicsExtendedColor", &TestGradientColor::extendedColor); })

} // namespace

TEST(ColourConversion, AColourClassMayAnswerItsOwnExtendedColour)
{
    AutoreleasePool pool;
    // The colour is made without a space, and a plain Color in that state gives no extended
    // colour, so a result here can come only from the class's own method.
    auto color = make<TestGradientColor>();
    CGEColorRef extended = BT_coreGraphicsExtendedColor(*color);
    ASSERT_TRUE(extended);
    // The same pointer must come back, which shows that the answer is passed on as it is and not
    // converted or copied.
    EXPECT_EQ(extended, color->made);
    EXPECT_TRUE(CGEColorIsGradient(extended));
}
