/*
 * Puts an image's pixels on a Cairo ARGB32 surface and encodes that surface as PNG into memory.
 * Pixels are read directly when the first representation has them; otherwise the image is drawn
 * through a bitmap context laid over the surface's own memory. Either way a failure yields
 * nothing.
 */
#include "platform/legacy/LegacyPNG.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/legacy/PixPak.h"

#include <cairo.h>
#include <cmath>
#include <vector>

namespace plat {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    // Cairo may call this several times for one PNG, so each piece is added after the last.
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::optional<Data> legacyPNGData(const PlatformImage& image)
{
    Image* pixels = nullptr;
    if (!image.representations().empty())
        if (auto* rep = objectCast<GraphicsImageRep>(image.representations().front().get())) pixels = rep->cgImage();
    size_t width = pixels ? pixels->width() : size_t(std::ceil(image.size().width));
    size_t height = pixels ? pixels->height() : size_t(std::ceil(image.size().height));
    // Both sides are bounded before they are multiplied, so the product stays small and the int
    // casts below lose nothing.
    if (!width || !height || width > INT16_MAX || height > INT16_MAX || width * height > LegacyMaxPixels)
        return std::nullopt;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_surface_flush(surface);
    auto* words = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    // Cairo gives the stride in bytes; it is used here in 32-bit words.
    const size_t stride = size_t(cairo_image_surface_get_stride(surface)) / 4;
    bool drawn = false;
    if (pixels) {
        drawn = pixels->readPremultipliedPixels(words, stride);
    } else {
        // Cairo's ARGB32 is the native layout: the image draws straight into the surface.
        Ref<BitmapContext> context
            = BitmapContext::create(words, width, height, 8, stride * 4, ColorSpace::deviceRGB(), BitmapInfo::Native);
        if (context) {
            drawn = image.drawInRect(*context, Rect(0, 0, double(width), double(height)));
            context->flush();
        }
    }
    cairo_surface_mark_dirty(surface);
    std::vector<uint8_t> png;
    // A failed write may leave part of a file behind; clearing it turns the failure into the empty
    // case below.
    if (drawn && cairo_surface_write_to_png_stream(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS) png.clear();
    cairo_surface_destroy(surface);
    if (png.empty()) return std::nullopt;
    return Data(std::move(png));
}

} // namespace plat
