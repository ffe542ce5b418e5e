// The document's run context: its modes, restore-stack over the undo manager, the keys and
// clicks it takes before the card, the run checks of the web and standalone players, the board
// watchers and speech commands, the movie services, and a document that goes while its context
// is still held.
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "TestMainWindowController.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXArduinoWatchers.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/actions/KXSpeechRecognizer.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// An action that records what the context asks of it: taking keys and clicks first, its
// highlighted object, stops, and its own run check.
class ContextProbeAction : public KXAction, public KXEventResponderAction {
    // Serves two roles in the tests: an action that is run or checked, and a responder that is
    // offered events. Whatever the context does to it is kept in counters or in the shared log, so
    // a test reads the result afterwards and needs no callback.
    QUOR_OBJECT(ContextProbeAction, KXAction)
public:
    // Ends within the call that starts it, so a test that runs a probe can look at the result on
    // the next line without turning the run loop.
    void startInContext(KXActionExecutionContext*) override { notifyDidFinish(); }
    // The count goes up before the answer is given, so a refusal by the action itself still counts
    // as a check. A count of 0 therefore proves that the context decided without asking.
    bool canRunInContext(KXActionExecutionContext*) override
    {
        ++runChecks;
        return ownAnswer;
    }
    bool canBeStopped() const override { return stoppable; }
    void stop(plat::Object*) override { ++stops; }
    bool supportedInWebPlayer() const override { return inWebPlayer; }
    bool supportedInStackTakeaway() const override { return inStackTakeaway; }

    // Null until a test sets a highlighted object. The scanner tests rely on this object being the
    // one the context runs.
    plat::Object* activeObject() override { return highlighted.get(); }
    bool handleKeyDownEvent(plat::Event*) override { return take("key-down"); }
    bool handleKeyUpEvent(plat::Event*) override { return take("key-up"); }
    bool handleMouseDownEvent(plat::Event*) override { return take("mouse-down"); }

    // Writes the entry before it answers, so the log shows who was asked, not who accepted. With
    // takes false, a probe named "first" still leaves "first key-down".
    bool take(const std::string& what)
    {
        if (log) log->push_back(name + " " + what);
        return takes;
    }

    std::string name;
    // Not owned: probe() points it at the fixture's log so that several probes write into one list
    // and their order can be compared. A probe made without it records no events.
    std::vector<std::string>* log = nullptr;
    // False by default, so an event offered to a probe passes on to the next responder unless the
    // test says otherwise.
    bool takes = false;
    bool stoppable = true;
    bool ownAnswer = true;
    bool inWebPlayer = true;
    bool inStackTakeaway = true;
    int stops = 0;
    int runChecks = 0;
    plat::Ref<plat::Object> highlighted;
};

// Fills in just the type, characters and modifiers. The tests also hand such an event to the
// mouse-down path, which works because the probe never looks at the event it is given.
plat::Ref<plat::Event> keyDown(const std::string& characters, uint64_t modifiers = 0)
{
    plat::Event::Fields fields;
    fields.type = plat::EventType::KeyDown;
    fields.characters = characters;
    fields.modifierFlags = modifiers;
    return plat::Event::create(fields);
}

// Sets the scene for each test: a stack of two cards, "Shape" on the first and "Other" on the
// second, with the first card current and the context already active. Tests that need a change
// from before playing must deactivate the context first.
class ActionContext : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        for (const char* title : { "One", "Two" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::string(title));
            stack->addChild(card.get());
        }
        shape = KXUserObject::defaultObject<KXShadowedObject>();
        shape->setQuorName("Shape");
        card(0)->addChild(shape.get());
        other = KXUserObject::defaultObject<KXShadowedObject>();
        other->setQuorName("Other");
        card(1)->addChild(other.get());
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        // A strong reference, so a test can let the document go and still question its context.
        context = document->actionExecutionContext();
        context->activate();
        // The presenter is set for the whole process and this one is a member of the fixture, so
        // the former presenter is kept here and put back in TearDown before the member is
        // destroyed.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // No sender is named, so a finish from any object is recorded, including one a test does
        // not expect. The observer is keyed by this and writes into the fixture, so it has to be
        // removed before the fixture goes.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { ran.push_back(n.object()); },
            KXActionsForObjectDidFinishNotification);
    }
    // Undoes SetUp while the fixture's members still exist. The context is dereferenced here
    // without a check, so a test that lets it go must put one back before it ends.
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        context->deactivate();
        DocumentTestBase::TearDown();
    }
    // Reads the fixture's stack on each call, so it cannot be used once a test has set that stack
    // to null.
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    plat::Ref<ContextProbeAction> probe(std::string name = {})
    {
        auto action = plat::make<ContextProbeAction>();
        action->name = std::move(name);
        action->log = &log;
        return action;
    }
    // One undoable change in a group of its own.
    void rename(const std::string& name)
    {
        // The explicit begin and end make each call one undo step. Three calls in a row must give
        // three separate undos, which the restore test counts.
        plat::UndoManager* undo = document->undoManager();
        undo->beginUndoGrouping();
        shape->setQuorName(name);
        undo->endUndoGrouping();
    }

    // Created with the fixture object, before any SetUp runs. Members are destroyed in reverse
    // order, so the context reference declared further down is released before this one.
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXShadowedObject> shape, other;
    plat::Ref<KXActionExecutionContext> context;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    // The objects whose actions were run, in order.
    std::vector<plat::Object*> ran;
    std::vector<std::string> log;
};

} // namespace

QUOR_DEFINE_CLASS(ContextProbeAction, "ContextProbeAction")

