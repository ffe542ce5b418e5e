/*
 * Lets the user drag out a solid's outline: two points span a first face, a third gives the centre
 * of a second, and lines join the two. A points subtool collects the points and reports changes to
 * toolDidUpdateOutputForKey, which stores them, drops the cached outline and asks for redisplay.
 * While points are collected the feedback layer strokes the outline in the view; when collecting
 * ends with no next stage, it is stroked into the work image as one undo action.
 * BTDraw3DShapeTool_shape3DPath sets both the cached path and the drawing width, so it must run
 * before that width is used.
 */
#include "paintkit/paint/BTDraw3DShapeTool.h"

#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kStrokeColorKey = "strokeColor";
constexpr const char* kAlternateStrokeColorKey = "alternateStrokeColor";
constexpr const char* kPointsArrayKey = "pointsArray";

// The rectangle spanned by two points.
plat::Rect spanned(plat::Point a, plat::Point b)
{
    // The points may come in either order, since a drag can go any way: (5, 1) and (2, 3) give (2,
    // 1, 3, 2).
    return plat::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

} // namespace

QUOR_DEFINE_CLASS(BTDraw3DShapeTool, "BTDraw3DShapeTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTDraw3DShapeTool(); });
    c.adopt(BTMouseTracker::protocol());
    using T = BTDraw3DShapeTool;
    BTPaintAddStrokeToolKeys<T>(c);
    using Cursor = plat::Cursor;
    c.key<T>(
        "shapePrototypePath",
        [](const T& t) {
            // The cast is needed because the getter may create the default prototype on first use.
            plat::Path* path = const_cast<T&>(t).shapePrototypePath();
            return path ? plat::Value(plat::Ref<plat::Path>(path)) : plat::Value();
        },
        [](T& t, const plat::Value& v) {
            // Null clears the prototype and a path replaces it; a value of another type is
            // ignored, so it cannot clear the prototype by accident.
            if (v.isNull() || v.asObject<plat::Path>()) t.setShapePrototypePath(v.asObject<plat::Path>());
        });
    c.key<T>(
        "lineDash", [](const T& t) { return BTPaintValueFromDash(t.lineDash()); },
        [](T& t, const plat::Value& v) {
            std::optional<std::vector<double>> dash;
            if (BTPaintDashFromValue(v, &dash)) t.setLineDash(std::move(dash));
        });

    // Defaults ("default" + the key).
    c.key<T>("defaultWillDrawCursor", [](const T&) { return BTPaintValueFromCursor(Cursor::crosshairCursor()); });
    c.key<T>("defaultDoDrawCursor", [](const T&) { return BTPaintValueFromCursor(Cursor::crosshairCursor()); });
    c.key<T>("defaultShapePrototypePath", [](const T&) {
        return plat::Value(plat::Path::createWithRect({ 0, 0, 1, 1 }));
    });

    c.method("draw_BTDrawingFeedbackLayer_Rect:", &T::draw_BTDrawingFeedbackLayer_Rect);
})

BTDraw3DShapeTool::BTDraw3DShapeTool()
    : pointsCreationTool_(plat::make<BTPointsCreationTool>())
{
    // Two corners of the first face and the centre of the second. toolDidUpdateOutputForKey
    // handles exactly the counts 2 and 3, so a higher limit here would need a new case there.
    pointsCreationTool_->setMaxPointsCount(3);
    pointsCreationTool_->setCollectingMode(BTCollectingDragPointsMode);
    pointsCreationTool_->setIsLastPointDynamic(true);
    pointsCreationTool_->setDoPickPointCursor(plat::Cursor::closedHandCursor());
    pointsCreationTool_->setCorrectionMode(std::string(BTCorrectionModeDiagonal));
}

BTDraw3DShapeTool::~BTDraw3DShapeTool() = default;

// MARK: - Settings

plat::Path* BTDraw3DShapeTool::shapePrototypePath()
{
    // The unit square is made only if no prototype was ever set. The flag tells that state apart
    // from a prototype set to none, for which this returns null and nothing is drawn.
    if (!isShapePrototypePathSet_) {
        shape3DPrototypePath_ = plat::Path::createWithRect(plat::Rect(0, 0, 1, 1));
        shape3DPrototypePathBounds_ = plat::Rect(0, 0, 1, 1);
        isShapePrototypePathSet_ = true;
    }
    return shape3DPrototypePath_.get();
}

