/*
 * Paints a closed or open shape path, filled and stroked, between the press and the end of a drag,
 * by hosting a selection subtool whose selection path is the shape. The subtool reports stage
 * changes and path updates, and these callbacks either paint into the work image at once
 * (continuous mode) or mark the view and paint once when the drag ends (positioning mode). The
 * effective modifier flags, taken at activation, at the press and on flag changes while tracking,
 * choose the mode and the alternate colours. An undo action opened as creation starts, and a
 * grouping opened with the first continuous paint, stay open until the creating stage ends or the
 * tool is deactivated. Settings changed during a drag go through the same choice between painting
 * and marking.
 */
#include "paintkit/paint/BTDrawShapeTool.h"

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

constexpr const char* kShapeStrokeColorKey = "strokeColor";
constexpr const char* kShapeAlternateStrokeColorKey = "alternateStrokeColor";
constexpr const char* kSelectionPathKey = "selectionPath";

// Any name other than miter and bevel, an empty one included, gives a round join.
plat::LineJoin joinOfName(const std::string& name)
{
    if (name == BTLineJoinMiter) return plat::LineJoin::Miter;
    if (name == BTLineJoinBevel) return plat::LineJoin::Bevel;
    return plat::LineJoin::Round;
}

// Because joinOfName folds unknown names into round, a made-up name set as the line join reads
// back as BTLineJoinRound, not as the name that was given.
const char* nameOfJoin(plat::LineJoin join)
{
    switch (join) {
    case plat::LineJoin::Miter:
        return BTLineJoinMiter;
    case plat::LineJoin::Bevel:
        return BTLineJoinBevel;
    case plat::LineJoin::Round:
        break;
    }
    return BTLineJoinRound;
}

// A null path becomes a null value instead of a value that holds an empty reference, so readers of
// the key can test it with isNull.
plat::Value pathValue(plat::Path* path) { return path ? plat::Value(plat::Ref<plat::Path>(path)) : plat::Value(); }

} // namespace

QUOR_DEFINE_CLASS(BTDrawShapeTool, "BTDrawShapeTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTDrawShapeTool(); });
    c.adopt(BTMouseTracker::protocol());
    using T = BTDrawShapeTool;
    BTPaintAddStrokeToolKeys<T>(c);
    using Cursor = plat::Cursor;
    c.key<T>(
        "shapePrototypePath", [](const T& t) { return pathValue(const_cast<T&>(t).shapePrototypePath()); },
        [](T& t, const plat::Value& v) {
            // Null is let through and clears the prototype. A non-null value that holds no path is
            // dropped here; passed on, it would reach the setter as a null pointer and clear the
            // prototype too.
            if (v.isNull() || v.asObject<plat::Path>()) t.setShapePrototypePath(v.asObject<plat::Path>());
        });
    c.key<T>(
        "willAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willAlternateDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](Cursor* k) { t.setWillAlternateDrawCursor(k); });
        });
    c.key<T>(
        "doAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).doAlternateDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](Cursor* k) { t.setDoAlternateDrawCursor(k); });
        });
    c.key<T>(
        "pickColorCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).pickColorCursor()); },
        [](T& t, const plat::Value& v) { BTPaintSetCursorFromValue(v, [&](Cursor* k) { t.setPickColorCursor(k); }); });
    c.key<T>(
        "positioningOption", [](const T& t) { return plat::Value(t.positioningOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setPositioningOption(o); });
        });
    c.key<T>(
        "centeringOption", [](const T& t) { return plat::Value(t.centeringOption()); },
        [](T& t, const plat::Value& v) { BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setCenteringOption(o); }); });
    c.key<T>(
        "fillColor", [](const T& t) { return BTPaintValueFromColor(t.fillColor()); },
        [](T& t, const plat::Value& v) { BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setFillColor(k); }); });
    c.key<T>(
        "alternateFillColorOption", [](const T& t) { return plat::Value(t.alternateFillColorOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setAlternateFillColorOption(o); });
        });
    c.key<T>(
        "alternateFillColor", [](const T& t) { return BTPaintValueFromColor(t.alternateFillColor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setAlternateFillColor(k); });
        });
    // A value that is not a string is passed on as an empty name, which joinOfName turns into a
    // round join.
    c.key<T>(
        "lineJoin", [](const T& t) { return plat::Value(t.lineJoin()); },
        [](T& t, const plat::Value& v) { t.setLineJoin(v.isString() ? v.asString() : std::string()); });
    c.key<T>(
        "lineDash", [](const T& t) { return BTPaintValueFromDash(t.lineDash()); },
        [](T& t, const plat::Value& v) {
            std::optional<std::vector<double>> dash;
            // The setter runs when the conversion accepts the value; a refused value leaves the
            // current dash as it is.
            if (BTPaintDashFromValue(v, &dash)) t.setLineDash(std::move(dash));
        });

    // Defaults ("default" + the key); the centring option and the alternate colours have none.
    for (const char* key : { "defaultWillDrawCursor", "defaultWillAlternateDrawCursor", "defaultDoDrawCursor",
             "defaultDoAlternateDrawCursor", "defaultPickColorCursor" })
        c.key<T>(key, [](const T&) { return BTPaintValueFromCursor(Cursor::crosshairCursor()); });
    // The default prototype is a unit square, so without another prototype the tool draws
    // rectangles.
    c.key<T>("defaultShapePrototypePath", [](const T&) {
        return plat::Value(plat::Path::createWithRect({ 0, 0, 1, 1 }));
    });
    c.key<T>("defaultPositioningOption", [](const T&) { return plat::Value(uint64_t(0)); });
    c.key<T>("defaultAlternateFillColorOption", [](const T&) { return plat::Value(BTOptionModifierOption); });
    c.key<T>("defaultLineJoin", [](const T&) { return plat::Value(BTLineJoinRound); });

    c.method("draw_BTDrawingFeedbackLayer_Rect:", &T::draw_BTDrawingFeedbackLayer_Rect);
})

