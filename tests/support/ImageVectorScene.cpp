// The image and vector card made through the model (ImageVectorScene.h).
#include "tests/support/ImageVectorScene.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageCropApplier.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "deckcore/pictures/KXVectorBrushObject.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObject.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsLineEnding.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/graphics/KXColor.h"
#include "paintkit/paint/BTBrushTouchStorage.h"
#include "platform/graphics/BezierPath.h"

#include <algorithm>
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

namespace {

// The polygon through `points` (card coordinates) as an object's path: from the origin of its
// bounds, which `origin` receives.
plat::Ref<plat::BezierPath> polyline(const std::vector<plat::Point>& points, bool closed, plat::Point* origin)
{
    double left = INFINITY, top = INFINITY;
    for (plat::Point p : points) left = std::min(left, p.x), top = std::min(top, p.y);
    *origin = { left, top };
    auto path = plat::BezierPath::bezierPath();
    for (size_t i = 0; i < points.size(); ++i) {
        const plat::Point p { points[i].x - left, points[i].y - top };
        if (i == 0)
            path->moveToPoint(p);
        else
            path->lineToPoint(p);
    }
    if (closed) path->closePath();
    return path;
}

KXMutableVectorGraphicsAttributes* vectorAttributes(KXVectorGraphicsObject* object)
{
    return plat::query<KXMutableVectorGraphicsAttributes>(
        object->queryQuorInterface(KXMutableVectorGraphicsAttributes::protocol()));
}

// The open line: dashed from the catalogue, an arrow of the catalogue at each end.
plat::Ref<KXVectorGraphicsObject> makeLine()
{
    plat::Point origin;
    auto path = polyline(linePoints(), false, &origin);
    auto line = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), origin);
    KXMutableVectorGraphicsAttributes* attributes = line ? vectorAttributes(line.get()) : nullptr;
    if (!attributes) return nullptr;
    line->setName(kLineName);
    attributes->setQuorLineWidth(kLineWidth);
    attributes->setQuorLineCapStyle(0);
    attributes->setQuorLineJoinStyle(0);
    attributes->setQuorStrokeColor(lineColor().get());
    attributes->setExtraLineDashInfo(plat::objectCast<KXVectorGraphicsLineDashInfoObject>(
        KXVectorGraphicsLineDashInfoObjectProvider::sharedProvider()->namedObject(kLineDash)));
    for (KXVectorGraphicsLineEnding* ending : { line->headEnding(), line->tailEnding() })
        if (ending) ending->setInfoObjectKey(kLineEnding);
    return line;
}

// The star, filled and stroked, then stretched to twice its width.
plat::Ref<KXVectorGraphicsObject> makeStar()
{
    plat::Point origin;
    auto path = polyline(starPoints(), true, &origin);
    auto star = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), origin);
    KXMutableVectorGraphicsAttributes* attributes = star ? vectorAttributes(star.get()) : nullptr;
    if (!attributes) return nullptr;
    star->setName(kShapeName);
    attributes->setQuorLineWidth(kStarLineWidth);
    attributes->setQuorLineJoinStyle(0);
    attributes->setQuorStrokeColor(starStroke().get());
    auto fill = plat::make<KXColor>();
    fill->setClear(false);
    fill->setStartColor(starFill().get());
    star->setBackgroundGraphics(fill.get());
    const plat::Size size = star->size();
    star->setSize({ size.width * kStarWidthFactor, size.height });
    return star;
}

// The brush stroke: the touches in the tool's space, the tool placed so they land where the
// scene puts them on the card.
plat::Ref<KXVectorBrushObject> makeBrush()
{
    const plat::Point origin { kBrushCentre.x - 100, kBrushCentre.y - 100 };
    auto storage = plat::make<BTBrushTouchStorage>();
    for (const BrushTouch& touch : brushTouches()) {
        BTBrushTouch t;
        // The tool's space runs upwards, as a painting's does.
        t.position = { touch.position.x - origin.x, origin.y - touch.position.y };
        t.sizeDeviation = { touch.widthDeviation, touch.heightDeviation };
        t.rotationAngleDeviation = touch.rotationDeviation;
        t.opacityDeviation = touch.opacityDeviation;
        storage->addTouch(t);
    }
    const plat::Dictionary settings { { "size", plat::Value(extraDictionaryWithSize(kBrushSize)) },
        { "drawColor", plat::Value(plat::Ref<plat::Object>(brushColor())) },
        { "rotationAngle", plat::Value(kBrushRotation) }, { "displayName", "Round" } };
    // A painting tool hands over strokes whose bounds start at the tool's origin: the touches move
    // there and the placement the other way.
    auto measured = KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
        settings, plat::staticCast<BTBrushTouchStorage>(storage->copyObject()).get(), {}, false);
    const plat::Rect bounds = measured ? measured->brushUnit()->toolBoundingRect() : plat::Rect();
    storage->applyAffineTransform(plat::transformMakeTranslation(-bounds.origin.x, -bounds.origin.y));
    // The object shows the tool's space upright: its top edge is the bounds' upper one.
    auto brush = KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
        settings, storage.get(),
        plat::transformMakeTranslation(origin.x + bounds.origin.x, origin.y - bounds.origin.y - bounds.size.height),
        false);
    if (brush) brush->setName(kBrushName);
    return brush;
}

// The picture at its frame on `card`, cropped with a changed frame by the ellipse (the frame
// shrinks to the ellipse's bounds), clipped by the rectangle and bordered, as an editor does it:
// on the card, so that its edits have the document's undo manager.
plat::Ref<KXImageObject> makePicture(KXCard* card)
{
    auto media = KXNewMedia::initWithDataNameType(picturePNG(), "Gradient.png", "png");
    plat::Ref<KXImageObject> picture = media ? KXImageObject::initWithMedia(media.get()) : nullptr;
    if (!picture) return nullptr;
    picture->setName(kPictureName);
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(picture.get())) {
        geometry->setSize(kPictureFrame.size);
        geometry->setAffineTransform(plat::transformMakeTranslation(kPictureFrame.origin.x, kPictureFrame.origin.y));
    }
    card->addChild(picture.get());
    if (plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(picture.get()))
        applier->cropImageObjectAndModifyGeometryWithPath(
            plat::BezierPath::bezierPathWithOvalInRect(kCropEllipse).get());
    if (auto* clips = plat::query<KXMutableClipPathsAttributes>(
            picture->queryQuorInterface(KXMutableClipPathsAttributes::protocol())))
        clips->addObjectClipPath(plat::BezierPath::bezierPathWithRect(clipRectInCroppedObject()).get());
    picture->setQuorOutlineColor(plat::Color::createDeviceRGB(0, 0, 0, 1).get());
    picture->setQuorOutlineWidth(float(kBorderWidth));
    picture->setQuorOutlineEnabled(true);
    return picture;
}

} // namespace

void buildImageVectorStack(KXStack* stack)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return;
    makePicture(card);
    if (plat::Ref<KXNode> object = makeLine()) card->addChild(object.get());
    if (plat::Ref<KXNode> object = makeStar()) card->addChild(object.get());
    if (plat::Ref<KXNode> object = makeBrush()) card->addChild(object.get());
}

} // namespace imagevectorscene