void BTDraw3DShapeTool::setShapePrototypePath(plat::Path* path)
{
    // Set before the comparison, so that passing null to a tool whose default was not made yet
    // still means no prototype and does not bring the square back later.
    isShapePrototypePathSet_ = true;
    if (path == shape3DPrototypePath_.get()) return;
    shape3DPrototypePath_ = nullptr;
    // A path without area (empty, or a straight line) leaves no prototype.
    const plat::Rect bounds = path && !path->isEmpty() ? CGEPathGetPathBoundingBox(path) : plat::rectNull();
    // The width and height of these bounds are divisors when the prototype is fitted to a face, so
    // a zero or infinite extent must not get through. The old prototype is already gone by now.
    if (plat::rectIsEmpty(bounds) || !plat::rectIsFinite(bounds)) return;
    shape3DPrototypePath_ = path->copyByTransformingPath(plat::AffineTransform {});
    shape3DPrototypePathBounds_ = bounds;
}

void BTDraw3DShapeTool::setLineWidth(double width)
{
    if (width == lineWidth_ || !BTPaintAcceptsValue("lineWidth", width)) return;
    // The first call covers the outline as it stands on screen, the second the new one. The first
    // may also build and cache the outline at the old width, so the cache has to be dropped after
    // it.
    BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
    lineWidth_ = width;
    shape3DPath_ = nullptr;
    BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

CGEColorRef BTDraw3DShapeTool::strokeColor()
{
    if (!isStrokeColorSet_) {
        strokeColor_ = BTPaintCreateOpaqueBlack();
        isStrokeColorSet_ = true;
    }
    return strokeColor_.get();
}

void BTDraw3DShapeTool::setStrokeColor(CGEColorRef color)
{
    // The flag is tested too, because an unset colour is not the same as a null one: unset becomes
    // black on first use, while null stays null and keeps the shape from being drawn.
    if (isStrokeColorSet_ && BTPaintColorsAreEqual(strokeColor_.get(), color)) return;
    strokeColor_ = BTOwnedColor::retaining(color);
    isStrokeColorSet_ = true;
    // While the alternate colour is in use the main one does not show, so nothing needs redrawing.
    if (!(isUsingAlternateStrokeColor_ && alternateStrokeColor_)) BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

void BTDraw3DShapeTool::setAlternateStrokeColor(CGEColorRef color)
{
    if (BTPaintColorsAreEqual(alternateStrokeColor_.get(), color)) return;
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
    if (isUsingAlternateStrokeColor_) BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

void BTDraw3DShapeTool::setLineDashPhase(double phase)
{
    if (phase == lineDashPhase_ || !BTPaintAcceptsValue("lineDashPhase", phase)) return;
    // The outline does not depend on the dash, which is applied when stroking, so the cached path
    // is kept.
    lineDashPhase_ = phase;
    BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

void BTDraw3DShapeTool::setLineDash(std::optional<std::vector<double>> dash)
{
    lineDash_ = std::move(dash);
    BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

plat::Cursor* BTDraw3DShapeTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDraw3DShapeTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDraw3DShapeTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDraw3DShapeTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDraw3DShapeTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDraw3DShapeTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

CGEColorRef BTDraw3DShapeTool::BTDraw3DShapeTool_effectiveStrokeColor()
{
    // The modifier alone is not enough: without an alternate colour the main one is used. The
    // result may be null, and the drawing methods then do nothing.
    if (isUsingAlternateStrokeColor_ && alternateStrokeColor_) return alternateStrokeColor_.get();
    return strokeColor();
}

// MARK: - Geometry

plat::Point BTDraw3DShapeTool::toWindow(plat::Point imagePoint) const
{
    // The image conversion is not const, hence the cast. Without a view the view point is used as
    // the window point, and fromWindow does the same, so the pair still match.
    auto* self = const_cast<BTDraw3DShapeTool*>(this);
    const plat::Point inView = self->convertImagePointToViewPoint(imagePoint);
    return view() ? view()->convertPointToView(inView, nullptr) : inView;
}

plat::Point BTDraw3DShapeTool::fromWindow(plat::Point windowPoint) const
{
    auto* self = const_cast<BTDraw3DShapeTool*>(this);
    const plat::Point inView = view() ? view()->convertPointFromView(windowPoint, nullptr) : windowPoint;
    return self->convertViewPointToImagePoint(inView);
}

void BTDraw3DShapeTool::BTDraw3DShapeTool_roundStartPointEndPoint(plat::Point* start, plat::Point* end)
{
    const plat::Point a = toWindow(*start), b = toWindow(*end);
    // Out to the far edges of the window pixels whose centres the points are.
    const plat::Point s(a.x < b.x ? a.x - 0.5 : a.x + 0.5, a.y < b.y ? a.y - 0.5 : a.y + 0.5);
    // The end takes the opposite side from the start, so the span grows whichever way the drag
    // goes. From (10.5, 20.5) to (14.5, 18.5) the start becomes (10, 21) and the end (15, 18), 5
    // by 3 pixels. Equal coordinates still give one pixel.
    const plat::Point e(a.x < b.x ? b.x + 0.5 : b.x - 0.5, a.y < b.y ? b.y + 0.5 : b.y - 0.5);
    *start = fromWindow(s);
    *end = fromWindow(e);
}

// Builds the outline in image coordinates and keeps it until a setter or a new point drops it. It
// returns null, and caches nothing, without a prototype or with points that are not finite. The
// pointer is borrowed from the cache, so a caller that runs other code before using it should hold
// a reference.
plat::Path* BTDraw3DShapeTool::BTDraw3DShapeTool_shape3DPath()
{
    if (shape3DPath_) return shape3DPath_.get();
    plat::Path* prototype = shapePrototypePath();
    if (!prototype) return nullptr;
    plat::Point s = startPoint_, e = endPoint_;
    BTDraw3DShapeTool_roundStartPointEndPoint(&s, &e);
    if (!BTPaintIsFinite(s) || !BTPaintIsFinite(e)) return nullptr;

    double w = lineWidth_;
    const plat::Rect face = spanned(s, e);
    if (shapeLineCount_ != 0 && !plat::rectIsEmpty(face)) {
        // Limits the width so that shapeLineCount_ strokes side by side fit the face. For a 12 by
        // 30 face, count 2 and width 10, the inset of 10 leaves nothing, so the width becomes 12 /
        // 2 - 0.0001 = 5.9999. The small difference keeps the same inset from being empty.
        const double across = 0.5 * w * double(shapeLineCount_);
        if (plat::rectIsEmpty(plat::rectInset(face, across, across)))
            w = std::min(face.size.width, face.size.height) / double(shapeLineCount_) - 0.0001;
    }
    // Stored apart from lineWidth_, so that the limit lasts only for this outline and the user's
    // setting is untouched.
    drawingLineWidth_ = w;
    // The faces move inwards by half the width, so the outline's stroke stays on the face.
    auto inwards = [&](double& from, double& to) {
        if (to > from)
            to -= w / 2, from += w / 2;
        else
            to += w / 2, from -= w / 2;
    };
    inwards(s.x, e.x);
    inwards(s.y, e.y);
    const plat::Rect& proto = shape3DPrototypePathBounds_;
    // Maps the prototype's origin to s and its opposite corner to e. With the unit square, s (2,
    // 3) and e (18, 11), the scales are 16 and 8. A drag to the left or towards smaller y gives a
    // negative scale, which mirrors the prototype.
    const double sx = (e.x - s.x) / proto.size.width, sy = (e.y - s.y) / proto.size.height;
    const plat::AffineTransform fit { sx, 0, 0, sy, s.x - proto.origin.x * sx, s.y - proto.origin.y * sy };
    auto outline = plat::MutablePath::create();
    outline->addPath(*prototype, &fit);

    if (hasThirdPoint()) {
        const plat::Rect first = spanned(startPoint_, endPoint_);
        // The third point is the centre of the second face, so the offset is measured from the
        // centre of the first.
        const plat::Point offset(
            frontShapeStartPoint_.x - plat::rectMidX(first), frontShapeStartPoint_.y - plat::rectMidY(first));
        auto connectors = plat::MutablePath::create();
        // Draws a line from the end point of each element to its place on the second face; control
        // points of curves get none. The lines go to a path of their own because the outline must
        // not grow while it is being walked. A move, three lines and a close give four connectors.
        outline->apply([&](const plat::PathElement& element) {
            plat::Point vertex;
            switch (element.type) {
            case plat::PathElementType::MoveToPoint:
            case plat::PathElementType::AddLineToPoint:
                vertex = element.points[0];
                break;
            case plat::PathElementType::AddQuadCurveToPoint:
                vertex = element.points[1];
                break;
            case plat::PathElementType::AddCurveToPoint:
                vertex = element.points[2];
                break;
            case plat::PathElementType::CloseSubpath:
                connectors->closeSubpath();
                return;
            }
            connectors->moveToPoint(vertex);
            connectors->addLineToPoint(plat::Point(vertex.x + offset.x, vertex.y + offset.y));
        });
        if (!connectors->isEmpty()) {
            // The translation comes after the fit, so it is in image units and is not scaled with
            // the prototype. The second face then ends exactly where the connectors do.
            const plat::AffineTransform moved
                = plat::transformConcat(fit, plat::transformMakeTranslation(offset.x, offset.y));
            connectors->addPath(*prototype, &moved);
            outline->addPath(*connectors);
        }
    }
    shape3DPath_ = outline;
    return shape3DPath_.get();
}

// The box of both faces without regard to the stroke, which normally stays inside because the
// faces were moved inwards. With a face (0, 0, 10, 10) and a third point (25, 5), the second face
// is (20, 0, 10, 10) and the result (0, 0, 30, 10).
plat::Rect BTDraw3DShapeTool::BTDraw3DShapeTool_shapeBoundingRect()
{
    plat::Point s = startPoint_, e = endPoint_;
    BTDraw3DShapeTool_roundStartPointEndPoint(&s, &e);
    const plat::Rect face = plat::rectIntegral(spanned(s, e));
    if (!hasThirdPoint()) return face;
    const plat::Rect second = plat::rectOffset(
        face, frontShapeStartPoint_.x - plat::rectMidX(face), frontShapeStartPoint_.y - plat::rectMidY(face));
    return plat::rectUnion(face, second);
}

plat::Rect BTDraw3DShapeTool::BTDraw3DShapeTool_paintedRect()
{
    // Called before the stroked box is computed below, since it also sets drawingLineWidth_ for
    // this outline.
    plat::Path* outline = BTDraw3DShapeTool_shape3DPath();
    const plat::Rect bounds = BTDraw3DShapeTool_shapeBoundingRect();
    if (!outline || plat::rectIsEmpty(bounds) || !plat::rectIsFinite(bounds)) return plat::rectNull();
    // Faces that cross (a width above the face with no line count) stroke beyond the bounds.
    const plat::Rect stroked = BTPaintStrokedBox(
        outline, drawingLineWidth_, plat::LineCap::Butt, plat::LineJoin::Round, 10, lineDashPhase_, dashLengths());
    // A stroke box that is not finite is replaced by the null rectangle, which adds nothing to the
    // union, so the bounds alone remain.
    const plat::Rect painted = plat::rectUnion(bounds, plat::rectIsFinite(stroked) ? stroked : plat::rectNull());
    return plat::rectInset(painted, -0.05, -0.05);
}

// Used for both the view and the image, so the preview and the result are stroked alike. It sets
// the line state on the context and does not restore it; the caller takes care of that.
void BTDraw3DShapeTool::BTDraw3DShapeTool_drawShape3DPathWithBoundsStrokeColorInContext(
    plat::Path* path, const plat::Rect& bounds, CGEColorRef color, plat::GraphicsContext* context)
{
    if (!path || !color || !context) return;
    context->setLineWidth(drawingLineWidth_);
    context->setLineJoin(plat::LineJoin::Round);
    context->setLineCap(plat::LineCap::Butt);
    context->setLineDash(lineDashPhase_, dashLengths());
    context->beginPath();
    context->addPath(*path);
    CGEContextStrokePathWithColor(context, nullptr, bounds, color);
}

void BTDraw3DShapeTool::BTDraw3DShapeTool_drawIntoImage()
{
    CGEColorRef color = BTDraw3DShapeTool_effectiveStrokeColor();
    auto* image = plat::query<BTCGMutableImage>(workImage());
    plat::Path* outline = BTDraw3DShapeTool_shape3DPath();
    if (!color || !image || !outline) return;
    const plat::Rect bounds = BTDraw3DShapeTool_shapeBoundingRect();
    const plat::Rect changed = BTPaintChangedRect(BTDraw3DShapeTool_paintedRect(), 0, image->imageSize());
    // The reasons to give up are checked before the undo action begins, so a shape that paints
    // nothing leaves no empty action behind.
    if (plat::rectIsEmpty(bounds) || plat::rectIsNull(changed)) return;
    // The image and the outline are held because the undo and editing calls below run other code,
    // which could replace the work image or drop the cached path.
    plat::Ref<plat::Object> held(workImage());
    plat::Ref<plat::Path> heldOutline(outline);
    beginUndoAction();
    preEditWorkImageInRect(held.get(), changed);
    image->beginCGEditing();
    // Without a context nothing is drawn, but the closing calls below still run, so the editing
    // and the undo action are both ended.
    if (plat::GraphicsContext* context = image->imageCGContext()) {
        BTPaintEditClip(context, changed);
        BTDraw3DShapeTool_drawShape3DPathWithBoundsStrokeColorInContext(heldOutline.get(), bounds, color, context);
    }
    image->endCGEditing();
    postEditWorkImageInRect(changed);
    endUndoActionWithName(std::string("Draw 3D Shape"));
}

// MARK: - Feedback

bool BTDraw3DShapeTool::isCollecting() const
{
    // The subtool's stage is the one record of whether a shape is being dragged; the feedback
    // layers, the reported stage and the redisplay all go by it.
    return pointsCreationTool_->currentStage() == BTCollectingPointsToolStage;
}

std::vector<std::string> BTDraw3DShapeTool::activeFeedbackLayersForDrawing()
{
    return isCollecting() ? std::vector<std::string> { BTDrawingFeedbackLayer } : std::vector<std::string> {};
}

std::set<std::string> BTDraw3DShapeTool::activeFeedbackLayers()
{
    return isCollecting() ? std::set<std::string> { BTDrawingFeedbackLayer } : std::set<std::string> {};
}

bool BTDraw3DShapeTool::isFeedbackLayerActive(const std::string& layer)
{
    return layer == BTDrawingFeedbackLayer && isCollecting();
}

void BTDraw3DShapeTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    CGEColorRef color = BTDraw3DShapeTool_effectiveStrokeColor();
    plat::Ref<plat::Path> outline(BTDraw3DShapeTool_shape3DPath());
    if (!context || !color || !outline) return;
    context->saveGState();
    // The outline is in image coordinates, so the transform scales its line width too: at an
    // image-to-view scale of 4, a width of 2 shows as 8, as it will look in the image.
    context->concatCTM(imageToViewTransform());
    BTDraw3DShapeTool_drawShape3DPathWithBoundsStrokeColorInContext(
        outline.get(), BTDraw3DShapeTool_shapeBoundingRect(), color, context);
    context->restoreGState();
}

// Marks the area of the outline as it is now, so a change that moves the outline needs one call
// before it and one after. It may build and cache the outline on the way. Outside collecting it
// does nothing, because no feedback is on screen.
void BTDraw3DShapeTool::BTDraw3DShapeTool_setNeedsDisplay3DShapePath()
{
    if (!isViewInvalidationEnabled() || !view() || !isCollecting()) return;
    const plat::Rect painted = BTDraw3DShapeTool_paintedRect();
    if (plat::rectIsNull(painted)) return;
    view()->setNeedsDisplayInRect(plat::rectIntegral(convertImageRectToViewRect(plat::rectIntegral(painted))));
}

void BTDraw3DShapeTool::updateSubtoolDragCursor()
{
    // The subtool shows the cursor during a drag, so it has to be given the new one whenever the
    // alternate state switches.
    pointsCreationTool_->setDoDragPointCursor(
        isUsingAlternateStrokeColor_ && alternateStrokeColor_ ? doAlternateDrawCursor() : doDrawCursor());
}

void BTDraw3DShapeTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    pointsCreationTool_->setViewInvalidationEnabled(flag);
}

void BTDraw3DShapeTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    pointsCreationTool_->setWorkPasteboard(pasteboard);
}

void BTDraw3DShapeTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    pointsCreationTool_->setReferenceCGContext(context);
}

// MARK: - The tool

std::vector<std::string> BTDraw3DShapeTool::inputKeys() const
{
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key :
        { "willDrawCursor", "doDrawCursor", "shapePrototypePath", "lineWidth", kStrokeColorKey,
            kAlternateStrokeColorKey, "lineDashPhase", "lineDash", "alternateStrokeColorOption", "colorPickingOption" })
        keys.push_back(key);
    return keys;
}

