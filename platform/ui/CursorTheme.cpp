// The pictures of the standard cursors, read from the toolkit's cursor theme.
#include "platform/graphics/DataProvider.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <cmath>
#include <map>
#include <vector>

namespace plat {

namespace {

struct ThemePicture {
    Ref<Image> image; // null: the theme has no picture for the name
    Point hotSpot;
};

// The theme's picture as an image of its size in points: a picture drawn for a scaled screen
// (device scale above 1) is drawn down to one pixel a point, as image cursors are made.
Ref<Image> imageOfSurface(cairo_surface_t* surface)
{
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    const int pixelsWide = cairo_image_surface_get_width(surface);
    const int pixelsHigh = cairo_image_surface_get_height(surface);
    if (pixelsWide <= 0 || pixelsHigh <= 0 || !(scaleX > 0) || !(scaleY > 0)) return {};
    const int width = int(std::ceil(pixelsWide / scaleX)), height = int(std::ceil(pixelsHigh / scaleY));
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0) return {};
    std::vector<uint8_t> pixels(size_t(stride) * size_t(height));
    cairo_surface_t* target
        = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (!drawn) return {};
    return Image::create(size_t(width), size_t(height), 8, 32, size_t(stride), ColorSpace::sRGB(), BitmapInfo::Native,
        DataProvider::createWithData(Data(std::move(pixels))));
}

ThemePicture readThemePicture(const std::string& name)
{
    ThemePicture picture;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return picture;
    GdkCursor* cursor = gdk_cursor_new_from_name(display, name.c_str());
    if (!cursor) return picture;
    double x = 0, y = 0;
    cairo_surface_t* surface = gdk_cursor_get_surface(cursor, &x, &y);
    g_object_unref(cursor);
    if (!surface) return picture;
    picture.image = imageOfSurface(surface);
    cairo_surface_destroy(surface);
    picture.hotSpot = Point(x, y);
    return picture;
}

// Main thread only, as every cursor request.
const ThemePicture& themePicture(const std::string& name)
{
    static auto* read = new std::map<std::string, ThemePicture>();
    auto found = read->find(name);
    if (found == read->end()) found = read->emplace(name, readThemePicture(name)).first;
    return found->second;
}

} // namespace

bool Cursor::imageAndHotSpot(Ref<Image>* image, Point* hotSpot) const
{
    Ref<Image> picture = image_;
    Point spot = hotSpot_;
    if (!picture) {
        if (name_.empty() || !toolkitIsRunning()) return false;
        const ThemePicture& theme = themePicture(name_);
        if (!theme.image) return false;
        picture = theme.image;
        spot = theme.hotSpot;
    }
    if (image) *image = picture;
    if (hotSpot) *hotSpot = spot;
    return true;
}

} // namespace plat
