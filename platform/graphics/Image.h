// Images: immutable pixels with the description of their layout (size, bits per component and
// per pixel, bytes per row, colour space, bitmap info, decode array), read from a data
// provider, and image masks (one component of coverage samples: a decoded 0 paints, 1 does
// not). Images also come from image files (PNG, JPEG, GIF, TIFF, BMP through gdk-pixbuf, and
// nothing else: see createWithData) and encode to PNG, JPEG and TIFF.
//
// Rows are stored top row first, as in the files; drawn into a rectangle, the first row lands
// at the rectangle's top (its maximum y in the original's y-up space).
//
// Any layout the original accepts for images can be described; drawing converts it to
// premultiplied sRGB pixels (cached when the provider's bytes cannot change). Supported to
// draw: 1, 2, 4, 8 and 16 bits per gray or colour component, 5-bit RGB in 16 bits, 32-bit
// float components, gray, RGB, CMYK, Lab, indexed and ICC spaces, every alpha placement and
// byte order.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {

enum class ImageFileType { PNG, JPEG, TIFF, GIF, BMP, Unknown };

class Image : public Object {
    QUOR_OBJECT(Image, Object)
public:
    // Null when the layout is inconsistent (too few bytes per row or in the provider, an
    // unsupported component size, a colour space that does not fit the alpha information).
    static Ref<Image> create(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
        size_t bytesPerRow, Ref<ColorSpace> space, uint32_t bitmapInfo, Ref<DataProvider> provider,
        std::span<const double> decode = {}, bool shouldInterpolate = true,
        RenderingIntent intent = RenderingIntent::Default);
    // A mask of 1, 2, 4 or 8 bits per component (one component per pixel).
    static Ref<Image> createMask(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
        size_t bytesPerRow, Ref<DataProvider> provider, std::span<const double> decode = {},
        bool shouldInterpolate = true);
    // The part of the image inside `rect` (pixel units, origin at the top-left pixel), made
    // integral and cut to the image; null when nothing is left.
    Ref<Image> createWithImageInRect(const Rect& rect) const;
    // The same pixels described in another space with as many components; null otherwise.
    Ref<Image> createCopyWithColorSpace(Ref<ColorSpace> space) const;

    // The most pixels a decoded picture may have: 2^27, a 16384 × 8192 picture (512 MiB as
    // 8-bit RGBA), room for the largest photographs and scans. Files come from other people's
    // machines and a few bytes can declare any size: the declared size is learnt before any
    // pixels are made, and a picture above this is refused.
    static constexpr uint64_t MaxDecodedPixels = uint64_t(1) << 27;

    // Decodes an image file's bytes (the first frame of an animation). Only the file types that
    // fileTypeOfData recognises are decoded (PNG, JPEG, GIF, TIFF, BMP); other data, a picture
    // that cannot be decoded, or one declaring more than MaxDecodedPixels gives null with
    // `error` set (Cocoa domain: FileReadCorruptFileError, FileReadTooLargeError for the size).
    [[nodiscard]] static Ref<Image> createWithData(const Data& fileBytes, Error* error = nullptr);
    [[nodiscard]] static Ref<Image> createWithFile(const std::string& path, Error* error = nullptr);
    static ImageFileType fileTypeOfData(const Data& fileBytes);
    // Encodes to PNG, JPEG or TIFF (quality 0…1 for JPEG). JPEG has no alpha: transparent
    // pixels come out as if drawn over black.
    [[nodiscard]] Data encode(ImageFileType type, double quality = 0.9, Error* error = nullptr) const;
    [[nodiscard]] bool writeToFile(
        const std::string& path, ImageFileType type, double quality = 0.9, Error* error = nullptr) const;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bpc_; }
    size_t bitsPerPixel() const { return bpp_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    ColorSpace* colorSpace() const { return space_.get(); }
    uint32_t bitmapInfo() const { return bitmapInfo_; }
    ImageAlphaInfo alphaInfo() const { return alphaInfoOf(bitmapInfo_); }
    DataProvider* dataProvider() const { return provider_.get(); }
    const std::vector<double>& decode() const { return decode_; }
    bool shouldInterpolate() const { return interpolate_; }
    RenderingIntent renderingIntent() const { return intent_; }
    bool isMask() const { return mask_; }

    // The pixels as premultiplied sRGB, one host-order ARGB word per pixel, rows top-down
    // (for a mask: black with the mask's coverage as alpha).
    std::vector<uint32_t> copyPremultipliedPixels() const;
    // The same words written into `out`, `outStride` words a row: what drawing the image at its
    // pixel size onto a clear bitmap of Cairo's layout leaves. False, with nothing written, when
    // the image's bytes cannot be read.
    bool readPremultipliedPixels(uint32_t* out, size_t outStride) const;
    // The coverage of each pixel, one byte per pixel, rows top-down: for a mask 255 where it
    // paints; for an image its alpha times its luminance (how it acts as a clipping mask).
    std::vector<uint8_t> copyCoverage() const;

    std::string description() const override;

    struct Cache;
    Cache& cache() const { return *cache_; }
    // Where the pixels start inside the provider's rows (non-zero for sub-images).
    size_t originX() const { return x0_; }
    size_t originY() const { return y0_; }

    Image();

protected:
    ~Image() override;

private:
    // What create and createMask share: the layout checked against the provider's bytes.
    static Ref<Image> createChecked(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
        size_t bytesPerRow, Ref<ColorSpace> space, uint32_t bitmapInfo, bool isMask, Ref<DataProvider> provider,
        std::span<const double> decode, bool shouldInterpolate, RenderingIntent intent);

    size_t width_ = 0, height_ = 0, bpc_ = 0, bpp_ = 0, bytesPerRow_ = 0;
    Ref<ColorSpace> space_;
    uint32_t bitmapInfo_ = 0;
    Ref<DataProvider> provider_;
    std::vector<double> decode_;
    bool interpolate_ = true;
    RenderingIntent intent_ = RenderingIntent::Default;
    bool mask_ = false;
    size_t x0_ = 0, y0_ = 0;
    std::unique_ptr<Cache> cache_;
};

} // namespace plat
