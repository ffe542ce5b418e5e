/*
 * Turns a click into a bucket fill or a colour pick, chosen by the modifier flags of the event.
 * mouseDown settles the colour and hands it to the fill step, which traces the region from the raw
 * pixels of an editable bitmap, works out the rectangle the paint may touch, and only then opens
 * the undo step and paints. Both the clip and the undo calls use that one rectangle, so they have
 * to stay in step. The class registration exposes the settings under string keys and goes through
 * the public setters, so values set by key meet the same checks as direct calls.
 */
#include "paintkit/paint/BTFillTool.h"

#include "basekit/graphics/CGEBitmapContour.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by the key registration, the input and output key lists and the delegate calls of a pick,
// so that one name reaches all of them.
constexpr const char* kFillColorKey = "fillColor";
constexpr const char* kAlternateFillColorKey = "alternateFillColor";

// The tracer's options: colours compared without their alpha.
constexpr unsigned kTraceOptions = kCGEBitmapPathIgnoreAlpha;
// Nesting: the region's outline and its holes.
constexpr size_t kTraceDepth = 1;

// The tolerance as the tracer and the edge take it: 0 … 1, 0 for a value that is not a number
// (a negative one would otherwise shrink the changed rectangle below the traced region).
double effectiveTolerance(double tolerance) { return std::isnan(tolerance) ? 0 : std::clamp(tolerance, 0.0, 1.0); }

} // namespace

// Getters answer with value objects; setters ignore a value of the wrong kind and leave the
// setting as it was.
QUOR_DEFINE_CLASS(BTFillTool, "BTFillTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTFillTool(); });
    using T = BTFillTool;
    // The const_cast is there because the cursor getters and fillColor() are not const;
    // fillColor() creates its default colour on the first read.
    c.key<T>(
        "willDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setWillDrawCursor(k); });
        });
    c.key<T>(
        "willAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willAlternateDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setWillAlternateDrawCursor(k); });
        });
    c.key<T>(
        "pickColorCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).pickColorCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setPickColorCursor(k); });
        });
    c.key<T>(
        kFillColorKey, [](const T& t) { return BTPaintValueFromColor(const_cast<T&>(t).fillColor()); },
        [](T& t, const plat::Value& v) { BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setFillColor(k); }); });
    c.key<T>(
        kAlternateFillColorKey, [](const T& t) { return BTPaintValueFromColor(t.alternateFillColor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setAlternateFillColor(k); });
        });
    // The value goes through setTolerance, so a number that is not finite is refused there and the
    // old tolerance stays.
    c.key<T>(
        "tolerance", [](const T& t) { return plat::Value(t.tolerance()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setTolerance(v.asDouble());
        });
    c.key<T>(
        "colorPickingOption", [](const T& t) { return plat::Value(t.colorPickingOption()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setColorPickingOption(v.asUnsigned());
        });
    c.key<T>(
        "alternateFillColorOption", [](const T& t) { return plat::Value(t.alternateColorOption()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setAlternateColorOption(v.asUnsigned());
        });

    // Defaults ("default" + the key); "willDrawCursor" has none (the host's cursor shows).
    c.key<T>("defaultWillAlternateDrawCursor",
        [](const T&) { return BTPaintValueFromCursor(plat::Cursor::crosshairCursor()); });
    c.key<T>(
        "defaultPickColorCursor", [](const T&) { return BTPaintValueFromCursor(plat::Cursor::crosshairCursor()); });
    // The temporary black lives until the end of the statement, and the value takes a retain of
    // its own before that.
    c.key<T>("defaultFillColor", [](const T&) { return BTPaintValueFromColor(BTPaintCreateOpaqueBlack().get()); });
    c.key<T>("defaultTolerance", [](const T&) { return plat::Value(0.0); });
    // These defaults repeat the member initialisers in the class, as do the tolerance and the
    // alternate option; change both places together.
    c.key<T>("defaultColorPickingOption", [](const T&) { return plat::Value(BTCommandModifierOption); });
    c.key<T>("defaultAlternateFillColorOption", [](const T&) { return plat::Value(BTOptionModifierOption); });
})

BTFillTool::BTFillTool() = default;
BTFillTool::~BTFillTool() = default;

// MARK: - Settings

CGEColorRef BTFillTool::fillColor()
{
    // A separate flag, not a null test, marks the colour as set. A caller that sets no colour
    // therefore keeps none instead of getting black back. The returned pointer is borrowed and may
    // go with the next setFillColor.
    if (!isFillColorSet_) {
        fillColor_ = BTPaintCreateOpaqueBlack();
        isFillColorSet_ = true;
    }
    return fillColor_.get();
}

void BTFillTool::setFillColor(CGEColorRef color)
{
    fillColor_ = BTOwnedColor::retaining(color);
    isFillColorSet_ = true;
}

// Passing null clears the alternate colour; clicks with the alternate chord then use the fill
// colour again.
void BTFillTool::setAlternateFillColor(CGEColorRef color) { alternateFillColor_ = BTOwnedColor::retaining(color); }

void BTFillTool::setTolerance(double tolerance)
{
    // Only finiteness is checked here: 7 is stored and read back as 7, and counts as 1 when
    // filling.
    if (BTPaintAcceptsValue("tolerance", tolerance)) tolerance_ = tolerance;
}

plat::Cursor* BTFillTool::willDrawCursor() { return willDrawCursor_.get(nullptr); }
void BTFillTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTFillTool::willAlternateDrawCursor()
{
    // The crosshair is supplied on each read and not stored, so reading the cursor does not mark
    // it as set.
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTFillTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTFillTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTFillTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }

// MARK: - The tool

std::vector<std::string> BTFillTool::inputKeys() const
{
    // The base class's keys come first and this tool's own are appended.
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key : { "willDrawCursor", "willAlternateDrawCursor", "pickColorCursor", kFillColorKey,
             kAlternateFillColorKey, "tolerance", "colorPickingOption", "alternateFillColorOption" })
        keys.push_back(key);
    return keys;
}

