// The pixel effects against plain loops of their formulas, written out here, over a small picture
// with opaque, half-covered and transparent pixels; their limits, their keys and the values that
// must not reach them.
#include "deckcore/effects/KXBevelerEffect.h"
#include "deckcore/effects/KXEmbossEffect.h"
#include "deckcore/effects/KXReplaceColorsEffect.h"
#include "deckcore/effects/KXTexturizerEffect.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Pixels = std::vector<uint32_t>;

// The fields are shifted into place without masking, so each argument has to stay within 0 to 255:
// a red of 256 would carry into alpha. Alpha takes the top byte, and the colour values are
// expected to be premultiplied already.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t alphaOf(uint32_t p) { return p >> 24; }
// Index 0 is red (shift 16), 1 is green (shift 8) and 2 is blue (shift 0). The value read is still
// premultiplied.
uint32_t channel(uint32_t p, int index) { return (p >> (16 - 8 * index)) & 0xFF; }

// 7 × 5, premultiplied: opaque colours, greys, half-covered pixels and transparent holes.
const Pixels& fixture()
{
    // Built once and shared by the tests, which pick pixels out of it by index, so changing a rule
    // or its order changes the expected picture everywhere.
    static const Pixels pixels = [] {
        Pixels p(35);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                uint32_t& out = p[size_t(y * 7 + x)];
                const int k = (x * 37 + y * 91) % 256;
                // The order of the cases decides the overlaps. At (2, 4) the product 8 would give
                // a half-covered pixel, but the sum 6 makes it transparent first; at (3, 2) the
                // white column wins over the black row. In the half-covered case blue is k / 2, at
                // most 127, so it stays below the alpha of 128 as premultiplied data must.
                if ((x + y) % 6 == 0)
                    out = 0; // transparent
                else if ((x * y) % 5 == 3)
                    out = argb(128, 100, 30, uint32_t(k / 2)); // half-covered
                else if (x == 3)
                    out = argb(255, 255, 255, 255); // white column
                else if (y == 2)
                    out = argb(255, 0, 0, 0); // black row
                else
                    out = argb(255, uint32_t(k), uint32_t(255 - k), uint32_t((k * 3) % 256));
            }
        return p;
    }();
    return pixels;
}

