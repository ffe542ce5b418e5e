// Card groups: making group cards and plain cards again (with what the cards share and what undo
// brings back), group objects made, placed and removed on every card of a group, a card joining
// or founding a group by UID, the stored group record, a grouped stack saved and reopened, and
// stored groups that do not fit the cards.
#include "NodeStorageTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <filesystem>

namespace {

// Gives the tests a document, a stack and helpers to reach cards and objects by index. The stack
// is null until makeStack runs, so a test calls that first. Changes that are to be undone go
// through step, and a test then calls undo once for each step, last one first. Many checks compare
// addresses, because sharing in a group means that instances on different cards point to one node
// data object.
class ModelCardGroup : public ::testing::Test {
protected:
    // With grouping by event off, the groups opened in step are the outermost ones, so one undo
    // takes back exactly one step.
    void SetUp() override { document->undoManager()->setGroupsByEvent(false); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Everything done in the change becomes one undo group, including what a model call changes on
    // other cards.
    void step(const std::function<void()>& change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }

    // Cards titled "1", "2"... each with the given objects, in a stack of the document.
    void makeStack(size_t cards)
    {
        // The cards go in while the stack has no support yet, and outside any step, so no later
        // undo in a test takes them away.
        stack = KXUserObject::defaultObject<KXStack>();
        for (size_t i = 0; i < cards; ++i) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::to_string(i + 1));
            stack->addChild(card.get());
        }
        stack->setSupport(document.get());
        document->setCardGroupController(stack->groupController());
    }
    // Looks the card up afresh on each call, so the result for an index changes when cards are
    // inserted. With cards P and Q, makeNewGroupCard on P puts the new card at index 1 and Q moves
    // to index 2.
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    KXShadowedObject* object(KXCard* on, size_t index)
    {
        return plat::objectCast<KXShadowedObject>(on->quorChildAtIndex(index));
    }
    // Works outside any step, so later undos leave the object in place: in the first test the card
    // still has its three objects after the group is undone. The flag is set on the data before
    // the object joins the card, so no group operation is involved.
    static plat::Ref<KXShadowedObject> addObject(KXCard* to, const std::string& name, bool flagged)
    {
        auto made = KXUserObject::defaultObject<KXShadowedObject>();
        made->setName(name);
        made->cardObjectData()->setGroupObjectFlag(flagged);
        to->addChild(made.get());
        return made;
    }
    // Gives names in child order, which the tests rely on for placement. The card may hold nothing
    // but KXShadowedObject children, since the cast result is used without a check.
    static std::vector<std::string> namesOn(KXCard* card)
    {
        std::vector<std::string> names;
        for (const auto& child : card->quorChildren())
            names.push_back(plat::objectCast<KXShadowedObject>(child.get())->quorName());
        return names;
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the stack and
    // document are released while the pool still exists.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack;
};

} // namespace

