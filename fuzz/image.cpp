// Image files handed to image decoding (the graphics layer's decoding through gdk-pixbuf, and
// the bitmap representation over it, with its check that the file is whole): any bytes
// are decoded or refused without harm. A decoded bitmap written as PNG decodes to the same size
// and the same pixels.
#include "platform/graphics/Image.h"

#include "fuzz/FuzzSupport.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageFileIntegrity.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdlib>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// Decoding takes pictures of up to Image::MaxDecodedPixels (half a gigabyte of pixels), which the
// decoders and the round trip below copy several times: a few such inputs would slow every run
// and reach the fuzzer's memory limit. The target leaves out pictures that declare more than a
// million pixels, learning the declared size the way decoding does (a BMP's from its header,
// which decoding checks before any loader sees it; the others' from the loader's size-prepared
// step, with no pixels asked for).
constexpr int64_t kPixelLimit = 1 << 20;

bool declaresFewPixels(const plat::Data& bytes)
{
    const char* loaderName = nullptr;
    switch (plat::Image::fileTypeOfData(bytes)) {
    case plat::ImageFileType::Unknown:
        return true; // decoding refuses it unread
    case plat::ImageFileType::BMP: {
        if (bytes.size() < 26) return true;
        auto number = [&](size_t at, size_t size) {
            int64_t n = 0;
            for (size_t i = 0; i < size; ++i) n |= int64_t(bytes.bytes()[at + i]) << (8 * i);
            return n;
        };
        bool core = number(14, 4) == 12; // the oldest header has 16-bit sizes
        int64_t width = core ? number(18, 2) : int32_t(number(18, 4));
        int64_t height = core ? number(20, 2) : int32_t(number(22, 4));
        return std::abs(width) * std::abs(height) <= kPixelLimit;
    }
    case plat::ImageFileType::PNG:
        loaderName = "png";
        break;
    case plat::ImageFileType::JPEG:
        loaderName = "jpeg";
        break;
    case plat::ImageFileType::GIF:
        loaderName = "gif";
        break;
    case plat::ImageFileType::TIFF:
        loaderName = "tiff";
        break;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loaderName, nullptr);
    if (!loader) return true;
    int64_t pixels = 0;
    auto prepared = +[](GdkPixbufLoader* loader, int width, int height, gpointer data) {
        *static_cast<int64_t*>(data) = int64_t(width) * int64_t(height);
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(prepared), &pixels);
    gdk_pixbuf_loader_write(loader, bytes.bytes(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return pixels <= kPixelLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);
    plat::imageFileIsComplete(bytes);
    if (!declaresFewPixels(bytes)) return 0;
    if (!plat::Image::createWithData(bytes)) return 0;

    plat::Ref<plat::BitmapImageRep> rep = plat::BitmapImageRep::createWithData(bytes);
    if (!rep) return 0;
    plat::Error error;
    plat::Data png = rep->representationUsingType(plat::BitmapImageFileType::PNG, {}, &error);
    if (png.empty()) fuzz::fail("a decoded bitmap cannot be written as PNG", error);
    plat::Ref<plat::BitmapImageRep> again = plat::BitmapImageRep::createWithData(png, &error);
    if (!again) fuzz::fail("a bitmap written as PNG does not decode", error);
    if (again->pixelsWide() != rep->pixelsWide() || again->pixelsHigh() != rep->pixelsHigh()
        || again->hasAlpha() != rep->hasAlpha() || again->byteCount() != rep->byteCount()
        || std::memcmp(again->bitmapData(), rep->bitmapData(), rep->byteCount()) != 0)
        fuzz::fail("a bitmap changed when written as PNG and decoded again");
    return 0;
}
