/*
 * Offers the host one tool for creating selections while two owned subtools, one for shapes and
 * one for the lasso modes, do the work. Activation picks a subtool from the initial mode, hands it
 * the work image, pasteboard, context and view, and makes this object its delegate. Tolerance,
 * proportions and cursors live in the subtools and are reached through them. Notices travel the
 * other way through passOn, which drops those of a subtool that is not current and repeats the
 * output keys it knows under this tool's name. Changing the mode while active swaps or retunes the
 * subtool.
 */
#include "paintkit/selection/BTCreateSelectionTool.h"

#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Cursor.h"

#include <algorithm>

namespace {

plat::Value createSelectionCursorValue(plat::Cursor* cursor)
{
    return plat::Value(static_cast<const plat::Object*>(cursor));
}

bool isShapeCursorKey(const std::string& key)
{
    return key == "willCreateShapeSelectionCursor" || key == "doCreateShapeSelectionCursor";
}

// The shape subtool's own name for one of the two shape cursor keys.
std::string shapeCursorKey(const std::string& key)
{
    return key == "willCreateShapeSelectionCursor" ? "willCreateSelectionCursor" : "doCreateSelectionCursor";
}

} // namespace

QUOR_DEFINE_CLASS(BTCreateSelectionTool, "BTCreateSelectionTool", [](plat::Class& c) {
    using T = BTCreateSelectionTool;
    c.key<T>("initialCreateSelectionMode", &T::initialCreateSelectionMode, [](T& t, const plat::Value& v) {
        if (v.isString()) t.setInitialCreateSelectionMode(v.asString());
    });
    c.key<T>("tolerance", &T::tolerance, &T::setTolerance);
    c.key<T>(
        "selectionShapePrototypePath",
        [](const T& t) { return plat::Ref<plat::Path>(t.selectionShapePrototypePath()); },
        [](T& t, const plat::Value& v) { t.setSelectionShapePrototypePath(v.asObject<plat::Path>()); });
    c.key<T>("alternateProportion", &T::alternateProportion, &T::setAlternateProportion);
    c.key<T>("defaultAlternateProportion", &T::defaultAlternateProportion);
    c.key<T>("proportionalModePrimary", &T::isProportionalModePrimary, &T::setProportionalModePrimary);
    c.key<T>("defaultProportionalModePrimary", &T::defaultProportionalModePrimary);
    c.key<T>(
        "finalizingCreateSelectionMode",
        [](const T& t) {
            // An empty mode and null stand for each other at this key: empty reads as null, and
            // setting null or another non-string stores empty.
            std::string mode = t.finalizingCreateSelectionMode();
            return mode.empty() ? plat::Value() : plat::Value(mode);
        },
        [](T& t, const plat::Value& v) {
            t.setFinalizingCreateSelectionMode(v.isString() ? v.asString() : std::string());
        });
    c.key<T>("lassoSwitchingOption", &T::lassoSwitchingOption, &T::setLassoSwitchingOption);
    c.key<T>("magicSwitchingOption", &T::magicSwitchingOption, &T::setMagicSwitchingOption);
    c.key<T>("defaultLassoSwitchingOption",
        [](const T& t) { return t.createLassoSelectionTool()->valueForKey("defaultLassoSwitchingOption"); });
    c.key<T>("defaultMagicSwitchingOption",
        [](const T& t) { return t.createLassoSelectionTool()->valueForKey("defaultMagicSwitchingOption"); });
    c.key<T>(BTCurrentCreateSelectionModeKey, [](const T& t) { return plat::Value(t.currentCreateSelectionMode()); });
    c.key<T>(BTSelectionPathKey, [](const T& t) { return const_cast<T&>(t).selectionPath(); });
    c.key<T>(BTSelectionStartPointKey, &T::selectionStartPoint);
    c.key<T>(BTInitialSelectionPathKey, [](const T& t) { return const_cast<T&>(t).initialSelectionPath(); });
})

BTCreateSelectionTool::BTCreateSelectionTool()
    : shapeTool_(plat::make<BTCreateShapeSelectionTool>())
    , lassoTool_(plat::make<BTCreateLassoSelectionTool>())
{
    // Taken from the lasso so both start with the same mode. It has to happen in the body: the
    // member is declared before the lasso and would be initialized before the lasso exists.
    initialCreateSelectionMode_ = lassoTool_->initialCreateSelectionMode();
}

