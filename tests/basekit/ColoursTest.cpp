/*
 * Converts between RGB and HSV, builds solid, gradient and pattern colours, paints them into small
 * bitmaps, and looks up colour spaces and profiles by name. The painting tests make a colour, fill
 * or stroke a path on a Canvas and compare single pixels written as alpha, red, green, blue.
 * Pattern tests pass a SquareCell as the callback info, and its counters show when a cell is
 * really drawn and when the last owner lets go. One test takes its expected values from Python's
 * colorsys and is skipped without it; the profile folder test changes environment variables and
 * puts them back at its end.
 */
#include "ColoursTestSupport.h"
#include "basekit/graphics/CGEColor.h"
#include "basekit/graphics/CGEGradient.h"
#include "basekit/graphics/CSEProfile.h"
#include "platform/graphics/DataProvider.h"
#include "tests/support/RunProgram.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace plat;
using colourtest::argb;
using colourtest::ColorHolder;
using colourtest::near;

namespace {

// The caller owns the returned reference; the tests hand it to a ColorHolder.
CGEColorRef solid(double r, double g, double b, double a = 1)
{
    double components[] = { r, g, b, a };
    return CGEColorCreateSolid(ColorSpace::sRGB().get(), components);
}

// A pattern cell with a 2 × 2 square at its origin; counts how often cells are drawn.
struct SquareCell {
    int draws = 0;
    int releases = 0;
    // Static, so that it can serve as a plain callback; the object comes back through info. The
    // red set here shows in coloured patterns, while an uncoloured one is painted in its base
    // colour.
    static void draw(void* info, GraphicsContext* context)
    {
        static_cast<SquareCell*>(info)->draws++;
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect({ 0, 0, 2, 2 });
    }
    static void release(void* info) { static_cast<SquareCell*>(info)->releases++; }
};

// Without a base space the pattern is coloured and components holds just an alpha; with one it
// holds the base colour followed by alpha. The cell is 4 × 4 and repeats every 4 units, so the 2 ×
// 2 square leaves gaps of 2. The SquareCell is passed by address and must outlive each colour and
// each context that still paints with it.
CGEColorRef squarePattern(SquareCell& cell, ColorSpace* base, std::vector<double> components)
{
    return CGEColorCreateUserPattern(&cell, PatternTiling::ConstantSpacing, base, components.data(), SquareCell::draw,
        SquareCell::release, 4, 4, { 0, 0, 4, 4 });
}

} // namespace

TEST(Colours, HSVConversionsAgreeWithColorsys)
{
    std::vector<std::array<double, 3>> table {
        { 1, 0, 0 },
        { 0, 1, 0 },
        { 0, 0, 1 },
        { 1, 0, 1 },
        { 0.5, 0.5, 0.5 },
        { 0, 0, 0 },
        { 1, 1, 1 },
        { 0.2, 0.4, 0.6 },
        { 0.9, 0.1, 0.3 },
        { 0.3, 0.9, 0.9 },
        { 0.25, 0.75, 0.25 },
        { 0.6, 0.6, 0.1 },
        { 0.05, 0.02, 0.01 },
        { 1, 0.5, 0 },
        { 0.999, 0, 0.001 },
        { 0.1, 0.1, 0.2 },
        { 0.7, 0.3, 0.3 },
    };
    std::ostringstream script;
    // Seventeen significant digits let a double survive the trip through text unchanged, which the
    // 1e-12 tolerances below depend on.
    script.precision(17);
    script << "import colorsys\nfor r, g, b in [";
    for (auto& c : table) script << "(" << c[0] << "," << c[1] << "," << c[2] << "),";
    // Each line printed has six numbers: the triple converted to HSV, then the same triple taken
    // as HSV and converted to RGB.
    script << "]:\n    print(*colorsys.rgb_to_hsv(r, g, b), *colorsys.hsv_to_rgb(r, g, b))\n";
    auto out = testsupport::runPython({ "-c", script.str() });
    if (!out) GTEST_SKIP() << "python3 is not available";
    std::istringstream lines(*out);
    for (auto& c : table) {
        double h, s, v, r, g, b;
        // Fatal on short or malformed output, since later rows would otherwise be compared with
        // stale values.
        ASSERT_TRUE(lines >> h >> s >> v >> r >> g >> b);
        double oh, os, ov;
        CGEColorConvertRGBToHSV(c[0], c[1], c[2], &oh, &os, &ov);
        // Hues compare round the circle (1 and 0 are the same hue).
        double dh = std::fabs(oh - h);
        // The shorter way round counts: hues 0.999 and 0.001 differ by 0.998 directly but by 0.002
        // across the wrap.
        EXPECT_LT(std::min(dh, 1 - dh), 1e-12) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_NEAR(os, s, 1e-12);
        EXPECT_NEAR(ov, v, 1e-12);
        // The same triple read as hue, saturation, value.
        double orr, og, ob;
        CGEColorConvertHSVToRGB(c[0], c[1], c[2], &orr, &og, &ob);
        EXPECT_NEAR(orr, r, 1e-12) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_NEAR(og, g, 1e-12);
        EXPECT_NEAR(ob, b, 1e-12);
        // And back.
        CGEColorConvertHSVToRGB(oh, os, ov, &orr, &og, &ob);
        EXPECT_NEAR(orr, c[0], 1e-12);
        EXPECT_NEAR(og, c[1], 1e-12);
        EXPECT_NEAR(ob, c[2], 1e-12);
    }
}

