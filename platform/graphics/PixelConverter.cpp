/*
 * Converts pixels between the many layouts an image can have and 32-bit words of premultiplied
 * ARGB in sRGB. planOf turns a PixelLayout into an ordered list of bit fields, which the general
 * read and write loops walk; common 8-bit layouts take shortcuts before that. readCoverage handles
 * masks itself and goes through readPremultiplied for other images. The read and write functions
 * do not check the layout, so valid() or isWritable() must hold beforehand.
 * convertRGBToSRGBInPlace stands apart and works on plain 8-bit samples.
 */
#include "platform/graphics/PixelConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// A mask's sample counts as Color. Skip is for bits that take up room but are ignored on reading
// and written as all ones.
enum class Role : uint8_t { Color, Alpha, Skip };

// The fields of one pixel from the most significant bits down, after the byte order has been
// undone. Only the first count entries mean anything, and colorIndex only where the role is Color.
struct FieldPlan {
    size_t count = 0;
    size_t bits[8] = {};
    Role role[8] = {};
    size_t colorIndex[8] = {};
};

// For example, 16 bits a pixel with three 5-bit colours and NoneSkipFirst gives a skipped field of
// 1 bit, then colours 0, 1 and 2 of 5 bits each.
FieldPlan planOf(const PixelLayout& L)
{
    FieldPlan p;
    auto add = [&](size_t bits, Role role, size_t ci = 0) {
        p.bits[p.count] = bits;
        p.role[p.count] = role;
        p.colorIndex[p.count] = ci;
        ++p.count;
    };
    if (L.isMask) {
        add(L.bitsPerComponent, Role::Color);
        return p;
    }
    if (L.alpha == ImageAlphaInfo::Only) {
        add(L.bitsPerComponent, Role::Alpha);
        return p;
    }
    bool skip = L.alpha == ImageAlphaInfo::NoneSkipFirst || L.alpha == ImageAlphaInfo::NoneSkipLast;
    bool hasExtra = L.alpha != ImageAlphaInfo::None;
    if (hasExtra && L.alphaFirst()) add(L.alphaBits(), skip ? Role::Skip : Role::Alpha);
    // The arrays of the plan have eight slots, hence the bound here and on the trailing alpha.
    for (size_t c = 0; c < L.colorComponents && p.count < 8; ++c) add(L.bitsPerComponent, Role::Color, c);
    if (hasExtra && !L.alphaFirst() && p.count < 8) add(L.alphaBits(), skip ? Role::Skip : Role::Alpha);
    return p;
}

bool isPremultiplied(ImageAlphaInfo a)
{
    return a == ImageAlphaInfo::PremultipliedFirst || a == ImageAlphaInfo::PremultipliedLast;
}
bool isStraight(ImageAlphaInfo a) { return a == ImageAlphaInfo::First || a == ImageAlphaInfo::Last; }

// Spaces whose values go to sRGB by a linear map (so premultiplied values may be converted
// as they are).
bool linearToSRGB(const ColorSpace* s)
{
    // A null space answers false, so code behind this test may dereference the pointer.
    return s && (s->isSRGBCompatible() || (s->isDeviceSpace() && s->model() != ColorSpaceModel::CMYK));
}

