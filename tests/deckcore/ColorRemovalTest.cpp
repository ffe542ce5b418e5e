// Removing a transparent colour from 32-bit bitmaps, in place and while copying.
#include "deckcore/node/KXBitmapColorRemoval.h"
#include "platform/graphics/BitmapContext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

struct Sample {
    const char* name;
    uint8_t red, green, blue, alpha;
    // Alpha after removing pure red in place with the tolerance 0.2, and after the copies with the
    // tolerances (0, 0, 0) and (hue 0.1, chroma 0.2, lightness 0.1).
    uint8_t inPlace, exact, threeTolerances;
};

// Distances to pure red: in place (255 t)² = 2601 for t = 0.2; the copies allow 26, 51 and 26.
const Sample kSamples[] = {
    { "the key", 255, 0, 0, 255, 0, 0, 0 },
    { "near red (distance 75; chroma 10)", 250, 5, 5, 255, 0, 255, 0 },
    { "yellow (a sixth of the hue circle away)", 255, 255, 0, 255, 255, 255, 255 },
    { "grey (no chroma)", 128, 128, 128, 255, 255, 255, 255 },
    { "darker red (distance 3024; chroma 55)", 200, 0, 0, 255, 255, 255, 255 },
    { "half-transparent key (premultiplied red 128)", 255, 0, 0, 128, 0, 0, 0 },
    { "fully transparent", 0, 0, 0, 0, 0, 0, 0 },
    { "orange-red (distance 1695; hue 10, chroma 45, lightness 8)", 240, 40, 30, 255, 0, 255, 0 },
    // Across the 0/360 seam: hue 1490 wraps to 40 steps, beyond 26; in place the hue term is
    // 1600 and the pixel goes.
    { "crimson (across the hue seam)", 255, 0, 40, 255, 0, 255, 255 },
};
constexpr int kWidth = int(std::size(kSamples));
constexpr int kHeight = 2;

// The working bitmap (alpha, red, green, blue in memory, premultiplied, rows padded to 16 bytes)
// drawn with one column per sample.
struct WorkingBitmap {
    plat::Ref<plat::BitmapContext> context;
    uint8_t* bytes() const { return static_cast<uint8_t*>(context->data()); }
    int32_t bytesPerRow() const { return int32_t(context->bytesPerRow()); }
    const uint8_t* pixel(int x, int y) const { return bytes() + y * bytesPerRow() + 4 * x; }
};

WorkingBitmap drawSamples()
{
    const size_t rowBytes = (4 * kWidth + 15) / 16 * 16;
    WorkingBitmap bitmap { plat::BitmapContext::create(nullptr, kWidth, kHeight, 8, rowBytes,
        plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedFirst)) };
    EXPECT_TRUE(bitmap.context);
    if (!bitmap.context) return bitmap;
    for (int x = 0; x < kWidth; ++x) {
        const Sample& s = kSamples[x];
        bitmap.context->setRGBFillColor(s.red / 255.0, s.green / 255.0, s.blue / 255.0, s.alpha / 255.0);
        bitmap.context->fillRect({ double(x), 0, 1, double(kHeight) });
    }
    bitmap.context->flush();
    // Padding bytes the functions must leave alone.
    for (int y = 0; y < kHeight; ++y)
        std::memset(bitmap.bytes() + y * bitmap.bytesPerRow() + 4 * kWidth, 0xAB, rowBytes - 4 * kWidth);
    return bitmap;
}

std::vector<uint8_t> bytesOf(const WorkingBitmap& b)
{
    return { b.bytes(), b.bytes() + size_t(kHeight) * size_t(b.bytesPerRow()) };
}

// The same pixels in the other byte order (blue, green, red, alpha).
std::vector<uint8_t> swapped(const std::vector<uint8_t>& argb)
{
    std::vector<uint8_t> bgra(argb);
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 3]), std::swap(bgra[i + 1], bgra[i + 2]);
    return bgra;
}

void expectPaddingUntouched(const uint8_t* bytes, int32_t bytesPerRow, uint8_t fill = 0xAB)
{
    for (int y = 0; y < kHeight; ++y)
        for (int32_t i = 4 * kWidth; i < bytesPerRow; ++i) EXPECT_EQ(bytes[y * bytesPerRow + i], fill) << y << " " << i;
}

} // namespace

