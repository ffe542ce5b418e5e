/*
 * Drives windows, screens and display links, partly through the X server with faked input, a
 * resize or a property of the root window, and checks what the library's objects report. Such
 * requests are flushed on the test's X connection, and the loop then runs until the effect shows
 * or time is up, because the answers come back asynchronously. The key for the responder chain
 * takes a shorter way: its event is built by hand and given to the window. Hooks and observers are
 * removed at the end of a test, since their closures refer to its local variables.
 */
#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenMetrics.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace plat;
using namespace quortest;

namespace {

// Keeps each press in window coordinates and in its own, so the conversion can be compared with
// the point the click was aimed at.
class ClickView : public View {
public:
    void mouseDown(Event* event) override
    {
        downs.push_back(event->locationInWindow());
        // A null view stands for the window's own coordinates.
        inView.push_back(convertPointFromView(event->locationInWindow(), nullptr));
        flags.push_back(event->modifierFlags());
    }
    std::vector<Point> downs, inView;
    std::vector<uint64_t> flags;
};

// The order runs from back to front, so a higher index is nearer the viewer. A window that is not
// in the list gets the list's size, one past the last index.
size_t indexIn(const std::vector<unsigned long>& order, const plat::Window& w)
{
    return size_t(std::find(order.begin(), order.end(), w.windowSystemID()) - order.begin());
}

} // namespace

TEST(WindowEvents, AnXTestClickReachesTheViewUnderItInItsCoordinates)
{
    auto window = plat::Window::create(Rect(200, 300, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto behind = make<ClickView>();
    auto target = make<ClickView>();
    window->contentView()->addSubview(behind.get());
    behind->setFrame(Rect(0, 0, 300, 200));
    window->contentView()->addSubview(target.get());
    target->setFrame(Rect(50, 40, 100, 80));
    target->setBounds(Rect(0, 0, 50, 40)); // two units a pixel
    ASSERT_TRUE(showAndWait(*window));

    Display* d = xDisplay();
    // The point (20, 10) of the target view, on the screen.
    Point base = target->convertPointToView(Point(20, 10), nullptr);
    // The bounds are half the frame's size, so (20, 10) lies 40 by 20 into the frame. That is (90,
    // 60) in the window and (290, 360) on the screen, with y up; rootPoint turns it into the root
    // pixel X expects.
    int x, y;
    rootPoint(window->convertBaseToScreen(base), x, y);
    for (bool shift : { false, true }) {
        if (shift) {
            // Shift goes down before the click and up only after the button has, so the press
            // carries the flag.
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, 0);
            XFlush(d);
            // The keyboard state now, whichever window has the focus.
            EXPECT_TRUE(runUntil([] { return Event::currentModifierFlags() & EventModifier::Shift; }));
            EXPECT_EQ(Event::currentKeyModifiers(), KeyModifier::Shift);
        }
        // A screen number of -1 means the screen the pointer is on.
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, 0);
        XFlush(d);
        // The list is not cleared between rounds, so the second round waits for two presses in
        // all.
        size_t want = shift ? 2 : 1;
        ASSERT_TRUE(runUntil([&] { return target->downs.size() >= want; }, 10));
    }
    // This view fills the whole window, so a click handed to the wrong view would have landed
    // here.
    EXPECT_TRUE(behind->downs.empty());
    for (size_t i = 0; i < 2; ++i) {
        // Root pixels name a pixel's top-left corner: within a pixel of the point.
        EXPECT_NEAR(target->inView[i].x, 20, 1);
        EXPECT_NEAR(target->inView[i].y, 10, 1);
    }
    EXPECT_EQ(target->flags[0] & EventModifier::Shift, 0u);
    // Compared whole, without a mask: Shift has to be the only flag set.
    EXPECT_EQ(target->flags[1], EventModifier::Shift);
    EXPECT_EQ(uint64_t(1) << 17, EventModifier::Shift);
    // The release comes through the server as well, so it is waited for; a Shift still down could
    // disturb later input.
    EXPECT_TRUE(runUntil([] { return !(Event::currentModifierFlags() & EventModifier::Shift); }));
}

TEST(WindowEvents, KeysGoToTheFirstResponderAndUpTheChain)
{
    class Recorder : public View {
    public:
        void keyDown(Event* event) override { keys += event->characters(); }
        std::string keys;
    };
    auto window = plat::Window::create(Rect(0, 0, 50, 50), WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto outer = make<Recorder>();
    auto inner = make<View>();
    window->contentView()->addSubview(outer.get());
    outer->addSubview(inner.get());
    window->makeFirstResponder(inner.get());
    Event::Fields f;
    f.type = EventType::KeyDown;
    f.characters = "a";
    f.window = window.get();
    // The inner view does nothing with keys, so the event moves on to its next responder, the
    // outer view, which records it.
    window->sendEvent(Event::create(f).get());
    EXPECT_EQ(outer->keys, "a");
    // Removing the responder's ancestor gives the first responder back to the window.
    outer->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), window.get());
}