// Swapping is its own inverse, so the same function serves reading and writing. A length that is
// not a multiple of the unit is left alone, as are the big-endian and default orders.
void orderBytes(uint8_t* b, size_t n, uint32_t order)
{
    if (order == BitmapInfo::ByteOrder16Little && n % 2 == 0)
        for (size_t i = 0; i < n; i += 2) std::swap(b[i], b[i + 1]);
    else if (order == BitmapInfo::ByteOrder32Little && n % 4 == 0)
        for (size_t i = 0; i < n; i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
}

// Where the fields of a 32-bit pixel of four 8-bit fields lie in memory: the byte of red, green,
// blue, alpha and the skipped field (4 for a field the pixel does not have).
struct ByteFields {
    // 4 lies just past the pixel's bytes, so `< 4` tests whether the field exists.
    size_t r = 0, g = 0, b = 0, a = 4, skip = 4;
};

ByteFields byteFieldsOf(const PixelLayout& L, const FieldPlan& plan)
{
    ByteFields f;
    for (size_t k = 0; k < plan.count && k < 4; ++k) {
        // Field k is byte k in big-endian order. In 32-bit little-endian order alpha-first pixels
        // lie as B G R A, with alpha at byte 3; in 16-bit little-endian order neighbouring bytes
        // change places.
        const size_t where = L.byteOrder == BitmapInfo::ByteOrder32Little ? 3 - k
            : L.byteOrder == BitmapInfo::ByteOrder16Little                ? (k ^ 1)
                                                                          : k;
        if (plan.role[k] == Role::Alpha)
            f.a = where;
        else if (plan.role[k] == Role::Skip)
            f.skip = where;
        else
            (plan.colorIndex[k] == 0 ? f.r : plan.colorIndex[k] == 1 ? f.g : f.b) = where;
    }
    return f;
}

// Raw field values of pixel x of a row.
void readRaw(const PixelLayout& L, const FieldPlan& plan, const uint8_t* row, size_t x, uint64_t* raw)
{
    size_t bpp = L.bitsPerPixel;
    if (bpp < 8) {
        size_t off = x * bpp;
        // The leftmost pixel sits in the highest bits: with 2 bits a pixel, x = 3 gives off 6 and
        // a shift of 0, the lowest two bits of the byte. Such pixels have a single field, so only
        // raw[0] is set.
        raw[0] = (row[off / 8] >> (8 - off % 8 - bpp)) & ((1u << bpp) - 1);
        return;
    }
    size_t n = bpp / 8;
    // At most 16 bytes are read (the widest layout, four float components); only mask pixels
    // can be wider, and their one sample lies in the first bytes.
    uint8_t b[16];
    size_t held = std::min<size_t>(n, 16);
    // Copying leaves the source row untouched by the byte swap that follows.
    std::memcpy(b, row + x * n, held);
    orderBytes(b, held, L.byteOrder);
    // After the reordering each float is four bytes, most significant first; the bits are passed
    // on unchanged and normalize reinterprets them.
    if (L.isFloat) {
        for (size_t k = 0; k < plan.count; ++k)
            raw[k]
                = uint64_t(b[4 * k]) << 24 | uint64_t(b[4 * k + 1]) << 16 | uint64_t(b[4 * k + 2]) << 8 | b[4 * k + 3];
        return;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 8; ++i) v = v << 8 | b[i];
    // The fields are read from the top of the (at most eight) bytes held in v.
    size_t pos = 8 * std::min<size_t>(n, 8);
    for (size_t k = 0; k < plan.count; ++k) {
        // For fields of 1, 5, 5 and 5 bits in 16, pos goes from 16 to 15, 10, 5 and 0. Spare bits
        // below the last field are never looked at.
        pos -= plan.bits[k];
        // Shifting a 64-bit value by 64 is undefined, hence the separate case.
        uint64_t mask = plan.bits[k] >= 64 ? ~0ull : ((1ull << plan.bits[k]) - 1);
        raw[k] = (v >> pos) & mask;
    }
}

double normalize(const PixelLayout& L, uint64_t raw, size_t bits)
{
    if (L.isFloat) {
        uint32_t u = uint32_t(raw);
        float f;
        std::memcpy(&f, &u, 4);
        // NaN and infinities become 0 so that they cannot spread through the decode and colour
        // arithmetic.
        return std::isfinite(f) ? double(f) : 0.0;
    }
    // The largest value of the field maps to 1, so a 5-bit sample is divided by 31. A field of no
    // bits would give a maximum of 0, which the next line keeps out of the division.
    double maxv = double((1ull << bits) - 1);
    return maxv > 0 ? double(raw) / maxv : 0.0;
}

// Out-of-range values are clamped before rounding; 0.5 gives 127.5 and rounds up to 128.
uint32_t toByte(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// v × a / 255 rounded to the nearest integer, for v and a from 0 to 255 (never a tie).
inline uint32_t multiplyAlpha(uint32_t v, uint32_t a)
{
    // Divides by 255 without a division: 200 × 128 + 128 is 25728, adding its high part 100 gives
    // 25828, and the shift gives 100, the rounding of 100.39.
    uint32_t t = v * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Row loops for the layouts the picture decoders and Cairo give, 8-bit sRGB samples without a
// decode array. Each answers what the general path answers for the same pixels.

// Three bytes a pixel, R G B.
void readRGB24(const uint8_t* row, uint32_t* out, size_t width)
{
    for (size_t x = 0; x < width; ++x, row += 3)
        out[x] = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
}

// Four bytes a pixel, R G B A, alpha not premultiplied.
void readStraightRGBA(const uint8_t* row, uint32_t* out, size_t width)
{
    for (size_t x = 0; x < width; ++x, row += 4) {
        uint32_t a = row[3];
        // Opaque and fully transparent pixels get what the multiplication would give; the branches
        // only save the work.
        if (a == 255) {
            out[x] = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
        } else if (a == 0) {
            out[x] = 0;
        } else {
            out[x]
                = a << 24 | multiplyAlpha(row[0], a) << 16 | multiplyAlpha(row[1], a) << 8 | multiplyAlpha(row[2], a);
        }
    }
}

// Cairo's own words (premultiplied ARGB in host order); colour above alpha is taken down to it.
void readNativeARGB(const uint8_t* row, uint32_t* out, size_t width)
{
    // memcpy because the row need not be aligned for 32-bit access. The words are then corrected
    // in place.
    std::memcpy(out, row, width * 4);
    for (size_t x = 0; x < width; ++x) {
        uint32_t p = out[x], a = p >> 24;
        if (a == 255) continue;
        uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        // Premultiplied colour may not exceed its alpha; pack keeps the same rule for the other
        // paths.
        if (r > a || g > a || b > a) out[x] = a << 24 | std::min(r, a) << 16 | std::min(g, a) << 8 | std::min(b, a);
    }
}

// Premultiplied A R G B bytes (big-endian words, the working layout of the painting tools): Cairo's
// words byte-swapped; colour above alpha is taken down to it.
void readBigEndianARGB(const uint8_t* row, uint32_t* out, size_t width)
{
    for (size_t x = 0; x < width; ++x, row += 4) {
        // Assembled from single bytes, so the result does not depend on the host's byte order.
        const uint32_t a = row[0], r = std::min<uint32_t>(row[1], a), g = std::min<uint32_t>(row[2], a),
                       b = std::min<uint32_t>(row[3], a);
        out[x] = a << 24 | r << 16 | g << 8 | b;
    }
}

// Cairo's words without alpha (the top byte ignored).
void readNativeRGB(const uint8_t* row, uint32_t* out, size_t width)
{
    std::memcpy(out, row, width * 4);
    for (size_t x = 0; x < width; ++x) out[x] |= 0xFF000000u;
}

using RowReader = void (*)(const uint8_t* row, uint32_t* out, size_t width);

// The row loop for an 8-bit RGB layout in an sRGB space, or null for the general path.
RowReader rowReaderFor(const PixelLayout& L)
{
    // The samples of an indexed image are palette indices, not colours, so no row loop fits them.
    // The caller has already checked for 8-bit samples, no decode array and an RGB space.
    if (L.colorComponents != 3 || L.indexed) return nullptr;
    // The byte order is not consulted: orderBytes leaves a three-byte pixel as it is, so the
    // general path ignores it too.
    if (L.bitsPerPixel == 24 && L.alpha == ImageAlphaInfo::None) return readRGB24;
    if (L.bitsPerPixel != 32) return nullptr;
    if (L.alpha == ImageAlphaInfo::Last && L.byteOrder == BitmapInfo::ByteOrderDefault) return readStraightRGBA;
    if (L.alpha == ImageAlphaInfo::PremultipliedFirst
        && (L.byteOrder == BitmapInfo::ByteOrderDefault || L.byteOrder == BitmapInfo::ByteOrder32Big))
        return readBigEndianARGB;
    // These two loops copy whole words, which is right only when the host stores words the way the
    // image does. On other hosts the byte-wise loop in readPremultiplied takes these layouts.
    if constexpr (std::endian::native == std::endian::little) {
        if (L.byteOrder == BitmapInfo::ByteOrder32Little) {
            if (L.alpha == ImageAlphaInfo::PremultipliedFirst) return readNativeARGB;
            if (L.alpha == ImageAlphaInfo::NoneSkipFirst) return readNativeRGB;
        }
    }
    return nullptr;
}

uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Rounding or stray input can leave a colour above alpha, so it is capped here to keep the
    // word valid as premultiplied.
    r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
    return a << 24 | r << 16 | g << 8 | b;
}

} // namespace

// Only records and derives; whether the combination makes sense is left to valid(). A mask drops
// its colour space's components and its alpha setting, so its one sample is the only field.
PixelLayout PixelLayout::make(
    size_t bpc, size_t bpp, size_t bytesPerRow, const ColorSpace* space, uint32_t bitmapInfo, bool isMask)
{
    PixelLayout L;
    L.bitsPerComponent = bpc;
    L.bitsPerPixel = bpp;
    L.bytesPerRow = bytesPerRow;
    L.isMask = isMask;
    L.colorComponents = isMask || !space ? 0 : space->numberOfComponents();
    L.alpha = isMask ? ImageAlphaInfo::None : alphaInfoOf(bitmapInfo);
    L.byteOrder = byteOrderOf(bitmapInfo);
    L.isFloat = !isMask && (bitmapInfo & BitmapInfo::FloatComponents);
    L.indexed = space && space->model() == ColorSpaceModel::Indexed;
    return L;
}

size_t PixelLayout::fields() const
{
    if (isMask || alpha == ImageAlphaInfo::Only) return 1;
    return colorComponents + (alpha != ImageAlphaInfo::None ? 1 : 0);
}

size_t PixelLayout::alphaBits() const
{
    if (alpha == ImageAlphaInfo::None) return 0;
    if (alpha == ImageAlphaInfo::Only) return bitsPerComponent;
    size_t colorBits = colorComponents * bitsPerComponent;
    // Alpha, or the skipped field, gets whatever the colours leave: 32 - 3 × 8 is 8 and 16 - 3 × 5
    // is 1. The comparison prevents the unsigned subtraction from wrapping.
    return bitsPerPixel > colorBits ? bitsPerPixel - colorBits : 0;
}

bool PixelLayout::alphaFirst() const
{
    return alpha == ImageAlphaInfo::PremultipliedFirst || alpha == ImageAlphaInfo::First
        || alpha == ImageAlphaInfo::NoneSkipFirst;
}

// Establishes what the loops rely on: whole-byte pixels or a single field within a byte, at most
// four colours, and fields that fit the 64-bit word readRaw and writePremultiplied build.
bool PixelLayout::valid() const
{
    size_t bpc = bitsPerComponent, bpp = bitsPerPixel;
    if (isFloat) {
        if (bpc != 32) return false;
    } else if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 5 && bpc != 8 && bpc != 16) {
        return false;
    }
    // A mask pixel smaller than a byte must be exactly its sample; a larger one may have padding,
    // but must be whole bytes.
    if (isMask) return bpc <= 8 && bpc != 5 && bpp >= bpc && (bpp < 8 ? bpp == bpc : bpp % 8 == 0);
    if (uint32_t(alpha) > 7) return false;
    if (alpha == ImageAlphaInfo::Only) {
        if (colorComponents != 0) return false;
    } else if (colorComponents == 0 || colorComponents > 4) {
        return false;
    }
    if (indexed && (bpc > 8 || isFloat)) return false;
    if (bpp < 8) {
        // readRaw extracts just one field from a pixel below 8 bits, so several fields or padding
        // cannot be allowed here.
        if ((bpp != 1 && bpp != 2 && bpp != 4) || fields() != 1 || bpp != bpc) return false;
    } else if (bpp % 8 != 0 || bpp > (isFloat ? 128u : 64u)) {
        return false;
    }
    // Without alpha, spare bits are allowed and stay below the colours.
    if (alpha == ImageAlphaInfo::None) return bpp >= colorComponents * bpc;
    if (alpha == ImageAlphaInfo::Only) return bpp >= bpc;
    size_t ab = alphaBits();
    if (isFloat) return ab == 32;
    // Alpha may be narrower than a colour, as the single bit beside three 5-bit colours, but not
    // absent or wider.
    return ab >= 1 && ab <= bpc;
}