TEST_F(ActionContext, TheDocumentMakesOneContextAndTheCountersNeverGoBelowZero)
{
    // Asking the document again must give the same pointer; a fresh context would have lost the
    // modes and changes held by the first.
    EXPECT_EQ(document->actionExecutionContext(), context.get());
    EXPECT_EQ(context->document(), document.get());
    EXPECT_EQ(context->card(), card(0));
    EXPECT_EQ(context->stack(), stack.get());

    // Lowering at 0 must leave 0. If the counter wrapped below zero it would be a huge unsigned
    // number and the mode would read as on.
    context->decreaseLimitedMode();
    EXPECT_FALSE(context->isInLimitedMode());
    context->increaseLimitedMode();
    context->increaseLimitedMode();
    EXPECT_TRUE(context->isInLimitedMode());
    // The navigation forces it to 0; the queue that raised it still lowers it once later.
    context->forceLeaveLimitedMode();
    // The late lowering meets a counter already forced to 0 and must stay there, which the check
    // for 0u confirms.
    context->decreaseLimitedMode();
    EXPECT_FALSE(context->isInLimitedMode());
    EXPECT_EQ(context->limitedModeCounter(), 0u);

    // The count goes 0, 1, 0, 0, 1 over these calls. If the surplus decreases were remembered, the
    // final increase would only bring the counter back up to 0 or below and casting mode would
    // stay off.
    context->decreaseQuorCastingMode();
    context->increaseQuorCastingMode();
    EXPECT_TRUE(context->isInQuorCastingMode());
    context->decreaseQuorCastingMode();
    context->decreaseQuorCastingMode();
    EXPECT_FALSE(context->isInQuorCastingMode());
    context->increaseQuorCastingMode();
    EXPECT_TRUE(context->isInQuorCastingMode());
}

TEST_F(ActionContext, RestoreStackUndoesExactlyTheChangesMadeWhilePlaying)
{
    plat::UndoManager* undo = document->undoManager();
    // A change made before playing is the author's, not the presentation's.
    context->deactivate();
    // Made while the context is inactive, so it is not counted: after activation the context
    // reports no changes although the undo manager holds this step.
    rename("Before");
    context->activate();
    EXPECT_FALSE(context->hasPresentationChanges());

    // Counts the undo steps of this one manager. The address of the local serves as the observer
    // key, so the observer is removed before the function returns.
    int undone = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        &undone, [&undone](const plat::Notification&) { ++undone; }, plat::UndoManagerDidUndoChangeNotification, undo);
    for (const char* name : { "One", "Two", "Three" }) rename(name);
    EXPECT_TRUE(context->hasPresentationChanges());

    // The name goes Before, One, Two, Three, and the restore walks it back through Two and One to
    // Before. That takes exactly three undos; a fourth would also take away the rename made before
    // playing, which is why canUndo must still be true afterwards.
    context->restoreStack();
    plat::NotificationCenter::defaultCenter().removeObserver(&undone);
    EXPECT_EQ(undone, 3);
    EXPECT_EQ(shape->quorName(), "Before");
    EXPECT_FALSE(context->hasPresentationChanges());
    EXPECT_TRUE(undo->canUndo());

    // Nothing changed since: a second restore leaves the author's change alone.
    context->restoreStack();
    EXPECT_EQ(shape->quorName(), "Before");
}

TEST_F(ActionContext, RestoreStackStopsWhenNothingIsLeftToUndo)
{
    plat::UndoManager* undo = document->undoManager();
    // The group carrying the reset falls off the end of a short history.
    undo->setLevelsOfUndo(2);
    // With two levels kept, the group for "One" is dropped and those for "Two" and "Three" remain.
    // Undoing both leaves the name at "One". The flag reset went with the dropped group, so the
    // restore has to end when canUndo turns false and cannot wait for the flag.
    for (const char* name : { "One", "Two", "Three" }) rename(name);
    context->restoreStack();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(shape->quorName(), "One");
}

TEST_F(ActionContext, RestoreStackPutsBackTheVisibilityThePresentationChanged)
{
    // Showing and hiding in the player makes no undo group: the stack's list of what changed is
    // what brings the stored state back.
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(shape.get());
    // The next lines dereference the result, so the test must end here if the object does not
    // offer these attributes.
    ASSERT_TRUE(attributes);
    ASSERT_FALSE(attributes->isHiddenInPlayer());
    attributes->setHiddenInPlayer(true);
    context->restoreStack();
    EXPECT_FALSE(attributes->isHiddenInPlayer());
    // The stack's list must be emptied together with the state, or a later restore would work
    // through objects that have already been put back.
    EXPECT_TRUE(stack->hiddenInPlayerObjects().empty());
}

TEST_F(ActionContext, ClearingTheChangesForgetsThemAndTheNextChangeCountsAgain)
{
    rename("One");
    EXPECT_TRUE(context->hasPresentationChanges());
    // Forgets that there were changes but does not undo them: the name stays "One". The rename to
    // "Two" is then the first change of a new series, so the restore undoes that one and stops at
    // "One" instead of going back to "Shape".
    context->clearAllChangesInDocument();
    EXPECT_FALSE(context->hasPresentationChanges());
    rename("Two");
    EXPECT_TRUE(context->hasPresentationChanges());
    context->restoreStack();
    EXPECT_EQ(shape->quorName(), "One");
    EXPECT_FALSE(context->hasPresentationChanges());
}