TEST_F(ModelCardGroup, ANewGroupCardSharesObjectsUnitsActionsAndCursorAndOneUndoLeavesOnePlainCard)
{
    makeStack(1);
    KXCard* first = card(0);
    auto a = addObject(first, "A", true);
    auto plain = addObject(first, "Plain", false);
    auto b = addObject(first, "B", true);
    auto action = plat::make<KXAction>();
    first->actor()->setActions({ action });
    auto cursor = plat::make<KXCursor>();
    first->setCursor(cursor.get());
    // Taken before the group exists. Finding these same addresses on both cards later proves that
    // the data was handed to the group and not copied.
    KXNodeData* dataA = a->nodeData();
    KXNodeData* dataB = b->nodeData();

    step([&] { first->makeNewGroupCard(); });
    EXPECT_EQ(undo()->undoActionName(), "Make Group Card");
    ASSERT_EQ(stack->quorCount(), 2u);
    KXCard* added = card(1);
    ASSERT_TRUE(first->cardGroupUID());
    ASSERT_TRUE(added->cardGroupUID());
    EXPECT_TRUE(first->cardGroupUID()->isEqual(added->cardGroupUID()));
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    // Both flagged objects, in order, on the new card, using the very same node data.
    ASSERT_EQ(added->quorCount(), 2u);
    EXPECT_EQ(added->quorChildAtIndex(0)->nodeData(), dataA);
    EXPECT_EQ(added->quorChildAtIndex(1)->nodeData(), dataB);
    EXPECT_EQ(a->nodeData(), dataA);
    EXPECT_TRUE(a->sharedNodeDataUID());
    // The unflagged object stays out of the group, which is also why the new card has two children
    // and not three.
    EXPECT_FALSE(plain->sharedNodeDataUID());
    // One instance of A on each of the two cards.
    EXPECT_EQ(stack->groupController()->objectsWithNodeDataUID(dataA->nodeDataUID()).size(), 2u);
    // A change on one instance is seen on the other.
    step([&] { object(added, 0)->setLocked(true); });
    EXPECT_TRUE(a->isLocked());
    EXPECT_EQ(added->unitForRole(KXSizeUnitRole), first->unitForRole(KXSizeUnitRole));
    ASSERT_EQ(added->actor()->quorActions().size(), 1u);
    EXPECT_EQ(added->actor()->quorActions()[0], action);
    EXPECT_EQ(added->quorCursor(), cursor.get());
    undo()->undo(); // the lock

    // This undo takes back the grouping itself. The stack then no longer holds the card that
    // `added` points to, so the checks below go through card() and the references the test holds.
    undo()->undo();
    ASSERT_EQ(stack->quorCount(), 1u);
    EXPECT_FALSE(first->cardGroupUID());
    EXPECT_TRUE(stack->cardGroups().empty());
    for (KXShadowedObject* instance : { a.get(), b.get() }) {
        EXPECT_FALSE(instance->sharedNodeDataUID());
        // While shared, the data belongs to the group; after the undo it must be local again and
        // name the instance as its owner, for A and B alike.
        EXPECT_EQ(instance->localNodeData(), instance->nodeData());
        EXPECT_EQ(instance->nodeData()->owner(), instance);
    }
    EXPECT_EQ(a->nodeData(), dataA);
    EXPECT_EQ(first->quorCount(), 3u);

    undo()->redo();
    ASSERT_EQ(stack->quorCount(), 2u);
    // The redone card is looked up again by index, and its object must use the original data, not
    // a fresh copy.
    EXPECT_EQ(card(1)->quorChildAtIndex(0)->nodeData(), dataA);
    EXPECT_TRUE(a->sharedNodeDataUID());
}