// x0 and y0 count pixels in the source, while out receives the rectangle from its own first word.
// outStride counts words, L.bytesPerRow bytes.
void PixelConverter::readPremultiplied(const PixelLayout& L, const uint8_t* data, const ColorSpace* space,
    std::span<const double> decode, size_t x0, size_t y0, size_t width, size_t height, uint32_t* out, size_t outStride)
{
    const bool fastSpace = linearToSRGB(space);
    // Fast paths for the layouts drawn most.
    if (decode.empty() && !L.isFloat && !L.isMask && L.bitsPerComponent == 8) {
        if (RowReader read = fastSpace && space->model() == ColorSpaceModel::RGB ? rowReaderFor(L) : nullptr) {
            const size_t bytesPerPixel = L.bitsPerPixel / 8;
            for (size_t y = 0; y < height; ++y)
                read(data + (y0 + y) * L.bytesPerRow + x0 * bytesPerPixel, out + y * outStride, width);
            return;
        }
        if (L.alpha == ImageAlphaInfo::Only && L.bitsPerPixel == 8) {
            for (size_t y = 0; y < height; ++y) {
                const uint8_t* row = data + (y0 + y) * L.bytesPerRow + x0;
                uint32_t* o = out + y * outStride;
                // An alpha-only pixel becomes black with that alpha.
                for (size_t x = 0; x < width; ++x) o[x] = uint32_t(row[x]) << 24;
            }
            return;
        }
        if (fastSpace && L.colorComponents == 1 && L.alpha == ImageAlphaInfo::None && L.bitsPerPixel == 8) {
            for (size_t y = 0; y < height; ++y) {
                const uint8_t* row = data + (y0 + y) * L.bytesPerRow + x0;
                uint32_t* o = out + y * outStride;
                // The multiplication copies the gray into three bytes: 0x80 becomes 0x808080.
                for (size_t x = 0; x < width; ++x) o[x] = 0xFF000000u | uint32_t(row[x]) * 0x010101u;
            }
            return;
        }
        // Takes the 32-bit RGB layouts for which rowReaderFor has no loop, using byte positions
        // worked out once for the image.
        if (fastSpace && L.colorComponents == 3 && L.bitsPerPixel == 32 && !L.indexed) {
            const ByteFields f = byteFieldsOf(L, planOf(L));
            bool straight = isStraight(L.alpha);
            for (size_t y = 0; y < height; ++y) {
                const uint8_t* row = data + (y0 + y) * L.bytesPerRow + x0 * 4;
                uint32_t* o = out + y * outStride;
                for (size_t x = 0; x < width; ++x, row += 4) {
                    // A pixel without alpha, including one with a skipped byte, is opaque.
                    uint32_t a = f.a < 4 ? row[f.a] : 255;
                    uint32_t r = row[f.r], g = row[f.g], b = row[f.b];
                    // Adding 127 rounds to nearest, since 255 is odd and no ties occur; the
                    // results agree with multiplyAlpha.
                    if (straight) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
                    o[x] = pack(a, r, g, b);
                }
            }
            return;
        }
    }

    FieldPlan plan = planOf(L);
    size_t n = L.colorComponents;
    bool hasAlpha = alphaInfoHasAlpha(L.alpha);
    bool premultiplied = isPremultiplied(L.alpha);
    // One row at a time, so that the colour conversion is called once a row. The sizes keep at
    // least one component per pixel, even for alpha-only images.
    std::vector<double> comps(width * std::max<size_t>(n, 1)), alphas(width), rgb(width * 3);
    uint64_t raw[8];
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = data + (y0 + y) * L.bytesPerRow;
        for (size_t x = 0; x < width; ++x) {
            readRaw(L, plan, row, x0 + x, raw);
            double a = 1;
            for (size_t k = 0; k < plan.count; ++k) {
                if (plan.role[k] == Role::Alpha) {
                    a = normalize(L, raw[k], plan.bits[k]);
                    // The decode pair for alpha follows those of the colours, so for RGB it is
                    // used only when there are at least 8 numbers.
                    if (decode.size() >= 2 * (n + 1)) a = decode[2 * n] + a * (decode[2 * n + 1] - decode[2 * n]);
                } else if (plan.role[k] == Role::Color) {
                    size_t c = plan.colorIndex[k];
                    double v;
                    if (L.indexed) {
                        // An index is kept as a whole number instead of being scaled to 0..1. With
                        // 4-bit samples and decode [15, 0], raw 5 becomes 15 + 5/15 × -15 = 10.
                        v = double(raw[k]);
                        if (decode.size() >= 2)
                            v = decode[0] + v / double((1u << plan.bits[k]) - 1) * (decode[1] - decode[0]);
                    } else {
                        v = normalize(L, raw[k], plan.bits[k]);
                        // A decode pair of [1, 0] inverts the component: 0.25 becomes 0.75.
                        // Components without a full pair keep their value.
                        if (decode.size() >= 2 * (c + 1)) v = decode[2 * c] + v * (decode[2 * c + 1] - decode[2 * c]);
                    }
                    comps[x * n + c] = v;
                }
            }
            alphas[x] = hasAlpha ? std::clamp(a, 0.0, 1.0) : 1.0;
            // A conversion that is not linear needs the real colour, so alpha is divided out here
            // and multiplied back after it. At alpha 0 there is nothing to recover and the
            // division is skipped.
            if (premultiplied && !fastSpace && alphas[x] > 0)
                for (size_t c = 0; c < n; ++c) comps[x * n + c] /= alphas[x];
        }
        if (n == 0) {
            std::fill(rgb.begin(), rgb.end(), 0.0);
        } else if (space) {
            space->convertToSRGB(comps.data(), width, rgb.data());
        } else {
            for (size_t x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k) rgb[x * 3 + k] = comps[x * n + std::min<size_t>(k, n - 1)];
        }
        uint32_t* o = out + y * outStride;
        for (size_t x = 0; x < width; ++x) {
            double a = alphas[x];
            // Colours that stayed premultiplied through a linear conversion must not be multiplied
            // by alpha a second time.
            double m = (premultiplied && fastSpace) ? 1.0 : a;
            o[x] = pack(toByte(a), toByte(rgb[x * 3] * m), toByte(rgb[x * 3 + 1] * m), toByte(rgb[x * 3 + 2] * m));
        }
    }
}

