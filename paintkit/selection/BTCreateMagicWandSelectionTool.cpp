/*
 * Traces the area of similar colour around one image point into a path and hands it to the host
 * through keyed outputs and delegate notices. A click, the select-all command and a rebuild from a
 * stored start point meet in selectAtPoint, which wraps the tracing in an undo action, reports the
 * end of the stage and then drops the results. The host therefore has to read the path and start
 * point during those notices. Both change together when a trace succeeds, and a flag tells whether
 * the stored start point counts.
 */
#include "paintkit/selection/BTCreateMagicWandSelectionTool.h"

#include "basekit/graphics/CGEBitmapContour.h"
#include "paintkit/core/BTPathFunctions.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

#include <cmath>

namespace {

constexpr const char* kMagicWandSelectionPathKey = BTSelectionPathKey;
constexpr const char* kMagicWandSelectionStartPointKey = BTSelectionStartPointKey;

plat::Value magicWandCursorValue(plat::Cursor* cursor) { return plat::Value(static_cast<const plat::Object*>(cursor)); }

} // namespace

QUOR_DEFINE_CLASS(BTCreateMagicWandSelectionTool, "BTCreateMagicWandSelectionTool", [](plat::Class& c) {
    using T = BTCreateMagicWandSelectionTool;
    c.key<T>(
        "willCreateSelectionCursor", [](const T& t) { return magicWandCursorValue(t.willCreateSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setWillCreateSelectionCursor(v.asObject<plat::Cursor>()); });
    // The wand has no default cursor, so this key answers null whatever cursor is set.
    c.key<T>("defaultWillCreateSelectionCursor", [](const T&) { return plat::Value(); });
    c.key<T>("tolerance", &T::tolerance, &T::setTolerance);
    c.key<T>(kMagicWandSelectionStartPointKey, &T::selectionStartPoint, &T::setSelectionStartPoint);
    c.key<T>(kMagicWandSelectionPathKey, [](const T& t) { return plat::Ref<plat::Path>(t.selectionPath()); });
    c.method("selectAllArea:", &T::selectAllArea);
    c.method("finalizeSelectionPath:", &T::finalizeSelectionPath);
})

BTCreateMagicWandSelectionTool::BTCreateMagicWandSelectionTool() = default;

// MARK: - Inputs and outputs

void BTCreateMagicWandSelectionTool::setWillCreateSelectionCursor(plat::Cursor* cursor)
{
    willCreateSelectionCursor_ = cursor;
}

plat::Value BTCreateMagicWandSelectionTool::selectionStartPoint() const
{
    return isSelectionStartPointDefined_ ? plat::Value(selectionStartPoint_) : plat::Value();
}

void BTCreateMagicWandSelectionTool::setSelectionStartPoint(const plat::Value& point)
{
    // Only a point defines the start; anything else (null included) leaves none to rebuild from.
    isSelectionStartPointDefined_ = point.kind() == plat::Value::Kind::Point;
    // The old coordinates stay behind when the point becomes undefined, so readers have to test
    // the flag first.
    if (isSelectionStartPointDefined_) selectionStartPoint_ = point.asPoint();
}

std::vector<std::string> BTCreateMagicWandSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    // The start point is listed here and among the outputs: a click produces it, a rebuild takes
    // it back in.
    keys.insert(keys.end(), { "willCreateSelectionCursor", "tolerance", kMagicWandSelectionStartPointKey });
    return keys;
}

std::vector<std::string> BTCreateMagicWandSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(), { kMagicWandSelectionStartPointKey, kMagicWandSelectionPathKey });
    return keys;
}

// MARK: - Tool

bool BTCreateMagicWandSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Clears a start point set before activation too, so a host that wants a rebuild must set the
    // point after activating.
    forgetSelection();
    return true;
}

plat::Ref<plat::Cursor> BTCreateMagicWandSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return willCreateSelectionCursor_;
}

std::vector<const plat::Protocol*> BTCreateMagicWandSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

std::vector<const plat::Protocol*> BTCreateMagicWandSelectionTool::optionalImageProtocols() const
{
    return { &BTRawImage::protocol() };
}