TEST(Colours, HSVEdgeCasesAndAliasedOutputs)
{
    // Hue is a fraction of a full turn. Magenta comes out as -1/6 measured from red and wraps to
    // 5/6; grey and black have no hue and are expected to answer 0.
    struct Case {
        double r, g, b, h, s, v;
    } cases[] = {
        { 1, 0, 0, 0, 1, 1 },
        { 0, 1, 0, 1.0 / 3, 1, 1 },
        { 0, 0, 1, 2.0 / 3, 1, 1 },
        { 1, 0, 1, 5.0 / 6, 1, 1 },
        { 0.5, 0.5, 0.5, 0, 0, 0.5 },
        { 0, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        // Starting at -1, outside the range of results, reveals an output that was not written.
        double h = -1, s = -1, v = -1;
        CGEColorConvertRGBToHSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_DOUBLE_EQ(h, c.h);
        EXPECT_DOUBLE_EQ(s, c.s);
        EXPECT_DOUBLE_EQ(v, c.v);
    }
    double r, g, b;
    // Hue 1 is a full turn and must land on red again, not fall past the last sector.
    CGEColorConvertHSVToRGB(1, 1, 1, &r, &g, &b);
    EXPECT_EQ((std::array { r, g, b }), (std::array { 1.0, 0.0, 0.0 }));
    // 11/12 of a turn is 5.5 of the six sectors, halfway from magenta back to red, so blue has
    // dropped to 0.5.
    CGEColorConvertHSVToRGB(11.0 / 12, 1, 1, &r, &g, &b);
    EXPECT_DOUBLE_EQ(r, 1);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_DOUBLE_EQ(b, 0.5);
    // Outputs may be the inputs' own variables, and NULL outputs are skipped.
    double x = 0, y = 1, z = 0;
    // x is read as red and then receives the hue. Storing it before all the inputs are read would
    // spoil the result; green must give 1/3.
    CGEColorConvertRGBToHSV(x, y, z, &x, nullptr, &z);
    EXPECT_DOUBLE_EQ(x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(z, 1);
    // Starts from the hue 1/3 and value 1 left by the call above, so x and y must return to the
    // green they began with.
    CGEColorConvertHSVToRGB(x, 1, z, &x, &y, nullptr);
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, 1);
}

TEST(Colours, SolidColours)
{
    ColorHolder red(solid(1, 0, 0, 0.5));
    ColorHolder again(solid(1, 0, 0, 0.5));
    ColorHolder blue(solid(0, 0, 1));
    ASSERT_TRUE(red.c);
    EXPECT_TRUE(CGEColorIsSolid(red));
    EXPECT_FALSE(CGEColorIsPattern(red) || CGEColorIsGradient(red) || CGEColorIsUserPattern(red));
    EXPECT_TRUE(CGEColorEqualToColor(red, again));
    EXPECT_FALSE(CGEColorEqualToColor(red, blue));
    EXPECT_TRUE(CGEColorEqualToColor(nullptr, nullptr));
    EXPECT_FALSE(CGEColorEqualToColor(red, nullptr));
    EXPECT_DOUBLE_EQ(CGEColorGetAlpha(red), 0.5);
    EXPECT_DOUBLE_EQ(CGEColorGetAlpha(nullptr), 0);
    EXPECT_EQ(CGEColorGetNumberOfBaseColors(red), 1u);
    // Compared by pointer: the colour answers the very space object it was made with.
    EXPECT_EQ(CGEColorGetBaseColorSpace(red), ColorSpace::sRGB().get());
    // Alpha follows the three colour components, at index 3.
    EXPECT_EQ(CGEColorGetBaseColorsComponents(red)[3], 0.5);
    ASSERT_TRUE(CGEColorGetCGColor(red));
    EXPECT_EQ(CGEColorGetCGColor(red)->rgba(), (RGBA { 1, 0, 0, 0.5 }));

    double green[] = { 0, 1, 0, 1 };
    // The components replace the alpha too: the copy is opaque although red was half transparent.
    ColorHolder recoloured(CGEColorCreateCopyWithBaseColorsComponents(red, green));
    EXPECT_TRUE(CGEColorIsSolid(recoloured));
    EXPECT_EQ(CGEColorGetCGColor(recoloured)->rgba(), (RGBA { 0, 1, 0, 1 }));

    // Bad input answers NULL.
    EXPECT_FALSE(CGEColorCreateSolid(nullptr, green));
    EXPECT_FALSE(CGEColorCreateSolid(ColorSpace::sRGB().get(), nullptr));
    // A pattern space is no base for a solid colour and is refused.
    EXPECT_FALSE(CGEColorCreateSolid(ColorSpace::createPattern(ColorSpace::sRGB()).get(), green));
    EXPECT_FALSE(CGEColorCreateWithCGColor(nullptr));
    EXPECT_FALSE(CGEColorCreateCopyWithBaseColorsComponents(nullptr, green));
    EXPECT_EQ(CGEColorRetain(nullptr), nullptr);
    CGEColorRelease(nullptr);

    ColorHolder wrapped(CGEColorCreateWithCGColor(Color::createDeviceGray(0.5).get()));
    EXPECT_EQ(CGEColorGetNumberOfBaseColors(wrapped), 1u);
    // The wrapped colour reports the space of the platform colour it was made from, here a single
    // grey channel.
    EXPECT_EQ(CGEColorGetBaseColorSpace(wrapped)->model(), ColorSpaceModel::Monochrome);
}

TEST(Colours, PaintingSolidColoursFillsEvenOddAndStrokes)
{
    colourtest::Canvas canvas(10, 10);
    ColorHolder red(solid(1, 0, 0));
    ColorHolder blue(solid(0, 0, 1));
    GraphicsContext* ctx = canvas.ctx.get();
    ctx->addRect({ 0, 0, 10, 10 });
    ctx->addRect({ 3, 3, 4, 4 });
    // Points inside the inner rectangle are enclosed twice, an even count, so even-odd leaves them
    // unpainted.
    CGEContextEOFillPathWithColor(ctx, nullptr, { 0, 0, 10, 10 }, red);
    EXPECT_EQ(canvas.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(5, 5), 0u); // the hole
    // Painting used up the path, so both rectangles are added again.
    ctx->addRect({ 0, 0, 10, 10 });
    ctx->addRect({ 3, 3, 4, 4 });
    // Both rectangles run the same way round, so the winding number inside the inner one is 2, not
    // zero, and the hole gets filled.
    CGEContextFillPathWithColor(ctx, nullptr, { 0, 0, 10, 10 }, red);
    EXPECT_EQ(canvas.at(5, 5), 0xFFFF0000u);
    ctx->setLineWidth(2);
    ctx->addRect({ 4, 4, 2, 2 });
    CGEContextStrokePathWithColor(ctx, nullptr, { 0, 0, 10, 10 }, blue);
    EXPECT_EQ(canvas.at(3, 3), 0xFF0000FFu);
    EXPECT_EQ(canvas.at(1, 1), 0xFFFF0000u);
    // The colour stays set as the fill and stroke colour.
    EXPECT_EQ(ctx->fillColor()->rgba(), (RGBA { 1, 0, 0, 1 }));
    EXPECT_EQ(ctx->strokeColor()->rgba(), (RGBA { 0, 0, 1, 1 }));
    // NULL context or colour: nothing, no crash.
    CGEContextFillPathWithColor(nullptr, nullptr, {}, red);
    CGEContextFillPathWithColor(ctx, nullptr, {}, nullptr);
    EXPECT_FALSE(CGEContextSetFillColorWithColor(ctx, nullptr, {}, nullptr));
    EXPECT_FALSE(CGEContextSetStrokeColorWithColor(nullptr, nullptr, {}, red));
}

TEST(Colours, GradientsAreNotSetAsFillColours)
{
    colourtest::Canvas canvas(4, 4);
    // Two stops of four components each: opaque red, then opaque blue.
    double stops[] = { 1, 0, 0, 1, 0, 0, 1, 1 };
    ColorHolder gradient(
        CGEColorCreateLinearAxialGradient(ColorSpace::sRGB().get(), { 0, 0 }, { 1, 0 }, 0, nullptr, stops, true, true));
    // Green serves as a marker: a refused gradient must leave the fill colour that was set before.
    canvas.ctx->setRGBFillColor(0, 1, 0, 1);
    EXPECT_FALSE(CGEContextSetFillColorWithColor(canvas.ctx.get(), nullptr, { 0, 0, 4, 4 }, gradient));
    EXPECT_FALSE(CGEContextSetStrokeColorWithColor(canvas.ctx.get(), nullptr, { 0, 0, 4, 4 }, gradient));
    EXPECT_EQ(canvas.ctx->fillColor()->rgba(), (RGBA { 0, 1, 0, 1 }));
    EXPECT_DOUBLE_EQ(CGEColorGetAlpha(gradient), 1);
    EXPECT_TRUE(CGEColorIsGradient(gradient));
    EXPECT_FALSE(CGEColorIsPattern(gradient));
    // A gradient has no single platform colour to stand for it, so the answer is null.
    EXPECT_FALSE(CGEColorGetCGColor(gradient));
    // Gradients equal only themselves.
    ColorHolder twin(
        CGEColorCreateLinearAxialGradient(ColorSpace::sRGB().get(), { 0, 0 }, { 1, 0 }, 0, nullptr, stops, true, true));
    EXPECT_TRUE(CGEColorEqualToColor(gradient, gradient));
    EXPECT_FALSE(CGEColorEqualToColor(gradient, twin));
}

TEST(Colours, UserPatternsStartAtTheBoundsOrigin)
{
    SquareCell cell;
    {
        ColorHolder coloured(squarePattern(cell, nullptr, { 1 }));
        ASSERT_TRUE(coloured.c);
        EXPECT_TRUE(CGEColorIsPattern(coloured));
        EXPECT_TRUE(CGEColorIsUserPattern(coloured));
        EXPECT_EQ(CGEColorGetNumberOfBaseColors(coloured), 0u);
        EXPECT_FALSE(CGEColorGetBaseColorSpace(coloured));
        colourtest::Canvas canvas(12, 4);
        canvas.ctx->addRect({ 0, 0, 12, 4 });
        // The bounds start at x = 1 while the path starts at 0, which makes a pattern anchored to
        // the bounds differ from one anchored to the context.
        CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 1, 0, 12, 4 }, coloured);
        // Cells start at x = 1, 5, 9: the 2 × 2 square covers x = 1, 2, 5, 6, 9, 10 of rows 0–1.
        for (int x = 0; x < 12; ++x) {
            // Adding 4 keeps the left operand of % from going negative: x = 0 gives 3, a gap, and
            // x = 1 gives 0, inked.
            bool inked = (x - 1 + 4) % 4 < 2;
            EXPECT_EQ(canvas.at(x, 0), inked ? 0xFFFF0000u : 0u) << x;
            EXPECT_EQ(canvas.at(x, 3), 0u) << x;
        }
        EXPECT_EQ(CGEColorCreateCopyWithBaseColorsComponents(coloured, nullptr), coloured.c); // no base colour
        // The copy above was the same object with one more reference; this gives that reference
        // back, or the release count below would stay 0.
        CGEColorRelease(coloured);
    }
    EXPECT_EQ(cell.releases, 1);

    // An uncoloured pattern is a stencil in its base colour; its alpha is the last component.
    SquareCell stencil;
    {
        ColorHolder green(squarePattern(stencil, ColorSpace::sRGB().get(), { 0, 1, 0, 0.25 }));
        EXPECT_DOUBLE_EQ(CGEColorGetAlpha(green), 0.25);
        EXPECT_EQ(CGEColorGetNumberOfBaseColors(green), 1u);
        EXPECT_EQ(CGEColorGetBaseColorSpace(green), ColorSpace::sRGB().get());
        ColorHolder opaque(squarePattern(stencil, ColorSpace::sRGB().get(), { 0, 1, 0, 1 }));
        ColorHolder same(squarePattern(stencil, ColorSpace::sRGB().get(), { 0, 1, 0, 1 }));
        // Separately made patterns are equal when the cell, callbacks and components agree, unlike
        // gradients, which compare by identity.
        EXPECT_TRUE(CGEColorEqualToColor(opaque, same));
        EXPECT_FALSE(CGEColorEqualToColor(opaque, green));
        colourtest::Canvas canvas(4, 4);
        canvas.ctx->addRect({ 0, 0, 4, 4 });
        CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 0, 0, 4, 4 }, opaque);
        // Green although the draw callback sets red: for an uncoloured pattern the cell supplies
        // the shape and the base colour supplies the paint.
        EXPECT_EQ(canvas.at(0, 0), 0xFF00FF00u);
        EXPECT_EQ(canvas.at(3, 3), 0u);
    }
    // Three colours were created independently with the same info, so the callback runs once for
    // each.
    EXPECT_EQ(stencil.releases, 3);

    // Null components, a zero horizontal step and a null draw callback are each refused with a
    // null colour.
    EXPECT_FALSE(CGEColorCreateUserPattern(
        &cell, PatternTiling::ConstantSpacing, nullptr, nullptr, SquareCell::draw, nullptr, 4, 4, { 0, 0, 4, 4 }));
    double one = 1;
    EXPECT_FALSE(CGEColorCreateUserPattern(
        &cell, PatternTiling::ConstantSpacing, nullptr, &one, SquareCell::draw, nullptr, 0, 4, { 0, 0, 4, 4 }));
    EXPECT_FALSE(CGEColorCreateUserPattern(
        &cell, PatternTiling::ConstantSpacing, nullptr, &one, nullptr, nullptr, 4, 4, { 0, 0, 4, 4 }));
}

