/*
 * Makes small pictures with an embedded colour profile, and the values to judge their display by.
 * Little CMS builds the profiles as bytes, gdk-pixbuf writes patches of colour to a PNG or JPEG,
 * and the file is decoded again to raw values that Little CMS converts to sRGB. RawPixels travels
 * through these steps. A failed step leaves empty bytes, which the final comparison counts as a
 * difference of 256.
 */
#include "tests/support/ProfiledPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>
#include <zlib.h>

namespace quortest {

namespace {

// Takes over the profile and closes it on each path, so the caller must not use the handle
// afterwards; a null profile gives an empty vector.
std::vector<uint8_t> bytesOf(cmsHPROFILE profile)
{
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    if (profile) cmsCloseProfile(profile);
    return bytes;
}

} // namespace

std::vector<uint8_t> wideGamutProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries { { 0.64, 0.33, 1 }, { 0.21, 0.71, 1 }, { 0.15, 0.06, 1 } };
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = { curve, curve, curve };
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copy of the curve, which the three channels share, so it is freed
    // once and before the profile is saved.
    cmsFreeToneCurve(curve);
    return bytesOf(profile);
}

std::vector<uint8_t> sRGBProfile() { return bytesOf(cmsCreate_sRGBProfile()); }

std::vector<uint8_t> tabulatedSRGBProfile()
{
    std::vector<cmsUInt16Number> table(1024);
    // Samples the sRGB decoding formula at 1024 even steps. Entry 41 is v = 0.0401, still on the
    // linear part, and gives 0.0401 / 12.92 * 65535, rounded to 203; entry 42 is past 0.04045 and
    // takes the power; entry 1023 is 65535.
    for (size_t i = 0; i < table.size(); ++i) {
        const double v = double(i) / double(table.size() - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[i] = cmsUInt16Number(std::lround(linear * 65535));
    }
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve* curves[3] = { curve, curve, curve };
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries { { 0.64, 0.33, 1 }, { 0.30, 0.60, 1 }, { 0.15, 0.06, 1 } };
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return bytesOf(profile);
}

std::vector<uint8_t> grayProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return bytesOf(profile);
}

RawPixels colourPatches(int width, int height, bool alpha)
{
    // Greens, cyans and yellows move most between the two gamuts; the primaries themselves clip to
    // sRGB's and move little.
    static const uint8_t kColours[][3] = {
        { 40, 180, 100 },
        { 100, 200, 150 },
        { 0, 160, 160 },
        { 200, 220, 60 },
        { 60, 120, 60 },
        { 255, 0, 0 },
        { 0, 255, 0 },
        { 0, 0, 255 },
        { 128, 40, 30 },
        { 30, 90, 200 },
        { 200, 140, 110 },
        { 120, 170, 230 },
        { 255, 255, 255 },
        { 128, 128, 128 },
        { 40, 40, 40 },
        { 230, 90, 200 },
    };
    constexpr size_t kCount = sizeof kColours / sizeof kColours[0];
    RawPixels out { width, height, alpha, {} };
    out.bytes.reserve(size_t(width) * size_t(height) * size_t(out.channels()));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each row of patches starts width / 8 + 1 colours after the one above. At width 64
            // the step is 9: the second row starts with colour 9, and its last patch, 9 + 7 = 16,
            // wraps to colour 0.
            const uint8_t* c = kColours[size_t(y / 8 * (width / 8 + 1) + x / 8) % kCount];
            out.bytes.insert(out.bytes.end(), c, c + 3);
            // Alpha ends at 255 - 191 = 64 on the right edge, so no pixel becomes fully
            // transparent. The max keeps a picture one pixel wide from dividing by zero.
            if (alpha) out.bytes.push_back(uint8_t(255 - 191 * x / std::max(1, width - 1)));
        }
    return out;
}

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift : { 24, 16, 8, 0 }) out.push_back(uint8_t(v >> shift));
}

