// The resize grip on a real window (no window manager): the drag's events are queued before the
// press, so the view's loop takes them as it would the user's. A click beside the grip does
// nothing; the width stops at the maximum and shrinks as soon as the pointer comes back; the top
// edge stays where it was; the minimum holds; a press without movement posts only the end notice;
// losing the keyboard ends the loop.
#include "../ui/UITestSupport.h"
#include "deckcore/player/KXResizeWindowView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

using namespace quortest;

namespace {

class ResizeWindowView : public testing::Test {
protected:
    void SetUp() override
    {
        window = plat::Window::create({ 100, 100, 300, 200 }, plat::WindowStyle::Borderless);
        ASSERT_TRUE(window);
        window->setMinSize({ 100, 80 });
        window->setMaxSize({ 400, 300 });
        view = plat::make<KXResizeWindowView>();
        view->setFrame({ 0, 0, 300, 200 });
        window->contentView()->addSubview(view.get());
        for (const char* name : { KXResizeWindowViewBeginResizeNotification, KXResizeWindowViewEndResizeNotification })
            plat::NotificationCenter::defaultCenter().addObserver(
                this,
                [this](const plat::Notification& n) {
                    notices.push_back(n.name() == KXResizeWindowViewBeginResizeNotification ? "begin" : "end");
                    EXPECT_EQ(n.object(), window.get());
                },
                name);
        hook = window->addMoveHook([this](plat::Window* w) {
            if (frames.empty() || frames.back() != w->frame()) frames.push_back(w->frame());
        });
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        if (window) {
            window->removeMoveHook(hook);
            window->orderOut();
        }
    }

    plat::Ref<plat::Event> mouse(plat::EventType type, plat::Point at, plat::Window* in = nullptr)
    {
        plat::Event::Fields f;
        f.type = type;
        f.window = in ? in : window.get();
        f.locationInWindow = at;
        f.clickCount = 1;
        f.eventNumber = 77;
        return plat::Event::create(f);
    }
    // Queues drags to `points` and the release at the last one, then presses at `start`.
    void drag(plat::Point start, const std::vector<plat::Point>& points)
    {
        for (const plat::Point& p : points)
            plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, p).get(), false);
        plat::EventQueue::postEvent(
            mouse(plat::EventType::LeftMouseUp, points.empty() ? start : points.back()).get(), false);
        view->mouseDown(mouse(plat::EventType::LeftMouseDown, start).get());
    }
    std::vector<double> widths() const
    {
        std::vector<double> out;
        for (const plat::Rect& r : frames) out.push_back(r.size.width);
        return out;
    }

    plat::Ref<plat::Window> window;
    plat::Ref<KXResizeWindowView> view;
    std::vector<std::string> notices;
    std::vector<plat::Rect> frames;
    size_t hook = 0;
};

} // namespace

TEST_F(ResizeWindowView, DrawsItsGripInTheCornerAndIsNotOpaque)
{
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), plat::Size(15, 15));
    EXPECT_FALSE(view->isOpaque());
    view->setResizeRightMargin(4);
    view->setResizeBottomMargin(3);
    EXPECT_EQ(view->gripRect(), plat::Rect(281, 3, 15, 15));
}

TEST_F(ResizeWindowView, AClickBesideTheGripDoesNothing)
{
    const plat::Rect before = window->frame();
    plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, { 200, 50 }).get(), false);
    view->mouseDown(mouse(plat::EventType::LeftMouseDown, { 150, 100 }).get());
    EXPECT_EQ(window->frame(), before);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(plat::EventQueue::count(), 1u); // the loop never ran
}

TEST_F(ResizeWindowView, TheWidthStopsAtTheMaximumAndShrinksAtOnceComingBack)
{
    // The pointer 10 from the right edge; past the maximum the reference follows the clamped edge
    // (390), so coming back 10 points shrinks by 10.
    drag({ 290, 5 }, { { 350, 5 }, { 450, 5 }, { 500, 5 }, { 380, 5 } });
    EXPECT_EQ(widths(), (std::vector<double> { 360, 400, 390 }));
    EXPECT_EQ(window->frame(), plat::Rect(100, 100, 390, 200));
    EXPECT_EQ(notices, (std::vector<std::string> { "begin", "end" }));
}

TEST_F(ResizeWindowView, TheTopEdgeStaysAndTheHeightKeepsItsLimits)
{
    // Down 50 (the pointer's height in the window drops below the press), then far down.
    drag({ 290, 5 }, { { 290, -45 }, { 290, -500 } });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], plat::Rect(100, 50, 300, 250));
    EXPECT_EQ(frames[1], plat::Rect(100, 0, 300, 300)); // the maximum height
    // Up past the minimum.
    frames.clear();
    drag({ 290, 5 }, { { 290, 500 } });
    EXPECT_EQ(window->frame(), plat::Rect(100, 220, 300, 80));
}

TEST_F(ResizeWindowView, TheWidthNeverGoesBelowTheMinimumAndFollowsItsEdgeBack)
{
    // Far left: the minimum width; the reference is then the clamped edge (90), so 20 points to
    // the right of it grow the window by 20.
    drag({ 290, 5 }, { { -2000, 5 }, { 110, 5 } });
    EXPECT_EQ(widths(), (std::vector<double> { 100, 120 }));
}

TEST_F(ResizeWindowView, APressWithoutMovementPostsOnlyTheEnd)
{
    const plat::Rect before = window->frame();
    drag({ 290, 5 }, {});
    EXPECT_EQ(window->frame(), before);
    EXPECT_EQ(notices, (std::vector<std::string> { "end" }));
    // Each drag that moves posts its own begin.
    notices.clear();
    drag({ 290, 5 }, { { 300, 5 } });
    drag({ 295, 5 }, { { 305, 5 } });
    EXPECT_EQ(notices, (std::vector<std::string> { "begin", "end", "begin", "end" }));
}

TEST_F(ResizeWindowView, LosingTheKeyboardEndsTheLoop)
{
    // Another window's events are not this drag's.
    plat::Ref<plat::Window> other = plat::Window::create({ 0, 0, 50, 50 }, plat::WindowStyle::Borderless);
    ASSERT_TRUE(other);
    plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, { 900, 5 }, other.get()).get(), false);
    plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, { 320, 5 }).get(), false);
    plat::Event::Fields lost;
    lost.type = plat::EventType::AppKitDefined;
    lost.window = window.get();
    plat::EventQueue::postEvent(plat::Event::create(lost).get(), false);
    // The release that would have come later stays queued: the loop ended before it.
    plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseUp, { 330, 5 }).get(), false);
    view->mouseDown(mouse(plat::EventType::LeftMouseDown, { 290, 5 }).get());
    EXPECT_EQ(window->frame().size.width, 330);
    EXPECT_EQ(notices, (std::vector<std::string> { "begin", "end" }));
    EXPECT_EQ(plat::EventQueue::count(), 1u);
}