TEST(WindowOrdering, StackingFollowsOrderingAndChildWindowsStayBesideTheirParent)
{
    auto a = plat::Window::create(Rect(0, 0, 50, 50), WindowStyle::Borderless);
    auto b = plat::Window::create(Rect(20, 20, 50, 50), WindowStyle::Borderless);
    auto child = plat::Window::create(Rect(40, 40, 50, 50), WindowStyle::Borderless);
    ASSERT_TRUE(a && b && child);
    a->orderFront();
    b->orderFront();
    auto order = stackingOrder();
    EXPECT_LT(indexIn(order, *a), indexIn(order, *b));
    b->orderWindow(WindowOrderingMode::Below, a->windowNumber());
    order = stackingOrder();
    // Neighbours, not merely lower and higher: no other window may sit between the two.
    EXPECT_EQ(indexIn(order, *b) + 1, indexIn(order, *a));

    a->addChildWindow(child.get(), WindowOrderingMode::Below);
    EXPECT_EQ(child->parentWindow(), a.get());
    order = stackingOrder();
    EXPECT_EQ(indexIn(order, *child) + 1, indexIn(order, *a));
    // Raising the parent has to take the child along and leave it directly below.
    a->orderFront();
    order = stackingOrder();
    EXPECT_EQ(indexIn(order, *child) + 1, indexIn(order, *a));
    // Children move with their parent.
    a->setFrameOrigin(Point(100, 100));
    // The parent moved by (100, 100), which takes the child from (40, 40) to (140, 140).
    EXPECT_EQ(child->frame().origin, Point(140, 140));
    a->orderOut();
    EXPECT_FALSE(child->isVisible());
    EXPECT_EQ(indexIn(stackingOrder(), *child), stackingOrder().size());
    a->removeChildWindow(child.get());
    EXPECT_EQ(child->parentWindow(), nullptr);
    b->orderOut();
}

TEST(WindowFrames, AResizeNobodyAskedForIsALiveResizeThatEndsWhenQuiet)
{
    auto window = plat::Window::create(Rect(100, 100, 200, 150), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    ASSERT_TRUE(showAndWait(*window));
    class Watcher : public View {
    public:
        void viewWillStartLiveResize() override { ++starts; }
        void viewDidEndLiveResize() override { ++ends; }
        int starts = 0, ends = 0;
    };
    auto watcher = make<Watcher>();
    window->contentView()->addSubview(watcher.get());
    int moves = 0;
    size_t hook = window->addMoveHook([&](plat::Window*) { ++moves; });
    int globalFrames = 0;
    // The last argument limits this observer to notices about the watcher.
    auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const Notification&) { ++globalFrames; }, ViewGlobalFrameDidChangeNotification, watcher.get());

    Display* d = xDisplay();
    // Sent straight to the server, past the window object, so the new size arrives as one the
    // program did not ask for.
    XResizeWindow(d, window->windowSystemID(), 260, 180);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return window->inLiveResize(); }, 10));
    EXPECT_EQ(watcher->starts, 1);
    // With y up, the extra 30 of height grows downwards: the top was at 100 + 150 = 250, and the
    // origin drops to 70 to keep it there.
    EXPECT_EQ(window->frame().size, Size(260, 180));
    EXPECT_EQ(window->contentView()->frame().size, Size(260, 180));
    // The top edge stays, as X keeps the top-left corner.
    EXPECT_EQ(window->frame().maxY(), 250);
    // No call ends the live resize; it ends by itself when no further sizes arrive.
    ASSERT_TRUE(runUntil([&] { return !window->inLiveResize(); }, 10));
    EXPECT_EQ(watcher->ends, 1);
    EXPECT_GE(moves, 1);
    EXPECT_GE(globalFrames, 1);
    // A frame the program sets is no live resize.
    window->setFrame(Rect(100, 100, 120, 120), false);
    // Gives the server's report of this resize time to come in. It must not be taken for another
    // live resize.
    runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(window->inLiveResize());
    EXPECT_EQ(watcher->starts, 1);
    window->removeMoveHook(hook);
    NotificationCenter::defaultCenter().removeObserverToken(token);
    window->orderOut();
}

