// The user-object base and its node data: identity and copies, naming with undo, comments, the
// cursor, loading what others wrote, forwarding of the children's changes, backward links.
#include "NodeTestDoubles.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXBackwardObjectLink.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXVisualUserObject.h"
#include "deckcore/node/KXBackwardReferenceCounting.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "platform/foundation/PropertyList.h"

#include <functional>

namespace {

// A kind whose template follows its content, as a card's follows its title.
class ModelTestLabel : public KXUserObject {
    QUOR_OBJECT(ModelTestLabel, KXUserObject)
public:
    // Reads text afresh on each call, so a test changes the template by assigning text and then
    // calling userObjectNameBaseTemplateDidChange().
    std::vector<std::string> nameBaseTemplates() override { return { text }; }
    std::string text = "Label";
};

// A target for backward links whose retain and release only move count, so count is the number of
// backward references currently held and says nothing about the object's own lifetime.
class ModelTestCounted : public plat::Object, public KXBackwardReferenceCounting {
    QUOR_OBJECT(ModelTestCounted, plat::Object)
public:
    void backwardRetain() override { ++count; }
    void backwardRelease() override { --count; }
    int count = 0;
};

class ModelUserObject : public ::testing::Test {
protected:
    // With grouping by event off, groups open and close only where act() says. One undo() then
    // reverts exactly one act(), with no event loop needed to close the group.
    void SetUp() override { document->undoManager()->setGroupsByEvent(false); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // One user action: its changes in one undo group.
    void act(const std::function<void()>& change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }

    // Declared before document and therefore destroyed after it, so whatever is autoreleased while
    // the document goes away still has a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
};

} // namespace

// The factory lets the runtime make an instance from the class alone. ModelTestCounted registers
// none, as its test makes it directly with plat::make.
QUOR_DEFINE_CLASS(ModelTestLabel, "ModelTestLabel",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ModelTestLabel(); }); })
QUOR_DEFINE_CLASS(
    ModelTestCounted, "ModelTestCounted", [](plat::Class& c) { c.adopt(KXBackwardReferenceCounting::protocol()); })

TEST_F(ModelUserObject, CopiesOfNodeDataKeepOrRenewTheirIdentity)
{
    auto data = plat::make<KXUserObjectData>();
    data->setName("Ball");
    data->setComments("round");
    // Two identifiers are compared here: copyObject() keeps nodeDataUID and renews UID, while
    // localCopy() below renews both.
    auto copy = plat::objectCast<KXUserObjectData>(data->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->nodeDataUID()->isEqual(data->nodeDataUID()));
    EXPECT_FALSE(copy->UID()->isEqual(data->UID()));
    EXPECT_EQ(copy->name(), "Ball");
    EXPECT_EQ(copy->comments(), "round");
    // The copied actor has to name the copy as its owner; one still pointing at data would belong
    // to the wrong object.
    EXPECT_EQ(copy->actor()->owner(), copy.get());

    auto local = plat::objectCast<KXUserObjectData>(data->localCopy());
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->nodeDataUID()->isEqual(data->nodeDataUID()));
    EXPECT_FALSE(local->UID()->isEqual(data->UID()));

    // Style copying stores nothing of the data; the node-data identifier backs no object key.
    auto style = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    EXPECT_EQ(extraDictionaryRepresentationWithCodingContext(data.get(), style.get()).count(), 1u); // EXClassName
    // Only the identifier's key is dropped; a key the data does not know passes through unchanged,
    // so "other" alone comes back.
    EXPECT_EQ(data->nodeKeysForNodeDataKeys({ KXNodeDataUIDKey, "other" }), std::set<std::string> { "other" });
    // Fresh data has empty comments, and no object to name itself among.
    EXPECT_EQ(plat::make<KXUserObjectData>()->comments(), "");
    EXPECT_TRUE(plat::make<KXUserObjectData>()->enumeratorForGenerator(nullptr).allObjects().empty());
}