// Both colours are outputs as well as inputs, because picking a colour from the image changes
// them.
std::vector<std::string> BTDraw3DShapeTool::outputKeys() const { return { kStrokeColorKey, kAlternateStrokeColorKey }; }

std::vector<const plat::Protocol*> BTDraw3DShapeTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}

bool BTDraw3DShapeTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation leaves the running subtool and its points alone.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    setCurrentSubtool(pointsCreationTool_.get());
    if (!pointsCreationTool_->activateWithDelegateInView(this, view)) {
        // Undoes the base activation when the subtool refuses. The base method is called directly,
        // because this class's own performDeactivate would also deactivate a subtool that did not
        // start.
        setCurrentSubtool(nullptr);
        BTTool::performDeactivate();
        return false;
    }
    // The modifier keys may already be down when the tool starts, and flagsChanged reports only
    // changes from the state stored here.
    const uint64_t flags = BT_effectiveModifierFlags();
    isUsingAlternateStrokeColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, flags);
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
    pointsCreationTool_->setViewInvalidationEnabled(isViewInvalidationEnabled());
    return true;
}

void BTDraw3DShapeTool::performDeactivate()
{
    // Must come first: once the subtool is deactivated or the view is gone, the redisplay would be
    // skipped and the feedback could stay on screen.
    BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
    pointsCreationTool_->deactivate();
    setCurrentSubtool(nullptr);
    BTTool::performDeactivate();
}