TEST(ColorRemovalTest, TheGeneratedBitmapHoldsTheSamples)
{
    WorkingBitmap bitmap = drawSamples();
    ASSERT_TRUE(bitmap.context);
    for (int x = 0; x < kWidth; ++x) {
        const Sample& s = kSamples[x];
        const uint8_t* p = bitmap.pixel(x, 1);
        auto premultiplied = [&](uint8_t v) { return KX8BitMultiplicationTable[s.alpha][v]; };
        EXPECT_EQ((std::array<uint8_t, 4> { p[0], p[1], p[2], p[3] }),
            (std::array<uint8_t, 4> { s.alpha, premultiplied(s.red), premultiplied(s.green), premultiplied(s.blue) }))
            << s.name;
    }
}

TEST(ColorRemovalTest, AlphaPerPixelAfterRemovingRedByOneAndByThreeTolerances)
{
    WorkingBitmap bitmap = drawSamples();
    ASSERT_TRUE(bitmap.context);
    const std::vector<uint8_t> original = bytesOf(bitmap);
    const int32_t rowBytes = bitmap.bytesPerRow();

    // In place, one tolerance: the working layout and the other byte order agree.
    std::vector<uint8_t> argb = original, bgra = swapped(original);
    KXBitmapARGB8888PremultipliedRemoveColor(argb.data(), kWidth, kHeight, rowBytes, 255, 0, 0, 0.2f);
    KXBitmapBGRA8888PremultipliedRemoveColor(bgra.data(), kWidth, kHeight, rowBytes, 255, 0, 0, 0.2f);

    // Copies, three tolerances, out of the working bitmap into both layouts.
    const int32_t copyRowBytes = 4 * kWidth + 8; // another row length than the source's
    std::vector<uint8_t> exact(size_t(kHeight) * copyRowBytes, 0xAB), tolerant(exact), tolerantBGRA(exact);
    KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied(
        exact.data(), copyRowBytes, original.data(), rowBytes, kWidth, kHeight, 255, 0, 0, 0, 0, 0);
    KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied(
        tolerant.data(), copyRowBytes, original.data(), rowBytes, kWidth, kHeight, 255, 0, 0, 0.1f, 0.2f, 0.1f);
    KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied(
        tolerantBGRA.data(), copyRowBytes, original.data(), rowBytes, kWidth, kHeight, 255, 0, 0, 0.1f, 0.2f, 0.1f);

    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Sample& s = kSamples[x];
            SCOPED_TRACE(s.name);
            const size_t at = size_t(y) * rowBytes + 4 * x, copyAt = size_t(y) * copyRowBytes + 4 * x;
            EXPECT_EQ(argb[at], s.inPlace);
            EXPECT_EQ(bgra[at + 3], s.inPlace);
            EXPECT_EQ(exact[copyAt], s.exact);
            EXPECT_EQ(tolerant[copyAt], s.threeTolerances);
            EXPECT_EQ(tolerantBGRA[copyAt + 3], s.threeTolerances);
            // A pixel that stays is copied as it was; one that goes is four zero bytes.
            auto expectPixel = [&](const uint8_t* got, uint8_t alpha, bool reversed) {
                std::array<uint8_t, 4> want {};
                if (alpha) std::memcpy(want.data(), original.data() + at, 4);
                if (reversed) std::reverse(want.begin(), want.end());
                EXPECT_EQ((std::array<uint8_t, 4> { got[0], got[1], got[2], got[3] }), want);
            };
            expectPixel(argb.data() + at, s.inPlace, false);
            expectPixel(tolerant.data() + copyAt, s.threeTolerances, false);
            expectPixel(tolerantBGRA.data() + copyAt, s.threeTolerances, true);
        }
    }
    expectPaddingUntouched(argb.data(), rowBytes);
    expectPaddingUntouched(tolerant.data(), copyRowBytes);
}