BTDrawShapeTool::BTDrawShapeTool()
    : createShapeSelectionTool_(plat::make<BTCreateShapeSelectionTool>())
{
    // The shape tool marks the view itself.
    createShapeSelectionTool_->setViewInvalidationEnabled(false);
}

BTDrawShapeTool::~BTDrawShapeTool() = default;

// MARK: - Settings

plat::Path* BTDrawShapeTool::shapePrototypePath() { return createShapeSelectionTool_->selectionShapePrototypePath(); }

// The prototype is kept by the subtool alone, as is the centring option; this tool has no copy
// that would need to be kept in step.
void BTDrawShapeTool::setShapePrototypePath(plat::Path* path)
{
    createShapeSelectionTool_->setSelectionShapePrototypePath(path);
}

uint64_t BTDrawShapeTool::centeringOption() const { return createShapeSelectionTool_->centeringOption(); }

void BTDrawShapeTool::setCenteringOption(uint64_t option) { createShapeSelectionTool_->setCenteringOption(option); }

// The mode is compared before and after the change, since two different options can give the same
// answer for the modifiers now held. If a drag leaves positioning, the shape must go into the
// image at once, because until then it existed as feedback only. The view is marked in both
// directions: to remove the feedback or to show it.
void BTDrawShapeTool::setPositioningOption(uint64_t option)
{
    if (option == positioningOption_) return;
    const bool was = isPositioning();
    positioningOption_ = option;
    if (!isCreating() || was == isPositioning()) return;
    if (!isPositioning()) {
        beginGroupingIfNeeded();
        BTDrawShapeTool_drawShapePathIntoImage();
    }
    if (isViewInvalidationEnabled()) BTDrawShapeTool_setNeedsDisplayShapePath();
}

// The colour is made on first use. isStrokeColorSet_ is what tells a colour never set, which reads
// as opaque black, from one set to null, which means no stroke.
CGEColorRef BTDrawShapeTool::strokeColor()
{
    if (!isStrokeColorSet_) {
        strokeColor_ = BTPaintCreateOpaqueBlack();
        isStrokeColorSet_ = true;
    }
    return strokeColor_.get();
}

void BTDrawShapeTool::setStrokeColor(CGEColorRef color)
{
    // Equality counts only once a colour is set. Otherwise a null given to a new tool would
    // compare equal to the empty field, be dropped, and the stroke would later turn up black.
    if (isStrokeColorSet_ && BTPaintColorsAreEqual(strokeColor_.get(), color)) return;
    strokeColor_ = BTOwnedColor::retaining(color);
    isStrokeColorSet_ = true;
    // While an alternate colour is in effect the plain one is not visible, so changing it needs no
    // repaint.
    if (!(alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_)))
        BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setAlternateStrokeColor(CGEColorRef color)
{
    if (BTPaintColorsAreEqual(alternateStrokeColor_.get(), color)) return;
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
    // The test is on the option alone, not on whether a colour is now stored: clearing the
    // alternate while its modifier is held also changes the look, as drawing falls back to the
    // plain stroke colour.
    if (BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_))
        BTDrawShapeTool_shapeDidChange();
}

