// The speech-recognition action: the names it gives the run context's recognizer, switching
// recognition off, card changes, its stored form, undo, and flattening objects into a picture.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXSpeechRecognizer.h"
#include "deckcore/library/KXSpeechRecognitionAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

using UIDs = std::vector<plat::Ref<KXUID>>;
using Names = std::vector<std::string>;

// The fixture puts three named objects on a stack of two cards and replaces the recognizer maker
// with one that records what it makes, so a test can count recognizers as well as read their
// commands. A test builds actions with action(), starts them in the document's run context and
// reads the outcome through commands().
class SpeechRecognitionAction : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // setMaker hands back the maker it displaces, which is kept for TearDown. The new one
        // captures this, so it must not stay installed after the fixture is gone.
        previousMaker = KXSpeechRecognizer::setMaker([this] {
            made.push_back(plat::make<KXSpeechRecognizer>());
            return made.back();
        });
        for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        for (const char* name : { "Next card", "Go back", "Shape" }) {
            auto object = KXUserObject::defaultObject<KXShadowedObject>();
            object->setQuorName(name);
            // objects.size() is the number pushed so far, 0, 1, 2 in turn, so "Next card" and
            // "Shape" land on card 0 and "Go back" on card 1.
            card(objects.size() == 1 ? 1 : 0)->addChild(object.get());
            // Objects carry actions when they have an actor with at least an action.
            object->actor()->addActionForEvent(
                KXAction::actionOfType("KXChangeCardAction").get(), KXActionEvent::click());
            objects.push_back(object);
        }
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        context = document->actionExecutionContext();
        context->activate();
    }
    void TearDown() override
    {
        // The context stops while the fixture's maker and objects still exist; the earlier maker
        // goes back after that.
        context->deactivate();
        KXSpeechRecognizer::setMaker(std::move(previousMaker));
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    // An action on the first object's card (its owner), for `event`, naming `named`.
    plat::Ref<KXSpeechRecognitionAction> action(const std::vector<size_t>& named, KXActionEvent* event)
    {
        // This local hides the fixture's made, which lists recognizers; the action is not added to
        // that list.
        auto made = plat::make<KXSpeechRecognitionAction>();
        UIDs uids;
        for (size_t index : named) uids.emplace_back(objects[index]->quorUID());
        made->setObjectUIDs(uids);
        // The action goes on card 0 even when it names object 1, which lives on card 1, so names
        // have to be found across the whole stack.
        card(0)->actor()->addActionForEvent(made.get(), event);
        return made;
    }
    Names commands() const
    {
        // With no recognizer the answer is an empty list, the same as for one without commands.
        // Tests that must tell the two apart ask the context itself.
        KXSpeechRecognizer* recognizer = context->existingSpeechRecognizer();
        return recognizer ? recognizer->commands() : Names {};
    }

    KXSpeechRecognizer::Maker previousMaker;
    std::vector<plat::Ref<KXSpeechRecognizer>> made;
    // The document and the stack are made when the fixture is constructed, before SetUp runs;
    // context stays null until SetUp takes it from the document.
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    std::vector<plat::Ref<KXShadowedObject>> objects;
    plat::Ref<KXActionExecutionContext> context;
};

} // namespace

TEST_F(SpeechRecognitionAction, RunningAddsTheNamesOfItsObjectsOnce)
{
    auto first = action({ 0, 2 }, KXActionEvent::arrive());
    // A UID that names no object gives no command.
    first->setObjectUIDs({ objects[0]->quorUID(), KXUID::UID(), objects[2]->quorUID() });
    // The names follow the order of the UIDs, and the unknown one in the middle leaves no empty
    // entry.
    EXPECT_EQ(first->commandNames(), (Names { "Next card", "Shape" }));
    auto second = action({ 1, 0 }, KXActionEvent::arrive());
    first->startInContext(context.get());
    second->startInContext(context.get());
    // The second start used the recognizer that the first had caused to be made.
    ASSERT_EQ(made.size(), 1u);
    // The names were added as "Next card", "Shape", then "Go back" with "Next card" again. The
    // list comes out alphabetical, with the repeated name held once.
    EXPECT_EQ(commands(), (Names { "Go back", "Next card", "Shape" }));
    // Synchronous and fixed so.
    EXPECT_TRUE(first->isSynchronous());
    first->setSynchronous(false);
    EXPECT_TRUE(first->isSynchronous());
}

TEST_F(SpeechRecognitionAction, WithoutAUsableNameRecognitionIsSwitchedOff)
{
    // Recognition has to be on first, or finding no recognizer at the end would prove nothing.
    action({ 0 }, KXActionEvent::arrive())->startInContext(context.get());
    ASSERT_EQ(commands(), Names { "Next card" });
    // The UIDs are taken while both objects are on their cards. The action keeps them after the
    // removal, but they no longer lead to a name.
    auto none = action({ 0, 1 }, KXActionEvent::arrive());
    // Both objects deleted.
    objects[0]->removeFromQuorParent();
    objects[1]->removeFromQuorParent();
    none->startInContext(context.get());
    EXPECT_EQ(context->existingSpeechRecognizer(), nullptr);
    // The context has let go of the recognizer, so it is reached through made, whose reference
    // keeps it alive. It must have been stopped, not merely dropped.
    EXPECT_FALSE(made.front()->isListening());
}

