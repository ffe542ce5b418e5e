// The two lowest views of the rendering pipeline in real windows: window layers (their place,
// their drawing through the owning view, their geometry under flipped, scaled and rotated
// superviews, their synchronisation), and the base view's window notifications.
#include "deckcore/model/KXCursor.h"
#include "deckcore/render/KXQuartzOpenGLView.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "tests/ui/UITestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;
using namespace quortest;

namespace {

// A view whose window layers draw a blue square (10, 10, 20, 20) through drawOverlayRect:.
class OwnerView : public KXView {
    QUOR_OBJECT(OwnerView, KXView)
public:
    void drawQuartzRect(Rect) override
    {
        ++quartzDraws;
        // Copied during the pass, because rectBeingDrawn() is empty again once the pass is over.
        beingDrawn = rectBeingDrawn();
    }
    Rect beingDrawn;
    // Reached by its selector name and not as an override, so it has to be registered with the
    // class below. It ignores the rectangle it is given and fills the same square on each call,
    // which gives the tests a fixed place to look for blue.
    void drawOverlayRect(Rect)
    {
        ++overlayDraws;
        // Without a current context the call is still counted, though nothing is painted.
        if (GraphicsContext* c = currentGraphicsContext()) {
            c->setRGBFillColor(0, 0, 1, 1);
            c->fillRect(Rect(10, 10, 20, 20));
        }
    }
    int quartzDraws = 0, overlayDraws = 0;
};

class FlippedView : public View {
public:
    bool isFlipped() const override { return true; }
};

// A window at (200, 200) of 300 × 200 holding a container at (20, 10, 200, 150) that holds the
// owner at (30, 40, 100, 80).
struct Scene {
    Ref<plat::Window> window;
    Ref<View> container;
    Ref<OwnerView> owner;
    // The frame is set here and not by the caller, so a container of any kind ends up in the same
    // place. The window is not shown: tests that look at pixels or at real display passes call
    // showAndWait themselves.
    explicit Scene(Ref<View> containerView = View::create(Rect()))
    {
        // Borderless, so content and frame coincide and positions simply add up: the owner's
        // corner is at (20 + 30, 10 + 40) = (50, 50) in the window and at (250, 250) on the
        // screen.
        window = plat::Window::create(Rect(200, 200, 300, 200), WindowStyle::Borderless);
        container = std::move(containerView);
        container->setFrame(Rect(20, 10, 200, 150));
        window->contentView()->addSubview(container.get());
        owner = make<OwnerView>();
        owner->initWithFrame(Rect(30, 40, 100, 80));
        container->addSubview(owner.get());
    }
    // Dereferences the owner, so a test that lets its owner go must put another one in its place
    // before the scene ends.
    ~Scene()
    {
        for (plat::Window* layer : owner->windowLayers()) owner->removeWindowLayer(layer);
        window->orderOut();
    }
};

// The colour shown at a point measured from the window's bottom left corner. Screenshot rows count
// from the top, so y is turned over: in a window 200 high, y = 65 is row 134. Each call takes a
// new screenshot, which lets runUntil poll it.
uint32_t shownAt(const plat::Window& window, int x, int y)
{
    Pixels p = screenshot(window);
    return p.at(x, p.height - 1 - y);
}

} // namespace

// The string has to equal the one the tests pass to Sel, since the layer finds the drawing method
// by that name.
QUOR_DEFINE_CLASS(OwnerView, "RenderViewsWindowTestOwnerView",
    [](Class& c) { c.method("drawOverlayRect:", &OwnerView::drawOverlayRect); })

