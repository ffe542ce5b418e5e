/*
 * Combines a free-hand and a magic-wand subtool into one tool with three modes, and stands between
 * them and the host as their delegate. The initial mode and two modifier switches decide which
 * subtool is current and whether the free-hand line is itself the result or the limit for a colour
 * trace. When the current subtool finalizes its path, the lasso builds its own selectionPath_ from
 * it and announces that. The result is cleared after the final stage notice. Output, stage and
 * undo name notices from a subtool that isn't current are ignored, so a subtool must be made
 * current before it is run.
 */
#include "paintkit/selection/BTCreateLassoSelectionTool.h"

#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

namespace {

constexpr const char* kLassoSelectionPathKey = BTSelectionPathKey;
constexpr const char* kLassoSelectionStartPointKey = BTSelectionStartPointKey;
constexpr const char* kInitialSelectionPathKey = BTInitialSelectionPathKey;
constexpr const char* kCurrentCreateSelectionModeKey = BTCurrentCreateSelectionModeKey;

plat::Value lassoCursorValue(plat::Cursor* cursor) { return plat::Value(static_cast<const plat::Object*>(cursor)); }

// Undo names of the free-hand subtool, as the magic lasso calls its steps.
std::string magicLassoUndoName(const std::string& name)
{
    // Matched by text: these literals have to stay equal to the undo names in the free-hand tool.
    // An unknown name passes through unchanged.
    if (name == "Create Free Hand Selection") return "Create Magic Lasso Selection";
    if (name == "Create All Area Free Hand Selection") return "Create All Area Magic Lasso Selection";
    return name;
}

} // namespace

