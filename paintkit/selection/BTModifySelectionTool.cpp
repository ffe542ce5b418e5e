// The model of the modify-selection tool: the outline, its transforms and flags, the inputs and
// outputs, and the undo primitives every change ends in.
#include "paintkit/selection/BTModifySelectionTool.h"

#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kTransformKey = BTSelectionAffineTransformKey;
constexpr const char* kFlipKey = BTSelectionFlippedHorizontallyKey;
// Must match the name registered for the method below, because undo steps call back through this
// selector.
constexpr const char* kRestoreState = "BTModifySelectionTool_restoreState:";

plat::Value modifySelectionCursorValue(plat::Cursor* cursor)
{
    return plat::Value(static_cast<const plat::Object*>(cursor));
}

} // namespace

// Publishes the tool's properties and actions by name. Keys with one accessor can be read but not
// set here. The cursors are absent from this table, as they are resolved by the undefined key
// methods further down.
QUOR_DEFINE_CLASS(BTModifySelectionTool, "BTModifySelectionTool", [](plat::Class& c) {
    using T = BTModifySelectionTool;
    c.adopt(BTMouseTracker::protocol());
    c.key<T>("proportionalModePrimaryForCorners", &T::isProportionalModePrimaryForCorners,
        &T::setProportionalModePrimaryForCorners);
    c.key<T>("proportionalModePrimaryForSides", &T::isProportionalModePrimaryForSides,
        &T::setProportionalModePrimaryForSides);
    c.key<T>("defaultProportionalModePrimaryForCorners", [](const T&) { return false; });
    c.key<T>("defaultProportionalModePrimaryForSides", [](const T&) { return false; });
    c.key<T>(
        BTSelectionPathKey, [](const T& t) { return plat::Ref<plat::Path>(t.selectionPath()); },
        [](T& t, const plat::Value& v) { t.setSelectionPath(v.asObject<plat::Path>()); });
    c.key<T>(
        kTransformKey, [](const T& t) { return plat::Value(t.selectionAffineTransform()); },
        [](T& t, const plat::Value& v) { t.setSelectionAffineTransform(v); });
    // A null value counts as not flipped and is tested before asBool is called.
    c.key<T>(
        kFlipKey, [](const T& t) { return t.isSelectionFlippedHorizontally(); },
        [](T& t, const plat::Value& v) { t.setSelectionFlippedHorizontally(!v.isNull() && v.asBool()); });
    c.method(kRestoreState, &T::BTModifySelectionTool_restoreState);
    c.method("draw_BTSelectionFeedbackLayer_Rect:", &T::draw_BTSelectionFeedbackLayer_Rect);
    c.method("BTModifySelectionTool_selectionFeedbackLineDashPhaseTimerFireMethod:",
        &T::BTModifySelectionTool_selectionFeedbackLineDashPhaseTimerFireMethod);
    c.method("finalize:", &T::finalize);
    c.method("reset:", &T::reset);
    c.method("unrotate:", &T::unrotate);
    c.method("unscale:", &T::unscale);
    c.method("unflip:", &T::unflip);
    c.method("rotateBy90DegreesCounterClockwise:", &T::rotateBy90DegreesCounterClockwise);
    c.method("rotateBy90DegreesClockwise:", &T::rotateBy90DegreesClockwise);
    c.method("flipVertically:", &T::flipVertically);
    c.method("flipHorizontally:", &T::flipHorizontally);
    c.method("nudgeLeft:", &T::nudgeLeft);
    c.method("nudgeRight:", &T::nudgeRight);
    c.method("nudgeDown:", &T::nudgeDown);
    c.method("nudgeUp:", &T::nudgeUp);
    c.method("moveLeft:", &T::moveLeft);
    c.method("moveRight:", &T::moveRight);
    c.method("moveDown:", &T::moveDown);
    c.method("moveUp:", &T::moveUp);
    c.method("validateAction_finalize", &T::validateAction_finalize);
    // These actions share one validation method. Finalizing has its own.
    for (const char* action :
        { "validateAction_reset", "validateAction_unrotate", "validateAction_unscale", "validateAction_unflip",
            "validateAction_rotateBy90DegreesCounterClockwise", "validateAction_rotateBy90DegreesClockwise",
            "validateAction_flipVertically", "validateAction_flipHorizontally", "validateAction_nudgeDown",
            "validateAction_nudgeUp", "validateAction_nudgeLeft", "validateAction_nudgeRight",
            "validateAction_moveDown", "validateAction_moveUp", "validateAction_moveLeft", "validateAction_moveRight" })
        c.method(action, &T::validateActionNeedingPath);
})

BTModifySelectionTool::BTModifySelectionTool() = default;