TEST(WindowLayers, ALayerLiesOverTheViewAndDrawsThroughItsOwner)
{
    Scene s;
    ASSERT_TRUE(showAndWait(*s.window));
    plat::Window* layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
    ASSERT_TRUE(layer);
    EXPECT_EQ(s.owner->windowLayers(), std::vector<plat::Window*> { layer });
    EXPECT_EQ(layer->parentWindow(), s.window.get());
    EXPECT_TRUE(layer->isOverlay());
    EXPECT_TRUE(layer->isVisible());
    // The layer's content is the owner's visible rectangle on the screen.
    EXPECT_EQ(layer->contentRectForFrame(layer->frame()), Rect(250, 250, 100, 80));
    auto* drawing
        = dynamic_cast<KXQuartzOpenGLView_KXWindowLayerDrawingView*>(KXQuartzOpenGLView::viewForWindowLayer(layer));
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->parentView(), s.owner.get());
    // The hosted view keeps the owner's frame. It still fills the layer from its corner, because
    // the content view's bounds start at that frame's origin: (30, 40) in the superview's units
    // lands on (0, 0).
    EXPECT_EQ(drawing->frame(), s.owner->frame());
    EXPECT_EQ(drawing->convertRectToView(drawing->bounds(), nullptr), Rect(0, 0, 100, 80));

    // The owner's square shows over the window, where the owner draws it.
    EXPECT_TRUE(
        runUntil([&] { return s.owner->overlayDraws > 0 && shownAt(*s.window, 50 + 15, 50 + 15) == 0x0000FF; }));
    // (50, 50) in the owner is inside the layer but outside the square, which spans 10 to 30 on
    // both axes; the point polled before, (15, 15), is inside it.
    EXPECT_EQ(shownAt(*s.window, 50 + 50, 50 + 50), 0xFFFFFFu);

    // Gone again: no longer a child, not shown, not listed; an unknown window changes nothing.
    s.owner->removeWindowLayer(s.window.get());
    EXPECT_EQ(s.owner->windowLayers().size(), 1u);
    // Keeps the layer alive past its removal, so that its state can still be read afterwards.
    Ref<plat::Window> keep(layer);
    s.owner->removeWindowLayer(layer);
    EXPECT_TRUE(s.owner->windowLayers().empty());
    EXPECT_EQ(layer->parentWindow(), nullptr);
    EXPECT_FALSE(layer->isVisible());
    // Polled, because the screen changes some time after the layer is ordered out.
    EXPECT_TRUE(runUntil([&] { return shownAt(*s.window, 50 + 15, 50 + 15) == 0xFFFFFF; }));
}

TEST(WindowLayers, GeometryFollowsTheSuperviewsTransform)
{
    struct Case {
        const char* what;
        // A factory and not a view, so that each case builds its container when its own scene is
        // made.
        std::function<Ref<View>()> container;
        // Runs after the scene has set the container's frame, as the scale is the ratio of that
        // frame to the new bounds: 200 / 100 = 2 across and 150 / 75 = 2 up.
        std::function<void(View&)> adjust;
        bool flipped;
        double rotation;
        Rect bounds; // of the layer's content view
    };
    // Expected bounds are in the container's units. In the scaled case the container's bounds end
    // at (100, 75), so of the owner at (30, 40, 100, 80) there remain 100 - 30 = 70 across and 75
    // - 40 = 35 up.
    const Case cases[] = {
        { "plain", [] { return View::create(Rect()); }, [](View&) {}, false, 0, Rect(30, 40, 100, 80) },
        // Bounds measured from the top of the visible rectangle.
        { "flipped", [] { return Ref<View>(make<FlippedView>()); }, [](View&) {}, true, 0, Rect(30, 40, 100, 80) },
        // Twice the size: the owner's visible part is cut by the container.
        { "scaled", [] { return View::create(Rect()); }, [](View& v) { v.setBoundsSize(Size(100, 75)); }, false, 0,
            Rect(30, 40, 70, 35) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(c.container());
        c.adjust(*s.container);
        plat::Window* layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
        ASSERT_TRUE(layer);
        KXQuartzOpenGLView::WindowLayerGeometry g = s.owner->windowLayerGeometry();
        EXPECT_EQ(g.contentViewFlipped, c.flipped);
        // Compared with a tolerance, since the values come out of floating-point transforms.
        EXPECT_NEAR(g.contentViewBoundsRotation, c.rotation, 1e-9);
        EXPECT_NEAR(g.contentViewBounds.origin.x, c.bounds.origin.x, 1e-9);
        EXPECT_NEAR(g.contentViewBounds.origin.y, c.bounds.origin.y, 1e-9);
        EXPECT_NEAR(g.contentViewBounds.size.width, c.bounds.size.width, 1e-9);
        EXPECT_NEAR(g.contentViewBounds.size.height, c.bounds.size.height, 1e-9);
        auto* content = dynamic_cast<KXQuartzOpenGLView_KXFlippingView*>(layer->contentView());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->isFlipped(), c.flipped);
        EXPECT_EQ(content->bounds(), g.contentViewBounds);
        // The hosted view covers the layer's content exactly where the owner is visible.
        Rect visible = s.owner->convertRectToView(s.owner->visibleRect(), nullptr);
        // The content rectangle is measured in window points, unlike the bounds above: in the
        // scaled case it is 140 × 70 where the bounds are 70 × 35.
        EXPECT_EQ(g.contentRect.size, visible.size);
    }

    // A rotated superview: the rotation of its transform, in degrees.
    Scene rotated;
    rotated.container->setFrameRotation(90);
    EXPECT_NEAR(rotated.owner->windowLayerGeometry().contentViewBoundsRotation, 90, 1e-9);
    // A quarter turn must not be taken for a flip: a rotation keeps the orientation of the axes, a
    // flip mirrors them.
    EXPECT_FALSE(rotated.owner->windowLayerGeometry().contentViewFlipped);
}