// A null fill colour means the shape is not filled. As with the stroke, a change is shown right
// away unless the alternate fill colour hides it.
void BTDrawShapeTool::setFillColor(CGEColorRef color)
{
    if (BTPaintColorsAreEqual(fillColor_.get(), color)) return;
    fillColor_ = BTOwnedColor::retaining(color);
    if (!(alternateFillColor_ && BTModifierOptionIsActive(alternateFillColorOption_, effectiveModifierFlags_)))
        BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setAlternateFillColor(CGEColorRef color)
{
    if (BTPaintColorsAreEqual(alternateFillColor_.get(), color)) return;
    alternateFillColor_ = BTOwnedColor::retaining(color);
    if (BTModifierOptionIsActive(alternateFillColorOption_, effectiveModifierFlags_)) BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setAlternateStrokeColorOption(uint64_t option)
{
    // The old option is judged before it is overwritten. A repaint follows only if an alternate
    // colour exists and the held modifiers now give a different answer.
    const bool was = BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_);
    alternateStrokeColorOption_ = option;
    if (alternateStrokeColor_ && was != BTModifierOptionIsActive(option, effectiveModifierFlags_))
        BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setAlternateFillColorOption(uint64_t option)
{
    const bool was = BTModifierOptionIsActive(alternateFillColorOption_, effectiveModifierFlags_);
    alternateFillColorOption_ = option;
    if (alternateFillColor_ && was != BTModifierOptionIsActive(option, effectiveModifierFlags_))
        BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setLineWidth(double width)
{
    // A value that BTPaintAcceptsValue refuses leaves the old width in place and causes no
    // repaint.
    if (width == lineWidth_ || !BTPaintAcceptsValue("lineWidth", width)) return;
    lineWidth_ = width;
    BTDrawShapeTool_shapeDidChange();
}

std::string BTDrawShapeTool::lineJoin() const { return nameOfJoin(lineJoin_); }

void BTDrawShapeTool::setLineJoin(const std::string& name)
{
    const plat::LineJoin join = joinOfName(name);
    if (join == lineJoin_) return;
    lineJoin_ = join;
    BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setLineDashPhase(double phase)
{
    if (phase == lineDashPhase_ || !BTPaintAcceptsValue("lineDashPhase", phase)) return;
    lineDashPhase_ = phase;
    BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setLineDash(std::optional<std::vector<double>> dash)
{
    // Unlike the other line settings, the dash is not compared with the old one, so each call
    // during a drag repaints even if the lengths are the same.
    lineDash_ = std::move(dash);
    BTDrawShapeTool_shapeDidChange();
}

void BTDrawShapeTool::setShapeLineCount(uint64_t count)
{
    if (count == shapeLineCount_) return;
    shapeLineCount_ = count;
    BTDrawShapeTool_shapeDidChange();
}

plat::Cursor* BTDrawShapeTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawShapeTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawShapeTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawShapeTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawShapeTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawShapeTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

// The alternate colour needs both a stored colour and its modifier; if either is missing the plain
// colour is used. The result can be null, which drawing takes as no stroke.
CGEColorRef BTDrawShapeTool::BTDrawShapeTool_effectiveStrokeColor()
{
    if (alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_))
        return alternateStrokeColor_.get();
    return strokeColor();
}

CGEColorRef BTDrawShapeTool::BTDrawShapeTool_effectiveFillColor()
{
    if (alternateFillColor_ && BTModifierOptionIsActive(alternateFillColorOption_, effectiveModifierFlags_))
        return alternateFillColor_.get();
    return fillColor_.get();
}

// MARK: - Geometry and drawing

bool BTDrawShapeTool::fittedGeometry(const plat::Rect& bounds, double* width, plat::Rect* inner) const
{
    // An empty or non-finite box is refused first, which also keeps fittedPath from dividing by a
    // zero width or height. The two results are written only on success, so callers must check the
    // return value before they use them.
    if (!plat::rectIsFinite(bounds) || plat::rectIsEmpty(bounds) || !std::isfinite(lineWidth_)) return false;
    double w = lineWidth_;
    // With a line count, the width shrinks until that many widths fit across the smaller side.
    if (shapeLineCount_ != 0) {
        // Half the total of the wanted widths goes on each side. With width 10, count 4 and a 30
        // by 50 box, across is 20, the inset box is empty, and the width becomes 30 / 4 - 0.0001 =
        // 7.4999. The small amount taken off matters for a count of 1: a width of 40 in the same
        // box becomes 29.9999, which leaves an inner width of 0.0001 instead of an empty
        // rectangle.
        const double across = 0.5 * w * double(shapeLineCount_);
        if (plat::rectIsEmpty(plat::rectInset(bounds, across, across)))
            w = std::min(plat::rectWidth(bounds), plat::rectHeight(bounds)) / double(shapeLineCount_) - 0.0001;
    }
    // A shape smaller than its line width leaves no inner rectangle: nothing to draw.
    const plat::Rect fitted = plat::rectInset(plat::rectStandardize(bounds), w / 2, w / 2);
    // With a count of 0 the width is never reduced, so a width of 40 in a 30 by 50 box ends here
    // and the shape is not drawn.
    if (plat::rectIsEmpty(fitted)) return false;
    *width = w;
    *inner = fitted;
    return true;
}

plat::Ref<plat::Path> BTDrawShapeTool::fittedPath(plat::Path* path, const plat::Rect& bounds, double* width) const
{
    plat::Rect inner;
    if (!path || !fittedGeometry(bounds, width, &inner)) return nullptr;
    // The path is scaled and moved from its own box onto the inner one, so the stroke's outer edge
    // falls on the dragged edge. For a box at (10, 20) of 100 by 50 and width 10, inner is (15,
    // 25) of 90 by 40, the scales are 0.9 and 0.8 and the offsets 6 and 9; corner (110, 70) goes
    // to (105, 65), and half the width brings the stroke back to 110 and 75.
    const double sx = inner.size.width / bounds.size.width, sy = inner.size.height / bounds.size.height;
    const plat::AffineTransform fit { sx, 0, 0, sy, inner.origin.x - bounds.origin.x * sx,
        inner.origin.y - bounds.origin.y * sy };
    return path->copyByTransformingPath(fit);
}

void BTDrawShapeTool::BTDrawShapeTool_drawShapePathWithBoundsStrokeColorFillColorInContext(plat::Path* path,
    const plat::Rect& bounds, CGEColorRef strokeColor, CGEColorRef fillColor, plat::GraphicsContext* context)
{
    double width = 0;
    plat::Rect inner;
    plat::Ref<plat::Path> fitted = fittedPath(path, bounds, &width);
    // The geometry is worked out a second time because fittedPath does not hand back the inner
    // rectangle, which the colour calls below need.
    if (!context || !fitted || !fittedGeometry(bounds, &width, &inner)) return;
    context->setLineWidth(width);
    context->setLineJoin(lineJoin_);
    context->setLineCap(plat::LineCap::Butt);
    context->setLineDash(lineDashPhase_, dashLengths());
    // The fill goes first so that the inner half of the stroke lies on top of it.
    if (fillColor) {
        context->beginPath();
        context->addPath(*fitted);
        if (CGEContextSetFillColorWithColor(context, nullptr, inner, fillColor)) {
            context->fillPath();
        } else {
            // When the colour cannot be set as a plain fill colour, another call paints the path.
            // The state is saved around it only if a stroke follows, so that the width, join and
            // dash set above still hold for that stroke.
            if (strokeColor) context->saveGState();
            CGEContextFillPathWithColor(context, nullptr, inner, fillColor);
            if (strokeColor) context->restoreGState();
        }
    }
    if (strokeColor) {
        // The path is added afresh, so the stroke does not depend on what the fill left as the
        // current path.
        context->beginPath();
        context->addPath(*fitted);
        CGEContextStrokePathWithColor(context, nullptr, inner, strokeColor);
    }
}

plat::Rect BTDrawShapeTool::BTDrawShapeTool_paintedRectOfShapePath(plat::Path* path)
{
    // A null rectangle means that nothing would be painted: no path, an empty box such as that of
    // a drag with no height, or a line too wide for the shape. Callers test for it before they
    // edit or mark anything.
    if (!path) return plat::rectNull();
    const plat::Rect bounds = CGEPathGetPathBoundingBox(path);
    double width = 0;
    plat::Ref<plat::Path> fitted = fittedPath(path, bounds, &width);
    if (!fitted) return plat::rectNull();
    // A miter join on a sharp corner reaches beyond the dragged rectangle: take the outline's box.
    const plat::Rect stroked
        = BTPaintStrokedBox(fitted.get(), width, plat::LineCap::Butt, lineJoin_, 10, lineDashPhase_, dashLengths());
    // If the outline's box is not finite, the path's own box is used alone. The result then grows
    // by 0.05 on each side: a box from 10 to 110 becomes 9.95 to 110.05.
    const plat::Rect painted = plat::rectUnion(bounds, plat::rectIsFinite(stroked) ? stroked : plat::rectNull());
    return plat::rectInset(painted, -0.05, -0.05);
}

void BTDrawShapeTool::BTDrawShapeTool_drawShapePathIntoImage()
{
    CGEColorRef stroke = BTDrawShapeTool_effectiveStrokeColor(), fill = BTDrawShapeTool_effectiveFillColor();
    auto* image = plat::query<BTCGMutableImage>(workImage());
    plat::Ref<plat::Path> path = createShapeSelectionTool_->selectionPath();
    // Without a colour, a mutable image or a path there is nothing to paint, and leaving here
    // means that no undo action is opened.
    if ((!stroke && !fill) || !image || !path) return;
    const plat::Rect bounds = CGEPathGetPathBoundingBox(path.get());
    const plat::Rect changed
        = BTPaintChangedRect(BTDrawShapeTool_paintedRectOfShapePath(path.get()), 0, image->imageSize());
    // This return also comes before beginUndoAction, so a shape that changes nothing in the image
    // adds no undo action.
    if (plat::rectIsNull(changed)) return;
    // The reference keeps the work image alive until the edit is over, as the calls below can run
    // other code and image is a bare pointer.
    plat::Ref<plat::Object> held(workImage());
    beginUndoAction();
    // The order is fixed: the area is announced before its pixels change, drawing stays between
    // beginCGEditing and endCGEditing, and postEdit names the same rectangle afterwards. The clip
    // keeps the drawing within that rectangle, so no pixel outside the announced area is altered.
    preEditWorkImageInRect(held.get(), changed);
    image->beginCGEditing();
    if (plat::GraphicsContext* context = image->imageCGContext()) {
        BTPaintEditClip(context, changed);
        BTDrawShapeTool_drawShapePathWithBoundsStrokeColorFillColorInContext(path.get(), bounds, stroke, fill, context);
    }
    image->endCGEditing();
    postEditWorkImageInRect(changed);
    endUndoActionWithName(std::string("Draw Shape"));
}

// MARK: - Feedback

bool BTDrawShapeTool::isCreating() const
{
    // Whether a drag is in progress is read from the subtool's stage rather than kept in a flag
    // here, so the two cannot disagree.
    return createShapeSelectionTool_->currentStage() == BTCreatingSelectionToolStage;
}

std::vector<std::string> BTDrawShapeTool::activeFeedbackLayersForDrawing()
{
    return isFeedbackLayerActive(BTDrawingFeedbackLayer) ? std::vector<std::string> { BTDrawingFeedbackLayer }
                                                         : std::vector<std::string> {};
}

std::set<std::string> BTDrawShapeTool::activeFeedbackLayers()
{
    return isFeedbackLayerActive(BTDrawingFeedbackLayer) ? std::set<std::string> { BTDrawingFeedbackLayer }
                                                         : std::set<std::string> {};
}

bool BTDrawShapeTool::isFeedbackLayerActive(const std::string& layer)
{
    // In continuous mode the shape is already in the image, so the feedback layer is active only
    // while creating in positioning mode.
    return layer == BTDrawingFeedbackLayer && isCreating() && isPositioning();
}

void BTDrawShapeTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    CGEColorRef stroke = BTDrawShapeTool_effectiveStrokeColor(), fill = BTDrawShapeTool_effectiveFillColor();
    plat::Ref<plat::Path> path = createShapeSelectionTool_->selectionPath();
    if (!context || (!stroke && !fill) || !path) return;
    // The shape is drawn with the same routine as in the image, in image coordinates, and the
    // transform takes it to the view. Preview and final result therefore share their width
    // fitting, join and dash. The saved state keeps the transform from reaching later drawing.
    context->saveGState();
    context->concatCTM(imageToViewTransform());
    BTDrawShapeTool_drawShapePathWithBoundsStrokeColorFillColorInContext(
        path.get(), CGEPathGetPathBoundingBox(path.get()), stroke, fill, context);
    context->restoreGState();
}

// Marks the area that the current path covers, so a caller about to change the path has to call it
// before and again after the change. The rectangle is made integral after conversion to the view,
// which takes in partly covered units at its edges.
void BTDrawShapeTool::BTDrawShapeTool_setNeedsDisplayShapePath()
{
    plat::Ref<plat::Path> path = createShapeSelectionTool_->selectionPath();
    const plat::Rect painted = BTDrawShapeTool_paintedRectOfShapePath(path.get());
    if (!view() || plat::rectIsNull(painted)) return;
    view()->setNeedsDisplayInRect(plat::rectIntegral(convertImageRectToViewRect(painted)));
}

void BTDrawShapeTool::BTDrawShapeTool_shapeDidChange()
{
    // Outside a drag there is nothing to refresh; the next shape reads the new settings when it is
    // painted.
    if (!isCreating()) return;
    if (!isPositioning()) {
        beginGroupingIfNeeded();
        BTDrawShapeTool_drawShapePathIntoImage();
    } else if (isViewInvalidationEnabled()) {
        BTDrawShapeTool_setNeedsDisplayShapePath();
    }
}

void BTDrawShapeTool::beginGroupingIfNeeded()
{
    if (isGrouping_) return;
    // The flag is raised before the host is told, so a call that comes back in from the host does
    // not begin a second grouping. The host hears of the start before the grouping begins, and of
    // the end after it has closed.
    isGrouping_ = true;
    if (delegate()) delegate()->toolWillBeginChangingImageContinuously(this);
    beginWorkImageUndoGrouping();
}

void BTDrawShapeTool::updateSubtoolCreateCursor()
{
    // The alternate drag cursor is shown only when the modifier would really change the stroke: an
    // alternate colour must exist and the line must have a width.
    createShapeSelectionTool_->setDoCreateSelectionCursor(
        isUsingAlternateColor_ && alternateStrokeColor_ && lineWidth_ > 0 ? doAlternateDrawCursor() : doDrawCursor());
}

// Unlike the pasteboard and the context below, this setting is not handed on to the subtool: the
// constructor turned the subtool's own view marking off, and it has to stay off.
void BTDrawShapeTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }

void BTDrawShapeTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    createShapeSelectionTool_->setWorkPasteboard(pasteboard);
}

void BTDrawShapeTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    createShapeSelectionTool_->setReferenceCGContext(context);
}

