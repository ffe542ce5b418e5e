#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenMetrics.h"
#include "tests/support/ScreensForTesting.h"

#include <cmath>
#include <limits>

using namespace plat;
using namespace quortest;

namespace {

// A window whose screen constraint pulls every frame to x = 0, as a subclass might.
class PinnedWindow : public plat::Window {
public:
    Rect constrainFrameRectToScreen(Rect frame, plat::Screen*) override
    {
        return Rect(0, frame.origin.y, frame.size.width, frame.size.height);
    }
};

Ref<plat::Window> shownWindow(Rect frame, uint64_t style = WindowStyle::Titled)
{
    auto window = plat::Window::create(frame, style);
    if (window) window->orderFront();
    return window;
}

// A property of the window's X window as 32-bit items (atoms, cardinals); empty when absent.
std::vector<unsigned long> property(const plat::Window& window, const char* name, Atom type)
{
    synchronizeWithDisplay();
    return windowProperty32(window.windowSystemID(), name, type, 64);
}

} // namespace

TEST(WindowStacking, WindowNumbersFollowTheServersOrderFrontToBackAndLeaveOthersOut)
{
    auto a = shownWindow(Rect(100, 100, 200, 150));
    auto b = shownWindow(Rect(150, 120, 200, 150));
    auto c = shownWindow(Rect(200, 140, 200, 150));
    auto hidden = plat::Window::create(Rect(250, 160, 200, 150), WindowStyle::Titled);
    ASSERT_TRUE(a && b && c && hidden);
    // Another client's window on the same server, in front of everything.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    ::Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(other, foreign);
    XSync(other, False);

    auto ours = [](std::initializer_list<plat::Window*> windows) {
        std::vector<long> numbers;
        for (plat::Window* w : windows) numbers.push_back(w->windowNumber());
        return numbers;
    };
    auto onlyThese = [&](std::vector<long> all) {
        std::erase_if(all, [&](long n) {
            return n != a->windowNumber() && n != b->windowNumber() && n != c->windowNumber()
                && n != hidden->windowNumber();
        });
        return all;
    };
    EXPECT_EQ(onlyThese(plat::Window::windowNumbers()), ours({ c.get(), b.get(), a.get() }));

    // Ordering relative to a sibling restacks on the server; the list follows the server.
    c->orderWindow(WindowOrderingMode::Below, a->windowNumber());
    EXPECT_EQ(onlyThese(plat::Window::windowNumbers()), ours({ b.get(), a.get(), c.get() }));
    a->orderWindow(WindowOrderingMode::Above, b->windowNumber());
    EXPECT_EQ(onlyThese(plat::Window::windowNumbers()), ours({ a.get(), b.get(), c.get() }));
    b->orderOut();
    EXPECT_EQ(onlyThese(plat::Window::windowNumbers()), ours({ a.get(), c.get() }));

    // Every number is one of ours, once.
    std::vector<long> all = plat::Window::windowNumbers();
    for (long n : all) EXPECT_TRUE(plat::Window::windowWithNumber(n)) << n;
    std::vector<long> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

    XDestroyWindow(other, foreign);
    XCloseDisplay(other);
    for (auto& w : { a, b, c, hidden }) w->close();
}