plat::Ref<plat::Image> imageOf(const Pixels& pixels, size_t width, size_t height)
{
    // The packed values are copied in memory order and declared with the native bitmap layout,
    // with rows of width × 4 bytes and no padding. The caller must pass exactly width × height
    // pixels.
    std::vector<uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return plat::Image::create(width, height, 8, 32, width * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native,
        plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
}

// A null image gives an empty list, so a comparison with an expected picture fails as an ordinary
// mismatch instead of dereferencing null.
Pixels pixelsOf(plat::Image* image) { return image ? image->copyPremultipliedPixels() : Pixels(); }

// The colour channel brought back to premultiplied, as each effect's formula has it.
uint32_t back(double value, uint32_t alpha)
{
    // The clamp comes before the scaling by alpha, so a shifted colour can never exceed its alpha.
    // The result is rounded up, not to nearest: 100 at alpha 128 is 50.196 and becomes 51.
    const double v = std::clamp(value, 0.0, 255.0) * alpha / 255;
    return v <= 0 ? 0 : uint32_t(std::ceil(v));
}
// Alpha must not be 0. The loops below skip transparent pixels before they get here.
double straight(uint32_t c, uint32_t alpha) { return c * 255.0 / alpha; }

// MARK: Replace colours, written out

struct HCL {
    double h = 0, c = 0, l = 0;
};

// Takes straight channels in 0 to 1. Chroma is the spread between largest and smallest channel,
// lightness their midpoint, and hue a fraction of a full turn. A grey has no spread, so its hue
// stays 0 and the division by chroma is avoided.
HCL hcl(double r, double g, double b)
{
    const double mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    HCL o { 0, mx - mn, (mx + mn) / 2 };
    if (o.c > 0) {
        // With red largest, green minus blue can be negative. Adding 6 before the remainder keeps
        // the hue in range: for (1, 0, 0.5) it is -0.5 + 6 = 5.5, then about 0.917 after the
        // division by 6.
        if (mx == r)
            o.h = std::fmod((g - b) / o.c + 6, 6);
        else if (mx == g)
            o.h = (b - r) / o.c + 2;
        else
            o.h = (r - g) / o.c + 4;
        o.h /= 6;
    }
    return o;
}

// Straight components in 0 to 1. Premultiplying happens before rounding, so 100/128 at alpha
// 128/255 gives exactly 100, which lets a source be compared bit for bit with a stored pixel.
struct Colour {
    double r, g, b, a;
    uint32_t premultiplied() const
    {
        auto q = [](double v) { return uint32_t(std::lround(v * 255)); };
        return argb(q(a), q(r * a), q(g * a), q(b * a));
    }
};

// Tells whether pixel p lies within tolerance t of colour k. The distance is 0 for every match
// decided before the colour comparison, and it means something only when the result is true, since
// a rejected pixel also leaves 0 there.
bool expectedMatch(uint32_t p, const Colour& k, double t, bool ignoreAlpha, double& distance)
{
    // Half of one 8-bit step, about 0.00196. It is the slack on the comparisons below, and a
    // tolerance no larger than it accepts only exact pixels among those with some alpha.
    const double e = 0.5 / 255;
    const uint32_t ka = uint32_t(std::lround(k.a * 255));
    distance = 0;
    // From 254.5/255, about 0.99804, everything matches, which is why the test uses 0.9985 as its
    // top tolerance. An exactly equal pixel matches at any tolerance.
    if (t >= 254.5 / 255 || p == k.premultiplied()) return true;
    const uint32_t a = alphaOf(p);
    // A transparent pixel has no colour to compare, so alpha alone decides. This has to come
    // before the divisions by alpha further down.
    if (a == 0) return ignoreAlpha || ka == 0 || ka / 255.0 <= t;
    if (t <= e) return false;
    if (!ignoreAlpha) {
        // Alpha is a separate gate and adds nothing to the distance. Once a pixel passes it, a
        // fully clear colour k matches without looking at the colour channels.
        if (std::fabs(double(a) - ka) / 255 > t + e) return false;
        if (ka == 0) return true;
    }
    // The pixel is brought back to straight colour. The upper bound covers a channel larger than
    // its alpha, which would otherwise give a value above 1.
    const HCL x = hcl(std::min(1.0, channel(p, 0) / double(a)), std::min(1.0, channel(p, 1) / double(a)),
        std::min(1.0, channel(p, 2) / double(a)));
    const HCL y = hcl(k.r, k.g, k.b);
    double hue = 0;
    // Hue counts only when both colours have some chroma, since the hue of a grey is arbitrary.
    // The difference wraps around the circle: 0.95 against 0.02 is 0.93 apart directly and becomes
    // 0.07. Other differences are capped at a sixth of a turn, so the term never exceeds the
    // product of the two chromas.
    if (x.c > e && y.c > e) {
        double dh = std::fabs(x.h - y.h);
        dh = dh > 5.0 / 6 ? 1 - dh : std::min(dh, 1.0 / 6);
        hue = 36 * x.c * y.c * dh * dh;
    }
    const double d = std::sqrt((x.l - y.l) * (x.l - y.l) + 0.75 * (x.c - y.c) * (x.c - y.c) + hue);
    if (d > t + e) return false;
    distance = d;
    return true;
}

Pixels expectedReplace(
    const Pixels& in, const Colour& source, const Colour& target, double t, bool ignoreAlpha, bool exchange)
{
    Pixels out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        double ds, dt;
        const bool s = expectedMatch(in[i], source, t, ignoreAlpha, ds);
        // Both tests look at the input pixel, never at the replaced one, so an exchange cannot
        // turn a pixel to the target and straight back. A pixel matching both colours becomes the
        // source only when it is strictly nearer the target; on a tie it keeps the target colour.
        out[i] = s ? target.premultiplied() : in[i];
        if (exchange && expectedMatch(in[i], target, t, ignoreAlpha, dt) && (!s || ds > dt))
            out[i] = source.premultiplied();
    }
    return out;
}

plat::Ref<KXReplaceColorsEffect> replaceColors(const Colour& source, const Colour& target)
{
    plat::Ref<KXReplaceColorsEffect> effect = KXReplaceColorsEffect::initWithName("ReplaceColors");
    if (!effect) return nullptr;
    // The setters receive raw pointers out of temporary references that end with each statement,
    // so nothing here keeps the colours or the picture for the effect.
    effect->setSourceColor(plat::Color::createDeviceRGB(source.r, source.g, source.b, source.a).get());
    effect->setTargetColor(plat::Color::createDeviceRGB(target.r, target.g, target.b, target.a).get());
    effect->setInputImage(imageOf(fixture(), 7, 5).get());
    return effect;
}

