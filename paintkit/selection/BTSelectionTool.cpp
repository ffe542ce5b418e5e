/*
 * Joins a subtool that makes an outline and a subtool that transforms it into one tool, and acts
 * as the host of both. When creation ends with a usable outline, the outline moves to the modify
 * subtool, which becomes current; when modifying ends, control returns to creation if that is
 * enabled. Subtool reports are filtered and reach the outer host under this tool's name. The start
 * point, the starting outline and the mode of the last creation are kept beside the outline, so
 * that a new tolerance can trace it again and undo can bring back the whole state.
 */
#include "paintkit/selection/BTSelectionTool.h"

#include "basekit/foundation/NSUndoManager+NSEUndoManager.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

#include <algorithm>
#include <cmath>

namespace {

// Each name serves twice, when the class registers the method and when an undo entry refers to it.
// Sharing the constant keeps the two from drifting apart.
constexpr const char* kRestoreSelection = "BTSelectionTool_restoreSelection:";
constexpr const char* kClearSelection = "BTSelectionTool_clearSelectionForUndo:";
constexpr const char* kSetSelectionPath = "BTSelectionTool_setSelectionPath:";

// No outline becomes a null value, so an undo state can also record that nothing was selected.
plat::Value pathValue(plat::Path* path) { return path ? plat::Value(plat::Ref<plat::Path>(path)) : plat::Value(); }

// Both subtools wait under the same stage name. Renaming the modify subtool's one lets the host
// tell an idle selection from an idle tool with nothing selected; other stages keep their names.
std::string modifyStageName(const std::string& stage)
{
    return stage == BTWaitingToolStage ? std::string(BTWaitingToModifySelectionToolStage) : stage;
}

bool contains(const std::vector<std::string>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

QUOR_DEFINE_CLASS(BTSelectionTool, "BTSelectionTool", [](plat::Class& c) {
    using T = BTSelectionTool;
    // A value that is not a string becomes the empty mode, which switches creation off.
    c.key<T>("initialCreateSelectionMode", &T::initialCreateSelectionMode, [](T& t, const plat::Value& v) {
        t.setInitialCreateSelectionMode(v.isString() ? v.asString() : std::string());
    });
    c.key<T>(
        "selectionShapePrototypePath",
        [](const T& t) { return plat::Ref<plat::Path>(t.selectionShapePrototypePath()); },
        [](T& t, const plat::Value& v) { t.setSelectionShapePrototypePath(v.asObject<plat::Path>()); });
    c.key<T>("alternateProportion", &T::alternateProportion, &T::setAlternateProportion);
    c.key<T>("defaultAlternateProportion",
        [](const T& t) { return t.createSelectionTool()->valueForKey("defaultAlternateProportion"); });
    c.key<T>("proportionalModePrimaryForCreation", &T::isProportionalModePrimaryForCreation,
        &T::setProportionalModePrimaryForCreation);
    // The create subtool has this default under a shorter name; the ending used here sets it apart
    // from the defaults for corners and sides.
    c.key<T>("defaultProportionalModePrimaryForCreation",
        [](const T& t) { return t.createSelectionTool()->valueForKey("defaultProportionalModePrimary"); });
    c.key<T>("proportionalModePrimaryForCorners", &T::isProportionalModePrimaryForCorners,
        &T::setProportionalModePrimaryForCorners);
    c.key<T>("defaultProportionalModePrimaryForCorners",
        [](const T& t) { return t.modifySelectionTool()->valueForKey("defaultProportionalModePrimaryForCorners"); });
    c.key<T>("proportionalModePrimaryForSides", &T::isProportionalModePrimaryForSides,
        &T::setProportionalModePrimaryForSides);
    c.key<T>("defaultProportionalModePrimaryForSides",
        [](const T& t) { return t.modifySelectionTool()->valueForKey("defaultProportionalModePrimaryForSides"); });
    c.key<T>("lassoSwitchingOption", &T::lassoSwitchingOption, &T::setLassoSwitchingOption);
    c.key<T>("magicSwitchingOption", &T::magicSwitchingOption, &T::setMagicSwitchingOption);
    c.key<T>("defaultLassoSwitchingOption",
        [](const T& t) { return t.createSelectionTool()->valueForKey("defaultLassoSwitchingOption"); });
    c.key<T>("defaultMagicSwitchingOption",
        [](const T& t) { return t.createSelectionTool()->valueForKey("defaultMagicSwitchingOption"); });
    c.key<T>("tolerance", &T::tolerance, &T::setTolerance);
    // The getter casts const away because selectionPath() is not a const method.
    c.key<T>(
        BTSelectionPathKey, [](const T& t) { return const_cast<T&>(t).selectionPath(); },
        [](T& t, const plat::Value& v) { t.setSelectionPath(v.asObject<plat::Path>()); });
    c.key<T>(BTSelectionAffineTransformKey, &T::selectionAffineTransform, &T::setSelectionAffineTransform);
    // Null counts as not flipped and is tested first, so asBool() is asked only of a real value.
    c.key<T>(BTSelectionFlippedHorizontallyKey, &T::isSelectionFlippedHorizontally,
        [](T& t, const plat::Value& v) { t.setSelectionFlippedHorizontally(!v.isNull() && v.asBool()); });
    // Disabled creation is an empty string inside the tool but a null value for readers of the
    // key.
    c.key<T>(BTCurrentCreateSelectionModeKey, [](const T& t) {
        std::string mode = t.currentCreateSelectionMode();
        return mode.empty() ? plat::Value() : plat::Value(mode);
    });
    c.key<T>(BTSelectionStartPointKey, &T::selectionStartPoint);
    c.method("selectAllArea:", &T::selectAllArea);
    c.method("validateAction_selectAllArea", &T::validateAction_selectAllArea);
    c.method("finalize:", &T::finalize);
    c.method("validateAction_finalize", &T::validateAction_finalize);
    c.method(kRestoreSelection, &T::BTSelectionTool_restoreSelection);
    c.method(kClearSelection, &T::BTSelectionTool_clearSelectionForUndo);
    c.method(kSetSelectionPath, &T::BTSelectionTool_setSelectionPath);
})

BTSelectionTool::BTSelectionTool()
    : createSelectionTool_(plat::make<BTCreateSelectionTool>())
    , modifySelectionTool_(plat::make<BTModifySelectionTool>())
{
}

// MARK: - Inputs

const std::vector<std::string>& BTSelectionTool::cursorKeys()
{
    // The joined list is built on the first call and then shared, with the create subtool's keys
    // in front.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> list = BTCreateSelectionTool::cursorKeys();
        const auto& modify = BTModifySelectionTool::cursorKeys();
        list.insert(list.end(), modify.begin(), modify.end());
        return list;
    }();
    return keys;
}

// Finds the subtool that holds a cursor and the key to ask it for. A plain cursor key keeps its
// name; a default key keeps its full name too, but its owner is looked up by the part after
// "default". `name` is written only when an owner is found, and the create subtool wins if both
// know the key.
BTTool* BTSelectionTool::cursorOwner(const std::string& key, std::string* name) const
{
    std::string cursorKey = key;
    bool isDefault = false;
    // A listed key is taken as it stands even if it starts with "default". Otherwise the seven
    // letters are cut and the next one is made lower case, so "defaultSomeCursor" is looked up as
    // "someCursor". The length test makes sure a first letter is left to change.
    if (!contains(cursorKeys(), key) && key.rfind("default", 0) == 0 && key.size() > 7) {
        cursorKey = key.substr(7);
        cursorKey[0] = char(std::tolower(static_cast<unsigned char>(cursorKey[0])));
        isDefault = true;
    }
    if (!contains(cursorKeys(), cursorKey)) return nullptr;
    *name = isDefault ? key : cursorKey;
    if (contains(BTCreateSelectionTool::cursorKeys(), cursorKey)) return createSelectionTool_.get();
    return modifySelectionTool_.get();
}

plat::Cursor* BTSelectionTool::cursorForKey(const std::string& key)
{
    std::string name;
    // cursorOwner also accepts the default keys; the test in front keeps them out, so that only
    // the current cursors are reached here.
    BTTool* owner = contains(cursorKeys(), key) ? cursorOwner(key, &name) : nullptr;
    return owner ? owner->valueForKey(name).asObject<plat::Cursor>() : nullptr;
}

void BTSelectionTool::setCursorForKey(plat::Cursor* cursor, const std::string& key)
{
    std::string name;
    BTTool* owner = contains(cursorKeys(), key) ? cursorOwner(key, &name) : nullptr;
    if (owner) owner->setValueForKey(plat::Value(static_cast<const plat::Object*>(cursor)), name);
}

plat::Ref<plat::Cursor> BTSelectionTool::defaultCursorForKey(const std::string& key) const
{
    if (!contains(cursorKeys(), key)) return nullptr;
    if (contains(BTCreateSelectionTool::cursorKeys(), key)) return createSelectionTool_->defaultCursorForKey(key);
    return modifySelectionTool_->defaultCursorForKey(key);
}

plat::Value BTSelectionTool::valueForUndefinedKey(const std::string& key) const
{
    std::string name;
    // Reading accepts plain and default cursor keys alike, because cursorOwner resolves both.
    if (BTTool* owner = cursorOwner(key, &name)) return owner->valueForKey(name);
    return BTTool::valueForUndefinedKey(key);
}

void BTSelectionTool::setValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    std::string name;
    // Writing accepts plain cursor keys only. A default key finds no owner here and goes on to the
    // base class like any other undefined key.
    BTTool* owner = contains(cursorKeys(), key) ? cursorOwner(key, &name) : nullptr;
    if (owner) {
        owner->setValueForKey(value, name);
        return;
    }
    BTTool::setValueForUndefinedKey(value, key);
}