// MARK: - The tool

std::vector<std::string> BTDrawShapeTool::inputKeys() const
{
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key : { "shapePrototypePath", "willDrawCursor", "willAlternateDrawCursor", "doDrawCursor",
             "doAlternateDrawCursor", "pickColorCursor", "positioningOption", "centeringOption", kShapeStrokeColorKey,
             "alternateStrokeColorOption", kShapeAlternateStrokeColorKey, "colorPickingOption", "fillColor",
             "alternateFillColorOption", "alternateFillColor", "lineWidth", "lineJoin", "lineDash", "lineDashPhase" })
        keys.push_back(key);
    return keys;
}

std::vector<std::string> BTDrawShapeTool::outputKeys() const
{
    return { kShapeStrokeColorKey, kShapeAlternateStrokeColorKey };
}

std::vector<const plat::Protocol*> BTDrawShapeTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}

bool BTDrawShapeTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A tool that is already active reports success and keeps its present delegate and view.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // The subtool is made current before it is activated because the hosting methods answer the
    // current subtool only. If activation fails, both steps are taken back, through the base class
    // directly, as this class's own performDeactivate would also deactivate the subtool that never
    // started.
    setCurrentSubtool(createShapeSelectionTool_.get());
    if (!createShapeSelectionTool_->activateWithDelegateInView(this, view)) {
        setCurrentSubtool(nullptr);
        BTTool::performDeactivate();
        return false;
    }
    // No event is at hand yet, so the modifiers are asked for directly; a key already held when
    // the tool is activated counts from the start.
    effectiveModifierFlags_ = BT_effectiveModifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_);
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, effectiveModifierFlags_);
    return true;
}

void BTDrawShapeTool::performDeactivate()
{
    // This must come first, while the subtool still has its path and the tool its view. A shape
    // that was only being positioned is not painted here: its feedback goes and the image stays as
    // it was.
    if (isCreating() && isPositioning() && isViewInvalidationEnabled()) BTDrawShapeTool_setNeedsDisplayShapePath();
    // A drag cut short still ends as one named step, while the host still listens.
    if (isGrouping_) {
        // Each flag is cleared before the matching end call, so if the subtool reports the end of
        // its stage while it is deactivated below, nothing is ended twice.
        isGrouping_ = false;
        endWorkImageUndoGrouping();
        if (delegate()) delegate()->toolDidEndChangingImageContinuously(this);
    }
    if (isUndoActionOpen_) {
        isUndoActionOpen_ = false;
        endUndoActionWithName(std::string("Draw Shape"));
    }
    createShapeSelectionTool_->deactivate();
    setCurrentSubtool(nullptr);
    BTTool::performDeactivate();
}

// The host sees this tool's stage names; the subtool's creating stage is reported as drawing and
// any other as waiting.
std::string BTDrawShapeTool::currentStage() const { return isCreating() ? BTDrawingToolStage : BTWaitingToolStage; }

bool BTDrawShapeTool::mouseDown(plat::Event* event)
{
    if (!event) return false;
    // Holds the tool through the press, since the calls made from here can let go of the last
    // outside reference.
    plat::Ref<BTDrawShapeTool> self(this);
    effectiveModifierFlags_ = event->modifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_);
    if (lineWidth_ > 0 && BTModifierOptionIsActive(colorPickingOption_, effectiveModifierFlags_)) {
        // The choice of colour is copied into the callback, so the picked colour goes to the
        // setting whose key is named here. Picking is skipped when the line has no width, as it
        // sets stroke colours only.
        const bool alternate = isUsingAlternateColor_;
        BTPaintPickColorAtPoint(*this, eventLocationInImage(event),
            alternate ? kShapeAlternateStrokeColorKey : kShapeStrokeColorKey, [this, alternate](CGEColorRef color) {
                alternate ? setAlternateStrokeColor(color) : setStrokeColor(color);
            });
    }
    return BTTool::mouseDown(event);
}

