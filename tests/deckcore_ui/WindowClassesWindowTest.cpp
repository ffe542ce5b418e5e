// The core's window and box classes and the player's windows without a title bar: frames read
// from the preferences kept on the main screen, the box's title rules, located events the delegate
// drops, one "enabled" change for a whole container, the full-screen window covering its screen
// whatever is asked, Escape there, and which windows can be key and main and are listed.
#include "deckcore/player/KXBorderlessWindow.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/util/ui/KXAutoOriginedWindow.h"
#include "deckcore/util/ui/KXBox.h"
#include "deckcore/util/ui/KXRecursiveAttributeView.h"
#include "deckcore/util/ui/KXWindow.h"
#include "platform/ui/Document.h"
#include "platform/ui/Event.h"
#include "platform/ui/WindowController.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// Most of these tests run on real windows, so the fixture starts the toolkit first and holds every
// window made through keep() until TearDown closes it. The small classes between the tests stand
// in for views, delegates, controllers and documents, and record what the windows ask or tell
// them. Events are built by eventOf and handed straight to the window, so their effect can be
// checked on the next line. Only what depends on the X server, such as showing, moving or taking
// the focus, is waited for. The frame arithmetic, box titles and containers need no window and use
// plain tests.
class WindowClasses : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to create
    // windows without a display.
    void SetUp() override { ASSERT_TRUE(startToolkit()) << "no display"; }
    void TearDown() override
    {
        for (auto& w : windows) w->close();
        // The shared system UI outlives a single test, so its backend is cleared here instead of
        // being carried into the next one.
        KXSystemUI::sharedSystemUI().setBackend(nullptr);
    }
    // The vector's reference keeps the window alive, so a test can work with the plain typed
    // pointer until the fixture ends. A null is only reported with EXPECT, because ASSERT cannot
    // be used in a function that returns a value; callers assert on the result themselves.
    template <class W> W* keep(Ref<W> w)
    {
        EXPECT_TRUE(w);
        windows.push_back(w);
        return w.get();
    }
    std::vector<Ref<plat::Window>> windows;
};

// The event comes back as a temporary Ref. Callers pass its get() within the same expression,
// which is as long as the pointer stays valid.
Ref<Event> eventOf(EventType type, plat::Window* window, Point location, std::string characters = {})
{
    Event::Fields f;
    f.type = type;
    f.window = window;
    f.locationInWindow = location;
    f.characters = std::move(characters);
    return Event::create(f);
}

// MARK: Frames from the preferences

TEST(AutoOriginedFrames, AFrameOffTheMainScreenComesBackInsideItsEdge)
{
    const Rect screen(0, 0, 1440, 900);
    struct Case {
        Rect frame, expected;
    };
    // The margin is 20 on each side. A frame too far left or low starts at 20; one too far right
    // or high ends 20 before the edge, so x becomes 1440 - 20 - 400 = 1020 and y becomes 900 - 20
    // - 300 = 580. The frame 1500 wide gets 1440 - 20 - 1500 = -80, which leaves its left part off
    // the screen.
    for (const Case& c : {
             Case { Rect(-50, 100, 400, 300), Rect(20, 100, 400, 300) },
             Case { Rect(1200, 100, 400, 300), Rect(1020, 100, 400, 300) },
             Case { Rect(100, -10, 400, 300), Rect(100, 20, 400, 300) },
             Case { Rect(100, 700, 400, 300), Rect(100, 580, 400, 300) },
             Case { Rect(100, 100, 400, 300), Rect(100, 100, 400, 300) },
             // Wider than the screen: the right edge wins.
             Case { Rect(-10, 100, 1500, 300), Rect(-80, 100, 1500, 300) },
         })
        EXPECT_EQ(KXAutoOriginedWindow::onscreenFrameUsingFrameInScreenFrame(c.frame, screen), c.expected)
            << c.frame.origin.x << "," << c.frame.origin.y;
}

