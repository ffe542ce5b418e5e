/*
 * Checks what a window remembers, limits and reports beyond its drawing, from saved frames and
 * held flushes to closing and full screen. InputRecorder and RecordingDelegate turn events and
 * delegate calls into lists, which the tests compare afterwards, so order is checked along with
 * content. Input is faked through XTest, which needs the window shown first and, for keys, the X
 * focus on it. The standard user defaults are shared by the whole process, so the test that saves
 * frames sends them to a temporary folder for as long as its ScopedPreferences lives.
 */
#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// Mouse events with their numbers, and the commands keys stand for.
class InputRecorder : public View {
public:
    // The values are copied out of the event, so a test does not depend on how long the event
    // lives.
    struct Seen {
        EventType type;
        long number;
        long button;
    };
    std::vector<Seen> seen;
    std::vector<std::string> commands;
    // Arrival order is kept, which is what lets a test match a release with its press.
    void record(Event* e) { seen.push_back({ e->type(), e->eventNumber(), e->buttonNumber() }); }
    void mouseDown(Event* e) override { record(e); }
    void mouseDragged(Event* e) override { record(e); }
    void mouseUp(Event* e) override { record(e); }
    void rightMouseDown(Event* e) override { record(e); }
    void rightMouseUp(Event* e) override { record(e); }
    void otherMouseDown(Event* e) override { record(e); }
    void otherMouseUp(Event* e) override { record(e); }
    void keyDown(Event* e) override
    {
        // Cut down to the two flags under test, so Shift or a lock key cannot upset the
        // comparison.
        keyFlags.push_back(e->modifierFlags() & (EventModifier::NumericPad | EventModifier::Function));
        // A key without a standard command adds nothing here but has added its flags above, so the
        // two lists can differ in length.
        if (Sel command = Responder::standardCommandForKeyEvent(e)) commands.push_back(command.name());
    }
    std::vector<uint64_t> keyFlags;
    bool acceptsFirstResponder() const override { return true; }
};