QUOR_DEFINE_CLASS(BTCreateLassoSelectionTool, "BTCreateLassoSelectionTool", [](plat::Class& c) {
    using T = BTCreateLassoSelectionTool;
    c.key<T>(
        "willCreateFreeHandSelectionCursor",
        [](const T& t) { return lassoCursorValue(const_cast<T&>(t).willCreateFreeHandSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setWillCreateFreeHandSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "doCreateFreeHandSelectionCursor",
        [](const T& t) { return lassoCursorValue(const_cast<T&>(t).doCreateFreeHandSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setDoCreateFreeHandSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "willCreateMagicWandSelectionCursor",
        [](const T& t) { return lassoCursorValue(t.willCreateMagicWandSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setWillCreateMagicWandSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "willCreateMagicLassoSelectionCursor",
        [](const T& t) { return lassoCursorValue(t.willCreateMagicLassoSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setWillCreateMagicLassoSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "doCreateMagicLassoSelectionCursor",
        [](const T& t) { return lassoCursorValue(t.doCreateMagicLassoSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setDoCreateMagicLassoSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>("initialCreateSelectionMode", &T::initialCreateSelectionMode, [](T& t, const plat::Value& v) {
        t.setInitialCreateSelectionMode(v.isString() ? v.asString() : std::string());
    });
    c.key<T>("tolerance", &T::tolerance, &T::setTolerance);
    c.key<T>(kLassoSelectionStartPointKey, &T::selectionStartPoint, &T::setSelectionStartPoint);
    c.key<T>(
        kInitialSelectionPathKey, [](const T& t) { return plat::Ref<plat::Path>(t.initialSelectionPath()); },
        [](T& t, const plat::Value& v) { t.setInitialSelectionPath(v.asObject<plat::Path>()); });
    c.key<T>(
        "finalizingCreateSelectionMode",
        [](const T& t) {
            // No mode is kept as an empty string and shown as an empty value; the setter below
            // turns a value that isn't a string back into the empty string.
            const std::string& mode = t.finalizingCreateSelectionMode();
            return mode.empty() ? plat::Value() : plat::Value(mode);
        },
        [](T& t, const plat::Value& v) {
            t.setFinalizingCreateSelectionMode(v.isString() ? v.asString() : std::string());
        });
    c.key<T>(kCurrentCreateSelectionModeKey, [](const T& t) { return plat::Value(t.currentCreateSelectionMode()); });
    c.key<T>(kLassoSelectionPathKey, [](const T& t) { return plat::Ref<plat::Path>(t.selectionPath()); });
    c.key<T>("lassoSwitchingOption", &T::lassoSwitchingOption, &T::setLassoSwitchingOption);
    c.key<T>("magicSwitchingOption", &T::magicSwitchingOption, &T::setMagicSwitchingOption);
    // These two defaults must match the values the constructor gives the switching options.
    c.key<T>("defaultLassoSwitchingOption", [](const T&) { return BTOptionModifierFlag; });
    c.key<T>("defaultMagicSwitchingOption", [](const T&) { return BTCommandModifierFlag; });
    for (const char* key : { "defaultWillCreateFreeHandSelectionCursor", "defaultDoCreateFreeHandSelectionCursor",
             "defaultWillCreateMagicLassoSelectionCursor", "defaultDoCreateMagicLassoSelectionCursor" })
        c.key<T>(key, [](const T&) { return plat::Value(); });
    // Asked from the wand itself, unlike the four empty defaults above.
    c.key<T>("defaultWillCreateMagicWandSelectionCursor",
        [](const T& t) { return t.createMagicWandSelectionTool()->valueForKey("defaultWillCreateSelectionCursor"); });
    c.method("selectAllArea:", &T::selectAllArea);
    c.method("finalizeSelectionPath:", &T::finalizeSelectionPath);
})

BTCreateLassoSelectionTool::BTCreateLassoSelectionTool()
    : initialCreateSelectionMode_(BTMagicLassoCreateSelectionMode)
    , freeHandTool_(plat::make<BTCreateFreeHandSelectionTool>())
    , magicWandTool_(plat::make<BTCreateMagicWandSelectionTool>())
    , magicSwitchingOption_(BTCommandModifierFlag)
    , lassoSwitchingOption_(BTOptionModifierFlag)
{
}

// MARK: - Inputs

plat::Cursor* BTCreateLassoSelectionTool::willCreateFreeHandSelectionCursor()
{
    // A flag and not a null test marks the first read, because no cursor is a valid setting and
    // must not trigger another fetch.
    if (!isWillCreateFreeHandSelectionCursorInitialized_) {
        isWillCreateFreeHandSelectionCursorInitialized_ = true;
        willCreateFreeHandSelectionCursor_
            = freeHandTool_->valueForKey("defaultWillCreateSelectionCursor").asObject<plat::Cursor>();
    }
    return willCreateFreeHandSelectionCursor_.get();
}

void BTCreateLassoSelectionTool::setWillCreateFreeHandSelectionCursor(plat::Cursor* cursor)
{
    // Set here too, so that a cursor given before the first read, even null, isn't replaced by the
    // default.
    isWillCreateFreeHandSelectionCursorInitialized_ = true;
    willCreateFreeHandSelectionCursor_ = cursor;
    // One subtool serves two modes but holds a single cursor pair. A cursor goes to it at once
    // only while its mode is showing; otherwise the next synchronization delivers it.
    if (currentSubtool() == freeHandTool_.get() && BTCreateLassoSelectionTool_isInFreeHandMode())
        freeHandTool_->setWillCreateSelectionCursor(cursor);
}

plat::Cursor* BTCreateLassoSelectionTool::doCreateFreeHandSelectionCursor()
{
    if (!isDoCreateFreeHandSelectionCursorInitialized_) {
        isDoCreateFreeHandSelectionCursorInitialized_ = true;
        doCreateFreeHandSelectionCursor_
            = freeHandTool_->valueForKey("defaultDoCreateSelectionCursor").asObject<plat::Cursor>();
    }
    return doCreateFreeHandSelectionCursor_.get();
}

void BTCreateLassoSelectionTool::setDoCreateFreeHandSelectionCursor(plat::Cursor* cursor)
{
    isDoCreateFreeHandSelectionCursorInitialized_ = true;
    doCreateFreeHandSelectionCursor_ = cursor;
    if (currentSubtool() == freeHandTool_.get() && BTCreateLassoSelectionTool_isInFreeHandMode())
        freeHandTool_->setDoCreateSelectionCursor(cursor);
}

plat::Cursor* BTCreateLassoSelectionTool::willCreateMagicWandSelectionCursor() const
{
    // The wand serves one mode, so its cursor lives in the subtool and needs no copy here.
    return magicWandTool_->willCreateSelectionCursor();
}

void BTCreateLassoSelectionTool::setWillCreateMagicWandSelectionCursor(plat::Cursor* cursor)
{
    magicWandTool_->setWillCreateSelectionCursor(cursor);
}

void BTCreateLassoSelectionTool::setWillCreateMagicLassoSelectionCursor(plat::Cursor* cursor)
{
    willCreateMagicLassoSelectionCursor_ = cursor;
    // The negated test of the free-hand setters: this cursor belongs to the subtool while it is
    // not in free-hand mode.
    if (currentSubtool() == freeHandTool_.get() && !BTCreateLassoSelectionTool_isInFreeHandMode())
        freeHandTool_->setWillCreateSelectionCursor(cursor);
}

void BTCreateLassoSelectionTool::setDoCreateMagicLassoSelectionCursor(plat::Cursor* cursor)
{
    doCreateMagicLassoSelectionCursor_ = cursor;
    if (currentSubtool() == freeHandTool_.get() && !BTCreateLassoSelectionTool_isInFreeHandMode())
        freeHandTool_->setDoCreateSelectionCursor(cursor);
}

std::string BTCreateLassoSelectionTool::initialCreateSelectionMode() const
{
    // A mode set during a drag is answered at once, although the drag still runs in the old one;
    // currentCreateSelectionMode tells what is in force.
    return pendingInitialCreateSelectionMode_.value_or(initialCreateSelectionMode_);
}

void BTCreateLassoSelectionTool::setInitialCreateSelectionMode(const std::string& mode)
{
    // Compared with the pending mode where there is one. If free-hand is in force and wand is
    // pending, setting free-hand again gets past this test and replaces the pending mode.
    if (mode == initialCreateSelectionMode()) return;
    BTTool* current = currentSubtool();
    // While inactive there is no subtool to switch and nobody to notify; activation reads the
    // stored mode.
    if (!current) {
        initialCreateSelectionMode_ = mode;
        return;
    }
    if (current->isTracking()) {
        // The drag goes on in its mode; the new one takes over when its stage ends.
        pendingInitialCreateSelectionMode_ = mode;
        return;
    }
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kCurrentCreateSelectionModeKey);
    initialCreateSelectionMode_ = mode;
    pendingInitialCreateSelectionMode_.reset();
    // The cursor choice depends on the mode just stored, so this has to follow the assignment.
    BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    BTTool* subtool = BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(
        switchesMagicLassoAndMagicWandModes_);
    // May be null when the subtool refuses to activate. The mode change is still announced as
    // finished before the lasso deactivates.
    setCurrentSubtool(subtool);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kCurrentCreateSelectionModeKey);
    if (!subtool)
        deactivate();
    else if (delegate())
        delegate()->toolDidUpdateCursorWithEvent(this, nullptr);
}

void BTCreateLassoSelectionTool::setTolerance(double tolerance)
{
    // Kept twice: the lasso needs it for its own trace of a drawn line, the wand for its own work.
    tolerance_ = tolerance;
    magicWandTool_->setTolerance(tolerance);
}

void BTCreateLassoSelectionTool::setSelectionStartPoint(const plat::Value& point)
{
    // The lasso keeps its own copy, because finalizeSelectionPath has to hand the point to the
    // wand again.
    selectionStartPointValue_ = point;
    magicWandTool_->setSelectionStartPoint(point);
}

// Used as it stands by finalizeSelectionPath for a new magic-lasso trace; a finished drag
// overwrites it.
void BTCreateLassoSelectionTool::setInitialSelectionPath(plat::Path* path) { initialSelectionPath_ = path; }

void BTCreateLassoSelectionTool::setFinalizingCreateSelectionMode(const std::string& mode)
{
    // Read by finalizeSelectionPath, and cleared when a subtool's creation ends.
    finalizingCreateSelectionMode_ = mode;
}

std::vector<std::string> BTCreateLassoSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    // The start point and initial path are in both key lists: a drag delivers them as outputs, and
    // a host can give them back as inputs for finalizeSelectionPath.
    keys.insert(keys.end(),
        { "willCreateFreeHandSelectionCursor", "doCreateFreeHandSelectionCursor", "willCreateMagicWandSelectionCursor",
            "willCreateMagicLassoSelectionCursor", "doCreateMagicLassoSelectionCursor", "initialCreateSelectionMode",
            "tolerance", kLassoSelectionStartPointKey, kInitialSelectionPathKey, "finalizingCreateSelectionMode" });
    return keys;
}

std::vector<std::string> BTCreateLassoSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(),
        { kCurrentCreateSelectionModeKey, kLassoSelectionStartPointKey, kLassoSelectionPathKey,
            kInitialSelectionPathKey });
    return keys;
}

// MARK: - Modes

std::string BTCreateLassoSelectionTool::currentCreateSelectionMode() const
{
    // The current subtool is asked first, since the modifier switches can make the mode in force
    // differ from the initial one.
    if (currentSubtool() == magicWandTool_.get()) return BTMagicWandCreateSelectionMode;
    if (currentSubtool() == freeHandTool_.get())
        return BTCreateLassoSelectionTool_isInFreeHandMode() ? BTFreeHandCreateSelectionMode
                                                             : BTMagicLassoCreateSelectionMode;
    return initialCreateSelectionMode_;
}

BTTool* BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(
    bool switches)
{
    // The switch exchanges magic lasso and wand: magic lasso with it gives the wand, wand with it
    // gives the free-hand subtool. Free-hand mode ignores this switch and stays with the free-hand
    // subtool.
    bool wand = (initialCreateSelectionMode_ == BTMagicLassoCreateSelectionMode && switches)
        || (initialCreateSelectionMode_ == BTMagicWandCreateSelectionMode && !switches);
    BTTool* subtool = wand ? static_cast<BTTool*>(magicWandTool_.get()) : freeHandTool_.get();
    // Activates the subtool but doesn't make it current; that is left to the caller, so that a
    // mere question about a cursor changes no mode.
    return activateSubtool(subtool) ? subtool : nullptr;
}

bool BTCreateLassoSelectionTool::activateSubtool(BTTool* subtool)
{
    // A reference, so the assignment below updates the flag of the subtool in question.
    bool& activated = subtool == magicWandTool_.get() ? isCreateMagicWandSelectionToolActivated_
                                                      : isCreateFreeHandSelectionToolActivated_;
    // A subtool stays activated when the other becomes current, so both can be active at once
    // until the lasso is deactivated.
    if (activated) return true;
    // Changes of image, pasteboard and the like are passed on just to activated subtools, so one
    // that was idle has to catch up first.
    BTCreateLassoSelectionTool_synchronizeSubtool(subtool);
    // The lasso passes itself as the delegate. A refusal leaves the flag false, and the next
    // request tries again.
    activated = subtool->activateWithDelegateInView(this, view());
    return activated;
}

bool BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_isInFreeHandMode() const
{
    bool freeHand = initialCreateSelectionMode_ == BTFreeHandCreateSelectionMode;
    // Works as an exclusive or: free-hand mode with the switch becomes magic lasso, and either
    // other mode with the switch becomes free-hand. It matters while the free-hand subtool is
    // current.
    return freeHand != switchesFreeHandAndMagicLassoModes_;
}

void BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_synchronizeWithFreeHandMode()
{
    // Loads the cursor pair of the mode in force. Call it after a change to the initial mode or to
    // the free-hand switch, or the subtool keeps showing the old pair.
    if (BTCreateLassoSelectionTool_isInFreeHandMode()) {
        freeHandTool_->setWillCreateSelectionCursor(willCreateFreeHandSelectionCursor());
        freeHandTool_->setDoCreateSelectionCursor(doCreateFreeHandSelectionCursor());
    } else {
        freeHandTool_->setWillCreateSelectionCursor(willCreateMagicLassoSelectionCursor_.get());
        freeHandTool_->setDoCreateSelectionCursor(doCreateMagicLassoSelectionCursor_.get());
    }
}

void BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_synchronizeSubtool(BTTool* subtool)
{
    (void)subtool->setWorkImage(workImage());
    subtool->setWorkPasteboard(workPasteboard());
    subtool->setReferenceCGContext(referenceCGContext());
    subtool->setViewInvalidationEnabled(isViewInvalidationEnabled());
}

void BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_flagsChanged(plat::Event* event)
{
    if (!isActive()) return;
    // No event counts as no modifier held, which turns both switches off unless an option is
    // active for no keys.
    uint64_t flags = event ? event->modifierFlags() : 0;
    switchesMagicLassoAndMagicWandModes_ = BTModifierOptionIsActive(lassoSwitchingOption_, flags);
    BTTool* subtool = BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(
        switchesMagicLassoAndMagicWandModes_);
    // Without a usable subtool the lasso can't stay active.
    if (!subtool) {
        deactivate();
        return;
    }
    // Both switches may change in one event; this keeps it to a single pair of will and did
    // notices.
    bool announced = false;
    if (subtool != currentSubtool()) {
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kCurrentCreateSelectionModeKey);
        announced = true;
        setCurrentSubtool(subtool);
    }
    bool magic = BTModifierOptionIsActive(magicSwitchingOption_, flags);
    if (magic != switchesFreeHandAndMagicLassoModes_) {
        // While the wand is current, this switch doesn't alter the reported mode. It is stored
        // without a notice and takes effect when the free-hand subtool returns.
        if (currentSubtool() == freeHandTool_.get() && !announced) {
            tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kCurrentCreateSelectionModeKey);
            announced = true;
        }
        // Changed after the notice above, so a host reading the mode inside it still sees the old
        // one.
        switchesFreeHandAndMagicLassoModes_ = magic;
        BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    }
    if (announced) {
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kCurrentCreateSelectionModeKey);
        if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    }
}

// MARK: - Tool

bool BTCreateLassoSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation succeeds without looking at the new delegate or view.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Keys may be held already when the tool is activated, and no change event would report them.
    uint64_t flags = BT_effectiveModifierFlags();
    switchesMagicLassoAndMagicWandModes_ = BTModifierOptionIsActive(lassoSwitchingOption_, flags);
    switchesFreeHandAndMagicLassoModes_ = BTModifierOptionIsActive(magicSwitchingOption_, flags);
    BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    BTTool* subtool = BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(
        switchesMagicLassoAndMagicWandModes_);
    if (!subtool) {
        // The base class is active by now and has to be undone. Calling its method directly passes
        // over the subtool clean-up, as no subtool was activated.
        BTTool::performDeactivate();
        return false;
    }
    setCurrentSubtool(subtool);
    // Deactivation keeps the last result readable; it goes when the next activation succeeds.
    selectionPath_ = nullptr;
    return true;
}

void BTCreateLassoSelectionTool::performDeactivate()
{
    // A drag cut short by deactivation may not reach the stage end that applies a waiting mode, so
    // the mode is taken over here.
    if (pendingInitialCreateSelectionMode_) {
        initialCreateSelectionMode_ = *pendingInitialCreateSelectionMode_;
        pendingInitialCreateSelectionMode_.reset();
    }
    if (isCreateFreeHandSelectionToolActivated_) {
        freeHandTool_->deactivate();
        // Cleared so that the next activation synchronizes and activates the subtool anew.
        isCreateFreeHandSelectionToolActivated_ = false;
    }
    if (isCreateMagicWandSelectionToolActivated_) {
        magicWandTool_->deactivate();
        isCreateMagicWandSelectionToolActivated_ = false;
    }
    // With no current subtool, output and stage notices that still arrive from an interrupted
    // press are dropped.
    setCurrentSubtool(nullptr);
    BTTool::performDeactivate();
}

std::string BTCreateLassoSelectionTool::currentStage() const
{
    return currentSubtool() ? currentSubtool()->currentStage() : std::string(BTWaitingToolStage);
}

bool BTCreateLassoSelectionTool::mouseDown(plat::Event* event)
{
    // The press's own modifiers are applied first. This can change the current subtool or even
    // deactivate the lasso, so the subtool is fetched afterwards.
    BTCreateLassoSelectionTool_flagsChanged(event);
    // Shift held at the press turns corner smoothing off for this outline; changing the key during
    // the drag has no effect on it.
    shouldSmoothSelectionPath_ = !(event && (event->modifierFlags() & BTShiftModifierFlag));
    BTTool* subtool = currentSubtool();
    return subtool ? subtool->mouseDown(event) : false;
}

bool BTCreateLassoSelectionTool::flagsChanged(plat::Event* event)
{
    BTCreateLassoSelectionTool_flagsChanged(event);
    // Fetched after the switching, so the event goes to the subtool that is current now.
    BTTool* subtool = currentSubtool();
    return subtool ? subtool->flagsChanged(event) : false;
}

plat::Ref<plat::Cursor> BTCreateLassoSelectionTool::cursorForPointModifierFlags(
    const plat::Point& point, uint64_t modifierFlags)
{
    // Subtools are activated only for an active lasso.
    if (!isActive()) return nullptr;
    // May activate the other subtool to get its answer, but leaves the current one in place and
    // sends no mode notice.
    BTTool* subtool = BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(
        BTModifierOptionIsActive(lassoSwitchingOption_, modifierFlags));
    if (!subtool) return nullptr;
    if (subtool == magicWandTool_.get()) return subtool->cursorForPointModifierFlags(point, modifierFlags);
    bool freeHand = initialCreateSelectionMode_ == BTFreeHandCreateSelectionMode;
    // The mode the given flags would produce, worked out as in
    // BTCreateLassoSelectionTool_isInFreeHandMode but without touching the stored switch.
    bool freeHandForFlags = freeHand != BTModifierOptionIsActive(magicSwitchingOption_, modifierFlags);
    bool freeHandNow = BTCreateLassoSelectionTool_isInFreeHandMode();
    if (freeHandForFlags == freeHandNow) return subtool->cursorForPointModifierFlags(point, modifierFlags);
    // Asked for the cursor of the other mode: the subtool shows that mode's pair for the answer.
    bool kept = switchesFreeHandAndMagicLassoModes_;
    // The two modes differ just by this switch, so flipping it and loading the cursors shows the
    // other pair. Both are put back before returning, and the host isn't told.
    switchesFreeHandAndMagicLassoModes_ = !kept;
    BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    plat::Ref<plat::Cursor> cursor = subtool->cursorForPointModifierFlags(point, modifierFlags);
    switchesFreeHandAndMagicLassoModes_ = kept;
    BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    return cursor;
}

std::vector<const plat::Protocol*> BTCreateLassoSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTCreateLassoSelectionTool::changeWorkImageTo(plat::Object* image)
{
    BTTool::changeWorkImageTo(image);
    // While there is no current subtool nothing is passed on; activation hands over the then
    // current values.
    if (!currentSubtool()) return;
    // Both are served, not just the current one, because a later switch doesn't synchronize a
    // subtool that is already activated.
    if (isCreateFreeHandSelectionToolActivated_) (void)freeHandTool_->setWorkImage(image);
    if (isCreateMagicWandSelectionToolActivated_) (void)magicWandTool_->setWorkImage(image);
}

void BTCreateLassoSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    if (!currentSubtool()) return;
    if (isCreateFreeHandSelectionToolActivated_) freeHandTool_->setWorkPasteboard(pasteboard);
    if (isCreateMagicWandSelectionToolActivated_) magicWandTool_->setWorkPasteboard(pasteboard);
}

void BTCreateLassoSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    if (!currentSubtool()) return;
    if (isCreateFreeHandSelectionToolActivated_) freeHandTool_->setReferenceCGContext(context);
    if (isCreateMagicWandSelectionToolActivated_) magicWandTool_->setReferenceCGContext(context);
}

void BTCreateLassoSelectionTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    if (!currentSubtool()) return;
    // The free-hand subtool checks this setting before it marks its line for redraw, so it has to
    // follow the lasso's during a drag as well.
    if (isCreateFreeHandSelectionToolActivated_) freeHandTool_->setViewInvalidationEnabled(flag);
    if (isCreateMagicWandSelectionToolActivated_) magicWandTool_->setViewInvalidationEnabled(flag);
}

// MARK: - Commands

void BTCreateLassoSelectionTool::selectAllArea(plat::Object* sender)
{
    if (!isActive()) return;
    // A command has no press to take Shift from, so the setting left by the last press is
    // overridden.
    shouldSmoothSelectionPath_ = true;
    // Keys held for the command must not change its mode, so both switches are off while it runs.
    // In magic-lasso mode with the wand switched in, the free-hand subtool still does the
    // selecting.
    bool s1 = switchesMagicLassoAndMagicWandModes_, s2 = switchesFreeHandAndMagicLassoModes_;
    switchesMagicLassoAndMagicWandModes_ = switchesFreeHandAndMagicLassoModes_ = false;
    BTTool* previous = currentSubtool();
    BTTool* subtool = BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(false);
    if (subtool) {
        BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
        // Must come before the call below, or the subtool's notices would be ignored and no result
        // would be made.
        setCurrentSubtool(subtool);
        if (subtool == magicWandTool_.get())
            magicWandTool_->selectAllArea(sender);
        else
            freeHandTool_->selectAllArea(sender);
    }
    // A host may deactivate the lasso during the notices; restoring the old subtool then would
    // leave an inactive tool with a current one.
    if (!isActive()) return;
    setCurrentSubtool(previous);
    switchesMagicLassoAndMagicWandModes_ = s1;
    switchesFreeHandAndMagicLassoModes_ = s2;
    BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
}