TEST(WindowLayers, ABurstOfGeometryChangesCostsOneSynchronization)
{
    Scene s;
    ASSERT_TRUE(s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:")));
    ASSERT_TRUE(s.owner->isWindowLayersGeometryValid());
    // Read after the layer was added, so that any synchronisation done by the adding is not
    // counted.
    uint64_t before = s.owner->windowLayersSynchronizationCount();
    // Twenty changes in all, ten to the owner and ten to its superview. Counting from 1 makes each
    // value differ from the one before it, so no step is a change to the same value.
    for (int i = 1; i <= 10; ++i) {
        s.owner->setFrameOrigin(Point(30 + i, 40));
        s.container->setBoundsOrigin(Point(0, i));
    }
    // A change only marks the geometry as invalid; the work waits for the run loop, which has not
    // run since the burst began.
    EXPECT_FALSE(s.owner->isWindowLayersGeometryValid());
    EXPECT_EQ(s.owner->windowLayersSynchronizationCount(), before);
    ASSERT_TRUE(runUntil([&] { return s.owner->isWindowLayersGeometryValid(); }));
    // The condition is never true, so the loop runs for the full time and a second
    // synchronisation, were one queued, would show in the count.
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(s.owner->windowLayersSynchronizationCount(), before + 1);
    // The layer must end at the last position of the burst: the owner at (40, 40) in bounds
    // starting at (0, 10) is at (20 + 40, 10 + 40 - 10) = (60, 40) in the window, or (260, 240) on
    // the screen.
    plat::Window* layer = s.owner->windowLayers().front();
    EXPECT_EQ(layer->contentRectForFrame(layer->frame()).origin,
        s.window->convertBaseToScreen(s.owner->convertRectToView(s.owner->visibleRect(), nullptr).origin));
}

TEST(WindowLayers, TheFirstMoveOfTheWindowResynchronizesAndLaterOnesFollowByThemselves)
{
    Scene s;
    plat::Window* layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
    ASSERT_TRUE(layer);
    uint64_t before = s.owner->windowLayersSynchronizationCount();
    s.window->setFrameOrigin(Point(210, 200));
    // Counted without running the loop, so this synchronisation happens within the move itself and
    // not later, as after a change of the view's geometry.
    EXPECT_EQ(s.owner->windowLayersSynchronizationCount(), before + 1);
    EXPECT_EQ(layer->contentRectForFrame(layer->frame()).origin, Point(260, 250));
    s.window->setFrameOrigin(Point(220, 205));
    // The count stays the same and yet the layer has moved along, to (220 + 50, 205 + 50).
    EXPECT_EQ(s.owner->windowLayersSynchronizationCount(), before + 1);
    EXPECT_EQ(layer->contentRectForFrame(layer->frame()).origin, Point(270, 255));
}

TEST(WindowLayers, APassRemembersItsRectangleWhileItDraws)
{
    Scene s;
    ASSERT_TRUE(showAndWait(*s.window));
    // Showing the window may already have drawn the owner, so only the increase from here on
    // counts.
    int before = s.owner->quartzDraws;
    s.owner->displayRect(Rect(5, 5, 20, 10));
    EXPECT_GT(s.owner->quartzDraws, before);
    EXPECT_EQ(s.owner->beingDrawn, Rect(5, 5, 20, 10));
    EXPECT_EQ(s.owner->rectBeingDrawn(), Rect());
}

TEST(WindowLayers, AnEmptyPassStillDisplaysTheLayers)
{
    Scene s;
    ASSERT_TRUE(showAndWait(*s.window));
    plat::Window* layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
    ASSERT_TRUE(layer);
    // Waits for the layer's first drawing, which could otherwise be mistaken for the one drawRect
    // has to cause below.
    ASSERT_TRUE(runUntil([&] { return s.owner->overlayDraws > 0; }));
    int quartz = s.owner->quartzDraws, overlay = s.owner->overlayDraws;
    // The layer has work of its own; the owner has nothing to draw.
    auto* hosted = dynamic_cast<NSEView*>(KXQuartzOpenGLView::viewForWindowLayer(layer));
    ASSERT_TRUE(hosted);
    // The layer's view is marked both for its surface and as an ordinary view. The run loop does
    // not run between here and the checks, so the extra overlay drawing comes from the drawRect
    // call.
    hosted->setNeedsDisplayOpenGLSurfaceInRect(Rect(0, 0, 50, 50));
    hosted->setNeedsDisplayInRect(Rect(0, 0, 50, 50));
    s.owner->drawRect(Rect());
    EXPECT_EQ(s.owner->quartzDraws, quartz);
    EXPECT_GT(s.owner->overlayDraws, overlay);
}

TEST(WindowLayers, LayersFollowTheViewBetweenWindows)
{
    Scene s;
    plat::Window* layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
    ASSERT_TRUE(layer);
    Ref<plat::Window> keep(layer);
    s.owner->removeFromSuperview();
    EXPECT_EQ(layer->parentWindow(), nullptr);
    EXPECT_FALSE(layer->isVisible());
    // Leaving the window detaches and hides the layer, but the owner still lists it, which is how
    // it can return in the next window.
    EXPECT_EQ(s.owner->windowLayers().size(), 1u);

    Ref<plat::Window> other = plat::Window::create(Rect(400, 300, 200, 200), WindowStyle::Borderless);
    // The owner keeps its frame and now sits directly in the content view, so the layer belongs at
    // (400 + 30, 300 + 40).
    other->contentView()->addSubview(s.owner.get());
    ASSERT_TRUE(showAndWait(*other));
    EXPECT_EQ(layer->parentWindow(), other.get());
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->contentRectForFrame(layer->frame()), Rect(430, 340, 100, 80));
    s.owner->removeWindowLayer(layer);
    other->orderOut();
}