bool BTCreateMagicWandSelectionTool::mouseDown(plat::Event* event)
{
    // The clicked point itself: a wand seed is a pixel, never a guide.
    selectAtPoint(eventLocationInImage(event), event, "Create Magic Wand Selection");
    return true;
}

void BTCreateMagicWandSelectionTool::selectAllArea(plat::Object*)
{
    plat::Size size;
    if (auto* image = plat::query<BTImage>(workImage())) size = image->imageSize();
    // Image y grows upwards, so the centre of the top-left pixel lies half a pixel below the
    // height: in an image 100 high the seed is (0.5, 99.5).
    selectAtPoint(plat::Point(0.5, size.height - 0.5), nullptr, "Create All Area Magic Wand Selection");
}

void BTCreateMagicWandSelectionTool::finalizeSelectionPath(plat::Object*)
{
    // Returns before any undo action or stage report, so without a start point the host hears
    // nothing.
    if (!isSelectionStartPointDefined_) return;
    selectAtPoint(selectionStartPoint_, nullptr, "Change Magic Wand Selection");
}

void BTCreateMagicWandSelectionTool::selectAtPoint(plat::Point point, plat::Event* event, const char* undoName)
{
    beginUndoAction();
    BTCreateMagicWandSelectionTool_createSelectionPathForPointEvent(point, event);
    endUndoActionWithName(std::string(undoName));
    // The stage end comes after the undo action is closed and while path and start point are still
    // set, so the host can read both from this call.
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, event, {});
    // The host may have deactivated the tool during the report; the results then stay until the
    // next activation clears them.
    if (isActive()) forgetSelection();
}

void BTCreateMagicWandSelectionTool::forgetSelection()
{
    selectionPath_ = nullptr;
    isSelectionStartPointDefined_ = false;
}

// MARK: - The outline

void BTCreateMagicWandSelectionTool::BTCreateMagicWandSelectionTool_createSelectionPathForPointEvent(
    plat::Point point, plat::Event* event)
{
    // The will and did notices are sent even when the point is refused or nothing is traced, so
    // the host gets complete pairs.
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kMagicWandSelectionPathKey);
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kMagicWandSelectionStartPointKey);

    plat::Size size;
    if (auto* image = plat::query<BTImage>(workImage())) size = image->imageSize();
    // A point that is not a number would pass every "outside" comparison and reach the tracer's
    // seed conversion; it is refused like a point outside. The right and top edges pass.
    bool inside = std::isfinite(point.x) && std::isfinite(point.y) && point.x >= 0 && point.y >= 0
        && point.x <= size.width && point.y <= size.height;
    plat::Ref<plat::Object> bitmap = inside ? BTSelectionBitmapWorkImage(workImage()) : nullptr;
    if (auto* raw = plat::query<BTRawImage>(bitmap.get())) {
        auto traced = plat::MutablePath::create();
        // Rounding instead of truncating keeps a width stored as 99.9999 at 100 pixels.
        size_t width = size_t(std::lround(size.width)), height = size_t(std::lround(size.height));
        // The members are written after a successful trace only, so a failed one leaves the
        // earlier path and start point standing.
        if (CGEPathAddPathsFromARGB8888PremultipliedBitmap(traced.get(), nullptr, raw->imageBytes(), width, height,
                raw->imageBytesPerRow(), point.x, point.y, tolerance_, 1, kCGEBitmapPathIgnoreAlpha, nullptr)) {
            selectionStartPoint_ = point;
            isSelectionStartPointDefined_ = true;
            // Select-all and rebuilds pass a null event, which counts as Shift not held.
            bool staircase = event && (event->modifierFlags() & BTShiftModifierFlag);
            selectionPath_ = staircase ? traced->copy() : BTCGPathCreateCopyWithSmoothedCorners(traced.get());
        }
    }

    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kMagicWandSelectionStartPointKey);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kMagicWandSelectionPathKey);
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kMagicWandSelectionStartPointKey);
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kMagicWandSelectionPathKey);
}

void BTCreateMagicWandSelectionTool::tellHost(
    void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    if (delegate()) (delegate()->*notice)(this, key);
}