TEST_F(ActionContext, ScannerKeysFireTheHighlightedObjectAndMappedKeysTheirObject)
{
    struct Case {
        const char* characters;
        uint64_t modifiers;
        // One expectation for four observations: the event is recognised, the run answers true,
        // the scanner is stopped once, and the highlighted object is run.
        bool fires;
    };
    const Case cases[] = {
        { " ", 0, true },
        { "2", plat::EventModifier::NumericPad, true },
        { "0", plat::EventModifier::NumericPad, true },
        { "2", 0, false }, // the main keyboard's 2 is an ordinary key
        { "4", plat::EventModifier::NumericPad, false },
        { "a", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.characters + "\" " + std::to_string(c.modifiers));
        // A new probe for each case, so its stop count starts at 0.
        auto scanner = probe("scanner");
        scanner->highlighted = shape;
        context->setButtonScannerAction(scanner.get());
        ran.clear();
        plat::Ref<plat::Event> event = keyDown(c.characters, c.modifiers);
        // This is a question and must change nothing. The scanner is checked after both this call
        // and the run below, and a total of one stop shows that asking alone did not stop it.
        EXPECT_EQ(context->isButtonScannerEvent(event.get()), c.fires);
        EXPECT_EQ(context->runActionsForKeyEvent(event.get()), c.fires);
        EXPECT_EQ(scanner->stops, c.fires ? 1 : 0);
        EXPECT_EQ(ran, c.fires ? std::vector<plat::Object*> { shape.get() } : std::vector<plat::Object*> {});
        // Takes the scanner away again before its local reference ends, and leaves no scanner set
        // for the checks that follow the loop.
        context->setButtonScannerAction(nullptr);
    }

    // Without a highlighted object a space is an ordinary key.
    EXPECT_FALSE(context->isButtonScannerEvent(keyDown(" ").get()));

    // A key mapper's capital A runs its object with Shift held, not the plain key.
    context->setKeyMappings({ { KXKeyMapping::keyMappingForStoredCharacter(u'A', false), other } });
    ran.clear();
    EXPECT_FALSE(context->runActionsForKeyEvent(keyDown("a").get()));
    EXPECT_TRUE(context->runActionsForKeyEvent(keyDown("A", plat::EventModifier::Shift).get()));
    // The mapped object sits on the second card while the first is current. A key mapping holds
    // the object itself, so it runs wherever the object lives, unlike a spoken name, which is
    // looked up on the current card.
    EXPECT_EQ(ran, std::vector<plat::Object*> { other.get() });
    // Restoring the stack drops the mappings.
    context->restoreStack();
    EXPECT_FALSE(context->runActionsForKeyEvent(keyDown("A", plat::EventModifier::Shift).get()));
}

TEST_F(ActionContext, RespondersTakeKeysInRegistrationOrderAndClicksLatestFirst)
{
    auto first = probe("first");
    auto second = probe("second");
    context->registerEventResponderAction(first.get());
    context->registerEventResponderAction(second.get());

    plat::Ref<plat::Event> key = keyDown("x");
    // Neither probe takes events yet, so the walk reaches both and the log shows the full order in
    // each direction.
    EXPECT_FALSE(context->handleKeyDownEvent(key.get()));
    EXPECT_FALSE(context->handleMouseDownEvent(key.get()));
    EXPECT_EQ(log,
        (std::vector<std::string> { "first key-down", "second key-down", "second mouse-down", "first mouse-down" }));

    // The first asked that takes the event ends the walk.
    log.clear();
    first->takes = second->takes = true;
    EXPECT_TRUE(context->handleKeyDownEvent(key.get()));
    EXPECT_TRUE(context->handleMouseDownEvent(key.get()));
    EXPECT_EQ(log, (std::vector<std::string> { "first key-down", "second mouse-down" }));

    // A responder that takes the key runs nothing and leaves a pause running.
    auto pause = probe("pause");
    context->setCurrentPauseAction(pause.get());
    ran.clear();
    // The first responder still has takes set from above, so it swallows the space before the
    // context gets as far as the pause. The pause would otherwise be stopped, as in the test for a
    // key that runs nothing.
    EXPECT_TRUE(context->runActionsForKeyEvent(keyDown(" ").get()));
    EXPECT_EQ(pause->stops, 0);
    EXPECT_TRUE(ran.empty());

    // A click none takes while a special-access action highlights an object is a click on the
    // card: ghost writers, recording and the pause stop, and the context answers NO.
    context->unregisterEventResponderAction(first.get());
    context->unregisterEventResponderAction(second.get());
    auto scanner = probe("scanner");
    scanner->highlighted = shape;
    context->setButtonScannerAction(scanner.get());
    auto writer = probe("writer");
    auto recorder = probe("recorder");
    context->addGhostWriterAction(writer.get());
    context->setCurrentAutoRecordAction(recorder.get());
    // Recording is switched on before the click so that the check of shouldIgnoreRecording below
    // sees the effect of a click during a recording.
    context->setIsRecording(true);
    EXPECT_FALSE(context->handleMouseDownEvent(key.get()));
    EXPECT_EQ(writer->stops, 1);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_TRUE(context->shouldIgnoreRecording());
    EXPECT_EQ(pause->stops, 1);
    EXPECT_EQ(context->currentPauseAction(), nullptr);
}

TEST_F(ActionContext, AnyKeyEndsAPauseEvenWhenItRunsNothing)
{
    auto pause = probe("pause");
    context->setCurrentPauseAction(pause.get());
    // The answer says whether the key ran something, not whether it ended the pause. Here it is
    // false and yet the pause has been stopped once and let go, so a caller cannot take false to
    // mean that nothing happened.
    EXPECT_FALSE(context->runActionsForKeyEvent(keyDown("q").get()));
    EXPECT_EQ(pause->stops, 1);
    EXPECT_EQ(context->currentPauseAction(), nullptr);
}

