/*
 * Lets the user mark out an area of an image and fills it with a colour, holding the fill as a
 * pending path until it is stamped into the work image. A creation subtool makes the area and
 * reports to this tool as its delegate; toolDidFinalizeStageWithEventNextStage then picks the
 * colour and copies the path, and passes the stage on to the host. The pending path, its colour
 * and the record of how the area was made change through setters that register their own undo, so
 * stamping and deleting can be reversed. The next press, finalize or deactivation stamps the fill
 * and clears it, while deleting clears it without touching the image. With the picking modifier
 * held, the tool tracks the mouse itself and takes a fill colour from the image.
 */
#include "paintkit/selection/BTDrawSelectionTool.h"

#include "basekit/foundation/NSUndoManager+NSEUndoManager.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "paintkit/core/NSEvent+BTLocation.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "paintkit/core/NSWindow+BTEvents.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

// Undo steps are registered with these selectors, and the class definition below registers the
// methods under the same constants, so a renamed selector cannot leave an undo step without its
// method.
constexpr const char* kSetSelectionPath = "BTDrawSelectionTool_setSelectionPath:";
constexpr const char* kSetSelectionFillColorAsArray = "BTDrawSelectionTool_setSelectionFillColorAsArray:";
constexpr const char* kRestoreCreationRecord = "BTDrawSelectionTool_restoreCreationRecord:";

// The creation cursors the subtool shows before a creation, and those it shows during one (the
// magic wand has none of the second kind).
const std::vector<std::string>& willCursorKeys()
{
    static const std::vector<std::string> keys { "willCreateFreeHandSelectionCursor",
        "willCreateMagicWandSelectionCursor", "willCreateMagicLassoSelectionCursor", "willCreateShapeSelectionCursor" };
    return keys;
}
const std::vector<std::string>& doCursorKeys()
{
    static const std::vector<std::string> keys { "doCreateFreeHandSelectionCursor", "doCreateMagicLassoSelectionCursor",
        "doCreateShapeSelectionCursor" };
    return keys;
}

bool contains(const std::vector<std::string>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isNormalCursorKey(const std::string& key) { return contains(BTCreateSelectionTool::cursorKeys(), key); }

// "alternateWillCreate…Cursor" → "willCreate…Cursor"; empty for any other key.
std::string normalKeyOfAlternate(const std::string& key)
{
    constexpr std::string_view prefix = "alternate";
    // The length check also guarantees that a character follows the prefix, so name[0] below
    // exists; the bare word "alternate" gives an empty result.
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return {};
    std::string name = key.substr(prefix.size());
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    // Only names the subtool knows pass, so callers can take an empty result to mean "not an
    // alternate cursor key".
    return isNormalCursorKey(name) ? name : std::string();
}

// Reverses normalKeyOfAlternate: "doCreateShapeSelectionCursor" becomes
// "alternateDoCreateShapeSelectionCursor", the key under which cursors_ holds the alternate.
std::string alternateKey(const std::string& key)
{
    std::string name = key;
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return "alternate" + name;
}

// "default" + a normal cursor key → the key; empty otherwise.
std::string normalKeyOfDefault(const std::string& key)
{
    constexpr std::string_view prefix = "default";
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return {};
    std::string name = key.substr(prefix.size());
    name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    // For example "defaultDoCreateShapeSelectionCursor" gives "doCreateShapeSelectionCursor",
    // while "defaultAlternateProportion" gives an empty string because "alternateProportion" is no
    // cursor key.
    return isNormalCursorKey(name) ? name : std::string();
}

// A missing path becomes an empty value, so an undo step can record that there was no path and put
// that state back.
plat::Value pathValue(plat::Path* path) { return path ? plat::Value(plat::Ref<plat::Path>(path)) : plat::Value(); }
plat::Value drawSelectionCursorValue(plat::Cursor* cursor)
{
    return plat::Value(static_cast<const plat::Object*>(cursor));
}

} // namespace

