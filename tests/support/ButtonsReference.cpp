// The buttons card drawn straight (ButtonsScene.h), region by region, with Cairo, Pango and GTK
// and none of the renderer's classes:
// - nine-part faces: the face images loaded by name from the core's resource folder, laid out as
//   the rectangular background lays its nine parts (corners kept, shrunk to half the face when
//   larger; edges and centre stretched; each destination widened to whole pixels), then, for a
//   tinted face, every pixel's gray level mapped onto the tint by a plain loop (level N → the
//   tint, 0 → black, 1 → white);
// - drawn faces (the rectangle kind and the old-style kinds): the tinted view's plain or rounded
//   rectangle, border and fill, with the default-button variants;
// - shape buttons: the border path placed with its bounds centred in the frame and mirrored top
//   to bottom, filled with the gradient, without border (the player shows shape borders only while
//   its card view asks for them, which a reopened card does not);
// - titles: the content cell centred in the button, clipped to the face's inner rectangle, the
//   glyphs by the Pango reference (DejaVu Sans 13, centred);
// - controls: GTK widgets made directly with the style sheet the platform's control views give
//   them, drawn with gtk_widget_draw.
#include "deckcore/buttons/KXButtonFaceImageNames.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "tests/support/ButtonsScene.h"
#include "tests/support/CardRendering.h"
#include "tests/support/PangoReference.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <filesystem>
#include <gtk/gtk.h>
#include <map>
#include <pango/pangocairo.h>

