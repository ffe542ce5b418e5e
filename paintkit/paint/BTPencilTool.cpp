/*
 * Turns a mouse press and its drag into short straight strokes on the work image, or into colour
 * picks from it. mouseDown opens one undo action and runs the tracking loop; the track… handlers
 * called from it draw or pick, and mouseDown then closes the action under a name built from what
 * happened. imageStartPoint_ carries the end of one segment to the start of the next, and the
 * modifier flags decide between drawing and picking and between the two colours. The path for a
 * line is adjust, tell the consumers, then edit the image between the pre-edit and post-edit
 * calls. A deactivation may arrive in the middle of all this, so the grouping and the undo action
 * each have a flag that lets them be closed just once.
 */
#include "paintkit/paint/BTPencilTool.h"

#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>
#include <exception>

namespace {

// One spelling serves the key registration, the input and output lists, colour picking and the
// output notifications, so these must change together.
constexpr const char* kStrokeColorKey = "strokeColor";
constexpr const char* kAlternateStrokeColorKey = "alternateStrokeColor";
// Undo finds the setters by these names: changeColor records them as selectors, and the class
// definition registers methods under the same strings.
constexpr const char* kSetStrokeColor = "setStrokeColor:";
constexpr const char* kSetAlternateStrokeColor = "setAlternateStrokeColor:";

plat::Value cursorValue(plat::Cursor* cursor) { return BTPaintValueFromCursor(cursor); }

// A cursor key's setter: a cursor or null; anything else leaves the setting.
// The three end rules shared by both adjustments: a vertical or horizontal line grows by half a
// unit at each end, a single point becomes a unit line through it; slanted lines stay.
void extendEnds(plat::Point* start, plat::Point* end)
{
    // The point test has to come first, because a single point also passes the x test and would
    // turn into a vertical line. Comparison is exact: (3.5, 2.5) twice gives (3, 2.5) to (4, 2.5),
    // while the slightest slant leaves the ends alone.
    if (start->x == end->x && start->y == end->y) {
        start->x -= 0.5;
        end->x += 0.5;
    } else if (start->x == end->x) {
        // Sorting the ends makes the line grow outward whichever way the mouse moved. From (3.5,
        // 5.5) up to (3.5, 2.5), the ends become y = 6 and y = 2, so four whole pixels are covered
        // instead of three and two halves. The caller's start and end keep their roles.
        plat::Point* low = start->y < end->y ? start : end;
        plat::Point* high = low == start ? end : start;
        low->y -= 0.5;
        high->y += 0.5;
    } else if (start->y == end->y) {
        plat::Point* left = start->x < end->x ? start : end;
        plat::Point* right = left == start ? end : start;
        left->x -= 0.5;
        right->x += 0.5;
    }
}

// The centre of the image pixel holding the point.
plat::Point pixelCentre(plat::Point p) { return { std::floor(p.x) + 0.5, std::floor(p.y) + 0.5 }; }

} // namespace

