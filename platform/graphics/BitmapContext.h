// Bitmap contexts: drawing into pixels in memory, the caller's or the context's own.
//
// Coordinates follow the original: the origin is the lower-left corner of the bitmap and y
// grows upwards, one unit per pixel. Memory holds the rows top row first, so the point (0, 0)
// is the first pixel of the LAST row in memory; drawing the rectangle (0, 0, 1, 1) colours that
// pixel.
//
// Layouts (bits per component, bits per pixel, colour space, alpha information, byte order):
//   - native, drawn straight into memory: 8/32 RGB premultiplied-first or skip-first in
//     host-order 32-bit words (BitmapInfo::Native, BitmapInfo::NativeOpaque); 8/8 alpha-only
//     (no colour space) when the rows are a multiple of 4 bytes;
//   - by conversion (drawing goes into an internal Cairo surface, brought up to date from memory
//     before each drawing operation and written back after it, over the area it touches): 8/8
//     gray, 16/16 gray, 5/16 RGB skip-first, 8/32 RGB with alpha first or last, premultiplied or
//     skipped, in either byte order, 16/64 RGB premultiplied-last or skip-last, and alpha-only
//     rows of any length.
// Converted layouts keep 8 bits of precision per component while drawing. CMYK, indexed and
// floating-point layouts are refused (null), as are straight (non-premultiplied) alpha layouts.
//
// A converted context may defer its write-back (setDefersWriteBack): the internal surface then
// stays the newest copy, each area is brought in from memory once after the memory last changed
// and written back only when the memory is asked for, so many small operations over one area
// convert it once instead of twice each. While deferring:
//   - data() writes back what is pending and takes the memory as changed by the caller: the
//     next operations bring their areas in from it again;
//   - bytes() writes back what is pending, for reading only;
//   - flush(), createImage(), the end of the deferral and the context's end write back;
//   - memory written behind the context's back after an operation, through a pointer taken
//     before it, is not seen until memoryDidChange() says so.
#pragma once

#include "platform/graphics/GraphicsContext.h"

#include <functional>
#include <vector>

namespace plat {

class BitmapContext : public GraphicsContext {
    QUOR_OBJECT(BitmapContext, GraphicsContext)
public:
    // Runs with the memory when the context no longer needs it (at once when no context could
    // be made over it).
    using ReleaseCallback = std::function<void(void* data)>;

    // `data` null: the context allocates zeroed memory (its own, freed with it, after the
    // release callback if one is given). `bytesPerRow` 0: the least whole number of 32-bit
    // words per row. `space` null only for alpha-only layouts. Null for unsupported layouts.
    static Ref<BitmapContext> create(void* data, size_t width, size_t height, size_t bitsPerComponent,
        size_t bytesPerRow, Ref<ColorSpace> space, uint32_t bitmapInfo, ReleaseCallback release = {});

    // The memory. While the write-back is deferred, brought up to date and taken as written by
    // the caller (see above).
    void* data() const;
    // The memory brought up to date, for reading only.
    const void* bytes() const;
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bpc_; }
    size_t bitsPerPixel() const { return bpp_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    ColorSpace* colorSpace() const { return space_.get(); }
    uint32_t bitmapInfo() const { return bitmapInfo_; }
    ImageAlphaInfo alphaInfo() const { return alphaInfoOf(bitmapInfo_); }
    // Whether drawing goes straight into the memory (no conversion).
    bool drawsDirectly() const { return direct_; }

    // Defers the write-back of a converted context (no effect on one that draws directly); ending
    // the deferral writes back what is pending.
    void setDefersWriteBack(bool defer);
    bool defersWriteBack() const { return defers_; }
    // Says that the memory was written behind the context's back: the next operations bring
    // their areas in from it again.
    void memoryDidChange();

    // An image of the pixels as they are now (a copy).
    Ref<Image> createImage() const;

    void flush() override;
    std::string description() const override;

    BitmapContext();

protected:
    ~BitmapContext() override;
    void willDrawInArea(long x, long y, long width, long height) override;
    void didDrawInArea(long x, long y, long width, long height) override;
    bool deviceExtent(long& width, long& height) const override;

private:
    bool setUp();
    void copyIn(long x, long y, long w, long h);
    void copyOut(long x, long y, long w, long h);
    void writeBack() const;
    void bringInStaleTiles(long x, long y, long w, long h);
    bool clampToBitmap(long& x, long& y, long& w, long& h) const;

    void* data_ = nullptr;
    bool ownsData_ = false;
    size_t width_ = 0, height_ = 0, bpc_ = 0, bpp_ = 0, bytesPerRow_ = 0;
    Ref<ColorSpace> space_;
    uint32_t bitmapInfo_ = 0;
    ReleaseCallback release_;
    bool direct_ = false;
    void* surface_ = nullptr; // cairo_surface_t
    void* cairo_ = nullptr; // cairo_t
    // Deferred write-back: per square of the surface (kDirtySide) whether it was drawn in since
    // the last write-back, and the list of those squares; per larger square (kStaleSide) whether
    // the memory is newer than the surface.
    bool defers_ = false;
    mutable std::vector<uint8_t> dirtyTiles_;
    mutable std::vector<uint32_t> dirtyList_;
    std::vector<uint8_t> staleTiles_;
    size_t staleCount_ = 0;
};

} // namespace plat
