/*
 * Keeps pictures as layouts over the bytes of a data provider, turns them into cairo surfaces, and
 * decodes and encodes image files through gdk-pixbuf. The checked factories compare the layout
 * with the provider's size first; crops then share the provider and differ by origin and size.
 * Readers hold an access to the provider while PixelConverter works on its bytes. Surfaces wrap
 * that memory where the layout allows, and otherwise hold converted pixels, cached in the image if
 * the provider is stable. Decoding goes through decodeImageFileRows, which writes into storage its
 * caller supplies.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/CairoSupport.h"
#include "platform/graphics/ImageFileIntegrity.h"
#include "platform/graphics/PixelConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>

namespace plat {

QUOR_DEFINE_CLASS(Image, "plat::Image")

Image::Image()
    : cache_(std::make_unique<Cache>())
{
}

Image::~Image() = default;

namespace {

// The layout describes the provider's full rows and knows nothing of a crop, so callers pass the
// image's origin to the converter separately.
PixelLayout layoutOf(const Image& image)
{
    return PixelLayout::make(image.bitsPerComponent(), image.bitsPerPixel(), image.bytesPerRow(), image.colorSpace(),
        image.bitmapInfo(), image.isMask());
}

bool fits(const PixelLayout& L, size_t width, size_t height, size_t x0, size_t y0, const DataProvider* provider)
{
    // A row has to reach the right edge of the area, not just hold its width, because x0 columns
    // are skipped first.
    if (L.bytesPerRow < L.minimumBytesPerRow(x0 + width)) return false;
    if (height == 0) return true;
    // The last row counts only up to its final pixel, so padding after it may be missing. If 10
    // pixels take 40 bytes and rows are 64 bytes apart, 3 rows need 2 × 64 + 40 = 168 bytes, not
    // 192.
    size_t need = (y0 + height - 1) * L.bytesPerRow + L.minimumBytesPerRow(x0 + width);
    return provider->size() >= need;
}

} // namespace

Ref<Image> Image::createChecked(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
    size_t bytesPerRow, Ref<ColorSpace> space, uint32_t bitmapInfo, bool isMask, Ref<DataProvider> provider,
    std::span<const double> decode, bool shouldInterpolate, RenderingIntent intent)
{
    // Images and masks both come through here. Any refusal answers null before an object exists,
    // and the origin is left at its default, since only crops move it.
    if (!provider || width == 0 || height == 0) return {};
    PixelLayout L = PixelLayout::make(bitsPerComponent, bitsPerPixel, bytesPerRow, space.get(), bitmapInfo, isMask);
    if (!L.valid() || !fits(L, width, height, 0, 0, provider.get())) return {};
    auto image = make<Image>();
    image->width_ = width;
    image->height_ = height;
    image->bpc_ = bitsPerComponent;
    image->bpp_ = bitsPerPixel;
    image->bytesPerRow_ = bytesPerRow;
    image->space_ = std::move(space);
    image->bitmapInfo_ = bitmapInfo;
    image->provider_ = std::move(provider);
    image->decode_.assign(decode.begin(), decode.end());
    image->interpolate_ = shouldInterpolate;
    image->intent_ = intent;
    image->mask_ = isMask;
    return image;
}

Ref<Image> Image::create(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
    Ref<ColorSpace> space, uint32_t bitmapInfo, Ref<DataProvider> provider, std::span<const double> decode,
    bool shouldInterpolate, RenderingIntent intent)
{
    if (space && space->model() == ColorSpaceModel::Pattern) return {};
    // Without a colour space the samples have no meaning as colour, so only alpha-only pixels may
    // omit it.
    if (!space && alphaInfoOf(bitmapInfo) != ImageAlphaInfo::Only) return {};
    return createChecked(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, std::move(space), bitmapInfo,
        false, std::move(provider), decode, shouldInterpolate, intent);
}

Ref<Image> Image::createMask(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
    size_t bytesPerRow, Ref<DataProvider> provider, std::span<const double> decode, bool shouldInterpolate)
{
    // A mask carries neither colour space nor bitmap info; the true flag is what tells the layout
    // how to read it.
    return createChecked(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, nullptr, 0, true,
        std::move(provider), decode, shouldInterpolate, RenderingIntent::Default);
}

Ref<Image> Image::createWithImageInRect(const Rect& rect) const
{
    // The rectangle is made integral and then cut to the image, so the sizes and offsets below are
    // whole, non-negative and within the provider's rows. That is why the layout is not checked
    // again.
    Rect r = rectIntersection(rectIntegral(rect), Rect(0, 0, double(width_), double(height_)));
    if (rectIsEmpty(r)) return {};
    auto image = make<Image>();
    image->width_ = size_t(r.size.width);
    image->height_ = size_t(r.size.height);
    image->bpc_ = bpc_;
    image->bpp_ = bpp_;
    image->bytesPerRow_ = bytesPerRow_;
    image->space_ = space_;
    image->bitmapInfo_ = bitmapInfo_;
    image->provider_ = provider_;
    image->decode_ = decode_;
    image->interpolate_ = interpolate_;
    image->intent_ = intent_;
    image->mask_ = mask_;
    // Origins add up, so a crop at column 5 of an image that itself starts at column 10 starts at
    // column 15 of the provider's rows.
    image->x0_ = x0_ + size_t(r.origin.x);
    image->y0_ = y0_ + size_t(r.origin.y);
    return image;
}

Ref<Image> Image::createCopyWithColorSpace(Ref<ColorSpace> space) const
{
    // The samples are kept and only read differently, so the new space must have as many
    // components as the old one. Masks have no space to replace.
    if (mask_ || !space || !space_ || space->numberOfComponents() != space_->numberOfComponents()
        || space->model() == ColorSpaceModel::Pattern)
        return {};
    // A crop of the full area serves as the copy. It gets its own empty cache from the
    // constructor, so no surface converted with the old space is carried over.
    auto image = createWithImageInRect(Rect(0, 0, double(width_), double(height_)));
    image->space_ = std::move(space);
    return image;
}

std::vector<uint32_t> Image::copyPremultipliedPixels() const
{
    // The zero fill is the result when the provider gives no bytes: the caller gets transparent
    // pixels of the full size, not an empty vector.
    std::vector<uint32_t> out(width_ * height_, 0);
    readPremultipliedPixels(out.data(), width_);
    return out;
}

// Writes alpha-first words, one per pixel; outStride counts pixels, not bytes. Answers false, with
// `out` untouched, when the provider gives no access.
bool Image::readPremultipliedPixels(uint32_t* out, size_t outStride) const
{
    auto bytes = provider_->access();
    if (!bytes) return false;
    PixelLayout L = layoutOf(*this);
    if (mask_) {
        std::vector<uint8_t> coverage(width_);
        for (size_t y = 0; y < height_; ++y) {
            PixelConverter::readCoverage(
                L, bytes.bytes(), nullptr, decode_, x0_, y0_ + y, width_, 1, coverage.data(), width_);
            // A mask has no colour, so its coverage becomes the alpha of black: coverage 128 gives
            // 0x80000000.
            for (size_t x = 0; x < width_; ++x) out[y * outStride + x] = uint32_t(coverage[x]) << 24;
        }
        return true;
    }
    PixelConverter::readPremultiplied(
        L, bytes.bytes(), space_.get(), decode_, x0_, y0_, width_, height_, out, outStride);
    return true;
}

std::vector<uint8_t> Image::copyCoverage() const
{
    // As in copyPremultipliedPixels, a provider without bytes yields zeros, here meaning no
    // coverage anywhere.
    std::vector<uint8_t> out(width_ * height_, 0);
    auto bytes = provider_->access();
    if (!bytes) return out;
    PixelConverter::readCoverage(
        layoutOf(*this), bytes.bytes(), space_.get(), decode_, x0_, y0_, width_, height_, out.data(), width_);
    return out;
}

std::string Image::description() const
{
    char buf[200];
    std::snprintf(buf, sizeof buf,
        "<Image %p: %zu x %zu, %zu bits per component, %zu bits per pixel, %zu bytes per row, bitmap info "
        "0x%x%s>",
        static_cast<const void*>(this), width_, height_, bpc_, bpp_, bytesPerRow_, bitmapInfo_, mask_ ? ", mask" : "");
    return buf;
}

// MARK: Cairo surfaces

namespace {

// What a wrapping surface must keep alive while cairo may read the pixels. Members are destroyed
// in reverse order, so the access ends before the provider's reference is dropped.
struct HeldBytes {
    Ref<DataProvider> provider;
    DataProvider::Access access;
};

// Cairo identifies user data by the address of its key, so the content does not matter.
const cairo_user_data_key_t kHeldBytesKey {};

void releaseHeld(void* p) { delete static_cast<HeldBytes*>(p); }

// A surface straight over the provider's memory, when the layout is Cairo's own.
CairoSurface wrapNative(const Image& image, bool coverage)
{
    // A decode array changes sample values and so needs a conversion. Cairo also wants rows a
    // multiple of 4 bytes apart, for A8 as well.
    if (!image.decode().empty() || image.bitsPerComponent() != 8 || image.bytesPerRow() % 4 != 0) return {};
    cairo_format_t format;
    size_t bytesPerPixel;
    if (coverage) {
        if (image.isMask() || image.alphaInfo() != ImageAlphaInfo::Only || image.bitsPerPixel() != 8) return {};
        format = CAIRO_FORMAT_A8, bytesPerPixel = 1;
    } else {
        if (image.isMask() || !image.colorSpace() || !image.colorSpace()->isSRGBCompatible()
            || image.bitsPerPixel() != 32)
            return {};
        if (image.bitmapInfo() == BitmapInfo::Native)
            format = CAIRO_FORMAT_ARGB32;
        else if (image.bitmapInfo() == BitmapInfo::NativeOpaque)
            format = CAIRO_FORMAT_RGB24;
        else
            return {};
        bytesPerPixel = 4;
    }
    // The access is opened here and kept in `held`, which frees it on each early return below.
    auto held = std::unique_ptr<HeldBytes>(new HeldBytes { image.dataProvider(), image.dataProvider()->access() });
    if (!held->access) return {};
    const uint8_t* start
        = held->access.bytes() + image.originY() * image.bytesPerRow() + image.originX() * bytesPerPixel;
    // A crop can shift the start off a 4-byte boundary: an A8 image cropped at column 1 starts one
    // byte late when its memory is aligned. Such an image goes through convert instead.
    if (reinterpret_cast<uintptr_t>(start) % 4) return {};
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(start), format, int(image.width()), int(image.height()), int(image.bytesPerRow()));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {};
    }
    // Ownership passes to the surface, and cairo calls releaseHeld when the last reference to it
    // goes. The surface can therefore outlive the image.
    cairo_surface_set_user_data(s, &kHeldBytesKey, held.release(), releaseHeld);
    return CairoSurface(s);
}

// Draws the image into a surface with memory of its own, so the provider's access can end with
// this function. There are three cases: coverage as A8, a mask as black with alpha, and anything
// else as premultiplied colour.
CairoSurface convert(const Image& image, bool coverage)
{
    auto bytes = image.dataProvider()->access();
    if (!bytes) return {};
    PixelLayout L = layoutOf(image);
    size_t w = image.width(), h = image.height();
    cairo_surface_t* s = cairo_image_surface_create(coverage ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {};
    }
    // Cairo requires a flush before its memory is written directly and a mark_dirty afterwards;
    // without the latter it could go on using what it knew of the old content.
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    size_t stride = size_t(cairo_image_surface_get_stride(s));
    if (coverage) {
        PixelConverter::readCoverage(
            L, bytes.bytes(), image.colorSpace(), image.decode(), image.originX(), image.originY(), w, h, data, stride);
    } else if (image.isMask()) {
        // The converter gives a mask's coverage as bytes while the surface holds words, so each
        // row goes through a small buffer and is widened.
        std::vector<uint8_t> cov(w);
        for (size_t y = 0; y < h; ++y) {
            PixelConverter::readCoverage(
                L, bytes.bytes(), nullptr, image.decode(), image.originX(), image.originY() + y, w, 1, cov.data(), w);
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (size_t x = 0; x < w; ++x) row[x] = uint32_t(cov[x]) << 24;
        }
    } else {
        // The converter counts its output stride in pixels, cairo in bytes, hence the division by
        // 4.
        PixelConverter::readPremultiplied(L, bytes.bytes(), image.colorSpace(), image.decode(), image.originX(),
            image.originY(), w, h, reinterpret_cast<uint32_t*>(data), stride / 4);
    }
    cairo_surface_mark_dirty(s);
    return CairoSurface(s);
}

CairoSurface surfaceFor(const Image& image, bool coverage)
{
    if (!image.dataProvider()) return {};
    if (CairoSurface wrapped = wrapNative(image, coverage)) return wrapped;
    // Bytes that may change cannot be cached, so an unstable provider is converted anew at each
    // call. Wrapping comes first because it needs no copy in either case.
    if (!image.dataProvider()->isStable()) return convert(image, coverage);
    Image::Cache& cache = image.cache();
    // The lock is held through the conversion, so two threads asking for the same surface do not
    // both make it. A failed conversion leaves the slot empty, and the next call tries again.
    std::lock_guard guard(cache.lock);
    CairoSurface& slot = coverage ? cache.coverage : cache.argb;
    if (!slot) slot = convert(image, coverage);
    return slot;
}

} // namespace

CairoSurface imageSurface(const Image& image) { return surfaceFor(image, false); }

CairoSurface imageCoverageSurface(const Image& image) { return surfaceFor(image, true); }

// MARK: Image files

ImageFileType Image::fileTypeOfData(const Data& d)
{
    // Each test checks the length before it reads, so empty or short data falls through to
    // Unknown. TIFF has two signatures, one for each byte order.
    const uint8_t* b = d.bytes();
    size_t n = d.size();
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFileType::PNG;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFileType::JPEG;
    if (n >= 4 && std::memcmp(b, "GIF8", 4) == 0) return ImageFileType::GIF;
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)) return ImageFileType::TIFF;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return ImageFileType::BMP;
    return ImageFileType::Unknown;
}

namespace {

// The name of gdk-pixbuf's loader for each file type this system reads. The loader is chosen
// here, never guessed by gdk-pixbuf from the first bytes: its other loaders (TGA, ICO, XPM,
// ANI, ...) take almost anything for their format and trust the sizes they read.
const char* loaderName(ImageFileType type)
{
    switch (type) {
    case ImageFileType::PNG:
        return "png";
    case ImageFileType::JPEG:
        return "jpeg";
    case ImageFileType::GIF:
        return "gif";
    case ImageFileType::TIFF:
        return "tiff";
    case ImageFileType::BMP:
        return "bmp";
    case ImageFileType::Unknown:
        break;
    }
    return nullptr;
}

// What the loader declares before it makes its pixels.
struct DeclaredSize {
    // Filled in by the size-prepared handler and read once the loader is closed. The flag
    // separates a refusal for size from other failures, which would otherwise look alike.
    int width = 0, height = 0;
    bool tooLarge = false;
};

void refuseLargePictures(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* declared = static_cast<DeclaredSize*>(data);
    declared->width = width;
    declared->height = height;
    // The product is taken in 64 bits: 70000 × 70000 is 4.9 billion and would overflow an int.
    if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) > Image::MaxDecodedPixels) {
        declared->tooLarge = true;
        // Asked for no pixels, the loaders stop before they allocate any.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

} // namespace

// The one way image files are decoded; `requireComplete` refuses files that end before their
// structure does (see ImageFileIntegrity.h).
bool decodeImageFileRows(const Data& fileBytes, Error* error, bool requireComplete, DecodedRows& rows)
{
    // Reports the reason and answers false, so each refusal is a single return. It does not
    // release the loader; once one exists, callers unref it first.
    auto fail = [&](int64_t code, const std::string& why) {
        setError(error, Error(CocoaErrorDomain, code, "The image could not be decoded: " + why));
        return false;
    };
    if (fileBytes.empty()) return fail(FileReadCorruptFileError, "no data");
    // gdk-pixbuf's BMP loader allocates the info header, the colour table and the gap before
    // the pixels at the sizes the file declares before it reads a byte of them: 34 bytes can
    // ask for 4 GB. Headers that the file cannot hold are refused before the loader sees them.
    const bool isBMP = Image::fileTypeOfData(fileBytes) == ImageFileType::BMP;
    // Stays empty for other formats, so the header size check further down concerns only BMP files
    // whose headers were read.
    const std::optional<BMPHeaders> bmp = isBMP ? readBMPHeaders(fileBytes) : std::nullopt;
    if (requireComplete) {
        std::string missing;
        if (isBMP ? !bmpFileIsComplete(bmp, &missing) : !imageFileIsComplete(fileBytes, &missing))
            return fail(FileReadCorruptFileError, missing + ".");
    }
    if (bmp && !bmpHeadersFitFile(*bmp))
        return fail(FileReadCorruptFileError, "the BMP headers are larger than the file");
    const char* name = loaderName(Image::fileTypeOfData(fileBytes));
    if (!name)
        return fail(FileReadCorruptFileError,
            "the data is none of the picture formats this system reads (PNG, JPEG, GIF, TIFF, BMP)");
    GError* gerror = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name, &gerror);
    if (!loader) {
        std::string why = gerror ? gerror->message : std::string("no ") + name + " reader";
        if (gerror) g_error_free(gerror);
        return fail(FileReadCorruptFileError, why);
    }
    DeclaredSize declared;
    // The handler writes into a local variable, which works because the signal is emitted during
    // the write and close calls below.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuseLargePictures), &declared);
    bool ok = gdk_pixbuf_loader_write(loader, fileBytes.bytes(), fileBytes.size(), &gerror);
    // Closing finishes decoding; it must happen even after a failed write.
    GError* closeError = nullptr;
    // The close call stands to the left of && so that it runs whatever `ok` is. After a failed
    // write its own error is not asked for, because gerror already holds the first cause.
    ok = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr) && ok;
    // The message is copied into a string before the errors that own it are freed. A write error
    // takes precedence over a close error.
    std::string why = gerror ? gerror->message : closeError ? closeError->message : "unknown format";
    if (gerror) g_error_free(gerror);
    if (closeError) g_error_free(closeError);
    // The pixbuf is borrowed from the loader and goes with it unless a reference is taken, so the
    // paths below unref the loader only when they are done with the pixels.
    GdkPixbuf* pixbuf = ok && !declared.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // A loader that never declared its size is held to the same limit afterwards.
    if (pixbuf
        && uint64_t(gdk_pixbuf_get_width(pixbuf)) * uint64_t(gdk_pixbuf_get_height(pixbuf)) > Image::MaxDecodedPixels) {
        declared = { gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), true };
        pixbuf = nullptr;
    }
    // Tested before the missing pixbuf, because a refused size also leaves none and should be
    // reported with its dimensions rather than with the loader's message.
    if (declared.tooLarge) {
        g_object_unref(loader);
        return fail(FileReadTooLargeError,
            "the picture is " + std::to_string(declared.width) + " × " + std::to_string(declared.height)
                + " pixels, more than the " + std::to_string(Image::MaxDecodedPixels) + " a picture may have");
    }
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8
        || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
        g_object_unref(loader);
        return fail(FileReadCorruptFileError, why);
    }
    size_t w = size_t(gdk_pixbuf_get_width(pixbuf)), h = size_t(gdk_pixbuf_get_height(pixbuf));
    size_t channels = size_t(gdk_pixbuf_get_n_channels(pixbuf));
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // The row arithmetic below assumes 4 bytes a pixel with alpha and 3 without; any other
    // combination is refused.
    if (channels != (alpha ? 4u : 3u)) {
        g_object_unref(loader);
        return fail(FileReadCorruptFileError, why);
    }
    const size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
    const size_t rowBytes = w * channels;
    guint length = 0;
    // Taking over the pixbuf's memory avoids a second copy of the picture, and is tried only if
    // the caller supplied `adopt`.
    uint8_t* own = rows.adopt ? gdk_pixbuf_get_pixels_with_length(pixbuf, &length) : nullptr;
    // For 3 RGB pixels a row has 9 bytes but may lie 12 apart: row 1 moves from 12 to 9 and row 2
    // from 24 to 18. Source and target overlap, hence memmove, and the order must run from the top
    // down.
    if (own && stride >= rowBytes && size_t(length) >= rowBytes * h) {
        // The loader's pixbuf is ours alone once the loader goes: its rows are closed up in place
        // (each moves towards the start, over rows already moved) and handed over with it.
        if (stride != rowBytes)
            for (size_t y = 1; y < h; ++y) std::memmove(own + y * rowBytes, own + y * stride, rowBytes);
        // This reference keeps the pixels alive after the loader goes, and `adopt` receives
        // g_object_unref to drop it later. An `adopt` that answers false must not have called it,
        // since the reference is dropped here in that case.
        g_object_ref(pixbuf);
        if (!rows.adopt(own, w, h, alpha, g_object_unref, pixbuf)) {
            g_object_unref(pixbuf);
            g_object_unref(loader);
            return fail(FileReadCorruptFileError, "no memory for the pixels");
        }
    } else {
        const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
        // The destination must hold w × h × channels bytes without padding; copying row by row
        // leaves the loader's padding behind.
        uint8_t* pixels = rows.destination(w, h, alpha);
        if (!pixels) {
            g_object_unref(loader);
            return fail(FileReadCorruptFileError, "no memory for the pixels");
        }
        for (size_t y = 0; y < h; ++y) std::memcpy(pixels + y * rowBytes, src + y * stride, rowBytes);
    }
    Ref<ColorSpace> space;
    // The option belongs to the pixbuf, so it is read before the loader is released. The profile
    // arrives as base64 text.
    if (const char* icc = gdk_pixbuf_get_option(pixbuf, "icc-profile")) {
        gsize len = 0;
        guchar* profile = g_base64_decode(icc, &len);
        space = ColorSpace::createWithICCData({ profile, len });
        g_free(profile);
        // The pixels are RGB by now, so a profile of another model, such as CMYK, cannot describe
        // them and sRGB takes its place.
        if (space && space->model() != ColorSpaceModel::RGB) space = nullptr;
    }
    if (!space) space = ColorSpace::sRGB();
    g_object_unref(loader);
    rows.space = std::move(space);
    return true;
}

namespace {

Ref<Image> decodeImageFile(const Data& fileBytes, Error* error, bool requireComplete = false)
{
    std::vector<uint8_t> pixels;
    size_t width = 0, height = 0, channels = 0;
    DecodedRows rows;
    // Runs while decodeImageFileRows is working and records the dimensions for the image made
    // afterwards. The vector is not resized again, so the returned pointer holds until the rows
    // are written.
    rows.destination = [&](size_t w, size_t h, bool alpha) -> uint8_t* {
        width = w, height = h, channels = alpha ? 4 : 3;
        pixels.resize(w * h * channels);
        return pixels.data();
    };
    if (!decodeImageFileRows(fileBytes, error, requireComplete, rows)) return {};
    auto provider = DataProvider::createWithData(Data(std::move(pixels)));
    // gdk-pixbuf delivers straight, not premultiplied, alpha after the colour, which is what Last
    // declares.
    uint32_t info = channels == 4 ? uint32_t(ImageAlphaInfo::Last) : uint32_t(ImageAlphaInfo::None);
    return Image::create(width, height, 8, 8 * channels, width * channels, rows.space, info, provider);
}

} // namespace

Ref<Image> Image::createWithData(const Data& fileBytes, Error* error) { return decodeImageFile(fileBytes, error); }

Ref<Image> createImageWithCompleteData(const Data& bytes, Error* error) { return decodeImageFile(bytes, error, true); }

Ref<Image> Image::createWithFile(const std::string& path, Error* error)
{
    // An unreadable file and an undecodable one give different errors: the first is set here, the
    // second by the decoder.
    auto provider = DataProvider::createWithFile(path);
    if (!provider) {
        setError(error, Error(CocoaErrorDomain, FileNoSuchFileError, "The file could not be read: " + path));
        return {};
    }
    return createWithData(provider->copyData(), error);
}

// Fills one packed RGB or RGBA buffer by one of two routes, straight copy or premultiplied words,
// and hands it to gdk-pixbuf. An empty result means failure, with the reason in `error`.
Data Image::encode(ImageFileType type, double quality, Error* error) const
{
    const char* format = type == ImageFileType::PNG ? "png"
        : type == ImageFileType::JPEG               ? "jpeg"
        : type == ImageFileType::TIFF               ? "tiff"
                                                    : nullptr;
    if (!format) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "Images encode to PNG, JPEG or TIFF only."));
        return {};
    }
    // JPEG has no alpha channel, so it gets 3 channels even from an image with alpha. A mask keeps
    // its coverage as alpha in the other formats.
    bool alpha = type != ImageFileType::JPEG && (mask_ || alphaInfoHasAlpha(alphaInfo()));
    size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> rgba(width_ * height_ * channels);
    // Straight 8-bit RGB pixels go out as they are, so that a file decoded and encoded again
    // keeps its exact values; everything else goes through premultiplied sRGB.
    ImageAlphaInfo a = alphaInfo();
    bool straight = !mask_ && bpc_ == 8 && decode_.empty() && space_ && space_->isSRGBCompatible()
        && byteOrderOf(bitmapInfo_) == BitmapInfo::ByteOrderDefault
        && ((bpp_ == 24 && a == ImageAlphaInfo::None)
            || (bpp_ == 32 && (a == ImageAlphaInfo::Last || a == ImageAlphaInfo::First)));
    if (straight) {
        auto bytes = provider_->access();
        if (!bytes) {
            setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "The image has no pixels."));
            return {};
        }
        // `stride` is bytes per pixel here. With alpha first the colour is at 1 to 3 and alpha at
        // 0; with alpha last the colour is at 0 to 2 and alpha at 3.
        size_t stride = bpp_ / 8, first = a == ImageAlphaInfo::First ? 1 : 0, alphaAt = first ? 0 : 3;
        for (size_t y = 0; y < height_; ++y) {
            const uint8_t* row = bytes.bytes() + (y0_ + y) * bytesPerRow_ + x0_ * stride;
            for (size_t x = 0; x < width_; ++x) {
                uint8_t* o = rgba.data() + (y * width_ + x) * channels;
                const uint8_t* p = row + x * stride;
                uint8_t pa = stride == 4 ? p[alphaAt] : 255;
                // When alpha is dropped for JPEG the colour is multiplied by it, as if laid over
                // black: 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
                for (size_t k = 0; k < 3; ++k)
                    o[k] = alpha || stride == 3 ? p[first + k] : uint8_t((p[first + k] * pa + 127) / 255);
                if (alpha) o[3] = pa;
            }
        }
    }
    // Left empty on the straight route, so the loop below does not run and the buffer already
    // filled stays as it is.
    std::vector<uint32_t> argb = straight ? std::vector<uint32_t>() : copyPremultipliedPixels();
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t p = argb[i], a = p >> 24;
        uint32_t c[3] = { (p >> 16) & 255, (p >> 8) & 255, p & 255 };
        uint8_t* o = rgba.data() + i * channels;
        // Undoes the premultiplication when alpha is written: 100 at alpha 128 becomes (25500 +
        // 64) / 128 = 199. Alpha 0 is left out to avoid dividing by zero, and 255 needs no change.
        // Without alpha the premultiplied values stay, again as if over black.
        for (int k = 0; k < 3; ++k)
            o[k] = uint8_t(alpha && a > 0 && a < 255 ? std::min(255u, (c[k] * 255 + a / 2) / a) : c[k]);
        if (alpha) o[3] = uint8_t(a);
    }
    // The pixbuf borrows the vector's memory and gets no release function, so `rgba` must outlive
    // it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        rgba.data(), GDK_COLORSPACE_RGB, alpha, 8, int(width_), int(height_), int(width_ * channels), nullptr, nullptr);
    char qualityText[8];
    // Quality is clamped and written as a whole percentage, so 0.8 becomes 80; the option goes to
    // the JPEG writer alone.
    std::snprintf(qualityText, sizeof qualityText, "%d", int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    char* keys[] = { const_cast<char*>("quality"), nullptr };
    char* values[] = { qualityText, nullptr };
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* gerror = nullptr;
    bool ok = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, format, type == ImageFileType::JPEG ? keys : nullptr,
        type == ImageFileType::JPEG ? values : nullptr, &gerror);
    g_object_unref(pixbuf);
    if (!ok) {
        setError(error,
            Error(CocoaErrorDomain, FileWriteUnknownError,
                std::string("The image could not be encoded: ") + (gerror ? gerror->message : format)));
        if (gerror) g_error_free(gerror);
        return {};
    }
    Data out(buffer, size);
    g_free(buffer);
    return out;
}

bool Image::writeToFile(const std::string& path, ImageFileType type, double quality, Error* error) const
{
    // Encoding comes before the file is opened, so a picture that cannot be encoded does not
    // truncate an existing file.
    Data bytes = encode(type, quality, error);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.bytes()), std::streamsize(bytes.size()));
    if (!out) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "The file could not be written: " + path));
        return false;
    }
    return true;
}

} // namespace plat
