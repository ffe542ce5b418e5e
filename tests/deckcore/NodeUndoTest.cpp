// The undoable child operations: inverses, action names, temporary order, index moves of group
// objects.
#include "NodeStorageTestSupport.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/util/text/NSString+KXExtensions.h"

#include <functional>

namespace {

// Fixture for the undo tests. Every test starts with a stack of five cards, named "card 0" to
// "card 4", whose support carries the undo manager. Changes go through act(), and results are
// mostly read back as one comma-separated string from order().
class NodeUndo : public NodeStorageTestBase {
public:
    void SetUp() override { useStack(5); }

    // Replaces the stack but keeps the support, and with it the undo manager. Actions registered
    // for the earlier stack therefore stay until removeAllActions() is called, as the table test
    // does for each case.
    void useStack(int cards)
    {
        stack = makeStack(std::vector<int>(size_t(cards), 0));
        stack->setSupport(support.get());
    }
    plat::UndoManager* undo() { return support->undo.get(); }
    // One user action: its changes in one undo group.
    void act(const std::function<void()>& change)
    {
        // With the group opened and closed here, a single undo() takes back everything that the
        // change registered, however many operations it made.
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    // Looks the card up by its present position, not by its name: after card 0 has moved to index
    // 2, card(2) is "card 0".
    KXNode* card(size_t index) { return stack->quorChildAtIndex(index); }
    plat::Ref<StorageTestCard> newCard(const std::string& name)
    {
        auto made = KXNode::node<StorageTestCard>();
        made->setName(name);
        return made;
    }
    // "card 0,card 1,...".
    std::string order(KXNode* node = nullptr)
    {
        std::string out;
        // Without a node the stack's own children are listed. A card shows its name, an object its
        // text, and a child of another kind "?".
        for (const auto& child : (node ? node : stack.get())->quorChildren()) {
            auto* c = plat::objectCast<StorageTestCard>(child.get());
            auto* o = plat::objectCast<StorageTestObject>(child.get());
            out += (out.empty() ? "" : ",") + (c ? c->name() : o ? o->text() : std::string("?"));
        }
        return out;
    }

    // Declared before the stack, so it is destroyed after it: members go in reverse order, and the
    // support outlives the fixture's hold on the stack.
    plat::Ref<StorageTestSupport> support = plat::make<StorageTestSupport>();
    plat::Ref<StorageTestStack> stack;
};

TEST_F(NodeUndo, UndoRemovesAnInsertedChildAndRedoPutsItBackWithItsWeight)
{
    auto added = newCard("new");
    act([&] { stack->insertQuorChildAtIndex(added.get(), 1); });
    // Read after the insertion, because inserting may replace the weight that the card came with.
    // Redo has to bring back exactly this text.
    const std::string weight = added->quorOrderWeight();
    EXPECT_EQ(order(), "card 0,new,card 1,card 2,card 3,card 4");
    EXPECT_EQ(undo()->undoActionName(), "Add Item");

    std::vector<std::string> announced;
    // Records each announcement about the stack's children as "change:number of children in the
    // removal list". The undo below should give "1:1" and then "2:1": two phases, both already
    // naming the one child that goes.
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            const plat::Value& removed = n->userInfo()[KXNodeChildrenForRemovalKey];
            announced.push_back(std::to_string(n->attributeChange()) + ":"
                + std::to_string(removed.isArray() ? removed.asArray().size() : 0));
        },
        KXActualAttributeChanges, &KXNodeContainerChildrenAttribute::protocol(), stack.get(), 0);
    undo()->undo();
    // The callback holds the local list by reference while the stack belongs to the fixture and
    // lives longer, so the observer has to end before the test body does.
    watch->invalidate();
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
    EXPECT_EQ(added->quorParent(), nullptr);
    EXPECT_EQ(announced, (std::vector<std::string> { "1:1", "2:1" }));
    EXPECT_EQ(undo()->redoActionName(), "Add Item");

    undo()->redo();
    EXPECT_EQ(stack->indexOfQuorChild(added.get()), 1u);
    EXPECT_EQ(added->quorOrderWeight(), weight);
    EXPECT_EQ(undo()->undoActionName(), "Add Item");
}