QUOR_DEFINE_CLASS(BTPencilTool, "BTPencilTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTPencilTool(); });
    c.adopt(BTMouseTracker::protocol());
    using T = BTPencilTool;
    // Option setters accept numbers; a value of another type leaves the option as it was.
    c.key<T>(
        "colorPickingOption", [](const T& t) { return plat::Value(t.colorPickingOption()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setColorPickingOption(v.asUnsigned());
        });
    c.key<T>(
        "alternateColorOption", [](const T& t) { return plat::Value(t.alternateColorOption()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setAlternateColorOption(v.asUnsigned());
        });
    // The cursor getters are not const, hence the cast; the setter passes through a helper that
    // decides whether the value is usable before the tool's own setter runs.
    c.key<T>(
        "willDrawCursor", [](const T& t) { return cursorValue(const_cast<T&>(t).willDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setWillDrawCursor(k); });
        });
    c.key<T>(
        "doDrawCursor", [](const T& t) { return cursorValue(const_cast<T&>(t).doDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setDoDrawCursor(k); });
        });
    c.key<T>(
        "willAlternateDrawCursor", [](const T& t) { return cursorValue(const_cast<T&>(t).willAlternateDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setWillAlternateDrawCursor(k); });
        });
    c.key<T>(
        "doAlternateDrawCursor", [](const T& t) { return cursorValue(const_cast<T&>(t).doAlternateDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setDoAlternateDrawCursor(k); });
        });
    c.key<T>(
        "pickColorCursor", [](const T& t) { return cursorValue(const_cast<T&>(t).pickColorCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setPickColorCursor(k); });
        });
    // Reading this key can change the tool: strokeColor() stores the black default on first use.
    c.key<T>(
        kStrokeColorKey, [](const T& t) { return BTPaintValueFromColor(const_cast<T&>(t).strokeColor()); },
        [](T& t, const plat::Value& v) { t.setStrokeColorValue(v); });
    c.key<T>(
        kAlternateStrokeColorKey, [](const T& t) { return BTPaintValueFromColor(t.alternateStrokeColor()); },
        [](T& t, const plat::Value& v) { t.setAlternateStrokeColorValue(v); });
    c.key<T>(
        "strokeAdjustment",
        [](const T& t) {
            std::optional<std::string> adjustment = t.strokeAdjustment();
            return adjustment ? plat::Value(*adjustment) : plat::Value();
        },
        [](T& t, const plat::Value& v) {
            // Null is a real setting here, meaning no adjustment, so it is handled apart from
            // values of other types, which are ignored.
            if (v.isString())
                t.setStrokeAdjustment(v.asString());
            else if (v.isNull())
                t.setStrokeAdjustment(std::nullopt);
        });

    // Defaults ("default" + the key).
    c.key<T>("defaultColorPickingOption", [](const T&) { return plat::Value(BTCommandModifierOption); });
    c.key<T>("defaultAlternateColorOption", [](const T&) { return plat::Value(BTOptionModifierOption); });
    for (const char* key : { "defaultWillDrawCursor", "defaultDoDrawCursor", "defaultWillAlternateDrawCursor",
             "defaultDoAlternateDrawCursor", "defaultPickColorCursor" })
        c.key<T>(key, [](const T&) { return cursorValue(plat::Cursor::crosshairCursor()); });
    // The alternate colour has no default entry, since it starts as null and drawing then falls
    // back to the stroke colour.
    c.key<T>("defaultStrokeColor", [](const T&) { return BTPaintValueFromColor(BTPaintCreateOpaqueBlack().get()); });
    // Must agree with the initial values of the two adjustment flags in the class, where the
    // window one starts as true.
    c.key<T>("defaultStrokeAdjustment", [](const T&) { return plat::Value(BTWindowPointsStrokeAdjustment); });

    // Undo of the colour settings.
    c.method(kSetStrokeColor, &T::setStrokeColorValue);
    c.method(kSetAlternateStrokeColor, &T::setAlternateStrokeColorValue);
})

BTPencilTool::BTPencilTool() = default;
BTPencilTool::~BTPencilTool() = default;

// MARK: - Consumers

void BTPencilTool::startRecordStrokesWithConsumer(plat::Object* consumer) { strokeConsumers_.start(consumer); }

void BTPencilTool::stopRecordStrokesWithConsumer(plat::Object* consumer) { strokeConsumers_.stop(consumer); }

void BTPencilTool::BTPencilTool_recordPencilStrokeFromPointToPoint(plat::Point from, plat::Point to)
{
    // The ends passed on are those after adjustment, so a consumer can store them and have them
    // redrawn without adjusting again.
    strokeConsumers_.forEach(BTPencilConsumerExceptionMessage,
        [&](BTPencilStrokeConsumer& consumer) { consumer.addPencilStrokeFromPointToPoint(from, to); });
}

// MARK: - Drawing

void BTPencilTool::drawWithPointProviderInContextWithBounds(
    const BTPencilStrokeProvider* provider, plat::GraphicsContext* context, plat::Rect bounds)
{
    // The colour is looked up once, so all lines of one call share it. Without a provider, a
    // context or a colour nothing is drawn.
    CGEColorRef color = BTPencilTool_effectiveStrokeColor();
    if (!provider || !context || !color) return;
    const uint64_t count = provider->numberOfPencilStrokes();
    for (uint64_t i = 0; i < count; ++i) {
        plat::Point start, end;
        provider->getStartPointEndtPointForPencilStrokeAtIndex(&start, &end, i);
        // A recorded line with an infinite or NaN coordinate is skipped and the rest are still
        // drawn.
        if (!BTPaintIsFinite(start) || !BTPaintIsFinite(end)) continue;
        context->beginPath();
        context->moveToPoint(start);
        context->addLineToPoint(end);
        // The answer picks the way to stroke: true means the context now holds the colour and a
        // plain stroke will do; otherwise the colour has to be painted through the path, with the
        // graphics state saved around it so the next line starts from the same state.
        if (CGEContextSetStrokeColorWithColor(context, nullptr, bounds, color)) {
            context->strokePath();
        } else {
            context->saveGState();
            CGEContextStrokePathWithColor(context, nullptr, bounds, color);
            context->restoreGState();
        }
    }
}

