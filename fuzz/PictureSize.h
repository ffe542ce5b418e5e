// The pixel count a picture file declares, learnt the way decoding learns it (a BMP's from its
// header, which decoding checks before any loader sees it; the others' from the loader's
// size-prepared step, with no pixels asked for). Targets that decode pictures leave out those
// declaring many pixels: decoding takes up to Image::MaxDecodedPixels, which the decoders and a
// round trip copy several times, so a few such inputs would slow every run and reach the
// fuzzer's memory limit. For targets linked with gdk-pixbuf.
#pragma once

#include "platform/graphics/Image.h"

#include <cstdint>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace fuzz {

// Whether the bytes declare at most `limit` pixels (bytes that are no known picture file do:
// decoding refuses them unread).
inline bool declaresAtMostPixels(const plat::Data& bytes, int64_t limit)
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
        return std::abs(width) * std::abs(height) <= limit;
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
    return pixels <= limit;
}

} // namespace fuzz