TEST(PixelEffects, ReplaceColorsMatchesTheWrittenOutRule)
{
    // Declared first, so it is destroyed last, after the effects and images of the test.
    plat::AutoreleasePool pool;
    // Sources: a colour of the fixture, the white column, the half-covered colour.
    const Colour sources[] = { { 37 / 255.0, 218 / 255.0, 111 / 255.0, 1 }, { 1, 1, 1, 1 },
        { 100 / 128.0, 30 / 128.0, 40 / 128.0, 128 / 255.0 } };
    const Colour target { 0.2, 0.4, 0.9, 1 };
    // The first two both lie below the half-step slack and so demand exact pixels, 0.1 and 0.35 go
    // through the colour distance, and the last one matches everything.
    const double tolerances[] = { 0, 0.001, 0.1, 0.35, 0.9985 };
    for (const Colour& source : sources)
        for (double t : tolerances)
            for (bool ignoreAlpha : { false, true })
                for (bool exchange : { false, true }) {
                    SCOPED_TRACE(testing::Message() << "source " << source.r << " t " << t << " ignore " << ignoreAlpha
                                                    << " exchange " << exchange);
                    plat::Ref<KXReplaceColorsEffect> effect = replaceColors(source, target);
                    ASSERT_TRUE(effect);
                    // The tolerance range is 0…1, so a fraction is the tolerance itself.
                    effect->setTolerance(t);
                    effect->setValueForKey(plat::Value(ignoreAlpha), "IgnoreAlpha");
                    effect->setValueForKey(plat::Value(exchange), "ExchangeColors");
                    EXPECT_EQ(pixelsOf(effect->outputCGImage().get()),
                        expectedReplace(fixture(), source, target, t, ignoreAlpha, exchange));
                }
}

TEST(PixelEffects, ReplaceColorsEdgeCases)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXReplaceColorsEffect> effect = replaceColors({ 1, 1, 1, 1 }, { 0, 0, 0, 0 });
    ASSERT_TRUE(effect);
    // The limits are read from the effect's own description, so the checks follow it if the range
    // there changes.
    const plat::Dictionary entry = effect->attributes()["ToleranceValue"].asDictionary();
    // Fractions map onto the entry's limits, clamped.
    effect->setTolerance(1);
    EXPECT_EQ(effect->valueForKey("ToleranceValue").asDouble(), entry["AttributeMax"].asDouble());
    effect->setTolerance(-0.5);
    EXPECT_EQ(effect->valueForKey("ToleranceValue").asDouble(), entry["AttributeMin"].asDouble());

    // Ignoring alpha with a clear target: every transparent pixel is replaced (by clear), and
    // at tolerance 0 only the exact white pixels besides.
    effect->setValueForKey(plat::Value(true), "IgnoreAlpha");
    Pixels out = pixelsOf(effect->outputCGImage().get());
    for (size_t i = 0; i < out.size(); ++i) {
        const bool white = fixture()[i] == argb(255, 255, 255, 255);
        EXPECT_EQ(out[i], white || alphaOf(fixture()[i]) == 0 ? 0u : fixture()[i]) << i;
    }

    // The same image until something changes.
    plat::Ref<plat::Image> first = effect->outputCGImage();
    EXPECT_EQ(effect->valueForKey("outputCGImage").asObject(), first.get());
    effect->setTolerance(0.2);
    // The variable first still holds the old image, so a new one cannot reuse its address and make
    // the pointers equal by accident.
    EXPECT_NE(effect->outputCGImage().get(), first.get());

    // Black and white exchange. A grey reached from both goes to the colour it is farther from:
    // 127 (nearer black, the source) becomes the target, 128 the source.
    const Pixels bw { argb(255, 0, 0, 0), argb(255, 255, 255, 255), argb(255, 127, 127, 127),
        argb(255, 128, 128, 128) };
    plat::Ref<KXReplaceColorsEffect> swap = KXReplaceColorsEffect::initWithName("ReplaceColors");
    swap->setSourceColor(plat::Color::createDeviceRGB(0, 0, 0, 1).get());
    swap->setTargetColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    swap->setValueForKey(plat::Value(true), "ExchangeColors");
    // Wide enough for both greys to match both colours: 127 lies 127/255 = 0.498 from black and
    // 128/255 = 0.502 from white, and 128 the other way round. Black and white themselves are 1
    // apart, so each matches only one colour.
    swap->setTolerance(0.51);
    swap->setInputImage(imageOf(bw, 4, 1).get());
    EXPECT_EQ(pixelsOf(swap->outputCGImage().get()),
        (Pixels { argb(255, 255, 255, 255), argb(255, 0, 0, 0), argb(255, 255, 255, 255), argb(255, 0, 0, 0) }));

    EXPECT_FALSE(KXReplaceColorsEffect::initWithName("NoSuchEffect"));
}

