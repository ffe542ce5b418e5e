// The alert panel: its buttons' sizes and places and the widening for long titles, the texts
// growing and shrinking the panel, the check box's default, and its runs: modal (driven by a
// timer of the modal mode), as a sheet with a delegate's selector, with the buttons held closed.
#include "deckcore/app/KXAlertView.h"
#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Builds a fresh alert in each test, changes its titles, texts or style, and reads the result back
// from the panel's window, buttons and KXAlertView. Sizes are compared as content sizes, so the
// window's own frame does not enter the sums. A modal run blocks its caller, so those tests hand
// their clicks to runModalDriven, which performs them from a timer inside the run and returns the
// run's code. A sheet returns at once, so its test clicks directly and looks at what SheetDelegate
// recorded.
double contentWidth(Window* window) { return window->contentRectForFrame(window->frame()).size.width; }
double contentHeight(Window* window) { return window->contentRectForFrame(window->frame()).size.height; }

// Runs `alert` modally while a timer of the modal mode performs `steps`, one a firing. Should the
// run outlive its steps by long, it is aborted, so that a fault fails the test instead of hanging.
int runModalDriven(KXAlert* alert, std::deque<std::function<void()>> steps)
{
    // Counts only firings after the last step. Past 1000 of them at 0.01 seconds apart, so after
    // about ten seconds, the run is aborted.
    int idle = 0;
    Ref<Timer> timer = Timer::make(Date::now(), 0.01, [&](Timer*) {
        if (!steps.empty()) {
            // The step leaves the queue before it runs, so a firing that comes while it is still
            // at work would take the next step and not repeat this one.
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
        } else if (++idle > 1000) {
            Application::shared()->abortModal();
        }
    });
    // The timer is added for the modal panel mode, so the first step waits until runModal has the
    // loop running in that mode.
    RunLoop::main()->addTimer(timer.get(), ModalPanelRunLoopMode);
    const int code = alert->runModal();
    // The timer's block refers to `steps` and `idle`, which end with this function, so the timer
    // must be stopped before returning.
    timer->invalidate();
    return code;
}

// A title's width on the panel: the fitted width and 12, never under the panel's least width.
double expectedButtonWidth(const std::string& title, double least)
{
    // A throwaway button is measured so that the expectation follows the font in use. With a least
    // width of 82, a fitted width of 60 gives 72 and so 82, while a fitted width of 100 gives 112.
    auto button = make<Button>(Button::Type::Push);
    button->setTitle(title);
    button->sizeToFit();
    return std::max(least, button->frame().size.width + 12);
}

class AlertPanel : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test touches a window
    // without a display.
    void SetUp() override { ASSERT_TRUE(startToolkit()) << "no display"; }
};

TEST_F(AlertPanel, ButtonsTakeTheirFittedWidthAndTheFirstTwoStandRightAligned)
{
    auto alert = make<KXAlert>();
    Window* window = alert->window();
    ASSERT_TRUE(window);
    const double least = alert->minButtonWidth();
    EXPECT_EQ(least, 82);
    const std::string longTitle = "Continue Without Saving the Changes";
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle(longTitle);
    std::vector<Button*> buttons = alert->buttons();
    // The panel has four buttons however many titles were added; those without a title are hidden.
    // The count is asserted because the lines below index all four.
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->frame().size.width, expectedButtonWidth("OK", least));
    // "OK" has to land on the least width, so this pair of titles covers both the floor and the
    // fitted width.
    EXPECT_EQ(buttons[0]->frame().size.width, least);
    EXPECT_EQ(buttons[1]->frame().size.width, expectedButtonWidth(longTitle, least));
    EXPECT_FALSE(buttons[0]->isHidden());
    EXPECT_FALSE(buttons[1]->isHidden());
    EXPECT_TRUE(buttons[2]->isHidden());
    EXPECT_TRUE(buttons[3]->isHidden());
    EXPECT_EQ(buttons[0]->title(), "OK");

    const double width = contentWidth(window);
    const Rect first = buttons[0]->frame(), second = buttons[1]->frame();
    // The first button ends 16 before the content's right edge. With a content width of 420 and a
    // button of 82 it starts at 322.
    EXPECT_EQ(first.origin.x, width - 16 - first.size.width);
    // The second button's frame reaches 4 into the first one's. If the first starts at 322 and the
    // second is 100 wide, the second starts at 226 and ends at 326.
    EXPECT_EQ(second.origin.x, first.origin.x + 4 - second.size.width);
    EXPECT_EQ(second.origin.y, first.origin.y);

    // A fourth title is ignored.
    alert->addButtonWithTitle("Three");
    alert->addButtonWithTitle("Four");
    EXPECT_EQ(alert->buttonTitles().size(), 3u);
    // The pointers taken before the third title was added still show the panel's buttons, so the
    // title appears in the one that was hidden until then.
    EXPECT_EQ(buttons[2]->title(), "Three");
}

