/*
 * Draws one straight line by dragging, and turns the points gathered by a two-point subtool into
 * either a live edit of the work image or a preview in the view. The subtool reports its points
 * and its stage changes back to this tool, which copies them into startPoint_ and endPoint_ and
 * redraws. While positioning is on, only the feedback layer moves and the image is painted when
 * collecting ends; otherwise each update paints the image inside one undo grouping. Setters and
 * modifier changes during a drag go through the same two routes. An undo action is opened before
 * the grouping and closed after it, so a whole drag becomes one "Draw Line" step.
 */
#include "paintkit/paint/BTDrawLineTool.h"

#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kLineStrokeColorKey = "strokeColor";
constexpr const char* kLineAlternateStrokeColorKey = "alternateStrokeColor";
constexpr const char* kLinePointsArrayKey = "pointsArray";

plat::LineCap capOfName(const std::string& name)
{
    // A name that matches neither test falls through to Round, so an unknown name changes the cap
    // instead of being refused.
    if (name == BTLineCapButt) return plat::LineCap::Butt;
    if (name == BTLineCapSquare) return plat::LineCap::Square;
    return plat::LineCap::Round;
}

const char* nameOfCap(plat::LineCap cap)
{
    switch (cap) {
    case plat::LineCap::Butt:
        return BTLineCapButt;
    case plat::LineCap::Square:
        return BTLineCapSquare;
    case plat::LineCap::Round:
        // Round shares the return after the switch, which also gives a cap value outside the
        // enumeration a name.
        break;
    }
    return BTLineCapRound;
}

} // namespace

QUOR_DEFINE_CLASS(BTDrawLineTool, "BTDrawLineTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTDrawLineTool(); });
    c.adopt(BTMouseTracker::protocol());
    using T = BTDrawLineTool;
    BTPaintAddStrokeToolKeys<T>(c);
    using Cursor = plat::Cursor;
    // The cursor getters aren't const members, hence the const_cast in the readers here and below.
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
    // A value that isn't a string is passed on as an empty name, so the setter decides the cap
    // through capOfName instead of reading the wrong type.
    c.key<T>(
        "lineCap", [](const T& t) { return plat::Value(t.lineCap()); },
        [](T& t, const plat::Value& v) { t.setLineCap(v.isString() ? v.asString() : std::string()); });
    c.key<T>(
        "lineDash", [](const T& t) { return t.lineDash(); }, [](T& t, const plat::Value& v) { t.setLineDash(v); });

    // Defaults ("default" + the key); the centring option has none (the tool keeps its own).
    for (const char* key : { "defaultWillDrawCursor", "defaultWillAlternateDrawCursor", "defaultDoDrawCursor",
             "defaultDoAlternateDrawCursor", "defaultPickColorCursor" })
        c.key<T>(key, [](const T&) { return BTPaintValueFromCursor(Cursor::crosshairCursor()); });
    c.key<T>("defaultPositioningOption", [](const T&) { return plat::Value(uint64_t(0)); });
    c.key<T>("defaultLineCap", [](const T&) { return plat::Value(BTLineCapRound); });

    c.method("draw_BTDrawingFeedbackLayer_Rect:", &T::draw_BTDrawingFeedbackLayer_Rect);
})

BTDrawLineTool::BTDrawLineTool()
    : pointsCreationTool_(plat::make<BTPointsCreationTool>())
{
    // The line tool marks the view itself.
    pointsCreationTool_->setViewInvalidationEnabled(false);
    // toolDidUpdateOutputForKey takes only an array of exactly two points, a start and an end, so
    // this limit and that check must change together.
    pointsCreationTool_->setMaxPointsCount(2);
    pointsCreationTool_->setCollectingMode(BTCollectingDragPointsMode);
    pointsCreationTool_->setIsLastPointDynamic(false);
    pointsCreationTool_->setCorrectionMode(std::string(BTCorrectionModeHorizontalVerticalDiagonal));
}

BTDrawLineTool::~BTDrawLineTool() = default;

// MARK: - Settings