TEST_F(ActionContext, TheWebAndStandalonePlayersRefuseWhatTheyDoNotSupport)
{
    // The two middle flags are what the action says it supports; runs and notice are what the
    // context must make of that. An ordinary document ignores both flags, a web document needs
    // inWebPlayer, a standalone player needs inStackTakeaway. The second row supports only the
    // standalone player and is refused in a web document.
    struct Case {
        const char* type;
        bool takeaway;
        bool inWebPlayer, inStackTakeaway;
        bool runs, notice;
    };
    const Case cases[] = {
        { KXDocumentType, false, false, false, true, false },
        { KXWebDocumentType, false, false, true, false, true },
        { KXWebDocumentType, false, true, false, true, false },
        { KXDocumentType, true, true, false, false, true },
        { KXDocumentType, true, false, true, true, false },
        { KXWebDocumentType, true, true, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.takeaway ? " standalone" : ""));
        // The takeaway answer comes from the shared document controller, so each case installs its
        // own. After the loop it is set back to null, which also keeps it from reaching later
        // tests.
        auto controller = plat::make<documenttest::TakeawayController>();
        controller->takeaway = c.takeaway;
        plat::DocumentController::setSharedDocumentController(controller.get());
        document->setFileType(c.type);
        auto action = probe();
        action->inWebPlayer = c.inWebPlayer;
        action->inStackTakeaway = c.inStackTakeaway;
        // The presenter keeps its alerts across the cases, so the check is made against the count
        // from before this one. As it is taken before canRunAction, the single notice allowed
        // covers that call and the one that notifies.
        const size_t shown = alerts.shown().size();

        EXPECT_EQ(context->canRunAction(action.get()), c.runs);
        // A refusal of the player does not ask the action.
        EXPECT_EQ(action->runChecks, c.runs ? 1 : 0);
        context->notifyUserAboutActionRunningFailureIfNeeded(action.get());
        // Must stop the test on a wrong count, because the checks below read the last alert and
        // there may be none.
        ASSERT_EQ(alerts.shown().size(), shown + (c.notice ? 1 : 0));
        if (c.notice) {
            EXPECT_EQ(alerts.shown().back().message, "Cannot perform action");
            EXPECT_EQ(alerts.shown().back().buttons, std::vector<std::string> { "OK" });
        }
    }
    // The action's own refusal gives no notice.
    plat::DocumentController::setSharedDocumentController(nullptr);
    // The last case left the web type behind. With an ordinary document and no shared controller
    // no player stands in the way, so the refusal below can only be the action's own.
    document->setFileType(KXDocumentType);
    auto refusing = probe();
    refusing->ownAnswer = false;
    EXPECT_FALSE(context->canRunAction(refusing.get()));
}

namespace {
// A board whose watcher set names the objects a test gives it.
class ScriptedWatchers : public KXArduinoWatchers {
    QUOR_OBJECT(ScriptedWatchers, KXArduinoWatchers)
public:
    std::vector<plat::Ref<plat::Object>> triggeringWatchers() override { return met; }
    std::vector<plat::Ref<plat::Object>> triggeringWatchersForDigitalPin(uint8_t pin) override
    {
        // Digital pin 3 here and analog pin 1 below are the pins that meet the set. A test reports
        // these to trigger it and others to show that nothing happens.
        return pin == 3 ? met : std::vector<plat::Ref<plat::Object>> {};
    }
    std::vector<plat::Ref<plat::Object>> triggeringWatchersForAnalogPin(uint8_t pin) override
    {
        return pin == 1 ? met : std::vector<plat::Ref<plat::Object>> {};
    }
    std::vector<plat::Ref<plat::Object>> met;
};
}
QUOR_DEFINE_CLASS(ScriptedWatchers, "ScriptedWatchers")

namespace {
// A board whose connection the test sets.
class ScriptedBoard : public KXArduinoDevice {
    QUOR_OBJECT(ScriptedBoard, KXArduinoDevice)
public:
    // Read from the field on each call, so a test can connect or disconnect the same board while
    // the context is already listening to it.
    int connectionStatus() const override { return status; }
    int status = KXArduinoStatusNoDevice;
};
}
QUOR_DEFINE_CLASS(ScriptedBoard, "ScriptedBoard")

TEST_F(ActionContext, BoardWatchersRunOnlyWithAConnectedBoard)
{
    auto watchers = plat::make<ScriptedWatchers>();
    watchers->met = { shape };
    // No board: the set is kept, nothing runs.
    context->setArduinoWatchers(watchers.get());
    EXPECT_EQ(context->arduinoWatchers(), watchers.get());
    EXPECT_TRUE(ran.empty());
    // Takes the set out again so that setting it once more below, now with a connected board, is a
    // fresh start.
    context->setArduinoWatchers(nullptr);

    auto board = plat::make<ScriptedBoard>();
    KXArduinoDeviceFactories factories;
    // Hands out the same board each time, so the board the context listens to is the one whose
    // pins the test reports. The closure also keeps the board alive until the factories are
    // cleared.
    factories.defaultDevice = [board]() { return plat::Ref<KXArduinoDevice>(board.get()); };
    KXArduinoDevice::setFactories(std::move(factories));
    // Posts a report in the board's name with the two pin lists. An empty value stands for a
    // report without pins of that kind.
    auto pins = [&](plat::Value digital, plat::Value analog) {
        plat::Dictionary info;
        info.set(KXArduinoDeviceNotificationInfoDigitalPins, std::move(digital));
        info.set(KXArduinoDeviceNotificationInfoAnalogPins, std::move(analog));
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXArduinoDevicePinStateDidChangeNotification, board.get(), plat::Value(std::move(info)));
    };
    // Connected: the set's met watchers run at once, and once for each report of changed pins
    // that meets them (a watcher met by two pins runs once); pins that are no pins are ignored.
    board->status = KXArduinoStatusConnected;
    context->setArduinoWatchers(watchers.get());
    EXPECT_EQ(ran, std::vector<plat::Object*> { shape.get() });
    // Digital 3 and analog 1 both meet the set and both name the shape. The total goes from 1 to
    // 2, not 3, because the shape is run once per report.
    pins(plat::Value::array({ plat::Value(3) }), plat::Value::array({ plat::Value(1) }));
    EXPECT_EQ(ran.size(), 2u);
    // Neither -1 nor 300 fits the uint8_t that the watchers take; cut down to eight bits they
    // would become 255 and 44. The string "3" must not be read as pin 3, which would meet the set
    // and raise the count to 3.
    pins(plat::Value::array({ plat::Value(-1), plat::Value(300), plat::Value("3") }), plat::Value());
    EXPECT_EQ(ran.size(), 2u);
    // Not connected: nothing runs.
    board->status = KXArduinoStatusNoDevice;
    // Pin 3 would meet the set, so it is the status alone that holds the run back: the context has
    // to look at it for each report, not just when the set is given.
    pins(plat::Value::array({ plat::Value(3) }), plat::Value());
    EXPECT_EQ(ran.size(), 2u);
    // Restore drops the set and stops listening to the board.
    board->status = KXArduinoStatusConnected;
    context->restoreStack();
    EXPECT_EQ(context->arduinoWatchers(), nullptr);
    pins(plat::Value::array({ plat::Value(3) }), plat::Value());
    EXPECT_EQ(ran.size(), 2u);
    // The factories are set for the whole process. Clearing them keeps this board out of other
    // tests and releases the reference held by the closure.
    KXArduinoDevice::setFactories({});
}

