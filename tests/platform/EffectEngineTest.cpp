/*
 * Runs the effect engine on small synthetic pictures and compares the frames it writes with its
 * sources, with Cairo's result or with a slow reference computation. A test packs an effect type
 * and its parameters into an atom container, creates an engine of a fixed frame size from it, and
 * calls renderFrame with a time, one or two sources and an output buffer. Creation and rendering
 * both report refusal through their result, so tests check the engine before they use it for
 * pixels. Sources and outputs are premultiplied 32-bit pixels with padded rows, and the helpers
 * below build and compare them.
 */
#include "platform/media/effects/EffectEngine.h"

#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using plat::AtomContainer;
using plat::EffectEngine;
using plat::fourCC;
namespace effect = plat::effect;

namespace {

// With 64 columns the green ramp of startPicture, 4 per column, runs from 0 to 252 without
// wrapping.
constexpr int kWidth = 64, kHeight = 48;

// A picture of premultiplied native pixels with its row bytes (padded, as callers' are).
struct Picture {
    int width, height;
    // A row takes 16 bytes more than its pixels: 64 pixels give 272 bytes, not 256. Code that
    // steps by the width instead of by this value reads or writes the wrong row.
    size_t rowBytes;
    std::vector<uint8_t> bytes;

    Picture(int w, int h)
        : width(w)
        , height(h)
        , rowBytes(size_t(w) * 4 + 16)
        , bytes(rowBytes * size_t(h), 0)
    {
    }
    // Row 0 is the first in memory, and the coordinates are not checked against the picture's
    // size.
    uint32_t& at(int x, int y) { return reinterpret_cast<uint32_t*>(bytes.data() + size_t(y) * rowBytes)[x]; }
    uint32_t at(int x, int y) const
    {
        return reinterpret_cast<const uint32_t*>(bytes.data() + size_t(y) * rowBytes)[x];
    }
    // The source refers to this picture's own bytes, so the picture has to live until the frame
    // has been rendered.
    EffectEngine::Source source() const { return { bytes.data(), rowBytes, width, height }; }
};

// Takes straight channels from 0 to 255 and scales each by alpha, with 127 added before the
// division for rounding: 200 at alpha 128 gives 25727 / 255 = 100. A channel of 255 comes out as
// exactly the alpha, so no channel can exceed it.
uint32_t premultiplied(int a, int r, int g, int b)
{
    auto p = [a](int c) { return uint32_t((c * a + 127) / 255); };
    return uint32_t(a) << 24 | p(r) << 16 | p(g) << 8 | p(b);
}

// Two pictures of distinct colours with opaque, partial and transparent parts.
Picture startPicture(int w = kWidth, int h = kHeight)
{
    // Columns 0 to 3 are clear. Elsewhere the upper half is opaque and the lower half has alpha
    // 128, while green grows with x, so a horizontal shift changes the pixels.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = x < 4 ? 0 : premultiplied(y < h / 2 ? 255 : 128, 200, (x * 4) % 256, 40);
    return p;
}

Picture endPicture()
{
    // Here alpha is split between left and right, blue grows with y and the last three rows are
    // clear. Crossing the layout of startPicture this way pairs opaque, partial and clear pixels
    // in many combinations. Both pictures are zero where the clear columns meet the clear rows.
    Picture p(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.at(x, y) = y >= kHeight - 3 ? 0 : premultiplied(x < kWidth / 2 ? 255 : 90, 20, 90, (y * 5) % 256);
    return p;
}

// Goes by the size of a, so b must be at least as large. The padding at the row ends is not
// compared.
bool samePixels(const Picture& a, const Picture& b)
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

// The result is the largest gap in any one channel, alpha included, from 0 for equal pictures to
// 255. As above, b must cover the size of a.
int largestDifference(const Picture& a, const Picture& b)
{
    int largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(
                    largest, std::abs(int((a.at(x, y) >> shift) & 0xFF) - int((b.at(x, y) >> shift) & 0xFF)));
    return largest;
}

// The value is signed here but is stored as its 32 bits, so -3 is written as FF FF FF FD.
struct Parameter {
    uint32_t type;
    int32_t value;
};

// Builds what EffectEngine::create reads: the effect type, two named sources, then each parameter
// as a child with ID 1. Both sources are named even for effects that use one, so isTwoSource has
// to follow from the type and not from the sources listed.
plat::Ref<AtomContainer> description(uint32_t type, std::initializer_list<Parameter> parameters = {})
{
    auto d = AtomContainer::create();
    // Numbers are stored with the high byte first whatever the machine's order: 5 becomes 00 00 00
    // 05.
    auto be = [](uint32_t v) {
        return std::vector<uint8_t> { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
    };
    d->insertChild(AtomContainer::kContainer, effect::kWhatAtom, 1, be(type));
    d->insertChild(AtomContainer::kContainer, effect::kSourceAtom, 1, std::vector<uint8_t> { 's', 'r', 'c', 'A' });
    d->insertChild(AtomContainer::kContainer, effect::kSourceAtom, 2, std::vector<uint8_t> { 's', 'r', 'c', 'B' });
    for (const Parameter& p : parameters) d->insertChild(AtomContainer::kContainer, p.type, 1, be(uint32_t(p.value)));
    return d;
}

struct TwoSourceCase {
    std::string name;
    plat::Ref<AtomContainer> description;
};

// Lists ten types with default parameters, then the directional ones, then one case for each wipe
// shape. Push, slide and slide-remove give four cases each and the cube eight, as it alone is also
// run reversed, which makes 30 before the wipes. The name is what a failure prints, with the type
// as a decimal number.
std::vector<TwoSourceCase> everyTwoSourceCase()
{
    std::vector<TwoSourceCase> cases;
    for (uint32_t type : { effect::kDissolve, effect::kZoom, effect::kExplode, effect::kImplode, effect::kTwirl,
             effect::kRipple, effect::kLiquid, effect::kBlurTransition, effect::kFlash, effect::kSkyClouds })
        cases.push_back({ std::to_string(type), description(type) });
    for (uint32_t type : { effect::kPush, effect::kSlide, effect::kSlideRemove, effect::kCube })
        for (int direction = 1; direction <= 4; ++direction)
            for (int reverse = 0; reverse <= (type == effect::kCube ? 1 : 0); ++reverse)
                cases.push_back({ std::to_string(type) + " direction " + std::to_string(direction) + " reverse "
                        + std::to_string(reverse),
                    description(type,
                        { { effect::kDirectionParameter, direction }, { effect::kReverseParameter, reverse } }) });
    // Shapes count from 1 up to and including the last; 0 is refused, as a later test checks.
    for (int shape = 1; shape <= effect::kWipeShapeCount; ++shape)
        cases.push_back({ "wipe " + std::to_string(shape),
            description(effect::kWipe, { { effect::kWipeShapeParameter, shape } }) });
    return cases;
}

} // namespace

TEST(EffectEngine, EveryTwoSourceTypeDrawsItsSourcesExactlyAtTheEndsAndSomethingElseBetween)
{
    const Picture a = startPicture(), b = endPicture();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const TwoSourceCase& c : everyTwoSourceCase()) {
        SCOPED_TRACE(c.name);
        plat::Error error;
        auto engine = EffectEngine::create(*c.description, kWidth, kHeight, &error);
        ASSERT_TRUE(engine) << error.description();
        EXPECT_TRUE(engine->isTwoSource());
        // Times are clamped to the range 0 to 1, so -3 gives the first source and 7 the second.
        // NaN counts as the start.
        struct End {
            double time;
            const Picture* expected;
        } ends[] = { { 0, &a }, { -3, &a }, { nan, &a }, { 1, &b }, { 7, &b } };
        for (const End& end : ends) {
            Picture out(kWidth, kHeight);
            // The filler shows any pixel the engine leaves unwritten, including those that must
            // become fully transparent.
            std::fill(out.bytes.begin(), out.bytes.end(), 0x5A);
            // renderFrame takes the second source by pointer, with null meaning none, so it needs
            // a named variable.
            EffectEngine::Source second = b.source();
            ASSERT_TRUE(engine->renderFrame(end.time, a.source(), &second, out.bytes.data(), out.rowBytes));
            EXPECT_TRUE(samePixels(out, *end.expected)) << "time " << end.time;
        }
        Picture middle(kWidth, kHeight);
        EffectEngine::Source second = b.source();
        ASSERT_TRUE(engine->renderFrame(0.5, a.source(), &second, middle.bytes.data(), middle.rowBytes));
        // The halfway frame must differ from both ends, which an engine that merely switches from
        // one source to the other would fail.
        EXPECT_FALSE(samePixels(middle, a));
        EXPECT_FALSE(samePixels(middle, b));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // In a premultiplied pixel no colour channel may exceed alpha: red 100 at alpha
                // 128 passes, red 129 does not.
                uint32_t p = middle.at(x, y), alpha = p >> 24;
                ASSERT_TRUE(((p >> 16) & 0xFF) <= alpha && ((p >> 8) & 0xFF) <= alpha && (p & 0xFF) <= alpha)
                    << "not premultiplied at " << x << ", " << y;
            }
    }
}

TEST(EffectEngine, DissolveHalfWayIsCairosBlend)
{
    const Picture a = startPicture(), b = endPicture();
    auto engine = EffectEngine::create(*description(effect::kDissolve), kWidth, kHeight);
    ASSERT_TRUE(engine);
    Picture out(kWidth, kHeight);
    EffectEngine::Source second = b.source();
    ASSERT_TRUE(engine->renderFrame(0.5, a.source(), &second, out.bytes.data(), out.rowBytes));

    Picture expected(kWidth, kHeight);
    // Cairo's surfaces take writable memory, so they are given copies of the constant pictures.
    Picture aCopy = a, bCopy = b;
    auto surface = [](Picture& p) {
        return cairo_image_surface_create_for_data(
            p.bytes.data(), CAIRO_FORMAT_ARGB32, p.width, p.height, int(p.rowBytes));
    };
    // These surfaces use the pictures' memory without copying it, so the pictures must outlive
    // them. The padded row bytes serve as the stride, which Cairo accepts because it is a multiple
    // of 4.
    cairo_surface_t *target = surface(expected), *start = surface(aCopy), *end = surface(bCopy);
    cairo_t* cr = cairo_create(target);
    // The target starts out clear, so painting the first source over it reproduces that source.
    cairo_set_source_surface(cr, start, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, end, 0, 0);
    // Paints the second source at half strength over the first. Where both are opaque this is the
    // plain mean: red 200 and red 20 give 110. Where the second is partly clear, more of the first
    // remains.
    cairo_paint_with_alpha(cr, 0.5);
    cairo_destroy(cr);
    // The flush completes pending drawing, so that the picture's own bytes can be read afterwards.
    cairo_surface_flush(target);
    cairo_surface_destroy(end);
    cairo_surface_destroy(start);
    cairo_surface_destroy(target);
    // One step per channel is allowed for differences in rounding.
    EXPECT_LE(largestDifference(out, expected), 1);
}

