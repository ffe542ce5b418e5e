/*
 * Clears pixels of a key colour to four zero bytes, either in place with one combined distance or
 * while copying with separate hue, chroma and lightness limits. Both paths read a pixel through
 * colorOf and compare it with a key whose chroma and hue are worked out once, before the loops.
 * The lookup tables are compile-time constants that callers also reach through row pointers.
 * Layout and premultiplication are template arguments, so the exported functions only choose an
 * instantiation of removeInPlace or copyRemoving.
 */
#include "deckcore/node/KXBitmapColorRemoval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using Table = std::array<uint8_t, 256 * 256>;

constexpr Table makeMultiplicationTable()
{
    Table table {};
    // Adding 255 before dividing by 510 rounds to nearest in integers: v = 200, a = 128 gives
    // 51455 / 510 = 100.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned v = 0; v < 256; ++v)
            table[a * 256 + v] = uint8_t((2 * v * a + 255) / 510); // round(v·a/255), halves up
    return table;
}

constexpr Table makeDemultiplicationTable()
{
    Table table {};
    // Starting at 1 avoids dividing by zero and leaves row 0 zeroed. The cap matters for v > a,
    // where the cast to a byte would wrap: a = 1, v = 2 yields 510. Rounding makes the round trip
    // inexact, as 200 at alpha 128 is stored as 100 and comes back as 199.
    for (unsigned a = 1; a < 256; ++a)
        for (unsigned v = 0; v < 256; ++v)
            table[a * 256 + v] = uint8_t(std::min(255u, (2 * v * 255 + a) / (2 * a))); // round(v·255/a), halves up
    return table;
}

constexpr Table kMultiplication = makeMultiplicationTable();
constexpr Table kDemultiplication = makeDemultiplicationTable();

// Taking the table as a reference parameter requires static storage, which is what lets the row
// addresses be constants.
template <const Table& table> constexpr std::array<const uint8_t*, 256> rowsOf()
{
    std::array<const uint8_t*, 256> rows {};
    for (size_t a = 0; a < 256; ++a) rows[a] = table.data() + a * 256;
    return rows;
}

// Byte positions of a layout.
struct ARGB {
    static constexpr int A = 0, R = 1, G = 2, B = 3;
};
struct BGRA {
    static constexpr int A = 3, R = 2, G = 1, B = 0;
};

float heldTolerance(float t)
{
    if (!(t > 0)) return 0; // NaN too
    return std::min(t, 1.0f);
}

// Components are ints so that the differences taken below can go negative without wrapping.
struct RGB {
    int r, g, b;
    bool operator==(const RGB&) const = default;
    int max() const { return std::max({ r, g, b }); }
    int min() const { return std::min({ r, g, b }); }
};

// The colour of a pixel, demultiplied when the layout is premultiplied and 0 < alpha < 255.
template <class Layout, bool premultiplied> RGB colorOf(const uint8_t* p)
{
    RGB c { p[Layout::R], p[Layout::G], p[Layout::B] };
    const uint8_t a = p[Layout::A];
    // Alpha 255 needs no lookup because its row maps each value to itself. Alpha 0 would give
    // black, so callers deal with such pixels before asking for a colour.
    if (premultiplied && a != 255) {
        const uint8_t* row = kDemultiplication.data() + a * 256;
        c = { row[c.r], row[c.g], row[c.b] };
    }
    return c;
}

// MARK: In place, one tolerance

// The hue in chroma units: one sixth of the circle is the chroma c; the value lies in [0, 6c).
int hueInChromaUnits(const RGB& k)
{
    const int max = k.max(), c = max - k.min();
    if (c == 0) return 0;
    // On a tie for the maximum the branches agree: (255, 255, 0) gives 255 = c here, and the red
    // formula would give the same. The red case adds 6c when blue exceeds green, which keeps the
    // result from going negative.
    if (max == k.g) return (k.b - k.r) + 2 * c;
    if (max == k.b) return (k.r - k.g) + 4 * c;
    return (k.g - k.b) + (k.g < k.b ? 6 * c : 0);
}

struct DistanceKey {
    RGB color;
    int max, min, chroma, sum, hue;
    explicit DistanceKey(const RGB& k)
        : color(k)
        , max(k.max())
        , min(k.min())
        , chroma(max - min)
        , sum(max + min)
        , hue(hueInChromaUnits(k))
    {
    }
};