// Both colours are also inputs; they are outputs because a pick changes them from inside the tool.
std::vector<std::string> BTFillTool::outputKeys() const { return { kFillColorKey, kAlternateFillColorKey }; }

// Picking a colour needs this protocol alone. The optional ones are what the fill asks of its
// bitmap, and an image without them is filled through a working copy.
std::vector<const plat::Protocol*> BTFillTool::requiredImageProtocols() const { return { &BTCGImage::protocol() }; }

std::vector<const plat::Protocol*> BTFillTool::optionalImageProtocols() const
{
    return { &BTCGMutableImage::protocol(), &BTRawImage::protocol() };
}

bool BTFillTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // The base class decides first; if it refuses, the flags below keep their old values.
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // No event is at hand during activation, so the current modifier state is read. A chord
    // already held when the tool becomes active counts at once.
    const uint64_t flags = BT_effectiveModifierFlags();
    isUsingAlternateFillColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser;
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
    return true;
}

// Answers true only when the alternate or the picking state really flips, so pressing an unrelated
// modifier neither calls the delegate nor claims the event.
bool BTFillTool::flagsChanged(plat::Event* event)
{
    if (!event) return false;
    const bool wasAlternate = isUsingAlternateFillColor_, wasPicking = isColorPicking_;
    const uint64_t flags = event->modifierFlags();
    isUsingAlternateFillColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser;
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
    if (wasAlternate == isUsingAlternateFillColor_ && wasPicking == isColorPicking_) return false;
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    return true;
}

plat::Ref<plat::Cursor> BTFillTool::cursorForPointModifierFlags(const plat::Point&, uint64_t modifierFlags)
{
    // Picking is tested first, as in mouseDown, so with both chords held the picking cursor shows
    // and a click picks.
    if (BTModifierOptionIsActive(colorPickingOption_, modifierFlags)) return pickColorCursor();
    // Without an alternate colour the click paints with the fill colour, so the ordinary cursor
    // stays even while the chord or the eraser is active.
    if (alternateFillColor_
        && (BTModifierOptionIsActive(alternateColorOption_, modifierFlags)
            || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser))
        return willAlternateDrawCursor();
    return willDrawCursor();
}

bool BTFillTool::mouseDown(plat::Event* event)
{
    if (!event || !workImage()) return false;
    // Keeps the tool alive to the end of the method, since a delegate call below may drop the last
    // other reference to it.
    plat::Ref<BTFillTool> self(this);
    const uint64_t flags = event->modifierFlags();
    // Worked out again from this event, not taken from the last flagsChanged, so the click follows
    // the modifiers and the pointing device it was made with.
    isUsingAlternateFillColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceTypeWithEvent(event) == plat::PointingDevice::Eraser;
    const plat::Point point = eventLocationInImage(event);

    if (!BTModifierOptionIsActive(colorPickingOption_, flags)) {
        CGEColorRef color = isUsingAlternateFillColor_ && alternateFillColor_ ? alternateFillColor_.get() : fillColor();
        // The fill colour may have been set to none; then nothing is painted, yet the stage below
        // is still finalised.
        if (color) {
            // The colour is borrowed from a member. This extra retain keeps it valid if a callback
            // during the edit sets another colour.
            BTOwnedColor held = BTOwnedColor::retaining(color);
            BTFillTool_fillAtPointWithColor(point, held.get());
        }
    } else {
        // Copied because the delegate is called before the colour is set. The key announced and
        // the setter used then agree even if the member changes in between.
        const bool alternate = isUsingAlternateFillColor_;
        if (!BTPaintPickColorAtPoint(
                *this, point, alternate ? kAlternateFillColorKey : kFillColorKey, [this, alternate](CGEColorRef color) {
                    alternate ? setAlternateFillColor(color) : setFillColor(color);
                }))
            return false;
        if (delegate()) {
            delegate()->toolDidFinalizeOutputForKey(this, kAlternateFillColorKey);
            delegate()->toolDidFinalizeOutputForKey(this, kFillColorKey);
        }
    }
    // The tool has a single stage, so waiting is followed by waiting. This also runs when the fill
    // made no step, as its result is not used; a failed pick has already returned.
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, event, std::string());
    return true;
}

