#include "paintkit/selection/BTModifySelectionTool.h"

#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(
    BTModifySelectionTool, "BTModifySelectionTool", [](plat::Class& c) { c.adopt(BTMouseTracker::protocol()); })

BTModifySelectionTool::BTModifySelectionTool() = default;
BTModifySelectionTool::~BTModifySelectionTool() = default;

const std::vector<std::string>& BTModifySelectionTool::cursorKeys()
{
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

plat::Cursor* BTModifySelectionTool::cursorForKey(const std::string&) { return nullptr; }
void BTModifySelectionTool::setCursorForKey(plat::Cursor*, const std::string&) { }
plat::Ref<plat::Cursor> BTModifySelectionTool::defaultCursorForKey(const std::string&) const { return nullptr; }

void BTModifySelectionTool::setSelectionPath(plat::Path* path)
{
    selectionPath_ = path && !path->isEmpty() ? path->copy() : nullptr;
}
void BTModifySelectionTool::setSelectionAffineTransform(const plat::Value& transform)
{
    selectionAffineTransform_ = baseSelectionAffineTransform_
        = transform.isNull() ? plat::AffineTransform {} : transform.asTransform();
}
void BTModifySelectionTool::setSelectionFlippedHorizontally(bool flag)
{
    isSelectionFlippedHorizontally_ = isBaseSelectionFlippedHorizontally_ = flag;
}

std::vector<std::string> BTModifySelectionTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTModifySelectionTool::outputKeys() const { return BTTool::outputKeys(); }

void BTModifySelectionTool::moveSelectionBy(plat::Size) { }
void BTModifySelectionTool::rotateSelectionAboutCenterBy(double) { }
void BTModifySelectionTool::scaleSelectionAboutCenterBy(plat::Size) { }
void BTModifySelectionTool::flipSelectionVertically() { }
void BTModifySelectionTool::flipSelectionHorizontally() { }
void BTModifySelectionTool::posttransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform&, bool)
{
}
void BTModifySelectionTool::pretransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform&, bool)
{
}
void BTModifySelectionTool::setSelectionAffineTransformFlippingHorizontally(const plat::AffineTransform&, bool) { }
void BTModifySelectionTool::setSelectionAffineTransformFlippedHorizontally(const plat::AffineTransform&, bool) { }

void BTModifySelectionTool::finalize(plat::Object*) { }
void BTModifySelectionTool::reset(plat::Object*) { }
void BTModifySelectionTool::unrotate(plat::Object*) { }
void BTModifySelectionTool::unscale(plat::Object*) { }
void BTModifySelectionTool::unflip(plat::Object*) { }

int BTModifySelectionTool::selectionPartAtImagePoint(plat::Point) { return 0; }

bool BTModifySelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
void BTModifySelectionTool::performDeactivate() { BTTool::performDeactivate(); }
std::string BTModifySelectionTool::currentStage() const { return BTWaitingToolStage; }
bool BTModifySelectionTool::mouseDown(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTModifySelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return nullptr;
}
std::vector<std::string> BTModifySelectionTool::activeFeedbackLayersForDrawing() { return {}; }
std::set<std::string> BTModifySelectionTool::activeFeedbackLayers() { return {}; }
bool BTModifySelectionTool::isFeedbackLayerActive(const std::string&) { return false; }
void BTModifySelectionTool::draw_BTSelectionFeedbackLayer_Rect(const plat::Rect&) { }
std::set<std::string> BTModifySelectionTool::allUndoCategories() const { return { BTSelectionUndoCategory }; }

void BTModifySelectionTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTModifySelectionTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTModifySelectionTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTModifySelectionTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTModifySelectionTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTModifySelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTModifySelectionTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

void BTModifySelectionTool::BTModifySelectionTool_setBaseSelectionAffineTransformSelectionAffineTransform(
    const plat::AffineTransform&, const plat::AffineTransform&)
{
}
void BTModifySelectionTool::
    BTModifySelectionTool_setBaseSelectionAffineTransformHorizontalFlipSelectionAffineTransformHorizontalFlip(
        const plat::AffineTransform&, bool, const plat::AffineTransform&, bool)
{
}
void BTModifySelectionTool::BTModifySelectionTool_setBaseSelectionFlippedHorizontallySelectionFlippedHorizontally(
    bool, bool)
{
}