// Opens the tool to access by key and by selector. A key with one function can only be read. The
// cursor keys other than pickColorCursor are not registered here; they are answered by
// valueForUndefinedKey and setValueForUndefinedKey.
QUOR_DEFINE_CLASS(BTDrawSelectionTool, "BTDrawSelectionTool", [](plat::Class& c) {
    c.adopt(BTMouseTracker::protocol());
    using T = BTDrawSelectionTool;
    // The getter drops const because the first reading loads and stores the default bindings; the
    // same holds below for the pick cursor and the fill colour.
    c.key<T>(
        "modifySelectionKeyBindings", [](const T& t) { return const_cast<T&>(t).modifySelectionKeyBindings(); },
        &T::setModifySelectionKeyBindings);
    c.key<T>("defaultModifySelectionKeyBindings", &T::defaultModifySelectionKeyBindings);
    c.key<T>(
        "initialCreateSelectionMode",
        [](const T& t) { return plat::Value(t.createSelectionTool()->initialCreateSelectionMode()); },
        [](T& t, const plat::Value& v) {
            // A value that is not a string is ignored, so the mode in use stays as it is.
            if (v.isString()) t.createSelectionTool()->setInitialCreateSelectionMode(v.asString());
        });
    c.key<T>(
        "selectionShapePrototypePath",
        [](const T& t) { return plat::Ref<plat::Path>(t.createSelectionTool()->selectionShapePrototypePath()); },
        [](T& t, const plat::Value& v) {
            t.createSelectionTool()->setSelectionShapePrototypePath(v.asObject<plat::Path>());
        });
    c.key<T>(
        "selectionTolerance", [](const T& t) { return plat::Value(t.selectionTolerance()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setSelectionTolerance(v.asDouble());
        });
    c.key<T>(
        "alternateProportion", [](const T& t) { return plat::Value(t.createSelectionTool()->alternateProportion()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.createSelectionTool()->setAlternateProportion(v.asDouble());
        });
    c.key<T>("defaultAlternateProportion",
        [](const T& t) { return plat::Value(t.createSelectionTool()->defaultAlternateProportion()); });
    c.key<T>(
        "proportionalModePrimaryForCreation",
        [](const T& t) { return plat::Value(t.createSelectionTool()->isProportionalModePrimary()); },
        [](T& t, const plat::Value& v) {
            // Null counts as false here, unlike the numeric keys above, which ignore a value of
            // the wrong kind.
            t.createSelectionTool()->setProportionalModePrimary(!v.isNull() && v.asBool());
        });
    c.key<T>("defaultProportionalModePrimaryForCreation",
        [](const T& t) { return plat::Value(t.createSelectionTool()->defaultProportionalModePrimary()); });
    c.key<T>(
        "lassoSwitchingOption", [](const T& t) { return plat::Value(t.createSelectionTool()->lassoSwitchingOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.createSelectionTool()->setLassoSwitchingOption(o); });
        });
    c.key<T>(
        "magicSwitchingOption", [](const T& t) { return plat::Value(t.createSelectionTool()->magicSwitchingOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.createSelectionTool()->setMagicSwitchingOption(o); });
        });
    c.key<T>(
        "alternateColorOption", [](const T& t) { return plat::Value(t.alternateColorOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setAlternateColorOption(o); });
        });
    c.key<T>(
        "colorPickingOption", [](const T& t) { return plat::Value(t.colorPickingOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setColorPickingOption(o); });
        });
    c.key<T>(
        "pickColorCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).pickColorCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setPickColorCursor(k); });
        });
    c.key<T>(
        BTFillColorKey, [](const T& t) { return BTPaintValueFromColor(const_cast<T&>(t).fillColor()); },
        [](T& t, const plat::Value& v) { BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setFillColor(k); }); });
    c.key<T>(
        BTAlternateFillColorKey, [](const T& t) { return BTPaintValueFromColor(t.alternateFillColor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setAlternateFillColor(k); });
        });
    // Read only: the colour of the pending fill is chosen when an area is created, from the fill
    // colour or the alternate one.
    c.key<T>(BTSelectionFillColorKey, [](const T& t) { return BTPaintValueFromColor(t.selectionFillColor()); });
    // The path held by the tool as the pending fill, whereas BTSelectionPathKey below reads the
    // subtool's own path.
    c.key<T>(BTDrawingPathKey, [](const T& t) { return plat::Ref<plat::Path>(t.drawingPath()); });
    // An input that only reads: a host handing over another tool's inputs sets it without effect.
    c.key<T>(
        BTSelectionPathKey, [](const T& t) { return const_cast<T&>(t).selectionPath(); },
        [](T&, const plat::Value&) {});
    c.key<T>(BTCurrentCreateSelectionModeKey,
        [](const T& t) { return plat::Value(t.createSelectionTool()->currentCreateSelectionMode()); });
    c.method("finalize:", &T::finalize);
    c.method("delete:", &T::deleteSelection);
    c.method("validateAction_finalize", &T::validateAction_finalize);
    c.method("validateAction_delete", &T::validateAction_delete);
    c.method("draw_BTDrawingFeedbackLayer_Rect:", &T::draw_BTDrawingFeedbackLayer_Rect);
    // These three are the targets of the undo steps. Each takes a single object, because that is
    // all a registered step can carry.
    c.method(kSetSelectionPath, &T::BTDrawSelectionTool_setSelectionPath);
    c.method(kSetSelectionFillColorAsArray, &T::BTDrawSelectionTool_setSelectionFillColorAsArray);
    c.method(kRestoreCreationRecord, &T::BTDrawSelectionTool_restoreCreationRecord);
})

BTDrawSelectionTool::BTDrawSelectionTool()
    : createSelectionTool_(plat::make<BTCreateSelectionTool>())
    , colorPickingOption_(BTCommandModifierFlag)
    , alternateFillColorOption_(BTOptionModifierFlag)
{
    // A new tool starts with the magic wand; the host can change this through the
    // initialCreateSelectionMode key.
    createSelectionTool_->setInitialCreateSelectionMode(BTMagicWandCreateSelectionMode);
    createSelectionTool_->setMagicSwitchingOption(uint64_t(BTUndefinedValue));
    createSelectionTool_->setLassoSwitchingOption(uint64_t(BTUndefinedValue));
}

BTDrawSelectionTool::~BTDrawSelectionTool() = default;

// MARK: - Inputs

plat::Value BTDrawSelectionTool::modifySelectionKeyBindings()
{
    // A separate flag marks the first use, not an empty value, because a host may set empty
    // bindings on purpose and those must not be replaced by the defaults.
    if (!areModifySelectionKeyBindingsInitialized_) {
        modifySelectionKeyBindings_ = defaultModifySelectionKeyBindings();
        areModifySelectionKeyBindingsInitialized_ = true;
    }
    return modifySelectionKeyBindings_;
}

void BTDrawSelectionTool::setModifySelectionKeyBindings(const plat::Value& bindings)
{
    // Anything but a dictionary clears the bindings, and the flag set next keeps the defaults from
    // coming back on the next reading.
    modifySelectionKeyBindings_ = bindings.isDictionary() ? bindings : plat::Value();
    areModifySelectionKeyBindingsInitialized_ = true;
}

plat::Value BTDrawSelectionTool::defaultModifySelectionKeyBindings() const
{
    return keyBindingsResource("BTDrawSelectionTool.MS");
}

double BTDrawSelectionTool::selectionTolerance() const { return createSelectionTool_->tolerance(); }