TEST_F(AlertPanel, LongTitlesWidenThePanelByExactlyWhatTheyNeedBeyondItsRoom)
{
    struct Case {
        std::vector<std::string> titles;
        bool widens;
    };
    const Case cases[] = {
        { { "OK", "Cancel" }, false },
        { { "Save", "Cancel", "Don't Save" }, false },
        { { "Replace the Existing Stack", "Keep Both Stacks Side by Side", "Choose Another Name Instead" }, true },
        { { "Replace the Existing Stack and Its Media", "Keep Both Stacks Side by Side Forever" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.front());
        auto alert = make<KXAlert>();
        Window* window = alert->window();
        ASSERT_TRUE(window);
        // Read before any title is added, because adding titles is what widens the panel.
        const double before = contentWidth(window);
        for (const std::string& title : c.titles) alert->addButtonWithTitle(title);
        std::vector<Button*> buttons = alert->buttons();
        const double w1 = buttons[0]->frame().size.width, w2 = buttons[1]->frame().size.width,
                     w3 = buttons[2]->frame().size.width;
        // The constants put the margins and the frames' overlaps into one sum. Widths of 120, 110
        // and 90 need 308; two titles of 180 and 160 need 320. The third button's width is left
        // out when it has no title.
        const double need = c.titles.size() == 3 ? w1 + w2 + w3 - 12 : w1 + w2 - 20;
        const double room = before - 128;
        // Checks that the row really tests the case it is meant for, since fitted widths depend on
        // the font. Without it a row could pass while never widening anything.
        ASSERT_EQ(need > room, c.widens);
        // With 420 before, the room is 292, so a need of 308 widens the panel by 16 to 436. A need
        // below 292 leaves it at 420, never narrower.
        EXPECT_EQ(contentWidth(window), before + std::max(0.0, need - room));
        // The first button follows the right edge; the texts take the new width.
        EXPECT_EQ(buttons[0]->frame().maxX(), contentWidth(window) - 16);
        EXPECT_EQ(alert->alertView()->frame().maxX(), contentWidth(window) - 20);
    }
}

TEST_F(AlertPanel, TextsGrowThePanelBelowItsTopAndABottomTextRemovedShrinksItAgain)
{
    auto alert = make<KXAlert>();
    Window* window = alert->window();
    ASSERT_TRUE(window);
    alert->setMessageText("The stack could not be opened.");
    // Taken with a one-line message in place, this is the floor that the last part of the test
    // comes back to.
    const double least = contentHeight(window);
    EXPECT_EQ(least, 132);
    // The y axis points up, so maxY is the top edge. Growing must move the origin down and leave
    // this value alone.
    const double top = window->frame().maxY();

    std::string longText;
    for (int i = 0; i < 12; ++i) longText += "The file is damaged or was written by a newer version of the program. ";
    alert->setInformativeText(longText);
    const double withInformative = contentHeight(window);
    EXPECT_GT(withInformative, least);
    EXPECT_EQ(window->frame().maxY(), top);
    KXAlertView* view = alert->alertView();
    // The view may be given more height than its text asks for, but never less, or the text would
    // be cut off.
    EXPECT_GE(
        view->informativeTextView()->frame().size.height, view->sizeForTextView(view->informativeTextView()).height);
    // The message stays at the top of the view, the view 15 below the panel's top edge.
    EXPECT_EQ(view->messageTextView()->frame().maxY(), view->frame().size.height);
    EXPECT_EQ(view->frame().maxY(), withInformative - 15);

    alert->setBottomInformativeText("Nothing was changed.");
    ASSERT_TRUE(view->bottomInformativeTextView());
    const double withBottom = contentHeight(window);
    // The bottom text adds exactly its own height and a gap of 8, because the panel is already
    // above its least height and has no slack to absorb it.
    EXPECT_EQ(withBottom, withInformative + 8 + view->sizeForTextView(view->bottomInformativeTextView()).height);
    EXPECT_LT(view->bottomInformativeTextView()->frame().maxY(), view->informativeTextView()->frame().minY());

    // An empty string takes the text view away altogether, so its gap of 8 goes too and the height
    // returns to the exact earlier value.
    alert->setBottomInformativeText("");
    EXPECT_FALSE(view->bottomInformativeTextView());
    EXPECT_EQ(contentHeight(window), withInformative);

    // Never lower than made: a short text leaves the panel at its least height.
    alert->setInformativeText("Short.");
    EXPECT_EQ(contentHeight(window), least);
    EXPECT_EQ(window->frame().maxY(), top);
}

TEST_F(AlertPanel, TheCheckBoxStoresItsStateUnderItsKey)
{
    // The standard defaults are shared by the whole process, so the key is one that belongs to
    // this test and is removed at the end.
    const std::string key = "AlertPanelTestDoNotShowAgain";
    UserDefaults* defaults = UserDefaults::standardUserDefaults();
    auto alert = make<KXAlert>();
    ASSERT_TRUE(alert->window());
    const double before = contentHeight(alert->window());
    // A long text first lifts the panel off its least height. Otherwise spare room could swallow
    // part of the check box, and the exact sum below would not hold.
    alert->setInformativeText(std::string(600, 'x'));
    const double withText = contentHeight(alert->window());
    alert->setDoNotShowAgainPreferenceKey(key);
    Button* box = alert->alertView()->doNotShowAgainCheckBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->buttonType(), Button::Type::Switch);
    EXPECT_EQ(box->state(), Button::OffState);
    EXPECT_EQ(contentHeight(alert->window()), withText + box->frame().size.height + 8);
    EXPECT_GE(withText, before);

    box->performClick();
    EXPECT_TRUE(defaults->boolForKey(key));
    EXPECT_EQ(defaults->objectForKey(key), Value(true));
    box->performClick();
    // Switching the box off stores false and does not remove the key, which is why the object is
    // compared and not just the boolean.
    EXPECT_EQ(defaults->objectForKey(key), Value(false));

    // An empty key removes the check box and gives back its height and gap.
    alert->setDoNotShowAgainPreferenceKey("");
    EXPECT_FALSE(alert->alertView()->doNotShowAgainCheckBox());
    EXPECT_EQ(contentHeight(alert->window()), withText);
    defaults->removeObjectForKey(key);
}