// MARK: - Inputs

const std::vector<std::string>& BTCreateSelectionTool::cursorKeys()
{
    // Both shape keys belong in this list although they go to another subtool, since
    // setCursorForKey and the undefined-key methods look names up here before routing them. The
    // order is also the cursor order in inputKeys.
    static const std::vector<std::string> keys { "willCreateFreeHandSelectionCursor", "doCreateFreeHandSelectionCursor",
        "willCreateMagicWandSelectionCursor", "willCreateMagicLassoSelectionCursor",
        "doCreateMagicLassoSelectionCursor", "willCreateShapeSelectionCursor", "doCreateShapeSelectionCursor" };
    return keys;
}

plat::Cursor* BTCreateSelectionTool::cursorForKey(const std::string& key) const
{
    // Shape keys are renamed for the shape subtool: willCreateShapeSelectionCursor is kept there
    // as willCreateSelectionCursor.
    if (isShapeCursorKey(key)) return shapeTool_->valueForKey(shapeCursorKey(key)).asObject<plat::Cursor>();
    const auto& keys = cursorKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return nullptr;
    return lassoTool_->valueForKey(key).asObject<plat::Cursor>();
}

void BTCreateSelectionTool::setCursorForKey(plat::Cursor* cursor, const std::string& key)
{
    const auto& keys = cursorKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return;
    if (isShapeCursorKey(key))
        shapeTool_->setValueForKey(createSelectionCursorValue(cursor), shapeCursorKey(key));
    else
        lassoTool_->setValueForKey(createSelectionCursorValue(cursor), key);
}

plat::Ref<plat::Cursor> BTCreateSelectionTool::defaultCursorForKey(const std::string& key) const
{
    if (isShapeCursorKey(key)) {
        const char* name = key == "willCreateShapeSelectionCursor" ? "defaultWillCreateSelectionCursor"
                                                                   : "defaultDoCreateSelectionCursor";
        return plat::Ref<plat::Cursor>(shapeTool_->valueForKey(name).asObject<plat::Cursor>());
    }
    // The lasso's creation cursors have no default of their own here.
    return nullptr;
}

// The cursor keys are not registered in the class definition, so keyed reads of them end up here.
// Two forms are answered: a cursor key itself, and the same name behind "default" with a capital
// first letter. Everything else goes to the base.
plat::Value BTCreateSelectionTool::valueForUndefinedKey(const std::string& key) const
{
    const auto& keys = cursorKeys();
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return createSelectionCursorValue(cursorForKey(key));
    // The length test keeps out the bare word "default", whose remainder would be empty and have
    // no first letter to change.
    if (key.rfind("default", 0) == 0 && key.size() > 7) {
        std::string name = key.substr(7);
        // For example defaultDoCreateShapeSelectionCursor loses seven letters, becomes
        // doCreateShapeSelectionCursor and yields the shape subtool's default. A lasso name such
        // as defaultWillCreateMagicWandSelectionCursor passes the lookup too but yields a null
        // cursor. The cast is needed because tolower does not accept negative character values.
        name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
        if (std::find(keys.begin(), keys.end(), name) != keys.end())
            return createSelectionCursorValue(defaultCursorForKey(name).get());
    }
    return BTTool::valueForUndefinedKey(key);
}

void BTCreateSelectionTool::setValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    const auto& keys = cursorKeys();
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        setCursorForKey(value.asObject<plat::Cursor>(), key);
        return;
    }
    BTTool::setValueForUndefinedKey(value, key);
}