// Gives one byte of coverage per pixel. In a mask a decoded sample of 0 means full coverage and 1
// none, hence the inversions; for other images coverage is the luminance, or the alpha where there
// are no colours.
void PixelConverter::readCoverage(const PixelLayout& L, const uint8_t* data, const ColorSpace* space,
    std::span<const double> decode, size_t x0, size_t y0, size_t width, size_t height, uint8_t* out, size_t outStride)
{
    if (L.isMask) {
        FieldPlan plan = planOf(L);
        uint64_t raw[8];
        double d0 = decode.size() >= 2 ? decode[0] : 0, d1 = decode.size() >= 2 ? decode[1] : 1;
        // The shortcut matches the general formula: for a byte s, 1 - s/255 scaled back is 255 -
        // s.
        bool plain8 = L.bitsPerComponent == 8 && L.bitsPerPixel == 8 && d0 == 0 && d1 == 1;
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = data + (y0 + y) * L.bytesPerRow;
            uint8_t* o = out + y * outStride;
            if (plain8) {
                for (size_t x = 0; x < width; ++x) o[x] = uint8_t(255 - row[x0 + x]);
                continue;
            }
            for (size_t x = 0; x < width; ++x) {
                readRaw(L, plan, row, x0 + x, raw);
                double v = d0 + normalize(L, raw[0], plan.bits[0]) * (d1 - d0);
                // With decode [1, 0] v is already the inverted sample, so the coverage follows the
                // sample itself.
                o[x] = uint8_t(toByte(1 - v));
            }
        }
        return;
    }
    std::vector<uint32_t> argb(width);
    for (size_t y = 0; y < height; ++y) {
        // Requests a single row each time, so a buffer of one row is enough. Luminance is taken
        // from premultiplied colour, so transparent pixels count as dark.
        readPremultiplied(L, data, space, decode, x0, y0 + y, width, 1, argb.data(), width);
        uint8_t* o = out + y * outStride;
        for (size_t x = 0; x < width; ++x) {
            uint32_t p = argb[x];
            o[x] = L.colorComponents == 0 ? uint8_t(p >> 24) : luminance((p >> 16) & 255, (p >> 8) & 255, p & 255);
        }
    }
}