TEST_F(AlertPanel, AnAlertWithoutButtonsShowsOKAndAnswersItsCode)
{
    auto alert = make<KXAlert>();
    alert->setMessageText("Done.");
    // The run writes a line with the message and the button titles to stderr; it is captured here
    // and searched after the run.
    testing::internal::CaptureStderr();
    const int code = runModalDriven(alert.get(), { [&] {
        // A failed assertion leaves only this lambda, so the click below is skipped and the run
        // ends by the idle limit in runModalDriven.
        ASSERT_EQ(alert->buttonTitles(), std::vector<std::string> { "OK" });
        ASSERT_TRUE(alert->window()->isVisible());
        alert->buttons()[0]->performClick();
    } });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, KXAlert::FirstButtonReturn);
    EXPECT_FALSE(alert->window()->isVisible());
    EXPECT_NE(log.find("Alert: Done. [OK]"), std::string::npos) << log;
}

TEST_F(AlertPanel, ButtonsHeldClosedLeaveTheRunGoingUntilClosingIsAllowed)
{
    auto alert = make<KXAlert>();
    alert->addButtonWithTitle("Change");
    alert->addButtonWithTitle("Go On");
    // While closing is disallowed, neither a click on either button nor close() may end the run.
    // The first three steps try each of these in turn.
    alert->setCanClose(false);
    bool stillRunning = false;
    const int code = runModalDriven(alert.get(),
        {
            [&] { alert->buttons()[0]->performClick(); },
            [&] { alert->buttons()[1]->performClick(); },
            [&] { alert->close(); },
            [&] {
                // Recorded before closing is allowed again, since the next two lines end the run
                // and hide the window. The check itself is made after the run has returned.
                stillRunning = alert->isRunningModal() && alert->window()->isVisible();
                alert->setCanClose(true);
                alert->closeWithCode(KXAlert::SecondButtonReturn);
            },
        });
    EXPECT_TRUE(stillRunning);
    // The answer is the code handed to closeWithCode; the held click on the first button has left
    // no code behind.
    EXPECT_EQ(code, KXAlert::SecondButtonReturn);
}

TEST_F(AlertPanel, ReturnAnswersTheFirstButtonAndTagsReplaceTheCodes)
{
    auto alert = make<KXAlert>();
    // The tag 7 becomes the run's answer in place of FirstButtonReturn.
    alert->addButtonWithTitleTag("Open", 7);
    alert->addButtonWithTitle("Cancel");
    const int code = runModalDriven(alert.get(), { [&] {
        // The key goes through the application's event dispatch, not performClick, so the test
        // also covers the way from the key to the first button.
        Event::Fields f;
        f.type = EventType::KeyDown;
        f.window = alert->window();
        f.characters = "\r";
        f.keyCode = 36;
        Application::shared()->sendEvent(Event::create(f).get());
    } });
    EXPECT_EQ(code, 7);
}

