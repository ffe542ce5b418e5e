// The run-script action: its script's validity reaching the object, the script's undo and stored
// form, a valid script run through the document's script controller (finishing at the
// controller's finish), and an invalid one answered by the alert.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/library/KXRunScriptAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/scripting/KXScriptControllerDelegate.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

namespace {

// A document that counts the closes its scripts ask for.
class ScriptedDocument : public KXDocumentStoring {
    QUOR_OBJECT(ScriptedDocument, KXDocumentStoring)
public:
    // Counting instead of closing leaves the document usable, so a test can go on running actions
    // and read the number afterwards.
    void close() override { ++closes; }
    int closes = 0;
};

} // namespace

QUOR_DEFINE_CLASS(ScriptedDocument, "RunScriptActionTestScriptedDocument")

namespace {

// Builds the whole chain from document, stack, card and object down to the actor's action, with
// the context activated. The notices of the action and of the controller go into the one vector
// heard, so the tests can check their order against each other.
class RunScriptActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->setFileType(KXDocumentType);
        KXStack* stack = document->stack();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        object = KXUserObject::defaultObject<KXShadowedObject>();
        card->addChild(object.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        // The presenter is shared by the whole process. The previous one is kept for TearDown, and
        // alerts are recorded meanwhile instead of waiting for a user.
        previousPresenter = KXAlert::setPresenter(&alerts);
        auto& center = plat::NotificationCenter::defaultCenter();
        // A finish notice from some other action is recorded as "?", so it makes a comparison fail
        // instead of passing for this action's own.
        center.addObserver(
            this, [this](const plat::Notification& n) { heard.push_back(n.object() == action.get() ? "finish" : "?"); },
            KXQuorActionDidFinishNotification);
        center.addObserver(
            this,
            [this](const plat::Notification& n) { heard.push_back("start " + n.userInfo()[KXScriptKey].asString()); },
            KXScriptControllerDidStartNotification);
        center.addObserver(
            this, [this](const plat::Notification&) { heard.push_back("controller finish"); },
            KXScriptControllerDidFinishNotification);
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        // Through the actor the action becomes part of the object, which is why the first test can
        // read the script's validity from object->actor().
        object->actor()->setActions({ action });
    }
    void TearDown() override
    {
        // The lambdas capture this and the presenter points to a member, so both must be taken
        // back before the fixture is destroyed.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        context->deactivate();
    }

    plat::AutoreleasePool pool;
    plat::Ref<ScriptedDocument> document = plat::make<ScriptedDocument>();
    plat::Ref<KXCard> card;
    plat::Ref<KXShadowedObject> object;
    plat::Ref<KXActionExecutionContext> context;
    plat::Ref<KXRunScriptAction> action = plat::make<KXRunScriptAction>();
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    std::vector<std::string> heard;
};

} // namespace

