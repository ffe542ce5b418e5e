// A zoomed card in a scroll view, in a real window: what shows equals the scene drawn at the
// zoom; a click through the X server reaches the topmost leaf of the card view's canvas layers
// that takes the point; and the cursor a leaf answers is the one the X server shows.
#include "../deckcore/SavedStackScene.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/model/KXCursor.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ScrollView.h"
#include "tests/ui/UITestSupport.h"

#include <X11/extensions/Xfixes.h>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
using namespace savedscene;

namespace {

constexpr float kZoom = 2;

// A leaf taking the points of its rectangle (card view coordinates): it records the mouse-downs
// it gets and answers its cursor, if it has one, over the rectangle.
class RectangleLeaf : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(RectangleLeaf, KXSimpleCanvasSublayer)
public:
    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        Point point, bool, uint32_t, uint32_t, KXCanvasHitTestInfo*) override
    {
        return rectContainsPoint(area, point) ? this : nullptr;
    }
    bool handleMouseDownAtPointEventHitTestInfo(Point point, Event*, Object*) override
    {
        downs.push_back(point);
        return true;
    }
    Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(Point, bool, uint32_t, Object*, Event*) override
    {
        return cursor;
    }

    Rect area;
    Ref<KXCursor> cursor;
    std::vector<Point> downs;
};

class ZoomedCardViewWindow : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = savedAndOpened(folder.path / "Scene.kxstack");
        ASSERT_TRUE(document);
        window = plat::Window::create(Rect(100, 100, kCardWidth, kCardHeight), WindowStyle::Borderless);
        scrollView = ScrollView::create(Rect(0, 0, kCardWidth, kCardHeight));
        window->contentView()->addSubview(scrollView.get());
        view = KXCardView::create(Rect(0, 0, kCardWidth, kCardHeight));
        scrollView->setDocumentView(view.get());
    }
    void TearDown() override
    {
        for (const Ref<RectangleLeaf>& leaf : leaves) view->rootCanvasLayer()->removeSublayer(leaf.get());
        if (view->isActive()) view->deactivate();
        view->setCard(nullptr);
        scrollView->removeFromSuperview();
        window->orderOut();
        DocumentTestBase::TearDown();
    }

    KXCard* card(size_t index) { return objectCast<KXCard>(document->stack()->quorChildAtIndex(index)); }

    // Shows the card zoomed, centred as it was, and waits until the window shows it.
    void showZoomed(KXCard* shown)
    {
        view->setCard(shown);
        view->setZoomFactor(kZoom);
        view->autosizePreservingVisibleCenter();
        ASSERT_TRUE(showAndWait(*window));
        runUntil([] { return false; }, 0.2);
    }

    RectangleLeaf* addLeaf(Rect area, KXCursor* cursor = nullptr)
    {
        auto leaf = make<RectangleLeaf>();
        leaf->area = area;
        leaf->cursor = cursor;
        view->rootCanvasLayer()->addSublayer(leaf.get());
        leaves.push_back(leaf);
        return leaf.get();
    }

    // Moves the pointer over a point of the card view.
    void movePointerTo(Point inView)
    {
        int x, y;
        rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
        XTestFakeMotionEvent(xDisplay(), -1, x, y, 0);
        XFlush(xDisplay());
    }

    RenderTestScreen screen;
    Ref<KXDocumentStoring> document;
    Ref<plat::Window> window;
    Ref<ScrollView> scrollView;
    Ref<KXCardView> view;
    std::vector<Ref<RectangleLeaf>> leaves;
};

} // namespace

QUOR_DEFINE_CLASS(RectangleLeaf, "CardViewInputWindowTestRectangleLeaf")