void BTDrawLineTool::setPositioningOption(uint64_t option)
{
    if (option == positioningOption_) return;
    // The mode is sampled before and after the option changes, because a new option matters only
    // if it turns positioning on or off under the modifiers held now. Outside a drag the option is
    // just stored.
    const bool was = isPositioning();
    positioningOption_ = option;
    if (!isCollecting() || was == isPositioning()) return;
    if (!isPositioning()) {
        // Leaving positioning takes the preview off the view first, since the feedback layer is no
        // longer active and the line is painted into the image from here on. The grouping has to
        // be open before that first paint.
        repaintFeedback();
        beginGroupingIfNeeded();
        BTDrawLineTool_drawLineIntoImage();
    } else if (isViewInvalidationEnabled()) {
        moveFeedback();
    }
}

void BTDrawLineTool::setCenteringOption(uint64_t option)
{
    if (option == centeringOption_) return;
    const bool was = isCentering();
    centeringOption_ = option;
    // A redraw is needed only if the start point really moves, that is, if centring switched on or
    // off with the modifiers currently held.
    if (was != isCentering()) settingDidChange();
}

CGEColorRef BTDrawLineTool::strokeColor()
{
    // Black is made on first use. The flag, not the stored pointer, tells whether a colour was
    // set, so a null given to the setter isn't replaced by black later.
    if (!isStrokeColorSet_) {
        strokeColor_ = BTPaintCreateOpaqueBlack();
        isStrokeColorSet_ = true;
    }
    return strokeColor_.get();
}

void BTDrawLineTool::setStrokeColor(CGEColorRef color)
{
    // Until a colour has been set, the comparison is skipped, so the first call is always stored.
    if (isStrokeColorSet_ && BTPaintColorsAreEqual(strokeColor_.get(), color)) return;
    strokeColor_ = BTOwnedColor::retaining(color);
    isStrokeColorSet_ = true;
    // While the alternate colour is the one in use, a new main colour is kept but nothing visible
    // changes, so the redraw is left out.
    if (!(alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_)))
        settingDidChange();
}

void BTDrawLineTool::setAlternateStrokeColor(CGEColorRef color)
{
    if (BTPaintColorsAreEqual(alternateStrokeColor_.get(), color)) return;
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
    // This also covers clearing the alternate colour with null during a drag:
    // BTDrawLineTool_effectiveStrokeColor then falls back to the main colour and the line is
    // redrawn with it.
    if (BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_)) settingDidChange();
}

void BTDrawLineTool::setAlternateStrokeColorOption(uint64_t option)
{
    if (option == alternateStrokeColorOption_) return;
    const bool was = BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_);
    alternateStrokeColorOption_ = option;
    // Without an alternate colour the option has no effect on the drawing, so a switch counts only
    // when one is set.
    if (alternateStrokeColor_ && was != BTModifierOptionIsActive(option, effectiveModifierFlags_)) settingDidChange();
}

void BTDrawLineTool::setLineWidth(double width)
{
    // An unchanged width, or one that BTPaintAcceptsValue turns down, leaves the old width and
    // causes no redraw.
    if (width == lineWidth_ || !BTPaintAcceptsValue("lineWidth", width)) return;
    lineWidth_ = width;
    settingDidChange();
}

std::string BTDrawLineTool::lineCap() const { return nameOfCap(lineCap_); }

void BTDrawLineTool::setLineCap(const std::string& name)
{
    const plat::LineCap cap = capOfName(name);
    // Caps are compared after conversion, so two different names that both map to Round count as
    // the same setting.
    if (cap == lineCap_) return;
    lineCap_ = cap;
    settingDidChange();
}

void BTDrawLineTool::setLineDashPhase(double phase)
{
    if (phase == lineDashPhase_ || !BTPaintAcceptsValue("lineDashPhase", phase)) return;
    lineDashPhase_ = phase;
    settingDidChange();
}

void BTDrawLineTool::setLineDash(const plat::Value& dash)
{
    // The very data stored changes nothing; any other value is a change (copied).
    if (dash.isData() && lineDash_.isData() && dash.asData().bytes() == lineDash_.asData().bytes()) return;
    // Null clears the dash. A value of another type is ignored and the present dash stays.
    if (!dash.isData() && !dash.isNull()) return;
    lineDash_ = dash.isData() ? plat::Value(plat::Data(dash.asData().bytes(), dash.asData().size())) : plat::Value();
    settingDidChange();
}