TEST_F(ActionContext, ASpokenNameRunsThatObjectOnTheCurrentCardOnly)
{
    // Keeps a strong reference to each recognizer made. The size shows how many the context asked
    // for, and the recognizer can still be examined after the context has let go of it.
    std::vector<plat::Ref<KXSpeechRecognizer>> made;
    KXSpeechRecognizer::Maker previous = KXSpeechRecognizer::setMaker([&made] {
        made.push_back(plat::make<KXSpeechRecognizer>());
        return made.back();
    });
    // A card of the same name is never the answer.
    card(1)->setQuorName("Shape");
    context->addSpeechCommands({ "Shape", "Other" });
    // A second call adds to the commands and reuses the recognizer. "Other" is given twice but
    // listed once, and the list comes out in alphabetical order, not in the order of adding.
    context->addSpeechCommands({ "Other" });
    ASSERT_EQ(made.size(), 1u);
    KXSpeechRecognizer* recognizer = made.front().get();
    EXPECT_EQ(recognizer->commands(), (std::vector<std::string> { "Other", "Shape" }));
    // Listening starts on the next turn of the run loop.
    EXPECT_FALSE(recognizer->isListening());
    EXPECT_TRUE(quortest::runMainUntil([&] { return recognizer->isListening(); }));

    EXPECT_EQ(context->objectWithName("Shape"), shape.get());
    recognizer->recognizeCommand("Shape");
    recognizer->recognizeCommand("Other"); // on the other card
    EXPECT_EQ(ran, std::vector<plat::Object*> { shape.get() });

    // Deactivating shuts recognition down.
    context->deactivate();
    EXPECT_FALSE(recognizer->isListening());
    EXPECT_EQ(recognizer->delegate(), nullptr);
    EXPECT_EQ(context->existingSpeechRecognizer(), nullptr);
    // The maker captures the local list by reference, so the previous one has to be back before
    // this function returns.
    KXSpeechRecognizer::setMaker(std::move(previous));
}

TEST_F(ActionContext, WithoutAMovieTheMovieControlsAnswerNo)
{
    EXPECT_EQ(context->playableObjectOnCard(), nullptr);
    EXPECT_FALSE(context->playPauseMovieOnCard(context.get()));
    EXPECT_FALSE(context->playMovieOnCard(context.get()));
    // With no temporary object the answer is -1, because 0 is a valid position among the card's
    // objects.
    EXPECT_EQ(context->bottomPositionOfLastTemporaryPlayableObject(), -1);
}

TEST_F(ActionContext, ADocumentGoneLeavesAContextThatDoesNothing)
{
    // The action log lives outside the fixture and may hold entries from another test, so it is
    // cleared here and again at the end.
    actiontest::resetActionLog();
    // An action still runs when the document goes: the context outlives it, and the action ends
    // later through a context that answers nothing.
    auto object = plat::make<actiontest::ActingObject>();
    // An action made with told set stays in the waiting list until finishWaiting is called. That
    // lets the test remove the document while the action is still under way.
    object->setActions({ actiontest::makeAction("A", { .told = true }) }, KXActionEvent::click());
    context->runActionsForObject(object.get());
    ASSERT_EQ(actiontest::actionLog().waiting.size(), 1u);
    plat::Ref<KXActionExecutionContext> held = context;
    context = nullptr;
    // Leaves a counted change behind, so the restore requested later has a reason to look for an
    // undo manager that is gone. It has to come before the document is released, since rename goes
    // through it.
    rename("One");
    document = nullptr;
    // The fixture's own reference must go too, or the stack would outlive the document and the
    // test would not show a context without either.
    stack = nullptr;
    actiontest::finishWaiting("A");
    EXPECT_EQ(held->document(), nullptr);
    EXPECT_EQ(held->card(), nullptr);
    EXPECT_EQ(held->actionExecutionManager(), nullptr);
    held->runActionsForObject(shape.get());
    held->restoreStack();
    // Covers two things at once: neither the late end of "A" nor the run asked for after the
    // document went has announced a finish.
    EXPECT_TRUE(ran.empty());
    auto action = probe();
    // Without a document the answer rests on the action's own check, which says yes by default.
    EXPECT_TRUE(held->canRunAction(action.get()));
    EXPECT_FALSE(held->isAnySheetRunning());
    context = held; // TearDown deactivates it
    actiontest::resetActionLog();
}

TEST_F(ActionContext, AContextGoneLeavesItsUndoStepHarmless)
{
    // A second context on the same document beside the fixture's. The rename below therefore
    // registers a step that belongs to it, and that step stays on the undo manager after this
    // reference is dropped.
    plat::Ref<KXActionExecutionContext> passing = KXActionExecutionContext::initWithDocument(document.get());
    passing->activate();
    rename("One");
    EXPECT_TRUE(passing->hasPresentationChanges());
    passing = nullptr;
    // Its step that would reset its flag is skipped; the change itself is undone.
    document->undoManager()->undo();
    EXPECT_EQ(shape->quorName(), "Shape");
}

