// A bitmap representation: pixels in memory of its own, in a layout described as the platform's
// NSBitmapImageRep describes it (our stand-in for that class): pixels wide and high, bits per
// sample, samples per pixel, alpha, a colour-space name, bitmap format flags, bytes per row and
// bits per pixel. Samples are meshed (one plane); multi-byte samples are big-endian.
//
// Bitmaps come from image files (decoded through the graphics layer: PNG, JPEG, GIF, TIFF,
// BMP, first frame) or are made empty in a given layout and drawn into; they draw and encode
// through a graphics-layer image over their own bytes (graphicsImage), so what is drawn or
// encoded is always the current pixels.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageRep.h"

#include <memory>
#include <string_view>
#include <vector>

namespace plat {

class Color;

// Bitmap format flags.
enum : uint32_t {
    AlphaFirstBitmapFormat = 1,
    AlphaNonpremultipliedBitmapFormat = 2,
    FloatingPointSamplesBitmapFormat = 4,
};

// The platform's bitmap file types (the values stored and passed around).
enum class BitmapImageFileType : int { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

// Encoding property: JPEG quality from 0 to 1 (a number).
inline constexpr const char* ImageCompressionFactor = "NSImageCompressionFactor";

// How the pixel memory goes: delete[] for memory of the bitmap's own, else `release` of
// `owner` for memory a decoder handed over.
struct BitmapPixelRelease {
    void (*release)(void*) = nullptr;
    void* owner = nullptr;
    void operator()(uint8_t* pixels) const
    {
        if (release)
            release(owner);
        else
            delete[] pixels;
    }
};

class BitmapImageRep : public ImageRep {
    QUOR_OBJECT(BitmapImageRep, ImageRep)
public:
    // Zeroed memory of its own. `bytesPerRow` 0: the least whole number of bytes; `bitsPerPixel`
    // 0: bits per sample × samples per pixel. Null for a layout that is inconsistent or
    // unsupported: no pixels, bits per sample other than 1, 2, 4, 8, 16 (or 32 with floating-point
    // samples), 1 to 5 samples (alpha needs at least 2), planar samples, rows or pixels too short,
    // or more than 1 GiB of pixels. The size in points is the pixel size.
    static Ref<BitmapImageRep> create(int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
        int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName,
        uint32_t bitmapFormat = 0, int64_t bytesPerRow = 0, int64_t bitsPerPixel = 0);
    // Decodes an image file: 8-bit RGB or RGBA with straight alpha in the device RGB space, its
    // size in points its pixel size. A file with an embedded RGB profile other than sRGB has its
    // colours converted through the profile into sRGB values (what device RGB shows). Null with
    // `error` set (Cocoa domain, corrupt file) when the bytes cannot be decoded, truncated files
    // included.
    [[nodiscard]] static Ref<BitmapImageRep> createWithData(const Data& fileBytes, Error* error = nullptr);

    uint8_t* bitmapData() { return pixels_.get(); }
    const uint8_t* bitmapData() const { return pixels_.get(); }
    int64_t samplesPerPixel() const { return samplesPerPixel_; }
    int64_t bitsPerPixel() const { return bitsPerPixel_; }
    int64_t bytesPerRow() const { return bytesPerRow_; }
    bool isPlanar() const { return false; }
    uint32_t bitmapFormat() const { return bitmapFormat_; }
    // Bytes per row × pixels high.
    size_t byteCount() const { return size_t(bytesPerRow_) * size_t(pixelsHigh()); }

    // The pixels encoded as a file of `type` (PNG, JPEG or TIFF; the others answer empty data with
    // an error). `properties` may hold ImageCompressionFactor for JPEG.
    [[nodiscard]] Data representationUsingType(
        BitmapImageFileType type, const Dictionary& properties = {}, Error* error = nullptr) const;

    // MARK: The bitmap as a graphics-layer image

    // The graphics-layer colour space for a colour-space name; null for names outside this
    // table (and for the black names without `decode`). `decode` (when given) is cleared first
    // and set to {1, 0} (gray reversed) for the black names.
    //
    //   calibrated white  generic gray          calibrated black  generic gray, decode {1, 0}
    //   calibrated RGB    generic RGB           device white      device gray
    //   device black      device gray, {1, 0}   device RGB        device RGB
    //   device CMYK       device CMYK
    //
    // Before Tiger the calibrated names stood for the user's default spaces, here the device
    // ones: see setOlderReleaseQuery.
    static Ref<ColorSpace> colorSpaceForName(std::string_view colorSpaceName, std::vector<double>* decode);
    // Whether the calibrated names stand for the device spaces is asked of `query` (null: they
    // never do). The release level is the core's to know, and tests of the core may pretend an
    // older one; the core sets the query when its library loads.
    static void setOlderReleaseQuery(bool (*query)());

    // The bitmap info of the layout:
    //   alpha, first, straight: 4      alpha, first, premultiplied: 2
    //   alpha, last, straight: 3       alpha, last, premultiplied: 1
    //   no alpha, first: 6 (skip first)  no alpha, last: 5 (skip last)
    // plus 256 for floating-point samples.
    uint32_t graphicsBitmapInfo() const;
    // An image over the bitmap's own bytes (not copied: it shows what is drawn into the bitmap
    // later, and keeps the bitmap alive), with its colour space and decode array, interpolation
    // on. Null when the colour space is not one of the table or the layout makes no image.
    Ref<Image> graphicsImage() const;

    // Replaces each pixel's colour by mapping its gray level onto colours: level 0 onto `black`,
    // `midPoint` onto `mid`, level 1 onto `white`, linearly in between. The gray level is the
    // luminance of the straight (un-premultiplied) colour, (19595 R + 38470 G + 7471 B) / 2^16 of
    // 255; alpha is kept, and a premultiplied bitmap stays premultiplied. The colours are taken
    // in the bitmap's colour space (sRGB when they cannot be converted into it) and clamped to
    // 0 … 1; `midPoint` is clamped to 0.001 … 0.999 (not a number: 0.5). Only 8-bit RGBA and ARGB
    // bitmaps are mapped; other layouts, and a null colour, leave the pixels as they are.
    void colorizeByMappingGrayToColorBlackMappingWhiteMapping(
        double midPoint, const Color* mid, const Color* black, const Color* white);

    bool draw(GraphicsContext& context) const override;
    Ref<ImageRep> copy() const override;

    BitmapImageRep() = default;

protected:
    ~BitmapImageRep() override = default;

private:
    // create's checks and layout, without memory.
    static Ref<BitmapImageRep> createLaidOut(int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
        int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName, uint32_t bitmapFormat,
        int64_t bytesPerRow, int64_t bitsPerPixel);

    std::unique_ptr<uint8_t, BitmapPixelRelease> pixels_;
    int64_t samplesPerPixel_ = 0, bitsPerPixel_ = 0, bytesPerRow_ = 0;
    uint32_t bitmapFormat_ = 0;
};

} // namespace plat