TEST_F(WindowClasses, OnlyAFrameReadFromThePreferencesIsMoved)
{
    Ref<plat::Screen> main = plat::Screen::mainScreen();
    ASSERT_TRUE(main);
    const Rect s = main->frame();
    for (bool panel : { false, true }) {
        // The two arms have different pointer types, so one is cast to the common base to give the
        // conditional a single type.
        plat::Window* w = panel ? static_cast<plat::Window*>(
                              keep(KXAutoOriginedPanel::create(Rect(0, 0, 100, 100), WindowStyle::Borderless)))
                                : keep(KXAutoOriginedWindow::create(Rect(0, 0, 100, 100), WindowStyle::Borderless));
        ASSERT_TRUE(w);
        // Starts 50 to the left of the screen and must stay there: a direct setFrame is not
        // adjusted.
        w->setFrame(Rect(s.minX() - 50, s.minY() + 100, 400, 300), false);
        EXPECT_EQ(w->frame(), Rect(s.minX() - 50, s.minY() + 100, 400, 300));

        EXPECT_TRUE(w->setFrameFromString("-50 100 400 300"));
        EXPECT_EQ(w->frame(), KXAutoOriginedWindow::onscreenFrameUsingFrameInScreenFrame(Rect(-50, 100, 400, 300), s));
        // Checks the margin by number too, since the line above would still hold if the shared
        // calculation itself were wrong.
        EXPECT_EQ(w->frame().origin.x, s.minX() + 20);

        // After the reading, frames are taken as given again; a bad string moves nothing.
        EXPECT_FALSE(w->setFrameFromString("nowhere"));
        // Only 10 of the 400 points are on the screen. The frame still stays, which shows that
        // neither the good reading nor the failed one left the adjustment switched on.
        w->setFrame(Rect(s.maxX() - 10, s.minY() + 100, 400, 300), false);
        EXPECT_EQ(w->frame().origin.x, s.maxX() - 10);
        if (panel) {
            EXPECT_TRUE(w->isExcludedFromWindowsMenu());
        }
    }
}

// MARK: Boxes

TEST(KXBoxTitle, OnlyNoneAndAtTopAreTitlePositionsAndOldStyleHidesTheTitle)
{
    auto box = KXBox::create(Rect(0, 0, 200, 100));
    box->setTitle("Options");
    // The steps below are all changes from this starting state, so the test stops if a new box
    // does not have it.
    ASSERT_EQ(box->titlePosition(), TitlePosition::AtTop);
    EXPECT_TRUE(box->isTitleVisible());

    // Below the top: nothing changes, neither the position nor the remembered visibility.
    box->setTitlePosition(3);
    EXPECT_EQ(box->titlePosition(), TitlePosition::AtTop);
    EXPECT_TRUE(box->isTitleVisible());
    box->setTitlePosition(TitlePosition::NoTitle);
    // The same unsupported value is tried from the opposite state. It is ignored there as well,
    // not taken as a request to show the title.
    box->setTitlePosition(3);
    EXPECT_EQ(box->titlePosition(), TitlePosition::NoTitle);
    EXPECT_FALSE(box->isTitleVisible());

    // Old style remembers the title as visible without showing it; primary then shows it.
    box->setBoxType(BoxType::OldStyle);
    box->setTitlePosition(TitlePosition::AtTop);
    // isTitleVisible gives the remembered wish, while titlePosition and showsTitle give what the
    // box type lets through, so they differ here.
    EXPECT_TRUE(box->isTitleVisible());
    EXPECT_EQ(box->titlePosition(), TitlePosition::NoTitle);
    EXPECT_FALSE(box->showsTitle());
    box->setBoxType(BoxType::Primary);
    EXPECT_EQ(box->titlePosition(), TitlePosition::AtTop);
    EXPECT_TRUE(box->showsTitle());
}

