// The hit-testing scene: a 640 × 480 card of rotated, scaled and flipped shapes (one with a clear
// fill, one reaching past the card's corner, one a thin bar) and a picture with transparent pixels
// and a transparent colour (its magenta), every object with a click action. `Scene` builds it in
// the model; `Reference` says, for a card point, which object a click there must reach: the last
// one in children order whose drawing, made straight with Cairo (fills, even the clear one, and
// strokes opaque; the picture with its magenta keyed out when the object keys it) into the whole
// pixels of the 4 × 4 square about the point, leaves a pixel that is not fully transparent; none
// outside the card.
//
// `scenePoints` gives the points to try from a fixed seed, half of them within 3 units of an
// object's edge. The window tests click some of them.
#pragma once

#include "RenderTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace hittestscene {

constexpr double kCardWidth = 640, kCardHeight = 480;
constexpr size_t kPoints = 2000;
constexpr uint32_t kSeed = 33;
// The picture: bands of blue and green with a magenta disc and magenta columns at the right, which
// its transparent colour keys out, and transparent rows at the bottom.
constexpr int kPictureWidth = 96, kPictureHeight = 64;
constexpr uint32_t kKeyedColor = 0xFFFF00FF; // opaque magenta, ARGB

struct RGBA {
    double r, g, b, a = 1;
};

// One object in the order of the card's children. The transform maps its own space (its size at
// the origin, y down) to the card's.
struct SceneItem {
    enum Kind { Rectangle, Oval, Picture } kind;
    plat::Size size;
    plat::AffineTransform transform;
    RGBA fill {}, stroke {};
    double lineWidth = 0;
};

// Rotation by `degrees`, then `scale` before it and `move` after it.
inline plat::AffineTransform placed(plat::Point move, double degrees, plat::Size scale = { 1, 1 })
{
    plat::AffineTransform t = plat::transformMakeTranslation(move.x, move.y);
    t = plat::transformRotate(t, degrees * M_PI / 180);
    return plat::transformScale(t, scale.width, scale.height);
}

inline std::vector<SceneItem> sceneItems()
{
    const RGBA black { 0, 0, 0 };
    return {
        { SceneItem::Rectangle, { 180, 110 }, placed({ 60, 50 }, 25), { 0.2, 0.4, 0.8 }, black, 3 },
        // The clear fill still takes clicks.
        { SceneItem::Oval, { 150, 90 }, placed({ 230, 120 }, -15, { 1.6, 0.8 }), { 0, 0, 0, 0 }, { 0.8, 0.1, 0.1 }, 4 },
        // Flipped horizontally.
        { SceneItem::Rectangle, { 120, 70 }, placed({ 480, 90 }, 10, { -1, 1 }), { 0.1, 0.7, 0.3 }, black, 2 },
        { SceneItem::Picture, { kPictureWidth, kPictureHeight }, placed({ 300, 250 }, 20, { 1.5, 1.5 }), {}, {}, 0 },
        // Flipped vertically and squeezed.
        { SceneItem::Oval, { 130, 130 }, placed({ 90, 420 }, 0, { 0.9, -0.7 }), { 0.95, 0.85, 0.1 }, black, 1 },
        // A thin bar across several others.
        { SceneItem::Rectangle, { 320, 5 }, placed({ 200, 100 }, 40), { 0.3, 0.3, 0.3 }, { 0.3, 0.3, 0.3 }, 1 },
        // Past the card's bottom right corner.
        { SceneItem::Rectangle, { 160, 100 }, placed({ 540, 400 }, 8), { 0.6, 0.2, 0.7 }, black, 2 },
    };
}

// The picture's pixels, premultiplied ARGB.
inline std::vector<uint32_t> picturePixels()
{
    std::vector<uint32_t> pixels(size_t(kPictureWidth) * kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            const double dx = x - 40.5, dy = y - 31.5;
            uint32_t pixel = (y / 8) % 2 ? 0xFF2050E0 : 0xFF20B040;
            if (dx * dx + dy * dy < 18 * 18 || x >= kPictureWidth - 12) pixel = kKeyedColor;
            if (y >= kPictureHeight - 10) pixel = 0;
            pixels[size_t(y) * kPictureWidth + size_t(x)] = pixel;
        }
    return pixels;
}