TEST(Colours, CopiedPatternReleasesItsInfoOnce)
{
    // A copy with new base colours shares the info: the release callback runs once, with the
    // last of the colours (and not while a context still paints with one of them).
    SquareCell cell;
    // Plain references instead of holders, because the test needs to choose the moment of each
    // release.
    CGEColorRef red = squarePattern(cell, ColorSpace::sRGB().get(), { 1, 0, 0, 1 });
    double blue[] = { 0, 0, 1, 1 };
    CGEColorRef copy = CGEColorCreateCopyWithBaseColorsComponents(red, blue);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, red);
    EXPECT_EQ(CGEColorGetBaseColorsComponents(copy)[2], 1);
    EXPECT_FALSE(CGEColorEqualToColor(red, copy));
    CGEColorRelease(red);
    // The copy still shares the info, so releasing the first colour must not run the callback.
    EXPECT_EQ(cell.releases, 0);
    colourtest::Canvas canvas(4, 4);
    ASSERT_TRUE(CGEContextSetFillColorWithColor(canvas.ctx.get(), nullptr, { 0, 0, 4, 4 }, copy));
    CGEColorRelease(copy);
    EXPECT_EQ(cell.releases, 0); // the context's fill colour still draws cells
    canvas.ctx->fillRect({ 0, 0, 4, 4 });
    EXPECT_EQ(canvas.at(0, 0), 0xFF0000FFu);
    // Setting another fill colour drops the last use of the pattern, and that is when the info is
    // released.
    canvas.ctx->setRGBFillColor(0, 0, 0, 1);
    EXPECT_EQ(cell.releases, 1);
}