// MARK: - Filling

// The work image when the bucket can fill it in place; anything else is traced and filled in a
// working copy, which replaces the work image.
plat::Ref<plat::Object> BTFillTool::BTFillTool_bitmapWorkImage()
{
    return BTCGBitmapLayer::editableBitmapOf(workImage());
}

bool BTFillTool::BTFillTool_fillAtPointWithColor(plat::Point point, CGEColorRef color)
{
    if (!color || !BTPaintIsFinite(point)) return false;
    plat::Ref<plat::Object> image = BTFillTool_bitmapWorkImage();
    // Two views of the same bitmap: the tracer reads the bytes directly, while painting needs the
    // drawing context. Without either one the fill stops before anything has changed.
    auto* raw = plat::query<BTRawImage>(image.get());
    auto* editable = plat::query<BTCGMutableImage>(image.get());
    if (!raw || !editable) return false;

    const plat::Size size = editable->imageSize();
    const double tolerance = effectiveTolerance(tolerance_);
    auto outline = plat::MutablePath::create();
    plat::Rect traced;
    // Tracing finishes before editing begins, so the outline comes from the untouched pixels.
    if (!CGEPathAddPathsFromARGB8888PremultipliedBitmap(outline.get(), nullptr, raw->imageBytes(),
            size_t(std::lround(size.width)), size_t(std::lround(size.height)), size_t(raw->imageBytesPerRow()), point.x,
            point.y, tolerance, kTraceDepth, kTraceOptions, &traced))
        return false;
    // Nothing traced (a seed outside the image): no step, rather than an empty "Fill".
    if (outline->isEmpty() || plat::rectIsEmpty(traced)) return false;

    // At tolerance 0.25 the edge is 1.5 wide, and at 0.5 both branches give 3, so the width does
    // not jump. At 0 there is no stroke at all.
    const double edgeWidth = tolerance < 0.5 ? 6 * tolerance : 3;
    // Half of the stroke lies outside the outline, hence the outset. With tolerance 0.25 it is
    // 0.8: a traced box from 10 to 30 grows to 9.2 … 30.8 and becomes 9 … 31 once integral.
    const plat::Rect changed = BTPaintChangedRect(traced, 0.5 * edgeWidth + 0.05, size);
    if (plat::rectIsNull(changed)) return false;

    const plat::Rect frame(0, 0, size.width, size.height);
    // Every early return lies above this line, so a fill that finds nothing leaves no open undo
    // step. From here on each opening call must meet its closing one, in reverse order.
    beginUndoAction();
    // Must come before any drawing, while the rectangle still holds the old pixels.
    preEditWorkImageInRect(image.get(), changed);
    editable->beginCGEditing();
    if (plat::GraphicsContext* context = editable->imageCGContext()) {
        BTPaintEditClip(context, changed);
        context->beginPath();
        context->addPath(*outline);
        // A colour the context can take as its fill colour is painted directly; any other is
        // painted by the call in the else branch, which gets the whole image as its frame.
        if (CGEContextSetFillColorWithColor(context, nullptr, frame, color)) {
            context->eoFillPath();
        } else {
            // Saved only when a stroke follows, so that whatever this fill changes in the context
            // does not carry over into the stroke.
            if (edgeWidth > 0) context->saveGState();
            CGEContextEOFillPathWithColor(context, nullptr, frame, color);
            if (edgeWidth > 0) context->restoreGState();
        }
        if (edgeWidth > 0) {
            // Width, cap, join and dash are all set here, so the edge does not depend on what the
            // context held before.
            context->setLineWidth(edgeWidth);
            context->setLineCap(plat::LineCap::Butt);
            context->setLineJoin(plat::LineJoin::Miter);
            context->setLineDash(0, {});
            // Starts a fresh path and adds the outline again instead of relying on what the fill
            // left as the current path.
            context->beginPath();
            context->addPath(*outline);
            CGEContextStrokePathWithColor(context, nullptr, frame, color);
        }
    }
    editable->endCGEditing();
    // Takes the same rectangle as the call before the edit, so both describe the same pixels.
    postEditWorkImageInRect(changed);
    endUndoActionWithName(std::string("Fill"));
    return true;
}