TEST(WindowLayers, ALayerOutlivingItsOwnerIsInert)
{
    Ref<plat::Window> layer;
    Ref<KXQuartzOpenGLView_KXWindowLayerDrawingView> drawing;
    WeakRef<OwnerView> gone;
    {
        Scene s;
        layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
        ASSERT_TRUE(layer);
        drawing = dynamic_cast<KXQuartzOpenGLView_KXWindowLayerDrawingView*>(
            KXQuartzOpenGLView::viewForWindowLayer(layer.get()));
        ASSERT_TRUE(drawing);
        gone = s.owner.get();
        // Gives up the superview's reference; replacing the scene's own reference afterwards frees
        // the owner.
        s.owner->removeFromSuperview();
        // The scene's end removes nothing now: the owner has no window.
        s.owner = make<OwnerView>();
    }
    // Neither the layer nor its drawing view, both still held here, may keep the owner alive.
    ASSERT_FALSE(gone.lock());
    EXPECT_EQ(drawing->parentView(), nullptr);
    EXPECT_FALSE(drawing->isFlipped());
    // These calls would normally lead to the owner. There is nothing to compare: the test passes
    // if they return without one.
    drawing->drawQuartzRect(Rect(0, 0, 10, 10));
    drawing->setNeedsDisplay(true);
    layer->displayIfNeeded();
}

