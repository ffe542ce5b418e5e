// The engine end to end, headless and in virtual time: a click on a shape runs its next-card
// action through the execution manager, the player's navigation changes the card, and the new
// card's arrive action hides a shape. Every notice of the engine, the navigation and the hidden
// attribute goes into one list, which must come out in the same order before and after the
// stack is saved and opened again; saving the opened stack again writes the same node files.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BezierPath.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>
#include <map>

using namespace documenttest;

namespace {

// Hears the hidden attribute of one object and the end of the click actions it asked for, into
// the shared list.
class HeadlineListener : public plat::Object, public KXActionExecutionRequestor {
    QUOR_OBJECT(HeadlineListener, plat::Object)
public:
    // Reads the change kind as a number: 1 is the notice before the change, and anything else is
    // logged as the one after it. That is enough here because playClick subscribes with the mask 1
    // | 2.
    void hiddenChanged(KXAttributeNotification* notification)
    {
        if (list)
            list->push_back(notification->attributeChange() == 1 ? "H hidden will change" : "H hidden did change");
    }
    // Logs only the event type. The object and the manager are ignored, so the expected list pins
    // when the requestor hears back and for which event, not for which object.
    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object*, KXActionEvent* event, KXActionExecutionManager*) override
    {
        if (list) list->push_back("requestor told " + event->eventType());
    }
    // Borrowed pointer to the local list in playClick. Null means that notices are dropped, which
    // is how playClick silences a listener that may still be referenced elsewhere when the list
    // goes out of scope.
    std::vector<std::string>* list = nullptr;

protected:
    ~HeadlineListener() override { KXAttributeNotificationCenter::defaultCenter()->removeObserver(this); }
};

} // namespace

// The method name registered here must stay equal to the selector string that playClick hands to
// the attribute notification center, since the two are matched as text and not by the compiler.
QUOR_DEFINE_CLASS(HeadlineListener, "HeadlineListener", [](plat::Class& c) {
    c.method("hiddenChanged:", &HeadlineListener::hiddenChanged);
    c.adopt(KXActionExecutionRequestor::protocol());
})

namespace {

// The names are the only handle on the shapes after the stack has been opened again: playClick
// looks both up by name instead of keeping pointers from headlineStack.
constexpr const char* kShapeB = "B";
constexpr const char* kShapeH = "H";

plat::Ref<KXVectorGraphicsObject> shapeNamed(const char* name)
{
    // A rectangle in the form its stored text reads back as, so that saving again changes nothing.
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        quorBezierPathWithString("M 0 0 L 40 0 L 40 30 L 0 30 Z").get(), { 10, 10 });
    shape->setName(name);
    return shape;
}

// The index counts from zero, so cardAt(stack, 1) is the second card, the one the expected list
// calls "current card 1".
KXCard* cardAt(KXStack* stack, size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

// Searches only the direct children of the card and returns the first match, or null if no user
// object has that name. The pointer is borrowed from the card, so it must not be used after the
// child is gone.
KXNode* childNamed(KXCard* card, const std::string& name)
{
    for (const plat::Ref<KXNode>& child : card->quorChildren())
        if (auto* object = plat::objectCast<KXUserObject>(child.get()); object && object->quorName() == name)
            return child.get();
    return nullptr;
}

// Card 1: shape B, whose click goes to the next card without a transition. Card 2: shape H,
// which the card's arrive action hides.
plat::Ref<KXStack> headlineStack()
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    // The code below takes these two cards as children 0 and 1, which relies on the default stack
    // bringing no children of its own.
    for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto b = shapeNamed(kShapeB);
    auto next = plat::make<KXNextCardAction>();
    next->setTransition(KXTransition::transitionWithName("No Transition").get());
    b->actor()->addQuorActionForEvent(next.get(), KXActionEvent::click());
    cardAt(stack.get(), 0)->addChild(b.get());
    auto h = shapeNamed(kShapeH);
    cardAt(stack.get(), 1)->addChild(h.get());
    auto hide = plat::make<KXShowHideObjectAction>();
    // The action names its target by UID and not by pointer, so after reopening it can find H only
    // if the UID in the action and the one on the shape still agree. The two null arguments leave
    // out the show and hide effect settings.
    hide->addObjectUIDActionShowEffectSettingsHideEffectSettings(h->UID(), KXHideVisibilityAction, nullptr, nullptr);
    plat::query<KXActor>(cardAt(stack.get(), 1))->addQuorActionForEvent(hide.get(), KXActionEvent::arrive());
    return stack;
}

// The node files of a saved package, by path.
void collectFiles(const plat::FileWrapper* wrapper, const std::string& path, std::map<std::string, std::string>& out)
{
    if (wrapper->isDirectory()) {
        // Each level adds its name to the path, so a file x in a folder n ends up under
        // "Stack.kxstack/n/x". The map sorts by path, so the order in which the wrappers list
        // their children cannot affect the comparison.
        for (const auto& [name, child] : wrapper->fileWrappers()) collectFiles(child.get(), path + "/" + name, out);
        return;
    }
    const plat::Data bytes = wrapper->regularFileContents();
    // The length is passed explicitly because node files may hold zero bytes, at which a plain C
    // string conversion would stop.
    out[path] = std::string(reinterpret_cast<const char*>(bytes.bytes()), bytes.size());
}