// Squared distance on the scale of the threshold. For key (200, 100, 50) and pixel (190, 100, 60)
// the chromas are 150 and 130 and both sums 250, so the chroma term is 300, the lightness term 0
// and the hue term 500² / 19500 = 12, in all 312. A tolerance of 0.1 gives a threshold of 650, so
// that pixel goes.
uint32_t distance(const DistanceKey& key, const RGB& p)
{
    const int pMax = p.max(), pMin = p.min();
    const int pChroma = pMax - pMin, pSum = pMax + pMin;
    const uint32_t dc = uint32_t(std::abs(pChroma - key.chroma));
    const uint32_t ds = uint32_t(std::abs(pSum - key.sum));
    uint32_t h = 0;
    // A grey has no hue, so a grey on either side leaves the hue term at 0.
    if (pChroma != 0 && key.chroma != 0) {
        const uint32_t u = uint32_t(pChroma) * uint32_t(key.chroma);
        // Each hue is in units of its own chroma; multiplying by the other chroma brings both to a
        // common scale where u is a sixth of the circle and 6u the whole.
        uint32_t e = uint32_t(std::abs(hueInChromaUnits(p) * key.chroma - key.hue * pChroma));
        if (e > u) e = e > 5 * u ? 6 * u - e : u; // the short way round, at most one sixth
        h = e * e / u; // e ≤ u ≤ 255², so e² fits 32 bits
    }
    return 3 * dc * dc / 4 + ds * ds / 4 + h;
}

template <class Layout>
void removeInPlace(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow, uint8_t red, uint8_t green,
    uint8_t blue, float tolerance)
{
    // The products are formed in 64 bits so that large sizes cannot overflow. A negative row
    // length ends here too, or leaves the loop without rows, so bottom-up bitmaps are not
    // processed.
    if (!data || int64_t(height) * bytesPerRow <= 0 || int64_t(width) * 4 <= 0) return;
    const double t = heldTolerance(tolerance);
    const uint32_t threshold = uint32_t(std::lround(t * t * 255.0 * 255.0));
    const DistanceKey key({ red, green, blue });
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = data + int64_t(y) * bytesPerRow;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            // Skipped pixels keep their bytes, even if their colour bytes are not zero.
            if (p[Layout::A] == 0) continue;
            const RGB c = colorOf<Layout, true>(p);
            if (c == key.color || distance(key, c) <= threshold) std::memset(p, 0, 4);
        }
    }
}

// MARK: Copies, three tolerances

// The hue in steps of 255 (a sixth of the circle): the difference of the two other components is
// not divided by the chroma, so a colour of low chroma stays near the middle of its sixth.
int hueInSteps(const RGB& k)
{
    const int max = k.max();
    if (max == k.min()) return 0;
    // The order of these tests decides ties, unlike in hueInChromaUnits: (100, 100, 50) gives 460
    // as green but would give 50 as red.
    if (max == k.g) return 510 + (k.b - k.r);
    if (max == k.b) return 1020 + (k.r - k.g);
    return (k.g - k.b) + (k.g < k.b ? 1530 : 0);
}

struct HCLKey {
    RGB color;
    int chroma, lightness, hue;
    explicit HCLKey(const RGB& k)
        : color(k)
        , chroma(k.max() - k.min())
        , lightness((k.max() + k.min()) / 2)
        , hue(hueInSteps(k))
    {
    }
};

struct Tolerances {
    int hue, chroma, lightness;
};

// The three limits apply independently, so a close hue cannot make up for a distant lightness.
// Lightness is halved with the same truncation as in HCLKey; the two must stay alike for equal
// colours to differ by 0.
bool withinTolerances(const HCLKey& key, const Tolerances& t, const RGB& p)
{
    const int pMax = p.max(), pMin = p.min();
    const int pChroma = pMax - pMin;
    int hue = 0;
    if (pChroma != 0 && key.chroma != 0) {
        hue = std::abs(hueInSteps(p) - key.hue);
        // Takes the short way round: hues 10 and 1520 differ by 1510, which becomes 20. Capping at
        // 255 then lets a full hue tolerance accept every hue.
        if (hue > 765) hue = 1530 - hue;
        hue = std::min(hue, 255);
    }
    return hue <= t.hue && std::abs(pChroma - key.chroma) <= t.chroma
        && std::abs((pMax + pMin) / 2 - key.lightness) <= t.lightness;
}

template <class From, bool fromPremultiplied, class To> void writePixel(uint8_t* d, const uint8_t* s)
{
    // With equal layouts and a premultiplied source the bytes are already in their final form.
    if constexpr (fromPremultiplied && std::is_same_v<From, To>) {
        std::memcpy(d, s, 4);
    } else {
        const uint8_t a = s[From::A];
        // The row stays null for a premultiplied source, and put then returns the value without
        // touching it. Alpha itself is never multiplied.
        const uint8_t* row = fromPremultiplied ? nullptr : kMultiplication.data() + a * 256;
        auto put = [&](uint8_t v) { return fromPremultiplied ? v : row[v]; };
        d[To::A] = a;
        d[To::R] = put(s[From::R]);
        d[To::G] = put(s[From::G]);
        d[To::B] = put(s[From::B]);
    }
}