void BTDrawSelectionTool::setSelectionTolerance(double tolerance)
{
    // A tolerance that is no number would reach the colour matching undefined.
    if (!std::isfinite(tolerance)) return;
    // A change of one step or less is dropped before it is stored or any undo action is opened, so
    // tiny movements of a control do not make the area again.
    if (std::fabs(tolerance - createSelectionTool_->tolerance()) <= BTSelectionToleranceStep) return;
    createSelectionTool_->setTolerance(tolerance);
    // Only the magic lasso and the magic wand can make their area again, and only through the
    // lasso subtool; a free-hand or shape fill keeps its area and the tolerance is only stored.
    bool magic = finalizingCreateSelectionMode_ == BTMagicLassoCreateSelectionMode
        || finalizingCreateSelectionMode_ == BTMagicWandCreateSelectionMode;
    // The start point is null once the fill has been stamped or deleted, since the reset clears
    // the record; the new tolerance is then only stored for the next area.
    if (!currentSubtool() || selectionStartPoint_.isNull() || subtoolStage() != BTWaitingToolStage || !magic
        || createSelectionTool_->currentSubtool() != createSelectionTool_->createLassoSelectionTool())
        return;
    // The calls below reach the host, which may let go of the tool; this reference keeps it alive
    // until the method returns.
    plat::Ref<BTDrawSelectionTool> self(this);
    // The present path is recorded before the remake, so undoing can put the earlier area back.
    beginUndoAction();
    if (plat::UndoManager* undo = selectionUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kSetSelectionPath), pathValue(drawingPath_.get()));
    // The recorded mode, start point and initial path must be back in the subtool before the
    // command below runs, so that the new area grows from the same place and differs only by the
    // tolerance.
    createSelectionTool_->setFinalizingCreateSelectionMode(finalizingCreateSelectionMode_);
    createSelectionTool_->setSelectionStartPoint(selectionStartPoint_);
    createSelectionTool_->setInitialSelectionPath(initialSelectionPath_.get());
    endUndoActionWithName(std::string("Set Selection Tolerance"));
    // Marks the old area for repainting while drawingPath_ still holds it; the second call, after
    // the command, marks the new one. Without both, a shrinking area would leave old paint on the
    // screen.
    setNeedsDisplayDrawingPath();
    // While this is set, the stage notice from the subtool only replaces the path: it chooses no
    // new colour and tells the host of no stage. The flag covers just the command call, so it must
    // be cleared straight after.
    isRecreatingSelectionPath_ = true;
    createSelectionTool_->doCommandBySelector(plat::Sel("finalizeSelectionPath:"));
    isRecreatingSelectionPath_ = false;
    setNeedsDisplayDrawingPath();
}

plat::Cursor* BTDrawSelectionTool::cursorForKey(const std::string& key)
{
    if (isNormalCursorKey(key)) {
        auto it = cursors_.find(key);
        // A stored null also counts as found, so a cursor the host has set to null is not replaced
        // by the default.
        if (it != cursors_.end()) return it->second.get();
        // Taken from the subtool's default on first reading.
        plat::Ref<plat::Cursor> cursor = createSelectionTool_->defaultCursorForKey(key);
        if (!cursor) cursor = createSelectionTool_->cursorForKey(key);
        // Kept from now on, because setSubtoolCursors writes alternate cursors into the subtool
        // under the normal keys, and a later reading there could return one of those.
        return (cursors_[key] = cursor).get();
    }
    // An alternate cursor has no default: it is null until set. A key of neither kind gives null
    // too.
    if (normalKeyOfAlternate(key).empty()) return nullptr;
    auto it = cursors_.find(key);
    return it != cursors_.end() ? it->second.get() : nullptr;
}

void BTDrawSelectionTool::setCursorForKey(plat::Cursor* cursor, const std::string& key)
{
    // The cursor is stored in any case, but reaches the subtool only if it is the one that should
    // show now: its kind must match the modifiers held, and its phase must match the subtool's.
    bool alternate = !isNormalCursorKey(key);
    std::string normal = alternate ? normalKeyOfAlternate(key) : key;
    if (normal.empty()) return;
    cursors_[key] = cursor;
    // For example, setting an alternate cursor while the alternate colour modifier is up only
    // stores it; setSubtoolCursors loads it once the modifier is held.
    if (alternate != isAlternateFlagsNow()) return;
    bool will = contains(willCursorKeys(), normal);
    // Cursors shown before a creation need only a current subtool, while those shown during one
    // are passed on only in the creating stage.
    if (will ? !currentSubtool() : subtoolStage() != BTCreatingSelectionToolStage) return;
    plat::Cursor* shown = cursor;
    // A missing alternate shows the normal cursor, except the free-hand and magic-lasso
    // do-cursors, which are given as they are.
    if (alternate && !cursor && (will || normal == "doCreateShapeSelectionCursor")) shown = cursorForKey(normal);
    // The subtool knows only the normal keys, so an alternate cursor is handed over under the
    // normal name.
    createSelectionTool_->setCursorForKey(shown, normal);
}

plat::Cursor* BTDrawSelectionTool::pickColorCursor()
{
    // The flag lets a null cursor set by the host stay null instead of turning back into the
    // crosshair.
    if (!isPickColorCursorInitialized_) {
        pickColorCursor_ = plat::Cursor::crosshairCursor();
        isPickColorCursorInitialized_ = true;
    }
    return pickColorCursor_.get();
}

void BTDrawSelectionTool::setPickColorCursor(plat::Cursor* cursor)
{
    pickColorCursor_ = cursor;
    isPickColorCursorInitialized_ = true;
}

// MARK: - Colours

CGEColorRef BTDrawSelectionTool::fillColor()
{
    // Opaque black is the default only until a colour is set. A null colour set by the host stays
    // null, and drawPathInContext then paints nothing.
    if (!isFillColorInitialized_) {
        fillColor_ = BTPaintCreateOpaqueBlack();
        isFillColorInitialized_ = true;
    }
    return fillColor_.get();
}

void BTDrawSelectionTool::setFillColor(CGEColorRef color)
{
    fillColor_ = BTOwnedColor::retaining(color);
    isFillColorInitialized_ = true;
}

void BTDrawSelectionTool::setAlternateFillColor(CGEColorRef color)
{
    // There is no default and so no flag: while this colour is null, the normal fill colour is
    // used even with the alternate modifier held.
    alternateFillColor_ = BTOwnedColor::retaining(color);
}

std::vector<std::string> BTDrawSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    keys.insert(keys.end(),
        { "modifySelectionKeyBindings", "initialCreateSelectionMode", "selectionShapePrototypePath",
            "selectionTolerance", "alternateProportion", BTSelectionPathKey });
    const auto& cursors = BTCreateSelectionTool::cursorKeys();
    // The subtool's cursor keys are offered as inputs of this tool, so a host can set them here
    // without knowing the subtool.
    keys.insert(keys.end(), cursors.begin(), cursors.end());
    return keys;
}

