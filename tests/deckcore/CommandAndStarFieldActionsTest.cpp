// The run-command action against the program's document controller (which commands it allows,
// the open panel's choice, the feedback page, the refusal), when it runs and when it does not,
// and its stored and exchange forms; the star field's settings, their undo and its exchange and
// web forms. The star field on the player view is in PlayerViewTest.cpp.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXRunCommandAction.h"
#include "deckcore/library/KXStarFieldAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// An application controller that records what the commands do instead of doing it.
class CommandRecordingController : public KXApplicationController {
    QUOR_OBJECT(CommandRecordingController, KXApplicationController)
public:
    bool allowNewDocument() const override { return allowsDocuments; }
    bool allowOpenDocument() const override { return allowsDocuments; }
    bool isMultiDocument() const override { return multi; }
    // An empty chosen list stands for a cancelled panel. The call is counted either way, so a test
    // can tell a panel that was cancelled from one that never came up.
    std::vector<std::string> URLsFromRunningOpenPanel() override
    {
        ++panels;
        return chosen;
    }
    // Returns no document and leaves the error untouched, so a command run against this controller
    // has to cope with a null result. The log entry is the only trace of the call; " shown" is
    // added when display was asked for.
    plat::Ref<plat::Document> openUntitledDocumentAndDisplay(bool display, plat::Error*) override
    {
        log.push_back(std::string("untitled") + (display ? " shown" : ""));
        return nullptr;
    }
    plat::Ref<plat::Document> openDocumentWithContentsOfURL(
        const std::string& path, bool display, plat::Error*) override
    {
        log.push_back("open " + path + (display ? " shown" : ""));
        return nullptr;
    }

    bool allowsDocuments = true;
    bool multi = false;
    std::vector<std::string> chosen;
    int panels = 0;
    std::vector<std::string> log;
};

} // namespace

QUOR_DEFINE_CLASS(CommandRecordingController, "CommandRecordingController")

namespace {

// Puts a button on a card of a real document and catches what a command can cause: alerts go to a
// scripted presenter, opened URLs and finish notifications into vectors, document calls into the
// controller's log. Tests attach an action to the button, start it through run() and then compare
// these records.
class CommandActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        button = KXUserObject::defaultObject<KXButtonObject>();
        card->addChild(button.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        // The presenter is a member of the fixture, so the one it displaces is kept and put back
        // in TearDown; otherwise later alerts would reach a destroyed object.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // Keeps one entry per notification, repeats included, so that finishes() can tell one
        // finish from two. The lambda captures the fixture, which is why TearDown has to remove
        // the observer.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
        plat::DocumentController::setSharedDocumentController(controller.get());
        // Returning true reports the page as opened, without any browser being involved.
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The opener set in SetUp captures this fixture, so it is replaced by an empty function
        // before the fixture goes away.
        plat::setURLOpenerForTesting({});
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        context->deactivate();
        DocumentTestBase::TearDown();
    }