TEST(Screens, MonitorsGiveNumberedScreensAndAProfileChangeIsPosted)
{
    auto screens = plat::Screen::screens();
    ASSERT_FALSE(screens.empty());
    // The test needs a display of exactly this size, with the first monitor at the origin.
    EXPECT_EQ(screens[0]->frame(), Rect(0, 0, 1280, 1024));
    EXPECT_EQ(screens[0]->deviceDescription().find("NSScreenNumber")->asInt(), 1);
    EXPECT_GT(screens[0]->refreshRate(), 0);
    auto srgb = ColorSpace::sRGB();
    // Colour spaces are compared by their ICC bytes. A screen without a profile counts as sRGB,
    // which the end of the test relies on again.
    EXPECT_EQ(screens[0]->colorSpace()->copyICCData(), srgb->copyICCData());

    auto window = plat::Window::create(Rect(10, 10, 50, 50), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    int screenChanges = 0, windowChanges = 0;
    auto& center = NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(
        nullptr, [&](const Notification&) { ++screenChanges; }, ScreenColorSpaceDidChangeNotification);
    auto t2 = center.addObserver(
        nullptr, [&](const Notification&) { ++windowChanges; }, WindowDidChangeScreenProfileNotification, window.get());
    auto adobe = ColorSpace::createWithName(ColorSpaceName::AdobeRGB1998);
    ASSERT_TRUE(adobe);
    std::vector<uint8_t> icc = adobe->copyICCData();
    ASSERT_FALSE(icc.empty());
    Display* d = xDisplay();
    Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    // By convention on X the monitor's profile is published in this property of the root window.
    // The format is 8, so the length counts bytes.
    XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, icc.data(), int(icc.size()));
    XFlush(d);
    // One change has to reach both observers: the one for screens in general and the one for this
    // window.
    ASSERT_TRUE(runUntil([&] { return screenChanges > 0 && windowChanges > 0; }, 10));
    EXPECT_EQ(plat::Screen::screens()[0]->colorSpace()->copyICCData(), icc);
    // Taking the property away is a second change to observe, and it also leaves the display
    // without the test's profile.
    XDeleteProperty(d, DefaultRootWindow(d), atom);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return screenChanges > 1; }, 10));
    EXPECT_EQ(plat::Screen::screens()[0]->colorSpace()->copyICCData(), srgb->copyICCData());
    center.removeObserverToken(t1);
    center.removeObserverToken(t2);
}

TEST(Screens, DrawingCodeSeesTheScreenFramesWithoutTheToolkit)
{
    std::vector<Rect> frames;
    for (const Ref<plat::Screen>& screen : plat::Screen::screens()) frames.push_back(screen->frame());
    ASSERT_FALSE(frames.empty());
    // Vectors compare element by element, so the order has to be that of Screen::screens() too.
    EXPECT_EQ(currentScreenMetrics().frames, frames);
    EXPECT_EQ(currentScreenMetrics().backingScaleFactor, 1);
}

TEST(DisplayLinks, StopWaitsForTheCallbackInFlightAndAFreeInsideTheCallbackIsSafe)
{
    auto link = DisplayLink::createWithScreenNumber(1);
    // Number 1 is the first entry of screens(). The period is the inverse of the rate: 60 updates
    // a second would give about 0.0167 seconds.
    EXPECT_NEAR(link->refreshPeriod(), 1.0 / plat::Screen::screens()[0]->refreshRate(), 1e-9);
    std::atomic<bool> inside { false };
    std::atomic<int> calls { 0 };
    link->setOutputCallback([&](const DisplayLinkTime&) {
        inside = true;
        ++calls;
        // The pause makes it likely that stop is called while the callback is running. A stop that
        // did not wait would leave inside true.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        inside = false;
    });
    ASSERT_TRUE(link->start());
    // A link that is running refuses a second start.
    EXPECT_FALSE(link->start());
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
    link->stop();
    EXPECT_FALSE(inside.load());
    int after = calls;
    // Twice the length of a callback, so a call that stop failed to prevent has time to be
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(calls.load(), after);

    // The callback holds the only reference and drops it: the link goes on its own thread.
    std::atomic<bool> released { false };
    Ref<DisplayLink> held = DisplayLink::createWithScreenNumber(0);
    // Needed because held is moved from below. It owns nothing, and nothing uses it after start,
    // since the callback may have freed the link by then.
    DisplayLink* raw = held.get();
    struct Holder {
        Ref<DisplayLink> link;
        std::atomic<bool>* released;
    };
    // The callback shares the holder and the holder has the only reference to the link, so the
    // link lives until the callback clears it.
    auto holder = std::make_shared<Holder>(Holder { std::move(held), &released });
    raw->setOutputCallback([holder](const DisplayLinkTime&) {
        if (holder->link) {
            // Frees the link from within its own callback, so freeing cannot wait for the callback
            // to end as stop does. The flag is set afterwards and so shows that the release came
            // back.
            holder->link = nullptr;
            *holder->released = true;
        }
    });
    ASSERT_TRUE(raw->start());
    EXPECT_TRUE(waitUntil([&] { return released.load(); }));
}