// Values under keys that are no parameter, or of the wrong kind, change nothing.
TEST(PixelEffects, OnlyParametersTakeValues)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXReplaceColorsEffect> effect = replaceColors({ 1, 1, 1, 1 }, { 0, 0, 0, 1 });
    ASSERT_TRUE(effect);
    effect->setTolerance(0.3);
    const Pixels before = pixelsOf(effect->outputCGImage().get());
    const plat::Dictionary values = effect->effectAttributes();
    const std::pair<const char*, plat::Value> rows[] = {
        { "outputCGImage", plat::Value(3) },
        { "outputImage", plat::Value("picture") },
        { "inputImage", plat::Value(1) },
        { "attributes", plat::Value(plat::Dictionary { { "attributes", plat::Value(1) } }) },
        { "NoSuchKey", plat::Value(1) },
        { "ToleranceValue", plat::Value(std::numeric_limits<double>::quiet_NaN()) },
        { "ToleranceValue", plat::Value("0.9") },
        { "ToleranceValue", plat::Value(plat::Array { plat::Value(1) }) },
        { "IgnoreAlpha", plat::Value("yes") },
        { "ExchangeColors", plat::Value(plat::Dictionary {}) },
    };
    // One effect serves all rows without a reset. That works because no row may change anything; a
    // value that did get through would also make the later rows fail.
    for (const auto& [key, value] : rows) {
        SCOPED_TRACE(key);
        effect->setValueForKey(value, key);
        EXPECT_EQ(effect->effectAttributes(), values);
        EXPECT_EQ(pixelsOf(effect->outputCGImage().get()), before);
    }
    // Through the stored-values road too.
    effect->setAttributes(plat::Dictionary { { "inputImage", plat::Value(7) }, { "outputImage", plat::Value(7) } });
    EXPECT_EQ(effect->effectAttributes(), values);
}

// MARK: Emboss

Pixels expectedEmboss(const Pixels& in, int width, int height, double relief, bool colorize)
{
    // The sum is taken over premultiplied channels, so a transparent neighbour counts as black and
    // a half-covered one as darker than its straight colour.
    auto sum = [](uint32_t p) { return int(channel(p, 0) + channel(p, 1) + channel(p, 2)); };
    Pixels out(in.size());
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const uint32_t p = in[size_t(i * width + j)], a = alphaOf(p);
            if (a == 0) continue;
            // Neighbours wrap around the edges: the upper left one of the first pixel is the last
            // pixel of the picture. Adding height - 1 and width - 1 keeps the remainder from going
            // negative.
            const uint32_t ul = in[size_t(((i + height - 1) % height) * width + (j + width - 1) % width)];
            const uint32_t lr = in[size_t(((i + 1) % height) * width + (j + 1) % width)];
            // Integer division cuts toward zero. A brighter upper left neighbour gives a higher
            // index and so a darker pixel: at relief 100, index 0 shifts by +50, index 128 by -1
            // and index 255 by -50.
            const int g = (sum(ul) - sum(lr)) / 3;
            const int index = std::clamp(g + 128, 0, 255);
            const double t = double(std::lround(((index + 1) / -255.0 + 0.5) * relief));
            uint32_t c[3];
            // With colorize each channel keeps its own colour and gets the shift. Without it all
            // three take the mean of the straight channels plus the shift, so an opaque sum of 180
            // gives 60 before the shift.
            for (int k = 0; k < 3; ++k)
                c[k] = colorize ? back(t + straight(channel(p, k), a), a)
                                : back(t + straight(uint32_t(sum(p)), a) / 3, a);
            out[size_t(i * width + j)] = argb(a, c[0], c[1], c[2]);
        }
    return out;
}