// Reads the package back from disk and descends to its node tree. A failed step yields null for
// the next one, so a missing entry is reported by the EXPECT and gives an empty map. ASSERT cannot
// be used here, as it needs a function returning void.
std::map<std::string, std::string> nodeFiles(const std::filesystem::path& package)
{
    std::map<std::string, std::string> files;
    auto zip = KXZipWrapper::zipWrapperWithPath(package);
    EXPECT_TRUE(zip);
    plat::FileWrapper* contents = zip ? zip->fileWrapperNamed("Contents") : nullptr;
    plat::FileWrapper* tree = contents ? contents->fileWrapperNamed("Stack.kxstack") : nullptr;
    EXPECT_TRUE(tree);
    if (tree) collectFiles(tree, "Stack.kxstack", files);
    return files;
}

class ActionEngineHeadline : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // The history stack is shared by the whole process, so it is emptied before and after each
        // test; otherwise cards visited in one test would still be there in the next.
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
    void TearDown() override
    {
        // The handlers are registered under the fixture's address, so none may remain once the
        // fixture is destroyed. playClick removes them as well on its normal way out.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        DocumentTestBase::TearDown();
    }

    // Plays the click on B in `document` (showing card 1) and answers the notices in order.
    std::vector<std::string> playClick(KXDocumentStoring* document)
    {
        // The controller, the current card and the active context are set up before record is
        // called, so notices caused by this preparation stay out of the list.
        auto controller = KXPlayerNavigationController::initWithDocument(document);
        document->setNavigationController(controller.get());
        KXCard* first = cardAt(document->stack(), 0);
        document->setCurrentCard(first);
        KXActionExecutionContext* context = document->actionExecutionContext();
        context->activate();

        std::vector<std::string> list;
        record(list);
        auto listener = plat::make<HeadlineListener>();
        listener->list = &list;
        KXNode* h = childNamed(cardAt(document->stack(), 1), kShapeH);
        EXPECT_TRUE(h);
        // The mask 1 | 2 asks for both kinds of change, which gives the pair "H hidden will
        // change" and "H hidden did change". H is on the second card and is observed before the
        // click, while the first card is still current.
        KXAttributeNotificationCenter::defaultCenter()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
            listener.get(), plat::Sel("hiddenChanged:"), 1 | 2, &KXCardObjectHiddenAttribute::protocol(), h, 0);

        KXNode* b = childNamed(first, kShapeB);
        EXPECT_TRUE(b);
        document->actionExecutionManager()->runActionsForObjectWithEventInContextForRequestor(
            b, KXActionEvent::click(), context, listener.get());
        // Taken right after the call returns: by then the queue has only announced its start and
        // the counter is 1. The navigation itself waits for the run loop, so its stages must come
        // after the "-- pass" marker.
        list.push_back("limited " + std::to_string(context->limitedModeCounter()));
        list.push_back("-- pass");
        // One pass must carry the navigation to its end: the entries after it expect card index 1
        // and the counter back at 0.
        passes(1);
        list.push_back("current card " + std::to_string(document->stack()->indexOfQuorChild(document->currentCard())));
        list.push_back("limited " + std::to_string(context->limitedModeCounter()));
        list.push_back("-- pass");
        // The arrive action gets two passes. No marker is written between them, so the list does
        // not fix which of the two does the work.
        passes(2);
        // The test of h keeps a failed lookup from being dereferenced, since the EXPECT above does
        // not stop the function.
        EXPECT_TRUE(h && plat::query<KXCardObjectAttributes>(h)->isHiddenInPlayer());
        EXPECT_FALSE(document->actionExecutionManager()->areAnyActionsRunning());

        // The handlers hold a reference to the local list, so they must be removed before it is
        // returned; the next playClick would otherwise also trigger them on a dead list.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        listener->list = nullptr;
        context->deactivate();
        return list;
    }

    // Records the engine's and the navigation's notices into `list`.
    void record(std::vector<std::string>& list)
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        // The two helpers find the event in different places: this one in the notice's user info,
        // queueEvent in the queue that posted it. A missing event becomes "?", which shows up as a
        // mismatch in the list instead of a crash.
        auto eventOf = [](const plat::Notification& n) {
            auto* event = n.userInfo()[KXActionsForObjectDidFinishEventKey].asObject<KXActionEvent>();
            return event ? event->eventType() : std::string("?");
        };
        auto queueEvent = [](const plat::Notification& n) {
            auto* queue = plat::objectCast<KXActionQueue>(n.object());
            return queue && queue->actionEvent() ? queue->actionEvent()->eventType() : std::string("?");
        };
        center.addObserver(
            this,
            [&list, queueEvent](const plat::Notification& n) { list.push_back("queue will start " + queueEvent(n)); },
            KXActionQueueWillStartNotification);
        center.addObserver(
            this,
            [&list, queueEvent](const plat::Notification& n) { list.push_back("queue did finish " + queueEvent(n)); },
            KXActionQueueDidFinishNotification);
        // Builds a handler for either stage notice. The stage is read when the notice arrives, so
        // the "will" notice gives the old value and the "did" notice the new one: a step from 2 to
        // 7 logs "from 2" and then "to 7". A poster that is not a navigation operation logs -1.
        auto stage = [&list](const char* kind) {
            return [&list, kind](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                list.push_back(std::string(kind) + std::to_string(operation ? operation->stage() : -1));
            };
        };
        center.addObserver(this, stage("stage will change from "), KXNavigationOperationStageWillChangeNotification);
        center.addObserver(this, stage("stage did change to "), KXNavigationOperationStageDidChangeNotification);
        center.addObserver(
            this,
            [&list, eventOf](const plat::Notification& n) {
                list.push_back("actions finished " + n.object()->className() + " " + eventOf(n));
            },
            KXActionsForObjectDidFinishNotification);
        center.addObserver(
            this, [&list](const plat::Notification&) { list.push_back("operation finished"); },
            KXNavigationControllerDidFinishNavigationOperationNotification);
        center.addObserver(
            this,
            [&list](const plat::Notification& n) { list.push_back("action finished " + n.object()->className()); },
            KXQuorActionDidFinishNotification);
        center.addObserver(
            this, [&list](const plat::Notification&) { list.push_back("idle"); },
            KXActionExecutionManagerDidBecomeIdleNotification);
        center.addObserver(
            this, [&list](const plat::Notification&) { list.push_back("navigation finished"); },
            KXPresentationSyncDidFinishNavigationNotification);
    }

    // Runs `count` passes of the main run loop: each performs what the one before handed on.
    static void passes(int count)
    {
        // A failing ASSERT leaves only this helper, not playClick, which goes on and returns
        // whatever was recorded so far.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(quortest::runMainPass());
    }

    // Declared before useClock because members are built in order and destroyed in reverse: the
    // clock exists before it is installed and outlives its use.
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock useClock { clock };
};

} // namespace

