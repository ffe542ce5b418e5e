#include "paintkit/selection/BTCreateLassoSelectionTool.h"

#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTCreateLassoSelectionTool, "BTCreateLassoSelectionTool")

BTCreateLassoSelectionTool::BTCreateLassoSelectionTool()
    : initialCreateSelectionMode_(BTMagicLassoCreateSelectionMode)
    , freeHandTool_(plat::make<BTCreateFreeHandSelectionTool>())
    , magicWandTool_(plat::make<BTCreateMagicWandSelectionTool>())
    , magicSwitchingOption_(BTCommandModifierFlag)
    , lassoSwitchingOption_(BTOptionModifierFlag)
{
}

plat::Cursor* BTCreateLassoSelectionTool::willCreateFreeHandSelectionCursor()
{
    return willCreateFreeHandSelectionCursor_.get();
}
void BTCreateLassoSelectionTool::setWillCreateFreeHandSelectionCursor(plat::Cursor* cursor)
{
    willCreateFreeHandSelectionCursor_ = cursor;
}
plat::Cursor* BTCreateLassoSelectionTool::doCreateFreeHandSelectionCursor()
{
    return doCreateFreeHandSelectionCursor_.get();
}
void BTCreateLassoSelectionTool::setDoCreateFreeHandSelectionCursor(plat::Cursor* cursor)
{
    doCreateFreeHandSelectionCursor_ = cursor;
}
plat::Cursor* BTCreateLassoSelectionTool::willCreateMagicWandSelectionCursor() const
{
    return magicWandTool_->willCreateSelectionCursor();
}
void BTCreateLassoSelectionTool::setWillCreateMagicWandSelectionCursor(plat::Cursor* cursor)
{
    magicWandTool_->setWillCreateSelectionCursor(cursor);
}
void BTCreateLassoSelectionTool::setWillCreateMagicLassoSelectionCursor(plat::Cursor* cursor)
{
    willCreateMagicLassoSelectionCursor_ = cursor;
}
void BTCreateLassoSelectionTool::setDoCreateMagicLassoSelectionCursor(plat::Cursor* cursor)
{
    doCreateMagicLassoSelectionCursor_ = cursor;
}

std::string BTCreateLassoSelectionTool::initialCreateSelectionMode() const
{
    return pendingInitialCreateSelectionMode_.value_or(initialCreateSelectionMode_);
}
void BTCreateLassoSelectionTool::setInitialCreateSelectionMode(const std::string& mode)
{
    initialCreateSelectionMode_ = mode;
}
void BTCreateLassoSelectionTool::setTolerance(double tolerance)
{
    tolerance_ = tolerance;
    magicWandTool_->setTolerance(tolerance);
}
void BTCreateLassoSelectionTool::setSelectionStartPoint(const plat::Value& point)
{
    selectionStartPointValue_ = point;
    magicWandTool_->setSelectionStartPoint(point);
}
void BTCreateLassoSelectionTool::setInitialSelectionPath(plat::Path* path) { initialSelectionPath_ = path; }
void BTCreateLassoSelectionTool::setFinalizingCreateSelectionMode(const std::string& mode)
{
    finalizingCreateSelectionMode_ = mode;
}

std::vector<std::string> BTCreateLassoSelectionTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTCreateLassoSelectionTool::outputKeys() const { return BTTool::outputKeys(); }

std::string BTCreateLassoSelectionTool::currentCreateSelectionMode() const { return initialCreateSelectionMode_; }

void BTCreateLassoSelectionTool::selectAllArea(plat::Object*) { }
void BTCreateLassoSelectionTool::finalizeSelectionPath(plat::Object*) { }

bool BTCreateLassoSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
void BTCreateLassoSelectionTool::performDeactivate() { BTTool::performDeactivate(); }
std::string BTCreateLassoSelectionTool::currentStage() const { return BTWaitingToolStage; }
bool BTCreateLassoSelectionTool::mouseDown(plat::Event*) { return false; }
bool BTCreateLassoSelectionTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTCreateLassoSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return nullptr;
}
std::vector<const plat::Protocol*> BTCreateLassoSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

plat::Ref<plat::Path>
BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_createLassoPathWithInitialPathStartPointToleranceShouldSmooth(
    plat::Path*, plat::Point, double, bool)
{
    return nullptr;
}

plat::Object* BTCreateLassoSelectionTool::layoutGuidingContextForTool(BTTool*) { return nullptr; }
BTMouseTracker* BTCreateLassoSelectionTool::mouseTrackingDelegateForTool(BTTool*) { return nullptr; }
BTImageViewTransformer* BTCreateLassoSelectionTool::imageViewTransformerForTool(BTTool*) { return nullptr; }
plat::UndoManager* BTCreateLassoSelectionTool::toolWillSetUndoActionName(BTTool*, const std::string&)
{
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
    BTTool*, const std::string&, plat::Event*, const std::string&)
{
    return false;
}
void BTCreateLassoSelectionTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }
void BTCreateLassoSelectionTool::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }
void BTCreateLassoSelectionTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTCreateLassoSelectionTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateLassoSelectionTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTCreateLassoSelectionTool::toolDidEndChangingImageContinuously(BTTool*) { }
void BTCreateLassoSelectionTool::toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) { }

void BTCreateLassoSelectionTool::changeWorkImageTo(plat::Object* image) { BTTool::changeWorkImageTo(image); }
void BTCreateLassoSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTCreateLassoSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}
void BTCreateLassoSelectionTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
}

BTTool* BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(bool)
{
    return nullptr;
}
bool BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_isInFreeHandMode() const { return false; }
void BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_synchronizeWithFreeHandMode() { }
void BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_synchronizeSubtool(BTTool*) { }
void BTCreateLassoSelectionTool::BTCreateLassoSelectionTool_flagsChanged(plat::Event*) { }