TEST_F(ModelUserObject, AnActorThatCannotBeMadeLeavesAnEmptyOneThatReadsBack)
{
    // The data itself is sound and only its actor names a class that does not exist, so the data
    // must still load, with a substitute actor that knows its owner.
    plat::Value stored = plat::Value::dict({ { "EXClassName", "KXUserObjectData" },
        { "actor", plat::Value::dict({ { "EXClassName", "NoSuchActor" } }) } });
    auto data = objectWithExtraDictionary<KXUserObjectData>(stored);
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->actor());
    EXPECT_EQ(data->actor()->owner(), data.get());
    plat::Value first = extraDictionaryRepresentation(data.get());
    // Compares two writings with each other, not with stored: what is written for the substitute
    // actor must stay the same when it is read and written again.
    EXPECT_EQ(extraDictionaryRepresentation(objectWithExtraDictionary<KXUserObjectData>(first).get()), first);
}

TEST_F(ModelUserObject, ActorKeysKeptAsReadAreWrittenAsPropertyLists)
{
    // The keys change places on the way through. This action is read from
    // timers-EXConformedCollection and written under timers, while its events are read from events
    // and written under events-EXConformedCollection, where the string "x" becomes a dictionary
    // whose _eventType is "x".
    plat::Value action
        = plat::Value::dict({ { "EXClassName", "KXAction" }, { "events", plat::Value::array({ "x" }) } });
    plat::Value stored = plat::Value::dict({ { "EXClassName", "KXUserObjectData" },
        { "actor",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "timers-EXConformedCollection", plat::Value::array({ action }) } }) } });
    auto data = objectWithExtraDictionary<KXUserObjectData>(stored);
    ASSERT_TRUE(data);
    // Actors without kept keys, stored before and after, write only their actions: the two kinds
    // of actor do not share what storing remembers of their keys.
    auto plain = plat::make<KXUserObjectData>();
    // Written before data is, to have a reference for the second writing of plain at the end of
    // the test.
    plat::Value plainActor = extraDictionaryRepresentation(plain.get())["actor"];
    ASSERT_EQ(plainActor["EXClassName"], plat::Value("KXActor"));
    plat::Value written = extraDictionaryRepresentation(data.get());
    // Property lists hold only plain values, so an action left in the result as an object would
    // fail here.
    EXPECT_TRUE(plat::PropertyList::isValid(written, plat::PropertyListFormat::XML));
    // The older events (type strings) are written in the current form: events as dictionaries.
    EXPECT_EQ(written["actor"]["timers"][0]["events-EXConformedCollection"][0]["_eventType"], plat::Value("x"));
    // This writing comes after data's; keys remembered for actors in general, not for the one
    // kind, would now show up as a difference.
    EXPECT_EQ(extraDictionaryRepresentation(plain.get())["actor"], plainActor);
    EXPECT_FALSE(plainActor.asDictionary().contains("timers"));
}

TEST_F(ModelUserObject, AnActorAnswersTheActionsOfAnEventWithThoseOfTheDefaultEventButOnArrivingAndLeaving)
{
    auto actor = plat::make<KXActor>();
    auto action = [](std::initializer_list<std::string_view> events) {
        auto made = plat::make<KXAction>();
        made->setEvents(KXActionEventsOfTypes(events));
        return made;
    };
    auto click = action({ kKXClickActionEventType });
    auto byDefault = action({ kKXDefaultActionEventType });
    auto arrive = action({ kKXArriveActionEventType, kKXClickActionEventType });
    actor->setActions({ click, byDefault, arrive });
    using Actions = std::vector<plat::Ref<KXAction>>;
    // The result keeps the order given to setActions(), and each action appears once: click by its
    // own type, byDefault through the default event, and arrive because it lists the click as its
    // second type.
    EXPECT_EQ(actor->quorActionsForEvent(KXActionEvent::actionEventOfType(kKXClickActionEventType)),
        (Actions { click, byDefault, arrive }));
    // byDefault is missing here: arriving matches only actions that list it themselves. Leaving,
    // which no action lists, therefore gives an empty result.
    EXPECT_EQ(
        actor->quorActionsForEvent(KXActionEvent::actionEventOfType(kKXArriveActionEventType)), (Actions { arrive }));
    EXPECT_EQ(actor->quorActionsForEvent(KXActionEvent::actionEventOfType(kKXLeaveActionEventType)), Actions {});
    // The default event equals the click too.
    EXPECT_EQ(actor->quorActionsForEvent(KXActionEvent::defaultEvent()), (Actions { click, byDefault, arrive }));
}