inline plat::Data picturePNG()
{
    std::vector<uint32_t> pixels = picturePixels();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
        CAIRO_FORMAT_ARGB32, kPictureWidth, kPictureHeight, kPictureWidth * 4);
    std::vector<uint8_t> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return plat::Data(std::move(png));
}

// The card in the model, in a stack of its size.
struct Scene {
    Scene()
        : items(sceneItems())
    {
        stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize({ kCardWidth, kCardHeight });
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        for (SceneItem& item : items) {
            plat::Ref<KXShadowedObject> object;
            if (item.kind == SceneItem::Picture) {
                auto media = KXNewMedia::initWithDataNameType(picturePNG(), std::string("Keyed.png"), "png");
                auto image = KXImageObject::initWithMedia(media.get());
                // The image object keeps its transparent colour in a unit of its own.
                image->injectUnitForRole(plat::make<KXTransparentColorNodeUnit>().get(), KXTransparentColorUnitRole);
                auto* colors = plat::query<KXTransparentColorAttributes>(image.get());
                colors->setTransparentColorEnabled(true);
                colors->setTransparentColor(plat::Color::createDeviceRGB(1, 0, 1, 1).get());
                colors->setHueTolerance(0);
                colors->setChromaTolerance(0);
                colors->setLightnessTolerance(0);
                plat::query<KXMutableGeometryAttributes>(image.get())->setSize(item.size);
                object = image;
            } else {
                const plat::Rect bounds { { 0, 0 }, item.size };
                auto outline = item.kind == SceneItem::Oval ? plat::BezierPath::bezierPathWithOvalInRect(bounds)
                                                            : plat::BezierPath::bezierPathWithRect(bounds);
                auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
                auto fill = plat::make<KXColor>();
                fill->setSolid(true);
                fill->setStartColor(plat::Color::createDeviceRGB(item.fill.r, item.fill.g, item.fill.b, item.fill.a));
                shape->setBackgroundGraphics(fill.get());
                shape->setStrokeColor(
                    plat::Color::createDeviceRGB(item.stroke.r, item.stroke.g, item.stroke.b, item.stroke.a).get());
                shape->setLineWidth(item.lineWidth);
                object = shape;
            }
            auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
            geometry->setAffineTransform(item.transform);
            // The reference follows the object's own geometry, as the model keeps it.
            item.transform = geometry->affineTransform();
            item.size = geometry->size();

            auto click = plat::make<KXAction>();
            click->addActionEvent(KXActionEvent::actionEventOfType(kKXClickActionEventType));
            auto actor = plat::make<KXActor>();
            actor->setActions({ click });
            object->setActor(actor.get());

            card->addChild(object.get());
            objects.push_back(object);
        }
    }

    // Whether the picture object has its picture with the transparent colour taken out to draw.
    // The image object that stands in for the image kinds keeps none, and so draws its magenta.
    bool keysTransparentColor() const
    {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind != SceneItem::Picture) continue;
            auto* cached = plat::query<KXTransparentColorCachedImageAttribute>(objects[i].get());
            return cached && cached->cachedImage();
        }
        return false;
    }

    std::vector<SceneItem> items;
    plat::Ref<KXStack> stack;
    plat::Ref<KXCard> card;
    std::vector<plat::Ref<KXShadowedObject>> objects;
};

// MARK: The reference