TEST_F(NodeUndo, EachOperationIsNamedAndUndoesAndRedoes)
{
    // Each row is run against a fresh five-card stack. The action name follows the number of
    // children concerned, "Add Item" for one and "Add Items" for two, while every kind of move is
    // named "Change Order".
    const struct {
        const char* name;
        // Takes the fixture as an argument and captures nothing, so cards are looked up when the
        // row runs, on the stack made for that row.
        std::function<void(NodeUndo&)> change;
        // The order after the change. A move's target index counts in the finished order: setting
        // card 0 to index 3 leaves it behind card 3, with three cards before it and card 4 after
        // it.
        const char* expected;
        const char* actionName;
    } cases[] = {
        { "add one", [](NodeUndo& t) { t.stack->addQuorChild(t.newCard("new").get()); },
            "card 0,card 1,card 2,card 3,card 4,new", "Add Item" },
        { "add two",
            [](NodeUndo& t) {
                // Both indexes also refer to the finished order: a lands at 0, which pushes card 0
                // and card 1 to 1 and 2, and b takes 3.
                t.stack->justInsertQuorChildrenAtIndexes({ t.newCard("a"), t.newCard("b") }, { 0, 3 });
            },
            "a,card 0,card 1,b,card 2,card 3,card 4", "Add Items" },
        { "remove one", [](NodeUndo& t) { t.stack->removeQuorChild(t.card(2)); }, "card 0,card 1,card 3,card 4",
            "Remove Item" },
        { "remove two",
            [](NodeUndo& t) {
                t.stack->removeQuorChildren({ t.card(1), t.card(4) });
            },
            "card 0,card 2,card 3", "Remove Items" },
        { "remove from parent", [](NodeUndo& t) { t.card(0)->removeFromQuorParent(); }, "card 1,card 2,card 3,card 4",
            "Remove Item" },
        { "remove all", [](NodeUndo& t) { t.stack->removeQuorAllChildren(); }, "", "Remove Items" },
        { "move", [](NodeUndo& t) { t.stack->moveQuorChildFromIndexToIndex(4, 1); },
            "card 0,card 4,card 1,card 2,card 3", "Change Order" },
        { "set index", [](NodeUndo& t) { t.stack->setIndexOfQuorChild(3, t.card(0)); },
            "card 1,card 2,card 3,card 0,card 4", "Change Order" },
        { "to the end", [](NodeUndo& t) { t.card(1)->moveToQuorEnd(); }, "card 0,card 2,card 3,card 4,card 1",
            "Change Order" },
        { "one up", [](NodeUndo& t) { t.card(1)->incrementQuorIndex(); }, "card 0,card 2,card 1,card 3,card 4",
            "Change Order" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useStack(5);
        // The undo manager is shared by all rows, and the redo that ends a row leaves its action
        // there. Clearing it keeps the names and undos of one row out of the next.
        undo()->removeAllActions();
        // Keyed by node, so the check after undo also shows that the same node objects came back:
        // another object would find no entry and be compared with an empty weight.
        std::map<KXNode*, std::string> weights;
        for (const auto& child : stack->quorChildren()) weights[child.get()] = child->quorOrderWeight();
        act([&] { c.change(*this); });
        const std::string after = order();
        EXPECT_EQ(after, c.expected);
        EXPECT_EQ(undo()->undoActionName(), c.actionName);
        undo()->undo();
        EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
        for (const auto& child : stack->quorChildren()) EXPECT_EQ(child->quorOrderWeight(), weights[child.get()]);
        EXPECT_EQ(undo()->redoActionName(), c.actionName);
        undo()->redo();
        EXPECT_EQ(order(), after);
    }
}

TEST_F(NodeUndo, OperationsWithNothingToDoRegisterNothing)
{
    // Never added to the stack, this card serves below as a child that the operations do not know.
    auto stranger = newCard("stranger");
    act([&] {
        stack->removeQuorChildren({ stranger });
        // One unknown node is enough to refuse the whole list: card 1 is a real child, yet it
        // stays.
        stack->removeQuorChildren({ plat::Ref<KXNode>(card(1)), stranger });
        stack->removeQuorChildren({});
        // Card 2 is already a child of the stack, so inserting it again neither moves nor
        // duplicates it.
        stack->insertQuorChildAtIndex(card(2), 0);
        stack->moveQuorChildFromIndexToIndex(2, 2);
        // Index 9 is past the end. Index 5, used with setIndexOfQuorChild further down, is refused
        // as well, since five children end at index 4.
        stack->moveQuorChildFromIndexToIndex(1, 9);
        stack->setIndexOfQuorChild(0, card(0));
        stack->setIndexOfQuorChild(0, stranger.get());
        stack->setIndexOfQuorChild(5, card(0));
    });
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
    // The group was opened and closed around these calls, but an empty group leaves nothing to
    // undo.
    EXPECT_FALSE(undo()->canUndo());

    // The limits are the two ends of the list: index 4 of five cannot go up and index 0 cannot go
    // down. A node without a parent can do neither and has the index KXNotFound.
    EXPECT_FALSE(card(4)->canIncrementQuorIndex());
    EXPECT_TRUE(card(3)->canIncrementQuorIndex());
    EXPECT_FALSE(card(0)->canDecrementQuorIndex());
    EXPECT_TRUE(card(1)->canDecrementQuorIndex());
    EXPECT_FALSE(stranger->canIncrementQuorIndex());
    EXPECT_FALSE(stranger->canDecrementQuorIndex());
    EXPECT_EQ(stranger->quorIndex(), KXNotFound);

    // Without a support the changes happen, undone by nobody.
    stack->setSupport(nullptr);
    stack->insertQuorChildAtIndex(stranger.get(), 0);
    // With the stranger added there are six children, so index 5 is now the last place and the
    // move is accepted.
    stack->moveQuorChildFromIndexToIndex(0, 5);
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4,stranger");
}

TEST_F(NodeUndo, ChildrenRemovedInAnyOrderComeBackToTheirPlaces)
{
    // The list names card 3 before card 1 on purpose. Were undo to insert at the old indexes in
    // that sequence, card 3 would go to index 3 of "card 0,card 2,card 4" and end up behind card
    // 4. The places only come out right when the lower index is filled first.
    act([&] { stack->removeQuorChildren({ plat::Ref<KXNode>(card(3)), plat::Ref<KXNode>(card(1)) }); });
    EXPECT_EQ(order(), "card 0,card 2,card 4");
    undo()->undo();
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
}

TEST_F(NodeUndo, GroupedChangesReplayTheirBracketsInReverse)
{
    // The delegate's own log, held by reference. It is cleared before undo and redo so that each
    // phase is compared by itself.
    auto& calls = support->delegateObject->calls;
    act([&] {
        // The two additions are separate calls, but inside the brackets they count as one change
        // of several children, hence the plural "Add Items".
        stack->quorAddChildrenBeginGrouping();
        stack->addQuorChild(newCard("a").get());
        stack->addQuorChild(newCard("b").get());
        stack->quorAddChildrenEndGrouping();
    });
    EXPECT_EQ(undo()->undoActionName(), "Add Items");
    EXPECT_EQ(calls, (std::vector<std::string> { "add begin", "add end" }));
    calls.clear();
    undo()->undo();
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
    // Undo runs the latest registration first, so the inverse of the closing bracket has to open
    // the removal and the inverse of the opening bracket has to close it.
    EXPECT_EQ(calls, (std::vector<std::string> { "remove begin", "remove end" }));
    EXPECT_EQ(undo()->redoActionName(), "Add Items");
    calls.clear();
    undo()->redo();
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4,a,b");
    EXPECT_EQ(calls, (std::vector<std::string> { "add begin", "add end" }));
}

TEST_F(NodeUndo, ATemporaryOrderIsCommittedByTheNextChangeAndDroppedByUndo)
{
    std::vector<std::string> weights;
    for (const auto& child : stack->quorChildren()) weights.push_back(child->quorOrderWeight());
    stack->moveTemporarilyQuorChildFromIndexToIndex(0, 2);
    EXPECT_TRUE(stack->areChildrenInTemporaryOrder());
    // The card now at index 2 is card 0, still with its first weight: a temporary move changes
    // positions and leaves the weights alone.
    EXPECT_EQ(card(2)->quorOrderWeight(), weights[0]);

    // The next change commits the temporary order, with weights spread out again.
    act([&] { stack->addQuorChild(newCard("new").get()); });
    EXPECT_FALSE(stack->areChildrenInTemporaryOrder());
    EXPECT_EQ(order(), "card 1,card 2,card 0,card 3,card 4,new");
    // Only the five old cards are compared, with weights spread for a count of 5: the order is
    // committed before the new card is added, so that card has no share in the spreading.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(card(i)->quorOrderWeight(), normalizedQuorWeight(i, 5));
    // Its undo gives back the old weights and their order.
    undo()->undo();
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
    // Positions are back to the first order here, so card(i) and weights[i] belong to the same
    // card again.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(card(i)->quorOrderWeight(), weights[i]);
    undo()->redo();
    EXPECT_EQ(order(), "card 1,card 2,card 0,card 3,card 4,new");

    // A temporary order met by undo is dropped.
    stack->moveTemporarilyQuorChildFromIndexToIndex(0, 4);
    undo()->undo();
    EXPECT_FALSE(stack->areChildrenInTemporaryOrder());
    EXPECT_EQ(order(), "card 0,card 1,card 2,card 3,card 4");
}

// The card-group controller: one node data shared by the copies of a group object.
class GroupsDouble : public plat::Object, public KXNodeDataProvider, public KXNodeDataOwner {
    QUOR_OBJECT(GroupsDouble, plat::Object)
public:
    KXNodeData* nodeDataWithUID(const KXUID* uid) override
    {
        // UIDs are compared by value. The answer is null when no shared data is set or the UID is
        // another one; once shared data is set, the UID passed in must not be null.
        return shared && uid->isEqual(shared->nodeDataUID()) ? shared.get() : nullptr;
    }
    KXNodeUnit* nodeUnitWithUID(const KXUID*) override { return nullptr; }
    // The UID is ignored because this double keeps a single node data: every copy belongs to it.
    std::vector<plat::Ref<KXNode>> objectsWithNodeDataUID(const KXUID*) override { return copies; }
    KXNode* anyOwningObjectForNodeData(const KXNodeData*) override
    {
        // Any copy will do as the owner, so the first is taken; with no copies left the answer is
        // null.
        return copies.empty() ? nullptr : copies[0].get();
    }

    plat::Ref<KXNodeData> shared;
    std::vector<plat::Ref<KXNode>> copies;
};

} // namespace