// No border and a groove both give a secondary box, so the border cannot be worked out from the
// box type and has to be read back on its own. Line is the one border that gives an old-style box,
// where the title is hidden and cannot be toggled. Each case gets a fresh box, so nothing
// remembered from the previous border affects it.
TEST(KXBoxTitle, TheBorderChoosesTheBoxType)
{
    struct Case {
        int border, boxType;
        bool canToggle, titleShown;
    };
    for (const Case& c : { Case { BorderType::NoBorder, BoxType::Secondary, true, true },
             Case { BorderType::Line, BoxType::OldStyle, false, false },
             Case { BorderType::Bezel, BoxType::Primary, true, true },
             Case { BorderType::Groove, BoxType::Secondary, true, true } }) {
        auto box = KXBox::create(Rect(0, 0, 200, 100));
        box->setTitle("Options");
        box->setBorderType(c.border);
        EXPECT_EQ(box->borderType(), c.border);
        EXPECT_EQ(box->boxType(), c.boxType) << c.border;
        EXPECT_EQ(box->canToggleTitleVisibility(), c.canToggle) << c.border;
        EXPECT_EQ(box->showsTitle(), c.titleShown) << c.border;
    }
}

TEST_F(WindowClasses, AShownBoxTitleIsDrawnAndAnOldStyleOneIsNot)
{
    auto* w = keep(plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Borderless));
    ASSERT_TRUE(w);
    // On white, any dark pixel found in the title's rectangle must have been drawn by the box.
    w->setBackgroundColor(Color::createSRGB(1, 1, 1, 1));
    auto box = KXBox::create(Rect(0, 0, 200, 100));
    box->setTitle("WWWW");
    w->contentView()->addSubview(box.get());
    ASSERT_TRUE(showAndWait(*w));
    // Dark pixels inside the title's rectangle (base coordinates; the backing store's rows go
    // top first).
    auto inkIn = [&](Rect r) {
        // Draws first, so that the pixels show the box as it is now and not as it was before the
        // last change of type.
        w->display();
        if (!w->backingStore()) return false;
        Pixels p = pixelsOf(*w->backingStore());
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                // Turns a y counted from the bottom into a row counted from the top: with 100
                // rows, y 0 is row 99 and y 90 is row 9.
                int row = p.height - 1 - y;
                if (row < 0 || row >= p.height || x < 0 || x >= p.width) continue;
                uint32_t c = p.rgb[size_t(row) * p.width + x];
                // All three channels must be below half, so a light or strongly coloured pixel
                // does not count as ink.
                if (((c >> 16) & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && (c & 0xFF) < 128) return true;
            }
        return false;
    };
    // Taken while the title shows and used again after the change to old style, so both looks
    // cover the same area. An empty rectangle would give the loops nothing to visit, hence the
    // assertion.
    Rect title = box->titleRect();
    ASSERT_FALSE(title.isEmpty());
    EXPECT_TRUE(inkIn(title));
    box->setBoxType(BoxType::OldStyle);
    EXPECT_FALSE(inkIn(title));
}

// MARK: KXWindow

class ClickView : public View {
public:
    // Counts the press and does not pass it on.
    void mouseDown(Event*) override { ++presses; }
    int presses = 0;
};

// Joins both delegate interfaces in one object, because the window is given its delegate through
// the plain setDelegate. It refuses everything until a test sets passes or undoAllowed.
class FilteringDelegate : public plat::WindowDelegate, public KXWindowDelegate {
public:
    virtual ~FilteringDelegate() = default;
    bool quorWindowShouldSendLocationEvent(KXWindow*, Event* event) override
    {
        // Recorded before the answer, so dropped events appear in the list too.
        offered.push_back(event->type());
        return passes;
    }
    void quorWindowDidToggleToolbar(KXWindow*) override { ++toggles; }
    bool validateUserInterfaceItem(const Sel&) override { return undoAllowed; }
    std::vector<EventType> offered;
    bool passes = false;
    bool undoAllowed = false;
    int toggles = 0;
};