TEST(WindowLayers, BadRectanglesAndZeroSizedViewsDoNoHarm)
{
    Scene s;
    plat::Window* layer = s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:"));
    ASSERT_TRUE(layer);
    const double inf = std::numeric_limits<double>::infinity();
    // An empty rectangle, a NaN origin, an infinite width, a finite but enormous extent and the
    // null rectangle, each sent through all four ways of asking for drawing.
    for (Rect r :
        { Rect(), Rect(NAN, 0, 10, 10), Rect(0, 0, inf, 10), Rect(-1e300, -1e300, 2e300, 2e300), rectNull() }) {
        s.owner->setNeedsDisplayInRectInWindowLayer(r, layer);
        s.owner->setNeedsDisplayInViewLayerRect(r);
        s.owner->setNeedsQuorDisplayInRegion(*KXRegion::regionWithRect(r));
        s.owner->drawRect(r);
    }
    // The scene's own window is not one of the owner's layers.
    s.owner->setNeedsDisplayInRectInWindowLayer(Rect(0, 0, 5, 5), s.window.get());
    // A view of no size keeps a layer of no size.
    s.owner->setFrameSize(Size(0, 0));
    // Called directly, so the result can be checked without waiting for the run loop.
    s.owner->KXQuartzOpenGLView_synchronizeWindowLayersGeometry();
    EXPECT_TRUE(rectIsEmpty(layer->contentRectForFrame(layer->frame())));
    // Shown only now, so that a real display pass meets the rectangles asked for above and the
    // layer of no size.
    ASSERT_TRUE(showAndWait(*s.window));
    runUntil([] { return false; }, 0.05);
}

TEST(BaseViewInWindow, MountAndUnmountAreAnnounced)
{
    Ref<plat::Window> window = plat::Window::create(Rect(200, 200, 100, 100), WindowStyle::Borderless);
    auto view = KXView::create(Rect(0, 0, 50, 50));
    std::vector<std::string> heard;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Both observers are limited to this view, so other views entering or leaving windows add
    // nothing to the list.
    auto a = center.addObserver(
        nullptr, [&](const Notification& n) { heard.push_back(n.name()); }, KXViewDidMountIntoWindowNotification,
        view.get());
    auto b = center.addObserver(
        nullptr,
        [&](const Notification& n) {
            heard.push_back(n.name());
            EXPECT_TRUE(view->window()); // still in it
        },
        KXViewWillUnmountFromWindowNotification, view.get());
    window->contentView()->addSubview(view.get());
    view->removeFromSuperview();
    // Compared without running the loop: both announcements are made during the calls themselves,
    // even though the window was never shown.
    EXPECT_EQ(heard,
        (std::vector<std::string> {
            "KXViewDidMountIntoWindowNotification", "KXViewWillUnmountFromWindowNotification" }));
    // The observers refer to locals of this test, while the default centre lives on, so they have
    // to be removed before the end.
    center.removeObserverToken(a);
    center.removeObserverToken(b);
}