std::vector<std::string> BTDrawSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(),
        { BTCurrentCreateSelectionModeKey, BTSelectionPathKey, BTDrawingPathKey, BTFillColorKey,
            BTAlternateFillColorKey, BTSelectionFillColorKey });
    return keys;
}

plat::Value BTDrawSelectionTool::valueForUndefinedKey(const std::string& key) const
{
    // Needed because cursorForKey stores a default cursor on first reading, although the value
    // asked for does not change.
    auto* self = const_cast<BTDrawSelectionTool*>(this);
    if (isNormalCursorKey(key) || !normalKeyOfAlternate(key).empty())
        return drawSelectionCursorValue(self->cursorForKey(key));
    std::string normal = normalKeyOfDefault(key);
    if (!normal.empty()) {
        plat::Ref<plat::Cursor> cursor = createSelectionTool_->defaultCursorForKey(normal);
        // When the subtool names no default for the key, the cursor it holds at present is given
        // instead.
        return drawSelectionCursorValue(cursor ? cursor.get() : createSelectionTool_->cursorForKey(normal));
    }
    return BTTool::valueForUndefinedKey(key);
}

void BTDrawSelectionTool::setValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // Normal and alternate cursor keys can be set; the "default" ones can only be read and fall
    // through to the base class here.
    if (isNormalCursorKey(key) || !normalKeyOfAlternate(key).empty()) {
        BTPaintSetCursorFromValue(value, [&](plat::Cursor* cursor) { setCursorForKey(cursor, key); });
        return;
    }
    BTTool::setValueForUndefinedKey(value, key);
}

// MARK: - Outputs

plat::Ref<plat::Path> BTDrawSelectionTool::selectionPath() { return createSelectionTool_->selectionPath(); }

// MARK: - Commands

void BTDrawSelectionTool::finalize(plat::Object*)
{
    // With no pending fill there is nothing to stamp, and the host hears nothing.
    if (!drawingPath_) return;
    plat::Ref<BTDrawSelectionTool> self(this);
    // Sent before the stamp, while the host can still read the finished path under this key;
    // stampAndClear sets it to null.
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTDrawingPathKey);
    stampAndClear();
    // By now the fill is gone, so currentStage() gives the subtool's stage and not
    // BTWaitingToModifySelectionToolStage.
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, currentStage(), nullptr, {});
}

void BTDrawSelectionTool::deleteSelection(plat::Object*)
{
    if (!drawingPath_) return;
    plat::Ref<BTDrawSelectionTool> self(this);
    // The reset registers several undo steps; opening the action first gathers them under the one
    // name "Delete Selection".
    beginUndoAction();
    BTDrawSelectionTool_resetSelection();
    endUndoActionWithName(std::string("Delete Selection"));
    updateCursor(nullptr);
}

bool BTDrawSelectionTool::validateAction_finalize() { return drawingPath_ != nullptr; }
bool BTDrawSelectionTool::validateAction_delete() { return drawingPath_ != nullptr; }

// MARK: - Tool

bool BTDrawSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation succeeds without touching the pending fill or its record.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Made current before it is activated, because the notices it sends to this tool are ignored
    // unless they come from the current subtool.
    setCurrentSubtool(createSelectionTool_.get());
    if (!createSelectionTool_->activateWithDelegateInView(this, view)) {
        setCurrentSubtool(nullptr);
        // Takes back only what the base class activation did; the override below would also try to
        // stamp and to stop the subtool, which never started.
        BTTool::performDeactivate();
        return false;
    }
    // Cleared directly and not through the undoable setter, so that starting the tool leaves no
    // undo step.
    selectionStartPoint_ = plat::Value();
    initialSelectionPath_ = nullptr;
    finalizingCreateSelectionMode_.clear();
    return true;
}

void BTDrawSelectionTool::performDeactivate()
{
    plat::Ref<BTDrawSelectionTool> self(this);
    if (isPickingFillColor_) {
        // A colour pick in progress is aborted first, so no further mouse events arrive for a tool
        // that is closing down.
        BT_abortMouseTracking(view());
        isPickingFillColor_ = false;
    }
    // A pending fill is stamped and not lost when the tool is left, unless the subtool is still
    // busy with an area.
    if (drawingPath_ && subtoolStage() == BTWaitingToolStage) stampAndClear();
    if (BTTool* subtool = currentSubtool()) {
        // Detached before it is deactivated, so the notices it may still send fail the
        // isCurrentSubtool test and reach neither the pending fill nor the host.
        setCurrentSubtool(nullptr);
        subtool->deactivate();
    }
    BTTool::performDeactivate();
}

std::string BTDrawSelectionTool::subtoolStage() const
{
    // Without a subtool the tool counts as waiting, so callers need no null check of their own.
    return currentSubtool() ? currentSubtool()->currentStage() : std::string(BTWaitingToolStage);
}

std::string BTDrawSelectionTool::currentStage() const
{
    // The order decides: picking a colour while a fill is pending reports the picking stage, and a
    // pending fill hides the subtool's own waiting stage.
    if (isPickingFillColor_) return BTPickingColorToolStage;
    if (drawingPath_) return BTWaitingToModifySelectionToolStage;
    return subtoolStage();
}

bool BTDrawSelectionTool::mouseDown(plat::Event* event)
{
    if (!event) return false;
    plat::Ref<BTDrawSelectionTool> self(this);
    // Both the tool and the event are held, because the host is called several times before the
    // event is handed to the subtool.
    plat::Ref<plat::Event> kept(event);
    // Picking starts only while the subtool is idle and leaves a pending fill in place; the press
    // counts as handled even without a view.
    if (subtoolStage() == BTWaitingToolStage && BTModifierOptionIsActive(colorPickingOption_, event->modifierFlags())) {
        if (view()) BT_trackMouseWithEventTrackerStartDelay(view(), event, this, 0);
        return true;
    }
    if (drawingPath_) {
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTDrawingPathKey);
        // Any press that is not a colour pick settles the pending fill, wherever it lands, before
        // the subtool can start a new area.
        stampAndClear();
        // The stamp is an undo step of its own, apart from the selection this press starts.
        for (const char* category : { BTSelectionUndoCategory, BTToolWorkImageUndoCategory }) {
            plat::UndoManager* undo = delegate() ? delegate()->undoManagerForToolCategory(this, category) : nullptr;
            // Closes the group only if the manager opens groups by event and just one is open. At
            // level 2 or more the stamp sits inside someone else's group, which must stay open.
            if (undo && undo->groupsByEvent() && undo->groupingLevel() == 1) NSEEndUndoAutogroup(undo);
        }
        bool answer = delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, currentStage(), event, {});
        // True from the host ends the handling here. A missing subtool means the host deactivated
        // the tool during the call, so the press must go no further.
        if (answer || !currentSubtool()) return answer;
    }
    return currentSubtool() ? currentSubtool()->mouseDown(event) : false;
}

