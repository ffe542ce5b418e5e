// The image and vector card drawn straight (ImageVectorScene.h): Cairo for the picture, its
// border, the line's dashes, the star and the dabs; librsvg for the arrows, from the catalogue's
// own files.
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "tests/support/CardRendering.h"
#include "tests/support/ImageVectorScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <librsvg/rsvg.h>
#include <numbers>

namespace imagevectorscene {

namespace {

void setColor(cairo_t* cr, const plat::Color& color)
{
    const auto c = color.components();
    if (c.size() >= 4)
        cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
    else
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
}

// An oval of four Bézier quarters, as the model's paths make it.
void appendOval(cairo_t* cr, const plat::Rect& r)
{
    constexpr double k = 0.5522847498;
    const double cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
    const double rx = r.size.width / 2, ry = r.size.height / 2;
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    cairo_close_path(cr);
}

cairo_surface_t* pictureSurface()
{
    const plat::Data bytes = picturePNG();
    struct Reader {
        const plat::Data* data;
        size_t offset = 0;
    } reader { &bytes };
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->offset + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->data->bytes() + r->offset, length, out);
            r->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

// The picture: cropped to the ellipse with its frame shrunk to the ellipse's bounds, clipped by
// the rectangle, the border stroked along every outline at twice its width (unsmoothed, bevelled
// corners) so that one border width shows inside.
void drawPicture(cairo_t* cr)
{
    const plat::Rect frame { { kPictureFrame.origin.x + kCropEllipse.origin.x,
                                 kPictureFrame.origin.y + kCropEllipse.origin.y },
        kCropEllipse.size };
    const plat::Rect clip {
        { kPictureFrame.origin.x + kClipRect.origin.x, kPictureFrame.origin.y + kClipRect.origin.y }, kClipRect.size
    };
    cairo_save(cr);
    cairo_rectangle(cr, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    cairo_clip(cr);
    appendOval(cr, frame);
    cairo_clip(cr);
    cairo_rectangle(cr, clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
    cairo_clip(cr);
    if (cairo_surface_t* picture = pictureSurface()) {
        cairo_set_source_surface(cr, picture, kPictureFrame.origin.x, kPictureFrame.origin.y);
        cairo_paint(cr);
        cairo_surface_destroy(picture);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 0.1);
    cairo_set_line_width(cr, 2 * kBorderWidth);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_rectangle(cr, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    appendOval(cr, frame);
    cairo_rectangle(cr, clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The direction from an end of the line into it.
double inwardAngle(plat::Point end, plat::Point next) { return std::atan2(next.y - end.y, next.x - end.x); }

// One catalogue arrow through librsvg: the file's drawing moved so its left edge's middle sits on
// the origin, scaled by the ending's scale, turned to point out of the line and placed on its end;
// every shape filled in the line's colour by a user stylesheet.
void drawArrow(cairo_t* cr, plat::Point end, double angle)
{
    const std::filesystem::path file = std::filesystem::path(DeckcoreID::bundle()->resourcePath()) / "LineEndings"
        / (std::string(kLineEnding) + ".svg");
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
    if (!handle) {
        g_clear_error(&error);
        return;
    }
    const plat::Ref<plat::Color> color = lineColor();
    const auto c = color->components();
    char css[160];
    std::snprintf(css, sizeof css, "* { fill: rgba(%d, %d, %d, %g); stroke: none; }", int(std::lround(c[0] * 255)),
        int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255)), c[3]);
    rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(css), std::strlen(css), &error);
    g_clear_error(&error);
    RsvgRectangle viewport { 0, 0, 1000, 1000 };
    RsvgRectangle ink {}, logical {};
    double width = 0, height = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
    viewport.width = width;
    viewport.height = height;
    if (rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, &error)) {
        cairo_save(cr);
        cairo_translate(cr, end.x, end.y);
        cairo_rotate(cr, angle + std::numbers::pi);
        cairo_scale(cr, kEndingScale, kEndingScale);
        cairo_translate(cr, -logical.x, -logical.y - logical.height / 2);
        rsvg_handle_render_document(handle, cr, &viewport, &error);
        cairo_restore(cr);
    }
    g_clear_error(&error);
    g_object_unref(handle);
}

// The line: the arrows first, then the dashes (the entry's lengths times the line width).
void drawLine(cairo_t* cr)
{
    const std::vector<plat::Point> points = linePoints();
    drawArrow(cr, points.front(), inwardAngle(points.front(), points[1]));
    drawArrow(cr, points.back(), inwardAngle(points.back(), points[points.size() - 2]));
    cairo_save(cr);
    for (size_t i = 0; i < points.size(); ++i) (i ? cairo_line_to : cairo_move_to)(cr, points[i].x, points[i].y);
    const double dashes[] = { kLineDashLengths[0] * kLineWidth, kLineDashLengths[1] * kLineWidth };
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_width(cr, kLineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    setColor(cr, *lineColor());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The star after its resize: its points stretched from the left, filled, then stroked.
void drawStar(cairo_t* cr)
{
    const std::vector<plat::Point> points = starPoints();
    // The object's frame is the path's bounds: it grows from their left edge.
    double left = INFINITY;
    for (plat::Point p : points) left = std::min(left, p.x);
    cairo_save(cr);
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = left + (points[i].x - left) * kStarWidthFactor;
        (i ? cairo_line_to : cairo_move_to)(cr, x, points[i].y);
    }
    cairo_close_path(cr);
    setColor(cr, *starFill());
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, kStarLineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    setColor(cr, *starStroke());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// One filled rectangle a touch (the brush has no shape: its pads are their whole rectangle): the
// tool's size grown by the touch's deviations, turned by the tool's rotation and the touch's, at
// the touch's opacity.
void drawBrushDabs(cairo_t* cr)
{
    const plat::Ref<plat::Color> color = brushColor();
    const auto c = color->components();
    for (const BrushTouch& touch : brushTouches()) {
        cairo_save(cr);
        cairo_translate(cr, touch.position.x, touch.position.y);
        // The tool turns its dabs in its own upward space: on the card they turn the other way.
        cairo_rotate(cr, -(kBrushRotation + touch.rotationDeviation));
        cairo_rectangle(cr, -(1 + touch.widthDeviation) * kBrushSize.width / 2,
            -(1 + touch.heightDeviation) * kBrushSize.height / 2, (1 + touch.widthDeviation) * kBrushSize.width,
            (1 + touch.heightDeviation) * kBrushSize.height);
        cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3] * std::clamp(1 + touch.opacityDeviation, 0.0, 1.0));
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

plat::Ref<plat::BitmapContext> whiteCard(double scale, cairo_t** cr)
{
    auto bitmap = testsupport::flippedCardBitmap({ kCardWidth * scale, kCardHeight * scale });
    if (!bitmap) return bitmap;
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ { 0, 0 }, { kCardWidth * scale, kCardHeight * scale } });
    *cr = plat::cairoContextOf(*bitmap);
    if (*cr) {
        // Device space: rows from the card's top, one pixel a point times the scale.
        cairo_identity_matrix(*cr);
        cairo_reset_clip(*cr);
        cairo_scale(*cr, scale, scale);
    }
    return bitmap;
}

} // namespace

plat::Ref<plat::BitmapContext> ImageVectorReference::drawCard(double scale) const
{
    cairo_t* cr = nullptr;
    auto bitmap = whiteCard(scale, &cr);
    if (!cr) return bitmap;
    cairo_save(cr);
    drawPicture(cr);
    drawLine(cr);
    drawStar(cr);
    drawBrushDabs(cr);
    cairo_restore(cr);
    return bitmap;
}

plat::Ref<plat::BitmapContext> ImageVectorReference::drawBrush(double scale) const
{
    cairo_t* cr = nullptr;
    auto bitmap = whiteCard(scale, &cr);
    if (!cr) return bitmap;
    cairo_save(cr);
    drawBrushDabs(cr);
    cairo_restore(cr);
    return bitmap;
}

std::vector<plat::Rect> ImageVectorReference::arrowRegions() const
{
    // An arrow is at most its length and height times the scale from its end point.
    const std::vector<plat::Point> points = linePoints();
    const double reach = 4 * kEndingScale + 2;
    std::vector<plat::Rect> regions;
    for (plat::Point end : { points.front(), points.back() })
        regions.push_back({ { end.x - reach, end.y - reach }, { 2 * reach, 2 * reach } });
    return regions;
}

plat::Rect ImageVectorReference::brushRegion() const
{
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const double reach = std::max(kBrushSize.width, kBrushSize.height);
    for (const BrushTouch& touch : brushTouches()) {
        minX = std::min(minX, touch.position.x - reach);
        minY = std::min(minY, touch.position.y - reach);
        maxX = std::max(maxX, touch.position.x + reach);
        maxY = std::max(maxY, touch.position.y + reach);
    }
    return { { minX, minY }, { maxX - minX, maxY - minY } };
}

} // namespace imagevectorscene