TEST(Colours, PatternCacheFollowsTheLinearPartOfTheTransform)
{
    SquareCell cell;
    ColorHolder pattern(squarePattern(cell, nullptr, { 1 }));
    colourtest::Canvas canvas(16, 16);
    GraphicsContext* ctx = canvas.ctx.get();
    // Fills the same user-space square each time, so differences between calls come from the
    // context's transform.
    auto paint = [&] {
        ctx->addRect({ 0, 0, 8, 8 });
        CGEContextFillPathWithColor(ctx, nullptr, { 0, 0, 8, 8 }, pattern);
    };
    paint();
    // Four cells fit the 8 × 8 square, but the cell is drawn once and repeated.
    EXPECT_EQ(cell.draws, 1);
    ctx->translateCTM(3, 5);
    paint();
    EXPECT_EQ(cell.draws, 1); // moved only: the same platform pattern, the phase follows
    // Above the first painting: cells now start at (3, 5), (3, 9)...
    EXPECT_EQ(canvas.at(3, 9), 0xFFFF0000u);
    // The square starting at x = 3 covers 3 and 4, so x = 5 is a gap; x = 2 lies left of the moved
    // fill.
    EXPECT_EQ(canvas.at(5, 9), 0u);
    EXPECT_EQ(canvas.at(2, 9), 0u);
    AffineTransform doubled = transformMakeScale(2, 2);
    ctx->addRect({ 0, 0, 8, 8 });
    // The scale is passed for this fill alone and is not set on the context. It changes the linear
    // part of the transform, so the cell has to be drawn again at the new size.
    CGEContextFillPathWithColor(ctx, &doubled, { 0, 0, 4, 4 }, pattern);
    EXPECT_EQ(cell.draws, 2);
}