class Reference {
public:
    // `keysColor`: whether the picture object draws its picture with the transparent colour taken
    // out (see keysTransparentColor).
    Reference(std::vector<SceneItem> items, bool keysColor)
        : items_(std::move(items))
    {
        std::vector<uint32_t> pixels = picturePixels();
        for (uint32_t& pixel : pixels)
            if (keysColor && pixel == kKeyedColor) pixel = 0;
        keyed_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictureWidth, kPictureHeight);
        cairo_surface_flush(keyed_);
        unsigned char* data = cairo_image_surface_get_data(keyed_);
        const int stride = cairo_image_surface_get_stride(keyed_);
        for (int y = 0; y < kPictureHeight; ++y)
            std::memcpy(data + size_t(y) * size_t(stride), pixels.data() + size_t(y) * kPictureWidth,
                size_t(kPictureWidth) * 4);
        cairo_surface_mark_dirty(keyed_);
    }
    ~Reference() { cairo_surface_destroy(keyed_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // The index of the object a click at `point` (card space) reaches, or −1 for none.
    int expectedHit(plat::Point point) const
    {
        if (!plat::rectContainsPoint({ 0, 0, kCardWidth, kCardHeight }, point)) return -1;
        for (size_t index = items_.size(); index-- > 0;)
            if (drawsAt(index, point)) return int(index);
        return -1;
    }

    // Whether object `index`, drawn alone, leaves a pixel that is not fully transparent in the
    // whole pixels of the 4 × 4 square about `point`.
    bool drawsAt(size_t index, plat::Point point) const
    {
        const plat::Rect square = plat::rectIntegral({ point.x - 2, point.y - 2, 4, 4 });
        const int width = int(square.size.width), height = int(square.size.height);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, -square.origin.x, -square.origin.y);
        const SceneItem& item = items_[index];
        const plat::AffineTransform& t = item.transform;
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &matrix);
        if (item.kind == SceneItem::Picture) {
            cairo_set_source_surface(cr, keyed_, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_rectangle(cr, 0, 0, item.size.width, item.size.height);
            cairo_fill(cr);
        } else {
            outline(cr, item);
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, item.lineWidth);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        bool drawn = false;
        for (int y = 0; y < height && !drawn; ++y)
            for (int x = 0; x < width && !drawn; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
                drawn = (pixel >> 24) != 0;
            }
        cairo_surface_destroy(surface);
        return drawn;
    }

    const std::vector<SceneItem>& items() const { return items_; }

private:
    // The outline as the model's bezier paths make it: rectangles from the origin, ovals of four
    // curves starting at the right.
    static void outline(cairo_t* cr, const SceneItem& item)
    {
        const double w = item.size.width, h = item.size.height;
        if (item.kind == SceneItem::Rectangle) {
            cairo_rectangle(cr, 0, 0, w, h);
            return;
        }
        constexpr double kappa = 0.55228474983079339840;
        const double rx = w / 2, ry = h / 2, cx = rx, cy = ry, kx = kappa * rx, ky = kappa * ry;
        cairo_move_to(cr, cx + rx, cy);
        cairo_curve_to(cr, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
        cairo_curve_to(cr, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
        cairo_curve_to(cr, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
        cairo_curve_to(cr, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
        cairo_close_path(cr);
    }

    std::vector<SceneItem> items_;
    cairo_surface_t* keyed_ = nullptr;
};

// MARK: Points

// A point of the edge of `item`'s own rectangle or oval at `u` in [0, 1), in the item's space.
inline plat::Point edgePoint(const SceneItem& item, double u)
{
    const double w = item.size.width, h = item.size.height;
    if (item.kind == SceneItem::Oval) {
        const double angle = 2 * M_PI * u;
        return { w / 2 + w / 2 * std::cos(angle), h / 2 + h / 2 * std::sin(angle) };
    }
    double along = u * 2 * (w + h);
    if (along < w) return { along, 0 };
    along -= w;
    if (along < h) return { w, along };
    along -= h;
    if (along < w) return { w - along, h };
    return { 0, h - (along - w) };
}

// `count` card points from `seed`: the odd ones anywhere on the card and a margin around it, the
// even ones within 3 units of an object's edge.
inline std::vector<plat::Point> scenePoints(
    const std::vector<SceneItem>& items, size_t count = kPoints, uint32_t seed = kSeed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<plat::Point> points;
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (i % 2) {
            points.push_back({ -20 + unit(random) * (kCardWidth + 40), -20 + unit(random) * (kCardHeight + 40) });
            continue;
        }
        const SceneItem& item = items[size_t(unit(random) * double(items.size())) % items.size()];
        const plat::Point onEdge = plat::pointApplyTransform(edgePoint(item, unit(random)), item.transform);
        const double angle = 2 * M_PI * unit(random), distance = 3 * unit(random);
        points.push_back({ onEdge.x + distance * std::cos(angle), onEdge.y + distance * std::sin(angle) });
    }
    return points;
}

} // namespace hittestscene