TEST_F(ActionContext, ADocumentTakingOverAnotherTakesItsContext)
{
    auto taker = makeDocument();
    taker->setStack(KXUserObject::defaultObject<KXStack>().get());
    KXActionExecutionContext* own = taker->actionExecutionContext();
    // The plain pointer must not be used after the takeover, since the object behind it is
    // expected to be gone. The weak reference can still be asked.
    plat::WeakRef<KXActionExecutionContext> ownWeak(own);
    // Gives the context a counted change from the old document, so the takeover has something to
    // clear.
    rename("One");
    EXPECT_TRUE(context->hasPresentationChanges());

    taker->takeActionExecutionContextFromDocument(document.get());
    EXPECT_EQ(taker->actionExecutionContext(), context.get());
    EXPECT_EQ(context->document(), taker.get());
    EXPECT_FALSE(ownWeak) << "the taker's own context is let go";
    // Changes count on the new document's undo manager only.
    EXPECT_FALSE(context->hasPresentationChanges());
    // This helper still works on the fixture's document, so the change lands on the old undo
    // manager, which the context must no longer follow.
    rename("Two");
    EXPECT_FALSE(context->hasPresentationChanges());
    plat::UndoManager* undo = taker->undoManager();
    undo->beginUndoGrouping();
    // Does nothing when undone and has no target. That is enough to count, because the context
    // goes by a group being made on the manager and not by what the group changes.
    undo->registerUndo(nullptr, [] {});
    undo->endUndoGrouping();
    EXPECT_TRUE(context->hasPresentationChanges());
}

namespace {
// A movie object that plays when asked, named by the UID of what it plays.
class ContextTestMovie : public KXShadowedObject,
                         public KXMovieObjectAttributes,
                         public KXPlayableObjectAttributes,
                         public KXPlayableObjectIdentification {
    QUOR_OBJECT(ContextTestMovie, KXShadowedObject)
public:
    KXNewMedia* media() override { return nullptr; }
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object* requestor) override
    {
        playing = true;
        // Kept just for comparison, to show that the requestor given to the context is passed on
        // to the movie.
        starter = requestor;
    }
    void quorStop() override { playing = false; }
    // Null until a test assigns an identity, so a plain movie made from this class has none to be
    // matched by.
    KXUID* quorPlayableObjectUID() override { return playableUID.get(); }

    bool playing = false;
    plat::Object* starter = nullptr;
    plat::Ref<KXUID> playableUID;
};
}
QUOR_DEFINE_CLASS(ContextTestMovie, "ContextTestMovie", [](plat::Class& c) {
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXPlayableObjectIdentification::protocol());
})

TEST_F(ActionContext, TheMovieControlsActOnTheCardsMovieOrTheOneShownOverIt)
{
    auto movie = KXUserObject::defaultObject<ContextTestMovie>();
    card(0)->addChild(movie.get());
    // The remaining steps drive this movie through the context, so there is no point going on if
    // the context does not find it.
    ASSERT_EQ(context->playableObjectOnCard(), movie.get());

    // Play, then pause: both answer YES; a stopped movie hidden in the player does not start.
    EXPECT_TRUE(context->playPauseMovieOnCard(shape.get()));
    EXPECT_TRUE(movie->playing);
    EXPECT_EQ(movie->starter, shape.get());
    // The same call as before, now on a playing movie, so it stops it. The true answer means the
    // control acted, not that the movie plays.
    EXPECT_TRUE(context->playPauseMovieOnCard(shape.get()));
    EXPECT_FALSE(movie->playing);
    movie->setHiddenInPlayer(true);
    EXPECT_FALSE(context->playPauseMovieOnCard(shape.get()));
    EXPECT_FALSE(movie->playing);
    movie->setHiddenInPlayer(false);

    // A second temporary object playing the same thing replaces the first and takes it off the
    // card; the list's first is then the movie the controls act on.
    auto first = KXUserObject::defaultObject<ContextTestMovie>();
    auto second = KXUserObject::defaultObject<ContextTestMovie>();
    first->playableUID = KXUID::UID();
    // A separate UID object built from the same string, so the two movies match by value and not
    // by pointer.
    second->playableUID = KXUID::UIDWithString(first->playableUID->stringValue());
    card(0)->addChild(first.get());
    // Only the first is a child of the card. When the second arrives with an equal UID, the first
    // leaves both the list and the card, and the second answers as the card's movie although it
    // has no place on it and another movie does.
    context->addTemporaryPlayableObjectOnCard(first.get());
    context->addTemporaryPlayableObjectOnCard(second.get());
    EXPECT_EQ(context->currentTemporaryPlayableObject(), std::vector<plat::Ref<KXNode>> { second });
    EXPECT_EQ(first->quorParent(), nullptr);
    EXPECT_EQ(context->playableObjectOnCard(), second.get());

    // Placed below the card's objects: the index of the last one.
    card(0)->addChild(first.get());
    context->addTemporaryPlayableObjectPlacedBottomOnCard(first.get());
    EXPECT_EQ(context->bottomPositionOfLastTemporaryPlayableObject(), long(first->quorIndex()));
    context->removeAllTemporaryPlayableObject();
    EXPECT_EQ(context->bottomPositionOfLastTemporaryPlayableObject(), -1);
}

TEST_F(ActionContext, MoviesHiddenByPlayMovieEntriesGetTheirOwnStateBackOnDeactivation)
{
    auto hiddenByEntry = KXUserObject::defaultObject<ContextTestMovie>();
    auto hiddenByUser = KXUserObject::defaultObject<ContextTestMovie>();
    card(0)->addChild(hiddenByEntry.get());
    card(0)->addChild(hiddenByUser.get());
    for (ContextTestMovie* movie : { hiddenByEntry.get(), hiddenByUser.get() }) {
        // Handed to the context while it is still shown and hidden afterwards, so being shown is
        // the state that deactivation has to bring back.
        context->addMovieHiddenByPlayMovieAction(movie);
        movie->setHiddenInPlayer(true);
    }
    EXPECT_EQ(context->currentHiddenMovieObjects().size(), 2u);
    // Hidden by the user's own setting now: nothing to give back.
    hiddenByUser->setHidden(true);
    // The list is asked again after the change and leaves out the movie the user has hidden,
    // although nobody removed it.
    EXPECT_EQ(context->currentHiddenMovieObjects(), std::vector<plat::Ref<KXNode>> { hiddenByEntry });

    context->deactivate();
    EXPECT_FALSE(hiddenByEntry->isHiddenInPlayer());
    // Stays hidden in the player: deactivation gives back only what the entry took, and the user's
    // own setting now accounts for this one. The list is emptied for both all the same.
    EXPECT_TRUE(hiddenByUser->isHiddenInPlayer());
    EXPECT_TRUE(context->currentHiddenMovieObjects().empty());
}