// The timer is invalidated here so that it cannot fire into a tool that no longer exists.
BTModifySelectionTool::~BTModifySelectionTool()
{
    if (selectionFeedbackLineDashPhaseTimer_) selectionFeedbackLineDashPhaseTimer_->invalidate();
}

// MARK: - Cursors

const std::vector<std::string>& BTModifySelectionTool::cursorKeys()
{
    // Built once, on first use: two move cursors, then two actions at eight positions in two
    // phases, 34 names in all. An example is "willResizeTopLeftSelectionCursor". The tracking code
    // composes the same names when it looks up a drag's cursor.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> list { "willMoveSelectionCursor", "doMoveSelectionCursor" };
        for (const char* action : { "Resize", "Rotate" })
            for (const char* position : { "BottomLeft", "CenterLeft", "TopLeft", "TopCenter", "TopRight", "CenterRight",
                     "BottomRight", "BottomCenter" })
                for (const char* phase : { "will", "do" })
                    list.push_back(std::string(phase) + action + position + "SelectionCursor");
        return list;
    }();
    return keys;
}

// Matches resize and rotate keys by a part of their name, so all eight positions share one cursor.
// An unknown key gives null.
plat::Ref<plat::Cursor> BTModifySelectionTool::defaultCursorForKey(const std::string& key) const
{
    if (key == "willMoveSelectionCursor") return plat::Ref<plat::Cursor>(plat::Cursor::openHandCursor());
    if (key == "doMoveSelectionCursor") return plat::Ref<plat::Cursor>(plat::Cursor::closedHandCursor());
    if (key.find("Resize") != std::string::npos) return plat::Ref<plat::Cursor>(plat::Cursor::crosshairCursor());
    if (key.find("Rotate") != std::string::npos) return plat::Ref<plat::Cursor>(plat::Cursor::pointingHandCursor());
    return nullptr;
}

// Fills the cache on first request. An entry that was set to null counts as present, so it is
// returned as null and not replaced by the default. The map keeps the reference, and callers get a
// plain pointer.
plat::Cursor* BTModifySelectionTool::cursorForKey(const std::string& key)
{
    auto it = cursors_.find(key);
    if (it == cursors_.end()) it = cursors_.emplace(key, defaultCursorForKey(key)).first;
    return it->second.get();
}

void BTModifySelectionTool::setCursorForKey(plat::Cursor* cursor, const std::string& key)
{
    cursors_[key] = cursor;
    // A "do" cursor replaced during its drag shows at once.
    if (isTracking_ && key == trackingCursorName_) (cursor ? cursor : plat::Cursor::arrowCursor())->set();
}

// Answers for the cursor keys and for their defaults, then leaves the rest to the base class.
plat::Value BTModifySelectionTool::valueForUndefinedKey(const std::string& key) const
{
    auto& keys = cursorKeys();
    // The cast is needed because looking up a cursor may add it to the cache.
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return modifySelectionCursorValue(const_cast<BTModifySelectionTool*>(this)->cursorForKey(key));
    if (key.rfind("default", 0) == 0) {
        // Drops the seven letters of "default" and lowers the next one, so
        // "defaultDoMoveSelectionCursor" is looked up as "doMoveSelectionCursor". This reads the
        // default even when another cursor has been set.
        std::string name = key.substr(7);
        if (!name.empty()) name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
        if (std::find(keys.begin(), keys.end(), name) != keys.end())
            return modifySelectionCursorValue(defaultCursorForKey(name).get());
    }
    return BTTool::valueForUndefinedKey(key);
}

// Accepts the plain cursor keys. A "default" key is not handled here and goes to the base class.
void BTModifySelectionTool::setValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    auto& keys = cursorKeys();
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        setCursorForKey(value.asObject<plat::Cursor>(), key);
        return;
    }
    BTTool::setValueForUndefinedKey(value, key);
}

// MARK: - Inputs and outputs

std::vector<std::string> BTModifySelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    keys.insert(keys.end(),
        { "proportionalModePrimaryForCorners", "proportionalModePrimaryForSides", BTSelectionPathKey, kTransformKey,
            kFlipKey });
    keys.insert(keys.end(), cursorKeys().begin(), cursorKeys().end());
    return keys;
}

// The transform and the flip are both inputs and outputs, since a drag changes them. The path is
// an input and is never changed by the tool's drags.
std::vector<std::string> BTModifySelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(), { kTransformKey, kFlipKey });
    return keys;
}