std::string BTDraw3DShapeTool::currentStage() const { return isCollecting() ? BTDrawingToolStage : BTWaitingToolStage; }

bool BTDraw3DShapeTool::mouseDown(plat::Event* event)
{
    if (!event) return false;
    // Keeps the tool alive to the end of the method, as the calls made here may lead to its
    // release.
    plat::Ref<BTDraw3DShapeTool> self(this);
    const uint64_t flags = event->modifierFlags();
    isUsingAlternateStrokeColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, flags);
    if (BTModifierOptionIsActive(colorPickingOption_, flags)) {
        // The choice is fixed before picking, so the output key and the setter that receives the
        // colour belong together.
        const bool alternate = isUsingAlternateStrokeColor_;
        BTPaintPickColorAtPoint(*this, eventLocationInImage(event),
            alternate ? kAlternateStrokeColorKey : kStrokeColorKey, [this, alternate](CGEColorRef color) {
                alternate ? setAlternateStrokeColor(color) : setStrokeColor(color);
            });
    }
    return BTTool::mouseDown(event);
}

bool BTDraw3DShapeTool::flagsChanged(plat::Event* event)
{
    if (!event) return false;
    const bool wasAlternate = isUsingAlternateStrokeColor_, wasPicking = isColorPicking_;
    isUsingAlternateStrokeColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags());
    // Returns false when neither option switched, so other modifier keys cause no cursor update or
    // redraw.
    if (wasAlternate == isUsingAlternateStrokeColor_ && wasPicking == isColorPicking_) return false;
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    if (alternateStrokeColor_ && pointsCreationTool_->pointsArray()) BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
    return true;
}

