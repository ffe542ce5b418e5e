// A bitmap representation: pixels in memory of its own, in a layout described as the platform's
// NSBitmapImageRep describes it (our stand-in for that class): pixels wide and high, bits per
// sample, samples per pixel, alpha, a colour-space name, bitmap format flags, bytes per row and
// bits per pixel. Samples are meshed (one plane); multi-byte samples are big-endian.
//
// Bitmaps come from image files (decoded through the graphics layer: PNG, JPEG, GIF, TIFF,
// BMP, first frame) or are made empty in a given layout and drawn into; they draw and encode
// through a graphics-layer image over their own bytes (quorCGImage, see
// NSBitmapImageRep+KXExtensions.h), so what is drawn or encoded is always the current pixels.
#pragma once

#include "deckcore/util/KXImageRep.h"
#include "platform/foundation/Error.h"

#include <memory>

// Bitmap format flags.
enum : uint32_t {
    KXAlphaFirstBitmapFormat = 1,
    KXAlphaNonpremultipliedBitmapFormat = 2,
    KXFloatingPointSamplesBitmapFormat = 4,
};

// The platform's bitmap file types (the values stored and passed around).
enum class KXBitmapImageFileType : int { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

// Encoding property: JPEG quality from 0 to 1 (a number).
inline constexpr const char* KXImageCompressionFactor = "NSImageCompressionFactor";

class KXBitmapImageRep : public KXImageRep {
    QUOR_OBJECT(KXBitmapImageRep, KXImageRep)
public:
    // Zeroed memory of its own. `bytesPerRow` 0: the least whole number of bytes; `bitsPerPixel`
    // 0: bits per sample × samples per pixel. Null for a layout that is inconsistent or
    // unsupported: no pixels, bits per sample other than 1, 2, 4, 8, 16 (or 32 with floating-point
    // samples), 1 to 5 samples (alpha needs at least 2), planar samples, rows or pixels too short,
    // or more than 1 GiB of pixels. The size in points is the pixel size.
    static plat::Ref<KXBitmapImageRep> create(int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
        int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName,
        uint32_t bitmapFormat = 0, int64_t bytesPerRow = 0, int64_t bitsPerPixel = 0);
    // Decodes an image file: 8-bit RGB or RGBA with straight alpha in the device RGB space, its
    // size in points its pixel size. Null with `error` set (Cocoa domain, corrupt file) when
    // the bytes cannot be decoded, truncated files included.
    [[nodiscard]] static plat::Ref<KXBitmapImageRep> createWithData(
        const plat::Data& fileBytes, plat::Error* error = nullptr);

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
    // an error). `properties` may hold KXImageCompressionFactor for JPEG.
    [[nodiscard]] plat::Data representationUsingType(
        KXBitmapImageFileType type, const plat::Dictionary& properties = {}, plat::Error* error = nullptr) const;

    bool draw(plat::GraphicsContext& context) const override;
    plat::Ref<KXImageRep> copy() const override;

    KXBitmapImageRep() = default;

protected:
    ~KXBitmapImageRep() override = default;

private:
    std::unique_ptr<uint8_t[]> pixels_;
    int64_t samplesPerPixel_ = 0, bitsPerPixel_ = 0, bytesPerRow_ = 0;
    uint32_t bitmapFormat_ = 0;
};