TEST(Colours, ImageCellsAreMirroredInsideTheCell)
{
    // A 2 × 1 image: red, then blue.
    std::vector<uint8_t> bytes { 255, 0, 0, 255, 0, 0, 255, 255 };
    // Four bytes per pixel and 8 per row; the fourth byte of each pixel is padding, not alpha.
    auto image = Image::create(2, 1, 8, 32, 8, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::NoneSkipLast),
        DataProvider::createWithData(Data(bytes)));
    ASSERT_TRUE(image);
    double alpha = 1;
    for (bool flip : { false, true }) {
        ColorHolder pattern(CGEColorCreateUserPatternWithImage(
            image.get(), flip, false, PatternTiling::ConstantSpacing, nullptr, &alpha));
        ASSERT_TRUE(pattern.c);
        colourtest::Canvas canvas(4, 1);
        // Smoothing would blend red and blue at the pixel edge and blur the comparison.
        canvas.ctx->setInterpolationQuality(InterpolationQuality::None);
        canvas.ctx->addRect({ 0, 0, 4, 1 });
        CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 0, 0, 4, 1 }, pattern);
        uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
        EXPECT_TRUE(near(canvas.at(0, 0), flip ? blue : red)) << std::hex << canvas.at(0, 0);
        EXPECT_TRUE(near(canvas.at(1, 0), flip ? red : blue)) << std::hex << canvas.at(1, 0);
        // x = 2 begins the second 2-wide cell and must repeat x = 0. With flip set, each cell
        // reads blue, red, so the cells keep their places and just their contents are mirrored.
        EXPECT_TRUE(near(canvas.at(2, 0), flip ? blue : red)) << std::hex << canvas.at(2, 0);
    }
    EXPECT_FALSE(
        CGEColorCreateUserPatternWithImage(nullptr, false, false, PatternTiling::ConstantSpacing, nullptr, &alpha));
}