TEST_F(WindowClasses, TheDelegateDropsLocatedEventsAndIsNeverOfferedKeys)
{
    auto* w = keep(KXWindow::create(Rect(100, 100, 200, 200), WindowStyle::Titled));
    ASSERT_TRUE(w);
    auto view = make<ClickView>();
    // The view fills the 200 by 200 content, so a press at (50, 50) lands on it unless the
    // delegate stops it.
    view->setFrame(Rect(0, 0, 200, 200));
    w->contentView()->addSubview(view.get());
    FilteringDelegate delegate;
    w->setDelegate(&delegate);

    w->sendEvent(eventOf(EventType::LeftMouseDown, w, Point(50, 50)).get());
    EXPECT_EQ(view->presses, 0);
    w->sendEvent(eventOf(EventType::KeyDown, w, Point(), "a").get());
    // The key event was sent while the delegate was still refusing, yet only the press is in the
    // list.
    EXPECT_EQ(delegate.offered, std::vector<EventType> { EventType::LeftMouseDown });

    delegate.passes = true;
    w->sendEvent(eventOf(EventType::LeftMouseDown, w, Point(50, 50)).get());
    EXPECT_EQ(view->presses, 1);

    // A plain delegate is not asked: the event goes on.
    struct Plain : plat::WindowDelegate {
        virtual ~Plain() = default;
    } plain;
    w->setDelegate(&plain);
    w->sendEvent(eventOf(EventType::LeftMouseDown, w, Point(50, 50)).get());
    EXPECT_EQ(view->presses, 2);
    // The delegates are locals, but the window stays open until TearDown. Detaching them keeps the
    // window from calling a destroyed object when it closes.
    w->setDelegate(nullptr);
}

TEST_F(WindowClasses, UndoIsTheDelegatesAndMiniaturizingNeedsTheMenuBar)
{
    auto* w = keep(KXWindow::create(Rect(100, 100, 200, 200), WindowStyle::Titled));
    ASSERT_TRUE(w);
    FilteringDelegate delegate;
    w->setDelegate(&delegate);
    EXPECT_FALSE(w->validateUserInterfaceItem(Sel("undo:")));
    delegate.undoAllowed = true;
    EXPECT_TRUE(w->validateUserInterfaceItem(Sel("redo:")));
    EXPECT_TRUE(w->validateUserInterfaceItem(Sel("performClose:")));

    EXPECT_TRUE(w->validateUserInterfaceItem(Sel("miniaturize:")));
    // The system UI is shared by the whole program, so this mode has to be reverted before the
    // test ends; the check after the revert shows that miniaturizing is allowed again.
    KXSystemUI::sharedSystemUI().setupWithModeOptions(3, 1);
    EXPECT_FALSE(w->validateUserInterfaceItem(Sel("miniaturize:")));
    KXSystemUI::sharedSystemUI().revertChanges();
    EXPECT_TRUE(w->validateUserInterfaceItem(Sel("miniaturize:")));

    w->doCommandBySelector(Sel("toggleToolbarShown:"));
    EXPECT_EQ(delegate.toggles, 1);
    w->setDelegate(nullptr);
}

// MARK: Containers

class SwitchView : public View, public KXEnabling {
public:
    void setQuorEnabled(bool flag) override { enabled = flag; }
    // Starts enabled, so a false value can only have come from the container.
    bool enabled = true;
};

TEST(RecursiveAttributeView, DisablingReachesEveryControlWithOneEnabledChange)
{
    auto container = KXRecursiveAttributeView::create(Rect(0, 0, 100, 100));
    auto control = make<SwitchView>();
    // A plain view that is not KXEnabling itself. The change has to pass through it to reach the
    // nested control.
    auto group = View::create(Rect(0, 0, 50, 50));
    auto nested = make<SwitchView>();
    container->addSubview(control.get());
    container->addSubview(group.get());
    group->addSubview(nested.get());

    std::vector<std::pair<bool, bool>> heard; // (did change, enabled then)
    // The observer is called before the change, when isEnabled still gives the old value, and
    // again after it.
    size_t token
        = container->addObserverForKey("enabled", [&](KXRecursiveAttributeView* v, const std::string&, bool did) {
              heard.push_back({ did, v->isEnabled() });
          });
    container->setEnabled(false);
    EXPECT_FALSE(control->enabled);
    EXPECT_FALSE(nested->enabled);
    EXPECT_FALSE(container->isEnabled());
    // Two controls were switched, but there is just one before-and-after pair: (before, true) and
    // (after, false).
    EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>> { { false, true }, { true, false } }));

    container->removeObserver(token);
    container->setEnabled(true);
    EXPECT_TRUE(nested->enabled);
    // The container still passes the new value down without an observer; only the reports stop.
    EXPECT_EQ(heard.size(), 2u);

    EXPECT_EQ(KXRecursiveAttributeView::exposedBindings(KXRecursiveAttributeView::classObject()),
        std::vector<std::string> { "enabled" });
    EXPECT_TRUE(KXRecursiveAttributeView::exposedBindings(View::classObject()).empty());
}