TEST_F(ActionEngineHeadline, AClickGoesToTheNextCardWhoseArriveActionHidesAShapeTheSameAfterReopening)
{
    // The order shows how the parts nest. The click's queue opens before the first pass and
    // finishes only after the navigation has reached stage 13, so the next-card action spans the
    // whole navigation. "operation finished" falls between the two notices of the last stage
    // change, and the arrive action starts only after "navigation finished".
    const std::vector<std::string> expected = {
        "queue will start KXClickActionEventType",
        "limited 1",
        "-- pass",
        "stage will change from 0",
        "stage did change to 1",
        "actions finished KXCard KXLeaveActionEventType",
        "stage will change from 1",
        "stage did change to 2",
        "stage will change from 2",
        "stage did change to 7",
        "stage will change from 7",
        "stage did change to 11",
        "stage will change from 11",
        "stage did change to 12",
        "stage will change from 12",
        "operation finished",
        "stage did change to 13",
        "action finished KXNextCardAction",
        "action finished KXActionGroup",
        "queue did finish KXClickActionEventType",
        "actions finished KXVectorGraphicsObject KXClickActionEventType",
        "requestor told KXClickActionEventType",
        "idle",
        "navigation finished",
        "current card 1",
        "limited 0",
        "-- pass",
        "queue will start KXArriveActionEventType",
        "H hidden will change",
        "H hidden did change",
        "action finished KXShowHideObjectAction",
        "action finished KXActionGroup",
        "queue did finish KXArriveActionEventType",
        "actions finished KXCard KXArriveActionEventType",
        "idle",
    };

    auto document = makeDocument();
    document->setStack(headlineStack().get());
    EXPECT_EQ(playClick(document.get()), expected);

    // Saved (before playing changed anything worth keeping: H is hidden only in the player) and
    // opened again, the stack plays the same.
    auto fresh = makeDocument();
    // The stack is built anew instead of saving the one just played, so the saved file cannot pick
    // up anything from the first run.
    fresh->setStack(headlineStack().get());
    const std::filesystem::path first = folder.path / "Headline.stack";
    plat::Error error;
    ASSERT_TRUE(fresh->saveToURL(first, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    plat::Ref<KXDocumentStoring> reopened = openDocument(first, &error);
    ASSERT_TRUE(reopened) << error.description();

    // Saving the opened stack again writes the same node files.
    const std::filesystem::path second = folder.path / "Again.stack";
    ASSERT_TRUE(reopened->saveToURL(second, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    // Compared before the reopened stack is played, so both packages hold an unplayed stack. Map
    // equality covers the set of paths as well as the bytes of each file.
    EXPECT_EQ(nodeFiles(first), nodeFiles(second));

    // The same expected list serves both runs, so a notice that is lost, added or moved by saving
    // and opening fails here even if the node files agree.
    EXPECT_EQ(playClick(reopened.get()), expected);
}