bool BTDrawShapeTool::flagsChanged(plat::Event* event)
{
    if (!event) return false;
    const bool wasAlternate = isUsingAlternateColor_, wasPicking = isColorPicking_;
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags());
    // The host is asked to update the cursor only if one of the two states changed; for any other
    // modifier the method returns false. effectiveModifierFlags_ is not touched here, but at the
    // press and while tracking.
    if (wasAlternate == isUsingAlternateColor_ && wasPicking == isColorPicking_) return false;
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    return true;
}

plat::Ref<plat::Cursor> BTDrawShapeTool::cursorForPointModifierFlags(const plat::Point&, uint64_t modifierFlags)
{
    if (lineWidth_ <= 0) return willDrawCursor();
    // Picking is tested before the alternate colour, so with both options active the picking
    // cursor wins. During tracking it is not offered, and the test falls through to the drawing
    // cursors.
    if (!createShapeSelectionTool_->isTracking() && BTModifierOptionIsActive(colorPickingOption_, modifierFlags))
        return pickColorCursor();
    if (alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, modifierFlags))
        return willAlternateDrawCursor();
    return willDrawCursor();
}

// MARK: - Hosting the subtool

BTMouseTracker* BTDrawShapeTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    return isCurrentSubtool(tool) ? this : nullptr;
}