std::pair<plat::Point, plat::Point> BTPencilTool::BTPencilTool_adjustedStrokeFromPointToPoint(
    plat::Point from, plat::Point to)
{
    // Image adjustment is tested first and needs no view. Points (3.2, 7.9) and (3.4, 7.1) both
    // become (3.5, 7.5), and extendEnds then makes them the unit line from (3, 7.5) to (4, 7.5).
    if (adjustsStrokeToMatchImagePoints_) {
        // Pixel centres by floor, so a point on a pixel's left or bottom edge stays in that
        // pixel (rounding halves away from zero would move 0 to −0.5, outside the image).
        from = pixelCentre(from);
        to = pixelCentre(to);
        extendEnds(&from, &to);
    } else if (adjustsStrokeToMatchWindowPoints_ && view()) {
        // The mouse flow has already put both on device-pixel centres.
        plat::Point a = view()->convertPointToView(convertImagePointToViewPoint(from), nullptr);
        // The half-unit growth is done in window coordinates and converted back, so its size in
        // the image depends on the zoom: at a magnification of 4 it comes to 0.125 image units.
        // Growing the ends in image coordinates would make the line too long on screen. With no
        // view the ends are returned unchanged.
        plat::Point b = view()->convertPointToView(convertImagePointToViewPoint(to), nullptr);
        extendEnds(&a, &b);
        from = convertViewPointToImagePoint(view()->convertPointFromView(a, nullptr));
        to = convertViewPointToImagePoint(view()->convertPointFromView(b, nullptr));
    }
    return { from, to };
}

void BTPencilTool::BTPencilTool_drawLineToPointWithEvent(plat::Point point, plat::Event*)
{
    CGEColorRef color = BTPencilTool_effectiveStrokeColor();
    // Checked before the consumers are told, so they hear of no line that lacks a colour or has an
    // unusable end.
    if (!color || !BTPaintIsFinite(point) || !BTPaintIsFinite(imageStartPoint_)) return;
    auto [start, end] = BTPencilTool_adjustedStrokeFromPointToPoint(imageStartPoint_, point);
    // The conversions can themselves yield values that are not finite, so the result is tested
    // again.
    if (!BTPaintIsFinite(start) || !BTPaintIsFinite(end)) return;
    // Recording comes before the image is looked up; consumers therefore hear the line even when
    // there is no editable image or the line misses it.
    if (!strokeConsumers_.isEmpty()) BTPencilTool_recordPencilStrokeFromPointToPoint(start, end);

    auto* image = plat::query<BTCGMutableImage>(workImage());
    if (!image) return;
    const plat::Size size = image->imageSize();
    // Bounds of the bare path, which has no width for a vertical line. The stroke reaches 0.5 to
    // each side of the path, so the changed area has to be larger than this box.
    const plat::Rect box(
        std::min(start.x, end.x), std::min(start.y, end.y), std::fabs(end.x - start.x), std::fabs(end.y - start.y));
    const plat::Rect changed = BTPaintChangedRect(box, 0.55, size);
    // Nothing of the line falls on the image, so no edit is opened.
    if (plat::rectIsNull(changed)) return;

    // The image stays alive through the edit even if a host replaces it meanwhile.
    plat::Ref<plat::Object> held(workImage());
    // The order matters: pre-edit before the first pixel changes, post-edit once editing has
    // ended, both with the same rectangle. Both run even if the image gives no context, which
    // keeps the calls paired.
    preEditWorkImageInRect(held.get(), changed);
    image->beginCGEditing();
    if (plat::GraphicsContext* context = image->imageCGContext()) {
        BTPaintEditClip(context, changed);
        // A fresh context's line settings, made explicit: whatever an earlier edit left.
        context->setLineWidth(1);
        // Butt caps stop exactly at the given ends. The half units added by extendEnds rely on
        // this; a projecting cap would add a second half unit.
        context->setLineCap(plat::LineCap::Butt);
        context->setLineJoin(plat::LineJoin::Miter);
        context->setLineDash(0, {});
        context->beginPath();
        context->moveToPoint(start);
        context->addLineToPoint(end);
        // The colour's frame is the whole image and not the changed rectangle, so a colour that
        // depends on position lines up from one short segment to the next.
        CGEContextStrokePathWithColor(context, nullptr, plat::Rect(0, 0, size.width, size.height), color);
    }
    image->endCGEditing();
    postEditWorkImageInRect(changed);
}

// MARK: - Settings

CGEColorRef BTPencilTool::strokeColor()
{
    // The flag tells "not set yet" from "set to null": a null colour stored later is returned as
    // null and is not replaced by black.
    if (!isStrokeColorSet_) {
        strokeColor_ = BTPaintCreateOpaqueBlack();
        isStrokeColorSet_ = true;
    }
    return strokeColor_.get();
}

void BTPencilTool::changeColor(BTOwnedColor* stored, CGEColorRef current, CGEColorRef color, const char* undoSelector)
{
    // Returning here keeps equal colours from leaving empty steps in the undo history, for
    // instance when a drag picks the same colour again and again.
    if (BTPaintColorsAreEqual(current, color)) return;
    // Undo is registered just while the tool is active and has a delegate to supply a manager;
    // otherwise the colour changes without undo.
    plat::UndoManager* undo
        = isActive() && delegate() ? delegate()->undoManagerForToolCategory(this, BTStrokeColorUndoCategory) : nullptr;
    // The old colour must be wrapped before the assignment below, because current points at what
    // *stored owns and may not outlive its replacement. When undo calls the setter it comes
    // through here again and registers the opposite change, which gives redo.
    if (undo)
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTStrokeColorUndoCategory, this, plat::Sel(undoSelector), BTPaintValueFromColor(current));
    *stored = BTOwnedColor::retaining(color);
}

void BTPencilTool::setStrokeColor(CGEColorRef color)
{
    // Calling strokeColor() for the current value also settles the default, so undoing the first
    // change restores black, and the set flag is already up when a null colour is stored.
    changeColor(&strokeColor_, strokeColor(), color, kSetStrokeColor);
}

void BTPencilTool::setAlternateStrokeColor(CGEColorRef color)
{
    // The old value is passed as it is, with no default put in its place, so undo can bring back
    // null.
    changeColor(&alternateStrokeColor_, alternateStrokeColor_.get(), color, kSetAlternateStrokeColor);
}

void BTPencilTool::setStrokeColorValue(const plat::Value& value)
{
    BTOwnedColor color;
    // The setter runs only if the value could be read as a colour. Going through it, and not
    // storing directly, gives keys and undo the same equality test and registration as a direct
    // call.
    if (BTPaintColorFromValue(value, &color)) setStrokeColor(color.get());
}

void BTPencilTool::setAlternateStrokeColorValue(const plat::Value& value)
{
    BTOwnedColor color;
    if (BTPaintColorFromValue(value, &color)) setAlternateStrokeColor(color.get());
}

plat::Cursor* BTPencilTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTPencilTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTPencilTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTPencilTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTPencilTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTPencilTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

std::optional<std::string> BTPencilTool::strokeAdjustment() const
{
    // At most one of the two flags is true; setStrokeAdjustment keeps it so by writing both in
    // each case it accepts.
    if (adjustsStrokeToMatchImagePoints_) return std::string(BTImagePointsStrokeAdjustment);
    if (adjustsStrokeToMatchWindowPoints_) return std::string(BTWindowPointsStrokeAdjustment);
    return std::nullopt;
}

void BTPencilTool::setStrokeAdjustment(const std::optional<std::string>& adjustment)
{
    // A string that matches neither name falls through all branches and leaves both flags
    // untouched.
    if (!adjustment) {
        adjustsStrokeToMatchImagePoints_ = adjustsStrokeToMatchWindowPoints_ = false;
    } else if (*adjustment == BTImagePointsStrokeAdjustment) {
        adjustsStrokeToMatchImagePoints_ = true;
        adjustsStrokeToMatchWindowPoints_ = false;
    } else if (*adjustment == BTWindowPointsStrokeAdjustment) {
        adjustsStrokeToMatchImagePoints_ = false;
        adjustsStrokeToMatchWindowPoints_ = true;
    }
}