bool BTDrawSelectionTool::flagsChanged(plat::Event* event)
{
    // A modifier can switch to picking or to the alternate cursors, so the host is asked to
    // refresh the cursor before the subtool sees the change.
    updateCursor(event);
    return currentSubtool() ? currentSubtool()->flagsChanged(event) : false;
}

plat::Ref<plat::Cursor> BTDrawSelectionTool::cursorForPointModifierFlags(
    const plat::Point& point, uint64_t modifierFlags)
{
    if (subtoolStage() == BTWaitingToolStage && BTModifierOptionIsActive(colorPickingOption_, modifierFlags))
        return plat::Ref<plat::Cursor>(pickColorCursor());
    // Loads the cursors for these modifiers into the subtool first, since the subtool's answer on
    // the next line is chosen from what it holds.
    setSubtoolCursors(true, modifierFlags);
    return createSelectionTool_->cursorForPointModifierFlags(point, modifierFlags);
}

void BTDrawSelectionTool::setSubtoolCursors(bool will, uint64_t flags)
{
    bool alternate = BTModifierOptionIsActive(alternateFillColorOption_, flags);
    for (const std::string& key : will ? willCursorKeys() : doCursorKeys()) {
        if (!alternate) {
            // Writes the normal cursor back, which also removes an alternate loaded while the
            // modifier was held.
            createSelectionTool_->setCursorForKey(cursorForKey(key), key);
            continue;
        }
        auto it = cursors_.find(alternateKey(key));
        // Where no alternate is set, the subtool keeps the cursor it already has.
        if (it != cursors_.end() && it->second) createSelectionTool_->setCursorForKey(it->second.get(), key);
    }
}

bool BTDrawSelectionTool::isAlternateFlagsNow() const
{
    // The modifiers are read now, not from an event, because cursors can be set by key at any
    // time; without a window the general state is used.
    plat::Window* window = view() ? view()->window() : nullptr;
    uint64_t flags = window ? BT_effectiveModifierFlags(window) : BT_effectiveModifierFlags();
    return BTModifierOptionIsActive(alternateFillColorOption_, flags);
}

bool BTDrawSelectionTool::usesAlternateColor(plat::Event* event, uint64_t flags) const
{
    // The eraser end of a stylus selects the alternate colour just as the modifier does; a null
    // event leaves only the modifier to decide.
    return BTModifierOptionIsActive(alternateFillColorOption_, flags)
        || (event && BT_pointingDeviceType(event) == plat::PointingDevice::Eraser);
}

plat::Value BTDrawSelectionTool::keyBindings()
{
    // The bindings for modifying apply only while a fill is pending and no colour is being picked;
    // in other stages the general ones are used. The subtool's bindings are merged in either way.
    plat::Value own
        = currentStage() == BTWaitingToModifySelectionToolStage ? modifySelectionKeyBindings() : generalKeyBindings();
    return BT_mergeKeyBindingDictionaryIntoDictionary(own, createSelectionTool_->keyBindings());
}

std::vector<std::string> BTDrawSelectionTool::activeFeedbackLayersForDrawing()
{
    if (!currentSubtool()) return {};
    std::vector<std::string> layers;
    // Put first in the list, ahead of the layers of the subtool.
    if (drawingPath_) layers.push_back(BTDrawingFeedbackLayer);
    // The subtool's own drawing layer is left out, so that layer appears at most once and only for
    // the pending fill.
    for (const std::string& layer : currentSubtool()->activeFeedbackLayersForDrawing())
        if (layer != BTDrawingFeedbackLayer) layers.push_back(layer);
    return layers;
}

std::set<std::string> BTDrawSelectionTool::activeFeedbackLayers()
{
    if (!currentSubtool()) return {};
    std::set<std::string> layers = currentSubtool()->activeFeedbackLayers();
    if (drawingPath_) layers.insert(BTDrawingFeedbackLayer);
    return layers;
}

bool BTDrawSelectionTool::isFeedbackLayerActive(const std::string& layer)
{
    if (!currentSubtool()) return false;
    if (layer == BTDrawingFeedbackLayer && drawingPath_) return true;
    return currentSubtool()->isFeedbackLayerActive(layer);
}

void BTDrawSelectionTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !drawingPath_) return;
    context->saveGState();
    // The path is kept in image coordinates, so the context is moved into them. The preview and
    // the stamp then share drawPathInContext and paint the same shape.
    context->concatCTM(imageToViewTransform());
    drawPathInContext(drawingPath_.get(), context);
    context->restoreGState();
}

std::set<std::string> BTDrawSelectionTool::allUndoCategories() const
{
    return { BTToolWorkImageUndoCategory, BTSelectionUndoCategory };
}

void BTDrawSelectionTool::removeAllUndoActionsFromManager(plat::UndoManager* undoManager)
{
    // The subtool can hold undo steps with itself as target, which the base class call for this
    // tool would not cover, so both are asked.
    createSelectionTool_->removeAllUndoActionsFromManager(undoManager);
    BTTool::removeAllUndoActionsFromManager(undoManager);
}

void BTDrawSelectionTool::removeAllUndoActionsFromManagerCategory(
    plat::UndoManager* undoManager, const std::string& category)
{
    createSelectionTool_->removeAllUndoActionsFromManagerCategory(undoManager, category);
    BTTool::removeAllUndoActionsFromManagerCategory(undoManager, category);
}