TEST(ColorRemovalTest, AllTolerancesOneClearTheWholeDestinationPaddingIncluded)
{
    WorkingBitmap bitmap = drawSamples();
    ASSERT_TRUE(bitmap.context);
    const std::vector<uint8_t> original = bytesOf(bitmap);
    std::vector<uint8_t> destination(size_t(kHeight) * 64, 0xAB);
    KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied(
        destination.data(), 64, original.data(), bitmap.bytesPerRow(), kWidth, kHeight, 0, 0, 255, 1, 1, 1);
    EXPECT_EQ(destination, std::vector<uint8_t>(destination.size(), 0));
}

TEST(ColorRemovalTest, HueToleranceDecidesForYellowAgainstRed)
{
    // One opaque yellow pixel: hue distance 255, chroma and lightness the key's.
    const uint8_t yellow[4] = { 255, 255, 255, 0 }; // alpha, red, green, blue
    uint8_t out[4];
    KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888(out, 4, yellow, 4, 1, 1, 255, 0, 0, 0, 1, 1);
    EXPECT_EQ(out[0], 255);
    KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888(out, 4, yellow, 4, 1, 1, 255, 0, 0, 1, 1, 0.99f);
    EXPECT_EQ(out[0], 0);
}

TEST(ColorRemovalTest, StraightSourcesArePremultipliedOnTheWayAndComparedAsStored)
{
    // Straight alpha 128: red (the key) goes, green is copied premultiplied.
    const uint8_t source[8] = { 0, 0, 255, 128, /**/ 0, 255, 0, 128 }; // blue, green, red, alpha
    uint8_t argb[8], bgra[8];
    KXBitmapARGB8888PremultipliedCopyRemovingColorFromBGRA8888(argb, 8, source, 8, 2, 1, 255, 0, 0, 0, 0, 0);
    KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888(bgra, 8, source, 8, 2, 1, 255, 0, 0, 0, 0, 0);
    EXPECT_EQ((std::array<uint8_t, 8> { argb[0], argb[1], argb[2], argb[3], argb[4], argb[5], argb[6], argb[7] }),
        (std::array<uint8_t, 8> { 0, 0, 0, 0, 128, 0, 128, 0 }));
    EXPECT_EQ((std::array<uint8_t, 8> { bgra[0], bgra[1], bgra[2], bgra[3], bgra[4], bgra[5], bgra[6], bgra[7] }),
        (std::array<uint8_t, 8> { 0, 0, 0, 0, 0, 128, 0, 128 }));
}

TEST(ColorRemovalTest, TablesRoundHalvesUp)
{
    EXPECT_EQ(KX8BitMultiplicationTable[128][255], 128);
    EXPECT_EQ(KX8BitMultiplicationTable[255][77], 77);
    EXPECT_EQ(KX8BitMultiplicationTable[0][200], 0);
    EXPECT_EQ(KX8BitDemultiplicationTable[128][64], 128); // a premultiplied red 64 at alpha 128 is red 128
    EXPECT_EQ(KX8BitDemultiplicationTable[2][1], 128); // 127.5 rounds up
    EXPECT_EQ(KX8BitDemultiplicationTable[3][1], 85);
    EXPECT_EQ(KX8BitDemultiplicationTable[10][200], 255); // past alpha: held
}

TEST(ColorRemovalTest, SizesThatAreNotPositiveTouchNothingAndNaNCountsAsNoTolerance)
{
    uint8_t pixel[4] = { 255, 255, 0, 0 }; // the key itself
    const uint8_t before[4] = { 255, 255, 0, 0 };
    KXBitmapARGB8888PremultipliedRemoveColor(pixel, 1, 1, -4, 255, 0, 0, 1);
    KXBitmapARGB8888PremultipliedRemoveColor(pixel, -1, 1, 4, 255, 0, 0, 1);
    EXPECT_EQ(std::memcmp(pixel, before, 4), 0);
    uint8_t out[4] = { 9, 9, 9, 9 };
    KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888(out, 4, pixel, 0, 1, 1, 255, 0, 0, 0, 0, 0);
    EXPECT_EQ(out[0], 9); // no source rows

    uint8_t nearRed[4] = { 255, 250, 5, 5 };
    KXBitmapARGB8888PremultipliedRemoveColor(nearRed, 1, 1, 4, 255, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nearRed[0], 255);
    KXBitmapARGB8888PremultipliedRemoveColor(pixel, 1, 1, 4, 255, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(pixel[0], 0); // exact matches still go
}