TEST(Colours, ColourSpacesAndProfilesByName)
{
    auto srgb = CGEColorSpaceCreateWithName(kCGEColorSpaceSRGB);
    ASSERT_TRUE(srgb);
    EXPECT_EQ(srgb->model(), ColorSpaceModel::RGB);
    EXPECT_FALSE(srgb->copyICCData().empty());
    EXPECT_TRUE(CGEColorSpaceCreateWithName(ColorSpaceName::AdobeRGB1998));
    EXPECT_FALSE(CGEColorSpaceCreateWithName("no such space"));

    for (const char* name : { CSEProfileName::GenericGray, CSEProfileName::GenericGrayGamma2_2,
             CSEProfileName::GenericRGB, CSEProfileName::GenericCMYK, CSEProfileName::SRGB,
             CSEProfileName::AdobeRGB1998, CSEProfileName::GenericLab, CSEProfileName::GenericXYZ })
        EXPECT_TRUE(CSEProfileCreateWithName(name)) << name;
    // A name built at run time gives the same profile as the constant.
    std::string built = std::string("com.apple.ColorSync.") + "sRGB";
    // The names are equal in content but not in address, so a lookup comparing pointers would fail
    // here.
    auto byValue = CSEProfileCreateWithName(built);
    ASSERT_TRUE(byValue);
    EXPECT_EQ(byValue->copyICCData(), CSEProfileCreateWithName(kCSEsRGBProfile)->copyICCData());
    EXPECT_FALSE(CSEProfileCreateWithName("com.example.profile"));
    // Older platforms know only the sRGB name.
    EXPECT_FALSE(CSEProfileCreateWithNameForVersion(CSEProfileName::GenericRGB, 600));
}

