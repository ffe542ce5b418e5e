#include "paintkit/selection/BTSelectionTool.h"

#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTSelectionTool, "BTSelectionTool")

BTSelectionTool::BTSelectionTool()
    : createSelectionTool_(plat::make<BTCreateSelectionTool>())
    , modifySelectionTool_(plat::make<BTModifySelectionTool>())
{
}

const std::vector<std::string>& BTSelectionTool::cursorKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> list = BTCreateSelectionTool::cursorKeys();
        const auto& modify = BTModifySelectionTool::cursorKeys();
        list.insert(list.end(), modify.begin(), modify.end());
        return list;
    }();
    return keys;
}

plat::Cursor* BTSelectionTool::cursorForKey(const std::string&) { return nullptr; }
void BTSelectionTool::setCursorForKey(plat::Cursor*, const std::string&) { }
plat::Ref<plat::Cursor> BTSelectionTool::defaultCursorForKey(const std::string&) const { return nullptr; }

std::string BTSelectionTool::initialCreateSelectionMode() const
{
    return isSelectionCreationEnabled_ ? createSelectionTool_->initialCreateSelectionMode() : std::string();
}
void BTSelectionTool::setInitialCreateSelectionMode(const std::string&) { }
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
void BTSelectionTool::setTolerance(double) { }
void BTSelectionTool::setSelectionPath(plat::Path*) { }
void BTSelectionTool::setSelectionAffineTransform(const plat::Value& transform)
{
    modifySelectionTool_->setSelectionAffineTransform(transform);
}
void BTSelectionTool::setSelectionFlippedHorizontally(bool flag)
{
    modifySelectionTool_->setSelectionFlippedHorizontally(flag);
}

std::vector<std::string> BTSelectionTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTSelectionTool::outputKeys() const { return BTTool::outputKeys(); }

std::string BTSelectionTool::currentCreateSelectionMode() const
{
    return isSelectionCreationEnabled_ ? createSelectionTool_->currentCreateSelectionMode() : std::string();
}
plat::Ref<plat::Path> BTSelectionTool::selectionPath() { return nullptr; }
plat::Value BTSelectionTool::selectionAffineTransform() const { return {}; }
bool BTSelectionTool::isSelectionFlippedHorizontally() const { return false; }

void BTSelectionTool::selectAllArea(plat::Object*) { }
bool BTSelectionTool::validateAction_selectAllArea() { return false; }
void BTSelectionTool::finalize(plat::Object*) { }
bool BTSelectionTool::validateAction_finalize() { return false; }
void BTSelectionTool::moveSelectionBy(plat::Size) { }
void BTSelectionTool::rotateSelectionAboutCenterBy(double) { }
void BTSelectionTool::scaleSelectionAboutCenterBy(plat::Size) { }
void BTSelectionTool::flipSelectionVertically() { }
void BTSelectionTool::flipSelectionHorizontally() { }
void BTSelectionTool::posttransformSelectionUsingAffineTransformFlippingHorizontally(const plat::AffineTransform&, bool)
{
}
void BTSelectionTool::pretransformSelectionUsingAffineTransformFlippingHorizontally(const plat::AffineTransform&, bool)
{
}
void BTSelectionTool::setSelectionAffineTransformFlippingHorizontally(const plat::AffineTransform&, bool) { }
void BTSelectionTool::setSelectionAffineTransformFlippedHorizontally(const plat::AffineTransform&, bool) { }

bool BTSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
void BTSelectionTool::performDeactivate() { BTTool::performDeactivate(); }
std::string BTSelectionTool::currentStage() const { return BTWaitingToolStage; }
bool BTSelectionTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t) { return nullptr; }
std::set<std::string> BTSelectionTool::allUndoCategories() const { return { BTSelectionUndoCategory }; }
void BTSelectionTool::removeAllUndoActionsFromManager(plat::UndoManager* undoManager)
{
    BTTool::removeAllUndoActionsFromManager(undoManager);
}
void BTSelectionTool::removeAllUndoActionsFromManagerCategory(
    plat::UndoManager* undoManager, const std::string& category)
{
    BTTool::removeAllUndoActionsFromManagerCategory(undoManager, category);
}
std::vector<const plat::Protocol*> BTSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTSelectionTool::
    BTSelectionTool_setSelectionWithPathAffineTransformFlippedHorizontallyStartPointInitialPathFinalizingCreateSelectionMode(
        plat::Path*, const plat::Value&, bool, const plat::Value&, plat::Path*, const std::string&)
{
}
void BTSelectionTool::BTSelectionTool_clearSelection() { }
void BTSelectionTool::BTSelectionTool_setSelectionPath(plat::Path*) { }
bool BTSelectionTool::BTSelectionTool_switchToCreateSelectionTool() { return false; }
void BTSelectionTool::BTSelectionTool_resetCreateSelectionInfo() { }

void BTSelectionTool::changeWorkImageTo(plat::Object* image) { BTTool::changeWorkImageTo(image); }
void BTSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}
void BTSelectionTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }
