/*
 * Packs a stroke style into a key of 64-bit words and turns such a key back into text. The builder
 * scales width and dashes by the transform's axis lengths, quantises them to the caller's unit and
 * appends a packed style word; the describer reads the words by position and undoes the
 * quantising. Both sides rely on the same word order and bit shifts, so they have to change
 * together. The unit is not stored in the key, so the caller must supply the same one again.
 */
#include "basekit/graphics/CGEBitmapCache.h"

#include "platform/runtime/Format.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kCapShift = 60;
constexpr int kJoinShift = 62;
constexpr int kExponentShift = 49;
constexpr uint64_t kMantissaMask = (uint64_t(1) << kExponentShift) - 1;
constexpr uint64_t kExponentMask = 0x7FF;
constexpr double kMantissaScale = double(uint64_t(1) << kExponentShift);

// A quantity in units, to the nearest integer; values that are no number count as 0 and the
// rest are held within what a word can take.
uint64_t quantise(double value, double unit)
{
    // With a unit of 1/256, widths 1 and 1.001 give 256 and 256.256 and both round to 256. A zero
    // unit gives an infinity, or NaN for 0/0, which the next line handles.
    double q = value / unit;
    if (!std::isfinite(q)) return std::isnan(q) ? 0 : q > 0 ? uint64_t(INT64_MAX) : uint64_t(INT64_MIN);
    // The limit lies just under 2^63 (about 9.223e18), because llround has no defined result
    // beyond the range of its type.
    if (q >= 9.2e18) return uint64_t(INT64_MAX);
    if (q <= -9.2e18) return uint64_t(INT64_MIN);
    return uint64_t(std::llround(q));
}

// Negative quantities, such as a negative dash phase, are stored in two's complement; the signed
// cast brings the sign back.
double unquantise(uint64_t word, double unit) { return double(int64_t(word)) * unit; }

uint64_t styleWord(plat::LineCap cap, plat::LineJoin join, double miterLimit)
{
    uint64_t word = uint64_t(cap) << kCapShift | uint64_t(join) << kJoinShift;
    // Other joins leave the limit out, so round joins that differ only in their miter limit share
    // a key.
    if (join == plat::LineJoin::Miter) {
        // A limit of at least 1 keeps the exponent at 1 or more, and DBL_MAX gives 1024, so it
        // fits the 11-bit field without a sign.
        double limit = std::isnan(miterLimit) ? 1 : std::min(std::max(miterLimit, 1.0), DBL_MAX);
        int exponent = 0;
        // A limit of 10 splits into 0.625 and exponent 4, since 0.625 * 16 = 10.
        double mantissa = std::frexp(limit, &exponent);
        // A mantissa just under 1 can round up to 2^49, which would spill into the exponent bits;
        // the minimum holds it at the largest mantissa.
        uint64_t scaled = std::min(uint64_t(std::llround(mantissa * kMantissaScale)), kMantissaMask);
        word |= (uint64_t(exponent) & kExponentMask) << kExponentShift | scaled;
    }
    return word;
}

} // namespace

plat::Data CGEBitmapCacheCreateLineInfoKey(plat::LineCap lineCap, plat::LineJoin lineJoin, const double* dashLengths,
    size_t dashCount, double unit, double lineWidth, double miterLimit, double dashPhase,
    const plat::AffineTransform& transform)
{
    // Only the length of each axis counts, so a rotation by itself does not change the key beyond
    // rounding: a = 0, b = 2 scales by 2 just as a = 2, b = 0 does.
    double xScale = std::hypot(transform.a, transform.b);
    double yScale = std::hypot(transform.c, transform.d);
    // Without dashes the phase is left out as well, so solid strokes that differ only in phase
    // share a key.
    if (dashCount < 2 || !dashLengths) dashCount = 0;
    std::vector<uint64_t> words;
    words.reserve(4 + (dashCount ? 2 + 2 * dashCount : 0));
    words.push_back(quantise(lineWidth * xScale, unit));
    words.push_back(quantise(lineWidth * yScale, unit));
    words.push_back(dashCount);
    if (dashCount) {
        words.push_back(quantise(dashPhase * xScale, unit));
        words.push_back(quantise(dashPhase * yScale, unit));
        for (size_t i = 0; i < dashCount; ++i) {
            words.push_back(quantise(dashLengths[i] * xScale, unit));
            words.push_back(quantise(dashLengths[i] * yScale, unit));
        }
    }
    words.push_back(styleWord(lineCap, lineJoin, miterLimit));
    return plat::Data(words.data(), words.size() * sizeof(uint64_t));
}

std::optional<std::string> CGEBitmapCacheCopyLineInfoKeyDescription(const plat::Data& key, double unit)
{
    size_t count = key.size() / sizeof(uint64_t);
    if (key.empty() || key.size() % sizeof(uint64_t) != 0 || count < 4) return std::nullopt;
    std::vector<uint64_t> words(count);
    // Copied out because the key's bytes need not be aligned for 64-bit reads.
    std::memcpy(words.data(), key.bytes(), key.size());
    uint64_t dashes = words[2];
    if (dashes != 0 && (dashes > (count - 6) / 2 || count != 6 + 2 * dashes)) return std::nullopt;
    if (dashes == 0 && count != 4) return std::nullopt;

    uint64_t style = words.back();
    static const char* const kCaps[] = { "butt", "round", "square", "unknown" };
    // The two-bit mask yields 0 to 3, and the table has an entry for each.
    const char* cap = kCaps[(style >> kCapShift) & 3];
    std::string join;
    switch ((style >> kJoinShift) & 3) {
    case 0: {
        double mantissa = double(style & kMantissaMask) / kMantissaScale;
        int exponent = int((style >> kExponentShift) & kExponentMask);
        join = plat::format("miter (%.3f)", { std::ldexp(mantissa, exponent) });
        break;
    }
    case 1:
        join = "round";
        break;
    case 2:
        join = "bevel";
        break;
    default:
        join = "unknown";
        break;
    }
    std::string dash = "none";
    if (dashes) {
        // Lengths 4 and 2 with phase 0 and no scaling read "{0.000, 0.000}->{4.000, 4.000}-{2.000,
        // 2.000}".
        dash = plat::format("{%.3f", { unquantise(words[3], unit) })
            + plat::format(", %.3f}->", { unquantise(words[4], unit) });
        for (uint64_t i = 0; i < dashes; ++i) {
            bool last = i + 1 == dashes;
            dash += plat::format("{%.3f", { unquantise(words[5 + 2 * i], unit) });
            dash += plat::format(last ? ", %.3f}" : ", %.3f}-", { unquantise(words[6 + 2 * i], unit) });
        }
    }
    // The widths shown are already scaled by the transform; the original line width cannot be
    // recovered from the key.
    return plat::format("width: {%.3f, %.3f}, cap: %s, join: %@, dash: %@",
        { unquantise(words[0], unit), unquantise(words[1], unit), cap, join, dash });
}
