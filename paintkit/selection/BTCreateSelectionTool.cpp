#include "paintkit/selection/BTCreateSelectionTool.h"

#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTCreateSelectionTool, "BTCreateSelectionTool")

BTCreateSelectionTool::BTCreateSelectionTool()
    : shapeTool_(plat::make<BTCreateShapeSelectionTool>())
    , lassoTool_(plat::make<BTCreateLassoSelectionTool>())
{
    initialCreateSelectionMode_ = lassoTool_->initialCreateSelectionMode();
}

const std::vector<std::string>& BTCreateSelectionTool::cursorKeys()
{
    static const std::vector<std::string> keys { "willCreateFreeHandSelectionCursor", "doCreateFreeHandSelectionCursor",
        "willCreateMagicWandSelectionCursor", "willCreateMagicLassoSelectionCursor",
        "doCreateMagicLassoSelectionCursor", "willCreateShapeSelectionCursor", "doCreateShapeSelectionCursor" };
    return keys;
}

plat::Cursor* BTCreateSelectionTool::cursorForKey(const std::string&) const { return nullptr; }
void BTCreateSelectionTool::setCursorForKey(plat::Cursor*, const std::string&) { }
plat::Ref<plat::Cursor> BTCreateSelectionTool::defaultCursorForKey(const std::string&) const { return nullptr; }

void BTCreateSelectionTool::setInitialCreateSelectionMode(const std::string& mode)
{
    initialCreateSelectionMode_ = mode;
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
double BTCreateSelectionTool::defaultAlternateProportion() const { return shapeTool_->alternateProportion(); }
bool BTCreateSelectionTool::isProportionalModePrimary() const { return shapeTool_->proportionalModePrimary(); }
void BTCreateSelectionTool::setProportionalModePrimary(bool flag) { shapeTool_->setProportionalModePrimary(flag); }
bool BTCreateSelectionTool::defaultProportionalModePrimary() const { return false; }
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
    lassoTool_->setSelectionStartPoint(point);
}

std::vector<std::string> BTCreateSelectionTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTCreateSelectionTool::outputKeys() const { return BTTool::outputKeys(); }

std::string BTCreateSelectionTool::currentCreateSelectionMode() const { return initialCreateSelectionMode_; }
plat::Ref<plat::Path> BTCreateSelectionTool::selectionPath() { return nullptr; }
plat::Value BTCreateSelectionTool::selectionStartPoint() const { return {}; }
plat::Ref<plat::Path> BTCreateSelectionTool::initialSelectionPath() { return nullptr; }

bool BTCreateSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
void BTCreateSelectionTool::performDeactivate() { BTTool::performDeactivate(); }
std::string BTCreateSelectionTool::currentStage() const { return BTWaitingToolStage; }
std::set<std::string> BTCreateSelectionTool::activeFeedbackLayers() { return {}; }
bool BTCreateSelectionTool::isFeedbackLayerActive(const std::string&) { return false; }
std::vector<const plat::Protocol*> BTCreateSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTCreateSelectionTool::changeWorkImageTo(plat::Object* image) { BTTool::changeWorkImageTo(image); }
void BTCreateSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTCreateSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}
void BTCreateSelectionTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
}