// Empty means that creation is off. The create subtool keeps its stored mode meanwhile, since
// switching off changes only the flag of this tool.
std::string BTSelectionTool::initialCreateSelectionMode() const
{
    return isSelectionCreationEnabled_ ? createSelectionTool_->initialCreateSelectionMode() : std::string();
}

// A mode that is not empty is handed to the create subtool and enables creation; the empty mode
// disables it. Disabling while an outline is being made also ends that creation and makes the
// modify subtool current, while a selection already shown stays.
void BTSelectionTool::setInitialCreateSelectionMode(const std::string& mode)
{
    if (!mode.empty()) {
        // The flag goes up before the subtool is touched, so the host gets one will/did pair
        // around both the new mode and the enabling. Otherwise the subtool's own report of the
        // mode could reach it as well.
        ignoresCurrentCreateSelectionModeUpdate_ = true;
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTCurrentCreateSelectionModeKey);
        createSelectionTool_->setInitialCreateSelectionMode(mode);
        if (!isSelectionCreationEnabled_) {
            isSelectionCreationEnabled_ = true;
            // With creation enabled, the create subtool stays active beside the modify subtool, so
            // that modifier keys and cursors can follow the create mode. It is therefore activated
            // here without becoming current.
            if (isModifying()) (void)activateSubtool(createSelectionTool_.get());
        }
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTCurrentCreateSelectionModeKey);
        ignoresCurrentCreateSelectionModeUpdate_ = false;
        // This catches a failed activation above: an active tool with creation enabled needs an
        // active create subtool, so the whole tool is shut down instead.
        if (isActive() && !createSelectionTool_->isActive()) deactivate();
        return;
    }
    if (!isSelectionCreationEnabled_) return;
    // The flag changes between the two notices, so a host that reads the mode during the first
    // still gets the old one and during the second gets null.
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTCurrentCreateSelectionModeKey);
    isSelectionCreationEnabled_ = false;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTCurrentCreateSelectionModeKey);
    if (isModifying()) {
        // Creation is off: nothing keeps the create subtool active beside the modify subtool.
        createSelectionTool_->deactivate();
        return;
    }
    if (!isCreating()) return;
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(this, createSelectionTool_->currentStage(), nullptr, {});
    // The host's callback may have deactivated this tool, which clears the current subtool; then
    // there is nothing left to switch.
    if (!currentSubtool()) return;
    // Creation is already off, so isHeard accepts the create subtool only while it is current.
    // Deactivating it before the switch lets its last reports through.
    currentSubtool()->deactivate();
    setCurrentSubtool(modifySelectionTool_.get());
    if (!activateSubtool(modifySelectionTool_.get())) {
        deactivate();
        return;
    }
    updateCursor(nullptr);
}