TEST_F(ModelUserObject, ACursorGetsItsPictureMediaOnce)
{
    auto data = plat::make<KXUserObjectData>();
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::create({ 4, 4 });
    data->setCursor(KXCursor::initWithImageHotSpot(picture.get(), { 1, 2 }).get());
    KXNewMedia* media = data->cursor()->imageMedia();
    ASSERT_TRUE(media);
    // Asks data for the cursor again, so both a cursor rebuilt on each access and a media made on
    // each call would show as a different pointer.
    EXPECT_EQ(data->cursor()->imageMedia(), media);
}

TEST_F(ModelUserObject, ClearingAUserNameGoesBackToTheTemplateInOneUndoableStep)
{
    auto object = KXUserObject::defaultObject();
    // Ties the object to the document whose undo manager the rest of the test inspects.
    object->setSupport(document.get());
    EXPECT_EQ(object->quorName(), "Object");
    act([&] { object->setQuorName("Ball"); });
    EXPECT_EQ(object->quorName(), "Ball");
    EXPECT_FALSE(object->isUsingTemplateName());

    auto recorder = plat::make<NodeTestRecorder>();
    // Added after the first naming, so that the entries hold only what clearing the name
    // announces.
    object->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, &KXObjectNameAttribute::protocol(), 0);
    act([&] { object->setQuorName(""); });
    EXPECT_EQ(object->quorName(), "Object");
    EXPECT_TRUE(object->isUsingTemplateName());
    EXPECT_EQ(undo()->undoActionName(), "Change Name");
    // Clearing changes both the text and the template flag, yet observers must see a single pair,
    // one notification before and one after.
    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
    EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);

    // A single undo has to restore the text and the flag together. "Ball" marked as a template
    // name would be lost at the next template change.
    undo()->undo();
    EXPECT_EQ(object->quorName(), "Ball");
    EXPECT_FALSE(object->isUsingTemplateName());

    // The current name changes nothing and registers nothing.
    undo()->removeAllActions();
    recorder->clear();
    // act() opens and closes a group even though nothing changes inside it, so canUndo() must also
    // stay false after an empty group.
    act([&] { object->setQuorName("Ball"); });
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_TRUE(recorder->entries.empty());
    // recorder is declared after object and gives up its reference first, so it is taken off the
    // observers while both are still held.
    object->removeAttributeObserver(recorder.get());
}

TEST_F(ModelUserObject, ProposedNamesAreCorrectedOrFallBackToTheTemplate)
{
    auto object = KXUserObject::defaultObject<ModelTestLabel>();
    // A proposed name is cut at the first line feed and at 32 characters: 40 times x leaves 32,
    // and "Frank\nlin" leaves "Frank". "\nLeading" leaves nothing, which counts as clearing the
    // name and brings back the template.
    const struct {
        std::string proposed;
        std::string name;
        bool usingTemplate;
    } cases[] = {
        { std::string(40, 'x'), std::string(32, 'x'), false },
        { "Frank\nlin", "Frank", false },
        { "\nLeading", "Label", true },
        { "Label", "Label", true }, // the template text itself
        { "Name", "Name", false },
    };
    // One object runs through all the cases, so each starts from the name the one before it left.
    // The last leaves the user name "Name", which the checks after the loop build on; a case added
    // at the end must keep that.
    for (const auto& c : cases) {
        object->setQuorName(c.proposed);
        EXPECT_EQ(object->quorName(), c.name) << c.proposed;
        EXPECT_EQ(object->isUsingTemplateName(), c.usingTemplate) << c.proposed;
    }
    // A user name stays when the template changes; a template name follows it.
    object->text = "Sign";
    object->userObjectNameBaseTemplateDidChange();
    EXPECT_EQ(object->quorName(), "Name");
    // The template became "Sign" while a user name was in force. Clearing that name must give the
    // current template, not the "Label" used earlier.
    object->setQuorName("");
    EXPECT_EQ(object->quorName(), "Sign");
    object->text = "Plate";
    object->userObjectNameBaseTemplateDidChange();
    EXPECT_EQ(object->quorName(), "Plate");
    EXPECT_TRUE(object->isUsingTemplateName());
}