TEST_F(ZoomedCardViewWindow, TheVisiblePartEqualsTheSceneDrawnAtTheZoom)
{
    // The second card: its painting, the group rectangle and an ellipse; no shadow or effect,
    // which are made at one pixel per point.
    showZoomed(card(1));
    EXPECT_EQ(view->frame().size, Size(kCardWidth * kZoom, kCardHeight * kZoom));
    const Pixels whole = pixelsOf(*Reference::scaled(kZoom).draw(1, sceneCards()[1]));
    auto expectShown = [&] {
        const Rect visible = scrollView->documentVisibleRect();
        SCOPED_TRACE(::testing::Message() << "visible from " << visible.origin.x << ", " << visible.origin.y);
        Pixels expected;
        expected.width = int(visible.size.width);
        expected.height = int(visible.size.height);
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                expected.rgb.push_back(whole.at(x + int(visible.origin.x), y + int(visible.origin.y)));
        EXPECT_LE(largestDifference(screenshot(*window), expected), kTolerance);
    };
    expectShown();

    // Scrolled to where a corner of the rectangle and part of the ellipse show; the window shows
    // the scrolled view without being told more (the zoom's autosizing holds screen updates only
    // while it resizes the view).
    const uint64_t before = window->screenUpdateCount();
    scrollView->contentView()->scrollToPoint(Point(200, 200));
    ASSERT_TRUE(waitForScreenUpdate(*window, before));
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(scrollView->documentVisibleRect().origin, Point(200, 200));
    expectShown();
}

TEST_F(ZoomedCardViewWindow, AClickReachesTheTopmostLeafThatTakesThePoint)
{
    showZoomed(card(1));
    view->activate();
    ASSERT_TRUE(view->rootCanvasLayer()->isRunning());
    const Rect visible = scrollView->documentVisibleRect();
    const Point topLeft = visible.origin;
    RectangleLeaf* below = addLeaf(Rect(topLeft.x + 100, topLeft.y + 100, 200, 150));
    RectangleLeaf* above = addLeaf(Rect(topLeft.x + 200, topLeft.y + 150, 200, 150));

    Display* d = xDisplay();
    // Where both lie, then where only the lower one does; at pixel centres, since the X server
    // reports the pixel's corner.
    for (Point at : { Point(topLeft.x + 250.5, topLeft.y + 200.5), Point(topLeft.x + 120.5, topLeft.y + 120.5) }) {
        movePointerTo(at);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
        ASSERT_TRUE(runUntil([&] { return below->downs.size() + above->downs.size() == 1; }));
        RectangleLeaf* hit = at.x > topLeft.x + 200 ? above : below;
        ASSERT_EQ(hit->downs.size(), 1u);
        // The point comes in the card view's coordinates, which the zoom scales.
        const Point corner(std::floor(at.x), std::floor(at.y));
        EXPECT_EQ(hit->downs[0], corner);
        EXPECT_EQ(view->convertPointFromViewSpaceToUserSpace(hit->downs[0]), Point(corner.x / kZoom, corner.y / kZoom));
        below->downs.clear();
        above->downs.clear();
    }
}

TEST_F(ZoomedCardViewWindow, TheXServerShowsTheCursorOfTheLeafUnderThePointer)
{
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(xDisplay(), &eventBase, &errorBase)) << "the X server has no XFixes";
    showZoomed(card(1));
    view->activate();
    const Point topLeft = scrollView->documentVisibleRect().origin;
    addLeaf(Rect(topLeft.x + 100, topLeft.y + 100, 200, 150), KXCursor::actionCursor());

    // The hot spot the X server shows for the pointer.
    auto hotSpotShown = [] {
        plat::synchronizeWithDisplay();
        XFixesCursorImage* image = XFixesGetCursorImage(xDisplay());
        if (!image) return Point(-1, -1);
        const Point hotSpot(image->xhot, image->yhot);
        XFree(image);
        return hotSpot;
    };
    // Over the leaf, then beside it (still over the view, where no leaf answers a cursor), then
    // back: the cursor follows the leaf under the pointer.
    const Point over(topLeft.x + 150, topLeft.y + 150), beside(topLeft.x + 500, topLeft.y + 400);
    for (Point at : { over, beside, over }) {
        const bool onLeaf = at == over;
        SCOPED_TRACE(onLeaf ? "over the leaf" : "beside it");
        movePointerTo(at);
        EXPECT_TRUE(runUntil([&] { return (hotSpotShown() == Point(12, 6)) == onLeaf; }))
            << hotSpotShown().x << ", " << hotSpotShown().y;
    }
}