CGEColorRef BTPencilTool::BTPencilTool_effectiveStrokeColor()
{
    // Being in alternate mode is not enough: the eraser or the chord without an alternate colour
    // draws in the ordinary one.
    if (isUsingAlternateStrokeColor_ && alternateStrokeColor_) return alternateStrokeColor_.get();
    return strokeColor();
}

// MARK: - The tool

std::vector<std::string> BTPencilTool::inputKeys() const
{
    // The tool's own keys are added to those of the base class.
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key :
        { "colorPickingOption", "alternateColorOption", "willDrawCursor", "doDrawCursor", "willAlternateDrawCursor",
            "doAlternateDrawCursor", "pickColorCursor", kStrokeColorKey, kAlternateStrokeColorKey, "strokeAdjustment" })
        keys.push_back(key);
    return keys;
}

// The colours are inputs and outputs at once, because picking writes to the same settings that
// drawing reads.
std::vector<std::string> BTPencilTool::outputKeys() const { return { kStrokeColorKey, kAlternateStrokeColorKey }; }

std::vector<const plat::Protocol*> BTPencilTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol(), &BTCGMutableImage::protocol() };
}

std::set<std::string> BTPencilTool::allUndoCategories() const
{
    return { BTToolWorkImageUndoCategory, BTStrokeColorUndoCategory };
}

void BTPencilTool::updateFlagsWithModifierFlagsDevice(uint64_t flags, uint64_t device)
{
    // Both flags are recomputed from scratch, so letting go of a key clears its mode. The eraser
    // gives the alternate colour with no key held.
    isUsingAlternateStrokeColor_
        = BTModifierOptionIsActive(alternateColorOption_, flags) || device == plat::PointingDevice::Eraser;
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
}

bool BTPencilTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // The user may already be holding a chord when the tool becomes active; without this the flags
    // would stay as the last use left them until the next event.
    updateFlagsWithModifierFlagsDevice(BT_effectiveModifierFlags(), BT_effectivePointingDeviceType());
    return true;
}

std::string BTPencilTool::currentStage() const { return isDrawing_ ? BTDrawingToolStage : BTWaitingToolStage; }

std::optional<std::string> BTPencilTool::undoActionName() const
{
    const bool alternate = isUsingAlternateStrokeColor_;
    // Both can be true for one press: a drag that starts with the picking chord and goes on after
    // it is let go first picks and then draws, and is named "Pick Color & Stroke".
    if (isStroked_ && isColorPicked_)
        return std::string(alternate ? "Pick Alternate Color & Stroke" : "Pick Color & Stroke");
    if (isStroked_) return std::string(alternate ? "Alternate Stroke" : "Stroke");
    if (isColorPicked_) return std::string(alternate ? "Pick Alternate Color" : "Pick Color");
    return std::nullopt;
}

bool BTPencilTool::mouseDown(plat::Event* event)
{
    if (!event) return false;
    // The delegate is told of the move from waiting to drawing before anything starts. It may
    // deactivate this tool in the call, so the state is tested afterwards and, in that case, its
    // answer is returned.
    const bool answer = delegate()
        && delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, event, BTDrawingToolStage);
    if (!isActive() || !view()) return answer;

    // The tracking loop runs host code that may drop the tool or the view; these references keep
    // both alive until the method ends.
    plat::Ref<BTPencilTool> self(this);
    plat::Ref<plat::View> heldView(view());
    beginUndoAction();
    isUndoActionOpen_ = true;
    // The modes must be known before the pick below, which depends on both, and the results of the
    // previous press are cleared before either can be set.
    updateFlagsWithModifierFlagsDevice(event->modifierFlags(), BT_effectivePointingDeviceTypeWithEvent(event));
    isColorPicked_ = isStroked_ = false;
    // Picking at once makes a plain click enough, since trackMouseDownInView does not pick and the
    // drag handler needs movement.
    if (isColorPicking_) isColorPicked_ = BTPencilTool_pickColorAtPoint(eventLocationInImage(event));

    plat::Ref<plat::Event> last = BT_trackMouseWithEventTrackerStartDelay(heldView.get(), event, this, 0);
    // The press itself stands in when the loop returns no event, so the delegate gets an event
    // either way.
    plat::Event* ending = last ? last.get() : event;
    // A deactivation inside the loop has already closed the action.
    if (isUndoActionOpen_) {
        isUndoActionOpen_ = false;
        endUndoActionWithName(undoActionName());
    }
    // isDrawing_ is cleared after this call, so currentStage() still reports the drawing stage to
    // a delegate that asks during it when the press drew.
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTDrawingToolStage, ending, std::string());
    if (isActive()) {
        isDrawing_ = false;
        // Sent after isDrawing_ is cleared, because cursorForPointModifierFlags offers the picking
        // cursor only when no drawing is under way.
        if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, ending);
    }
    return true;
}