TEST(Colours, OlderPlatformsFindTheSRGBProfileInTheFoldersOnce)
{
    colourtest::DebugDisplayFolder tmp; // a private folder for the profile folders
    // The value is copied into a string because setenv may invalidate what getenv returned. An
    // empty optional stands for an unset variable, which differs from one set to nothing.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto home = saved("HOME"), dataHome = saved("XDG_DATA_HOME"), dataDirs = saved("XDG_DATA_DIRS");
    // Placed one folder below "icc", so the search has to descend into subfolders.
    std::filesystem::path icc = tmp.folder / "data" / "icc" / "vendor";
    std::filesystem::create_directories(icc);
    // All three variables are redirected, so profiles installed on the machine running the test
    // cannot be found by mistake.
    setenv("HOME", tmp.folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp.folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (tmp.folder / "none").c_str(), 1);

    // Nothing installed: NULL, and the next call looks again.
    EXPECT_FALSE(CSEProfileCreateWithNameForVersion(kCSEsRGBProfile, 600));
    std::vector<uint8_t> other = ColorSpace::createWithName(ColorSpaceName::AdobeRGB1998)->copyICCData();
    std::vector<uint8_t> profile = ColorSpace::sRGB()->copyICCData();
    // The fixed header of an ICC profile takes 128 bytes; the write at offset 52 needs it to be
    // there.
    ASSERT_GE(profile.size(), 128u);
    std::memcpy(profile.data() + 52, "sRGB", 4); // the device model the search looks for
    // A valid profile with another device model and a file that is no profile lie beside the right
    // one, so the search must pass over both without failing.
    std::ofstream(icc / "a-other.icc", std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
    std::ofstream(icc / "b-srgb.icc", std::ios::binary)
        .write(reinterpret_cast<const char*>(profile.data()), std::streamsize(profile.size()));
    std::ofstream(icc / "c-junk.icc") << "not a profile";
    auto found = CSEProfileCreateWithNameForVersion(kCSEsRGBProfile, 600);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->copyICCData(), profile);
    // Found once, kept: removing the file changes nothing.
    std::filesystem::remove_all(icc);
    auto again = CSEProfileCreateWithNameForVersion("com.apple.ColorSync.sRGB", 600);
    // The same object, not just equal bytes, although the name is now spelled as a literal.
    EXPECT_EQ(again.get(), found.get());

    for (auto [name, value] :
        { std::pair { "HOME", home }, { "XDG_DATA_HOME", dataHome }, { "XDG_DATA_DIRS", dataDirs } }) {
        // A variable that was unset before is removed again, not left as an empty string.
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}
