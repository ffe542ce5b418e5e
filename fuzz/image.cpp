// Image files handed to image decoding (the graphics layer's decoding through gdk-pixbuf, and
// the bitmap representation over it, with its check that the file is whole): any bytes
// are decoded or refused without harm. A decoded bitmap written as PNG decodes to the same size
// and the same pixels.
#include "platform/graphics/Image.h"

#include "fuzz/FuzzSupport.h"
#include "fuzz/PictureSize.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageFileIntegrity.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdlib>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// Pictures that declare more than a million pixels are left out (PictureSize.h says why).
constexpr int64_t kPixelLimit = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);
    plat::imageFileIsComplete(bytes);
    if (!fuzz::declaresAtMostPixels(bytes, kPixelLimit)) return 0;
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