namespace {
// A sequencer: the requestor whose pending runs a cancel drops.
class ContextTestSequencer : public plat::Object, public KXSequencerActionAttributes {
    // Has no behaviour of its own. Adopting the sequencer protocol below is what sets it apart
    // from a plain requestor such as the bystander in the test.
    QUOR_OBJECT(ContextTestSequencer, plat::Object)
};
}
QUOR_DEFINE_CLASS(ContextTestSequencer, "ContextTestSequencer",
    [](plat::Class& c) { c.adopt(KXSequencerActionAttributes::protocol()); })

TEST_F(ActionContext, ACancelledSequencerStopsItsRunsAndDropsThePendingOnes)
{
    actiontest::resetActionLog();
    auto object = plat::make<actiontest::ActingObject>();
    object->setActions({ actiontest::makeAction("A", { .told = true }) }, KXActionEvent::click());
    auto sequencer = plat::make<ContextTestSequencer>();
    auto bystander = plat::make<plat::Object>();

    context->runActionsForObjectForRequestor(object.get(), sequencer.get());
    // Another requestor's object is not the sequencer's: nothing to cancel.
    context->cancelIfPresentSequencerActionWithObject(shape.get());
    EXPECT_FALSE(context->isSequencerRequestorIgnored(sequencer.get()));
    // Finds the sequencer through the object it is running, stops that run and marks the requestor
    // as ignored. The log then reads "start A", "stop A".
    context->cancelIfPresentSequencerActionWithObject(object.get());
    EXPECT_TRUE(context->isSequencerRequestorIgnored(sequencer.get()));
    // Its timed run that comes after is dropped; another requestor's is not.
    context->runActionsForObjectsForRequestorActionEvent({ object.get() }, sequencer.get(), KXActionEvent::click());
    EXPECT_EQ(actiontest::actionLog().entries, (std::vector<std::string> { "start A", "stop A" }));
    context->runActionsForObjectsForRequestorActionEvent({ object.get() }, bystander.get(), KXActionEvent::click());
    EXPECT_EQ(actiontest::actionLog().entries.size(), 3u);

    // Started again, the sequencer's runs count again.
    context->startSequencerActionForObjectsDelaysForRequestor({ object.get() }, { 1.0 }, sequencer.get());
    EXPECT_FALSE(context->isSequencerRequestorIgnored(sequencer.get()));
    // The bystander's run is still waiting; it is stopped before the log is reset so that it does
    // not reach beyond this test.
    context->stopAllActionsForRequestor(bystander.get());
    actiontest::resetActionLog();
}

namespace {
// A player view that records what the context forwards, and ends a composition when told.
class ContextTestPlayerView : public KXPlayerView {
    QUOR_OBJECT(ContextTestPlayerView, KXPlayerView)
public:
    void startSlideshowWithOptions(const plat::Value& options) override { slideshowOptions = options; }
    void showGraphicCompositionDuringTimeIntervalStopOnMouseClick(plat::Object*, double seconds, bool) override
    {
        compositionSeconds = seconds;
    }
    // Sends the end in this view's own name, as the context has to recognise which player view it
    // comes from.
    void endComposition()
    {
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXPlayerViewGraphicCompositionDidEndNotification, this);
    }
    plat::Value slideshowOptions;
    double compositionSeconds = 0;
};

// The context of a document shown in a player card view.
class PlayerViewContext : public KXActionExecutionContext {
    QUOR_OBJECT(PlayerViewContext, KXActionExecutionContext)
public:
    // Replaces the lookup of the card view, so the test can give the context a view without
    // building a window. Null until a test sets it.
    KXCardView* cardView() const override { return view.get(); }
    plat::Ref<KXPlayerCardView> view;
};
}
QUOR_DEFINE_CLASS(ContextTestPlayerView, "ContextTestPlayerView")
QUOR_DEFINE_CLASS(PlayerViewContext, "PlayerViewContext")

TEST_F(ActionContext, SlideshowsAndCompositionsGoToThePlayerViewAndTheEndComesBackOnce)
{
    auto player = plat::make<ContextTestPlayerView>();
    auto shown = plat::make<PlayerViewContext>();
    // A further context on the fixture's document, tied to it directly and not through the
    // document's own accessor.
    shown->setDocument(document.get());
    shown->view = KXPlayerCardView::create(plat::Rect(0, 0, 100, 100));
    // Without a player view nothing is asked and nothing is told.
    int ends = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        &ends, [&ends](const plat::Notification&) { ++ends; },
        KXActionExecutionContextGraphicCompositionDidEndNotification, shown.get());
    // There is a card view but no player view behind it yet, so the request goes nowhere. The end
    // posted next comes from a player that was never asked, and must not be passed on.
    shown->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(nullptr, 2, false);
    player->endComposition();
    EXPECT_EQ(ends, 0);

    shown->view->setPlayerView(player.get());
    shown->startSlideshowWithAttributes(plat::Value("settings"));
    // The attributes are not passed on bare: they are wrapped under a key of their own, beside a
    // flag saying that an action started the show.
    EXPECT_EQ(player->slideshowOptions["KXCustomSlideshowAttributes"], plat::Value("settings"));
    EXPECT_EQ(player->slideshowOptions["KXSlideshowExecutedByAction"], plat::Value(true));
    shown->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(nullptr, 2.5, true);
    EXPECT_EQ(player->compositionSeconds, 2.5);
    player->endComposition();
    // The second end has no composition to answer for. One notification for two ends shows that
    // the context stops listening once the first has arrived.
    player->endComposition();
    EXPECT_EQ(ends, 1);
    plat::NotificationCenter::defaultCenter().removeObserver(&ends);
    shown->view->setPlayerView(nullptr);
}