    // Gives the action a click event and makes it the sole entry in the list handed to the
    // button's actor. The same reference comes back, so creation and attachment fit in one
    // expression.
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        button->actor()->setActions({ action });
        return action;
    }
    size_t finishes(KXAction* action) const { return size_t(std::count(finished.begin(), finished.end(), action)); }
    // Starts the command: nothing happens inside the start; the next turns run it and finish.
    void run(KXRunCommandAction* action)
    {
        // The counts are taken before the start because one test may run several commands, or the
        // same one again. The checks below therefore look at differences, not totals.
        const size_t shown = alerts.shown().size(), logged = controller->log.size(), before = finishes(action);
        action->startInContext(context.get());
        // These three checks sit between the start and the first turn of the main loop. A command
        // that did its work directly inside startInContext would fail here.
        EXPECT_EQ(finishes(action), before);
        EXPECT_EQ(alerts.shown().size(), shown);
        EXPECT_EQ(controller->log.size(), logged);
        // Waits for the first new finish, then gives the loop one more pass so that a second
        // notification would still be counted. With one finish before the run, the total must be
        // exactly 2 afterwards.
        EXPECT_TRUE(quortest::runMainWatching([&] { return finishes(action) > before; }));
        EXPECT_TRUE(quortest::runMainPass());
        EXPECT_EQ(finishes(action), before + 1);
    }
    // Gives an empty string when no alert was shown, because back() on an empty list is undefined.
    std::string lastAlert() const { return alerts.shown().empty() ? std::string() : alerts.shown().back().message; }

    plat::Ref<CommandRecordingController> controller = plat::make<CommandRecordingController>();
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    plat::Ref<KXButtonObject> button;
    plat::Ref<KXActionExecutionContext> context;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    // Unowned pointers, compared by address and not dereferenced. A later action may get the
    // address of a freed one; run() tolerates that because it counts from a snapshot.
    std::vector<plat::Object*> finished;
    std::vector<std::string> opened;
};

// Takes a plain integer so that tests can also pass values that name no command, such as 7 or -1.
// The action is not on a button yet; attached() does that.
plat::Ref<KXRunCommandAction> command(int32_t type)
{
    auto action = plat::make<KXRunCommandAction>();
    action->setRunCommandActionType(type);
    return action;
}

} // namespace