// The subtool's undo is not passed on to the host: the undo step for a shape is the action this
// tool opens and names itself.
plat::UndoManager* BTDrawShapeTool::toolWillSetUndoActionName(BTTool*, const std::string&) { return nullptr; }
void BTDrawShapeTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }
plat::UndoManager* BTDrawShapeTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }

bool BTDrawShapeTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!isCurrentSubtool(tool)) return false;
    plat::Ref<BTDrawShapeTool> self(this);
    // Stage names are translated for the host. In a continuous drag, the start opens the undo
    // action and the grouping, each path update paints, and the end closes the grouping, then the
    // action named "Draw Shape"; the host is told of the drawing stage both times.
    std::string mappedStage = stage, mappedNext = nextStage;
    if (nextStage == BTCreatingSelectionToolStage) {
        beginUndoAction();
        isUndoActionOpen_ = true;
        if (!isPositioning()) beginGroupingIfNeeded();
        mappedNext = BTDrawingToolStage;
    }
    if (stage == BTCreatingSelectionToolStage) {
        // In positioning mode this is the one point at which a finished drag reaches the image,
        // and only if the subtool names no next stage. It has to come before the closing steps
        // below, so that the edit falls inside the undo action.
        if (nextStage.empty() && isPositioning()) {
            if (isViewInvalidationEnabled()) BTDrawShapeTool_setNeedsDisplayShapePath();
            BTDrawShapeTool_drawShapePathIntoImage();
        }
        if (isGrouping_) {
            isGrouping_ = false;
            endWorkImageUndoGrouping();
            if (delegate()) delegate()->toolDidEndChangingImageContinuously(this);
        }
        if (isUndoActionOpen_) {
            isUndoActionOpen_ = false;
            endUndoActionWithName(std::string("Draw Shape"));
        }
        mappedStage = BTDrawingToolStage;
    }
    return delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, mappedStage, event, mappedNext);
}

void BTDrawShapeTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool) || key != kSelectionPathKey) return;
    // The path still has its old value here, so this marks the area the feedback is about to
    // leave. toolDidUpdateOutputForKey marks the new one: when a shape shrinks from 100 to 60
    // wide, this call is what clears the outer 40.
    if (isPositioning() && isViewInvalidationEnabled()) BTDrawShapeTool_setNeedsDisplayShapePath();
}

void BTDrawShapeTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool) || key != kSelectionPathKey) return;
    // This is where a drag shows its effect: each new selection path is either painted into the
    // image or marked for the feedback layer. Updates for other keys are ignored.
    if (!isPositioning()) {
        beginGroupingIfNeeded();
        BTDrawShapeTool_drawShapePathIntoImage();
    } else if (isViewInvalidationEnabled()) {
        BTDrawShapeTool_setNeedsDisplayShapePath();
    }
}

// These notices from the subtool end here. The host learns of image changes through this tool's
// own edits and grouping.
void BTDrawShapeTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTDrawShapeTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDrawShapeTool::toolDidEndChangingImageContinuously(BTTool*) { }

bool BTDrawShapeTool::canProvideSelectedShape() { return delegate() && delegate()->canProvideSelectedShape(); }

void BTDrawShapeTool::provideSelectionPathWithOrientedRectTransform(
    plat::MutablePath* path, const plat::AffineTransform& transform)
{
    // The host supplies the selected shape; without a delegate the path is left as it was passed
    // in.
    if (delegate()) delegate()->provideSelectionPathWithOrientedRectTransform(path, transform);
}

// MARK: - BTMouseTracker

void BTDrawShapeTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    // The host's tracker is asked first, and a false answer ends the handling here. The same holds
    // for the other tracking methods below.
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDownInView, event, view)) return;
    if (event) effectiveModifierFlags_ = event->modifierFlags();
    updateSubtoolCreateCursor();
}

void BTDrawShapeTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    // Nothing more is done for a drag: painting follows from the path updates that the subtool
    // reports.
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDraggedInView, event, view)) return;
}

void BTDrawShapeTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!event || !forwardToHostTracker(&BTMouseTracker::trackFlagsChangedInView, event, view)) return;
    const uint64_t old = effectiveModifierFlags_, now = event->modifierFlags();
    effectiveModifierFlags_ = now;
    // Compares what an option means before and after, not the raw flags, so a modifier that no
    // option uses causes no repaint.
    auto changed = [&](uint64_t option) {
        return BTModifierOptionIsActive(option, old) != BTModifierOptionIsActive(option, now);
    };
    // A changed stroke option matters only if there is an alternate stroke colour, and it also
    // changes the drag cursor. Otherwise the method goes on only for a visible change of fill
    // colour or a switch of mode.
    if (alternateStrokeColor_ && changed(alternateStrokeColorOption_)) {
        isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, now);
        updateSubtoolCreateCursor();
    } else if (!(alternateFillColor_ && changed(alternateFillColorOption_)) && !changed(positioningOption_)) {
        return;
    }
    if (!isCreating()) return;
    if (!isPositioning()) {
        // A drag that began in positioning mode has no grouping yet, so one is begun when the
        // modifiers switch it to continuous painting. Once begun, it stays open even if the drag
        // goes back to positioning.
        beginGroupingIfNeeded();
        BTDrawShapeTool_drawShapePathIntoImage();
    } else if (isViewInvalidationEnabled()) {
        BTDrawShapeTool_setNeedsDisplayShapePath();
    }
}

void BTDrawShapeTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseUpInView, event, view)) return;
    if (!event) return;
    // Modifiers may have changed during the drag, so the two states that flagsChanged compares
    // against are refreshed from the release. effectiveModifierFlags_ keeps its value from the
    // press or the last tracked flag change.
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags());
}