// A PNG file with an iCCP chunk holding `profile` put right after its header chunk, where the
// format wants it (before the pixel data). gdk-pixbuf's PNG saver hands libpng the profile
// before the header, and libpng then refuses an RGB profile as one for a gray picture.
plat::Data withICCPChunk(const plat::Data& png, const std::vector<uint8_t>& profile)
{
    // The 8-byte signature, then the header chunk: 4 bytes of length, 4 of type, 13 of data and 4
    // of checksum, 33 in all.
    constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterHeader) return {};
    uLongf packedSize = compressBound(uLong(profile.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, profile.data(), uLong(profile.size()), 9) != Z_OK) return {};
    packed.resize(packedSize);
    // The profile's name, its terminator, the compression method (0: deflate), the packed profile.
    std::vector<uint8_t> body { 'i', 'C', 'C', 'P' };
    for (char c : std::string("ICC profile")) body.push_back(uint8_t(c));
    body.insert(body.end(), { 0, 0 });
    body.insert(body.end(), packed.begin(), packed.end());
    std::vector<uint8_t> out(png.bytes(), png.bytes() + kAfterHeader);
    // A chunk's length counts its data without the 4 letters of the type, while the checksum below
    // covers both. With 300 packed bytes, body holds 4 + 11 + 2 + 300 = 317 bytes and the length
    // written is 313.
    putBigEndian(out, uint32_t(body.size() - 4));
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    out.insert(out.end(), png.bytes() + kAfterHeader, png.bytes() + png.size());
    return plat::Data(std::move(out));
}

} // namespace

plat::Data encodeWithProfile(const RawPixels& pixels, const std::string& format, const std::vector<uint8_t>& profile)
{
    // The inner call passes an empty profile, so it takes the plain path below and the recursion
    // ends after one step.
    if (format == "png" && !profile.empty()) return withICCPChunk(encodeWithProfile(pixels, format, {}), profile);
    // The pixbuf borrows the pixels without copying them, so they must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.bytes.data(), GDK_COLORSPACE_RGB, pixels.alpha, 8, pixels.width,
        pixels.height, pixels.width * pixels.channels(), nullptr, nullptr);
    if (!pixbuf) return {};
    gchar* encoded = profile.empty() ? nullptr : g_base64_encode(profile.data(), profile.size());
    // The saver takes its options as two parallel arrays, each ended by a null, and the profile as
    // base64 text.
    std::vector<char*> keys, values;
    char iccKey[] = "icc-profile", qualityKey[] = "quality", best[] = "100";
    if (encoded) keys.push_back(iccKey), values.push_back(encoded);
    if (format == "jpeg") keys.push_back(qualityKey), values.push_back(best);
    keys.push_back(nullptr), values.push_back(nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool saved
        = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, format.c_str(), keys.data(), values.data(), &error);
    g_object_unref(pixbuf);
    g_free(encoded);
    if (error) g_error_free(error);
    if (!saved) return {};
    plat::Data file(buffer, size);
    g_free(buffer);
    return file;
}

RawPixels decodedValues(const plat::Data& file)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, file.bytes(), file.size(), nullptr);
    // The loader must be closed even after a failed write, so the call stands before ok in the
    // test.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    RawPixels out;
    if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        out.width = gdk_pixbuf_get_width(pixbuf);
        out.height = gdk_pixbuf_get_height(pixbuf);
        out.alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const size_t row = size_t(out.width) * size_t(out.channels());
        const size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
        // Rows may be padded up to the stride, so each is copied by itself, and before the loader,
        // which owns the pixbuf, is released.
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
        for (int y = 0; y < out.height; ++y)
            out.bytes.insert(out.bytes.end(), pixels + size_t(y) * stride, pixels + size_t(y) * stride + row);
    }
    g_object_unref(loader);
    return out;
}

RawPixels littleCMSToSRGB(const RawPixels& pixels, const std::vector<uint8_t>& profile)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsUInt32Number format = pixels.alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
    // A profile that cannot be opened, or one that does not fit RGB pixels, such as the gray one,
    // gives no transform. The flag carries alpha over, which the transform would otherwise leave
    // alone.
    cmsHTRANSFORM transform = from
        ? cmsCreateTransform(from, format, srgb, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA)
        : nullptr;
    RawPixels out = pixels;
    if (transform) {
        cmsDoTransform(transform, pixels.bytes.data(), out.bytes.data(), cmsUInt32Number(pixels.width * pixels.height));
        cmsDeleteTransform(transform);
    } else {
        // out began as a copy of the input, which must not pass for a converted picture.
        out.bytes.clear();
    }
    if (from) cmsCloseProfile(from);
    cmsCloseProfile(srgb);
    return out;
}

int largestChannelDifference(const RawPixels& a, const RawPixels& b)
{
    // 256 is one more than two 8-bit values can differ, so it cannot be mistaken for a measured
    // difference. Two empty pictures count as different too.
    if (a.width != b.width || a.height != b.height || a.alpha != b.alpha || a.bytes.size() != b.bytes.size()
        || a.bytes.empty())
        return 256;
    int largest = 0;
    const size_t channels = size_t(a.channels());
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        const int d = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
        // Remainder 3 occurs only with four channels, so pictures without alpha do not take this
        // branch.
        if (i % channels == 3 && d) return 256;
        largest = std::max(largest, d);
    }
    return largest;
}

} // namespace quortest