// While inactive this just stores the mode, and activation passes it on. While active it switches
// at once, inside one will/did pair for the current mode; if the new subtool cannot be activated,
// the whole tool is deactivated.
void BTCreateSelectionTool::setInitialCreateSelectionMode(const std::string& mode)
{
    if (mode == initialCreateSelectionMode_) return;
    BTTool* current = currentSubtool();
    if (current) {
        if (delegate()) delegate()->toolWillUpdateOutputForKey(this, BTCurrentCreateSelectionModeKey);
        // A subtool may report mode changes of its own during the switch; the flag makes passOn
        // hold them back, so the host does not see a second pair nested in this one.
        ignoresCurrentCreateSelectionModeChange_ = true;
    }
    initialCreateSelectionMode_ = mode;
    if (!current) return;
    bool activated = true;
    if (mode == BTShapeCreateSelectionMode) {
        if (current != shapeTool_.get()) {
            // The old subtool is deactivated while it is still the current one, so output notices
            // it sends on the way out still reach the host.
            current->deactivate();
            setCurrentSubtool(shapeTool_.get());
            activated = activateSubtool(shapeTool_.get());
        }
    } else {
        // Coming from the shape, the lasso learns the mode before it is activated. If the lasso is
        // already current, this call alone makes the switch, and the subtool keeps running.
        lassoTool_->setInitialCreateSelectionMode(mode);
        if (current == shapeTool_.get()) {
            current->deactivate();
            setCurrentSubtool(lassoTool_.get());
            activated = activateSubtool(lassoTool_.get());
        } else if (!lassoTool_->isActive()) {
            // The lasso gave up while switching.
            activated = false;
        }
    }
    // With no current subtool, currentCreateSelectionMode answers the stored initial mode, which
    // is already the new one.
    if (!activated) setCurrentSubtool(nullptr);
    ignoresCurrentCreateSelectionModeChange_ = false;
    if (delegate()) delegate()->toolDidUpdateOutputForKey(this, BTCurrentCreateSelectionModeKey);
    // Comes after the did notice, so the host has its pair complete before the tool goes inactive.
    // The base version is enough because no subtool is left to shut down.
    if (!currentSubtool()) BTTool::performDeactivate();
}

double BTCreateSelectionTool::tolerance() const { return lassoTool_->tolerance(); }
void BTCreateSelectionTool::setTolerance(double tolerance) { lassoTool_->setTolerance(tolerance); }
plat::Path* BTCreateSelectionTool::selectionShapePrototypePath() const
{
    return shapeTool_->selectionShapePrototypePath();
}
void BTCreateSelectionTool::setSelectionShapePrototypePath(plat::Path* path)
{
    shapeTool_->setSelectionShapePrototypePath(path);
}
double BTCreateSelectionTool::alternateProportion() const { return shapeTool_->alternateProportion(); }
void BTCreateSelectionTool::setAlternateProportion(double proportion)
{
    shapeTool_->setAlternateProportion(proportion);
}
double BTCreateSelectionTool::defaultAlternateProportion() const
{
    return shapeTool_->valueForKey("defaultAlternateProportion").asDouble();
}
bool BTCreateSelectionTool::isProportionalModePrimary() const { return shapeTool_->proportionalModePrimary(); }
void BTCreateSelectionTool::setProportionalModePrimary(bool flag) { shapeTool_->setProportionalModePrimary(flag); }
bool BTCreateSelectionTool::defaultProportionalModePrimary() const
{
    return shapeTool_->valueForKey("defaultProportionalModePrimary").asBool();
}
std::string BTCreateSelectionTool::finalizingCreateSelectionMode() const
{
    return lassoTool_->finalizingCreateSelectionMode();
}
void BTCreateSelectionTool::setFinalizingCreateSelectionMode(const std::string& mode)
{
    lassoTool_->setFinalizingCreateSelectionMode(mode);
}
uint64_t BTCreateSelectionTool::lassoSwitchingOption() const { return lassoTool_->lassoSwitchingOption(); }
void BTCreateSelectionTool::setLassoSwitchingOption(uint64_t option) { lassoTool_->setLassoSwitchingOption(option); }
uint64_t BTCreateSelectionTool::magicSwitchingOption() const { return lassoTool_->magicSwitchingOption(); }
void BTCreateSelectionTool::setMagicSwitchingOption(uint64_t option) { lassoTool_->setMagicSwitchingOption(option); }
void BTCreateSelectionTool::setInitialSelectionPath(plat::Path* path) { lassoTool_->setInitialSelectionPath(path); }
void BTCreateSelectionTool::setSelectionStartPoint(const plat::Value& point)
{
    // Goes to the lasso even while the shape subtool is current.
    lassoTool_->setSelectionStartPoint(point);
}