TEST(PixelEffects, EmbossMatchesTheWrittenOutRule)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXEmbossEffect> effect = KXEmbossEffect::initWithName("Emboss");
    ASSERT_TRUE(effect);
    // A flat area shifts by table[128]: −1 at relief 100.
    EXPECT_EQ(KXEmbossEffect::intensityTableForRelief(100)[128], -1);
    effect->setInputImage(imageOf(fixture(), 7, 5).get());
    for (double relief : { 100.0, 400.0, 1000.0 })
        for (bool colorize : { false, true }) {
            SCOPED_TRACE(testing::Message() << relief << " " << colorize);
            effect->setValueForKey(plat::Value(relief), "Relief");
            effect->setValueForKey(plat::Value(colorize), "Colorize");
            EXPECT_EQ(pixelsOf(effect->outputCGImage().get()), expectedEmboss(fixture(), 7, 5, relief, colorize));
        }
    // Beyond the limits: stored as the limit, and the table follows.
    const plat::Dictionary entry = effect->attributes()["Relief"].asDictionary();
    effect->setValueForKey(plat::Value(1e9), "Relief");
    EXPECT_EQ(effect->valueForKey("Relief").asDouble(), entry["AttributeMax"].asDouble());
    effect->setValueForKey(plat::Value(-1e9), "Relief");
    EXPECT_EQ(effect->valueForKey("Relief").asDouble(), entry["AttributeMin"].asDouble());
    EXPECT_EQ(effect->intensityTable(), KXEmbossEffect::intensityTableForRelief(entry["AttributeMin"].asDouble()));
    for (const plat::Value& bad :
        { plat::Value(std::numeric_limits<double>::quiet_NaN()), plat::Value("300"), plat::Value(plat::Array {}) }) {
        effect->setValueForKey(bad, "Relief");
        EXPECT_EQ(effect->valueForKey("Relief").asDouble(), entry["AttributeMin"].asDouble());
    }
}

// MARK: Texturizer

// A picture given as the texture: opaque greys.
plat::Ref<plat::PlatformImage> greyTexture(const std::vector<uint8_t>& greys, size_t width, size_t height)
{
    // Equal channels make each number the grey level of its texel, so the same list can serve as
    // the input of expectedMask.
    Pixels pixels;
    for (uint8_t g : greys) pixels.push_back(argb(255, g, g, g));
    return quorImageWithCGImage(imageOf(pixels, width, height).get());
}

// Row and column steps to the two opposite neighbours whose greys are subtracted, minus from plus.
struct Offset {
    int plusRow, plusColumn, minusRow, minusColumn;
};
// +1 and −1 of the eight directions: top-left/bottom-right, top/bottom, top-right/bottom-left,
// right/left, then the same reversed.
constexpr Offset kDirections[8] = { { -1, -1, 1, 1 }, { -1, 0, 1, 0 }, { -1, 1, 1, -1 }, { 0, 1, 0, -1 },
    { 1, 1, -1, -1 }, { 1, 0, -1, 0 }, { 1, -1, -1, 1 }, { 0, -1, 0, 1 } };

std::vector<uint8_t> expectedMask(const std::vector<uint8_t>& grey, int width, int height, int direction)
{
    std::vector<uint8_t> mask(grey.size(), 128);
    // A direction outside 1 to 8 gives a flat mask of 128. The test runs 0 and 9 to cover both
    // sides.
    if (direction < 1 || direction > 8) return mask;
    const Offset& o = kDirections[direction - 1];
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int plus
                = grey[size_t(((r + o.plusRow + height) % height) * width + (c + o.plusColumn + width) % width)];
            const int minus
                = grey[size_t(((r + o.minusRow + height) % height) * width + (c + o.minusColumn + width) % width)];
            // The mask is lopsided: any rise goes straight to 255, no difference is 128, and a
            // fall is subtracted from 128 down to 0. For direction 4 in the first texture row,
            // column 1 has 200 - 10 and gives 255, while column 0 wraps to 60 - 70 and gives 118.
            const int v = plus - minus;
            mask[size_t(r * width + c)] = uint8_t(v > 0 ? 255 : std::max(0, 128 + v));
        }
    return mask;
}

std::vector<uint8_t> maskOf(const KXTexturizerEffect& effect)
{
    std::vector<uint8_t> out;
    // The effect's mask rows are padded to the next multiple of 4 strictly above the width: 10
    // gives 12, and 12 would give 16. The padding is skipped, so the result lines up with
    // expectedMask.
    const size_t rowBytes = (effect.maskPixelsWidth() + 4) & ~size_t(3);
    for (size_t r = 0; r < effect.maskPixelsHeight(); ++r)
        for (size_t c = 0; c < effect.maskPixelsWidth(); ++c) out.push_back(effect.maskPixels()[r * rowBytes + c]);
    return out;
}