// The sheet's delegate: records what its end selector is sent.
class SheetDelegate : public Object {
    QUOR_OBJECT(SheetDelegate, Object)
public:
    void alertDidEndReturnCodeContextInfo(KXAlert* alert, long code, Value context)
    {
        // Holding a reference keeps the alert alive after the sheet has let go of it, so the test
        // can still compare it with its own plain pointer.
        ended = alert;
        returnCode = code;
        this->context = context;
        ++calls;
    }
    Ref<KXAlert> ended;
    long returnCode = 0;
    Value context;
    int calls = 0;
};

} // namespace

// Binds the selector's text to the method. The test passes the same text as the end selector, so
// the two must be changed together.
QUOR_DEFINE_CLASS(SheetDelegate, "AlertPanelTestSheetDelegate",
    [](Class& c) { c.method("alertDidEnd:returnCode:contextInfo:", &SheetDelegate::alertDidEndReturnCodeContextInfo); })

namespace {

TEST_F(AlertPanel, ASheetsSelectorGetsTheAlertTheCodeAndTheContext)
{
    Ref<Window> parent = Window::create({ 100, 100, 500, 400 }, WindowStyle::Titled);
    ASSERT_TRUE(parent);
    parent->makeKeyAndOrderFront();
    auto delegate = make<SheetDelegate>();
    // A plain pointer that does not own the alert. It outlives the scope below, where the only
    // owning reference held by the test is dropped.
    KXAlert* shown = nullptr;
    {
        auto alert = make<KXAlert>();
        shown = alert.get();
        alert->addButtonWithTitle("Save");
        alert->addButtonWithTitle("Cancel");
        alert->beginSheetModalForWindowModalDelegateDidEndSelectorContextInfo(
            parent.get(), delegate.get(), Sel("alertDidEnd:returnCode:contextInfo:"), Value("context 42"));
        EXPECT_TRUE(alert->isRunningAsSheet());
        EXPECT_EQ(parent->attachedSheet(), alert->window());
    }
    // The sheet keeps its alert alive.
    shown->buttons()[1]->performClick();
    // The delegate is called within the click itself, with no turn of the run loop, so the count
    // can be checked at once.
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(delegate->ended.get(), shown);
    EXPECT_EQ(delegate->returnCode, KXAlert::SecondButtonReturn);
    EXPECT_EQ(delegate->context, Value("context 42"));
    EXPECT_FALSE(parent->attachedSheet());
    // Drops the last reference the test holds to the first alert before a second sheet goes on the
    // same window.
    delegate->ended = nullptr;

    // A delegate without the selector gets nothing; the sheet still ends.
    auto alert = make<KXAlert>();
    alert->beginSheetModalForWindowModalDelegateDidEndSelectorContextInfo(
        parent.get(), delegate.get(), Sel("noSuchSelector:returnCode:contextInfo:"), Value());
    // No title was added to this alert either, yet its first button can be clicked and ends the
    // sheet. The delegate's count stays at the 1 left by the first sheet.
    alert->buttons()[0]->performClick();
    EXPECT_FALSE(parent->attachedSheet());
    EXPECT_EQ(delegate->calls, 1);
    parent->close();
}

TEST_F(AlertPanel, StylesGiveTheirIconsAndAnUnknownStyleNone)
{
    EXPECT_TRUE(KXAlert::warningIcon());
    EXPECT_TRUE(KXAlert::informationalIcon());
    EXPECT_TRUE(KXAlert::criticalIcon());
    // The lookup by style must hand out the very same image object as the named accessor, not an
    // equal copy.
    EXPECT_EQ(KXAlert::iconForAlertStyle(KXAlert::CriticalStyle).get(), KXAlert::criticalIcon());
    EXPECT_FALSE(KXAlert::iconForKey("NoSuchIconKey"));
    auto alert = make<KXAlert>();
    ASSERT_TRUE(alert->window());
    alert->setAlertStyle(KXAlert::WarningStyle);
    EXPECT_EQ(alert->icon(), KXAlert::warningIcon());
    // A style without an icon clears the warning icon set just before, so the old one does not
    // linger.
    alert->setAlertStyle(4);
    EXPECT_FALSE(alert->icon());
}

} // namespace