void BTCreateLassoSelectionTool::finalizeSelectionPath(plat::Object* sender)
{
    if (!isActive()) return;
    // Rebuilds a selection from the given inputs, without a drag. The finalizing mode picks the
    // way; for values other than wand and magic lasso the call leaves the selection as it is.
    BTTool* previous = currentSubtool();
    bool s1 = switchesMagicLassoAndMagicWandModes_, s2 = switchesFreeHandAndMagicLassoModes_;
    switchesMagicLassoAndMagicWandModes_ = switchesFreeHandAndMagicLassoModes_ = false;
    if (finalizingCreateSelectionMode_ == BTMagicWandCreateSelectionMode) {
        if (activateSubtool(magicWandTool_.get())) {
            setCurrentSubtool(magicWandTool_.get());
            // The wand forgets its point when it is activated or its stage ends: give it again.
            magicWandTool_->setSelectionStartPoint(selectionStartPointValue_);
            // The result comes back through toolDidFinalizeOutputForKey, as for a click with the
            // wand.
            magicWandTool_->finalizeSelectionPath(sender);
        }
    } else if (finalizingCreateSelectionMode_ == BTMagicLassoCreateSelectionMode) {
        beginUndoAction();
        // Lets the reported mode follow the free-hand subtool during the notices. The trace itself
        // runs in the lasso and goes ahead even if the subtool can't be activated.
        if (activateSubtool(freeHandTool_.get())) setCurrentSubtool(freeHandTool_.get());
        plat::Ref<plat::Path> outline;
        // Without a start point the outline stays null, and that null is published: the previous
        // result is replaced, not kept.
        if (selectionStartPointValue_.kind() == plat::Value::Kind::Point)
            outline = BTCreateLassoSelectionTool_createLassoPathWithInitialPathStartPointToleranceShouldSmooth(
                initialSelectionPath_.get(), selectionStartPointValue_.asPoint(), tolerance_,
                shouldSmoothSelectionPath_);
        // Sent here directly, because no subtool takes part that would trigger the notices.
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kLassoSelectionPathKey);
        selectionPath_ = outline;
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kLassoSelectionPathKey);
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kLassoSelectionPathKey);
        endUndoActionWithName(std::string("Change Magic Lasso Selection"));
        // Goes straight to the host and so skips the clean-up in the lasso's own stage handler.
        // The result, the initial path and the finalizing mode remain, and a host can change the
        // tolerance and call again.
        if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, nullptr, {});
    }
    if (!isActive()) return;
    setCurrentSubtool(previous);
    switchesMagicLassoAndMagicWandModes_ = s1;
    switchesFreeHandAndMagicLassoModes_ = s2;
}