// The settings from here to the tolerance live in the subtool that uses them. This tool stores no
// second copy that would have to be kept in step.
plat::Path* BTSelectionTool::selectionShapePrototypePath() const
{
    return createSelectionTool_->selectionShapePrototypePath();
}
void BTSelectionTool::setSelectionShapePrototypePath(plat::Path* path)
{
    createSelectionTool_->setSelectionShapePrototypePath(path);
}
double BTSelectionTool::alternateProportion() const { return createSelectionTool_->alternateProportion(); }
void BTSelectionTool::setAlternateProportion(double proportion)
{
    createSelectionTool_->setAlternateProportion(proportion);
}
bool BTSelectionTool::isProportionalModePrimaryForCreation() const
{
    return createSelectionTool_->isProportionalModePrimary();
}
void BTSelectionTool::setProportionalModePrimaryForCreation(bool flag)
{
    createSelectionTool_->setProportionalModePrimary(flag);
}
bool BTSelectionTool::isProportionalModePrimaryForCorners() const
{
    return modifySelectionTool_->isProportionalModePrimaryForCorners();
}
void BTSelectionTool::setProportionalModePrimaryForCorners(bool flag)
{
    modifySelectionTool_->setProportionalModePrimaryForCorners(flag);
}
bool BTSelectionTool::isProportionalModePrimaryForSides() const
{
    return modifySelectionTool_->isProportionalModePrimaryForSides();
}
void BTSelectionTool::setProportionalModePrimaryForSides(bool flag)
{
    modifySelectionTool_->setProportionalModePrimaryForSides(flag);
}
uint64_t BTSelectionTool::lassoSwitchingOption() const { return createSelectionTool_->lassoSwitchingOption(); }
void BTSelectionTool::setLassoSwitchingOption(uint64_t option)
{
    createSelectionTool_->setLassoSwitchingOption(option);
}
uint64_t BTSelectionTool::magicSwitchingOption() const { return createSelectionTool_->magicSwitchingOption(); }
void BTSelectionTool::setMagicSwitchingOption(uint64_t option)
{
    createSelectionTool_->setMagicSwitchingOption(option);
}
double BTSelectionTool::tolerance() const { return createSelectionTool_->tolerance(); }

void BTSelectionTool::setTolerance(double tolerance)
{
    // A tolerance that is no number would reach the colour matching undefined.
    if (!std::isfinite(tolerance)) return;
    // The comparison is with the stored value, so small steps add up instead of getting lost: from
    // 0.5, a change to 0.501 is dropped, but 0.502 after it is 0.002 away from the stored 0.5 and
    // goes through.
    if (std::fabs(tolerance - createSelectionTool_->tolerance()) <= BTSelectionToleranceStep) return;
    createSelectionTool_->setTolerance(tolerance);
    // Only the magic lasso and the magic wand can make their outline again, and only through the
    // lasso subtool: a free-hand or shape selection, or one waiting while the shape mode is
    // current, keeps its outline and the tolerance is only stored.
    bool magic = finalizingCreateSelectionMode_ == BTMagicLassoCreateSelectionMode
        || finalizingCreateSelectionMode_ == BTMagicWandCreateSelectionMode;
    // The selection must also be idle and untransformed. A rebuild replaces only the outline, so a
    // transform other than the identity would be applied on top of a newly traced path.
    bool rebuilds = isModifying() && !selectionStartPoint_.isNull() && isSelectionCreationEnabled_
        && modifySelectionTool_->selectionAffineTransform() == plat::AffineTransform()
        && modifySelectionTool_->currentStage() == BTWaitingToolStage && magic
        && createSelectionTool_->currentSubtool() == createSelectionTool_->createLassoSelectionTool();
    if (!rebuilds) return;
    // Held here because both the undo entry and the fallback below need the old outline after the
    // modify subtool may have received another.
    plat::Ref<plat::Path> outline(modifySelectionTool_->selectionPath());
    if (plat::UndoManager* undo = selectionUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kSetSelectionPath), pathValue(outline.get()));
    modifySelectionTool_->deactivate();
    setCurrentSubtool(createSelectionTool_.get());
    // The create subtool gets the recorded mode, start point and starting outline, so the new
    // trace starts from the same input and differs by the tolerance.
    createSelectionTool_->setFinalizingCreateSelectionMode(finalizingCreateSelectionMode_);
    createSelectionTool_->setSelectionStartPoint(selectionStartPoint_);
    createSelectionTool_->setInitialSelectionPath(initialSelectionPath_.get());
    // createStageEnded runs inside the command. Seeing the flag, it only swaps the outline and
    // activates the modify subtool; it neither asks the host about the stage nor registers a
    // clearing undo.
    isRecreatingSelectionPath_ = true;
    createSelectionTool_->doCommandBySelector(plat::Sel("finalizeSelectionPath:"));
    isRecreatingSelectionPath_ = false;
    // A rebuild that worked has already made the modify subtool current, so still creating at this
    // point means that the final stage never arrived.
    if (isCreating() && outline) {
        // Nothing made the outline again: the selection stays as it was.
        modifySelectionTool_->setSelectionPath(outline.get());
        setCurrentSubtool(modifySelectionTool_.get());
        if (!activateSubtool(modifySelectionTool_.get())) deactivate();
    }
}

// What a new outline means depends on the phase. In an inactive tool it is only stored; while
// modifying it replaces the shown one, and null removes it; while creating it ends the creation
// and is shown for modifying. The two active cases can be undone.
void BTSelectionTool::setSelectionPath(plat::Path* path)
{
    if (!currentSubtool()) {
        modifySelectionTool_->setSelectionPath(path);
        return;
    }
    if (isModifying()) {
        beginUndoAction();
        // Must come before the new path is set, because the entry copies the outline, transform
        // and flip the modify subtool holds at this moment.
        registerRestoringUndo();
        modifySelectionTool_->setSelectionPath(path);
        // An outline set from outside has no start point to trace from, so the old one is dropped
        // and a later tolerance change leaves this outline alone.
        resetCreateSelectionInfo(true);
        endUndoActionWithName(std::string(path ? "Set Selection" : "Remove Selection"));
        // With nothing left to modify, creation takes over. The create subtool needs no
        // activation, as it has been running beside the modify subtool.
        if (!path && isSelectionCreationEnabled_) {
            modifySelectionTool_->deactivate();
            setCurrentSubtool(createSelectionTool_.get());
        }
        return;
    }
    // While creating, there is no finished selection that null could remove.
    if (!path) return;
    beginUndoAction();
    registerClearingUndo();
    modifySelectionTool_->setSelectionPath(path);
    endUndoActionWithName(std::string("Set Selection"));
    // The modify subtool becomes current only after it has been activated; if that fails, the
    // create subtool stays current and creation goes on.
    if (activateSubtool(modifySelectionTool_.get())) {
        setCurrentSubtool(modifySelectionTool_.get());
        updateCursor(nullptr);
    }
}

void BTSelectionTool::setSelectionAffineTransform(const plat::Value& transform)
{
    modifySelectionTool_->setSelectionAffineTransform(transform);
}
void BTSelectionTool::setSelectionFlippedHorizontally(bool flag)
{
    modifySelectionTool_->setSelectionFlippedHorizontally(flag);
}

std::vector<std::string> BTSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    keys.insert(keys.end(),
        { "initialCreateSelectionMode", "selectionShapePrototypePath", "alternateProportion",
            "proportionalModePrimaryForCreation", "proportionalModePrimaryForCorners",
            "proportionalModePrimaryForSides", "tolerance", BTSelectionPathKey, BTSelectionAffineTransformKey,
            BTSelectionFlippedHorizontallyKey });
    // The cursors are inputs too, although the class declares no keys for them:
    // setValueForUndefinedKey passes them to the owning subtool.
    const auto& cursors = cursorKeys();
    keys.insert(keys.end(), cursors.begin(), cursors.end());
    return keys;
}

std::vector<std::string> BTSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(),
        { BTCurrentCreateSelectionModeKey, BTSelectionStartPointKey, BTSelectionPathKey, BTSelectionAffineTransformKey,
            BTSelectionFlippedHorizontallyKey });
    return keys;
}

// MARK: - Outputs

std::string BTSelectionTool::currentCreateSelectionMode() const
{
    return isSelectionCreationEnabled_ ? createSelectionTool_->currentCreateSelectionMode() : std::string();
}

plat::Ref<plat::Path> BTSelectionTool::selectionPath()
{
    // During creation the outline comes from the create subtool. The modify subtool may then still
    // hold an earlier one that is no longer shown.
    if (showsCreation()) return createSelectionTool_->selectionPath();
    return plat::Ref<plat::Path>(modifySelectionTool_->selectionPath());
}

// During creation this is a null value and not the identity, so a reader can tell that there is no
// transform yet.
plat::Value BTSelectionTool::selectionAffineTransform() const
{
    return showsCreation() ? plat::Value() : plat::Value(modifySelectionTool_->selectionAffineTransform());
}

bool BTSelectionTool::isSelectionFlippedHorizontally() const
{
    return !showsCreation() && modifySelectionTool_->isSelectionFlippedHorizontally();
}

// MARK: - Commands

void BTSelectionTool::selectAllArea(plat::Object* sender)
{
    if (!isSelectionCreationEnabled_) return;
    // Selecting all replaces a shown selection, so the tool first returns to creation. That is
    // refused while the modify subtool is busy, and the command is then dropped.
    if (isModifying() && !BTSelectionTool_switchToCreateSelectionTool()) return;
    if (BTTool* subtool = currentSubtool())
        subtool->perform(plat::Sel("selectAllArea:"), plat::Value(static_cast<const plat::Object*>(sender)));
}

// The create subtool is asked even while a selection is shown, because it is the one that will
// carry out the command.
bool BTSelectionTool::validateAction_selectAllArea()
{
    return isSelectionCreationEnabled_ && createSelectionTool_->validateAction(plat::Sel("selectAllArea:"));
}

void BTSelectionTool::finalize(plat::Object* sender)
{
    if (isModifying()) modifySelectionTool_->finalize(sender);
}

bool BTSelectionTool::validateAction_finalize()
{
    return isModifying() && modifySelectionTool_->validateAction(plat::Sel("finalize:"));
}

// From here down to the tool section, each geometry command is dropped unless a selection is being
// modified; its effect reaches the host through the transform and flip reports of the modify
// subtool.
void BTSelectionTool::moveSelectionBy(plat::Size delta)
{
    if (isModifying()) modifySelectionTool_->moveSelectionBy(delta);
}
void BTSelectionTool::rotateSelectionAboutCenterBy(double radians)
{
    if (isModifying()) modifySelectionTool_->rotateSelectionAboutCenterBy(radians);
}
void BTSelectionTool::scaleSelectionAboutCenterBy(plat::Size factors)
{
    if (isModifying()) modifySelectionTool_->scaleSelectionAboutCenterBy(factors);
}
void BTSelectionTool::flipSelectionVertically()
{
    if (isModifying()) modifySelectionTool_->flipSelectionVertically();
}
void BTSelectionTool::flipSelectionHorizontally()
{
    if (isModifying()) modifySelectionTool_->flipSelectionHorizontally();
}
void BTSelectionTool::posttransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    if (isModifying())
        modifySelectionTool_->posttransformSelectionUsingAffineTransformFlippingHorizontally(transform, flipping);
}
void BTSelectionTool::pretransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    if (isModifying())
        modifySelectionTool_->pretransformSelectionUsingAffineTransformFlippingHorizontally(transform, flipping);
}
void BTSelectionTool::setSelectionAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    if (isModifying()) modifySelectionTool_->setSelectionAffineTransformFlippingHorizontally(transform, flipping);
}
void BTSelectionTool::setSelectionAffineTransformFlippedHorizontally(
    const plat::AffineTransform& transform, bool flipped)
{
    if (isModifying()) modifySelectionTool_->setSelectionAffineTransformFlippedHorizontally(transform, flipped);
}

// MARK: - Tool

bool BTSelectionTool::activateSubtool(BTTool* subtool) { return subtool->activateWithDelegateInView(this, view()); }

bool BTSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation succeeds without effect: the delegate and view given with it are not
    // taken over.
    if (isActive()) return true;
    // The base class goes first because activateSubtool hands view() on to the subtool, and
    // reports need the host to be known.
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    BTTool* subtool
        = isSelectionCreationEnabled_ ? static_cast<BTTool*>(createSelectionTool_.get()) : modifySelectionTool_.get();
    // Set before the activation, since isHeard would otherwise drop what the modify subtool
    // reports while it starts.
    setCurrentSubtool(subtool);
    if (!activateSubtool(subtool)) {
        // No subtool is running after a failure, so only the base part is undone. Clearing the
        // current subtool first leaves the tool as it was before the call.
        setCurrentSubtool(nullptr);
        BTTool::performDeactivate();
        return false;
    }
    // Records of an earlier session must not feed a rebuild in this one. They are dropped without
    // telling the host.
    resetCreateSelectionInfo(false);
    return true;
}

void BTSelectionTool::performDeactivate()
{
    // The create subtool running in the background has to stop first, while isModifying() can
    // still tell that there is one.
    if (isModifying() && isSelectionCreationEnabled_) createSelectionTool_->deactivate();
    if (BTTool* subtool = currentSubtool()) {
        // Cleared before the subtool stops, so that a stage it ends on its way out is ignored and
        // cannot start the other subtool.
        setCurrentSubtool(nullptr);
        subtool->deactivate();
    }
    isExternalSelectionPath_ = false;
    BTTool::performDeactivate();
}

std::string BTSelectionTool::currentStage() const
{
    if (!currentSubtool()) return BTWaitingToolStage;
    if (isModifying()) return modifyStageName(modifySelectionTool_->currentStage());
    return currentSubtool()->currentStage();
}

bool BTSelectionTool::flagsChanged(plat::Event* event)
{
    bool handled = false;
    // The create mode follows the modifier keys also while a selection is shown.
    if (isModifying() && isSelectionCreationEnabled_) handled = createSelectionTool_->flagsChanged(event);
    // The call stands on the left of the || so that it is made even if the create subtool has
    // already handled the event.
    if (BTTool* subtool = currentSubtool()) handled = subtool->flagsChanged(event) || handled;
    return handled;
}

plat::Ref<plat::Cursor> BTSelectionTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags)
{
    plat::Ref<plat::Cursor> cursor = BTTool::cursorForPointModifierFlags(point, modifierFlags);
    // The create subtool is asked only if no cursor was found so far. Over empty ground beside a
    // selection, the pointer can thus show what a new outline would be made with.
    if (!cursor && isModifying() && isSelectionCreationEnabled_)
        cursor = createSelectionTool_->cursorForPointModifierFlags(point, modifierFlags);
    return cursor;
}

std::set<std::string> BTSelectionTool::allUndoCategories() const { return { BTSelectionUndoCategory }; }

// The modify subtool can get the same undo manager from this tool and record entries as their
// target, so its entries are removed along with this tool's own.
void BTSelectionTool::removeAllUndoActionsFromManager(plat::UndoManager* undoManager)
{
    modifySelectionTool_->removeAllUndoActionsFromManager(undoManager);
    BTTool::removeAllUndoActionsFromManager(undoManager);
}

void BTSelectionTool::removeAllUndoActionsFromManagerCategory(
    plat::UndoManager* undoManager, const std::string& category)
{
    modifySelectionTool_->removeAllUndoActionsFromManagerCategory(undoManager, category);
    BTTool::removeAllUndoActionsFromManagerCategory(undoManager, category);
}

std::vector<const plat::Protocol*> BTSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

