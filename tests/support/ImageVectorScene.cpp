// The image and vector card made through the model (ImageVectorScene.h).
#include "tests/support/ImageVectorScene.h"

#include <cairo.h>
#include <cmath>
#include <numbers>
#include <random>

namespace imagevectorscene {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

plat::Data picturePNG()
{
    // Red across, green down, a constant blue: every pixel opaque and different from its
    // neighbours, so a picture placed a pixel off shows.
    const int w = int(kPictureWidth), h = int(kPictureHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(surface);
    uint8_t* rows = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(rows + y * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t r = uint32_t(x * 255 / (w - 1)), g = uint32_t(y * 255 / (h - 1)), b = 128;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    std::vector<uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    cairo_surface_destroy(surface);
    return plat::Data(std::move(bytes));
}

plat::Rect clipRectInCroppedObject()
{
    return { { kClipRect.origin.x - kCropEllipse.origin.x, kClipRect.origin.y - kCropEllipse.origin.y },
        kClipRect.size };
}

std::vector<plat::Point> linePoints()
{
    return { { 60, 300 }, { 150, 330 }, { 220, 290 }, { 300, 420 }, { 370, 380 } };
}

plat::Ref<plat::Color> lineColor() { return plat::Color::createDeviceRGB(0.1, 0.2, 0.7, 1); }

std::vector<plat::Point> starPoints()
{
    std::vector<plat::Point> points;
    const double cx = kStarFrame.origin.x + kStarFrame.size.width / 2,
                 cy = kStarFrame.origin.y + kStarFrame.size.height / 2;
    const double outer = kStarFrame.size.width / 2, inner = outer * 0.4;
    for (int i = 0; i < 10; ++i) {
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double r = i % 2 ? inner : outer;
        points.push_back({ cx + r * std::cos(angle), cy + r * std::sin(angle) });
    }
    return points;
}

plat::Ref<plat::Color> starFill() { return plat::Color::createDeviceRGB(1, 0.6, 0.1, 1); }
plat::Ref<plat::Color> starStroke() { return plat::Color::createDeviceRGB(0.5, 0, 0, 1); }

std::vector<BrushTouch> brushTouches()
{
    // A spiral outwards from the centre, two turns; the deviations from a fixed seed.
    std::mt19937 random(kBrushSeed);
    std::uniform_real_distribution<double> size(-0.2, 0.2), turn(-0.3, 0.3), opacity(-0.5, 0);
    std::vector<BrushTouch> touches;
    for (size_t i = 0; i < kBrushTouches; ++i) {
        const double t = double(i) / double(kBrushTouches - 1);
        const double angle = t * 4 * std::numbers::pi, radius = 8 + 64 * t;
        BrushTouch touch;
        touch.position = { kBrushCentre.x + radius * std::cos(angle), kBrushCentre.y + radius * std::sin(angle) };
        touch.widthDeviation = size(random);
        touch.heightDeviation = size(random);
        touch.rotationDeviation = turn(random);
        touch.opacityDeviation = opacity(random);
        touches.push_back(touch);
    }
    return touches;
}

plat::Ref<plat::Color> brushColor() { return plat::Color::createDeviceRGB(0.2, 0.6, 0.3, 1); }

} // namespace imagevectorscene