TEST_F(ActionContext, ScrollingBringsTheCardPointToTheMiddleAndTheWebPlayerAimsLower)
{
    struct Case {
        // The type decides both which scroll view moves and where it aims. In a view 100 wide and
        // high, a middle of (200, 200) means an origin of (150, 150); the web case aims 40 further
        // and has its origin at (150, 190). Both lie well inside the 400 by 400 content, so no
        // edge gets in the way.
        const char* type;
        plat::Point expected;
    };
    for (const Case& c :
        { Case { KXDocumentType, plat::Point(200, 200) }, Case { KXWebDocumentType, plat::Point(200, 240) } }) {
        SCOPED_TRACE(c.type);
        document->setFileType(c.type);
        auto player = plat::make<ContextTestPlayerView>();
        player->setFrame(plat::Rect(0, 0, 400, 400));
        // Two scroll views are nested in role: this one holds the player view as a page would, the
        // other holds the card view. Both are set up in each case, so moving the wrong one would
        // show.
        auto page = plat::ScrollView::create(plat::Rect(0, 0, 100, 100));
        page->setDocumentView(player.get());
        auto shown = plat::make<PlayerViewContext>();
        shown->setDocument(document.get());
        shown->view = KXPlayerCardView::create(plat::Rect(0, 0, 400, 400));
        shown->view->setPlayerView(player.get());
        auto cardScroll = plat::ScrollView::create(plat::Rect(0, 0, 100, 100));
        cardScroll->setDocumentView(shown->view.get());

        shown->scrollCardToPointWithAnimationDelegate(plat::Point(200, 200), nullptr);
        // For a web document the page around the player is expected to scroll, otherwise the
        // card's own scroll view.
        plat::ScrollView* scrolled = std::string(c.type) == KXWebDocumentType ? page.get() : cardScroll.get();
        plat::Rect visible = scrolled->documentVisibleRect();
        EXPECT_EQ(
            plat::Point(visible.minX() + visible.size.width / 2, visible.minY() + visible.size.height / 2), c.expected);
        shown->view->setPlayerView(nullptr);
    }
}

TEST_F(ActionContext, AnOpenSheetOnTheDocumentWindowHoldsARunUntilTheSheetEnds)
{
    auto window = plat::make<TestMainWindowController>();
    document->setMainWindowController(window.get());
    auto action = probe("held");
    action->addActionEvent(KXActionEvent::click());
    // The action goes on the shape's own actor, with a click event to match the one the run asks
    // for.
    shape->actor()->setActions({ action });
    window->setSheetRunning(true);
    context->runActionsForObjectsForRequestorActionEvent({ shape.get() }, nullptr, KXActionEvent::click());
    EXPECT_TRUE(ran.empty());
    // Ending the sheet must release the held run within this call: the next line checks the result
    // without turning the run loop.
    window->setSheetRunning(false);
    EXPECT_EQ(ran, std::vector<plat::Object*> { shape.get() });
    document->setMainWindowController(nullptr);
}

namespace {
// A movie whose time can be set and read, playing or stopped as the test says.
class ContextTimedMovie : public KXShadowedObject, public KXExtendedPlayableObjectAttributes {
    QUOR_OBJECT(ContextTimedMovie, KXShadowedObject)
public:
    // Only the playing flag and the time matter to the restore test. The remaining overrides give
    // fixed answers or do nothing, because the interface requires them.
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object*) override { playing = true; }
    void quorStop() override { playing = false; }
    void quorStartStartupMode(plat::Object*, int32_t) override { playing = true; }
    void quorStartAtRateStartupMode(plat::Object*, float, int32_t) override { playing = true; }
    plat::Object* quorStarter() override { return nullptr; }
    double quorCurrentTime() override { return time; }
    // Stores the value as given, without holding it to the duration, so a test reads back exactly
    // what the context set.
    void setQuorCurrentTime(double seconds) override { time = seconds; }
    void quorStepForward() override { }
    void quorStepBack() override { }
    KXTimeRange quorPlayRange() override { return {}; }
    void setQuorPlayRange(KXTimeRange) override { }
    double quorStartTime() override { return 0; }
    void setQuorStartTime(double) override { }
    double quorDuration() override { return 10; }
    uint32_t quorPlayCount() override { return 1; }
    void setQuorPlayCount(uint32_t) override { }
    KXUID* quorPlayableObjectUID() override { return UID(); }
    std::string quorPlayableObjectName() override { return {}; }

    bool playing = false;
    double time = 0;
};
}
QUOR_DEFINE_CLASS(ContextTimedMovie, "ContextTimedMovie", [](plat::Class& c) {
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
})

TEST_F(ActionContext, RestoreStackPutsMoviesBackWhereTheyFirstStoodAndForgetsTheStoppedOnes)
{
    auto stopped = KXUserObject::defaultObject<ContextTimedMovie>();
    auto playing = KXUserObject::defaultObject<ContextTimedMovie>();
    // The two movies are on different cards and the second is not on the current one, so the
    // restore has to work on the whole stack.
    card(0)->addChild(stopped.get());
    card(1)->addChild(playing.get());
    // Only the first time of each movie counts.
    stack->addCurrentTimeForMovieObject(1.5, stopped.get());
    // Must be ignored: 1.5 was recorded first for this movie and is where it stood before the
    // presentation moved it. If the later entry won, the restore would set 4.
    stack->addCurrentTimeForMovieObject(4, stopped.get());
    stack->addCurrentTimeForMovieObject(2.5, playing.get());
    stopped->time = 7;
    playing->time = 8;
    playing->playing = true;

    // Sets the times back from 7 to 1.5 and from 8 to 2.5. Both movies are moved, but just the
    // stopped one loses its entry, so the count falls from 2 to 1.
    context->restoreStack();
    EXPECT_EQ(stopped->time, 1.5);
    EXPECT_EQ(playing->time, 2.5);
    // The movie still playing keeps its entry for the next restore.
    EXPECT_EQ(stack->movieObjectsCurrentTimeCount(), 1u);
    // Once it is stopped, the next restore drops its entry as well and the list ends empty.
    playing->playing = false;
    context->restoreStack();
    EXPECT_EQ(stack->movieObjectsCurrentTimeCount(), 0u);
}