plat::Ref<plat::Cursor> BTDraw3DShapeTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags)
{
    plat::Cursor* cursor = nullptr;
    // The picking cursor appears only between shapes; during collecting the drawing cursor stays
    // even with the picking modifier held. The choice is handed to the subtool, which gives the
    // final answer for the point.
    if (!BTModifierOptionIsActive(colorPickingOption_, modifierFlags) || isCollecting())
        cursor = alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, modifierFlags)
            ? willAlternateDrawCursor()
            : willDrawCursor();
    else
        cursor = pickColorCursor();
    pointsCreationTool_->setWillStartPointsCollectingCursor(cursor);
    return pointsCreationTool_->cursorForPointModifierFlags(point, modifierFlags);
}

// MARK: - Hosting the subtool

BTMouseTracker* BTDraw3DShapeTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    // Puts this tool between the subtool and the host's tracker, so the track methods below can
    // follow the modifiers during a drag.
    return isCurrentSubtool(tool) ? this : nullptr;
}

// The subtool gets no undo manager from here; the finished shape is recorded by
// BTDraw3DShapeTool_drawIntoImage instead.
plat::UndoManager* BTDraw3DShapeTool::toolWillSetUndoActionName(BTTool*, const std::string&) { return nullptr; }
void BTDraw3DShapeTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }
plat::UndoManager* BTDraw3DShapeTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }

// Translates the subtool's stages into this tool's before telling the delegate: collecting is
// reported as drawing, other names pass unchanged. The delegate's answer is returned, or false
// without a delegate.
bool BTDraw3DShapeTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!isCurrentSubtool(tool)) return false;
    plat::Ref<BTDraw3DShapeTool> self(this);
    std::string mappedStage = stage, mappedNext = nextStage;
    if (nextStage == BTCollectingPointsToolStage) mappedNext = BTDrawingToolStage;
    if (stage == BTCollectingPointsToolStage) {
        // Drawn before the delegate hears of the end of the stage, and only if no stage follows.
        if (nextStage.empty()) BTDraw3DShapeTool_drawIntoImage();
        mappedStage = BTDrawingToolStage;
    }
    return delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, mappedStage, event, mappedNext);
}

// The empty notices here and below stop the subtool's output and image events at this tool; its
// own delegate is not told of them.
void BTDraw3DShapeTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }

void BTDraw3DShapeTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool) || key != kPointsArrayKey) return;
    plat::Ref<BTPointsContainer> points = pointsCreationTool_->pointsArray();
    const uint64_t count = points ? points->count() : 0;
    // With fewer than two points there is no face yet, so the stored points and the outline are
    // left as they are.
    if (count != 2 && count != 3) return;
    // Covers the old outline while its points are still stored. A false flag skips this for one
    // update, after which it is true again.
    if (shouldInvalidate3DShapePath_) BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
    shouldInvalidate3DShapePath_ = true;
    if (count == 2) {
        const plat::Point p0 = points->pointAtIndex(0), p1 = points->pointAtIndex(1);
        originalStartPoint_ = originalFrontStartPoint_ = p0;
        const plat::Point a = toWindow(p0), b = toWindow(p1);
        // An even extent in window pixels: the second face's centre needs no correction.
        lastPointShouldBeCorrectedHorizontally_ = std::remainder(b.x - a.x, 2) == 0;
        // True leaves the third point alone and false shifts it. From 10.5 to 14.5 the difference
        // is 4, so the face runs from 10 to 15 and its centre, 12.5, is a pixel centre. From 10.5
        // to 13.5 it is 3, the face runs from 10 to 14, and its centre, 12, lies between pixels.
        lastPointShouldBeCorrectedVertically_ = std::remainder(b.y - a.y, 2) == 0;
        startPoint_ = fromWindow(a);
        endPoint_ = fromWindow(b);
    } else {
        originalFrontStartPoint_ = points->pointAtIndex(2);
        plat::Point f = toWindow(originalFrontStartPoint_);
        // Moves a pixel centre to the pixel edge for a face with an even number of pixels: 12.5
        // becomes 12, so the second face lies on whole pixels like the first.
        if (!lastPointShouldBeCorrectedVertically_) f.y -= 0.5;
        if (!lastPointShouldBeCorrectedHorizontally_) f.x -= 0.5;
        frontShapeStartPoint_ = fromWindow(f);
    }
    // Dropped after the points are stored and before the next call, which then rebuilds the
    // outline and marks its new area.
    shape3DPath_ = nullptr;
    BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