TEST_F(ModelUserObject, CommentsAppendWithOneLineFeedBetweenNonEmptyTexts)
{
    // Whether a line feed goes in depends on the current text alone: "" with "new" gets none,
    // while "old" with "" still ends in one.
    const struct {
        const char* current;
        const char* appended;
        const char* result;
    } cases[] = {
        { "", "new", "new" },
        { "old", "new", "old\nnew" },
        { "old", "", "old\n" },
    };
    for (const auto& c : cases) {
        auto object = KXUserObject::defaultObject();
        object->setComments(c.current);
        object->appendQuorComments(c.appended);
        EXPECT_EQ(object->quorComments(), c.result) << c.current << "+" << c.appended;
    }
    auto object = KXUserObject::defaultObject(), first = KXUserObject::defaultObject();
    object->setSupport(document.get());
    first->setComments("one");
    // The string among the values is not a user object and is passed over without adding text or a
    // line feed, so only "one" arrives.
    act([&] { object->appendQuorCommentsFromObjects({ plat::Value(first), plat::Value("not an object") }); });
    EXPECT_EQ(object->quorComments(), "one");
    EXPECT_EQ(undo()->undoActionName(), "Change Comments");
    undo()->undo();
    EXPECT_EQ(object->quorComments(), "");
}

TEST_F(ModelUserObject, ObjectsAreFoundByIdentifierInTheirSubtree)
{
    auto leaf = KXUserObject::defaultObject(), middle = KXUserObject::defaultObject();
    middle->addChild(leaf.get());
    auto root = KXNode::nodeWithChildren<KXUserObject>({ middle });
    // The search through the tree starts with the receiver itself, so a root finds itself by its
    // own identifier.
    EXPECT_EQ(root->childInTreeWithUID(root->quorUID()), root.get());
    EXPECT_EQ(root->childInTreeWithUID(leaf->quorUID()), leaf.get());
    // childWithUID() looks at direct children only. leaf sits one level deeper, under middle, and
    // is found only by childInTreeWithUID().
    EXPECT_EQ(root->childWithUID(leaf->quorUID()), nullptr);
    EXPECT_EQ(root->childWithUID(middle->quorUID()), middle.get());
    EXPECT_EQ(root->childInTreeWithUID(KXUID::UID().get()), nullptr);
}

TEST_F(ModelUserObject, AStoredObjectReadsBackWithItsValues)
{
    auto object = KXUserObject::defaultObject();
    object->setQuorName("Ball");
    object->setComments("round");
    object->setUserInfoForKey(plat::Value(7), "importer");
    plat::Value stored = object->fullDictionaryRepresentation();
    // Reading gives a plain KXNode reference, so the cast below also checks that the stored class
    // name led back to a KXUserObject.
    plat::Ref<KXNode> read = KXNode::nodeWithDictionary(KXUserObject::classObject(), stored);
    auto* again = plat::objectCast<KXUserObject>(read.get());
    ASSERT_TRUE(again);
    // Reading back restores the stored identifier instead of making a new one, unlike the copies
    // of node data above.
    EXPECT_TRUE(again->quorUID()->isEqual(object->quorUID()));
    EXPECT_EQ(again->quorName(), "Ball");
    // Checked apart from the text, because a user name read back as a template name would look
    // right until the template next changes.
    EXPECT_FALSE(again->isUsingTemplateName());
    EXPECT_EQ(again->quorComments(), "round");
    EXPECT_EQ(again->userInfoForKey("importer").asInt(), 7);
}

TEST_F(ModelUserObject, BadStoredValuesGiveDefaultsOrAReportedProblemNeverACrash)
{
    // The first entry has a wrong type for every field, the second has the right shape for its UID
    // but a number inside, and the third is no dictionary at all.
    const plat::Value bad[] = {
        plat::Value::dict({ { "name", 5 }, { "comments", plat::Value::array({ 1 }) }, { "UID", "not a UID" },
            { "usingTemplateName", plat::Value::dict({}) }, { "actor", 3 }, { "cursor", "arrow" },
            { "EXClassName", "KXUserObjectData" } }),
        plat::Value::dict(
            { { "UID", plat::Value::dict({ { "stringValue", 12 } }) }, { "EXClassName", "KXUserObjectData" } }),
        plat::Value("not a dictionary"),
    };
    // Around the bad node data, the object's own name and userInfo are wrong as well, so both
    // levels of reading are tried in each round.
    for (const plat::Value& data : bad) {
        plat::Value stored = plat::Value::dict({ { "EXClassName", "KXUserObject" }, { "localNodeData", data },
            { "name", plat::Value::array({}) }, { "userInfo", 4 } });
        plat::Ref<KXNode> read;
        // Only plat::Exception counts as a refusal. Anything else thrown leaves the test body and
        // fails it.
        try {
            read = KXNode::nodeWithDictionary(KXUserObject::classObject(), stored);
        } catch (const plat::Exception&) {
            // Refused as a whole: the storage keeps such a file as read and reports it.
            continue;
        }
        // No object at all is also accepted. One that does come back must be usable: it has an
        // identifier and an actor, and its name and comments can be asked for, whatever they are.
        if (auto* object = plat::objectCast<KXUserObject>(read.get())) {
            EXPECT_TRUE(object->quorUID());
            EXPECT_TRUE(object->actor());
            (void)object->quorName();
            (void)object->quorComments();
        }
    }
}