TEST(PixelEffects, TexturizerMatchesTheWrittenOutRule)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXTexturizerEffect> effect = KXTexturizerEffect::initWithName("Canvas");
    ASSERT_TRUE(effect);
    // A 10 × 2 texture over a 25 × 2 picture: columns 0…9, 0…9, 0…4 of the mask.
    const std::vector<uint8_t> grey { 10, 60, 200, 90, 90, 255, 0, 30, 140, 70, 250, 20, 20, 180, 60, 60, 90, 5, 128,
        128 };
    effect->setTextureImage(plat::Value(greyTexture(grey, 10, 2)));
    effect->setValueForKey(plat::Value(1.0), "Scale");
    Pixels picture;
    // The picture needs 50 pixels and the fixture has 35, so it starts over after the last one.
    for (int i = 0; i < 50; ++i) picture.push_back(fixture()[size_t(i % 35)]);
    effect->setInputImage(imageOf(picture, 25, 2).get());
    for (int direction : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 })
        for (double relief : { 1.0, -0.3 })
            for (bool invert : { false, true }) {
                SCOPED_TRACE(testing::Message() << direction << " " << relief << " " << invert);
                effect->setValueForKey(plat::Value(direction), "Emboss");
                effect->setValueForKey(plat::Value(relief), "Relief");
                effect->setValueForKey(plat::Value(invert), "InvertMask");
                // The output is requested before the mask is read, so that the mask belongs to the
                // settings just made.
                const Pixels out = pixelsOf(effect->outputCGImage().get());
                ASSERT_EQ(effect->maskPixelsWidth(), 10u);
                const std::vector<uint8_t> mask = expectedMask(grey, 10, 2, direction);
                EXPECT_EQ(maskOf(*effect), mask);
                const std::array<int8_t, 256> table = KXTexturizerEffect::intensityTableFor(relief, invert);
                Pixels expected(picture.size());
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 25; ++j) {
                        const uint32_t p = picture[size_t(i * 25 + j)], a = alphaOf(p);
                        if (a == 0) continue;
                        // The mask repeats across the picture: column 23 uses mask column 3.
                        // Picture and texture are both two rows high, so rows need no wrapping.
                        const double t = table[mask[size_t(i * 10 + j % 10)]];
                        expected[size_t(i * 25 + j)] = argb(a, back(straight(channel(p, 0), a) + t, a),
                            back(straight(channel(p, 1), a) + t, a), back(straight(channel(p, 2), a) + t, a));
                    }
                EXPECT_EQ(out, expected);
            }
}