std::vector<std::string> BTCreateSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    keys.insert(keys.end(),
        { "initialCreateSelectionMode", "tolerance", "selectionShapePrototypePath", "alternateProportion",
            "proportionalModePrimary" });
    const auto& cursors = cursorKeys();
    keys.insert(keys.end(), cursors.begin(), cursors.end());
    keys.push_back("finalizingCreateSelectionMode");
    return keys;
}

std::vector<std::string> BTCreateSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(),
        { BTSelectionStartPointKey, BTSelectionPathKey, BTCurrentCreateSelectionModeKey, BTInitialSelectionPathKey });
    return keys;
}

// MARK: - Outputs

BTTool* BTCreateSelectionTool::subtoolForMode(const std::string& mode) const
{
    // Every mode other than the shape mode falls to the lasso, an unknown name included.
    return mode == BTShapeCreateSelectionMode ? static_cast<BTTool*>(shapeTool_.get()) : lassoTool_.get();
}

std::string BTCreateSelectionTool::currentCreateSelectionMode() const
{
    if (currentSubtool() == shapeTool_.get()) return BTShapeCreateSelectionMode;
    // The running lasso is asked because its mode can move away from the initial one; passOn
    // forwards its notices of that.
    if (currentSubtool() == lassoTool_.get()) return lassoTool_->currentCreateSelectionMode();
    return initialCreateSelectionMode_;
}

plat::Ref<plat::Path> BTCreateSelectionTool::selectionPath()
{
    // Without a current subtool, the one the initial mode would pick answers, so the output can be
    // read before activation and after deactivation as well.
    BTTool* subtool = currentSubtool() ? currentSubtool() : subtoolForMode(initialCreateSelectionMode_);
    if (subtool == shapeTool_.get()) return shapeTool_->selectionPath();
    return plat::Ref<plat::Path>(lassoTool_->selectionPath());
}

plat::Value BTCreateSelectionTool::selectionStartPoint() const
{
    BTTool* subtool = currentSubtool() ? currentSubtool() : subtoolForMode(initialCreateSelectionMode_);
    return subtool == shapeTool_.get() ? shapeTool_->selectionStartPoint() : lassoTool_->selectionStartPoint();
}

plat::Ref<plat::Path> BTCreateSelectionTool::initialSelectionPath()
{
    // A shape has no starting outline besides itself.
    BTTool* subtool = currentSubtool() ? currentSubtool() : subtoolForMode(initialCreateSelectionMode_);
    // Matches passOn, which announces the initial outline along with the outline when a shape
    // reports.
    if (subtool == shapeTool_.get()) return shapeTool_->selectionPath();
    return plat::Ref<plat::Path>(lassoTool_->initialSelectionPath());
}

// MARK: - Tool

bool BTCreateSelectionTool::activateSubtool(BTTool* subtool)
{
    (void)subtool->setWorkImage(workImage());
    // The surroundings are set before activation, so the subtool starts with this tool's present
    // state. The result of setting the image is dropped; success is judged by the activation
    // itself.
    subtool->setWorkPasteboard(workPasteboard());
    subtool->setReferenceCGContext(referenceCGContext());
    subtool->setViewInvalidationEnabled(isViewInvalidationEnabled());
    return subtool->activateWithDelegateInView(this, view());
}

bool BTCreateSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    BTTool* subtool = subtoolForMode(initialCreateSelectionMode_);
    // A mode set while inactive was stored here without telling the lasso, so it is passed on now.
    if (subtool == lassoTool_.get()) lassoTool_->setInitialCreateSelectionMode(initialCreateSelectionMode_);
    // Set before the activation, since passOn drops notices from a subtool that is not current and
    // one may report while starting.
    setCurrentSubtool(subtool);
    if (!activateSubtool(subtool)) {
        // Takes back the base activation above, so a failed start leaves no current subtool
        // behind.
        setCurrentSubtool(nullptr);
        BTTool::performDeactivate();
        return false;
    }
    return true;
}