namespace {

// Counts the cursor updates it is asked for and where they were.
class CursorView : public KXView {
public:
    // Does not call the inherited method, so an update is recorded and no cursor is set by it.
    void updateCursorAtPointInsideModifierFlagsEvent(Point, bool inside, uint64_t, Event*) override
    {
        ++updates;
        lastInside = inside;
    }
    int updates = 0;
    bool lastInside = false;
};

void movePointerTo(Point screen)
{
    int x = 0, y = 0;
    rootPoint(screen, x, y);
    XTestFakeMotionEvent(xDisplay(), -1, x, y, 0);
    XFlush(xDisplay());
    // The X server handles the motion asynchronously. One point of tolerance allows for the
    // rounding to whole pixels.
    runUntil([&] {
        Point p = Event::mouseLocation();
        return std::fabs(p.x - screen.x) <= 1 && std::fabs(p.y - screen.y) <= 1;
    });
    // Let the toolkit's motion event arrive before the test goes on.
    runUntil([] { return false; }, 0.05);
}

} // namespace

TEST(BaseViewInWindow, CursorVisibilityFollowsTheStatesInsideTheView)
{
    Ref<plat::Window> window = plat::Window::create(Rect(300, 300, 200, 200), WindowStyle::Borderless);
    auto view = make<CursorView>();
    view->initWithFrame(Rect(0, 0, 100, 200));
    window->contentView()->addSubview(view.get());
    ASSERT_TRUE(showAndWait(*window));
    // In the view's coordinates this is (50, 100), inside its 100 × 200. The later point (450,
    // 400) is (150, 100): beyond the view's width but still in the window.
    movePointerTo(Point(350, 400));

    // Obscured: hidden until the mouse moves, and from then on simply shown.
    uint64_t untilMoves = plat::Cursor::requests().hidesUntilMouseMoves;
    view->obscureCursor();
    EXPECT_EQ(plat::Cursor::requests().hidesUntilMouseMoves, untilMoves + 1);
    EXPECT_EQ(view->cursorVisibilityState(), KXView::CursorShown);
    EXPECT_EQ(view->updates, 1);
    EXPECT_TRUE(view->lastInside);
    // Takes the request back, so that it does not mix with the hiding tested next.
    plat::Cursor::setHiddenUntilMouseMoves(false);

    // Hidden: the platform hides it and no cursor is set; restoring shows it again.
    view->hideCursor();
    EXPECT_TRUE(KXCursor::isHidden());
    // Still the one update from obscuring: hiding inside the view asks for none, while restoring
    // brings the count to 2.
    EXPECT_EQ(view->updates, 1);
    view->restorePreviosCursorVisabilityState();
    EXPECT_EQ(view->cursorVisibilityState(), KXView::CursorShown);
    EXPECT_FALSE(KXCursor::isHidden());
    EXPECT_EQ(view->updates, 2);

    // Outside the view (still in the window) a hidden state shows the cursor.
    movePointerTo(Point(450, 400));
    view->hideCursor();
    EXPECT_FALSE(KXCursor::isHidden());
    EXPECT_EQ(view->updates, 3);
    EXPECT_FALSE(view->lastInside);
    // The hidden state belongs to the whole program and not to this view, so it is put back before
    // later tests run.
    view->showCursor();
    KXCursor::unhideCursorIfNeeded();
    window->orderOut();
}

TEST(WindowLayers, AViewLeavingWithASynchronizationPendingIsFreedAndNotCalled)
{
    WeakRef<OwnerView> gone;
    {
        Scene s;
        ASSERT_TRUE(s.owner->addWindowLayerWithDrawingSelector(Sel("drawOverlayRect:")));
        // One point of movement is enough to leave a synchronisation waiting for the run loop.
        s.owner->setFrameOrigin(Point(31, 40));
        ASSERT_FALSE(s.owner->isWindowLayersGeometryValid());
        gone = s.owner.get();
        s.owner->removeFromSuperview();
        s.owner = make<OwnerView>();
    }
    // The waiting synchronisation must not hold the view; the scene and its window are gone by now
    // too.
    EXPECT_FALSE(gone.lock());
    // Runs the loop past the moment the synchronisation would have come, which must not reach the
    // freed view.
    runUntil([] { return false; }, 0.05);
}