TEST(EffectEngine, ASmallerSourceLiesAtTheOriginOverTransparency)
{
    const Picture small = startPicture(20, 10), b = endPicture();
    auto engine = EffectEngine::create(*description(effect::kDissolve), kWidth, kHeight);
    Picture out(kWidth, kHeight);
    // The buffer starts as opaque white, so the zeros expected outside the small source show that
    // the engine cleared those pixels.
    std::fill(out.bytes.begin(), out.bytes.end(), 0xFF);
    EffectEngine::Source second = b.source();
    ASSERT_TRUE(engine->renderFrame(0, small.source(), &second, out.bytes.data(), out.rowBytes));
    // (19, 9) is the last pixel of the 20 by 10 source. The two checks after it look just past its
    // right edge and just below its last row.
    EXPECT_EQ(out.at(19, 9), small.at(19, 9));
    EXPECT_EQ(out.at(20, 9), 0u);
    EXPECT_EQ(out.at(5, 10), 0u);
    ASSERT_TRUE(engine->renderFrame(0.5, small.source(), &second, out.bytes.data(), out.rowBytes));
}

TEST(EffectEngine, RefusesSidesDescriptionsAndBuffersItCannotServe)
{
    auto dissolve = description(effect::kDissolve);
    // 32767 is the largest side allowed. Each pair breaks the limit on one side only, so width and
    // height are both seen to be checked.
    for (auto [w, h] : { std::pair { 32768, 10 }, { 10, 32768 }, { 0, 10 }, { 10, -1 } }) {
        plat::Error error;
        EXPECT_FALSE(EffectEngine::create(*dissolve, w, h, &error)) << w << " × " << h;
        EXPECT_FALSE(error.description().empty());
    }
    // A frame of this size would take about 4 GB, but creating the engine involves no frame
    // buffer.
    EXPECT_TRUE(EffectEngine::create(*dissolve, 32767, 32767));

    struct Case {
        const char* what;
        plat::Ref<AtomContainer> description;
    } refused[] = {
        { "no type", AtomContainer::create() },
        { "an unknown type", description(fourCC("????")) },
        { "a direction out of range", description(effect::kPush, { { effect::kDirectionParameter, 9 } }) },
        { "wipe shape 0", description(effect::kWipe, { { effect::kWipeShapeParameter, 0 } }) },
        { "a wipe shape past the last",
            description(effect::kWipe, { { effect::kWipeShapeParameter, effect::kWipeShapeCount + 1 } }) },
    };
    for (const Case& c : refused) {
        plat::Error error;
        EXPECT_FALSE(EffectEngine::create(*c.description, 16, 16, &error)) << c.what;
        EXPECT_FALSE(error.description().empty()) << c.what;
    }
    // The description starts without a direction, so the two-byte value added next is the only one
    // the engine can find. Parameters are otherwise four bytes long.
    auto shortDirection = description(effect::kPush);
    shortDirection->insertChild(
        AtomContainer::kContainer, effect::kDirectionParameter, 1, std::vector<uint8_t> { 1, 2 });
    EXPECT_FALSE(EffectEngine::create(*shortDirection, 16, 16)) << "a parameter of the wrong size";

    // Amounts of image effects out of range are taken at their limits.
    auto negativeBlur = EffectEngine::create(*description(effect::kBlur, { { effect::kAmountParameter, -3 } }), 16, 16);
    // Creation succeeds here, unlike for a bad direction or wipe shape: an amount of -3 is limited
    // to 0 instead of being refused.
    ASSERT_TRUE(negativeBlur);
    EXPECT_EQ(negativeBlur->parameters().amount, 0);
    auto bright = EffectEngine::create(
        *description(effect::kBrightnessContrast,
            { { effect::kBrightnessParameter, 0x7FFFFFFF }, { effect::kContrastParameter, -500 } }),
        16, 16);
    ASSERT_TRUE(bright);
    // Brightness arrives in units of 1/65536, so 0x7FFFFFFF stands for almost 32768 and ends at
    // the limit of 255. Contrast is a plain integer, and -500 ends at -100.
    EXPECT_EQ(bright->parameters().brightness, 255);
    EXPECT_EQ(bright->parameters().contrast, -100);

    auto engine = EffectEngine::create(*dissolve, kWidth, kHeight);
    const Picture a = startPicture(), b = endPicture();
    Picture out(kWidth, kHeight);
    EffectEngine::Source second = b.source();
    EXPECT_FALSE(engine->renderFrame(0.5, a.source(), nullptr, out.bytes.data(), out.rowBytes)) << "no second source";
    // A row of 64 pixels needs 256 bytes, and 252 is one pixel short. The next call passes 258,
    // which is long enough but not a multiple of the 4-byte pixel.
    EXPECT_FALSE(engine->renderFrame(0.5, a.source(), &second, out.bytes.data(), kWidth * 4 - 4)) << "short rows";
    EXPECT_FALSE(engine->renderFrame(0.5, a.source(), &second, out.bytes.data(), kWidth * 4 + 2)) << "unaligned rows";
    EXPECT_FALSE(engine->renderFrame(0.5, a.source(), &second, nullptr, out.rowBytes));
    EffectEngine::Source bad = a.source();
    // Eight bytes hold two pixels, far fewer than the 64 the source claims for each row.
    bad.rowBytes = 8;
    EXPECT_FALSE(engine->renderFrame(0.5, bad, &second, out.bytes.data(), out.rowBytes)) << "a source's short rows";
    bad = a.source();
    bad.width = 40000;
    EXPECT_FALSE(engine->renderFrame(0.5, bad, &second, out.bytes.data(), out.rowBytes)) << "a source side past 32767";
}