TEST_F(ModelCardGroup, LeavingAGroupOfTwoDissolvesItAndLeavingAGroupOfThreeKeepsTwo)
{
    makeStack(1);
    KXCard* first = card(0);
    auto a = addObject(first, "A", true);
    auto action = plat::make<KXAction>();
    first->actor()->setActions({ action });
    step([&] { first->makeNewGroupCard(); });
    KXCard* second = card(1);
    KXNodeData* shared = a->nodeData();
    // The instance itself stays on the card when the card leaves; what changes is the data it
    // uses, so the pointer remains good for comparing before, after and after undo.
    KXNode* secondA = second->quorChildAtIndex(0);

    // One of two cards leaves, and a group is not kept for the single card that remains, so both
    // cards lose their group UID.
    step([&] { second->makeNonGroupCard(); });
    EXPECT_EQ(undo()->undoActionName(), "Make Non-Group Card");
    EXPECT_TRUE(stack->cardGroups().empty());
    EXPECT_FALSE(first->cardGroupUID());
    EXPECT_FALSE(second->cardGroupUID());
    // The card that stayed takes the group's data back; the one that left has a copy of its own.
    EXPECT_EQ(a->localNodeData(), shared);
    EXPECT_FALSE(a->sharedNodeDataUID());
    ASSERT_TRUE(secondA->localNodeData());
    EXPECT_NE(secondA->nodeData(), shared);
    // The copy needs a UID of its own, because objects are looked up by the UID of their data and
    // two separate data objects with one UID would be confused.
    EXPECT_FALSE(secondA->nodeData()->nodeDataUID()->isEqual(shared->nodeDataUID()));
    EXPECT_NE(second->unitForRole(KXSizeUnitRole), first->unitForRole(KXSizeUnitRole));
    // The actions stay with the first card and are not copied to the one that leaves, unlike the
    // object data, which is.
    EXPECT_TRUE(second->actor()->quorActions().empty());
    EXPECT_EQ(first->actor()->quorActions().size(), 1u);

    undo()->undo();
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    EXPECT_TRUE(first->cardGroupUID() && second->cardGroupUID());
    EXPECT_EQ(secondA->nodeData(), shared);
    EXPECT_EQ(a->nodeData(), shared);
    EXPECT_EQ(second->actor()->quorActions().size(), 1u);

    // A third card (right after the first), then it leaves: the other two stay grouped.
    step([&] { first->makeNewGroupCard(); });
    ASSERT_EQ(stack->quorCount(), 3u);
    // The new card was inserted right after the first, so it is at index 1 and `second` has moved
    // to index 2.
    KXCard* third = card(1);
    step([&] { third->makeNonGroupCard(); });
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    // Three cards less one leaves two, which is enough for the group to go on, so the remaining
    // instances keep the shared data.
    EXPECT_EQ(stack->groupController()->cardCountInGroup(stack->cardGroups()[0].get()), 2u);
    EXPECT_EQ(a->nodeData(), shared);
    EXPECT_EQ(secondA->nodeData(), shared);
    EXPECT_FALSE(third->cardGroupUID());
    EXPECT_NE(third->quorChildAtIndex(0)->nodeData(), shared);
}

TEST_F(ModelCardGroup, RemovingAGroupObjectRemovesEveryInstanceAndUndoBringsThemBackSharing)
{
    makeStack(1);
    KXCard* first = card(0);
    auto a = addObject(first, "A", true);
    addObject(first, "B", true);
    step([&] { first->makeNewGroupCard(); });
    step([&] { first->makeNewGroupCard(); });
    ASSERT_EQ(stack->quorCount(), 3u);
    KXNodeData* shared = a->nodeData();
    // Kept across the removal and its undo: the group must remain the same object throughout, as
    // only its entry for A goes and comes back.
    KXCardGroup* group = stack->cardGroups()[0].get();

    // Called on the first card's instance alone; the other two cards lose theirs because the
    // object belongs to the group.
    step([&] { a->removeFromQuorParent(); });
    EXPECT_EQ(undo()->undoActionName(), "Remove Item");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(namesOn(card(i)), std::vector<std::string> { "B" });
    EXPECT_FALSE(group->nodeDataWithUID(shared->nodeDataUID()));

    undo()->undo();
    for (size_t i = 0; i < 3; ++i) {
        // A must return to its old place before B on all three cards, not merely be added at the
        // end.
        EXPECT_EQ(namesOn(card(i)), (std::vector<std::string> { "A", "B" }));
        EXPECT_EQ(card(i)->quorChildAtIndex(0)->nodeData(), shared);
    }
    EXPECT_EQ(group->nodeDataWithUID(shared->nodeDataUID()), shared);
}

