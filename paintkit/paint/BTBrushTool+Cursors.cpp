// The brush's cursors: the five cursor settings (crosshairs until set), the one answered for the
// current modifiers, and the shape-contour forms that draw the pad's outline at the brush's size
// on screen about a source cursor's hot spot. The four contour cursors are made on first use and
// kept until their cursor or contour setting changes.
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

#include <cmath>

namespace {

// Contour cursors above this many points a side are not made (the source cursor stands in).
constexpr double kMaxContourCursorSide = 1024;

bool pathsEqual(const plat::Path* a, const plat::Path* b) { return a == b || (a && b && a->isEqual(b)); }

} // namespace

// MARK: Cursor settings

plat::Cursor* BTBrushTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
plat::Cursor* BTBrushTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
plat::Cursor* BTBrushTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
plat::Cursor* BTBrushTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
plat::Cursor* BTBrushTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }

// Each cursor drops the contour cursor made from it.
void BTBrushTool::setWillDrawCursor(plat::Cursor* cursor)
{
    if (willDrawCursor_.set(cursor)) willDrawShapeContourCursor_ = nullptr;
}
void BTBrushTool::setDoDrawCursor(plat::Cursor* cursor)
{
    if (doDrawCursor_.set(cursor)) doDrawShapeContourCursor_ = nullptr;
}
void BTBrushTool::setWillAlternateDrawCursor(plat::Cursor* cursor)
{
    if (willAlternateDrawCursor_.set(cursor)) willAlternateDrawShapeContourCursor_ = nullptr;
}
void BTBrushTool::setDoAlternateDrawCursor(plat::Cursor* cursor)
{
    if (doAlternateDrawCursor_.set(cursor)) doAlternateDrawShapeContourCursor_ = nullptr;
}
void BTBrushTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

// A contour is kept as a copy with its box, and drops both contour cursors made from it.
void BTBrushTool::setWillDrawCursorShapeContour(plat::Path* contour)
{
    if (pathsEqual(contour, willDrawCursorShapeContour_.get())) return;
    willDrawCursorShapeContour_ = contour ? contour->copy() : nullptr;
    willDrawCursorShapeContourBounds_ = contour ? CGEPathGetPathBoundingBox(contour) : plat::Rect();
    willDrawShapeContourCursor_ = nullptr;
    willAlternateDrawShapeContourCursor_ = nullptr;
}

void BTBrushTool::setDoDrawCursorShapeContour(plat::Path* contour)
{
    if (pathsEqual(contour, doDrawCursorShapeContour_.get())) return;
    doDrawCursorShapeContour_ = contour ? contour->copy() : nullptr;
    doDrawCursorShapeContourBounds_ = contour ? CGEPathGetPathBoundingBox(contour) : plat::Rect();
    doDrawShapeContourCursor_ = nullptr;
    doAlternateDrawShapeContourCursor_ = nullptr;
}

// MARK: Contour cursors

plat::Cursor* BTBrushTool::BTBrushTool_willDrawShapeContourCursor(plat::Cursor* source)
{
    if (!willDrawShapeContourCursor_)
        willDrawShapeContourCursor_ = BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
            willDrawCursorShapeContour_.get(), willDrawCursorShapeContourBounds_, source ? source : willDrawCursor(),
            size_);
    return willDrawShapeContourCursor_.get();
}

plat::Cursor* BTBrushTool::BTBrushTool_willAlternateDrawShapeContourCursor(plat::Cursor* source)
{
    if (!willAlternateDrawShapeContourCursor_)
        willAlternateDrawShapeContourCursor_
            = BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
                willDrawCursorShapeContour_.get(), willDrawCursorShapeContourBounds_,
                source ? source : willAlternateDrawCursor(), size_);
    return willAlternateDrawShapeContourCursor_.get();
}

plat::Cursor* BTBrushTool::BTBrushTool_doDrawShapeContourCursor(plat::Cursor* source)
{
    if (!doDrawShapeContourCursor_)
        doDrawShapeContourCursor_ = BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
            doDrawCursorShapeContour_.get(), doDrawCursorShapeContourBounds_, source ? source : doDrawCursor(), size_);
    return doDrawShapeContourCursor_.get();
}

plat::Cursor* BTBrushTool::BTBrushTool_doAlternateDrawShapeContourCursor(plat::Cursor* source)
{
    if (!doAlternateDrawShapeContourCursor_)
        doAlternateDrawShapeContourCursor_
            = BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
                doDrawCursorShapeContour_.get(), doDrawCursorShapeContourBounds_,
                source ? source : doAlternateDrawCursor(), size_);
    return doAlternateDrawShapeContourCursor_.get();
}

