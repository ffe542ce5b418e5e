// The tool view in a real window under the test X server: tracking zones, the tool's cursor, and
// a shape selection dragged out with XTest.
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTCreateShapeSelectionTool.h"
#include "paintkit/core/BTToolView.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;

namespace {

// Counts the crossings of its visible zone and keeps the selection the tool finalises.
class WatchedToolView : public BTToolView {
public:
    using BTToolView::BTToolView;
    int entered = 0, exited = 0;
    std::vector<Rect> finalPaths;
    void mouseEntered(Event* event) override
    {
        ++entered;
        BTToolView::mouseEntered(event);
    }
    void mouseExited(Event* event) override
    {
        ++exited;
        BTToolView::mouseExited(event);
    }
    void toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key) override
    {
        auto* shape = objectCast<BTCreateShapeSelectionTool>(tool);
        if (shape && tool == currentTool() && key == "selectionPath")
            if (Ref<Path> path = shape->selectionPath()) finalPaths.push_back(path->pathBoundingBox());
    }
};

struct Scene {
    Ref<plat::Window> window;
    Ref<WatchedToolView> view;
    Ref<BTCreateShapeSelectionTool> tool = make<BTCreateShapeSelectionTool>();
};

// A titled (key) window of 300 × 200 with the tool view at (50, 40) showing a 120 × 90 picture.
Scene makeScene()
{
    Scene s;
    s.window = plat::Window::create(Rect(100, 300, 300, 200), WindowStyle::Titled);
    if (!s.window) return s;
    s.view = make<WatchedToolView>(Rect(50, 40, 10, 10));
    s.view->setImageImageProperties(BTCGBitmapLayer::workingBitmapLayerWithSize(Size(120, 90)).get(), Value());
    s.window->contentView()->addSubview(s.view.get());
    s.tool->setDefaults();
    s.view->setCurrentToolForceSwitch(s.tool.get(), false);
    return s;
}

void movePointer(const Scene& s, Point inView)
{
    int x, y;
    rootPoint(s.window->convertBaseToScreen(s.view->convertPointToView(inView, nullptr)), x, y);
    XTestFakeMotionEvent(xDisplay(), -1, x, y, 0);
    XFlush(xDisplay());
}

void movePointerAway()
{
    XTestFakeMotionEvent(xDisplay(), -1, 1200, 20, 0);
    XFlush(xDisplay());
}

} // namespace

TEST(ToolViewWindow, ADragWithXTestMakesOneShapeSelectionStepAndTheCrosshairShowsOnlyOverTheView)
{
    movePointerAway();
    Scene s = makeScene();
    ASSERT_TRUE(s.window);
    s.window->makeKeyAndOrderFront();
    ASSERT_TRUE(showAndWait(*s.window));
    size_t depth = plat::Cursor::stackDepth();
    // Handing the picture to the tool is no undo step: the drag makes the only one.
    EXPECT_EQ(s.view->undoManager()->undoGroupCount(), 0u);

    movePointer(s, Point(10.5, 10.5));
    ASSERT_TRUE(runUntil([&] { return s.view->isInVisibleZoneAndActive(); }));
    EXPECT_EQ(plat::Cursor::currentCursor(), plat::Cursor::crosshairCursor());
    EXPECT_EQ(plat::Cursor::stackDepth(), depth + 1);

    Display* d = xDisplay();
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    movePointer(s, Point(40.5, 20.5));
    movePointer(s, Point(60.5, 30.5));
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return !s.view->finalPaths.empty(); }));
    // The picked pixels (10, 10) and (60, 30), both covered whole (root pixels name a pixel's
    // top-left corner, so the rows may be one off).
    Rect path = s.view->finalPaths.back();
    EXPECT_EQ(path.origin.x, 10);
    EXPECT_NEAR(path.origin.y, 10, 1);
    EXPECT_EQ(path.size, Size(51, 21));
    EXPECT_EQ(s.view->finalPaths.size(), 1u);
    // The event's undo group closes when the run loop comes round.
    ASSERT_TRUE(runUntil([&] { return s.view->undoManager()->undoGroupCount() == 1; }));
    EXPECT_EQ(s.view->undoManager()->undoActionName(), "Create Shape Selection");

    // Still over the view: the crosshair, pushed once.
    EXPECT_EQ(plat::Cursor::currentCursor(), plat::Cursor::crosshairCursor());
    EXPECT_EQ(plat::Cursor::stackDepth(), depth + 1);
    // Over the window beside the view: the view's cursor is gone.
    movePointer(s, Point(-30, 5));
    ASSERT_TRUE(runUntil([&] { return !s.view->isInVisibleZoneAndActive(); }));
    EXPECT_NE(plat::Cursor::currentCursor(), plat::Cursor::crosshairCursor());
    EXPECT_EQ(plat::Cursor::stackDepth(), depth);
    // Back in: one push for the new visit.
    movePointer(s, Point(5, 5));
    ASSERT_TRUE(runUntil([&] { return s.view->isInVisibleZoneAndActive(); }));
    EXPECT_EQ(plat::Cursor::stackDepth(), depth + 1);
    movePointer(s, Point(-30, 5));
    ASSERT_TRUE(runUntil([&] { return !s.view->isInVisibleZoneAndActive(); }));
    movePointerAway();
    s.window->close();
}

TEST(ToolViewWindow, AZoneMovedAwayFromThePointerPostsOneExitedEvenWhenAskedTwice)
{
    movePointerAway();
    Scene s = makeScene();
    ASSERT_TRUE(s.window);
    s.window->makeKeyAndOrderFront();
    ASSERT_TRUE(showAndWait(*s.window));
    movePointer(s, Point(5, 5));
    ASSERT_TRUE(runUntil([&] { return s.view->isInVisibleZoneAndActive(); }));
    int exitedBefore = s.view->exited;

    // Scrolled within the window with the pointer still inside: no crossing.
    s.view->setFrameOrigin(Point(48, 38));
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(s.view->exited, exitedBefore);

    // Moved twice, away from the pointer, before the run loop comes round: one exited event.
    s.view->setFrameOrigin(Point(150, 100));
    s.view->setFrameOrigin(Point(160, 110));
    ASSERT_TRUE(runUntil([&] { return s.view->exited > exitedBefore; }));
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(s.view->exited, exitedBefore + 1);
    EXPECT_FALSE(s.view->isInVisibleZoneAndActive());
    movePointerAway();
    s.window->close();
}

TEST(ToolViewWindow, NoticesFromAToolThatIsNotCurrentRedrawNothing)
{
    Scene s = makeScene();
    ASSERT_TRUE(s.window);
    ASSERT_TRUE(showAndWait(*s.window));
    ASSERT_FALSE(s.view->needsDisplay());
    auto old = make<BTCreateShapeSelectionTool>();
    s.view->toolDidChangeImageInRect(old.get(), Rect(0, 0, 20, 20));
    s.view->toolDidReplaceImageWithEffectiveChangeInRect(old.get(), Rect(0, 0, 20, 20));
    EXPECT_FALSE(s.view->needsDisplay());
    s.view->toolDidChangeImageInRect(s.tool.get(), Rect(0, 0, 20, 20));
    EXPECT_TRUE(s.view->needsDisplay());
    s.window->close();
}