TEST_F(ModelCardGroup, AGroupObjectGoesBeforeTheNextGroupObjectOrAtTheEndOfACardLackingIt)
{
    makeStack(1);
    KXCard* first = card(0);
    addObject(first, "G", true);
    step([&] { first->makeNewGroupCard(); });
    step([&] { first->makeNewGroupCard(); });
    // Both new cards were inserted right after the first, so the one made in the earlier step is
    // now at index 2.
    KXCard* lacking = card(2);
    addObject(lacking, "Own", false);
    // This card's instance of G went without the group's knowledge (an older file).
    step([&] { lacking->removeQuorChildren({ plat::Ref<KXNode>(lacking->quorChildAtIndex(0)) }); });
    auto x = KXUserObject::defaultObject<KXShadowedObject>();
    x->setName("X");
    // X goes in at index 0 so that G is the next group object after it, which is what decides its
    // place on the other cards.
    step([&] { first->insertQuorChildAtIndex(x.get(), 0); });

    step([&] { x->makeGroupObject(); });
    EXPECT_EQ(undo()->undoActionName(), "Make Group Object");
    EXPECT_TRUE(x->isGroupObject());
    EXPECT_EQ(namesOn(first), (std::vector<std::string> { "X", "G" }));
    EXPECT_EQ(namesOn(card(1)), (std::vector<std::string> { "X", "G" }));
    // G is missing here, so there is nothing to put X in front of and it goes to the end, after
    // "Own". On the middle card G is present and X lands before it.
    EXPECT_EQ(namesOn(lacking), (std::vector<std::string> { "Own", "X" }));
    EXPECT_EQ(lacking->quorChildAtIndex(1)->nodeData(), x->nodeData());

    // Clears the flag on X and takes away the instances made on the other cards; X itself stays on
    // the first card, since its insertion was an earlier step.
    undo()->undo();
    EXPECT_FALSE(x->isGroupObject());
    EXPECT_FALSE(x->sharedNodeDataUID());
    EXPECT_EQ(namesOn(card(1)), std::vector<std::string> { "G" });
    EXPECT_EQ(namesOn(lacking), std::vector<std::string> { "Own" });

    // On a card outside any group only the flag is set.
    auto alone = KXUserObject::defaultObject<KXCard>();
    // This card has no group UID, so there is no group to share the data with and no other card to
    // receive an instance.
    stack->addChild(alone.get());
    auto y = addObject(alone.get(), "Y", false);
    step([&] { y->makeGroupObject(); });
    EXPECT_TRUE(y->isGroupObject());
    EXPECT_FALSE(y->sharedNodeDataUID());
}

TEST_F(ModelCardGroup, ACardFoundsAGroupNoOtherCardCarriesAndTheNextJoinsIt)
{
    // The cards of a group were cut and are pasted back: the record outlived them.
    makeStack(2);
    auto leftover = plat::make<KXCardGroup>();
    auto stale = plat::make<KXConcreteCardObjectData>();
    leftover->addData(stale.get());
    // Set outside a step, so the undos at the end return to this record and not to a stack without
    // groups.
    stack->setCardGroups({ leftover });
    // Held by a reference of its own, since founding the group puts another record in the place of
    // `leftover`.
    plat::Ref<KXUID> uid = leftover->groupUID();
    KXCard* pasted = card(0);
    auto kept = addObject(pasted, "Kept", true);
    auto action = plat::make<KXAction>();
    pasted->actor()->setActions({ action });

    // No card carries this UID yet, so the pasted card is the source: its flagged object supplies
    // the group's data and it keeps its own action.
    step([&] { pasted->makeGroupCardWithGroupUID(uid.get()); });
    EXPECT_EQ(undo()->undoActionName(), "Make Group Card");
    EXPECT_TRUE(pasted->cardGroupUID()->isEqual(uid.get()));
    ASSERT_EQ(namesOn(pasted), std::vector<std::string> { "Kept" });
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    KXCardGroup* group = stack->cardGroups()[0].get();
    EXPECT_TRUE(group->groupUID()->isEqual(uid.get()));
    EXPECT_EQ(group->nodeDataWithUID(kept->sharedNodeDataUID()), kept->nodeData());
    // The data left in the old record is not carried over; otherwise the group would hold data
    // that no card shows.
    EXPECT_FALSE(group->nodeDataWithUID(stale->nodeDataUID()));
    EXPECT_EQ(pasted->actor()->quorActions().size(), 1u);

    // The second card pasted joins: its own group objects give way to the group's.
    KXCard* joining = card(1);
    addObject(joining, "Replaced", true);
    addObject(joining, "Own", false);
    // Now a card does carry the UID, so the direction turns round: "Replaced" is removed, "Own"
    // stays, and the group's "Kept" is added after it. The action comes from the group too.
    step([&] { joining->makeGroupCardWithGroupUID(uid.get()); });
    EXPECT_EQ(namesOn(joining), (std::vector<std::string> { "Own", "Kept" }));
    EXPECT_EQ(joining->quorChildAtIndex(1)->nodeData(), kept->nodeData());
    EXPECT_EQ(joining->actor()->quorActions().size(), 1u);

    // The first undo takes back the joining, the second the founding.
    undo()->undo();
    undo()->undo();
    EXPECT_FALSE(pasted->cardGroupUID());
    EXPECT_FALSE(kept->sharedNodeDataUID());
    EXPECT_EQ(kept->nodeData()->owner(), kept.get());
    EXPECT_EQ(namesOn(joining), (std::vector<std::string> { "Replaced", "Own" }));
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    // Compares the object itself: undo puts the former record back rather than building an equal
    // one.
    EXPECT_EQ(stack->cardGroups()[0], leftover);
}

TEST_F(ModelCardGroup, RemovingOneOfTwoGroupCardsMakesTheOtherPlain)
{
    makeStack(1);
    auto a = addObject(card(0), "A", true);
    step([&] { card(0)->makeNewGroupCard(); });
    KXNodeData* shared = a->nodeData();
    // Holds the card while it is out of the stack, so that it can be compared after the undo.
    plat::Ref<KXCard> removed(card(1));
    // Removing a card from a group of two has the same effect on the other card as leaving the
    // group: the group dissolves and A gets the shared data back as its own.
    step([&] { removed->removeFromQuorParent(); });
    ASSERT_EQ(stack->quorCount(), 1u);
    EXPECT_FALSE(card(0)->cardGroupUID());
    EXPECT_EQ(a->localNodeData(), shared);
    EXPECT_TRUE(stack->cardGroups().empty());
    undo()->undo();
    ASSERT_EQ(stack->quorCount(), 2u);
    EXPECT_EQ(card(1), removed.get());
    EXPECT_EQ(removed->quorChildAtIndex(0)->nodeData(), shared);
    EXPECT_EQ(a->nodeData(), shared);
}

TEST_F(ModelCardGroup, AStoredGroupKeepsItsUIDsDataAndUnitsAndNeverItsActor)
{
    auto group = plat::make<KXCardGroup>();
    auto data = plat::make<KXConcreteCardObjectData>();
    group->addData(data.get());
    auto unit = plat::make<KXSizeNodeUnit>();
    group->addNodeUnitForRole(unit.get(), KXSizeUnitRole);
    const plat::Value stored = extraDictionaryRepresentation(group.get());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_FALSE(stored.asDictionary().contains("actor"));

    plat::Ref<KXCardGroup> read = objectWithExtraDictionary<KXCardGroup>(stored);
    ASSERT_TRUE(read);
    // Reading makes new objects, so the group, its data and its unit are matched by UID instead of
    // by address.
    EXPECT_TRUE(read->groupUID()->isEqual(group->groupUID()));
    ASSERT_EQ(read->groupData().size(), 1u);
    EXPECT_TRUE(read->groupData()[0]->nodeDataUID()->isEqual(data->nodeDataUID()));
    ASSERT_TRUE(read->nodeUnitWithUID(unit->UID()));
    EXPECT_EQ(read->roleOfNodeUnitWithUID(unit->UID()), std::string(KXSizeUnitRole));

    // Units need both of their keys; a group without a UID keeps the one it was made with.
    plat::Value halfUnits = stored;
    // The units themselves are still in the dictionary; without the roles they can't be assigned,
    // so none are read and the count is 0.
    halfUnits.mutableDictionary().remove("nodeUnitRoles");
    halfUnits.mutableDictionary().remove("groupUID");
    plat::Ref<KXCardGroup> partial = objectWithExtraDictionary<KXCardGroup>(halfUnits);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->nodeUnitCount(), 0u);
    // With the key gone, the UID that the new group received when it was made remains, so a group
    // read back has one even then.
    EXPECT_TRUE(partial->groupUID());
    EXPECT_EQ(partial->groupData().size(), 1u);
}