// MARK: - Host of the subtools

bool BTCreateLassoSelectionTool::isSubtool(BTTool* tool) const
{
    // Tells the lasso's own subtools from a foreign or null tool before the host is asked on their
    // behalf.
    return tool && (tool == freeHandTool_.get() || tool == magicWandTool_.get());
}

plat::Object* BTCreateLassoSelectionTool::layoutGuidingContextForTool(BTTool* tool)
{
    // The question is passed on in the lasso's name, so the host doesn't meet the subtool.
    return isSubtool(tool) && delegate() ? delegate()->layoutGuidingContextForTool(this) : nullptr;
}

BTImageViewTransformer* BTCreateLassoSelectionTool::imageViewTransformerForTool(BTTool* tool)
{
    return isSubtool(tool) && delegate() ? delegate()->imageViewTransformerForTool(this) : nullptr;
}

plat::UndoManager* BTCreateLassoSelectionTool::toolWillSetUndoActionName(BTTool* tool, const std::string& name)
{
    if (!tool || tool != currentSubtool()) return nullptr;
    // The free-hand subtool gives the same undo names in both of its modes, so the lasso has to
    // tell them apart.
    bool magicLasso = tool == freeHandTool_.get() && !BTCreateLassoSelectionTool_isInFreeHandMode();
    // The name is put on the lasso's own undo action; the subtool is given no manager.
    setUndoActionName(magicLasso ? magicLassoUndoName(name) : name);
    return nullptr;
}

void BTCreateLassoSelectionTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&)
{
}

plat::UndoManager* BTCreateLassoSelectionTool::undoManagerForToolCategory(BTTool*, const std::string&)
{
    return nullptr;
}

bool BTCreateLassoSelectionTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!tool || tool != currentSubtool()) return false;
    // An empty next stage means the creation is over, so the mode it ran in is now final.
    if (nextStage.empty()) tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kCurrentCreateSelectionModeKey);
    // Holds the event while the host runs, because its modifiers are read again below.
    plat::Ref<plat::Event> keep(event);
    bool answer = delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, stage, event, nextStage);
    // Nothing is cleared if the host deactivated the lasso or if the stage is just starting.
    if (!currentSubtool() || !nextStage.empty()) return answer;
    // Cleared after the host has been told, so the host has to fetch its outputs by the time its
    // notice handler returns.
    selectionPath_ = nullptr;
    initialSelectionPath_ = nullptr;
    finalizingCreateSelectionMode_.clear();
    // A mode set during the drag takes over now that tracking has ended.
    if (pendingInitialCreateSelectionMode_) {
        initialCreateSelectionMode_ = *pendingInitialCreateSelectionMode_;
        pendingInitialCreateSelectionMode_.reset();
        BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    }
    // Modifier keys may have changed during the drag, and the mode may have just changed as well;
    // this picks the matching subtool. A select-all has no event and restores the switches itself.
    if (event) BTCreateLassoSelectionTool_flagsChanged(event);
    return answer;
}

void BTCreateLassoSelectionTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    // Most updates end here without a word to the host. A result can still be present if
    // finalizeSelectionPath made it, since that keeps it.
    if (!tool || tool != currentSubtool() || key != kLassoSelectionPathKey || !selectionPath_) return;
    // A new creation has begun: the last result goes.
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kLassoSelectionPathKey);
    selectionPath_ = nullptr;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kLassoSelectionPathKey);
}

// Intermediate outlines are not passed on; the host hears of the lasso's path when the result is
// ready.
void BTCreateLassoSelectionTool::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }

void BTCreateLassoSelectionTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    if (!tool || tool != currentSubtool()) return;
    if (key == kLassoSelectionStartPointKey) {
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kLassoSelectionStartPointKey);
        // Read by key, which works alike for both subtools. It is kept as a value, so an empty
        // point is possible too.
        selectionStartPointValue_ = tool->valueForKey(kLassoSelectionStartPointKey);
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kLassoSelectionStartPointKey);
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kLassoSelectionStartPointKey);
        return;
    }
    if (key != kLassoSelectionPathKey) return;
    // An existing result is not rebuilt; then the closing notice alone is passed on.
    if (!selectionPath_) {
        plat::Ref<plat::Path> result;
        if (tool == freeHandTool_.get()) {
            // Null after a click without a drag: no initial path is published and no result is
            // made.
            if (plat::Ref<plat::Path> drawn = freeHandTool_->selectionPath()) {
                tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kInitialSelectionPathKey);
                // The drawn line is published before any tracing, so the host gets it even if the
                // trace finds nothing.
                initialSelectionPath_ = drawn->copy();
                tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kInitialSelectionPathKey);
                tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kInitialSelectionPathKey);
                plat::Value start = freeHandTool_->selectionStartPoint();
                // In free-hand mode the drawn line is the result, and both outputs share one path
                // object. Otherwise the image inside it is traced, starting from the colour at the
                // press.
                if (BTCreateLassoSelectionTool_isInFreeHandMode())
                    result = initialSelectionPath_;
                else if (start.kind() == plat::Value::Kind::Point)
                    result = BTCreateLassoSelectionTool_createLassoPathWithInitialPathStartPointToleranceShouldSmooth(
                        initialSelectionPath_.get(), start.asPoint(), tolerance_, shouldSmoothSelectionPath_);
            }
        } else if (plat::Path* traced = magicWandTool_->selectionPath()) {
            result = traced->copy();
        }
        // A failed or empty trace sends no update; selectionPath_ stays null, yet the closing
        // notice below still goes out.
        if (result) {
            tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kLassoSelectionPathKey);
            selectionPath_ = result;
            tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kLassoSelectionPathKey);
        }
    }
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kLassoSelectionPathKey);
}

void BTCreateLassoSelectionTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTCreateLassoSelectionTool::toolDidEndChangingImageContinuously(BTTool*) { }

void BTCreateLassoSelectionTool::tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    // The sender is the lasso itself, so the host sees a single tool whichever subtool is at work.
    if (delegate()) (delegate()->*notice)(this, key);
}
