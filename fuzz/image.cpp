// Image files handed to image decoding (the graphics layer's decoding through gdk-pixbuf, and
// the core's bitmap representation over it, with its check that the file is whole): any bytes
// are decoded or refused without harm. A decoded bitmap written as PNG decodes to the same size
// and the same pixels.
#include "platform/graphics/Image.h"

#include "deckcore/util/KXBitmapImageRep.h"
#include "deckcore/util/KXImageFileIntegrity.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdlib>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// Decoding hands every format gdk-pixbuf knows to its loader, and loaders allocate the
// declared size before reading any pixel: a few bytes can ask for gigabytes, which the fuzzer
// reports as running out of memory before anything else is found. Until decoding itself keeps
// to the formats the system reads and learns the declared size first (the pending mend "30 bytes
// handed to image decoding make gdk-pixbuf's TGA loader ask for 2 GB"), this target does that
// step itself and leaves such inputs out. With the mend in place this function goes. (Its limit
// is low: large pictures only slow the runs down.)
constexpr int64_t kPixelLimit = 1 << 20;

bool decodingWouldStayInBounds(const plat::Data& bytes)
{
    plat::ImageFileType type = plat::Image::fileTypeOfData(bytes);
    if (type == plat::ImageFileType::Unknown) return false;
    // A BMP declares its size plainly, and decoding checks its headers before any loader sees
    // them: the probe below must not go further than decoding does.
    if (type == plat::ImageFileType::BMP) {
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
    struct Declared {
        bool seen = false, readable = false;
        int64_t pixels = 0;
    } declared;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    auto prepared = +[](GdkPixbufLoader* loader, int width, int height, gpointer data) {
        auto* declared = static_cast<Declared*>(data);
        declared->seen = true;
        declared->pixels = int64_t(width) * int64_t(height);
        if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader)) {
            gchar* name = gdk_pixbuf_format_get_name(format);
            for (const char* known : { "png", "jpeg", "gif", "tiff", "bmp" })
                if (std::strcmp(name, known) == 0) declared->readable = true;
            g_free(name);
        }
        // A size of zero makes the loader stop before it allocates the picture.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(prepared), &declared);
    gdk_pixbuf_loader_write(loader, bytes.bytes(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return !declared.seen || (declared.readable && declared.pixels <= kPixelLimit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);
    quorImageFileIsComplete(bytes);
    if (!decodingWouldStayInBounds(bytes)) return 0;
    if (!plat::Image::createWithData(bytes)) return 0;

    plat::Ref<KXBitmapImageRep> rep = KXBitmapImageRep::createWithData(bytes);
    if (!rep) return 0;
    plat::Error error;
    plat::Data png = rep->representationUsingType(KXBitmapImageFileType::PNG, {}, &error);
    if (png.empty()) fuzz::fail("a decoded bitmap cannot be written as PNG", error);
    plat::Ref<KXBitmapImageRep> again = KXBitmapImageRep::createWithData(png, &error);
    if (!again) fuzz::fail("a bitmap written as PNG does not decode", error);
    if (again->pixelsWide() != rep->pixelsWide() || again->pixelsHigh() != rep->pixelsHigh()
        || again->hasAlpha() != rep->hasAlpha() || again->byteCount() != rep->byteCount()
        || std::memcmp(again->bitmapData(), rep->bitmapData(), rep->byteCount()) != 0)
        fuzz::fail("a bitmap changed when written as PNG and decoded again");
    return 0;
}