TEST_F(ModelUserObject, AVisualObjectAnnouncesItsChildrensVisualChangesAsItsOwn)
{
    auto child = KXUserObject::defaultObject();
    auto parent = KXNode::nodeWithChildren<KXVisualUserObject>({ child });
    EXPECT_TRUE(parent->observesChildrenVisualAttributes());
    EXPECT_TRUE(parent->observesChildrenUndoableAttributes());
    auto recorder = plat::make<NodeTestRecorder>();
    // Listens for KXVisualSubobjectsAttribute, while the child announces KXVisualAttribute. An
    // entry can therefore come only from the parent translating the child's change.
    parent->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
        KXAllAttributeChanges, &KXVisualSubobjectsAttribute::protocol(), 0);
    child->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVisualAttribute::protocol());
    // One change of the child gives exactly one notification of the parent; a second entry would
    // mean it was forwarded twice.
    ASSERT_EQ(recorder->entries.size(), 1u);
    const auto& entry = recorder->entries[0];
    EXPECT_EQ(entry.change, KXAttributeDidChange);
    EXPECT_EQ(entry.object, parent.get());
    // The notification names the parent as its object, so an observer learns which child changed
    // only from this description.
    const plat::Value& description = entry.userInfo[KXVisualSubobjectChangeDescriptionsKey][0];
    EXPECT_EQ(description[KXVisualSubobjectKey].asObject(), child.get());
    // The child's original notification travels along, for observers that need to know what lay
    // behind the change.
    EXPECT_TRUE(entry.userInfo[KXUnderlyingAttributeNotificationKey].asObject<KXAttributeNotification>());
    parent->removeAttributeObserver(recorder.get());
}

TEST_F(ModelUserObject, BackwardLinksCountOnTheirObjectAndCompareByIt)
{
    auto counted = plat::make<ModelTestCounted>();
    {
        // Each link counts for itself even when both lead to the same object, so two equal links
        // make the count 2.
        auto first = KXBackwardObjectLink::linkToObject(counted.get());
        auto second = KXBackwardObjectLink::linkToObject(counted.get());
        EXPECT_EQ(counted->count, 2);
        EXPECT_TRUE(first->isEqual(second.get()));
        EXPECT_EQ(first->hash(), second->hash());
        // Equality needs another link with the same object: a link without an object differs, and
        // so does the object itself.
        EXPECT_FALSE(first->isEqual(plat::make<KXBackwardObjectLink>().get()));
        EXPECT_FALSE(first->isEqual(counted.get()));
    }
    // Both links ended with the block above and gave back their counts, while counted itself lives
    // on to be asked.
    EXPECT_EQ(counted->count, 0);
    // A plain object does not adopt the backward counting protocol, so no link to it is made and
    // the result is null.
    EXPECT_FALSE(KXBackwardObjectLink::linkToObject(plat::make<plat::Object>().get()));
}

TEST_F(ModelUserObject, EnteringADocumentTellsTheActor)
{
    auto child = KXUserObject::defaultObject();
    auto root = KXUserObject::defaultObject();
    root->setSupport(document.get());
    // Setting the support directly counts as connecting. The two other calls, added and removed,
    // are for objects that come and go through a parent already in the document.
    EXPECT_EQ(root->actor()->documentCalls().connected, 1);
    EXPECT_EQ(root->document(), document.get());
    root->addChild(child.get());
    EXPECT_EQ(child->actor()->documentCalls().added, 1);
    // The local reference keeps child alive after its removal, so its actor can still be asked
    // what it was told.
    root->removeChild(child.get());
    EXPECT_EQ(child->actor()->documentCalls().removed, 1);
    // Taking the support away is the counterpart of setting it and is told once, as disconnected.
    root->setSupport(nullptr);
    EXPECT_EQ(root->actor()->documentCalls().disconnected, 1);
}
