#include "paintkit/paint/BTBrushTool.h"

#include "paintkit/core/BTImage.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushRandom.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

BTBrushTool::BTBrushTool()
    : padCache_(std::make_unique<BTBrushPadCache>())
{
}

BTBrushTool::~BTBrushTool() = default;

// MARK: Consumers

void BTBrushTool::startRecordTouchesWithConsumer(plat::Object* consumer) { touchConsumers_.start(consumer); }

void BTBrushTool::stopRecordTouchesWithConsumer(plat::Object* consumer) { touchConsumers_.stop(consumer); }

// MARK: Recording

plat::Rect BTBrushTool::recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(
    const plat::Point*, uint64_t, bool, double, BTBrushTouchConsumer*)
{
    return {};
}

plat::Rect BTBrushTool::BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
    plat::Point, plat::Point, bool, double, BTBrushTouchConsumer*, bool)
{
    return {};
}

void BTBrushTool::BTBrushTool_recordTouch(const BTBrushTouch&) { }

void BTBrushTool::BTBrushTool_drawToPointWithPressure(plat::Point, double) { }

double BTBrushTool::BTBrushTool_randomFactor() { return double(BTBrushRandom() % 10000) * 0.0001; }

// MARK: The tool

std::vector<std::string> BTBrushTool::outputKeys() const { return { "color", "alternateColor" }; }

std::vector<const plat::Protocol*> BTBrushTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}

bool BTBrushTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}

std::string BTBrushTool::currentStage() const { return isDrawing_ ? BTDrawingToolStage : BTWaitingToolStage; }

bool BTBrushTool::mouseDown(plat::Event*) { return false; }

bool BTBrushTool::flagsChanged(plat::Event*) { return false; }

void BTBrushTool::performDeactivate()
{
    if (touchTimer_) {
        touchTimer_->invalidate();
        touchTimer_ = nullptr;
    }
    isDrawing_ = false;
    BTTool::performDeactivate();
}

// MARK: BTMouseTracker

void BTBrushTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTBrushTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTBrushTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTBrushTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTBrushTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTBrushTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTBrushTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }
