// The "go to card" sheet answered through its panel: what the typed text chooses (titles before
// numbers, case-free titles, numbers from 1 within the count, anything else the alert and the
// not-found index), the OK button following the field, the number shown for untitled cards and
// for an index the stack no longer has, and the panel begun as a sheet on its window, closed by
// Return and Escape.
#include "../ui/UITestSupport.h"
#include "deckcore/app/KXGoToCardSheetController.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/TextView.h"
#include "tests/support/GoToCardSheetDriving.h"

#include <X11/Xutil.h>

#undef Status

using namespace quortest;

namespace {

// One call to the delegate. The context is a borrowed pointer, compared by identity and not
// dereferenced here.
struct Answer {
    size_t index;
    plat::Object* context;
};

// Found and not-found answers arrive through the same callback, so the length of the list counts
// how often the sheet answered, and an empty list means that it was cancelled or is still open.
class RecordingDelegate : public KXGoToSpecificCardControllerDelegate {
public:
    void goToSpecificCardControllerGoToCardAtIndexContext(
        KXGoToSpecificCardController*, size_t index, plat::Object* context) override
    {
        answers.push_back({ index, context });
    }
    std::vector<Answer> answers;
};

class GoToCardSheet : public testing::Test {
protected:
    void SetUp() override
    {
        // Alerts are recorded instead of shown while the fixture lives. The presenter is shared
        // state, so the one it replaces is kept for TearDown.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // Titled "3", "Quiz", untitled, "Two", untitled.
        for (const char* title : { "3", "Quiz", "", "Two", "" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            // An untitled card never gets a setTitle() call, which is not the same as giving it an
            // empty title.
            if (*title) card->setTitle(std::string(title));
            stack->addChild(card.get());
        }
        // The count is handed over apart from the stack and has to agree with the five cards made
        // above. The starting index 0 is the card titled "3".
        sheet = KXGoToSpecificCardController::initWithDelegateCardCountCardIndexContext(&delegate, 5, 0, context.get());
        sheet->setStack(stack.get());
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test with the sheet still open; it is cancelled while the
        // delegate and the presenter still exist.
        if (sheet->isRunning()) gotocard::pressCancel(sheet.get());
        // The scripted presenter is a member of this fixture, so it must not stay installed once
        // the fixture is destroyed.
        KXAlert::setPresenter(previousPresenter);
    }

    // Makes a key press for the given window. The tests hand it straight to sendEvent(), so it
    // does not travel through the X server.
    plat::Ref<plat::Event> key(plat::Window* window, const std::string& characters, uint16_t keyCode)
    {
        plat::Event::Fields f;
        f.type = plat::EventType::KeyDown;
        f.window = window;
        f.characters = characters;
        f.keyCode = keyCode;
        return plat::Event::create(f);
    }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    RecordingDelegate delegate;
    plat::Ref<plat::Object> context = plat::make<plat::Object>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    // Declared last and so released first, while the delegate it was given as a plain pointer is
    // still there.
    plat::Ref<KXGoToSpecificCardController> sheet;
};

} // namespace

// One sheet is run again for each row, which also shows that it can be reused after a found card
// and after an alert.
TEST_F(GoToCardSheet, TheTypedTextChoosesACardByTitleThenByNumber)
{
    // The indexes count from 0 while typed numbers count from 1, so "4" gives 3. "3" would be
    // index 2 as a number, but gives 0 because a title matches first. "2abc" and "Qui" show that a
    // leading part of a number or of a title is not enough, and 99999999999 is too large for 32
    // bits.
    const struct {
        const char* text;
        size_t index;
    } cases[] = {
        { "3", 0 }, // the title "3" before the third card
        { "quiz", 1 },
        { "QUIZ", 1 },
        { "4", 3 },
        { "5", 4 }, // an untitled card by its number
        { "0", KXGoToSpecificCardController::NotFound },
        { "6", KXGoToSpecificCardController::NotFound }, // one past the count
        { "-1", KXGoToSpecificCardController::NotFound },
        { "2abc", KXGoToSpecificCardController::NotFound },
        { "99999999999", KXGoToSpecificCardController::NotFound },
        { "Qui", KXGoToSpecificCardController::NotFound },
    };
    // A running total, because the presenter's list is not cleared between rows: it stays 0 for
    // the five found rows and reaches 6 at the end.
    size_t alertsExpected = 0;
    for (const auto& c : cases) {
        delegate.answers.clear();
        // Run without a parent window. The call returns with the sheet still open, which is what
        // lets the test answer it afterwards.
        sheet->runModalForWindow(nullptr);
        ASSERT_TRUE(sheet->isRunning()) << c.text;
        gotocard::answer(sheet.get(), c.text);
        EXPECT_FALSE(sheet->isRunning()) << c.text;
        // Guards the reads of answers[0] below; exactly one answer also rules out a second call
        // for the same text.
        ASSERT_EQ(delegate.answers.size(), 1u) << c.text;
        EXPECT_EQ(delegate.answers[0].index, c.index) << c.text;
        EXPECT_EQ(delegate.answers[0].context, context.get()) << c.text;
        if (c.index == KXGoToSpecificCardController::NotFound) {
            ++alertsExpected;
            // Must hold before back() is read, as the list could be empty.
            ASSERT_EQ(alerts.shown().size(), alertsExpected) << c.text;
            EXPECT_EQ(alerts.shown().back().message, "Cannot find card");
        }
        // For a found row this is the check that no alert was added.
        EXPECT_EQ(alerts.shown().size(), alertsExpected) << c.text;
    }
}

TEST_F(GoToCardSheet, OKFollowsTheFieldAndCancelAnswersNothing)
{
    sheet->runModalForWindow(nullptr);
    // Index 0 would be number 1, so "3" here is the card's title.
    EXPECT_EQ(sheet->cardIndexField()->string(), "3");
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    gotocard::typeIntoField(sheet.get(), "");
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    gotocard::pressOK(sheet.get()); // a disabled button sends nothing
    EXPECT_TRUE(sheet->isRunning());
    gotocard::typeIntoField(sheet.get(), "2");
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    gotocard::pressCancel(sheet.get());
    EXPECT_FALSE(sheet->isRunning());
    // A cancel is not reported as NotFound either; the delegate hears nothing at all.
    EXPECT_TRUE(delegate.answers.empty());
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(GoToCardSheet, TheFieldShowsTheTitleElseTheNumberFromOne)
{
    const struct {
        uint32_t index;
        const char* shown;
    } cases[] = {
        { 1, "Quiz" }, { 2, "3" }, // untitled
        { 4, "5" }, { 9, "10" }, // a stack shorter than when the index was taken
    };
    for (const auto& c : cases) {
        // Set before the sheet is run, since the field is read right after. Index 9 is past the
        // five cards and has no title to show, so the number 10 stands in.
        sheet->setCardIndex(c.index);
        sheet->runModalForWindow(nullptr);
        EXPECT_EQ(sheet->cardIndexField()->string(), c.shown) << c.index;
        EXPECT_TRUE(sheet->okButton()->isEnabled());
        // Closes the sheet so that the next row starts a fresh run.
        gotocard::pressCancel(sheet.get());
    }
}

TEST_F(GoToCardSheet, ThePanelIsASheetOnItsWindowClosedByReturnAndEscape)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 500, 400 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    ASSERT_TRUE(showAndWait(*window));

    sheet->runModalForWindow(window.get());
    // Kept across both runs: the second run is expected to bring back this same panel, not a new
    // one.
    plat::Window* panel = sheet->panel();
    ASSERT_TRUE(panel);
    // The link is checked from both ends, the window knowing its sheet and the sheet its window.
    EXPECT_EQ(window->attachedSheet(), panel);
    EXPECT_EQ(sheet->sheetWindow(), window.get());
    EXPECT_TRUE(runUntil([&] { return panel->isVisible(); }));
    // With the field as first responder, keys sent to the panel land in it without a click.
    EXPECT_EQ(panel->firstResponder(), sheet->cardIndexField());
    ::Window transientFor = 0;
    // The next check asks the X server directly, so requests still on their way have to be carried
    // out first.
    plat::synchronizeWithDisplay();
    ASSERT_TRUE(XGetTransientForHint(xDisplay(), panel->windowSystemID(), &transientFor));
    EXPECT_EQ(transientFor, window->windowSystemID());

    // Typed into the field through the panel, then Return.
    sheet->cardIndexField()->selectAll();
    // The field's text was just selected, so this key replaces "3"; without the selection the
    // field would not read plain "qu".
    panel->sendEvent(key(panel, "q", 24).get());
    panel->sendEvent(key(panel, "u", 30).get());
    EXPECT_EQ(sheet->cardIndexField()->string(), "qu");
    gotocard::typeIntoField(sheet.get(), "quiz");
    // Return does the work of the OK button: it closes the sheet and answers with index 1, the
    // card "Quiz".
    panel->sendEvent(key(panel, "\r", 36).get());
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(delegate.answers.size(), 1u);
    EXPECT_EQ(delegate.answers[0].index, 1u);

    // Escape cancels.
    sheet->runModalForWindow(window.get());
    EXPECT_EQ(window->attachedSheet(), panel);
    panel->sendEvent(key(panel, "\x1b", 9).get());
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(window->attachedSheet(), nullptr);
    // Still the one answer from Return; Escape added none.
    EXPECT_EQ(delegate.answers.size(), 1u);
    window->orderOut();
}