TEST(PixelEffects, TexturizerCurveAndLimits)
{
    plat::AutoreleasePool pool;
    // The curve is the cube of the distance from the middle within 3, whatever the signs.
    for (double relief : { 1.0, 0.5, 0.0 })
        for (bool invert : { false, true }) {
            // A larger relief gives a smaller divisor and a steeper curve. At relief 1 it is about
            // 25.5, so the ends reach about +123 and -126; at relief 0 it is about 79.9 and they
            // stay near 4.
            const double k = 2550 / (68 * std::fabs(relief) + 31.9);
            const std::array<int8_t, 256> table = KXTexturizerEffect::intensityTableFor(relief, invert);
            for (int i = 0; i < 256; ++i) {
                const double j = invert ? i : 255 - i, cube = std::pow((j - 128) / k, 3);
                EXPECT_NEAR(table[size_t(i)], cube, 3) << relief << " " << invert << " " << i;
            }
        }
    EXPECT_EQ(KXTexturizerEffect::intensityTableFor(-0.5, false), KXTexturizerEffect::intensityTableFor(0.5, false));

    // The scale decides the mask's size; one that makes no mask gives no output.
    plat::Ref<KXTexturizerEffect> effect = KXTexturizerEffect::initWithName("Brick");
    ASSERT_TRUE(effect);
    effect->setInputImage(imageOf(fixture(), 7, 5).get());
    // The texture the entry names comes from the resources.
    ASSERT_TRUE(effect->outputCGImage());
    EXPECT_TRUE(effect->textureImage());
    for (double scale :
        { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e6, std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(scale);
        effect->setValueForKey(plat::Value(scale), "Scale");
        EXPECT_FALSE(effect->outputCGImage());
    }
    // A usable scale after the failing ones shows that a failure does not stick to the effect.
    effect->setValueForKey(plat::Value(0.5), "Scale");
    EXPECT_TRUE(effect->outputCGImage());
    // A name that leads out of the resources is not taken; a missing texture gives no output.
    effect->setValueForKey(plat::Value("../../etc/passwd"), "TextureImage");
    EXPECT_EQ(effect->valueForKey("TextureImage").asString(), "TextureBrick.png");
    effect->setValueForKey(plat::Value("NoSuchTexture.png"), "TextureImage");
    EXPECT_FALSE(effect->outputCGImage());
}

// MARK: Beveler

plat::Ref<KXBevelerEffect> beveler(size_t width, size_t height)
{
    plat::Ref<KXBevelerEffect> effect = KXBevelerEffect::initWithName("Beveler");
    if (!effect) return nullptr;
    Pixels pixels(width * height);
    // Every eleventh pixel is replaced by a partly covered one, so translucent pixels fall in the
    // bevel bands as well as in the interior.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 11 == 0 ? argb(100, 40, 50, 60) : fixture()[i % 35];
    effect->setInputImage(imageOf(pixels, width, height).get());
    return effect;
}

std::vector<uint8_t> bevelMask(const KXBevelerEffect& effect, size_t width, size_t height)
{
    std::vector<uint8_t> out;
    // The row stride comes from the effect and may differ from the width. The tests ask for the
    // output first and read the mask afterwards.
    for (size_t r = 0; r < height; ++r)
        for (size_t c = 0; c < width; ++c) out.push_back(effect.maskPixels()[r * effect.maskBytesPerRow() + c]);
    return out;
}

TEST(PixelEffects, BevelerWidths)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXBevelerEffect> effect = beveler(30, 20);
    ASSERT_TRUE(effect);
    // Makes sure the allowed range is not empty, so the first two requests are held to two
    // different limits.
    ASSERT_LT(effect->minWidth(), 9);
    // Shorter side 20: round(10) − 1.
    EXPECT_EQ(effect->valueForKey("maxWidth").asDouble(), 9);
    const std::pair<double, double> requests[] = { { 50, 9 }, { 0, effect->minWidth() }, { 5, 5 } };
    for (const auto& [requested, kept] : requests) {
        effect->setValueForKey(plat::Value(requested), "Width");
        EXPECT_EQ(effect->valueForKey("Width").asDouble(), kept) << requested;
    }
    // The last request left 5, which is also the largest width for a 12 × 12 picture. Starting
    // from 9 makes the lowering visible.
    effect->setValueForKey(plat::Value(9), "Width");
    // A smaller picture lowers the width to its own largest.
    Pixels small(12 * 12, argb(255, 90, 90, 90));
    effect->setInputImage(imageOf(small, 12, 12).get());
    EXPECT_EQ(effect->valueForKey("maxWidth").asDouble(), 5);
    EXPECT_EQ(effect->valueForKey("Width").asDouble(), 5);
    // Too small for any bevel: width −1, and the picture comes out as it went in.
    const Pixels tiny(4 * 3, argb(200, 10, 150, 90));
    effect->setInputImage(imageOf(tiny, 4, 3).get());
    // By the rule above, a shorter side of 3 would give round(1.5) - 1 = 1, so -1 is a marker for
    // no bevel and not a computed width.
    EXPECT_EQ(effect->valueForKey("maxWidth").asDouble(), -1);
    EXPECT_EQ(pixelsOf(effect->outputCGImage().get()), tiny);
    for (const plat::Value& bad : { plat::Value(std::numeric_limits<double>::quiet_NaN()), plat::Value("7") }) {
        effect->setValueForKey(bad, "Width");
        EXPECT_EQ(effect->valueForKey("Width").asDouble(), -1);
    }
}