void BTDraw3DShapeTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTDraw3DShapeTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDraw3DShapeTool::toolDidEndChangingImageContinuously(BTTool*) { }

// MARK: - BTMouseTracker

void BTDraw3DShapeTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    // The host's tracker goes first, and a false result ends the handling here; the other track
    // methods follow the same order.
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDownInView, event, view)) return;
    if (event)
        isUsingAlternateStrokeColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    // Set at the start of the drag, so the cursor matches the modifiers of this press and not
    // those of the last one.
    updateSubtoolDragCursor();
}

void BTDraw3DShapeTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDraggedInView, event, view)) return;
}

void BTDraw3DShapeTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!event || !forwardToHostTracker(&BTMouseTracker::trackFlagsChangedInView, event, view)) return;
    const bool alternate = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    // The cursor is changed only when the state switches, as this is called for other modifier
    // keys too.
    if (alternate != isUsingAlternateStrokeColor_) {
        isUsingAlternateStrokeColor_ = alternate;
        updateSubtoolDragCursor();
    }
    if (alternateStrokeColor_) BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
}

void BTDraw3DShapeTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseUpInView, event, view)) return;
    if (!event) return;
    // Modifiers may have changed during the drag; storing them here gives flagsChanged the right
    // state to compare with afterwards.
    isUsingAlternateStrokeColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags());
}