namespace {

// Whether the space's conversion to sRGB gives back every value of a probe of the colour cube (a
// lattice through it, every gray and every level of each primary) within one level. sRGB profiles
// pass, also those that tabulate the curve (as most embedded ones do, which Little CMS answers a
// level off here and there); a profile of another gamut or curve fails within the first batch,
// the lattice (gamma 2.2 over sRGB's primaries is 9 levels off near black).
bool convertsAsSRGB(const ColorSpace& space)
{
    std::vector<double> in, out;
    auto batchComesBack = [&] {
        out.resize(in.size());
        space.convertToSRGB(in.data(), in.size() / 3, out.data());
        // The comparison is made on bytes, since only differences that would show in 8-bit output
        // matter; a single value off by more than one level ends the probe.
        for (size_t i = 0; i < in.size(); ++i)
            if (std::abs(int(toByte(out[i])) - int(toByte(in[i]))) > 1) return false;
        in.clear();
        return true;
    };
    // Steps of 51 give six levels per channel, 0 to 255, and so 216 colours.
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b = 0; b <= 255; b += 51) in.insert(in.end(), { r / 255.0, g / 255.0, b / 255.0 });
    if (!batchComesBack()) return false;
    for (int v = 0; v <= 255; ++v) {
        const double level = v / 255.0;
        // Four colours per level: the gray, then red, green and blue alone.
        in.insert(in.end(), { level, level, level, level, 0, 0, 0, level, 0, 0, 0, level });
    }
    return batchComesBack();
}

} // namespace