QUOR_DEFINE_CLASS(GroupsDouble, "StorageTestGroupsDouble", [](plat::Class& c) {
    // The runtime class has to adopt the same interfaces that the C++ class inherits, so the two
    // lists are changed together.
    c.adopt(KXNodeDataProvider::protocol());
    c.adopt(KXNodeDataOwner::protocol());
})

namespace {

TEST_F(NodeUndo, GroupObjectsMoveTogetherOnEveryCard)
{
    auto groups = plat::make<GroupsDouble>();
    groups->shared = plat::make<KXNodeData>();
    groups->shared->setOwner(groups.get());
    // Set before useStack(), so the new stack is given a support that already has its group
    // controller.
    support->groups = groups;
    useStack(2);
    // Each card: a, the group object g, b, c.
    for (size_t i = 0; i < 2; ++i) {
        for (const char* text : { "a", "b", "c" }) {
            auto object = KXNode::node<StorageTestObject>();
            object->setText(text);
            card(i)->addChild(object.get());
        }
        auto copy = plat::make<StorageTestObject>();
        // The UID makes this object a copy: its node data is then found through the provider
        // instead of being made for the node alone.
        copy->initWithExplicitNodeDataProviderSharedNodeDataUID(groups.get(), groups->shared->nodeDataUID());
        copy->setText("g");
        // Inserted behind "a" once a, b and c are there, which gives the starting order "a,g,b,c"
        // on both cards.
        card(i)->insertChildAtIndex(copy.get(), 1);
        groups->copies.push_back(copy);
    }
    KXNode* g = groups->copies[0].get();
    // An assertion, because the moves below only mean something if the copy really uses the shared
    // node data.
    ASSERT_EQ(g->nodeData(), groups->shared.get());
    EXPECT_EQ(g->allNodesWithCurrentNodeData().size(), 2u);

    // Only the copy on the first card is told to move. The copy on the second card follows, and
    // one undo takes both back.
    act([&] { g->setQuorIndex(0); });
    EXPECT_EQ(order(card(0)), "g,a,b,c");
    EXPECT_EQ(order(card(1)), "g,a,b,c");
    undo()->undo();
    EXPECT_EQ(order(card(0)), "a,g,b,c");
    EXPECT_EQ(order(card(1)), "a,g,b,c");

    // In the middle, without group neighbours: the copy goes to the same relative place.
    act([&] { g->setQuorIndex(2); });
    EXPECT_EQ(order(card(0)), "a,b,g,c");
    EXPECT_EQ(order(card(1)), "a,b,g,c");
    // The copies keep the controller they were made with: the controller lets them go.
    groups->copies.clear();
}

} // namespace
