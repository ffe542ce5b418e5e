// The painting tools under hosts that answer less than the plain tool view: one that deactivates
// the tool from inside the stage report a press sends, and one with no undo manager. Each of the
// six tools is a row of one table.
#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTBrushTool.h"
#include "paintkit/paint/BTDraw3DShapeTool.h"
#include "paintkit/paint/BTDrawLineTool.h"
#include "paintkit/paint/BTDrawShapeTool.h"
#include "paintkit/paint/BTFillTool.h"
#include "paintkit/paint/BTPencilTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>

using namespace plat;
using painttest::mouse;
using painttest::TimedEvents;

namespace {

constexpr int kPaintToolsHostWidth = 64, kPaintToolsHostHeight = 48;

// A tool view that can deactivate the tool when it reports its first stage, and can answer no
// undo manager.
class TestHost : public BTToolView {
public:
    using BTToolView::BTToolView;
    bool deactivatesAtFirstStage = false, withoutUndo = false;
    int stageReports = 0;

    UndoManager* undoManager() override { return withoutUndo ? nullptr : BTToolView::undoManager(); }
    bool toolDidFinalizeStageWithEventNextStage(
        BTTool* tool, const std::string& stage, Event* event, const std::string& nextStage) override
    {
        ++stageReports;
        const bool answer = BTToolView::toolDidFinalizeStageWithEventNextStage(tool, stage, event, nextStage);
        if (deactivatesAtFirstStage && tool == currentTool() && tool->isActive()) tool->deactivate();
        return answer;
    }
};

// A white bitmap shown by a TestHost.
struct HostedCanvas {
    Ref<BTCGBitmapLayer> bitmap
        = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kPaintToolsHostWidth, kPaintToolsHostHeight));
    Ref<TestHost> host = make<TestHost>(Rect(0, 0, kPaintToolsHostWidth, kPaintToolsHostHeight));

    HostedCanvas()
    {
        std::memset(bitmap->mutableImageBytes(), 0xFF, size_t(bitmap->imageBytesPerRow()) * kPaintToolsHostHeight);
        host->setImageImageProperties(bitmap.get(), Value());
    }
    ~HostedCanvas()
    {
        host->setCurrentToolForceSwitch(nullptr, true);
        TimedEvents::clear();
    }
    std::vector<uint8_t> bytes() const { return painttest::workBytes(*bitmap); }

    // A press at (10.5, 10.5), drags to (30.5, 25.5) and (40.5, 30.5), a release there. Answers
    // how long the virtual clock ran (0 when no tracking loop ran).
    double drag()
    {
        TimedEvents events;
        events.at(0.02, mouse(EventType::LeftMouseDragged, { 30.5, 25.5 }));
        events.at(0.04, mouse(EventType::LeftMouseDragged, { 40.5, 30.5 }));
        events.at(0.06, mouse(EventType::LeftMouseUp, { 40.5, 30.5 }));
        host->mouseDown(events.now(mouse(EventType::LeftMouseDown, { 10.5, 10.5 })).get());
        return events.elapsed();
    }
    // The drag, then (for the three-dimensional shape) a click that places the second face.
    double gesture(bool secondFace)
    {
        const double elapsed = drag();
        if (!secondFace) return elapsed;
        host->currentTool()->mouseMoved(mouse(EventType::MouseMoved, { 50.5, 40.5 }).get());
        TimedEvents events;
        events.at(0.02, mouse(EventType::LeftMouseUp, { 50.5, 40.5 }));
        host->mouseDown(events.now(mouse(EventType::LeftMouseDown, { 50.5, 40.5 })).get());
        return elapsed;
    }
};

struct PaintToolsHostRow {
    const char* name;
    std::function<Ref<BTTool>()> make;
    bool secondFace = false;
    // The bucket fills at the press and reports its stage after: deactivated there, it has
    // already made its one step.
    bool worksBeforeItsReport = false;
};

// A tool of the class with its defaults.
template <class Tool> Ref<BTTool> fresh()
{
    auto tool = make<Tool>();
    tool->setDefaults();
    return tool;
}

std::vector<PaintToolsHostRow> paintToolsHostRows()
{
    return {
        { "brush",
            [] {
                Ref<BTTool> brush = fresh<BTBrushTool>();
                plat::objectCast<BTBrushTool>(brush.get())->setColor(Color::createDeviceRGB(1, 0, 0, 1).get());
                return brush;
            } },
        { "pencil", fresh<BTPencilTool> },
        { "bucket", fresh<BTFillTool>, false, true },
        { "shape", fresh<BTDrawShapeTool> },
        { "line", fresh<BTDrawLineTool> },
        { "3D shape", fresh<BTDraw3DShapeTool>, true },
    };
}

} // namespace

TEST(PaintToolsHost, AToolDeactivatedInsideTheStageReportStopsBeforeTracking)
{
    for (const PaintToolsHostRow& row : paintToolsHostRows()) {
        AutoreleasePool pool;
        HostedCanvas canvas;
        Ref<BTTool> tool = row.make();
        ASSERT_TRUE(canvas.host->setCurrentToolForceSwitch(tool.get(), false)) << row.name;
        const std::vector<uint8_t> white = canvas.bytes();
        canvas.host->deactivatesAtFirstStage = true;
        const double elapsed = canvas.drag();

        EXPECT_GT(canvas.host->stageReports, 0) << row.name;
        EXPECT_FALSE(tool->isActive()) << row.name;
        EXPECT_FALSE(tool->isTracking()) << row.name;
        // No tracking loop ran: the clock never moved on to the queued drags.
        EXPECT_EQ(elapsed, 0) << row.name;
        if (row.worksBeforeItsReport) {
            EXPECT_NE(canvas.bytes(), white) << row.name;
            UndoManager* undo = canvas.host->BTToolView::undoManager();
            ASSERT_TRUE(undo->canUndo()) << row.name;
            undo->undo();
        }
        EXPECT_EQ(canvas.bytes(), white) << row.name;
        EXPECT_FALSE(canvas.host->BTToolView::undoManager()->canUndo()) << row.name;
    }
}

TEST(PaintToolsHost, WithoutAnUndoManagerEveryToolStillPaints)
{
    for (const PaintToolsHostRow& row : paintToolsHostRows()) {
        AutoreleasePool pool;
        HostedCanvas canvas;
        canvas.host->withoutUndo = true;
        Ref<BTTool> tool = row.make();
        ASSERT_TRUE(canvas.host->setCurrentToolForceSwitch(tool.get(), false)) << row.name;
        const std::vector<uint8_t> white = canvas.bytes();
        canvas.gesture(row.secondFace);

        EXPECT_NE(canvas.bytes(), white) << row.name;
        EXPECT_FALSE(canvas.host->BTToolView::undoManager()->canUndo()) << row.name;
        EXPECT_TRUE(tool->isActive()) << row.name;
    }
}