// Both subtools get the new image, whether current or not, so that a later switch needs no
// catching up. The pasteboard, reference context and invalidation flag below follow the same rule.
void BTSelectionTool::changeWorkImageTo(plat::Object* image)
{
    BTTool::changeWorkImageTo(image);
    (void)createSelectionTool_->setWorkImage(image);
    (void)modifySelectionTool_->setWorkImage(image);
}

void BTSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    createSelectionTool_->setWorkPasteboard(pasteboard);
    modifySelectionTool_->setWorkPasteboard(pasteboard);
}

void BTSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    createSelectionTool_->setReferenceCGContext(context);
    modifySelectionTool_->setReferenceCGContext(context);
}

void BTSelectionTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    createSelectionTool_->setViewInvalidationEnabled(flag);
    modifySelectionTool_->setViewInvalidationEnabled(flag);
}

// MARK: - Undo

plat::UndoManager* BTSelectionTool::selectionUndoManager()
{
    return delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
}

// Captures the present selection for undo, so it must run before any of it changes. Without an
// undo manager it does nothing.
void BTSelectionTool::registerRestoringUndo()
{
    plat::UndoManager* undo = selectionUndoManager();
    if (!undo) return;
    // The six keys are read back by the same names in BTSelectionTool_restoreSelection. Start
    // point, starting outline and mode are included so that a restored magic selection can still
    // be rebuilt for a new tolerance.
    plat::Value state = plat::Value::dict({ { "path", pathValue(modifySelectionTool_->selectionPath()) },
        { "transform", plat::Value(modifySelectionTool_->selectionAffineTransform()) },
        { "flipped", modifySelectionTool_->isSelectionFlippedHorizontally() }, { "start", selectionStartPoint_ },
        { "initial", pathValue(initialSelectionPath_.get()) },
        { "mode",
            finalizingCreateSelectionMode_.empty() ? plat::Value() : plat::Value(finalizingCreateSelectionMode_) } });
    registerUndoInManagerCategoryWithTargetSelectorObject(
        undo, BTSelectionUndoCategory, this, plat::Sel(kRestoreSelection), state);
}

// The counterpart for an outline that appears where there was none: undoing it means removing the
// selection, so there is no state to store.
void BTSelectionTool::registerClearingUndo()
{
    if (plat::UndoManager* undo = selectionUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kClearSelection), plat::Value());
}

void BTSelectionTool::resetCreateSelectionInfo(bool reporting)
{
    // Read before the clearing below, so that both notices or neither are sent, and none at all if
    // no start point was recorded.
    bool hadStart = !selectionStartPoint_.isNull();
    if (reporting && hadStart) tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionStartPointKey);
    selectionStartPoint_ = plat::Value();
    initialSelectionPath_ = nullptr;
    finalizingCreateSelectionMode_.clear();
    if (reporting && hadStart) tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionStartPointKey);
}

void BTSelectionTool::BTSelectionTool_resetCreateSelectionInfo() { resetCreateSelectionInfo(true); }

void BTSelectionTool::BTSelectionTool_restoreSelection(const plat::Value& state)
{
    if (!state.isDictionary()) return;
    BTSelectionTool_setSelectionWithPathAffineTransformFlippedHorizontallyStartPointInitialPathFinalizingCreateSelectionMode(
        state["path"].asObject<plat::Path>(), state["transform"], state["flipped"].asBool(), state["start"],
        state["initial"].asObject<plat::Path>(), state["mode"].isString() ? state["mode"].asString() : std::string());
}

void BTSelectionTool::
    BTSelectionTool_setSelectionWithPathAffineTransformFlippedHorizontallyStartPointInitialPathFinalizingCreateSelectionMode(
        plat::Path* path, const plat::Value& transform, bool flipped, const plat::Value& startPoint,
        plat::Path* initialPath, const std::string& finalizingMode)
{
    // The paths are held for the whole call, because the assignments and host callbacks below may
    // release the last other reference to them.
    plat::Ref<plat::Path> keptPath(path), keptInitial(initialPath);
    bool wasCreating = isCreating();
    // The opposite entry is registered before anything changes; during an undo it serves as the
    // redo. If nothing was selected, the way back is a clearing, otherwise the state about to be
    // replaced.
    if (wasCreating)
        registerClearingUndo();
    else
        registerRestoringUndo();
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionStartPointKey);
    selectionStartPoint_ = startPoint;
    finalizingCreateSelectionMode_ = finalizingMode;
    initialSelectionPath_ = keptInitial;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionStartPointKey);
    // passOnReport does not forward outline reports of the modify subtool, so the notices around
    // the new path are sent from here in both branches.
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionPathKey);
    modifySelectionTool_->setSelectionPath(keptPath.get());
    if (wasCreating) {
        // While this is set, undoManagerForToolCategory gives the subtools no undo manager, so the
        // steps below add nothing to the clearing entry registered above.
        isExternalSelectionPath_ = true;
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionPathKey);
        // The modify subtool is not current yet, so its own reports are not heard. The tool
        // announces the transform and the flip for it.
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionAffineTransformKey);
        modifySelectionTool_->setSelectionAffineTransform(transform);
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionAffineTransformKey);
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionFlippedHorizontallyKey);
        modifySelectionTool_->setSelectionFlippedHorizontally(flipped);
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionFlippedHorizontallyKey);
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTSelectionPathKey);
        isExternalSelectionPath_ = false;
        setCurrentSubtool(modifySelectionTool_.get());
        if (!activateSubtool(modifySelectionTool_.get())) {
            deactivate();
            return;
        }
        updateCursor(nullptr);
        return;
    }
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionPathKey);
    // Here the modify subtool is current and its transform and flip reports pass on by themselves.
    // Only its undo is muted, because the restoring entry already holds both old values.
    isSubtoolUndoDisabled_ = true;
    modifySelectionTool_->setSelectionAffineTransform(transform);
    modifySelectionTool_->setSelectionFlippedHorizontally(flipped);
    isSubtoolUndoDisabled_ = false;
    if (currentSubtool()) updateCursor(nullptr);
}