template <class From, bool fromPremultiplied, class To>
void copyRemoving(uint8_t* destination, int32_t destinationBytesPerRow, const uint8_t* source,
    int32_t sourceBytesPerRow, int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue,
    float hueTolerance, float chromaTolerance, float lightnessTolerance)
{
    // Rounding to whole steps means a tolerance from about 0.998 up counts as 255 and one below
    // about 0.00196 as 0.
    const Tolerances t {
        int(std::lroundf(heldTolerance(hueTolerance) * 255)),
        int(std::lroundf(heldTolerance(chromaTolerance) * 255)),
        int(std::lroundf(heldTolerance(lightnessTolerance) * 255)),
    };
    // Comes before the source check because it reads neither the source nor the width.
    if (t.hue == 255 && t.chroma == 255 && t.lightness == 255) {
        // Everything goes, padding included.
        if (destination && int64_t(height) * destinationBytesPerRow > 0)
            std::memset(destination, 0, size_t(int64_t(height) * destinationBytesPerRow));
        return;
    }
    if (!destination || !source || int64_t(height) * sourceBytesPerRow <= 0 || int64_t(width) * 4 <= 0) return;

    const RGB keyColor { red, green, blue };
    // Lets the loop skip the hue arithmetic when only equal colours are to go.
    const bool exact = t.hue == 0 && t.chroma == 0 && t.lightness == 0;
    const HCLKey key(keyColor);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + int64_t(y) * sourceBytesPerRow;
        uint8_t* d = destination + int64_t(y) * destinationBytesPerRow;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            // Transparent pixels are written as zeros instead of skipped, since the destination
            // may hold old bytes.
            bool clear = s[From::A] == 0;
            if (!clear) {
                const RGB c = colorOf<From, fromPremultiplied>(s);
                clear = c == keyColor || (!exact && withinTolerances(key, t, c));
            }
            // A kept pixel is written from the source bytes, not from the demultiplied colour, so
            // comparing adds no rounding loss.
            if (clear)
                std::memset(d, 0, 4);
            else
                writePixel<From, fromPremultiplied, To>(d, s);
        }
    }
}

} // namespace

namespace {
constexpr std::array<const uint8_t*, 256> kMultiplicationRows = rowsOf<kMultiplication>();
constexpr std::array<const uint8_t*, 256> kDemultiplicationRows = rowsOf<kDemultiplication>();
} // namespace

// The header's extern declaration gives these const pointers external linkage. Their initialisers
// are constant expressions, so they are set before any dynamic initialisation runs.
const uint8_t* const* const KX8BitMultiplicationTable = kMultiplicationRows.data();
const uint8_t* const* const KX8BitDemultiplicationTable = kDemultiplicationRows.data();

void KXBitmapARGB8888PremultipliedRemoveColor(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow,
    uint8_t red, uint8_t green, uint8_t blue, float tolerance)
{
    removeInPlace<ARGB>(data, width, height, bytesPerRow, red, green, blue, tolerance);
}

void KXBitmapBGRA8888PremultipliedRemoveColor(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow,
    uint8_t red, uint8_t green, uint8_t blue, float tolerance)
{
    removeInPlace<BGRA>(data, width, height, bytesPerRow, red, green, blue, tolerance);
}

// The flag describes the source only; the destination is premultiplied in each case.
#define KX_COPY_REMOVING(name, From, premultiplied, To)                                                                \
    void name(uint8_t* destination, int32_t destinationBytesPerRow, const uint8_t* source, int32_t sourceBytesPerRow,  \
        int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue, float hueTolerance,                   \
        float chromaTolerance, float lightnessTolerance)                                                               \
    {                                                                                                                  \
        copyRemoving<From, premultiplied, To>(destination, destinationBytesPerRow, source, sourceBytesPerRow, width,   \
            height, red, green, blue, hueTolerance, chromaTolerance, lightnessTolerance);                              \
    }

// Names put the destination layout first, while the arguments put the source first. Swapping the
// two layouts would still compile and exchange the channels.
KX_COPY_REMOVING(KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888, ARGB, false, BGRA)
KX_COPY_REMOVING(KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888, BGRA, false, BGRA)
KX_COPY_REMOVING(KXBitmapARGB8888PremultipliedCopyRemovingColorFromBGRA8888, BGRA, false, ARGB)
KX_COPY_REMOVING(KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888, ARGB, false, ARGB)
KX_COPY_REMOVING(KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied, ARGB, true, BGRA)
KX_COPY_REMOVING(KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied, BGRA, true, BGRA)
KX_COPY_REMOVING(KXBitmapARGB8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied, BGRA, true, ARGB)
KX_COPY_REMOVING(KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied, ARGB, true, ARGB)

#undef KX_COPY_REMOVING