std::vector<double> BTDrawLineTool::dashLengths() const
{
    // The dash is held as raw bytes and read as consecutive 8-byte doubles; a remainder is
    // dropped, so 20 bytes give two lengths and the last 4 bytes are unused. An empty result means
    // a solid line.
    if (!lineDash_.isData()) return {};
    std::vector<double> lengths(lineDash_.asData().size() / 8);
    // Copying with memcpy avoids reading doubles through a byte pointer that may not be aligned
    // for them.
    if (!lengths.empty()) std::memcpy(lengths.data(), lineDash_.asData().bytes(), lengths.size() * 8);
    for (double length : lengths)
        if (!std::isfinite(length)) return {};
    return lengths;
}

void BTDrawLineTool::settingDidChange()
{
    // Shared by the setters that alter the line's look. Outside a drag there is nothing to redraw
    // and the next line picks the setting up. During one, the line is painted again into the
    // image, or the preview is refreshed if positioning is on.
    if (!isCollecting()) return;
    if (!isPositioning()) {
        beginGroupingIfNeeded();
        BTDrawLineTool_drawLineIntoImage();
    } else if (isViewInvalidationEnabled()) {
        moveFeedback();
    }
}

CGEColorRef BTDrawLineTool::BTDrawLineTool_effectiveStrokeColor()
{
    // The alternate colour needs both a colour and its modifier; with the modifier held but no
    // colour set, the main one is used.
    if (alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_))
        return alternateStrokeColor_.get();
    return strokeColor();
}

plat::Cursor* BTDrawLineTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawLineTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawLineTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawLineTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawLineTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawLineTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

// MARK: - Geometry and drawing

std::pair<plat::Point, plat::Point> BTDrawLineTool::centredEnds(plat::Point start, plat::Point end) const
{
    // With centring on, the pressed point is the middle, so the start is mirrored through it:
    // pressed at (10, 10) and dragged to (14, 13), the line runs from (6, 7) to (14, 13). The
    // stored points stay as collected, which lets centring be switched during the drag without
    // losing the pressed point.
    if (isCentering()) start = plat::Point(2 * start.x - end.x, 2 * start.y - end.y);
    return { start, end };
}

plat::Rect BTDrawLineTool::BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint(
    plat::Point start, plat::Point end)
{
    // Measuring and drawing both go through centredEnds, so the rectangle reported as changed
    // belongs to the same line that gets painted.
    auto [s, e] = centredEnds(start, end);
    // Points that aren't finite give the null rectangle, which the callers treat as nothing to
    // paint or invalidate.
    if (!BTPaintIsFinite(s) || !BTPaintIsFinite(e) || !std::isfinite(lineWidth_)) return plat::rectNull();
    // The stroked outline's box: a square cap on a slanted line reaches past half the width.
    auto path = plat::MutablePath::create();
    path->moveToPoint(s);
    path->addLineToPoint(e);
    const plat::Rect box
        = BTPaintStrokedBox(path.get(), lineWidth_, lineCap_, plat::LineJoin::Miter, 10, lineDashPhase_, {});
    if (plat::rectIsNull(box) || !plat::rectIsFinite(box)) return plat::rectNull();
    // The small margin followed by rounding outwards keeps antialiased edge pixels inside. A box
    // from (10, 9) to (20, 11) grows to (9.95, 8.95) and (20.05, 11.05), then becomes (9, 8) to
    // (21, 12).
    return plat::rectIntegral(plat::rectInset(box, -0.05, -0.05));
}