// The preferences of the test live in a folder of its own, removed afterwards.
class ScopedPreferences {
public:
    ScopedPreferences()
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("quor-window-frames-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // The folder is set before the shared defaults are reset, so the object used from then on
        // belongs to the new folder.
        UserDefaults::setPreferencesFolder(folder_.string());
        UserDefaults::resetStandardUserDefaults();
    }
    ~ScopedPreferences()
    {
        // The defaults are turned away from the folder before it is deleted.
        UserDefaults::setPreferencesFolder({});
        UserDefaults::resetStandardUserDefaults();
        std::error_code ignored;
        // With an error code a failed removal is reported there and not thrown, which matters in a
        // destructor.
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

} // namespace

TEST(WindowServices, SavedFrameStringsRoundTripAndBadOnesLeaveTheWindowWhereItIs)
{
    auto window = plat::Window::create(Rect(120, 140, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    Ref<plat::Screen> screen = window->screen();
    ASSERT_TRUE(screen);
    Rect v = screen->visibleFrame();
    std::string saved = window->stringWithSavedFrame();
    // Eight whole numbers: the window's frame, then the visible frame of the screen it was saved
    // on.
    EXPECT_EQ(saved,
        "120 140 300 200 " + std::to_string(long(v.origin.x)) + " " + std::to_string(long(v.origin.y)) + " "
            + std::to_string(long(v.size.width)) + " " + std::to_string(long(v.size.height)));

    struct Case {
        const char* text;
        bool accepted;
        Rect frame;
    };
    // Each case starts from this frame, so a refused string has to leave exactly this behind.
    const Rect unmoved(10, 20, 30, 40);
    // Four or eight numbers with white space between them are accepted, and no other count. Each
    // has to be a number to its last character, which rules out 250px, and finite, which rules out
    // nan and 1e999, too large for a double. A negative size is refused as well. Fractions are
    // kept, as 61.4 shows.
    const Case cases[] = {
        { "60 70 250 150", true, Rect(60, 70, 250, 150) },
        { "60 70 250 150 0 0 1280 1024", true, Rect(60, 70, 250, 150) },
        { " 61.4  70 250\t150 ", true, Rect(61.4, 70, 250, 150) },
        { "", false, unmoved },
        { "60 70 250", false, unmoved },
        { "60 70 250 150 0", false, unmoved },
        { "60 70 250 150 0 0 1280 1024 5", false, unmoved },
        { "60 70 wide 150", false, unmoved },
        { "60 70 250px 150", false, unmoved },
        { "60 70 nan 150", false, unmoved },
        { "60 70 1e999 150", false, unmoved },
        { "60 70 -250 150", false, unmoved },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        window->setFrame(unmoved, false);
        EXPECT_EQ(window->setFrameFromString(c.text), c.accepted);
        EXPECT_EQ(window->frame(), c.frame);
    }
    window->setFrameFromString(saved);
    EXPECT_EQ(window->frame(), Rect(120, 140, 300, 200));

    // Under a name in the user defaults.
    ScopedPreferences preferences;
    window->saveFrameUsingName("Palette");
    // The stored text is what stringWithSavedFrame gave, under a key made of a fixed prefix and
    // the name.
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("NSWindow Frame Palette"), saved);
    window->setFrame(unmoved, false);
    EXPECT_TRUE(window->setFrameUsingName("Palette"));
    EXPECT_EQ(window->frame(), Rect(120, 140, 300, 200));
    window->setFrame(unmoved, false);
    // A name that was not saved, an empty name and, below, a stored text of only two numbers are
    // all refused, and none of them moves the window.
    EXPECT_FALSE(window->setFrameUsingName("Nothing saved"));
    EXPECT_FALSE(window->setFrameUsingName(""));
    UserDefaults::standardUserDefaults()->setStringForKey("12 12", "NSWindow Frame Broken");
    EXPECT_FALSE(window->setFrameUsingName("Broken"));
    EXPECT_EQ(window->frame(), unmoved);
}

TEST(WindowServices, FlushingWaitsForAsManyEnablesAsDisables)
{
    auto window = plat::Window::create(Rect(50, 50, 80, 60), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    ASSERT_TRUE(showAndWait(*window));
    // The toolkit's queue shows at once, without running the loop, whether a flush got through.
    GdkWindow* g = gdkWindowOf(*window);
    ASSERT_TRUE(g);
    // What the toolkit was asked to draw and has not drawn yet (taken away by the reading).
    auto queuedDraw = [&] {
        // The region belongs to the caller, who has to destroy it. A null region means that
        // nothing was queued.
        cairo_region_t* region = gdk_window_get_update_area(g);
        bool any = region && !cairo_region_is_empty(region);
        if (region) cairo_region_destroy(region);
        return any;
    };
    // Discards what showing the window may have queued; the first check would find it otherwise.
    queuedDraw();

    // Disables are counted. Two of them make 2, the first enable leaves 1 and flushes stay held,
    // and the second brings the count to 0.
    window->disableFlushWindow();
    window->disableFlushWindow();
    // Draws into the backing store, but what it drew must not reach the toolkit while the count is
    // above 0.
    window->display();
    EXPECT_FALSE(queuedDraw());
    window->enableFlushWindow();
    EXPECT_TRUE(window->isFlushWindowDisabled());
    window->flushWindow();
    EXPECT_FALSE(queuedDraw());
    // Enabling does not flush; the next flush shows what was held.
    window->enableFlushWindow();
    EXPECT_FALSE(window->isFlushWindowDisabled());
    EXPECT_FALSE(queuedDraw());
    window->flushWindow();
    EXPECT_TRUE(queuedDraw());
    // More enables than disables do not leave credit for a later disable.
    window->enableFlushWindow();
    // Had the surplus enable taken the count to -1, this would bring it only to 0 and hold
    // nothing.
    window->disableFlushWindow();
    EXPECT_TRUE(window->isFlushWindowDisabled());
    window->enableFlushWindow();
    window->orderOut();
}

TEST(WindowServices, APressItsDragsAndItsReleaseShareOneEventNumber)
{
    auto window = plat::Window::create(Rect(300, 300, 200, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<InputRecorder>();
    window->contentView()->addSubview(view.get());
    view->setFrame(Rect(0, 0, 200, 200));
    ASSERT_TRUE(showAndWait(*window));
    Display* d = xDisplay();
    // Takes points in window coordinates and turns them into root pixels. The motion may wait in
    // the connection's buffer until XFlush.
    auto moveTo = [&](double bx, double by) {
        int x, y;
        rootPoint(window->convertBaseToScreen(Point(bx, by)), x, y);
        XTestFakeMotionEvent(d, -1, x, y, 0);
    };
    // Left press, drags (with a right click inside it), release; then another left click and a
    // middle click.
    moveTo(50, 50);
    XTestFakeButtonEvent(d, 1, True, 0);
    moveTo(60, 60);
    // X calls the right button 3 and the middle one 2; the events checked below number them 1 and
    // 2.
    XTestFakeButtonEvent(d, 3, True, 0);
    XTestFakeButtonEvent(d, 3, False, 0);
    moveTo(70, 70);
    XTestFakeButtonEvent(d, 1, False, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XTestFakeButtonEvent(d, 2, True, 0);
    XTestFakeButtonEvent(d, 2, False, 0);
    XFlush(d);
    // The middle release is the last input sent and events arrive in order, so everything before
    // it has been recorded by then.
    ASSERT_TRUE(runUntil([&] {
        return std::count_if(view->seen.begin(), view->seen.end(), [](const InputRecorder::Seen& s) {
            return s.type == EventType::OtherMouseUp;
        }) == 1;
    }));

    // Zero means not seen yet, which works because real numbers are expected to be above 0.
    long left = 0, right = 0, next = 0, middle = 0;
    int leftUps = 0;
    for (const InputRecorder::Seen& s : view->seen) {
        switch (s.type) {
        // The first left press is stored in left and the second in next, told apart by left still
        // being 0 at the first.
        case EventType::LeftMouseDown:
            (left ? next : left) = s.number;
            break;
        case EventType::RightMouseDown:
            right = s.number;
            break;
        // The right click in the middle takes a newer number, yet drags after it still have to
        // carry that of the left press.
        case EventType::LeftMouseDragged:
            EXPECT_EQ(s.number, left);
            break;
        case EventType::RightMouseUp:
            EXPECT_EQ(s.number, right);
            EXPECT_EQ(s.button, 1);
            break;
        case EventType::OtherMouseDown:
            middle = s.number;
            EXPECT_EQ(s.button, 2);
            break;
        case EventType::OtherMouseUp:
            EXPECT_EQ(s.number, middle);
            break;
        case EventType::LeftMouseUp:
            // The first release belongs to the first press and the second one to next. The counter
            // goes up after it has been compared.
            EXPECT_EQ(s.number, leftUps++ == 0 ? left : next);
            break;
        default:
            break;
        }
    }
    // Later presses have higher numbers, in the order they were sent: left, right, second left,
    // middle.
    EXPECT_GT(left, 0);
    EXPECT_GT(right, left);
    EXPECT_GT(next, right);
    EXPECT_GT(middle, next);
    window->orderOut();
}

TEST(WindowServices, ShiftTabIsTheBackTabCommand)
{
    auto window = plat::Window::create(Rect(200, 300, 100, 100), WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto view = make<InputRecorder>();
    window->contentView()->addSubview(view.get());
    view->setFrame(Rect(0, 0, 100, 100));
    ASSERT_TRUE(showAndWait(*window));
    window->makeKeyWindow();
    window->makeFirstResponder(view.get());
    Display* d = xDisplay();
    // Faked keys go to the window that has the X focus, so it is set by hand without relying on a
    // window manager. The server refuses the focus to a window that is not viewable, hence the
    // wait for showing above.
    XSetInputFocus(d, window->windowSystemID(), RevertToParent, CurrentTime);
    KeyCode shift = XKeysymToKeycode(d, XK_Shift_L), tab = XKeysymToKeycode(d, XK_Tab);
    XTestFakeKeyEvent(d, tab, True, 0);
    XTestFakeKeyEvent(d, tab, False, 0);
    // The second Tab falls within the Shift press. Usual keyboard layouts then report ISO_Left_Tab
    // in place of Tab, and the command has to be found for that as well.
    XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, tab, True, 0);
    XTestFakeKeyEvent(d, tab, False, 0);
    XTestFakeKeyEvent(d, shift, False, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return view->commands.size() >= 2; }));
    // Shift alone adds no command, so the two entries belong to the two Tabs in the order they
    // were pressed.
    EXPECT_EQ(view->commands[0], "insertTab:");
    EXPECT_EQ(view->commands[1], "insertBacktab:");
    window->orderOut();
}

TEST(WindowServices, ArrowAndFunctionKeysCarryTheirFlags)
{
    auto window = plat::Window::create(Rect(200, 300, 100, 100), WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto view = make<InputRecorder>();
    window->contentView()->addSubview(view.get());
    view->setFrame(Rect(0, 0, 100, 100));
    ASSERT_TRUE(showAndWait(*window));
    window->makeKeyWindow();
    window->makeFirstResponder(view.get());
    Display* d = xDisplay();
    XSetInputFocus(d, window->windowSystemID(), RevertToParent, CurrentTime);
    // The keys cover the four combinations of the two flags: both, each one alone, and neither.
    const struct {
        KeySym key;
        uint64_t flags;
    } cases[] = {
        { XK_Left, EventModifier::NumericPad | EventModifier::Function },
        { XK_F5, EventModifier::Function },
        { XK_Home, EventModifier::Function },
        { XK_KP_5, EventModifier::NumericPad },
        { XK_a, 0 },
    };
    for (const auto& c : cases) {
        // A key code names a key, not a character. Whether keypad 5 arrives as a digit or as
        // KP_Begin depends on Num Lock, and the keypad flag is expected whichever it is.
        KeyCode code = XKeysymToKeycode(d, c.key);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
    }
    XFlush(d);
    // One entry for each press, in the order sent, so entry i belongs to case i.
    ASSERT_TRUE(runUntil([&] { return view->keyFlags.size() >= std::size(cases); }));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(view->keyFlags[i], cases[i].flags) << XKeysymToString(cases[i].key);
    window->orderOut();
}

TEST(WindowServices, TheWindowsMenuListsOrderedTitledWindowsUntilTheyClose)
{
    auto titled = plat::Window::create(Rect(10, 10, 100, 100), WindowStyle::Titled);
    auto borderless = plat::Window::create(Rect(10, 10, 100, 100), WindowStyle::Borderless);
    ASSERT_TRUE(titled && borderless);
    auto listed = [](plat::Window* w) -> const Application::WindowsItem* {
        // Static, so that the returned pointer stays good after the lambda returns. It does so
        // only until the next call replaces the list, so no result may be kept across calls.
        static std::vector<Application::WindowsItem> items;
        items = Application::windowsItems();
        for (const auto& item : items)
            if (item.window == w) return &item;
        return nullptr;
    };
    titled->setTitle("Intro");
    // A title is not enough: the window has to be ordered in before it is listed.
    EXPECT_EQ(listed(titled.get()), nullptr);
    titled->orderFront();
    borderless->orderFront();
    ASSERT_NE(listed(titled.get()), nullptr);
    EXPECT_EQ(listed(titled.get())->title, "Intro");
    EXPECT_EQ(listed(borderless.get()), nullptr);
    titled->setTitle("Intro - Card 2");
    EXPECT_EQ(listed(titled.get())->title, "Intro - Card 2");
    // A window that asks to be listed is, whatever its style.
    borderless->setExcludedFromWindowsMenu(false);
    Application::addWindowsItem(borderless.get(), "/stacks/Intro.stack", true);
    EXPECT_TRUE(listed(borderless.get())->isFilename);
    titled->close();
    EXPECT_EQ(listed(titled.get()), nullptr);
    // Only the address is kept, for use after the window has been released: listed compares it and
    // never follows it.
    plat::Window* gone = borderless.get();
    // There is no close here, so ordering out and dropping the reference have to be enough to take
    // the item off the list.
    borderless->orderOut();
    borderless = nullptr;
    EXPECT_EQ(listed(gone), nullptr);
}

namespace {

// Each method adds its word to the same list, so calls of different kinds can be checked in one
// order.
class RecordingDelegate : public WindowDelegate {
public:
    virtual ~RecordingDelegate() = default;
    // Refuses at first, so a request to close succeeds only after a test has allowed it.
    bool allowClose = false;
    std::vector<std::string> heard;
    bool windowShouldClose(plat::Window*) override
    {
        heard.push_back("should close");
        return allowClose;
    }
    void windowWillClose(plat::Window*) override { heard.push_back("will close"); }
    void windowDidMove(plat::Window*) override { heard.push_back("moved"); }
    void windowDidResize(plat::Window*) override { heard.push_back("resized"); }
    void windowDidBecomeMain(plat::Window*) override { heard.push_back("main"); }
};

} // namespace

TEST(WindowServices, TheDelegateHearsFrameChangesAndDecidesClosing)
{
    auto window = plat::Window::create(Rect(100, 100, 200, 150), WindowStyle::Titled | WindowStyle::Closable);
    ASSERT_TRUE(window);
    RecordingDelegate delegate;
    window->setDelegate(&delegate);
    // This changes only the origin and the next frame only the width, so each should bring just
    // one kind of call.
    window->setFrame(Rect(120, 100, 200, 150), false);
    window->setFrame(Rect(120, 100, 250, 150), false);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(window->isMainWindow());
    EXPECT_EQ(plat::Window::mainWindow(), window.get());
    EXPECT_EQ(delegate.heard, (std::vector<std::string> { "moved", "resized", "main" }));

    int willClose = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const Notification&) { ++willClose; }, WindowWillCloseNotification, window.get());
    delegate.heard.clear();
    // The delegate is asked and says no, so the window stays and no closing is announced.
    window->performClose(nullptr);
    EXPECT_TRUE(window->isVisible());
    delegate.allowClose = true;
    window->performClose(nullptr);
    EXPECT_FALSE(window->isVisible());
    // Both requests were put to the delegate, but only the allowed one went on to "will close" and
    // to the notification.
    EXPECT_EQ(delegate.heard, (std::vector<std::string> { "should close", "should close", "will close" }));
    EXPECT_EQ(willClose, 1);
    EXPECT_EQ(plat::Window::mainWindow(), nullptr);
    NotificationCenter::defaultCenter().removeObserverToken(token);
    // The delegate is declared after the window and so is destroyed before it; the window must not
    // go on pointing at it.
    window->setDelegate(nullptr);
}

TEST(WindowServices, AContentViewMovedToAnotherWindowLeavesTheFirstWithout)
{
    auto titled = plat::Window::create(Rect(100, 100, 200, 150), WindowStyle::Titled);
    auto borderless = plat::Window::create(Rect(300, 300, 400, 300), WindowStyle::Borderless);
    ASSERT_TRUE(titled && borderless);
    // A reference of the test's own, so the view lives on whatever the first window does with its
    // hold on it.
    Ref<View> content(titled->contentView());
    auto inner = make<InputRecorder>();
    content->addSubview(inner.get());
    titled->makeFirstResponder(inner.get());
    // Setting the view on the second window takes it from the first. The first responder sits
    // inside it, so the first window has to become its own first responder again.
    borderless->setContentView(content.get());
    EXPECT_EQ(titled->contentView(), nullptr);
    EXPECT_EQ(titled->firstResponder(), titled.get());
    EXPECT_EQ(content->window(), borderless.get());
    // The view takes on the size of its new window, 400 by 300.
    EXPECT_EQ(content->frame(), Rect(0, 0, 400, 300));
    // The first window goes on without it: frames, display and freeing.
    titled->setFrame(Rect(100, 100, 220, 160), true);
    // Releases the first window while the views live on in the second, to which they must still
    // belong.
    titled = nullptr;
    EXPECT_EQ(inner->window(), borderless.get());
}

TEST(WindowServices, SizeLimitsHoldTheFramesTheToolkitWouldHold)
{
    auto window = plat::Window::create(Rect(100, 100, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    window->setMinSize(Size(200, 100));
    window->setMaxSize(Size(400, 300));
    // Each side is brought within its limits: 50 by 50 grows to 200 by 100, and below 1000 by 1000
    // shrinks to 400 by 300.
    window->setFrame(Rect(100, 100, 50, 50), false);
    EXPECT_EQ(window->frame().size, Size(200, 100));
    window->setFrame(Rect(100, 100, 1000, 1000), false);
    EXPECT_EQ(window->frame().size, Size(400, 300));
    // Unusable limits are no limits.
    window->setMinSize(Size(NAN, -5));
    window->setMaxSize(Size(INFINITY, NAN));
    // Each side falls back by itself: a minimum that is negative or not a number becomes 0, and a
    // maximum that is infinite or not a number becomes MaxSide.
    EXPECT_EQ(window->minSize(), Size(0, 0));
    EXPECT_EQ(window->maxSize(), Size(plat::Window::MaxSide, plat::Window::MaxSide));
    // The width is under the earlier minimum of 200 and the height over the earlier maximum of
    // 300, so an unchanged size shows that both limits are gone.
    window->setFrame(Rect(100, 100, 20, 2000), false);
    EXPECT_EQ(window->frame().size, Size(20, 2000));
    // Opacity stays within 0 ... 1.
    for (auto [asked, kept] : { std::pair { 0.5, 0.5 }, { -1.0, 0.0 }, { 3.0, 1.0 }, { double(NAN), 1.0 } }) {
        // Comparisons with NaN are false, so a plain clamp could let it through; it has to end up
        // as 1, fully opaque.
        window->setAlphaValue(asked);
        EXPECT_EQ(window->alphaValue(), kept);
    }
}

TEST(WindowServices, FullScreenOnAScreenThatIsGoneTakesTheWindowsOwn)
{
    auto window = plat::Window::create(Rect(100, 100, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    Ref<plat::Screen> own = window->screen();
    ASSERT_TRUE(own);
    window->orderFront();
    // A screen object no longer in the list, as one held across a change of monitors is.
    auto gone = make<plat::Screen>();
    window->enterFullScreenOnScreen(gone.get());
    EXPECT_TRUE(window->isFullScreen());
    // Full screen covers the screen's whole frame and not just its visible frame.
    EXPECT_EQ(window->frame(), own->frame());
    window->exitFullScreen();
    // The frame from before full screen is remembered, and leaving restores it exactly.
    EXPECT_EQ(window->frame(), Rect(100, 100, 300, 200));
    // Null is treated like the screen that is gone: the window's own screen is taken.
    window->enterFullScreenOnScreen(nullptr);
    EXPECT_EQ(window->frame(), own->frame());
    window->exitFullScreen();
    window->orderOut();
}