TEST(EffectEngine, OneSourceTypesChangeThePictureAndKeepItPremultiplied)
{
    const Picture a = startPicture();
    // Converts to 16.16 fixed point, the form gain and brightness are given in: 0.5 becomes 32768
    // and 30 becomes 1966080.
    auto fixedPoint = [](double v) { return int32_t(std::lround(v * 65536)); };
    struct Case {
        const char* what;
        plat::Ref<AtomContainer> description;
        bool identity; // the defaults leave the picture as it is
    } cases[] = {
        { "blur", description(effect::kBlur, { { effect::kAmountParameter, 5 } }), false },
        { "sharpen", description(effect::kSharpen), false },
        { "edges", description(effect::kEdgeDetect), false },
        { "emboss", description(effect::kEmboss), false },
        { "convolution, defaults", description(effect::kConvolution), true },
        { "convolution, a shift", description(effect::kConvolution, { { effect::kOffsetParameter, 40 } }), false },
        { "alpha gain", description(effect::kAlphaGain, { { effect::kGainParameter, fixedPoint(0.5) } }), false },
        { "brightness and contrast, defaults", description(effect::kBrightnessContrast), true },
        { "brightness", description(effect::kBrightnessContrast, { { effect::kBrightnessParameter, fixedPoint(30) } }),
            false },
        { "tint", description(effect::kTint), false },
        { "colour style, posterized", description(effect::kColorStyle, { { effect::kPosterizeParameter, 2 } }), false },
        { "colour style, colourized",
            description(effect::kColorStyle, { { effect::kColorizeParameter, 1 }, { effect::kTintParameter, 200 } }),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Error error;
        auto engine = EffectEngine::create(*c.description, kWidth, kHeight, &error);
        ASSERT_TRUE(engine) << error.description();
        EXPECT_FALSE(engine->isTwoSource());
        // The same effect is drawn at times 0 and 0.8 with no second source. Equal frames show
        // that a one-source effect ignores the time.
        Picture out(kWidth, kHeight), later(kWidth, kHeight);
        ASSERT_TRUE(engine->renderFrame(0, a.source(), nullptr, out.bytes.data(), out.rowBytes));
        ASSERT_TRUE(engine->renderFrame(0.8, a.source(), nullptr, later.bytes.data(), later.rowBytes));
        EXPECT_TRUE(samePixels(out, later)) << "the time is not used";
        // Default settings may still move a channel by one step through rounding, so the identity
        // cases are not held to exact equality.
        if (c.identity)
            EXPECT_LE(largestDifference(out, a), 1);
        else
            EXPECT_FALSE(samePixels(out, a));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t p = out.at(x, y), alpha = p >> 24;
                ASSERT_TRUE(((p >> 16) & 0xFF) <= alpha && ((p >> 8) & 0xFF) <= alpha && (p & 0xFF) <= alpha)
                    << "not premultiplied at " << x << ", " << y;
            }
        // Blur is left out because it carries colour into clear pixels. Its amount of 5 is a box
        // reaching 2 pixels to each side, and three rounds reach 6, so column 0 takes in colour
        // from column 4 onwards.
        if (std::string(c.what) != "blur") {
            EXPECT_EQ(out.at(0, 0), 0u) << "a transparent pixel stays transparent";
        }
    }
}