void BTDrawLineTool::BTDrawLineTool_drawLineWithStartPointEndPointWithStrokeColorInContext(
    plat::Point start, plat::Point end, CGEColorRef color, plat::GraphicsContext* context)
{
    auto [s, e] = centredEnds(start, end);
    if (!context || !color || !BTPaintIsFinite(s) || !BTPaintIsFinite(e)) return;
    const std::vector<double> dash = dashLengths();
    // Width, cap and dash must be set before the path is replaced by its stroked outline, because
    // they shape that outline.
    context->setLineWidth(lineWidth_);
    context->setLineCap(lineCap_);
    context->setLineDash(lineDashPhase_, dash);
    context->beginPath();
    context->moveToPoint(s);
    context->addLineToPoint(e);
    // The outline is made before the matrix changes below, so the rotation moves only the colour's
    // frame and not the line itself.
    context->replacePathWithStrokedPath();
    // The colour's frame runs along the line from the start, one width across.
    const double angle = std::atan2(e.y - s.y, e.x - s.x);
    // Puts the origin at the start with the x axis along the line. From (5, 5) to (5, 15) the
    // angle is 90 degrees, and the local point (10, 0) lands on the end, (5, 15).
    context->concatCTM(
        plat::AffineTransform { std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), s.x, s.y });
    const double length = std::hypot(e.x - s.x, e.y - s.y);
    const bool butt = lineCap_ == plat::LineCap::Butt;
    // Round and square caps reach half a width past both ends, so the frame does too: length 10
    // and width 4 give x from -2 to 12, while a butt cap gives 0 to 10.
    const plat::Rect frame(
        butt ? 0 : -0.5 * lineWidth_, -0.5 * lineWidth_, butt ? length : length + lineWidth_, lineWidth_);
    CGEContextFillPathWithColor(context, nullptr, frame, color);
}

void BTDrawLineTool::BTDrawLineTool_drawLineIntoImage()
{
    CGEColorRef color = BTDrawLineTool_effectiveStrokeColor();
    auto* image = plat::query<BTCGMutableImage>(workImage());
    if (!color || !image) return;
    // The changed area is cut to the image, so a line wholly outside it returns before any edit is
    // begun.
    const plat::Size size = image->imageSize();
    const plat::Rect changed
        = plat::rectIntersection(BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint(startPoint_, endPoint_),
            plat::Rect(0, 0, size.width, size.height));
    if (plat::rectIsEmpty(changed)) return;
    // Holds the work image for the whole edit, as the calls around it leave this class and image
    // is only a plain pointer.
    plat::Ref<plat::Object> held(workImage());
    // The pre-edit call comes before the pixels change and the post-edit call after editing has
    // ended, both with the same rectangle. They stay paired even if no context is available.
    preEditWorkImageInRect(held.get(), changed);
    image->beginCGEditing();
    if (plat::GraphicsContext* context = image->imageCGContext()) {
        BTPaintEditClip(context, changed);
        BTDrawLineTool_drawLineWithStartPointEndPointWithStrokeColorInContext(startPoint_, endPoint_, color, context);
    }
    image->endCGEditing();
    postEditWorkImageInRect(changed);
}

// MARK: - Feedback

bool BTDrawLineTool::isCollecting() const { return pointsCreationTool_->currentStage() == BTCollectingPointsToolStage; }

std::vector<std::string> BTDrawLineTool::activeFeedbackLayersForDrawing()
{
    return isFeedbackLayerActive(BTDrawingFeedbackLayer) ? std::vector<std::string> { BTDrawingFeedbackLayer }
                                                         : std::vector<std::string> {};
}

std::set<std::string> BTDrawLineTool::activeFeedbackLayers()
{
    return isFeedbackLayerActive(BTDrawingFeedbackLayer) ? std::set<std::string> { BTDrawingFeedbackLayer }
                                                         : std::set<std::string> {};
}

bool BTDrawLineTool::isFeedbackLayerActive(const std::string& layer)
{
    // The preview exists only during a drag with positioning on; in the other mode the image
    // itself shows the line. Both layer lists rely on this test.
    return layer == BTDrawingFeedbackLayer && isCollecting() && isPositioning();
}

void BTDrawLineTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    CGEColorRef color = BTDrawLineTool_effectiveStrokeColor();
    if (!context || !color) return;
    // The drawing step changes the matrix and the line settings, so the state is saved here and
    // restored for whatever is drawn next. The line is in image coordinates, and the added
    // transform maps it to the view.
    context->saveGState();
    context->concatCTM(imageToViewTransform());
    BTDrawLineTool_drawLineWithStartPointEndPointWithStrokeColorInContext(startPoint_, endPoint_, color, context);
    context->restoreGState();
}

void BTDrawLineTool::BTDrawLineTool_calculateFeedbackInvalidationRect()
{
    const plat::Rect changed = BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint(startPoint_, endPoint_);
    // A line that can't be measured stores an empty rectangle, which repaintFeedback skips.
    // Otherwise the image area is converted to view coordinates and rounded outwards again, since
    // the conversion may give fractions.
    feedbackInvalidationRect_
        = plat::rectIsNull(changed) ? plat::Rect() : plat::rectIntegral(convertImageRectToViewRect(changed));
}

void BTDrawLineTool::repaintFeedback()
{
    if (view() && !plat::rectIsEmpty(feedbackInvalidationRect_))
        view()->setNeedsDisplayInRect(feedbackInvalidationRect_);
}

void BTDrawLineTool::moveFeedback()
{
    // The old rectangle is marked before it is overwritten and the new one after, so the line
    // disappears from where it was and appears where it is. Points and settings must therefore be
    // updated before this call.
    repaintFeedback();
    BTDrawLineTool_calculateFeedbackInvalidationRect();
    repaintFeedback();
}

void BTDrawLineTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    // The remembered area is dropped on any switch. If marking is turned on in the middle of a
    // preview, it is measured afresh so that the next move can erase the line now showing.
    feedbackInvalidationRect_ = {};
    if (flag && isCollecting() && isPositioning()) BTDrawLineTool_calculateFeedbackInvalidationRect();
}

void BTDrawLineTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    // The subtool has its own pasteboard and reference context, so each change here and in the
    // next method is handed on to it.
    pointsCreationTool_->setWorkPasteboard(pasteboard);
}

void BTDrawLineTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    pointsCreationTool_->setReferenceCGContext(context);
}

// MARK: - The tool

std::vector<std::string> BTDrawLineTool::inputKeys() const
{
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key :
        { "willDrawCursor", "willAlternateDrawCursor", "doDrawCursor", "doAlternateDrawCursor", "pickColorCursor",
            "positioningOption", "centeringOption", kLineStrokeColorKey, "alternateStrokeColorOption",
            kLineAlternateStrokeColorKey, "colorPickingOption", "lineWidth", "lineCap", "lineDash", "lineDashPhase" })
        keys.push_back(key);
    return keys;
}

std::vector<std::string> BTDrawLineTool::outputKeys() const
{
    return { kLineStrokeColorKey, kLineAlternateStrokeColorKey };
}

std::vector<const plat::Protocol*> BTDrawLineTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}

bool BTDrawLineTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Made current before it is activated, because the callbacks here answer only the current
    // subtool and this tool is its delegate.
    setCurrentSubtool(pointsCreationTool_.get());
    if (!pointsCreationTool_->activateWithDelegateInView(this, view)) {
        setCurrentSubtool(nullptr);
        // The base version is called directly: the subtool never became active, so this class's
        // own teardown has nothing to close.
        BTTool::performDeactivate();
        return false;
    }
    // The modifiers may already be held when the tool starts, so the cached states are read now;
    // flagsChanged reports only differences from them.
    effectiveModifierFlags_ = BT_effectiveModifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_);
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, effectiveModifierFlags_);
    return true;
}

void BTDrawLineTool::performDeactivate()
{
    repaintFeedback();
    // A drag cut short still ends as one named step, while the host still listens.
    if (isGrouping_) {
        // Each flag is cleared before its closing calls, so a stage report that arrives during or
        // after them finds nothing left to close. The grouping ends before the undo action that
        // contains it.
        isGrouping_ = false;
        endWorkImageUndoGrouping();
        if (delegate()) delegate()->toolDidEndChangingImageContinuously(this);
    }
    if (isUndoActionOpen_) {
        isUndoActionOpen_ = false;
        endUndoActionWithName(std::string("Draw Line"));
    }
    pointsCreationTool_->deactivate();
    setCurrentSubtool(nullptr);
    BTTool::performDeactivate();
}