TEST(PixelEffects, BevelerMatchesTheWrittenOutRule)
{
    plat::AutoreleasePool pool;
    const size_t width = 30, height = 20;
    for (bool flat : { true, false })
        for (bool invert : { false, true }) {
            SCOPED_TRACE(testing::Message() << "flat " << flat << " invert " << invert);
            plat::Ref<KXBevelerEffect> effect = beveler(width, height);
            ASSERT_TRUE(effect);
            effect->setValueForKey(plat::Value(6), "Width");
            effect->setValueForKey(plat::Value(flat), "Type");
            effect->setValueForKey(plat::Value(invert), "Invert");
            // Must stay the same picture as the one beveler() builds, since the expected result is
            // computed from it. It goes through an image and back so that both sides start from
            // pixels read the same way.
            const Pixels in = pixelsOf(imageOf(
                [&] {
                    Pixels p(width * height);
                    for (size_t i = 0; i < p.size(); ++i)
                        p[i] = i % 11 == 0 ? argb(100, 40, 50, 60) : fixture()[i % 35];
                    return p;
                }(),
                width, height)
                                           .get());
            const Pixels out = pixelsOf(effect->outputCGImage().get());
            const std::vector<uint8_t> mask = bevelMask(*effect, width, height);
            // The table: 128 − (the ramp's 16-bit value ÷ 257), 127 in place of 128.
            Pixels expected(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                const uint32_t p = in[i], a = alphaOf(p);
                if (a == 0) continue;
                // The mask value is stretched to 16 bits and mirrored when inverted. Mask 128
                // gives 33023, 33023 / 257 = 128 and no shift; mask 0 gives 256, then entry 128,
                // which becomes 127; mask 255 gives 65535 and a shift of -127.
                const long b = std::lround((mask[i] + 1) * 65535.0 / 256), v = invert ? 65535 - b : b;
                const long entry = 128 - v / 257;
                const double t = double(entry == 128 ? 127 : entry);
                expected[i] = argb(a, back(straight(channel(p, 0), a) + t, a), back(straight(channel(p, 1), a) + t, a),
                    back(straight(channel(p, 2), a) + t, a));
            }
            EXPECT_EQ(out, expected);
            // The interior is the middle shade; the bands follow their light.
            const auto at = [&](size_t x, size_t y) { return int(mask[y * width + x]); };
            EXPECT_NEAR(at(15, 10), 128, 1);
            // With a width of 6 the bands cover columns 0 to 5 and 24 to 29 and rows 0 to 5 and 14
            // to 19. The flat points lie one pixel inside an edge and far from the corners; the
            // other branch compares the outermost pixel of each band with its innermost.
            if (flat) {
                // Top 0.1, left 0.2, right 0.8, bottom 0.9 of 255, raised or pressed alike.
                EXPECT_NEAR(at(15, 1), 26, 2);
                EXPECT_NEAR(at(1, 10), 51, 2);
                EXPECT_NEAR(at(28, 10), 204, 2);
                EXPECT_NEAR(at(15, 18), 230, 2);
            } else {
                // Light at the left and top edges, dark at the right and bottom ones.
                EXPECT_GT(at(0, 10), at(5, 10));
                EXPECT_GT(at(15, 0), at(15, 5));
                EXPECT_LT(at(29, 10), at(24, 10));
                EXPECT_LT(at(15, 19), at(15, 14));
            }
        }
}

TEST(PixelEffects, FlatBevelShadesAgreeRaisedAndPressed)
{
    plat::AutoreleasePool pool;
    std::vector<uint8_t> masks[2];
    for (bool invert : { false, true }) {
        plat::Ref<KXBevelerEffect> effect = beveler(24, 16);
        ASSERT_TRUE(effect);
        effect->setValueForKey(plat::Value(true), "Type");
        effect->setValueForKey(plat::Value(invert), "Invert");
        ASSERT_TRUE(effect->outputCGImage());
        // The flag serves as the index: 0 holds the raised mask, 1 the pressed one. The mask
        // exists to be read because the output was requested just before.
        masks[invert] = bevelMask(*effect, 24, 16);
    }
    // Inside each band and the interior (the bands' shared diagonals are smoothed).
    const std::pair<size_t, size_t> points[] = { { 12, 8 }, { 12, 1 }, { 12, 14 }, { 1, 8 }, { 22, 8 } };
    // Only the masks are compared. In the rule written out above, inversion acts when a mask value
    // is turned into a shift, so the flat mask itself can stay the same.
    for (const auto& [x, y] : points) EXPECT_NEAR(masks[0][y * 24 + x], masks[1][y * 24 + x], 1) << x << " " << y;
}

TEST(PixelEffects, NoInputOrEmptyInputGivesNoOutput)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXPixelEffect> effects[]
        = { KXReplaceColorsEffect::initWithName("ReplaceColors"), KXEmbossEffect::initWithName("Emboss"),
              KXTexturizerEffect::initWithName("Sandstone"), KXBevelerEffect::initWithName("Beveler") };
    for (const plat::Ref<KXPixelEffect>& effect : effects) {
        ASSERT_TRUE(effect);
        SCOPED_TRACE(effect->name());
        EXPECT_FALSE(effect->outputCGImage());
        // The same effect passes through no picture, an empty one and an oversized one in turn.
        // The oversized one is only the small fixture given a size of 33000 × 10, so no large
        // pixel buffer is built here.
        effect->setInputImage(plat::PlatformImage::create({ 0, 0 }).get());
        EXPECT_FALSE(effect->outputCGImage());
        // A picture beyond the sides a bitmap can have.
        effect->setInputImage(quorImageWithCGImageSize(imageOf(fixture(), 7, 5).get(), { 33000, 10 }).get());
        EXPECT_FALSE(effect->outputCGImage());
        EXPECT_FALSE(effect->outputImage());
        // The keys are listed even while neither output can be produced.
        EXPECT_EQ(effect->outputKeys(), (std::vector<std::string> { "outputImage", "outputCGImage" }));
    }
}

} // namespace