// Returns true only if the pixels were rewritten; on false they are untouched and can be taken as
// sRGB only if the space is one of those that need no conversion. Colours are converted as stored
// without looking at alpha, so they must not be premultiplied; a fourth byte is left as it is.
bool PixelConverter::convertRGBToSRGBInPlace(const ColorSpace& space, uint8_t* pixels, size_t count, bool hasAlpha)
{
    if (space.model() != ColorSpaceModel::RGB || space.isSRGBCompatible() || space.isDeviceSpace()) return false;
    // The probe costs several conversions' worth of work, so it comes after the cheap tests.
    if (count == 0 || convertsAsSRGB(space)) return false;
    // In runs, so that the conversion's set-up is paid once a run and the components of a run in
    // doubles stay small whatever the picture's size.
    constexpr size_t kRun = 4096;
    const size_t stride = hasAlpha ? 4 : 3;
    std::vector<double> in(kRun * 3), rgb(kRun * 3);
    for (size_t start = 0; start < count; start += kRun) {
        // The last run may be shorter: 10000 pixels are done as 4096, 4096 and 1808.
        const size_t n = std::min(kRun, count - start);
        uint8_t* run = pixels + start * stride;
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < 3; ++k) in[i * 3 + k] = run[i * stride + k] / 255.0;
        space.convertToSRGB(in.data(), n, rgb.data());
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < 3; ++k) run[i * stride + k] = uint8_t(toByte(rgb[i * 3 + k]));
    }
    return true;
}