std::vector<const plat::Protocol*> BTDrawSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTDrawSelectionTool::changeWorkImageTo(plat::Object* image)
{
    // The subtool has to work on the same image as the tool, so each change of a shared resource
    // is taken by the base class and then passed on; the pasteboard, context and invalidation
    // changes below follow the same pattern.
    BTTool::changeWorkImageTo(image);
    (void)createSelectionTool_->setWorkImage(image);
}

void BTDrawSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    createSelectionTool_->setWorkPasteboard(pasteboard);
}

void BTDrawSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    createSelectionTool_->setReferenceCGContext(context);
}

void BTDrawSelectionTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    createSelectionTool_->setViewInvalidationEnabled(flag);
}

// MARK: - The pending fill

plat::UndoManager* BTDrawSelectionTool::selectionUndoManager()
{
    // Null without a delegate; the setters below then make their change without registering any
    // undo.
    return delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
}

// Takes the notice as a member pointer, so the will, did and finalize notices share one check for
// a missing host.
void BTDrawSelectionTool::tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    if (delegate()) (delegate()->*notice)(this, key);
}

void BTDrawSelectionTool::updateCursor(plat::Event* event)
{
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
}

void BTDrawSelectionTool::BTDrawSelectionTool_setSelectionPath(plat::Path* path)
{
    // Held because the steps below can release the last other reference to the path before it is
    // copied.
    plat::Ref<plat::Path> kept(path);
    // Records the path being replaced under this same selector. When undo calls it, the call
    // registers the opposite change, which is how redo comes about.
    if (plat::UndoManager* undo = selectionUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kSetSelectionPath), pathValue(drawingPath_.get()));
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionPathKey);
    // Called on both sides of the change: the first marks the area the old path covered, the
    // second that of the new one. With no path the call does nothing.
    setNeedsDisplayDrawingPath();
    // The tool keeps its own copy, so a later change to the caller's path cannot alter the pending
    // fill.
    drawingPath_ = kept ? kept->copy() : nullptr;
    setNeedsDisplayDrawingPath();
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionPathKey);
}

void BTDrawSelectionTool::BTDrawSelectionTool_setSelectionFillColorAsAlternate(CGEColorRef color, bool alternate)
{
    // Retained before anything else, since the colour passed in may be the one selectionFillColor_
    // is about to let go.
    BTOwnedColor kept = BTOwnedColor::retaining(color);
    if (plat::UndoManager* undo = selectionUndoManager()) {
        // An array with no entries stands for "no colour". A fill with a colour is recorded as one
        // entry plus the alternate flag, and a cleared one as an empty list with false.
        plat::Value colors = selectionFillColor_
            ? plat::Value::array({ BTPaintValueFromColor(selectionFillColor_.get()) })
            : plat::Value::array({});
        registerUndoInManagerCategoryWithTargetSelectorObject(undo, BTSelectionUndoCategory, this,
            plat::Sel(kSetSelectionFillColorAsArray),
            plat::Value::dict({ { "colors", colors }, { "alternate", isUsingAlternateFillColor_ } }));
    }
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionFillColorKey);
    selectionFillColor_ = kept;
    isUsingAlternateFillColor_ = alternate;
    // The path is unchanged but must be painted again in the new colour, so one call is enough
    // here.
    setNeedsDisplayDrawingPath();
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionFillColorKey);
}

void BTDrawSelectionTool::BTDrawSelectionTool_setSelectionFillColorAsArray(const plat::Value& state)
{
    if (!state.isDictionary()) return;
    BTOwnedColor color;
    const plat::Value& colors = state["colors"];
    // With an empty array the colour stays null, which restores the state before any fill had a
    // colour.
    if (colors.isArray() && colors.count() > 0) (void)BTPaintColorFromValue(colors[size_t(0)], &color);
    BTDrawSelectionTool_setSelectionFillColorAsAlternate(
        color.get(), !state["alternate"].isNull() && state["alternate"].asBool());
}