TEST_F(SpeechRecognitionAction, DuringACardChangeOnlyArriveActionsCount)
{
    auto click = action({ 0 }, KXActionEvent::click());
    auto arrive = action({ 1 }, KXActionEvent::arrive());
    KXNavigationController* navigation = document->navigationController();
    ASSERT_TRUE(navigation);
    // An operation set on the controller is what makes the actions see a card change; a plain one
    // without a destination is enough.
    navigation->setNavigationOperation(plat::make<KXNavigationOperation>().get());
    int finished = 0;
    // The observer is an empty object that serves as the key for removal. No sender is given, so
    // finishes of both actions are counted.
    auto observer = plat::make<plat::Object>();
    plat::NotificationCenter::defaultCenter().addObserver(
        observer.get(), [&](const plat::Notification&) { ++finished; }, KXQuorActionDidFinishNotification);
    click->startInContext(context.get());
    EXPECT_EQ(context->existingSpeechRecognizer(), nullptr);
    arrive->startInContext(context.get());
    EXPECT_EQ(commands(), Names { "Go back" });
    // Clearing the operation ends the change. The same click action, without effect before, now
    // adds its name beside the one already there.
    navigation->setNavigationOperation(nullptr);
    click->startInContext(context.get());
    EXPECT_EQ(commands(), (Names { "Go back", "Next card" }));
    // Three starts give three finishes: the click that was passed over during the change reports
    // its end too.
    EXPECT_EQ(finished, 3);
    // The callback writes to the local finished, so it must be gone before the test returns.
    plat::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

TEST_F(SpeechRecognitionAction, StoresItsObjectsAndUndoesTheirChange)
{
    auto made = action({ 0, 1 }, KXActionEvent::click());
    plat::Value stored = extraDictionaryRepresentation(made.get());
    ASSERT_TRUE(stored["objectUIDs-EXConformedCollection"].isArray());
    EXPECT_EQ(stored["objectUIDs-EXConformedCollection"].count(), 2u);
    auto back = objectWithExtraDictionary<KXSpeechRecognitionAction>(stored);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->objectUIDs().size(), 2u);
    EXPECT_TRUE(back->objectUIDs()[1]->isEqual(objects[1]->quorUID()));
    // Storing, loading and storing again gives an equal value, so the round trip loses nothing.
    EXPECT_EQ(extraDictionaryRepresentation(back.get()), stored);
    // Stored without the collection marker, entries that are no UIDs are passed over.
    plat::Dictionary damaged = stored.asDictionary();
    // The marked key has to go, so that the reader can find the list under the plain key alone.
    damaged.remove("objectUIDs-EXConformedCollection");
    // Of the four entries, a number, a word, an empty dictionary and a UID string, the last alone
    // survives and moves to index 0.
    damaged.set(
        "objectUIDs", plat::Value::array({ 3, "junk", plat::Value::dict({}), objects[0]->quorUID()->stringValue() }));
    back = objectWithExtraDictionary<KXSpeechRecognitionAction>(plat::Value(damaged));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->objectUIDs().size(), 1u);
    EXPECT_TRUE(back->objectUIDs()[0]->isEqual(objects[0]->quorUID()));

    plat::UndoManager* undo = document->undoManager();
    // The explicit group makes the change a single step, which one undo() takes back to the two
    // UIDs set before.
    undo->beginUndoGrouping();
    made->setObjectUIDs({ objects[2]->quorUID() });
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Set Objects");
    undo->undo();
    EXPECT_EQ(made->objectUIDs().size(), 2u);
}

TEST_F(SpeechRecognitionAction, FlatteningNamesThePictureInPlaceOfItsObjects)
{
    auto made = action({ 0, 1, 2 }, KXActionEvent::click());
    const std::vector<std::string> replaced { objects[0]->quorUID()->stringValue(),
        objects[1]->quorUID()->stringValue() };
    plat::Ref<KXUID> picture = KXUID::UID();
    // The replaced UIDs serve both as the set to replace and as the priority order. From objects
    // 0, 1, 2 the copy keeps 2 and puts the picture after it, once for the two it replaces.
    auto copy = plat::objectCast<KXSpeechRecognitionAction>(
        made->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, replaced, picture.get()));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->objectUIDs().size(), 2u);
    EXPECT_TRUE(copy->objectUIDs()[0]->isEqual(objects[2]->quorUID()));
    EXPECT_TRUE(copy->objectUIDs()[1]->isEqual(picture.get()));

    // Merging another action naming two replaced objects and a third adds the picture once (here
    // not at all: the copy names it already) and the third.
    auto other = plat::make<KXSpeechRecognitionAction>();
    other->setObjectUIDs({ objects[0]->quorUID(), objects[1]->quorUID(), objects[2]->quorUID() });
    auto receiver = plat::make<KXSpeechRecognitionAction>();
    receiver->setObjectUIDs({ objects[2]->quorUID() });
    receiver->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        other.get(), &replaced, replaced, picture.get());
    // The receiver began with object 2 alone and ends with three entries. The picture is at index
    // 1 and object 2 at index 2, although the receiver named that object already.
    ASSERT_EQ(receiver->objectUIDs().size(), 3u);
    EXPECT_TRUE(receiver->objectUIDs()[1]->isEqual(picture.get()));
    EXPECT_TRUE(receiver->objectUIDs()[2]->isEqual(objects[2]->quorUID()));
}