TEST_F(RunScriptActionTest, TheScriptsValidityReachesTheObjectNotTheEngine)
{
    // A new action already has a script, and it counts as valid before anything is set.
    ASSERT_TRUE(action->quorScript());
    EXPECT_TRUE(action->isQuorValid());
    KXActor* actor = object->actor();
    auto script = KXUserScript::userScriptWithSource("$_gone.hide();");
    // A newly made UID belongs to no object in the document. The two flags that follow are set by
    // hand, so the test does not depend on a check of the source.
    script->setUsedUIDs({ KXUID::UID() });
    script->setUsesValidUIDs(false);
    script->setHasPotentialErrors(true);
    action->setQuorScript(script.get());
    EXPECT_FALSE(action->isQuorValid());
    EXPECT_TRUE(action->hasQuorWarnings());
    EXPECT_FALSE(actor->isQuorValid());
    EXPECT_TRUE(actor->hasQuorWarnings());
    // Two separate questions: isQuorValid is false because of the script, while isValid stays true
    // so that the action can still be started and show its alert.
    EXPECT_TRUE(action->isValid()) << "the engine still runs it (to say why it cannot)";

    // A script with an equal text is no change: nothing to undo. A new text is one step.
    plat::UndoManager* undo = action->undoManager();
    ASSERT_TRUE(undo);
    // The calls above may have registered undo steps. Clearing them makes canUndo() below tell
    // only about the next call.
    undo->removeAllActions();
    // The new script object has none of the flags, yet it is still treated as equal because only
    // the text counts.
    action->setQuorScript(KXUserScript::userScriptWithSource("$_gone.hide();").get());
    EXPECT_FALSE(undo->canUndo());
    action->setQuorScript(KXUserScript::userScriptWithSource("1;").get());
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    // Comparing pointers shows that undo restores the very script object with its flags, and also
    // that the equal script passed in between never replaced it.
    EXPECT_EQ(action->quorScript(), script.get());

    // Stored under "_script" with its UIDs and flags.
    EXPECT_EQ(action->keysForExtraStoringWithCodingContext(nullptr).back(), "_script");
    // A round trip through the dictionary: the loaded action must have the same source, and the
    // validity and warning flags must survive without the script being checked again.
    plat::Ref<plat::Object> loaded
        = objectWithExtraDictionary(KXRunScriptAction::classObject(), extraDictionaryRepresentation(action.get()));
    auto* back = plat::objectCast<KXRunScriptAction>(loaded.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->quorScript()->javaScriptSource(), "$_gone.hide();");
    EXPECT_FALSE(back->isQuorValid());
    EXPECT_TRUE(back->hasQuorWarnings());
    EXPECT_FALSE(back->canBeStoredAsXMLElement());
    EXPECT_FALSE(back->supportedInIPad());
    EXPECT_FALSE(back->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
}

TEST_F(RunScriptActionTest, AValidScriptRunsThroughTheControllerAndFinishesAtItsFinish)
{
    // The object that ran the action is the script's sender; the document closing proves it ran.
    const std::string source = "sender ? ({abortContext: 'Document'}) : null";
    action->setQuorScript(KXUserScript::userScriptWithSource(source).get());
    action->startInContext(context.get());
    EXPECT_EQ(document->closes, 1);
    // The action's own finish comes last, after the controller's, so whatever waits for the action
    // continues only once the script is over.
    EXPECT_EQ(heard, (std::vector<std::string> { "start " + source, "controller finish", "finish" }));
    EXPECT_FALSE(action->isRunning());

    // An empty script runs (the controller says it finished), and the run ends once.
    heard.clear();
    // A null script is run as an empty one. It still goes through the controller, so the start
    // notice is there with no text after it.
    action->setQuorScript(nullptr);
    action->startInContext(context.get());
    EXPECT_EQ(heard, (std::vector<std::string> { "start ", "controller finish", "finish" }));
    // One pass of the main loop lets postponed work run. The size staying at 3 shows that no
    // second finish was waiting.
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(RunScriptActionTest, AnInvalidScriptRunsNothingAndFinishesWhenItsAlertEnds)
{
    // The source would close the document if it ran, so closes staying at 0 at the end is proof
    // that it did not.
    auto script = KXUserScript::userScriptWithSource("({abortContext: 'Document'})");
    script->setValid(false);
    action->setQuorScript(script.get());
    action->startInContext(context.get());
    // An assertion, because the lines below index the first alert.
    ASSERT_EQ(alerts.shown().size(), 1u);
    // A sheet is answered later, not inside the call that shows it. The action therefore stays
    // unfinished after startInContext returns, until endSheet().
    EXPECT_TRUE(alerts.shown()[0].sheet);
    EXPECT_EQ(alerts.shown()[0].style, KXAlert::ApplicationIconStyle);
    EXPECT_NE(alerts.shown()[0].informative.find("It is impossible to run script."), std::string::npos);
    EXPECT_TRUE(heard.empty()) << "nothing ran, nothing finished yet";
    ASSERT_TRUE(alerts.endSheet());
    // Only the action's finish is heard. With no start notice from the controller, the script
    // cannot have been handed over to it.
    EXPECT_EQ(heard, (std::vector<std::string> { "finish" }));
    EXPECT_EQ(document->closes, 0);

    // A script naming an object that is gone is refused the same way.
    script->setValid(true);
    script->setUsesValidUIDs(false);
    heard.clear();
    action->startInContext(context.get());
    ASSERT_TRUE(alerts.endSheet());
    EXPECT_EQ(heard, (std::vector<std::string> { "finish" }));
    EXPECT_EQ(document->closes, 0);
}