// Works in a y-up space whose origin is the source picture's lower-left corner: the pad's
// rectangle on screen is centred on the hot spot's pixel, the new picture covers both, the
// contour is stroked inside itself (clipped, width 2) and the source picture goes over it. The hot
// spot keeps its pixel of the source picture. Without a picture of the source (no display, or a
// theme without it) the contour alone is drawn, its hot spot at the centre.
plat::Ref<plat::Cursor> BTBrushTool::BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
    plat::Path* contour, const plat::Rect& prototypeBounds, plat::Cursor* source, plat::Size size)
{
    plat::Ref<plat::Cursor> fallback(source);
    if (!contour || !source || contour->isEmpty() || !BTPaintIsFinite(size) || !BTPaintIsFinite(prototypeBounds)
        || prototypeBounds.size.width <= 0 || prototypeBounds.size.height <= 0)
        return fallback;

    const plat::Rect brush = plat::rectStandardize(plat::rectApplyTransform(
        plat::Rect(plat::Point(), plat::Size(std::fabs(size.width), std::fabs(size.height))), imageToViewTransform()));
    if (!BTPaintIsFinite(brush) || brush.size.width > kMaxContourCursorSide || brush.size.height > kMaxContourCursorSide
        || brush.size.width <= 0 || brush.size.height <= 0)
        return fallback;

    plat::Ref<plat::Image> picture;
    plat::Point hotSpot;
    const bool hasPicture = source->imageAndHotSpot(&picture, &hotSpot) && picture;
    const plat::Rect sourceRect
        = hasPicture ? plat::Rect(0, 0, double(picture->width()), double(picture->height())) : plat::Rect();
    // The hot spot's pixel in the y-up space (its centre, half a unit in).
    const plat::Point spot
        = hasPicture ? plat::Point(hotSpot.x + 0.5, sourceRect.size.height - hotSpot.y + 0.5) : plat::Point(0.5, 0.5);
    const plat::Rect placed = plat::rectOffset(brush, spot.x - plat::rectMidX(brush), spot.y - plat::rectMidY(brush));
    const plat::Rect whole = plat::rectIntegral(hasPicture ? plat::rectUnion(placed, sourceRect) : placed);
    if (!BTPaintIsFinite(whole) || whole.size.width > kMaxContourCursorSide + sourceRect.size.width
        || whole.size.height > kMaxContourCursorSide + sourceRect.size.height)
        return fallback;

    const size_t width = size_t(whole.size.width), height = size_t(whole.size.height);
    plat::Ref<plat::BitmapContext> bitmap
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return fallback;
    bitmap->translateCTM(-whole.origin.x, -whole.origin.y);

    const plat::AffineTransform onto { placed.size.width / prototypeBounds.size.width, 0, 0,
        placed.size.height / prototypeBounds.size.height,
        placed.origin.x - prototypeBounds.origin.x * placed.size.width / prototypeBounds.size.width,
        placed.origin.y - prototypeBounds.origin.y * placed.size.height / prototypeBounds.size.height };
    plat::Ref<plat::Path> outline = contour->copyByTransformingPath(onto);
    bitmap->saveGState();
    bitmap->addPath(*outline);
    bitmap->clip();
    bitmap->addPath(*outline);
    bitmap->setLineWidth(2);
    bitmap->setRGBStrokeColor(0, 0, 0, 1);
    bitmap->strokePath();
    bitmap->restoreGState();
    if (hasPicture) bitmap->drawImage(sourceRect, *picture);

    plat::Ref<plat::Image> image = bitmap->createImage();
    if (!image) return fallback;
    // From the new picture's upper-left corner.
    const plat::Point newHotSpot = hasPicture
        ? plat::Point(hotSpot.x - whole.origin.x, hotSpot.y + (whole.maxY() - sourceRect.size.height))
        : plat::Point(whole.size.width / 2, whole.size.height / 2);
    return plat::Cursor::cursorWithImage(image.get(), newHotSpot);
}

// MARK: The cursor for the modifiers

plat::Ref<plat::Cursor> BTBrushTool::cursorForPointModifierFlags(const plat::Point&, uint64_t modifierFlags)
{
    if (!isDrawing_ && BTModifierOptionIsActive(colorPickingOption_, modifierFlags)) return pickColorCursor();
    const bool alternate = alternateColor_
        && (BTModifierOptionIsActive(alternateColorOption_, modifierFlags)
            || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser);
    if (alternate)
        return willDrawCursorShapeContour_ ? BTBrushTool_willAlternateDrawShapeContourCursor(nullptr)
                                           : willAlternateDrawCursor();
    return willDrawCursorShapeContour_ ? BTBrushTool_willDrawShapeContourCursor(nullptr) : willDrawCursor();
}