// MARK: Borderless and full-screen windows

// WindowLevel::Status (X11's headers take the name Status for a macro).
constexpr int kStatusLevel = 9;

class CancellingController : public WindowController, public KXCancellable {
public:
    void cancelOperation() override { ++cancels; }
    int cancels = 0;
};

TEST_F(WindowClasses, TheFullScreenWindowCoversItsScreenWhateverIsAsked)
{
    Ref<plat::Screen> main = plat::Screen::mainScreen();
    ASSERT_TRUE(main);
    auto* w = keep(KXFullScreenBorderlessWindow::create(Rect(10, 10, 50, 50), WindowStyle::Borderless));
    ASSERT_TRUE(w);
    // The frame passed to create is already ignored, before any later call tries to change it.
    EXPECT_EQ(w->frame(), main->frame());
    w->setFrame(Rect(10, 10, 50, 50), true);
    EXPECT_EQ(w->frame(), main->frame());
    w->setFrameOrigin(Point(300, 300));
    EXPECT_EQ(w->frame(), main->frame());
    EXPECT_FALSE(w->isMovable());
    EXPECT_FALSE(w->isMovableByWindowBackground());
}

TEST_F(WindowClasses, AFullScreenWindowMovedElsewhereGoesBackToItsScreensOrigin)
{
    Ref<plat::Screen> main = plat::Screen::mainScreen();
    ASSERT_TRUE(main);
    auto* w = keep(KXFullScreenBorderlessWindow::create(Rect(10, 10, 50, 50), WindowStyle::Borderless));
    ASSERT_TRUE(w);
    ASSERT_TRUE(showAndWait(*w));
    std::vector<Rect> seen;
    // The hook writes to a local vector, so it is removed at the end of the test, before the
    // vector goes away.
    size_t hook = w->addMoveHook([&](plat::Window* moved) { seen.push_back(moved->frame()); });
    // Moved behind our back, as a window manager would.
    XMoveWindow(xDisplay(), w->windowSystemID(), 200, 150);
    XFlush(xDisplay());
    // Two reports are needed, one for the move away and one for the return. The frame alone would
    // not do: it still equals the screen's before the server's move arrives, and the wait would
    // end at once.
    EXPECT_TRUE(runUntil([&] { return seen.size() >= 2 && w->frame() == main->frame(); }));
    EXPECT_EQ(w->frame(), main->frame());
    w->removeMoveHook(hook);
}

TEST_F(WindowClasses, EscapeInFullScreenReachesACancellingController)
{
    auto* w = keep(KXFullScreenBorderlessWindow::create(Rect(10, 10, 50, 50), WindowStyle::Borderless));
    ASSERT_TRUE(w);
    auto controller = make<CancellingController>();
    controller->setWindow(w);
    // Escape as a key and cancelOperation: as a command are separate ways to the controller. Each
    // must cancel once, which makes two.
    w->keyDown(eventOf(EventType::KeyDown, w, Point(), "\x1b").get());
    w->doCommandBySelector(Sel("cancelOperation:"));
    EXPECT_EQ(controller->cancels, 2);

    // A controller that cannot cancel ignores the key.
    auto plain = make<WindowController>();
    plain->setWindow(w);
    w->keyDown(eventOf(EventType::KeyDown, w, Point(), "\x1b").get());
    // Still two: the earlier controller is no longer asked once another one has taken over the
    // window.
    EXPECT_EQ(controller->cancels, 2);
    plain->setWindow(nullptr);
}