TEST(EffectEngine, BlurEqualsPlainBoxPassesWithRepeatedEdges)
{
    // The last size is drawn in bands on more than one thread.
    for (auto [amount, kWidth, kHeight] : { std::tuple { 1, 64, 48 }, { 2, 64, 48 }, { 5, 64, 48 }, { 2, 300, 240 } }) {
        SCOPED_TRACE(amount);
        const Picture a = startPicture(kWidth, kHeight);
        // The engine's parameter is the full width of the box, while amount is its reach to each
        // side: a reach of 2 is passed as 5, and 5 as 11. The names kWidth and kHeight here are
        // the loop's own and hide the constants.
        auto engine = EffectEngine::create(
            *description(effect::kBlur, { { effect::kAmountParameter, 2 * amount + 1 } }), kWidth, kHeight);
        ASSERT_TRUE(engine);
        Picture out(kWidth, kHeight);
        ASSERT_TRUE(engine->renderFrame(0, a.source(), nullptr, out.bytes.data(), out.rowBytes));

        // Three rounds of a horizontal then a vertical box of 2 × amount + 1 pixels, on each
        // premultiplied channel, the edge pixels repeated.
        std::vector<double> planes[4];
        // Splits the pixels into planes in the order alpha, red, green, blue, by shifts of 24, 16,
        // 8 and 0.
        for (int c = 0; c < 4; ++c) {
            planes[c].resize(size_t(kWidth * kHeight));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    planes[c][size_t(y * kWidth + x)] = (a.at(x, y) >> (24 - 8 * c)) & 0xFF;
        }
        for (int round = 0; round < 3; ++round)
            for (int horizontal = 1; horizontal >= 0; --horizontal)
                for (auto& plane : planes) {
                    // Each pass writes to a second plane, because the means of later pixels still
                    // need the old values of their neighbours.
                    std::vector<double> next(plane.size());
                    for (int y = 0; y < kHeight; ++y)
                        for (int x = 0; x < kWidth; ++x) {
                            double sum = 0;
                            for (int d = -amount; d <= amount; ++d) {
                                // Clamping repeats the edge pixel: at x = 0 with a reach of 2 the
                                // columns read are 0, 0, 0, 1 and 2. The divisor can therefore
                                // stay the full box width at the edges as well.
                                int sx = horizontal ? std::clamp(x + d, 0, kWidth - 1) : x;
                                int sy = horizontal ? y : std::clamp(y + d, 0, kHeight - 1);
                                sum += plane[size_t(sy * kWidth + sx)];
                            }
                            // Rounding after each pass keeps whole channel values between passes,
                            // instead of carrying fractions through all six.
                            next[size_t(y * kWidth + x)] = std::round(sum / (2 * amount + 1));
                        }
                    plane.swap(next);
                }
        int largest = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    largest = std::max(largest,
                        std::abs(int((out.at(x, y) >> (24 - 8 * c)) & 0xFF) - int(planes[c][size_t(y * kWidth + x)])));
        // The reference and the engine may round differently in each pass, so a gap of 2 is
        // accepted.
        EXPECT_LE(largest, 2);
    }
}