// Stores a copy, and treats an empty path as none, so a path that is present is not empty when
// stored. While the tool is active, the dash timer is started when an outline appears and stopped
// when it goes.
void BTModifySelectionTool::setSelectionPath(plat::Path* path)
{
    if (path == selectionPath_.get()) return;
    bool had = selectionPath_ != nullptr;
    // Has to come before the replacement, while the old outline and its bounds can still be used
    // to mark the area to redraw.
    if (isActive() && had) BTModifySelectionTool_setNeedsDisplaySelection();
    selectionPath_ = path && !path->isEmpty() ? path->copy() : nullptr;
    // The cached bounds belong to the old path and must be dropped before the redraw below.
    areSelectionPathBoundsCalculated_ = false;
    if (!isActive()) return;
    if (selectionPath_) {
        BTModifySelectionTool_setNeedsDisplaySelection();
        // Replacing one outline by another leaves the running timer alone, so a second one is not
        // started.
        if (!had) BTModifySelectionTool_startSelectionFeedbackLineDashPhaseTimer();
    } else {
        if (had) BTModifySelectionTool_stopSelectionFeedbackLineDashPhaseTimer();
        // Without an outline there is nothing left to drag.
        abortTracking();
    }
}

// A value of any other kind stands for a default AffineTransform. Unlike the restore primitives
// below, this setter does not send the host output notices.
void BTModifySelectionTool::setSelectionAffineTransform(const plat::Value& value)
{
    plat::AffineTransform transform
        = value.kind() == plat::Value::Kind::Transform ? value.asTransform() : plat::AffineTransform {};
    // A transform that cannot place the outline (or be inverted to hit-test it) changes nothing.
    if (transform == selectionAffineTransform_ || !BTIsUsableTransform(transform)) return;
    if (isActive()) {
        if (selectionPath_) BTModifySelectionTool_setNeedsDisplaySelection();
        // The state is captured from the fields, so it must be registered before they change.
        registerUndo(stateValue("transform"));
    }
    // Base and current are set together. They differ during a drag, when the base stays at the
    // starting value.
    selectionAffineTransform_ = baseSelectionAffineTransform_ = transform;
    if (isActive()) {
        if (selectionPath_) BTModifySelectionTool_setNeedsDisplaySelection();
        updateCursor(nullptr);
    }
}

void BTModifySelectionTool::setSelectionFlippedHorizontally(bool flag)
{
    // Both flags are compared because a resize in progress can make them differ.
    if (flag == isSelectionFlippedHorizontally_ && flag == isBaseSelectionFlippedHorizontally_) return;
    if (isActive()) registerUndo(stateValue("flip"));
    isSelectionFlippedHorizontally_ = isBaseSelectionFlippedHorizontally_ = flag;
    if (isActive()) updateCursor(nullptr);
}

// Computed on first use after a path change and kept until the next one. No path, or a null box,
// gives a default rectangle, so callers can do arithmetic on the result. The reference points at
// the member, so its contents change when the bounds are computed again.
const plat::Rect& BTModifySelectionTool::selectionPathBounds()
{
    if (!areSelectionPathBoundsCalculated_) {
        selectionPathBounds_ = selectionPath_ ? CGEPathGetPathBoundingBox(selectionPath_.get()) : plat::Rect();
        if (plat::rectIsNull(selectionPathBounds_)) selectionPathBounds_ = plat::Rect();
        areSelectionPathBoundsCalculated_ = true;
    }
    return selectionPathBounds_;
}

// Applies the selection's transform first, from path to image, and then the view's. Swapping the
// two would give another result as soon as either scales or rotates.
plat::AffineTransform BTModifySelectionTool::selectionToViewTransform()
{
    return plat::transformConcat(selectionAffineTransform_, imageToViewTransform());
}

// MARK: - Tool

bool BTModifySelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation succeeds without doing anything, so the delegate and view passed with it
    // are ignored.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    selectionFeedbackLineDashPhase_ = 0;
    if (selectionPath_) {
        BTModifySelectionTool_setNeedsDisplaySelection();
        BTModifySelectionTool_startSelectionFeedbackLineDashPhaseTimer();
    }
    return true;
}

// Stops the tool's own work before the base class deactivates, as the redraw and the abort still
// need the view.
void BTModifySelectionTool::performDeactivate()
{
    if (selectionPath_) {
        BTModifySelectionTool_setNeedsDisplaySelection();
        BTModifySelectionTool_stopSelectionFeedbackLineDashPhaseTimer();
    }
    abortTracking();
    // abortTracking leaves the operation alone, and currentStage would go on reporting a
    // modification without this.
    selectionOperation_ = 0;
    trackingCursorName_.clear();
    BTTool::performDeactivate();
}

// Does nothing outside a drag. Clearing the flag also lets mouseDown see, once its tracking loop
// returns, that no drag is under way and drop the operation.
void BTModifySelectionTool::abortTracking()
{
    if (!isTracking_) return;
    BT_abortMouseTracking(view());
    isTracking_ = false;
}