bool BTPencilTool::flagsChanged(plat::Event* event)
{
    if (!event) return false;
    const bool wasAlternate = isUsingAlternateStrokeColor_, wasPicking = isColorPicking_;
    updateFlagsWithModifierFlagsDevice(event->modifierFlags(), BT_effectivePointingDeviceTypeWithEvent(event));
    // The event counts as handled only if one of the modes changed; other modifier keys are left
    // to the caller.
    if (wasAlternate == isUsingAlternateStrokeColor_ && wasPicking == isColorPicking_) return false;
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    return true;
}

plat::Ref<plat::Cursor> BTPencilTool::cursorForPointModifierFlags(const plat::Point&, uint64_t modifierFlags)
{
    // While drawing, the picking chord does not change the cursor.
    if (!isDrawing_ && BTModifierOptionIsActive(colorPickingOption_, modifierFlags)) return pickColorCursor();
    // The same condition as in the choice of colour: with no alternate colour set, the ordinary
    // cursor is shown because the ordinary colour would be drawn.
    if (alternateStrokeColor_
        && (BTModifierOptionIsActive(alternateColorOption_, modifierFlags)
            || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser))
        return willAlternateDrawCursor();
    return willDrawCursor();
}

void BTPencilTool::performDeactivate()
{
    // The loop is stopped first, so that no further tracking step arrives while the stroke is
    // being closed.
    if (isTracking_) BT_abortMouseTracking(view());
    // Close what the press opened while the host still listens, so the stroke stays one undo
    // step (an open grouping registers nothing).
    BTPencilTool_endDrawing();
    if (isUndoActionOpen_) {
        // Cleared before the call, so that mouseDown, on returning from its loop, finds the action
        // closed and does not end it a second time.
        isUndoActionOpen_ = false;
        endUndoActionWithName(undoActionName());
    }
    isTracking_ = false;
    isDrawing_ = false;
    BTTool::performDeactivate();
}

// MARK: - Drawing steps

void BTPencilTool::BTPencilTool_beginDrawing(plat::Event*)
{
    // Tests the colour as well as the mode, so the cursor matches the colour that will be drawn.
    plat::Cursor* cursor
        = isUsingAlternateStrokeColor_ && alternateStrokeColor_ ? doAlternateDrawCursor() : doDrawCursor();
    if (cursor) cursor->set();
    // The delegate hears the beginning before the grouping opens, and the end after it closes, so
    // the grouping lies wholly inside the continuous change.
    if (delegate()) delegate()->toolWillBeginChangingImageContinuously(this);
    beginWorkImageUndoGrouping();
    isChangingContinuously_ = true;
}

void BTPencilTool::BTPencilTool_endDrawing()
{
    // Makes a second call harmless: mouse-up and deactivation may both come here for the same
    // stroke, and a press that only picked never opened anything.
    if (!isChangingContinuously_) return;
    isChangingContinuously_ = false;
    endWorkImageUndoGrouping();
    if (delegate()) delegate()->toolDidEndChangingImageContinuously(this);
}

bool BTPencilTool::BTPencilTool_pickColorAtPoint(plat::Point point)
{
    // Read once, so the key named to the picker and the setter it calls refer to the same colour
    // even if the mode changes meanwhile.
    const bool alternate = isUsingAlternateStrokeColor_;
    return BTPaintPickColorAtPoint(*this, point, alternate ? kAlternateStrokeColorKey : kStrokeColorKey,
        [this, alternate](CGEColorRef color) { alternate ? setAlternateStrokeColor(color) : setStrokeColor(color); });
}