TEST(WindowStacking, NonactivatingPanelsAreUndecoratedWindowsThatRefuseTheFocusAndSkipTheTaskbar)
{
    auto panel
        = plat::Window::create(Rect(100, 100, 300, 200), WindowStyle::Borderless | WindowStyle::NonactivatingPanel);
    ASSERT_TRUE(panel);
    // On every workspace: the window asks for the sticky state when it maps.
    panel->setCollectionBehavior(WindowCollectionBehavior::CanJoinAllSpaces);
    panel->orderFront();
    auto plain = shownWindow(Rect(100, 100, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(panel && plain);
    EXPECT_FALSE(panel->canBecomeKeyWindow());
    // Borderless: the frame is the content.
    EXPECT_EQ(panel->contentRectForFrame(panel->frame()), panel->frame());

    Display* x = xDisplay();
    auto wmHintsInput = [&](const plat::Window& w) {
        XWMHints* hints = XGetWMHints(x, w.windowSystemID());
        bool input = !hints || !(hints->flags & InputHint) || hints->input;
        if (hints) XFree(hints);
        return input;
    };
    EXPECT_FALSE(wmHintsInput(*panel));
    EXPECT_TRUE(wmHintsInput(*plain));

    // A normal window still: a utility window would be kept above the application's others.
    Atom normal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    EXPECT_EQ(property(*panel, "_NET_WM_WINDOW_TYPE", XA_ATOM), std::vector<unsigned long> { normal });
    auto states = property(*panel, "_NET_WM_STATE", XA_ATOM);
    for (const char* state : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" })
        EXPECT_EQ(std::count(states.begin(), states.end(), XInternAtom(x, state, False)), 1) << state;
    auto sticky = [&](const plat::Window& w) {
        auto states = property(w, "_NET_WM_STATE", XA_ATOM);
        return std::count(states.begin(), states.end(), XInternAtom(x, "_NET_WM_STATE_STICKY", False)) == 1;
    };
    EXPECT_TRUE(sticky(*panel));
    EXPECT_FALSE(sticky(*plain));
    // The decorations GTK asks the window manager to leave off (Motif hints: flags, functions,
    // decorations).
    auto motif = property(*panel, "_MOTIF_WM_HINTS", AnyPropertyType);
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 2);
    EXPECT_EQ(motif[2], 0u);

    panel->close();
    plain->close();
}

TEST(WindowStacking, SetFrameDisplayTakesTheFrameAsGivenWhereSetFrameConstrainsIt)
{
    auto window = make<PinnedWindow>();
    ASSERT_TRUE(window->initWithContentRect(Rect(50, 60, 200, 100), WindowStyle::Borderless));
    window->setFrame(Rect(300, 200, 220, 120), false);
    EXPECT_EQ(window->frame(), Rect(0, 200, 220, 120));
    window->setFrameDisplay(Rect(300, 200, 220, 120), true);
    EXPECT_EQ(window->frame(), Rect(300, 200, 220, 120));

    // Sizes below one point are one point; frames with a value that is not a number move
    // nothing.
    window->setFrameDisplay(Rect(310, 210, 0.25, -4), false);
    EXPECT_EQ(window->frame(), Rect(310, 210, 1, 1));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (Rect bad : { Rect(nan, 0, 100, 100), Rect(0, inf, 100, 100), Rect(0, 0, nan, 100), Rect(0, 0, 100, -inf) }) {
        window->setFrameDisplay(bad, true);
        EXPECT_EQ(window->frame(), Rect(310, 210, 1, 1));
    }
    window->close();
}

TEST(WindowStacking, AnimationResizeTimeIsAFifthOfASecondPer150PointsOfTheLargerChange)
{
    auto window = plat::Window::create(Rect(0, 0, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    struct Case {
        Rect to;
        double seconds;
    } cases[] = {
        { Rect(0, 0, 300, 200), 0 },
        { Rect(500, 500, 300, 200), 0 }, // a move alone takes no time
        { Rect(0, 0, 450, 200), 0.2 },
        { Rect(0, 0, 300, 50), 0.2 }, // shrinking counts as much as growing
        { Rect(0, 0, 375, 500), 0.4 }, // the larger change
        { Rect(0, 0, 300, std::numeric_limits<double>::quiet_NaN()), 0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(window->animationResizeTime(c.to), c.seconds) << c.to.size.width << "x" << c.to.size.height;
    window->close();
}

TEST(WindowStacking, ATestsScreenListReplacesTheMonitorsAndWindowsFollowIt)
{
    const auto realFrames = [] {
        std::vector<Rect> frames;
        for (auto& s : plat::Screen::screens()) frames.push_back(s->frame());
        return frames;
    }();
    auto window = plat::Window::create(Rect(900, 100, 400, 300), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    int notices = 0;
    NotificationCenter::defaultCenter().addObserver(
        &notices, [&](const Notification&) { ++notices; }, ApplicationDidChangeScreenParametersNotification);
    Ref<plat::Screen> held;
    {
        ScreensForTesting screens({ Rect(0, 0, 800, 600), Rect(800, 0, 1600, 1200) });
        EXPECT_EQ(notices, 1);
        auto list = plat::Screen::screens();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->frame(), Rect(0, 0, 800, 600));
        EXPECT_EQ(list[1]->visibleFrame(), Rect(800, 0, 1600, 1200));
        EXPECT_EQ(plat::Screen::screenWithNumber(2), list[1]);
        EXPECT_EQ(currentScreenMetrics().frames, (std::vector { Rect(0, 0, 800, 600), Rect(800, 0, 1600, 1200) }));
        // The window lies mostly on the second screen.
        EXPECT_EQ(window->screen(), list[1]);
        held = list[1];

        // The second screen goes: the held one keeps its frame, the window takes the screen it
        // overlaps most, then none.
        screens.set({ Rect(0, 0, 1000, 600) });
        EXPECT_EQ(notices, 2);
        EXPECT_EQ(held->frame(), Rect(800, 0, 1600, 1200));
        ASSERT_TRUE(window->screen());
        EXPECT_EQ(window->screen()->frame(), Rect(0, 0, 1000, 600));
        screens.set({});
        EXPECT_EQ(notices, 3);
        EXPECT_TRUE(plat::Screen::screens().empty());
        EXPECT_FALSE(window->screen());
        EXPECT_FALSE(plat::Screen::mainScreen());
    }
    EXPECT_EQ(notices, 4);
    std::vector<Rect> after;
    for (auto& s : plat::Screen::screens()) after.push_back(s->frame());
    EXPECT_EQ(after, realFrames);
    EXPECT_EQ(currentScreenMetrics().frames, realFrames);
    NotificationCenter::defaultCenter().removeObserver(&notices);
    window->close();
}