// Derived from the operation and not stored, so the two cannot disagree. A press on a handle
// enters the modifying stage even before tracking starts.
std::string BTModifySelectionTool::currentStage() const
{
    return selectionOperation_ ? BTModifyingSelectionToolStage : BTWaitingToolStage;
}

std::set<std::string> BTModifySelectionTool::allUndoCategories() const { return { BTSelectionUndoCategory }; }

// MARK: - Undo

// A state is the kind of primitive ("transform", "both", "flip") and the values it puts back.
plat::Value BTModifySelectionTool::stateValue(const char* kind) const
{
    return plat::Value::dict(
        { { "kind", kind }, { "base", baseSelectionAffineTransform_ }, { "current", selectionAffineTransform_ },
            { "baseFlip", isBaseSelectionFlippedHorizontally_ }, { "flip", isSelectionFlippedHorizontally_ } });
}

// Without a delegate or an undo manager the change goes ahead but cannot be undone.
void BTModifySelectionTool::registerUndo(const plat::Value& state)
{
    plat::UndoManager* undo
        = delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
    if (undo)
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kRestoreState), state);
}

// The target of the registered undo steps. It sends the stored values to the primitive that
// matches the kind. Anything but a dictionary, or an unknown kind, is ignored.
void BTModifySelectionTool::BTModifySelectionTool_restoreState(const plat::Value& state)
{
    if (!state.isDictionary()) return;
    const std::string& kind = state["kind"].asString();
    if (kind == "transform")
        BTModifySelectionTool_setBaseSelectionAffineTransformSelectionAffineTransform(
            state["base"].asTransform(), state["current"].asTransform());
    else if (kind == "both")
        BTModifySelectionTool_setBaseSelectionAffineTransformHorizontalFlipSelectionAffineTransformHorizontalFlip(
            state["base"].asTransform(), state["baseFlip"].asBool(), state["current"].asTransform(),
            state["flip"].asBool());
    else if (kind == "flip")
        BTModifySelectionTool_setBaseSelectionFlippedHorizontallySelectionFlippedHorizontally(
            state["baseFlip"].asBool(), state["flip"].asBool());
}

// Registers the present state before overwriting it. As this runs during an undo, that
// registration becomes the redo step, and a redo registers the next undo in the same way.
void BTModifySelectionTool::BTModifySelectionTool_setBaseSelectionAffineTransformSelectionAffineTransform(
    const plat::AffineTransform& base, const plat::AffineTransform& current)
{
    if (selectionPath_) BTModifySelectionTool_setNeedsDisplaySelection();
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kTransformKey);
    registerUndo(stateValue("transform"));
    baseSelectionAffineTransform_ = base;
    selectionAffineTransform_ = current;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kTransformKey);
    if (selectionPath_) BTModifySelectionTool_setNeedsDisplaySelection();
    updateCursor(nullptr);
}

// Restores the transform and the flip as one step, so a mirrored resize takes a single undo. The
// did notices are sent after all four fields are set, so the host does not hear of one value while
// the other is still old.
void BTModifySelectionTool::
    BTModifySelectionTool_setBaseSelectionAffineTransformHorizontalFlipSelectionAffineTransformHorizontalFlip(
        const plat::AffineTransform& base, bool baseFlip, const plat::AffineTransform& current, bool currentFlip)
{
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kTransformKey);
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kFlipKey);
    if (selectionPath_) BTModifySelectionTool_setNeedsDisplaySelection();
    registerUndo(stateValue("both"));
    baseSelectionAffineTransform_ = base;
    selectionAffineTransform_ = current;
    isBaseSelectionFlippedHorizontally_ = baseFlip;
    isSelectionFlippedHorizontally_ = currentFlip;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kFlipKey);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kTransformKey);
    if (selectionPath_) BTModifySelectionTool_setNeedsDisplaySelection();
    updateCursor(nullptr);
}

// Touches the flags alone. The transform may have moved on since, and the stored state's
// transforms are not applied for this kind.
void BTModifySelectionTool::BTModifySelectionTool_setBaseSelectionFlippedHorizontallySelectionFlippedHorizontally(
    bool baseFlip, bool currentFlip)
{
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kFlipKey);
    registerUndo(stateValue("flip"));
    isBaseSelectionFlippedHorizontally_ = baseFlip;
    isSelectionFlippedHorizontally_ = currentFlip;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kFlipKey);
    updateCursor(nullptr);
}

// Takes the notice as a pointer to a member function, so the will and did variants share one check
// for a missing delegate.
void BTModifySelectionTool::tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    if (delegate()) (delegate()->*notice)(this, key);
}

// The tool does not choose the cursor here but asks the host to. The event is null when the change
// came from a setter or an undo and not from the mouse.
void BTModifySelectionTool::updateCursor(plat::Event* event)
{
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
}