TEST_F(ModelCardGroup, AStackWithAGroupedPairSavedAsAPackageReadsBackEqual)
{
    StorageTestFolder folder;
    makeStack(3);
    for (size_t i = 0; i < 3; ++i) {
        // Only the object on card 0 is flagged, so the group made below shares a single data
        // object while the other two cards stay outside it.
        auto shadowed = addObject(card(i), "Shadow " + std::to_string(i), i == 0);
        shadowed->setShadowEnabled(true);
    }
    step([&] { stack->setQuorCardSize({ 800, 600 }); });
    step([&] { card(0)->makeNewGroupCard(); }); // cards 0 and 1 now; the others move down
    ASSERT_EQ(stack->quorCount(), 4u);
    // Changes the shared data through the second card's instance; after reopening, the lock is
    // checked on the first card's instance.
    step([&] { object(card(1), 0)->setLocked(true); });

    const std::string path = folder / "Stack.kxstack";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
    plat::Ref<KXNode> read = KXNodePackage::openRootNodeAtPath(KXStack::classObject(), path, nullptr, &error);
    auto* reopened = plat::objectCast<KXStack>(read.get());
    ASSERT_TRUE(reopened) << error.description();
    ASSERT_EQ(reopened->quorCount(), 4u);
    ASSERT_EQ(reopened->cardGroups().size(), 1u);
    EXPECT_EQ(reopened->quorCardSize(), plat::Size(800, 600));
    for (size_t i = 0; i < 4; ++i) {
        auto* was = card(i);
        auto* is = plat::objectCast<KXCard>(reopened->quorChildAtIndex(i));
        ASSERT_TRUE(is);
        EXPECT_EQ(is->quorTitle(), was->quorTitle());
        // Comparing the stored form covers what is written for a card without naming its fields
        // one by one.
        EXPECT_EQ(extraDictionaryRepresentation(is), extraDictionaryRepresentation(was));
        ASSERT_EQ(is->quorCount(), was->quorCount());
        for (size_t j = 0; j < is->quorCount(); ++j)
            EXPECT_EQ(extraDictionaryRepresentation(is->quorChildAtIndex(j)),
                extraDictionaryRepresentation(was->quorChildAtIndex(j)));
    }
    auto* first = plat::objectCast<KXCard>(reopened->quorChildAtIndex(0));
    auto* second = plat::objectCast<KXCard>(reopened->quorChildAtIndex(1));
    EXPECT_TRUE(first->cardGroupUID()->isEqual(reopened->cardGroups()[0]->groupUID()));
    // The sharing must be rebuilt on reading: both instances point to one object again, not to two
    // equal copies.
    EXPECT_EQ(first->quorChildAtIndex(0)->nodeData(), second->quorChildAtIndex(0)->nodeData());
    EXPECT_TRUE(plat::objectCast<KXShadowedObject>(first->quorChildAtIndex(0))->isLocked());
    // Shared data is owned by the stack's group controller, in contrast to local data, whose owner
    // is the instance.
    EXPECT_EQ(first->quorChildAtIndex(0)->nodeData()->owner(), reopened->groupController());
    EXPECT_TRUE(KXNodePackage::readingProblemsInTree(reopened).empty());

    // Skips only the look at the files from outside; the checks above have already run by then.
    if (!pythonWithPlistlib()) GTEST_SKIP() << "Python with plistlib is not available";
    // Prints one line for each file in the package: its class, the number of groups, their classes
    // and the total of group data entries. Sorting the folders and names makes the order
    // repeatable, with a folder before those inside it.
    std::optional<std::string> out = testsupport::runPython({ "-c",
        "import plistlib, sys, os\n"
        "for root, dirs, files in sorted(os.walk(sys.argv[1])):\n"
        "    for name in sorted(files):\n"
        "        with open(os.path.join(root, name), 'rb') as f: d = plistlib.load(f)\n"
        "        groups = d.get('cardGroups-EXConformedCollection', [])\n"
        "        print(d['EXClassName'], len(groups), [g['EXClassName'] for g in groups],\n"
        "              sum(len(g['groupData-EXConformedCollection']) for g in groups))\n",
        path });
    ASSERT_TRUE(out);
    // One line for the stack, then a card and its object four times, nine lines in all. The
    // stack's last number is 1 although two cards show the object, because the shared data is
    // written once, in the group.
    EXPECT_EQ(*out,
        "KXStack 1 ['KXCardGroup'] 1\n"
        "KXCard 0 [] 0\nKXShadowedObject 0 [] 0\nKXCard 0 [] 0\nKXShadowedObject 0 [] 0\n"
        "KXCard 0 [] 0\nKXShadowedObject 0 [] 0\nKXCard 0 [] 0\nKXShadowedObject 0 [] 0\n");
}