TEST_F(WindowClasses, FullScreenWindowsStayAbovePanelsWhileEverythingIsHidden)
{
    auto* w = keep(KXFullScreenBorderlessWindow::create(Rect(10, 10, 50, 50), WindowStyle::Borderless));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->level(), WindowLevel::Normal);
    KXSystemUI::sharedSystemUI().setupWithModeOptions(3, 1);
    EXPECT_EQ(w->level(), kStatusLevel);
    // The first window had to follow a change of mode; this one is created while the mode is on
    // and must start at the raised level.
    auto* later = keep(KXFullScreenBorderlessWindow::create(Rect(10, 10, 50, 50), WindowStyle::Borderless));
    EXPECT_EQ(later->level(), kStatusLevel);
    KXSystemUI::sharedSystemUI().revertChanges();
    EXPECT_EQ(w->level(), WindowLevel::Normal);
}

TEST_F(WindowClasses, BorderlessWindowsBecomeKeyAndMainAndOnlyTheBorderlessOneIsListed)
{
    auto* borderless = keep(KXBorderlessWindow::create(Rect(100, 100, 200, 150), WindowStyle::Borderless));
    auto* full = keep(KXFullScreenBorderlessWindow::create(Rect(10, 10, 50, 50), WindowStyle::Borderless));
    ASSERT_TRUE(borderless && full);
    EXPECT_FALSE(borderless->isOpaque());
    EXPECT_TRUE(borderless->isMovableByWindowBackground());
    // The list's type is written out because the two pointers have different types and a bare
    // braced list could not be deduced.
    for (plat::Window* w : std::initializer_list<plat::Window*> { borderless, full }) {
        EXPECT_TRUE(w->canBecomeKeyWindow());
        EXPECT_TRUE(w->canBecomeMainWindow());
    }
    EXPECT_FALSE(borderless->isExcludedFromWindowsMenu());
    EXPECT_TRUE(full->isExcludedFromWindowsMenu());

    borderless->makeKeyAndOrderFront();
    // The focus is granted by the X server, so key status may come only after the call returns.
    EXPECT_TRUE(runUntil([&] { return borderless->isKeyWindow(); }));
}

class AnsweringDocument : public Document {
public:
    // Completes before returning, so a test can check the window straight after performClose
    // without waiting.
    void canCloseDocumentWithCompletion(std::function<void(bool)> completion) override
    {
        ++asked;
        completion(answer);
    }
    bool answer = false;
    int asked = 0;
};

TEST_F(WindowClasses, ClosingABorderlessWindowGoesThroughItsDocument)
{
    auto* w = keep(KXBorderlessWindow::create(Rect(100, 100, 200, 150), WindowStyle::Borderless));
    ASSERT_TRUE(w);
    auto document = make<AnsweringDocument>();
    auto controller = make<WindowController>();
    controller->setWindow(w);
    // This completes the chain from window to controller to document, through which closing finds
    // whom to ask.
    document->addWindowController(controller.get());
    struct Closing : plat::WindowDelegate {
        virtual ~Closing() = default;
        void windowWillClose(plat::Window*) override { ++told; }
        int told = 0;
    } delegate;
    w->setDelegate(&delegate);
    w->orderFront();
    ASSERT_TRUE(w->isVisible());

    w->performClose(nullptr);
    EXPECT_EQ(document->asked, 1);
    // After a refusal the window stays up, and its delegate hears nothing about closing.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(delegate.told, 0);

    document->answer = true;
    w->performClose(nullptr);
    // The document is asked afresh at each attempt; the earlier refusal is not remembered.
    EXPECT_EQ(document->asked, 2);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(delegate.told, 1);
    w->setDelegate(nullptr);
    document->removeWindowController(controller.get());
    controller->setWindow(nullptr);
}

} // namespace