namespace buttonscene {

namespace {

namespace fs = std::filesystem;

// The highlight colour of pressed faces under the blue tint, and the gray level it replaces.
constexpr double kHighlightRed = 0.45139, kHighlightGreen = 0.707755, kHighlightBlue = 0.927602;
constexpr double kHighlightGray = 0.702055;
// The platform's dark gray (the rectangle kind's border).
constexpr double kDarkGray = 1.0 / 3;

struct Rgb {
    double r, g, b;
};

// A PNG of the core's resources (a face part or a design part), or null; a new reference to a
// surface read once per process, as the face layer keeps its images.
cairo_surface_t* resourceImage(const fs::path& relative)
{
    const std::string resources = KXCustomButtonsSharedProvider::resourcesPath();
    if (resources.empty()) return nullptr;
    const std::string path = (fs::path(resources) / relative).string();
    // Kept for the whole process (never destroyed, so the surfaces stay reachable at exit).
    static auto* loaded = new std::map<std::string, cairo_surface_t*>;
    auto [entry, added] = loaded->try_emplace(path, nullptr);
    if (added) {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
            entry->second = surface;
        else
            cairo_surface_destroy(surface);
    }
    return entry->second ? cairo_surface_reference(entry->second) : nullptr;
}

using Parts = std::array<cairo_surface_t*, 9>;

Parts faceParts(const SceneItem& item)
{
    Parts parts {};
    if (item.type == KXTexturedBackgroundSystemButtonType) {
        // The three-part design: left, middle and right as parts 3, 4 and 5.
        const char* names[] = { "left", "middle", "right" };
        for (int i = 0; i < 3; ++i)
            parts[size_t(3 + i)] = resourceImage(fs::path("TexturedButtonBackgrounds") / kTexturedDesign
                / (std::string(kTexturedDesign) + "_" + names[i] + ".png"));
        return parts;
    }
    // The regular kind shows the drop-shadow set, the drop-shadow kind the rectangle set.
    const char* prefix = item.type == KXRegularSystemButtonType ? KXButtonFaceImageNames::DropShadowSetPrefix
        : item.type == KXDefaultSystemButtonType                ? KXButtonFaceImageNames::DefaultSetPrefix
                                                                : KXButtonFaceImageNames::RectangleSetPrefix;
    for (int part = 0; part < 9; ++part)
        parts[size_t(part)] = resourceImage(KXButtonFaceImageNames::faceImageName(prefix, part) + ".png");
    return parts;
}

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};

// The nine destinations in a y-up face of w × h, corners and edges shrunk to half the face.
std::array<Box, 9> nineLayout(const Parts& parts, double w, double h)
{
    std::array<Box, 9> d {};
    auto cw = [&](int i) {
        if (!parts[size_t(i)]) return 0.0;
        const double iw = cairo_image_surface_get_width(parts[size_t(i)]);
        return iw > w * 0.5 ? w * 0.5 : iw;
    };
    auto ch = [&](int i) {
        if (!parts[size_t(i)]) return 0.0;
        const double ih = cairo_image_surface_get_height(parts[size_t(i)]);
        return ih > h * 0.5 ? h * 0.5 : ih;
    };
    if (parts[0]) d[0] = { 0, h - ch(0), cw(0), ch(0) };
    if (parts[2]) d[2] = { w - cw(2), h - ch(2), cw(2), ch(2) };
    if (parts[6]) d[6] = { 0, 0, cw(6), ch(6) };
    if (parts[8]) d[8] = { w - cw(8), 0, cw(8), ch(8) };
    if (parts[1]) d[1] = { d[0].x + d[0].w, h - ch(1), w - d[0].w - d[2].w, ch(1) };
    if (parts[7]) d[7] = { d[6].x + d[6].w, 0, w - d[6].w - d[8].w, ch(7) };
    if (parts[3]) d[3] = { 0, d[6].y + d[6].h, cw(3), h - d[0].h - d[6].h };
    if (parts[5]) d[5] = { w - cw(5), d[8].y + d[8].h, cw(5), h - d[2].h - d[8].h };
    if (parts[4]) d[4] = { d[3].x + d[3].w, d[7].y + d[7].h, w - d[3].w - d[5].w, h - d[1].h - d[7].h };
    return d;
}

// Draws the nine parts into `cr` (y down, the face's top left at 0, 0), each stretched over its
// destination widened to whole pixels.
void drawNineParts(cairo_t* cr, const Parts& parts, double w, double h)
{
    const auto d = nineLayout(parts, w, h);
    for (size_t i = 0; i < 9; ++i) {
        if (!parts[i] || d[i].w <= 0 || d[i].h <= 0) continue;
        // y up → y down.
        const double x0 = std::floor(d[i].x), x1 = std::ceil(d[i].x + d[i].w);
        const double top = h - (d[i].y + d[i].h), bottom = h - d[i].y;
        const double y0 = std::floor(top), y1 = std::ceil(bottom);
        const double iw = cairo_image_surface_get_width(parts[i]), ih = cairo_image_surface_get_height(parts[i]);
        cairo_save(cr);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr);
        cairo_translate(cr, x0, y0);
        cairo_scale(cr, (x1 - x0) / iw, (y1 - y0) / ih);
        cairo_set_source_surface(cr, parts[i], 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Stretched from its edge pixels: a part never fades into the transparency around it.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
}

// The gray mapping, pixel by pixel over premultiplied ARGB words: un-premultiply, take the gray
// level as the mean of the channels, map it (0 → 0, n → m, 1 → 1, linearly between) per channel,
// premultiply again; transparent pixels stay.
void mapGray(cairo_surface_t* surface, double n, Rgb m)
{
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    n = std::clamp(n, 0.001, 0.999);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            const uint32_t pixel = row[x];
            const uint32_t a = pixel >> 24;
            if (a == 0) continue;
            double c[3] = { double((pixel >> 16) & 0xff) * 255 / a, double((pixel >> 8) & 0xff) * 255 / a,
                double(pixel & 0xff) * 255 / a };
            const double level = (c[0] + c[1] + c[2]) / (3 * 255);
            const double target[3] = { m.r, m.g, m.b };
            uint32_t out = a << 24;
            for (int k = 0; k < 3; ++k) {
                const double v
                    = level <= n ? target[k] * level / n : target[k] + (1 - target[k]) * (level - n) / (1 - n);
                const uint32_t byte = uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * a));
                out |= byte << (16 - 8 * k);
            }
            row[x] = out;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// N for a tint of whiteness p.
double grayLevelForWhiteness(double p) { return p >= 0.5 ? p * 0.6 + 0.2 : (1 - p) * 0.6 + 0.2; }

bool isOldstyle(const std::string& type)
{
    return type == KXRoundedOldstyleButtonType || type == KXRoundedDefaultOldstyleButtonType
        || type == KXRectangleOldstyleButtonType || type == KXDropShadowRectangleOldstyleButtonType;
}

bool highlighted(const SceneItem& item) { return item.pressed || item.specialAccess; }

void setGray(cairo_t* cr, double gray) { cairo_set_source_rgb(cr, gray, gray, gray); }

// A one-pixel frame inside (x, y, w, h).
void frameRect(cairo_t* cr, double x, double y, double w, double h)
{
    if (w <= 0 || h <= 0) return;
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    r = std::min({ r, w / 2, h / 2 });
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The tinted view's rounded path for (x, y, w, h): the rectangle shrunk by t - 1 on every side,
// rounded by r.
void tintedPath(cairo_t* cr, double x, double y, double w, double h, double r, double t)
{
    roundedRect(cr, x + (t - 1), y + (t - 1), w - 2 * (t - 1), h - 2 * (t - 1), r);
}

// A black border: the tinted view's rounded path stroked at thickness t.
void roundedBorder(cairo_t* cr, double x, double y, double w, double h, double r, double t)
{
    tintedPath(cr, x, y, w, h, r, t);
    setGray(cr, 0);
    cairo_set_line_width(cr, t);
    cairo_stroke(cr);
}

// The tinted view's rounded face: the path filled with `fill`, then stroked black at thickness t.
void roundedFace(cairo_t* cr, double x, double y, double w, double h, double r, double t, double fill)
{
    tintedPath(cr, x, y, w, h, r, t);
    setGray(cr, fill);
    cairo_fill(cr);
    roundedBorder(cr, x, y, w, h, r, t);
}

// The drawn faces, y down over (0, 0, w, h).
void drawDrawnFace(cairo_t* cr, const SceneItem& item, double w, double h)
{
    const bool lit = highlighted(item);
    if (!isOldstyle(item.type)) {
        // The rectangle kind: the highlight colour pressed, else the tint (white when ignored).
        Rgb fill { 1, 1, 1 };
        double fillWhite = 1;
        if (lit) {
            fill = { kHighlightRed, kHighlightGreen, kHighlightBlue };
            fillWhite = -1;
        } else if (item.tintGray >= 0) {
            fill = { item.tintGray, item.tintGray, item.tintGray };
            fillWhite = item.tintGray;
        }
        const double border
            = fillWhite >= 0 && fillWhite < kDarkGray - 0.0005 * std::max(kDarkGray, fillWhite) ? fillWhite : kDarkGray;
        cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
        cairo_rectangle(cr, 1, 1, w - 2, h - 2);
        cairo_fill(cr);
        setGray(cr, border);
        frameRect(cr, 0, 0, w, h);
        return;
    }
    // Old style: black border; white fill, the tint when used, black when pressed.
    double fill = item.tintGray >= 0 ? item.tintGray : 1;
    if (lit) fill = 0;
    if (item.type == KXRectangleOldstyleButtonType) {
        setGray(cr, fill);
        cairo_rectangle(cr, 1, 1, w - 2, h - 2);
        cairo_fill(cr);
        setGray(cr, 0);
        frameRect(cr, 0, 0, w, h);
    } else if (item.type == KXDropShadowRectangleOldstyleButtonType) {
        // The default variant of the plain rectangle (y up in the view: borders moved up and right,
        // the face above a strip of 2): here y down.
        setGray(cr, 0);
        frameRect(cr, 0, -1, w - 1, h);
        frameRect(cr, 1, 0, w - 1, h);
        setGray(cr, fill);
        cairo_rectangle(cr, 1, 1, w - 4, h - 4);
        cairo_fill(cr);
        setGray(cr, 0);
        frameRect(cr, 0, 0, w - 2, h - 2);
    } else if (item.type == KXRoundedOldstyleButtonType) {
        // The rounded face: radius 6, thickness 1.5.
        roundedFace(cr, 0, 0, w, h, 6, 1.5, fill);
    } else {
        // Rounded default: a face of thickness 3 over the bounds grown by half a point, then a
        // ring of 1 on the bounds shrunk by 4.5.
        roundedFace(cr, -0.5, -0.5, w + 1, h + 1, 6, 3, fill);
        roundedBorder(cr, 4.5, 4.5, w - 9, h - 9, 6, 1);
    }
}

// The face of a system button at the item's place.
void drawFace(cairo_t* cr, const SceneItem& item)
{
    const double w = item.frame.size.width, h = item.frame.size.height;
    const int pw = int(std::ceil(w)), ph = int(std::ceil(h));
    cairo_surface_t* face = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* fc = cairo_create(face);
    const bool drawn = isOldstyle(item.type) || item.type == KXRectangleSystemButtonType;
    if (drawn) {
        drawDrawnFace(fc, item, w, h);
    } else {
        Parts parts = faceParts(item);
        drawNineParts(fc, parts, w, h);
        for (cairo_surface_t* part : parts)
            if (part) cairo_surface_destroy(part);
        if (item.tintGray >= 0) {
            if (highlighted(item))
                mapGray(face, kHighlightGray, { kHighlightRed, kHighlightGreen, kHighlightBlue });
            else
                mapGray(face, grayLevelForWhiteness(item.tintGray), { item.tintGray, item.tintGray, item.tintGray });
        } else if (highlighted(item) && item.type == KXTexturedBackgroundSystemButtonType) {
            cairo_set_operator(fc, CAIRO_OPERATOR_ATOP);
            cairo_set_source_rgba(fc, 0, 0, 0, 0.575);
            cairo_paint(fc);
        }
    }
    cairo_destroy(fc);
    cairo_save(cr);
    cairo_set_source_surface(cr, face, item.frame.origin.x, item.frame.origin.y);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(face);
}

} // namespace

void appendPlacedShapePath(cairo_t* cr, const SceneItem& item)
{
    const auto points = shapeOutline(item);
    if (points.empty()) return;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const plat::Point& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double W = item.frame.size.width, H = item.frame.size.height;
    const double dx = (W - (maxX - minX)) / 2 - minX, dy = (H - (maxY - minY)) / 2 - minY;
    // Mirrored about the middle of the placed bounds.
    const double middle2 = 2 * (minY + dy) + (maxY - minY);
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = item.frame.origin.x + points[i].x + dx;
        const double y = item.frame.origin.y + middle2 - (points[i].y + dy);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

namespace {

bool toolkitRunning()
{
    static const bool running = gtk_init_check(nullptr, nullptr);
    return running;
}

// The theme's selection colour, the blue control tint's colour (Adwaita's blue without a theme
// that names one, or without a display).
Rgb controlTintColour()
{
    Rgb colour { 0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0 };
    if (!toolkitRunning() || !gdk_screen_get_default()) return colour;
    GtkStyleContext* context = gtk_style_context_new();
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_style_context_set_path(context, path);
    gtk_widget_path_unref(path);
    gtk_style_context_set_screen(context, gdk_screen_get_default());
    GdkRGBA found {};
    if (gtk_style_context_lookup_color(context, "theme_selected_bg_color", &found))
        colour = { found.red, found.green, found.blue };
    g_object_unref(context);
    return colour;
}

void drawShape(cairo_t* cr, const SceneItem& item)
{
    if (item.type == KXInvisibleShapeButtonType) return;
    cairo_save(cr);
    cairo_new_path(cr);
    appendPlacedShapePath(cr, item);
    const plat::Ref<plat::Color> start = shapeFillStart(), end = shapeFillEnd();
    cairo_pattern_t* gradient
        = cairo_pattern_create_linear(item.frame.origin.x, 0, item.frame.origin.x + item.frame.size.width, 0);
    const auto a = start->components(), b = end->components();
    cairo_pattern_add_color_stop_rgba(gradient, 0, a[0], a[1], a[2], start->alpha());
    cairo_pattern_add_color_stop_rgba(gradient, 1, b[0], b[1], b[2], end->alpha());
    cairo_set_source(cr, gradient);
    // Fill only: the player strokes shape borders only while its card view shows them, a switch
    // that is never stored, so a reopened card shows none.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
    // Pressed: the path filled again with the control tint's colour at half opacity.
    if (highlighted(item)) {
        const Rgb tint = controlTintColour();
        cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, 0.5);
        cairo_fill_preserve(cr);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

plat::Ref<plat::MutableAttributedString> titleText(const SceneItem& item)
{
    auto style = plat::MutableParagraphStyle::create();
    style->setAlignment(plat::TextAlignmentCenter);
    auto text = plat::MutableAttributedString::createWithUTF8(item.title,
        { { plat::FontAttributeName, plat::Font::createWithName(kTitleFontName, kTitleFontSize) },
            { plat::ParagraphStyleAttributeName, style->copyObject() } });
    // Pressed old-style and shape buttons show their title in the system face's tint, white when
    // it has none or ignores it (the scene's shape buttons keep a face without a tint to use).
    if (highlighted(item) && (item.kind == SceneItem::ShapeButton || isOldstyle(item.type))) {
        const double gray = item.kind == SceneItem::SystemButton && item.tintGray >= 0 ? item.tintGray : 1;
        text->addAttribute(plat::ForegroundColorAttributeName, plat::Value(plat::Color::createDeviceGray(gray)),
            { 0, text->length() });
    }
    return text;
}

// The title as the content cell places it: the cell (the title's natural size) centred, shown
// within the face's inner rectangle (system style) or the frame (invisible shapes).
void drawTitle(plat::BitmapContext& context, const SceneItem& item)
{
    if (item.title.empty() || (item.kind != SceneItem::SystemButton && item.kind != SceneItem::ShapeButton)) return;
    auto text = titleText(item);
    const quortest::ReferenceLayout natural = quortest::pangoReferenceLayout(*text, 100000, 0);
    const double cw = natural.usedRect.size.width, ch = natural.usedRect.size.height;
    const double W = item.frame.size.width, H = item.frame.size.height;
    plat::Rect cell { (W - cw) * 0.5, (H - ch) * 0.5, cw, ch };
    plat::Rect shown = cell;
    if (item.kind == SceneItem::SystemButton) {
        const double s = item.type == KXTexturedBackgroundSystemButtonType ? 12 : 0;
        shown = plat::rectIntersection(cell, { 0.5 * s + 4, 1, W - s - 8, H - 2 });
    } else if (item.type == KXInvisibleShapeButtonType) {
        shown = plat::rectIntersection(cell, { 0, 0, W, H });
    }
    if (shown.size.width <= 0 || shown.size.height <= 0) return;
    const double offsetX = cell.origin.x - shown.origin.x, offsetY = cell.origin.y - shown.origin.y;
    shown.origin = { std::floor(shown.origin.x), std::floor(shown.origin.y) };
    const plat::Point at { item.frame.origin.x + shown.origin.x + offsetX,
        item.frame.origin.y + shown.origin.y + offsetY };
    context.saveGState();
    context.clipToRect({ item.frame.origin.x + shown.origin.x, item.frame.origin.y + shown.origin.y, shown.size.width,
        shown.size.height });
    quortest::drawPangoReference(context, *text, cw + 16, { at.x - 8, at.y }, 5);
    context.restoreGState();
}

// MARK: Controls

cairo_surface_t* pngSurface(const plat::Data& bytes)
{
    struct Reader {
        const uint8_t* at;
        size_t left;
    } reader { static_cast<const uint8_t*>(bytes.bytes()), bytes.size() };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (length > r->left) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->at, length, data);
            r->at += length;
            r->left -= length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    return surface;
}

void addStyle(GtkWidget* widget, GtkCssProvider* css)
{
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

gboolean paintPicture(GtkWidget* area, cairo_t* cr, gpointer surface)
{
    auto* picture = static_cast<cairo_surface_t*>(surface);
    const double width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    const double pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
    // Alignment 0 (centre), scaling 0 (down only, proportionally).
    const double k = std::min(1.0, std::min(width / pw, height / ph));
    cairo_translate(cr, (width - pw * k) / 2, (height - ph * k) / 2);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    return FALSE;
}

// The control of `item` as GTK draws a widget made directly, at the item's place.
void drawControl(cairo_t* cr, const SceneItem& item)
{
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rules = "* {";
    if (item.kind != SceneItem::ImageWell)
        rules += " font-family: \"DejaVu Sans\"; font-weight: 400; font-style: normal;";
    rules += " font-size: 13.000px;";
    // The field's template colours, as the control puts them into its style sheet.
    if (item.kind == SceneItem::TextField)
        rules
            += " color: rgba(0, 0, 0, 1.0000); background-image: none; background-color: rgba(255, 255, 255, 1.0000);";
    rules += " }";
    gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
    GtkWidget* root = nullptr;
    cairo_surface_t* picture = nullptr;
    switch (item.kind) {
    case SceneItem::PushButton:
    case SceneItem::SquareButton: {
        root = gtk_button_new();
        GtkWidget* grid = gtk_grid_new();
        gtk_widget_set_halign(grid, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(grid, GTK_ALIGN_CENTER);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 4);
        gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
        GtkWidget* label = gtk_label_new(item.title.c_str());
        addStyle(label, css);
        int labelColumn = 0;
        if (item.kind == SceneItem::SquareButton) {
            picture = pngSurface(iconPNG());
            GtkWidget* image = gtk_image_new_from_surface(picture);
            gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
            gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
            gtk_grid_attach(GTK_GRID(grid), image, 0, 0, 1, 1);
            labelColumn = 1;
        }
        gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
        gtk_grid_attach(GTK_GRID(grid), label, labelColumn, 0, 1, 1);
        gtk_container_add(GTK_CONTAINER(root), grid);
        break;
    }
    case SceneItem::TextField:
        root = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(root), item.title.c_str());
        break;
    case SceneItem::Box:
        root = gtk_frame_new(item.title.c_str());
        gtk_frame_set_shadow_type(GTK_FRAME(root), GTK_SHADOW_IN);
        if (GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(root))) addStyle(label, css);
        break;
    case SceneItem::ImageWell: {
        root = gtk_frame_new(nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(root), GTK_SHADOW_IN);
        GtkWidget* area = gtk_drawing_area_new();
        picture = pngSurface(picturePNG());
        g_signal_connect(area, "draw", G_CALLBACK(paintPicture), picture);
        gtk_container_add(GTK_CONTAINER(root), area);
        break;
    }
    default:
        break;
    }
    if (!root) {
        g_object_unref(css);
        return;
    }
    addStyle(root, css);
    GtkWidget* offscreen = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(offscreen), root);
    gtk_widget_show_all(offscreen);
    // Shown, the window gives the entry the focus, which selects its text; a field at rest on a
    // card shows no selection.
    if (GTK_IS_ENTRY(root)) gtk_window_set_focus(GTK_WINDOW(offscreen), nullptr);
    const int width = int(std::ceil(item.frame.size.width)), height = int(std::ceil(item.frame.size.height));
    gtk_widget_set_size_request(root, width, height);
    GtkRequisition minimum {};
    gtk_widget_get_preferred_size(offscreen, &minimum, nullptr);
    GtkAllocation allocation { 0, 0, width, height };
    gtk_widget_size_allocate(offscreen, &allocation);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* wc = cairo_create(surface);
    gtk_widget_draw(root, wc);
    cairo_destroy(wc);
    cairo_save(cr);
    cairo_set_source_surface(cr, surface, item.frame.origin.x, item.frame.origin.y);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    gtk_widget_destroy(offscreen);
    if (picture) cairo_surface_destroy(picture);
    g_object_unref(css);
}

} // namespace

plat::Ref<plat::BitmapContext> ButtonsReference::drawCard() const
{
    return drawItems(sceneItems(), { kCardWidth, kCardHeight });
}

plat::Ref<plat::BitmapContext> ButtonsReference::drawItems(const std::vector<SceneItem>& items, plat::Size size) const
{
    auto bitmap = testsupport::flippedCardBitmap(size);
    if (!bitmap) return bitmap;
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ { 0, 0 }, size });
    cairo_t* cr = plat::cairoContextOf(*bitmap);
    if (!cr) return bitmap;
    for (const SceneItem& item : items) {
        // Device space: rows from the card's top, one pixel a point, as card coordinates run.
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_reset_clip(cr);
        switch (item.kind) {
        case SceneItem::SystemButton:
            drawFace(cr, item);
            break;
        case SceneItem::ShapeButton:
            drawShape(cr, item);
            break;
        default:
            if (toolkitRunning()) drawControl(cr, item);
            break;
        }
        cairo_restore(cr);
        drawTitle(*bitmap, item);
    }
    return bitmap;
}

} // namespace buttonscene