TEST_F(CommandActions, AnAllowingProgramRunsTheDocumentCommands)
{
    auto action = attached(command(KXRunCommandAction::NewDocument));
    run(action.get());
    EXPECT_EQ(controller->log, (std::vector<std::string> { "untitled shown" }));

    // One document at a time: only the first chosen file opens; several at once: all of them.
    action->setRunCommandActionType(KXRunCommandAction::OpenDocument);
    controller->chosen = { "/a/One.stack", "/a/Two.stack" };
    run(action.get());
    controller->multi = true;
    run(action.get());
    // The log is cumulative: one entry from the new document, one from the single-document run,
    // two from the run with multi set. The first file therefore appears twice.
    EXPECT_EQ(controller->log,
        (std::vector<std::string> {
            "untitled shown", "open /a/One.stack shown", "open /a/One.stack shown", "open /a/Two.stack shown" }));

    // A cancelled panel opens nothing, and the run still finishes.
    controller->chosen.clear();
    run(action.get());
    // One panel for each of the three open runs, the cancelled one included; the new-document run
    // asked for none.
    EXPECT_EQ(controller->panels, 3);
    EXPECT_EQ(controller->log.size(), 4u);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(CommandActions, RefusedCommandsSayWhichAndTheFeedbackPageOpens)
{
    controller->allowsDocuments = false;
    struct Case {
        int32_t type;
        const char* named;
    };
    // Types 0 and 1 are refused under their own names. 7 and -1 match no command and are refused
    // under the general name, so an unknown stored type ends in an alert and a normal finish.
    for (const Case& c : { Case { 0, "New Document" }, Case { 1, "Open Document" }, Case { 7, "Run Command" },
             Case { -1, "Run Command" } }) {
        SCOPED_TRACE(c.type);
        auto action = attached(command(c.type));
        const size_t before = alerts.shown().size();
        run(action.get());
        // Has to stop the test on failure, since the lines below read the last alert.
        ASSERT_EQ(alerts.shown().size(), before + 1);
        EXPECT_FALSE(alerts.shown().back().sheet) << "the refusal is modal";
        EXPECT_NE(lastAlert().find(c.named), std::string::npos) << lastAlert();
        EXPECT_EQ(alerts.shown().back().informative, "This functionality is supported only in Quorvane 5.");
    }
    EXPECT_TRUE(controller->log.empty());
    // The refusal comes before the open panel, so the user is not asked for files that could not
    // be opened.
    EXPECT_EQ(controller->panels, 0);

    // The feedback command is the application's, whatever the document commands.
    auto feedback = attached(command(KXRunCommandAction::ProvideFeedback));
    const size_t before = alerts.shown().size();
    run(feedback.get());
    EXPECT_EQ(alerts.shown().size(), before);
    ASSERT_EQ(opened.size(), 1u);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("platform=linux"), std::string::npos) << opened[0];
    plat::Application::resetSharedForTesting();

    // A program whose controller answers no commands refuses all three.
    plat::DocumentController::setSharedDocumentController(plat::make<plat::DocumentController>().get());
    // A plain document controller is not a KXApplicationController. Even the feedback command,
    // which ran a moment ago, now adds one alert and leaves the count of opened URLs at 1.
    run(feedback.get());
    EXPECT_EQ(alerts.shown().size(), before + 1);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CommandActions, NotWhileCastingAndItsForms)
{
    auto action = attached(plat::make<KXRunCommandAction>());
    EXPECT_EQ(action->runCommandActionType(), KXRunCommandAction::OpenDocument);
    EXPECT_TRUE(action->canRunInContext(context.get()));
    // Casting mode is raised and lowered in pairs; leaving it raised would keep the context
    // refusing this action.
    context->increaseQuorCastingMode();
    EXPECT_FALSE(action->canRunInContext(context.get()));
    context->decreaseQuorCastingMode();
    EXPECT_FALSE(action->isSynchronous());
    EXPECT_FALSE(action->canBeStopped());

    // Only the open command goes to the tablet; the element keeps its older name.
    plat::UndoManager* undo = document->undoManager();
    // Starts from an empty undo list, so the next check proves that setting the type it already
    // has records nothing.
    undo->removeAllActions();
    action->setRunCommandActionType(KXRunCommandAction::OpenDocument);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(action->supportedInIPad());
    action->setRunCommandActionType(KXRunCommandAction::ProvideFeedback);
    EXPECT_FALSE(action->supportedInIPad());
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actOpenStack");
    ASSERT_TRUE(element.attribute("openStackType"));
    EXPECT_EQ(*element.attribute("openStackType"), "2");
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(action->runCommandActionType(), KXRunCommandAction::OpenDocument);

    auto read = plat::make<KXRunCommandAction>();
    // The element was written before the undo and still holds "2", so it brings back the feedback
    // command although the action itself has returned to opening.
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(read->runCommandActionType(), KXRunCommandAction::ProvideFeedback);
    // Reuses the object that just read 2, which shows that a missing attribute resets the type to
    // 0 instead of leaving the earlier value.
    read->importFromXMLElementRepresentationInContext(KXXMLElement { "actOpenStack", {}, {} }, nullptr);
    EXPECT_EQ(read->runCommandActionType(), KXRunCommandAction::NewDocument) << "a missing attribute reads as 0";

    EXPECT_EQ(action->keysForExtraStoringWithCodingContext(nullptr).back(), "runCommandActionType");
    // Type 0 is not the default of a new action, so getting 0 back shows that the value was really
    // stored and read.
    auto stored = objectWithExtraDictionary<KXRunCommandAction>(extraDictionaryRepresentation(command(0).get()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->runCommandActionType(), 0);
    // Not a number, a text, and a number too large for 32 bits: each falls back to the default
    // open command. This differs from the exchange form, where a missing type becomes 0.
    for (const plat::Value& value : { plat::Value(NAN), plat::Value("later"), plat::Value(1e12) }) {
        SCOPED_TRACE(value.description());
        auto loaded = objectWithExtraDictionary<KXRunCommandAction>(
            plat::Value::dict({ { "EXClassName", "KXRunCommandAction" }, { "runCommandActionType", value } }));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->runCommandActionType(), KXRunCommandAction::OpenDocument);
    }
}

// MARK: Star field

TEST_F(CommandActions, StarFieldSettingsAreUndoableAndItsForms)
{
    auto stars = attached(plat::make<KXStarFieldAction>());
    EXPECT_EQ(stars->starFieldDurationMode(), KXStarFieldAction::UnlimitedDuration);
    EXPECT_EQ(stars->starFieldDuration(), 5.0);
    plat::UndoManager* undo = document->undoManager();
    undo->removeAllActions();
    stars->setStarFieldDurationMode(0);
    stars->setStarFieldDuration(5.0);
    EXPECT_FALSE(undo->canUndo()) << "unchanged values change nothing";

    // Unlimited: no duration in the element.
    KXXMLElement unlimited = stars->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(unlimited.name, "actStarField");
    ASSERT_TRUE(unlimited.attribute("starFieldDurationMode"));
    EXPECT_EQ(*unlimited.attribute("starFieldDurationMode"), "Unlimited");
    EXPECT_FALSE(unlimited.attribute("starFieldDuration"));

    stars->setStarFieldDurationMode(KXStarFieldAction::LimitedDuration);
    stars->setStarFieldDuration(2.5);
    KXXMLElement limited = stars->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(*limited.attribute("starFieldDurationMode"), "Limited");
    ASSERT_TRUE(limited.attribute("starFieldDuration"));
    // The exchange form writes two decimals, while the web form below writes the same 2.5 seconds
    // as "2.5".
    EXPECT_EQ(*limited.attribute("starFieldDuration"), "2.50");
    plat::Value web = stars->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["type"].asString(), "KXStarFieldAction");
    EXPECT_EQ(web["starFieldDurationMode"].asString(), "KXLimitedDurationMode");
    EXPECT_EQ(web["starFieldDuration"].asString(), "2.5");
    EXPECT_TRUE(stars->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));

    auto stored = objectWithExtraDictionary<KXStarFieldAction>(extraDictionaryRepresentation(stars.get()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->starFieldDurationMode(), 1);
    EXPECT_EQ(stored->starFieldDuration(), 2.5);

    // Undo takes both back.
    ASSERT_TRUE(undo->canUndo());
    while (undo->canUndo()) undo->undo();
    // The loop above undoes until nothing is left, so the test does not depend on how many steps
    // the two setters recorded.
    EXPECT_EQ(stars->starFieldDuration(), 5.0);
    EXPECT_EQ(stars->starFieldDurationMode(), 0);

    // Importing: only exactly "Limited" limits; a duration is read whenever it is there.
    auto read = plat::make<KXStarFieldAction>();
    read->importFromXMLElementRepresentationInContext(limited, nullptr);
    EXPECT_EQ(read->starFieldDurationMode(), 1);
    EXPECT_EQ(read->starFieldDuration(), 2.5);
    // Lower-case "limited" does not match, so the mode goes from 1 back to 0 on the same object.
    // The duration still changes from 2.5 to 3, although an unlimited star field would not write
    // one.
    read->importFromXMLElementRepresentationInContext(
        KXXMLElement { "actStarField", { { "starFieldDurationMode", "limited" }, { "starFieldDuration", "3" } }, {} },
        nullptr);
    EXPECT_EQ(read->starFieldDurationMode(), 0);
    EXPECT_EQ(read->starFieldDuration(), 3.0);
    EXPECT_EQ(read->HTML5DictionaryRepresentationInContext(nullptr)["starFieldDurationMode"].asString(),
        "KXUnlimitedDurationMode");

    // Stored values that are no numbers load as the defaults.
    auto odd = objectWithExtraDictionary<KXStarFieldAction>(plat::Value::dict({ { "EXClassName", "KXStarFieldAction" },
        { "starFieldDurationMode", "soon" }, { "starFieldDuration", plat::Value::array({}) } }));
    // A text for the mode and an array for the duration must not make loading fail; each setting
    // falls back separately, to 0 and 5 seconds.
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->starFieldDurationMode(), 0);
    EXPECT_EQ(odd->starFieldDuration(), 5.0);
}