std::string BTDrawLineTool::currentStage() const { return isCollecting() ? BTDrawingToolStage : BTWaitingToolStage; }

bool BTDrawLineTool::mouseDown(plat::Event* event)
{
    if (!event) return false;
    // Keeps the tool alive while the colour callback and the base handling run, as either may lead
    // the host to let go of it.
    plat::Ref<BTDrawLineTool> self(this);
    effectiveModifierFlags_ = event->modifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, effectiveModifierFlags_);
    if (BTModifierOptionIsActive(colorPickingOption_, effectiveModifierFlags_)) {
        // The choice is copied before picking, so the output key and the setter called in the
        // callback refer to the same colour even if the modifiers change in between.
        const bool alternate = isUsingAlternateColor_;
        BTPaintPickColorAtPoint(*this, eventLocationInImage(event),
            alternate ? kLineAlternateStrokeColorKey : kLineStrokeColorKey, [this, alternate](CGEColorRef color) {
                alternate ? setAlternateStrokeColor(color) : setStrokeColor(color);
            });
    }
    return BTTool::mouseDown(event);
}

bool BTDrawLineTool::flagsChanged(plat::Event* event)
{
    if (!event) return false;
    const bool wasAlternate = isUsingAlternateColor_, wasPicking = isColorPicking_;
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags());
    // Returns true only if the alternate or picking state switched; other modifier changes ask for
    // no cursor update.
    if (wasAlternate == isUsingAlternateColor_ && wasPicking == isColorPicking_) return false;
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    return true;
}

plat::Ref<plat::Cursor> BTDrawLineTool::cursorForPointModifierFlags(const plat::Point&, uint64_t modifierFlags)
{
    // Picking comes before the drawing cursors but not during a drag. The flags passed in are used
    // here, not the cached ones, so the answer fits the event being asked about.
    if (!pointsCreationTool_->isTracking() && BTModifierOptionIsActive(colorPickingOption_, modifierFlags))
        return pickColorCursor();
    if (alternateStrokeColor_ && BTModifierOptionIsActive(alternateStrokeColorOption_, modifierFlags))
        return willAlternateDrawCursor();
    return willDrawCursor();
}

void BTDrawLineTool::beginGroupingIfNeeded()
{
    // Can be called before every paint: only the first call in a drag opens the grouping. The host
    // hears of the continuous change before the grouping begins, and on closing it is told after
    // the grouping has ended.
    if (isGrouping_) return;
    isGrouping_ = true;
    if (delegate()) delegate()->toolWillBeginChangingImageContinuously(this);
    beginWorkImageUndoGrouping();
}

void BTDrawLineTool::updateSubtoolDragCursor()
{
    pointsCreationTool_->setDoDragPointCursor(
        isUsingAlternateColor_ && alternateStrokeColor_ ? doAlternateDrawCursor() : doDrawCursor());
}

// MARK: - Hosting the subtool

BTMouseTracker* BTDrawLineTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    return isCurrentSubtool(tool) ? this : nullptr;
}

// The subtool's own undo requests are left unanswered, since the undo step for the line is opened
// and named by this tool.
plat::UndoManager* BTDrawLineTool::toolWillSetUndoActionName(BTTool*, const std::string&) { return nullptr; }
void BTDrawLineTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }
plat::UndoManager* BTDrawLineTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }

bool BTDrawLineTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!isCurrentSubtool(tool)) return false;
    // Holds the tool until the end of the method, because closing the step and telling the
    // delegate run host code.
    plat::Ref<BTDrawLineTool> self(this);
    std::string mappedStage = stage, mappedNext = nextStage;
    // Collecting is about to start: the undo action opens first, then the grouping unless
    // positioning is on. To the host the subtool's collecting stage is reported as this tool's
    // drawing stage.
    if (nextStage == BTCollectingPointsToolStage) {
        beginUndoAction();
        isUndoActionOpen_ = true;
        if (!isPositioning()) beginGroupingIfNeeded();
        mappedNext = BTDrawingToolStage;
    }
    if (stage == BTCollectingPointsToolStage) {
        // With positioning on the image hasn't been painted yet, so the preview is taken off and
        // the line is put in now, before the undo action closes. An empty next stage is required
        // for this; in the live mode the last point update already painted it.
        if (nextStage.empty() && isPositioning()) {
            repaintFeedback();
            BTDrawLineTool_drawLineIntoImage();
        }
        if (isGrouping_) {
            isGrouping_ = false;
            endWorkImageUndoGrouping();
            if (delegate()) delegate()->toolDidEndChangingImageContinuously(this);
        }
        if (isUndoActionOpen_) {
            isUndoActionOpen_ = false;
            endUndoActionWithName(std::string("Draw Line"));
        }
        // The preview is over, so a later repaint must not mark the old place again.
        feedbackInvalidationRect_ = {};
        mappedStage = BTDrawingToolStage;
    }
    // Without a delegate the answer is false.
    return delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, mappedStage, event, mappedNext);
}

void BTDrawLineTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }

void BTDrawLineTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    // Reports from other tools or about other outputs are ignored, as is an array that doesn't
    // hold both ends yet, so the stored points always change as a pair.
    if (!isCurrentSubtool(tool) || key != kLinePointsArrayKey) return;
    plat::Ref<BTPointsContainer> points = pointsCreationTool_->pointsArray();
    if (!points || points->count() != 2) return;
    startPoint_ = points->pointAtIndex(0);
    endPoint_ = points->pointAtIndex(1);
    if (!isPositioning()) {
        beginGroupingIfNeeded();
        BTDrawLineTool_drawLineIntoImage();
    } else if (isViewInvalidationEnabled()) {
        moveFeedback();
    }
}

void BTDrawLineTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTDrawLineTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDrawLineTool::toolDidEndChangingImageContinuously(BTTool*) { }

// MARK: - BTMouseTracker

void BTDrawLineTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    // The host's tracker goes first, and a false result ends the handling here; the other tracking
    // methods follow the same order.
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDownInView, event, view)) return;
    // Later geometry and colour choices read these flags, so they are stored before the drag
    // continues.
    if (event) effectiveModifierFlags_ = event->modifierFlags();
    updateSubtoolDragCursor();
}

void BTDrawLineTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    // Nothing else is needed for a drag: the new end point arrives through
    // toolDidUpdateOutputForKey.
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDraggedInView, event, view)) return;
}

void BTDrawLineTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!event || !forwardToHostTracker(&BTMouseTracker::trackFlagsChangedInView, event, view)) return;
    // Old and new flags are both kept so each option can be compared before and after. Releasing
    // an unrelated modifier changes none of them and returns without a redraw.
    const uint64_t old = effectiveModifierFlags_, now = event->modifierFlags();
    effectiveModifierFlags_ = now;
    auto changed = [&](uint64_t option) {
        return BTModifierOptionIsActive(option, old) != BTModifierOptionIsActive(option, now);
    };
    // The alternate colour's modifier counts only when such a colour is set, since otherwise the
    // line looks the same.
    const bool alternateChanged = alternateStrokeColor_ && changed(alternateStrokeColorOption_);
    if (alternateChanged) {
        isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, now);
        updateSubtoolDragCursor();
    } else if (!changed(centeringOption_) && !changed(positioningOption_)) {
        return;
    }
    if (!isCollecting()) return;
    if (!isPositioning()) {
        // The old flags tell whether a preview was showing until now; if so its area is marked
        // once more, because from here the line goes into the image.
        if (BTModifierOptionIsActive(positioningOption_, old)) repaintFeedback();
        beginGroupingIfNeeded();
        BTDrawLineTool_drawLineIntoImage();
    } else if (isViewInvalidationEnabled()) {
        moveFeedback();
    }
}

void BTDrawLineTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseUpInView, event, view)) return;
    if (!event) return;
    // Refreshes the cached states from the release event, so the next flagsChanged compares with
    // the modifiers held at the end of the drag.
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateStrokeColorOption_, event->modifierFlags());
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags());
}