TEST_F(ModelCardGroup, SharedDataNoGroupKnowsIsKeptAndReportedAndTheCardCanLeaveItsGroup)
{
    StorageTestFolder folder;
    auto other = plat::make<KXDocument>(); // outlives the stack read below, which it supports
    makeStack(1);
    addObject(card(0), "A", true);
    step([&] { card(0)->makeNewGroupCard(); });
    const std::string path = folder / "Stack.kxstack";
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();

    // The stack's own file loses its groups.
    std::string own;
    // Looks at the top folder of the package without going into subfolders, which leaves the files
    // of the cards and objects aside.
    for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) own = entry.path();
    ASSERT_FALSE(own.empty());
    plat::PropertyListFormat format;
    plat::Value stored = plat::PropertyList::readFile(own, &format);
    ASSERT_TRUE(stored.isDictionary());
    // The removal must report success, which shows that the groups really were stored under this
    // key and that the file is now without them.
    ASSERT_TRUE(stored.mutableDictionary().remove("cardGroups-EXConformedCollection"));
    // Written back in the format it was read in, so the missing groups are the one intended
    // difference.
    ASSERT_TRUE(plat::PropertyList::writeFile(stored, own, format));

    plat::Ref<KXNode> read = KXNodePackage::openRootNodeAtPath(KXStack::classObject(), path, nullptr, &error);
    auto* reopened = plat::objectCast<KXStack>(read.get());
    ASSERT_TRUE(reopened) << error.description();
    ASSERT_EQ(reopened->quorCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        KXNode* orphan = reopened->quorChildAtIndex(i)->quorChildAtIndex(0);
        ASSERT_TRUE(orphan);
        // The object is still on its card, but the UID it stored finds no data, so it has none to
        // give.
        EXPECT_FALSE(orphan->nodeData());
    }
    const std::vector<plat::Error> problems = KXNodePackage::readingProblemsInTree(reopened);
    // One problem for each of the two objects that lost their data. They are marked recoverable,
    // and opening the stack still succeeded.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[0].userInfo["KXRecoverable"].asBool());

    // In a document, the card whose group nobody knows leaves it without harm, and the stack
    // saves again.
    reopened->setSupport(other.get());
    other->setCardGroupController(reopened->groupController());
    other->undoManager()->setGroupsByEvent(false);
    auto* first = plat::objectCast<KXCard>(reopened->quorChildAtIndex(0));
    // The group is opened by hand because step works on the fixture's own document, while this
    // stack belongs to `other`.
    other->undoManager()->beginUndoGrouping();
    first->makeNonGroupCard();
    other->undoManager()->endUndoGrouping();
    EXPECT_FALSE(first->cardGroupUID());
    // Leaving the group doesn't drop the object although there is no data to copy for it.
    EXPECT_EQ(first->quorCount(), 1u);
    // Saves over the same package, with one object whose card has left the group and one whose
    // card still names the unknown group.
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(reopened, path, &error)) << error.description();
}
