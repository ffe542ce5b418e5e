/*
 * Turns an image into a TIFF file in two steps: the image is written as PNG in memory, then
 * gdk-pixbuf reads that back and saves it as TIFF with the chosen compression.
 */
#include "platform/graphics/TIFFEncoding.h"

#include <cstdio>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace plat {

Data encodeTIFF(const Image& image, TIFFCompression compression, Error* error)
{
    // The image's own encoder makes lossless PNG of straight samples; gdk-pixbuf's TIFF writer,
    // which takes a compression scheme, writes those samples again.
    Data png = image.encode(ImageFileType::PNG, 1, error);
    if (png.empty()) return {};
    // The stream borrows the PNG bytes without copying them, so png has to outlive it.
    GInputStream* stream = g_memory_input_stream_new_from_data(png.bytes(), gssize(png.size()), nullptr);
    GError* gerror = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &gerror);
    g_object_unref(stream);
    // GLib's own message wins over the given text, and the GError is freed here once its message
    // has been copied.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = Error(CocoaErrorDomain, FileWriteUnknownError,
                "The image could not be encoded as TIFF: " + (gerror ? std::string(gerror->message) : what));
        if (gerror) g_error_free(gerror);
        return Data();
    };
    if (!pixbuf) return fail("its pixels could not be read");
    // The writer takes the scheme as decimal text; the longest, "32773", needs six bytes with its
    // terminator.
    char scheme[8];
    std::snprintf(scheme, sizeof scheme, "%d", int(compression));
    char* keys[] = { const_cast<char*>("compression"), nullptr };
    char* values[] = { scheme, nullptr };
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool ok = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "tiff", keys, values, &gerror);
    g_object_unref(pixbuf);
    if (!ok) return fail("the TIFF writer refused it");
    Data out(buffer, size);
    g_free(buffer);
    return out;
}

} // namespace plat