void BTCreateSelectionTool::performDeactivate()
{
    if (BTTool* subtool = currentSubtool()) {
        // Cleared first, unlike in a mode switch: notices the subtool sends while it shuts down
        // are then dropped by passOn.
        setCurrentSubtool(nullptr);
        subtool->deactivate();
    }
    BTTool::performDeactivate();
}

std::string BTCreateSelectionTool::currentStage() const
{
    return currentSubtool() ? currentSubtool()->currentStage() : std::string(BTWaitingToolStage);
}

std::set<std::string> BTCreateSelectionTool::activeFeedbackLayers()
{
    return currentSubtool() ? currentSubtool()->activeFeedbackLayers() : std::set<std::string>();
}

bool BTCreateSelectionTool::isFeedbackLayerActive(const std::string& layer)
{
    return currentSubtool() && currentSubtool()->isFeedbackLayerActive(layer);
}

std::vector<const plat::Protocol*> BTCreateSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTCreateSelectionTool::changeWorkImageTo(plat::Object* image)
{
    // Both subtools follow, the idle one too, so a later mode switch finds the same image in
    // either. The three change methods below work the same way.
    BTTool::changeWorkImageTo(image);
    (void)shapeTool_->setWorkImage(image);
    (void)lassoTool_->setWorkImage(image);
}

void BTCreateSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    shapeTool_->setWorkPasteboard(pasteboard);
    lassoTool_->setWorkPasteboard(pasteboard);
}

void BTCreateSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    shapeTool_->setReferenceCGContext(context);
    lassoTool_->setReferenceCGContext(context);
}

void BTCreateSelectionTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    shapeTool_->setViewInvalidationEnabled(flag);
    lassoTool_->setViewInvalidationEnabled(flag);
}

// MARK: - Host of the subtools

BTImageViewTransformer* BTCreateSelectionTool::imageViewTransformerForTool(BTTool* tool)
{
    // The host deals with this tool and not its subtools, so it is asked on behalf of this one. A
    // subtool that is not current gets null.
    return isCurrentSubtool(tool) && delegate() ? delegate()->imageViewTransformerForTool(this) : nullptr;
}

void BTCreateSelectionTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }

// The undo of a creation is the host's: the subtools register none.
plat::UndoManager* BTCreateSelectionTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }

void BTCreateSelectionTool::passOn(
    void (BTToolDelegate::*notice)(BTTool*, const std::string&), BTTool* tool, const std::string& key, bool heldBack)
{
    if (!isCurrentSubtool(tool) || !delegate()) return;
    // A key outside the four handled here is dropped. A path notice from the shape subtool becomes
    // two, for the outline and then for the initial outline, while one from the lasso stays one.
    if (key == BTSelectionPathKey) {
        (delegate()->*notice)(this, BTSelectionPathKey);
        // A shape's outline is also where it started.
        if (tool == shapeTool_.get() && delegate()) (delegate()->*notice)(this, BTInitialSelectionPathKey);
    } else if (key == BTCurrentCreateSelectionModeKey) {
        // Held back during setInitialCreateSelectionMode, which sends this notice itself.
        if (!heldBack) (delegate()->*notice)(this, key);
    } else if (key == BTSelectionStartPointKey || key == BTInitialSelectionPathKey) {
        (delegate()->*notice)(this, key);
    }
}

void BTCreateSelectionTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    passOn(&BTToolDelegate::toolWillUpdateOutputForKey, tool, key, ignoresCurrentCreateSelectionModeChange_);
}

void BTCreateSelectionTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    passOn(&BTToolDelegate::toolDidUpdateOutputForKey, tool, key, ignoresCurrentCreateSelectionModeChange_);
}

void BTCreateSelectionTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    // Finalize notices are not held back, since the mode switch sends a will and a did notice but
    // no finalize.
    passOn(&BTToolDelegate::toolDidFinalizeOutputForKey, tool, key, false);
}

// The subtools' image change notices stop at these empty overrides, so the host hears of none
// through this tool.
void BTCreateSelectionTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateSelectionTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateSelectionTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateSelectionTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateSelectionTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTCreateSelectionTool::toolDidEndChangingImageContinuously(BTTool*) { }