// Removes the selection in a way that can be undone. With creation enabled the tool goes back to
// the create subtool; without it the modify subtool stays current and is emptied.
void BTSelectionTool::BTSelectionTool_clearSelection()
{
    registerRestoringUndo();
    resetCreateSelectionInfo(true);
    if (isSelectionCreationEnabled_) {
        if (isModifying()) {
            // The outline stays in the modify subtool, no longer shown or reported.
            modifySelectionTool_->deactivate();
            setCurrentSubtool(createSelectionTool_.get());
        }
        return;
    }
    // The restoring entry above covers outline, transform and flip together. Without the flag, the
    // modify subtool could record its steps as further entries.
    isSubtoolUndoDisabled_ = true;
    modifySelectionTool_->setSelectionPath(nullptr);
    modifySelectionTool_->setSelectionAffineTransform(plat::Value(plat::AffineTransform()));
    modifySelectionTool_->setSelectionFlippedHorizontally(false);
    isSubtoolUndoDisabled_ = false;
}

void BTSelectionTool::BTSelectionTool_clearSelectionForUndo(const plat::Value&) { BTSelectionTool_clearSelection(); }

// Exchanges the outline alone, as undo of a rebuild after a tolerance change. It registers itself
// with the path it replaces, so undo and redo alternate between the two outlines. The transform
// needs no care, since a rebuild happens only under the identity.
void BTSelectionTool::BTSelectionTool_setSelectionPath(plat::Path* path)
{
    plat::Ref<plat::Path> kept(path);
    if (plat::UndoManager* undo = selectionUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(undo, BTSelectionUndoCategory, this,
            plat::Sel(kSetSelectionPath), pathValue(modifySelectionTool_->selectionPath()));
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionPathKey);
    modifySelectionTool_->setSelectionPath(kept.get());
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionPathKey);
}

// Ends an idle selection in favour of a new creation and answers whether the switch was made. It
// does not test whether creation is enabled; the caller has to do that, as selectAllArea does.
bool BTSelectionTool::BTSelectionTool_switchToCreateSelectionTool()
{
    if (!isModifying() || modifySelectionTool_->currentStage() != BTWaitingToolStage) return false;
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToModifySelectionToolStage, nullptr, {});
    // The host was just told that the stage ended and may have deactivated the tool in response.
    if (!currentSubtool()) return false;
    currentSubtool()->deactivate();
    setCurrentSubtool(createSelectionTool_.get());
    return true;
}

// MARK: - Host of the subtools

bool BTSelectionTool::isHeard(BTTool* tool) const
{
    if (!tool) return false;
    // The create subtool is also heard in the background, because its mode and cursor still matter
    // beside a shown selection. The modify subtool is heard only while it is current.
    return tool == currentSubtool() || (tool == createSelectionTool_.get() && isSelectionCreationEnabled_);
}

// Sends one of the output notices, chosen by member pointer, in the name of this tool; without a
// host nothing happens.
void BTSelectionTool::tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    if (delegate()) (delegate()->*notice)(this, key);
}

void BTSelectionTool::updateCursor(plat::Event* event)
{
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
}

BTImageViewTransformer* BTSelectionTool::imageViewTransformerForTool(BTTool* tool)
{
    // The question is passed on in the name of this tool, since the host was never given the
    // subtools.
    return isHeard(tool) && delegate() ? delegate()->imageViewTransformerForTool(this) : nullptr;
}

plat::UndoManager* BTSelectionTool::undoManagerForToolCategory(BTTool* tool, const std::string& category)
{
    // A subtool gets the manager only for its own changes while it is current. During steps
    // already covered by an entry of this tool the answer is null, which keeps one user action
    // from being recorded twice.
    if (!tool || tool != currentSubtool() || isSubtoolUndoDisabled_ || isExternalSelectionPath_
        || category != BTSelectionUndoCategory)
        return nullptr;
    return selectionUndoManager();
}

void BTSelectionTool::toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event)
{
    if (isHeard(tool)) updateCursor(event);
}

// The modify subtool's transform and flip pass on as they come. Of the create subtool's reports
// the mode passes unless the tool changes it itself, the outline and start point only while
// creating (their did-finalize always), and the start point and starting outline are recorded
// for a rebuild at their did-update.
void BTSelectionTool::passOnReport(
    void (BTToolDelegate::*notice)(BTTool*, const std::string&), BTTool* tool, const std::string& key)
{
    if (!isHeard(tool)) return;
    // One body serves all three notices, so the kind is recognised by comparing member pointers.
    bool finalizes = notice == &BTToolDelegate::toolDidFinalizeOutputForKey;
    if (tool == modifySelectionTool_.get()) {
        if (key == BTSelectionAffineTransformKey || key == BTSelectionFlippedHorizontallyKey)
            tellHost(notice, key.c_str());
        return;
    }
    // Recording comes before passing on, so a host that reads the start point during the
    // did-update notice already gets the new value.
    if (notice == &BTToolDelegate::toolDidUpdateOutputForKey) {
        if (key == BTSelectionStartPointKey) {
            selectionStartPoint_ = createSelectionTool_->selectionStartPoint();
            // The mode is taken together with the start point because modifier keys can change the
            // current mode later, while the selection is shown. A rebuild needs the mode that made
            // the outline.
            finalizingCreateSelectionMode_ = createSelectionTool_->currentCreateSelectionMode();
        } else if (key == BTInitialSelectionPathKey) {
            initialSelectionPath_ = createSelectionTool_->initialSelectionPath();
        }
    }
    if (key == BTCurrentCreateSelectionModeKey) {
        if (finalizes || !ignoresCurrentCreateSelectionModeUpdate_) tellHost(notice, key.c_str());
    } else if (key == BTSelectionPathKey || key == BTSelectionStartPointKey) {
        if (finalizes || isCreating()) tellHost(notice, key.c_str());
    }
}

void BTSelectionTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    passOnReport(&BTToolDelegate::toolWillUpdateOutputForKey, tool, key);
}

void BTSelectionTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    passOnReport(&BTToolDelegate::toolDidUpdateOutputForKey, tool, key);
}

void BTSelectionTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    passOnReport(&BTToolDelegate::toolDidFinalizeOutputForKey, tool, key);
}

void BTSelectionTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTSelectionTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTSelectionTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTSelectionTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTSelectionTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTSelectionTool::toolDidEndChangingImageContinuously(BTTool*) { }

bool BTSelectionTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    // Only the current subtool can end a stage; the create subtool running in the background must
    // not cause a switch.
    if (!tool || tool != currentSubtool()) return false;
    // Held for the whole call, because the event is used again after host callbacks that might
    // release it.
    plat::Ref<plat::Event> kept(event);
    if (tool == createSelectionTool_.get()) return createStageEnded(stage, event, nextStage);
    return modifyStageEnded(stage, event, nextStage);
}

bool BTSelectionTool::createStageEnded(const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    // During a rebuild, intermediate stages are refused, and the final one only hands the new
    // outline over. The recorded start point, the mode and the undo entry are left to
    // setTolerance.
    if (isRecreatingSelectionPath_) {
        if (!nextStage.empty()) return false;
        plat::Ref<plat::Path> outline = createSelectionTool_->selectionPath();
        modifySelectionTool_->setSelectionPath(outline.get());
        setCurrentSubtool(modifySelectionTool_.get());
        if (!activateSubtool(modifySelectionTool_.get())) deactivate();
        return false;
    }
    if (!nextStage.empty())
        return delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, stage, event, nextStage);
    plat::Ref<plat::Path> outline = createSelectionTool_->selectionPath();
    // An outline without area selects nothing: a straight horizontal stroke with a box of 40 by 0
    // counts as empty, just like no path at all.
    bool selects = outline && !outline->isEmpty() && !plat::rectIsEmpty(CGEPathGetPathBoundingBox(outline.get()));
    bool answer = delegate()
        && delegate()->toolDidFinalizeStageWithEventNextStage(
            this, stage, event, selects ? BTWaitingToModifySelectionToolStage : "");
    // The host has answered by now and may have deactivated the tool in doing so; then no subtool
    // may be started.
    if (!currentSubtool()) return answer;
    if (!selects) {
        // The start point was recorded during the attempt. With no outline to go with it, it must
        // not stay behind for a later rebuild.
        resetCreateSelectionInfo(true);
    } else {
        registerClearingUndo();
        modifySelectionTool_->setSelectionPath(outline.get());
        // The modify subtool may still carry the transform and flip of the previous selection,
        // which would displace the new outline. It is not current yet, so this step gets no undo
        // entry of its own.
        modifySelectionTool_->setSelectionAffineTransformFlippedHorizontally(plat::AffineTransform(), false);
        setCurrentSubtool(modifySelectionTool_.get());
        if (!activateSubtool(modifySelectionTool_.get())) {
            deactivate();
            return answer;
        }
    }
    updateCursor(event);
    // An event the host did not take goes to the subtool that is current now, so the press that
    // ends a creation can act on the new selection at once. If nothing was selected and the tool
    // was only waiting, the event would return to the same subtool in the same stage, possibly
    // without end, so it is not sent again.
    if (!answer && event && (selects || stage != BTWaitingToolStage)) return passEventOn(event);
    return answer;
}

// Passes inner stages to the host under their modify names. A final stage removes the selection
// and returns to creation, unless creation is off or the host has deactivated the tool; then only
// the host's answer is returned.
bool BTSelectionTool::modifyStageEnded(const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!nextStage.empty())
        return delegate()
            && delegate()->toolDidFinalizeStageWithEventNextStage(
                this, modifyStageName(stage), event, modifyStageName(nextStage));
    bool answer
        = delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, modifyStageName(stage), event, "");
    if (!isSelectionCreationEnabled_ || !currentSubtool()) return answer;
    beginUndoAction();
    // Has to precede resetCreateSelectionInfo, which clears the start point, starting outline and
    // mode that the entry stores.
    registerRestoringUndo();
    modifySelectionTool_->deactivate();
    setCurrentSubtool(createSelectionTool_.get());
    resetCreateSelectionInfo(true);
    endUndoActionWithName(std::string("Remove Selection"));
    updateCursor(event);
    // An event the host left alone is sent again, now to the create subtool, so the press that
    // dismissed a selection can also begin the next outline.
    if (!answer && event) return passEventOn(event);
    return answer;
}

bool BTSelectionTool::passEventOn(plat::Event* event)
{
    plat::UndoManager* undo = selectionUndoManager();
    // With grouping by event, the undo entries just registered and those caused by the resent
    // event would fall into one group and be undone together. Closing the automatic group first
    // keeps them apart. Level 1 means that only this group is open; at a deeper level someone else
    // has a group open and must close it.
    if (undo && undo->groupsByEvent() && undo->groupingLevel() == 1) NSEEndUndoAutogroup(undo);
    return sendEvent(event);
}