// MARK: - BTMouseTracker

void BTPencilTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    // A false answer stops this tool's own handling of the event; the other tracking steps begin
    // with the same test.
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDownInView, event, view)) return;
    isTracking_ = true;
    // Starts afresh with each press from the state of Shift; each drag step then passes its
    // address to the guiding call.
    guidingMode_ = event && (event->modifierFlags() & plat::EventModifier::Shift) ? 255 : 0;
    plat::Point location = eventLocationInView(event);
    // The infinite limits and the undefined line leave the snapping unconstrained by bounds or
    // direction.
    snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(
        &location, true, -INFINITY, INFINITY, -INFINITY, INFINITY, CGELineUndefined, event, plat::Value());
    // Kept in image coordinates and converted back on each drag, so scrolling or zooming during
    // the drag does not shift the start of the next segment.
    imageStartPoint_ = convertViewPointToImagePoint(location);
    // The start point is already stored, so if the chord is let go before the mouse moves, the
    // line can begin here.
    if (isColorPicking_) return;
    isDrawing_ = true;
    BTPencilTool_beginDrawing(event);
    // Both ends are the same point, so a click without a drag leaves a dot: the adjustment makes
    // it a line one unit long. With no adjustment in force it has no length.
    BTPencilTool_drawLineToPointWithEvent(imageStartPoint_, event);
    isStroked_ = true;
}

void BTPencilTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDraggedInView, event, view)) return;
    const plat::Point from = convertImagePointToViewPoint(imageStartPoint_);
    // Guiding works in view coordinates, so the last point is converted there and the result back
    // to the image.
    const plat::Point guided
        = guideMovementFromPointToPoint(from, eventLocationInView(event), true, &guidingMode_, event);
    const plat::Point point = convertViewPointToImagePoint(guided);
    if (!isColorPicking_) {
        BTPencilTool_drawLineToPointWithEvent(point, event);
        isStroked_ = true;
    } else if (BTPencilTool_pickColorAtPoint(point)) {
        // Only ever switched on during a drag: a later point where no colour is found does not
        // undo an earlier pick.
        isColorPicked_ = true;
    }
    // Moves on while picking too, so a line begun after the chord is let go starts at the last
    // picked point and not at the press.
    imageStartPoint_ = point;
}

void BTPencilTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackFlagsChangedInView, event, view)) return;
    // Once a stroke is being drawn, this handler leaves its colour choice alone.
    if (!isColorPicking_ || !event) return;
    const uint64_t flags = event->modifierFlags();
    // Updated before the chord is tested, so during a pick the user can switch which of the two
    // colours receives the next one.
    isUsingAlternateStrokeColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser;
    if (BTModifierOptionIsActive(colorPickingOption_, flags)) return;
    // The chord was let go in the middle of the drag: the same drag goes on drawing.
    isColorPicking_ = false;
    isDrawing_ = true;
    if (delegate()) {
        // Picking is over, so both colours are reported as final before the first line uses them.
        // Mouse-up then takes its drawing branch and does not report them again.
        delegate()->toolDidFinalizeOutputForKey(this, kAlternateStrokeColorKey);
        delegate()->toolDidFinalizeOutputForKey(this, kStrokeColorKey);
    }
    BTPencilTool_beginDrawing(event);
}

void BTPencilTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseUpInView, event, view)) return;
    // isDrawing_ stays true here; mouseDown clears it once the delegate has heard that the stage
    // ended.
    if (isDrawing_) {
        BTPencilTool_endDrawing();
    } else if (delegate()) {
        delegate()->toolDidFinalizeOutputForKey(this, kAlternateStrokeColorKey);
        delegate()->toolDidFinalizeOutputForKey(this, kStrokeColorKey);
    }
    // Done after the stroke is closed, so the flags reflect the keys held at release before
    // mouseDown asks for the action's name.
    if (event)
        updateFlagsWithModifierFlagsDevice(event->modifierFlags(), BT_effectivePointingDeviceTypeWithEvent(event));
    // From here on a deactivation has no loop to abort.
    isTracking_ = false;
}