TEST(EffectEngine, LargeFramesAreDrawnWholeInEveryBand)
{
    // Large enough to be drawn in bands on several threads: uniform pictures must come out
    // uniform, with no band missed or drawn twice.
    constexpr int w = 700, h = 500;
    // Both pictures are opaque and of one colour, so correct output is also one colour, whatever
    // the effect does to its value.
    Picture a(w, h), b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            a.at(x, y) = premultiplied(255, 200, 40, 90);
            b.at(x, y) = premultiplied(255, 20, 160, 220);
        }
    struct Case {
        const char* what;
        plat::Ref<AtomContainer> description;
        double time;
        int margin; // rows and columns at the edges left out (a blur fades there)
    } cases[] = {
        { "flash", description(effect::kFlash), 0.25, 0 },
        { "blurring transition", description(effect::kBlurTransition), 0.5, 70 },
        { "blur", description(effect::kBlur, { { effect::kAmountParameter, 15 } }), 0, 0 },
        { "convolution", description(effect::kConvolution), 0, 0 },
        { "brightness", description(effect::kBrightnessContrast, { { effect::kBrightnessParameter, 20 << 16 } }), 0,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = EffectEngine::create(*c.description, w, h);
        ASSERT_TRUE(engine);
        // A new picture is all zero, so a band left undrawn stays clear and stands out against the
        // opaque result.
        Picture out(w, h);
        // The second source is passed in all cases, and the one-source effects accept it too.
        EffectEngine::Source second = b.source();
        ASSERT_TRUE(engine->renderFrame(c.time, a.source(), &second, out.bytes.data(), out.rowBytes));
        // The centre pixel supplies the expected colour, so the test checks uniformity and not the
        // effect's arithmetic. The alpha check that follows catches a centre that was itself left
        // undrawn.
        uint32_t expected = out.at(w / 2, h / 2);
        EXPECT_EQ(expected >> 24, 255u);
        // Differences are counted so that a bad frame gives one failure with a total, not one for
        // each of up to 350,000 pixels.
        int different = 0;
        // With a margin of 70 the rows compared are 70 to 429 and the columns 70 to 629; with 0 it
        // is the whole frame.
        for (int y = c.margin; y < h - c.margin; ++y)
            for (int x = c.margin; x < w - c.margin; ++x) different += out.at(x, y) != expected;
        EXPECT_EQ(different, 0);
    }
}