// Narrower than valid(): the writer emits whole bytes, integer fields, and only gray, RGB or
// alpha. Indexed layouts are out because it has no step that finds a palette entry for a colour.
bool PixelConverter::isWritable(const PixelLayout& L)
{
    if (!L.valid() || L.isFloat || L.isMask || L.indexed) return false;
    if (L.bitsPerPixel < 8) return false;
    if (L.alpha == ImageAlphaInfo::Only) return true;
    return L.colorComponents == 1 || L.colorComponents == 3;
}

// The counterpart of readPremultiplied, with inStride in words. It takes no colour space, so the
// sRGB values are stored without conversion.
void PixelConverter::writePremultiplied(const PixelLayout& L, uint8_t* data, size_t x0, size_t y0, size_t width,
    size_t height, const uint32_t* in, size_t inStride)
{
    if (L.bitsPerComponent == 8 && L.bitsPerPixel == 8) {
        bool alphaOnly = L.alpha == ImageAlphaInfo::Only;
        for (size_t y = 0; y < height; ++y) {
            uint8_t* row = data + (y0 + y) * L.bytesPerRow + x0;
            const uint32_t* p = in + y * inStride;
            for (size_t x = 0; x < width; ++x) {
                uint32_t v = p[x];
                // A gray pixel without alpha keeps the luminance of the premultiplied colour, as
                // if it lay over black.
                row[x] = alphaOnly ? uint8_t(v >> 24) : luminance((v >> 16) & 255, (v >> 8) & 255, v & 255);
            }
        }
        return;
    }
    FieldPlan plan = planOf(L);
    bool straight = isStraight(L.alpha);
    // The layouts drawn most (8-bit RGB with alpha or a skipped byte, premultiplied, in any order):
    // each byte is one of the word's.
    if (!straight && !L.isFloat && !L.indexed && L.bitsPerComponent == 8 && L.bitsPerPixel == 32
        && L.colorComponents == 3 && plan.count == 4) {
        const ByteFields f = byteFieldsOf(L, plan);
        if (f.a == 0 && f.r == 1 && f.g == 2 && f.b == 3) {
            // A R G B bytes: each word in big-endian order.
            for (size_t y = 0; y < height; ++y) {
                uint8_t* o = data + (y0 + y) * L.bytesPerRow + x0 * 4;
                const uint32_t* p = in + y * inStride;
                if constexpr (std::endian::native == std::endian::big) {
                    std::memcpy(o, p, width * 4);
                } else {
                    for (size_t x = 0; x < width; ++x) {
                        // On a little-endian host the word lies in memory as B G R A; the swap
                        // turns it round. memcpy is used because the row need not be aligned.
                        const uint32_t v = __builtin_bswap32(p[x]);
                        std::memcpy(o + x * 4, &v, 4);
                    }
                }
            }
            return;
        }
        for (size_t y = 0; y < height; ++y) {
            uint8_t* o = data + (y0 + y) * L.bytesPerRow + x0 * 4;
            const uint32_t* p = in + y * inStride;
            for (size_t x = 0; x < width; ++x, o += 4) {
                const uint32_t v = p[x];
                o[f.r] = uint8_t(v >> 16);
                o[f.g] = uint8_t(v >> 8);
                o[f.b] = uint8_t(v);
                if (f.a < 4) o[f.a] = uint8_t(v >> 24);
                if (f.skip < 4) o[f.skip] = 255;
            }
        }
        return;
    }
    size_t nbytes = L.bitsPerPixel / 8;
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = data + (y0 + y) * L.bytesPerRow;
        const uint32_t* p = in + y * inStride;
        for (size_t x = 0; x < width; ++x) {
            uint32_t v = p[x];
            uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) /
            // 128 = 199. The cap covers colours above alpha, and alpha 0 is left out to avoid
            // dividing by zero.
            if (straight && a > 0 && a < 255)
                r = std::min(255u, (r * 255 + a / 2) / a), g = std::min(255u, (g * 255 + a / 2) / a),
                b = std::min(255u, (b * 255 + a / 2) / a);
            // Computed after alpha has been divided out, so straight layouts store the gray of the
            // real colour.
            uint32_t gray = luminance(r, g, b);
            uint64_t word = 0;
            for (size_t k = 0; k < plan.count; ++k) {
                uint32_t value8;
                switch (plan.role[k]) {
                case Role::Alpha:
                    value8 = a;
                    break;
                case Role::Skip:
                    value8 = 255;
                    break;
                case Role::Color:
                default:
                    value8 = L.colorComponents == 1 ? gray
                        : plan.colorIndex[k] == 0   ? r
                        : plan.colorIndex[k] == 1   ? g
                                                    : b;
                    break;
                }
                uint64_t maxv = (1ull << plan.bits[k]) - 1;
                // Scales 0..255 to the field's range with rounding: 128 in 5 bits is (128 × 31 +
                // 127) / 255 = 16. Each field pushes the earlier ones up, so the first ends in the
                // highest bits, where readRaw looks for it.
                word = word << plan.bits[k] | (uint64_t(value8) * maxv + 127) / 255;
            }
            size_t used = 0;
            for (size_t k = 0; k < plan.count; ++k) used += plan.bits[k];
            // Three 8-bit fields in a 32-bit pixel use 24 bits and move up by 8, matching readRaw,
            // which counts from the top.
            word <<= (L.bitsPerPixel - used); // unused low bits stay zero
            uint8_t bytes[8];
            // The bytes are laid out most significant first, and orderBytes then puts them in the
            // image's order. Eight are enough because valid() limits integer pixels to 64 bits.
            for (size_t i = 0; i < nbytes; ++i) bytes[i] = uint8_t(word >> (8 * (nbytes - 1 - i)));
            orderBytes(bytes, nbytes, L.byteOrder);
            std::memcpy(row + (x0 + x) * nbytes, bytes, nbytes);
        }
    }
}

} // namespace plat