void BTDrawSelectionTool::BTDrawSelectionTool_setStartPointInitialPathFinalizingCreateSelectionMode(
    const plat::Value& startPoint, plat::Path* initialPath, const std::string& mode)
{
    // Held because the undo registration and the assignments below may drop the reference the
    // caller relied on.
    plat::Ref<plat::Path> kept(initialPath);
    if (plat::UndoManager* undo = selectionUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(undo, BTSelectionUndoCategory, this,
            plat::Sel(kRestoreCreationRecord),
            plat::Value::dict(
                { { "start", selectionStartPoint_ }, { "initial", pathValue(initialSelectionPath_.get()) },
                    { "mode",
                        finalizingCreateSelectionMode_.empty() ? plat::Value()
                                                               : plat::Value(finalizingCreateSelectionMode_) } }));
    // No notice and no repaint follow: the record is only read when the tolerance changes, and
    // nothing on screen depends on it.
    selectionStartPoint_ = startPoint;
    initialSelectionPath_ = kept;
    finalizingCreateSelectionMode_ = mode;
}

void BTDrawSelectionTool::BTDrawSelectionTool_restoreCreationRecord(const plat::Value& state)
{
    if (!state.isDictionary()) return;
    // Goes back through the undoable setter, so that redo works; a mode recorded as null returns
    // as an empty string.
    BTDrawSelectionTool_setStartPointInitialPathFinalizingCreateSelectionMode(state["start"],
        state["initial"].asObject<plat::Path>(), state["mode"].isString() ? state["mode"].asString() : std::string());
}

void BTDrawSelectionTool::BTDrawSelectionTool_resetSelection()
{
    // Each setter registers its own undo, and undo runs them in reverse: the path returns first,
    // then its colour, whose setter repaints the area, then the record. The colour is cleared
    // while the path is still set, so that its repaint also finds an area.
    BTDrawSelectionTool_setStartPointInitialPathFinalizingCreateSelectionMode(plat::Value(), nullptr, {});
    BTDrawSelectionTool_setSelectionFillColorAsAlternate(nullptr, false);
    BTDrawSelectionTool_setSelectionPath(nullptr);
}

void BTDrawSelectionTool::setNeedsDisplayDrawingPath()
{
    // Safe to call in any state of the tool: without a path, a view or permission to invalidate,
    // nothing happens.
    if (!drawingPath_ || !view() || !isViewInvalidationEnabled()) return;
    plat::Rect area = BTIntegralRepaintRect(CGEPathGetPathBoundingBox(drawingPath_.get()));
    if (plat::rectIsEmpty(area)) return;
    // The box is in image coordinates and must be converted, or zooming and scrolling would
    // repaint the wrong place.
    view()->setNeedsDisplayInRect(convertImageRectToViewRect(area));
}

void BTDrawSelectionTool::drawPathInContext(plat::Path* path, plat::GraphicsContext* context)
{
    if (!selectionFillColor_ || !path) return;
    plat::Size size;
    if (auto* image = plat::query<BTImage>(workImage())) size = image->imageSize();
    // A gradient or pattern spans the whole image, not the filled area.
    const plat::Rect frame(0, 0, size.width, size.height);
    // Starts afresh, so that a path left over in the context is not filled as well.
    context->beginPath();
    context->addPath(*path);
    // A colour the context can take directly is set and the path filled with it; otherwise the
    // helper in the other branch paints it across the frame. Both use the even-odd rule, so a part
    // enclosed twice stays a hole.
    if (CGEContextSetFillColorWithColor(context, nullptr, frame, selectionFillColor_.get()))
        context->eoFillPath();
    else
        CGEContextEOFillPathWithColor(context, nullptr, frame, selectionFillColor_.get());
}

void BTDrawSelectionTool::BTDrawSelectionTool_stampSelection()
{
    plat::Ref<plat::Object> target = BTSelectionBitmapWorkImage(workImage());
    auto* editable = plat::query<BTCGMutableImage>(target.get());
    // Without a mutable bitmap image nothing is painted, though stampAndClear still clears the
    // pending fill.
    if (!editable || !drawingPath_) return;
    const plat::Size size = editable->imageSize();
    // Limits the change to the image: on one 100 wide and 80 high, a box at (-10, 0) of 40 by 20
    // becomes (0, 0) of 30 by 20.
    const plat::Rect area = plat::rectIntersection(BTIntegralRepaintRect(CGEPathGetPathBoundingBox(drawingPath_.get())),
        plat::Rect(0, 0, size.width, size.height));
    // A fill wholly outside the image changes no pixels, so no edit is begun.
    if (plat::rectIsEmpty(area)) return;
    // Must come before the first pixel changes, and the matching call after the drawing is given
    // the same area.
    preEditWorkImageInRect(target.get(), area);
    editable->beginCGEditing();
    // The context is asked for only between begin and end. If there is none, nothing is drawn, but
    // the edit is still closed.
    if (plat::GraphicsContext* context = editable->imageCGContext()) drawPathInContext(drawingPath_.get(), context);
    editable->endCGEditing();
    postEditWorkImageInRect(area);
}

void BTDrawSelectionTool::stampAndClear()
{
    // The stamp has to come before the reset, which takes away the path and colour it paints with.
    // Both belong to one action, so undoing "Draw Selection" also brings back the pending fill.
    beginUndoAction();
    BTDrawSelectionTool_stampSelection();
    BTDrawSelectionTool_resetSelection();
    endUndoActionWithName(std::string("Draw Selection"));
}

// MARK: - Host of the subtool

// The subtool tracks the mouse without the tool.
BTMouseTracker* BTDrawSelectionTool::mouseTrackingDelegateForTool(BTTool*) { return nullptr; }

BTImageViewTransformer* BTDrawSelectionTool::imageViewTransformerForTool(BTTool* tool)
{
    // The host is asked on behalf of this tool, since the subtool is not one it deals with; a tool
    // that is not the current subtool gets null.
    return isCurrentSubtool(tool) && delegate() ? delegate()->imageViewTransformerForTool(this) : nullptr;
}

plat::UndoManager* BTDrawSelectionTool::toolWillSetUndoActionName(BTTool* tool, const std::string& name)
{
    // While the area is made again the step keeps its own name, "Set Selection Tolerance".
    if (isCurrentSubtool(tool) && !isRecreatingSelectionPath_ && name != "Remove Selection") setUndoActionName(name);
    return nullptr;
}

bool BTDrawSelectionTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!isCurrentSubtool(tool)) return false;
    plat::Ref<BTDrawSelectionTool> self(this);
    plat::Ref<plat::Event> kept(event);
    if (isRecreatingSelectionPath_) {
        // An empty next stage means that the creation has ended. Reports of stages in between are
        // passed over, so the path is replaced just once.
        if (nextStage.empty()) {
            plat::Ref<plat::Path> path = createSelectionTool_->selectionPath();
            BTDrawSelectionTool_setSelectionPath(path.get());
        }
        return false;
    }
    // Without an event, as when a command ends the creation, no modifiers count as held.
    uint64_t flags = event ? event->modifierFlags() : 0;
    // The creation is about to start, so the cursors shown during it are loaded for the modifiers
    // of this event.
    if (nextStage == BTCreatingSelectionToolStage) setSubtoolCursors(false, flags);
    // Holds both when a creation starts or goes on and when it ends. A drag goes from waiting to
    // creating and then to an empty next stage, so colour and path are taken at each step; going
    // from creating back to waiting is skipped.
    if ((stage == BTWaitingToolStage || stage == BTCreatingSelectionToolStage) && nextStage != BTWaitingToolStage) {
        // True only if an alternate colour exists, so the flag stored with the fill tells which
        // colour was really used.
        bool alternate = alternateFillColor_ && usesAlternateColor(event, flags);
        BTOwnedColor color = BTOwnedColor::retaining(alternate ? alternateFillColor_.get() : fillColor());
        // Set before the path, so that when the path's notices go out and its area is repainted,
        // the colour already belongs to it.
        BTDrawSelectionTool_setSelectionFillColorAsAlternate(color.get(), alternate);
        plat::Ref<plat::Path> path = createSelectionTool_->selectionPath();
        BTDrawSelectionTool_setSelectionPath(path.get());
    }
    // For the host an ended creation leads to the stage where the fill can be modified, so an
    // empty next stage is replaced by that name. The host's answer goes back to the subtool.
    return delegate()
        && delegate()->toolDidFinalizeStageWithEventNextStage(
            this, stage, event, nextStage.empty() ? std::string(BTWaitingToModifySelectionToolStage) : nextStage);
}

void BTDrawSelectionTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool)) return;
    if (key == BTSelectionPathKey) {
        // The subtool's path feeds both the selection and the pending fill, so one notice becomes
        // two for the host; the matching did notices below keep the same order.
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionPathKey);
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTDrawingPathKey);
    } else if (key == BTCurrentCreateSelectionModeKey) {
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTCurrentCreateSelectionModeKey);
    }
}

void BTDrawSelectionTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool)) return;
    if (key == BTSelectionPathKey) {
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionPathKey);
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTDrawingPathKey);
    } else if (key == BTCurrentCreateSelectionModeKey) {
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTCurrentCreateSelectionModeKey);
    } else if (key == BTSelectionStartPointKey) {
        // Start point and mode are noted together, because setSelectionTolerance needs both to
        // make the area again. They are assigned directly, so this registers no undo.
        selectionStartPoint_ = createSelectionTool_->selectionStartPoint();
        finalizingCreateSelectionMode_ = createSelectionTool_->currentCreateSelectionMode();
    } else if (key == BTInitialSelectionPathKey) {
        initialSelectionPath_ = createSelectionTool_->initialSelectionPath();
    }
}

void BTDrawSelectionTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool)) return;
    // These two keys keep their names. The transform and flip keys below go out under the names
    // for the selection path, and a key not listed here stops at this tool.
    if (key == BTSelectionPathKey || key == BTCurrentCreateSelectionModeKey)
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, key.c_str());
    else if (key == BTSelectionAffineTransformKey)
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTSelectionPathTransformKey);
    else if (key == BTSelectionFlippedHorizontallyKey)
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTSelectionPathFlippedHorizontallyKey);
}

// Image change notices from the subtool end here; the tool reports its own stamp through the calls
// around the edit in BTDrawSelectionTool_stampSelection.
void BTDrawSelectionTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawSelectionTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawSelectionTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawSelectionTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawSelectionTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDrawSelectionTool::toolDidEndChangingImageContinuously(BTTool*) { }

void BTDrawSelectionTool::toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event)
{
    if (isCurrentSubtool(tool)) updateCursor(event);
}

// MARK: - Colour picking (the tool as its own mouse tracker)

void BTDrawSelectionTool::pickColorWithEvent(plat::Event* event)
{
    if (!workImage() || !event) return;
    // The test that follows uses the even-odd rule, as the filling does, so the image can still be
    // picked through a hole in the pending fill.
    plat::Point point = eventLocationInImage(event);
    // The pending fill shows over the image there: nothing of the image to pick.
    if (drawingPath_ && CGEPathContainsPoint(drawingPath_.get(), nullptr, point, true)) return;
    BTOwnedColor color = BTPaintColorOfImageAtPoint(workImage(), point);
    // Where no colour can be read, the one picked last stays and the host is told nothing.
    if (!color) return;
    // The flag was set at the press, so a whole drag changes the same colour.
    const char* key = isUsingAlternateFillColor_ ? BTAlternateFillColorKey : BTFillColorKey;
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, key);
    if (isUsingAlternateFillColor_)
        setAlternateFillColor(color.get());
    else
        setFillColor(color.get());
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, key);
}

void BTDrawSelectionTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDownInView(event, view);
    // The observer has been told by now; a press in another view goes no further.
    if (!isOwnTrackingView(view)) return;
    plat::Ref<BTDrawSelectionTool> self(this);
    // The host hears of the stage before the picking flag is set, so currentStage() still gives
    // the earlier stage during this call.
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(this, subtoolStage(), event, BTPickingColorToolStage);
    // The host may have deactivated the tool in answer to the notice, and picking must not start
    // then.
    if (!currentSubtool()) return;
    isPickingFillColor_ = true;
    // Decided once, at the press: letting go of the modifier while dragging does not switch to the
    // other colour.
    isUsingAlternateFillColor_ = usesAlternateColor(event, event ? event->modifierFlags() : 0);
    // Picks at once, so a click without a drag is enough.
    pickColorWithEvent(event);
    if (plat::Cursor* cursor = pickColorCursor()) cursor->set();
}

void BTDrawSelectionTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDraggedInView(event, view);
    // The flag is false once the tool has been deactivated or if the press never started a pick,
    // so stray drags change nothing.
    if (!isOwnTrackingView(view) || !isPickingFillColor_) return;
    pickColorWithEvent(event);
}

void BTDrawSelectionTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseUpInView(event, view);
    if (!isOwnTrackingView(view) || !isPickingFillColor_) return;
    plat::Ref<BTDrawSelectionTool> self(this);
    pickColorWithEvent(event);
    // Cleared after the last pick and before the host is told, so currentStage() already gives the
    // stage that follows.
    isPickingFillColor_ = false;
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(this, BTPickingColorToolStage, event, subtoolStage());
    // The host may have deactivated the tool during the notice; only an active one replaces the
    // picking cursor.
    if (isActive()) updateCursor(event);
}

void BTDrawSelectionTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    // Only the observer hears of modifier changes during a pick, since the colour being changed
    // was fixed at the press.
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackFlagsChangedInView(event, view);
}

void BTDrawSelectionTool::haltWithMouseUpInView(plat::Event* event, plat::View* view)
{
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->haltWithMouseUpInView(event, view);
}

bool BTDrawSelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event)
{
    BTMouseTracker* observer = mouseTrackingDelegate();
    // Without an observer the view may scroll, so a pick can reach parts of the image that are out
    // of sight.
    return observer ? observer->trackingViewShouldAutoscrollWithMouseEvent(view, event) : true;
}

void BTDrawSelectionTool::trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event)
{
    if (BTMouseTracker* observer = mouseTrackingDelegate())
        observer->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
}
