// The node tree: children changes and what they announce, enumeration, parent and support.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXObjectWeightBehaviors.h"

#include <functional>

namespace {

KXNode::NodeArray makeNodes(size_t count)
{
    KXNode::NodeArray nodes;
    for (size_t i = 0; i < count; ++i) nodes.push_back(KXNode::node());
    return nodes;
}

// A parent whose children were placed one after the other (so they carry weights).
plat::Ref<KXNode> parentWithChildren(size_t count)
{
    auto parent = KXNode::node();
    for (auto& child : makeNodes(count)) parent->addChild(child.get());
    return parent;
}

// Lists, in order of arrival, the change kinds recorded for one object as decimal text. The
// attribute names are compared as a whole, so an entry that names the support together with
// another attribute is left out.
std::vector<std::string> supportKinds(const NodeTestRecorder& recorder, const plat::Object* object)
{
    std::vector<std::string> kinds;
    for (const auto& e : recorder.entries)
        if (e.object == object && e.attributes == names({ &KXNodeSupportAttribute::protocol() }))
            kinds.push_back(std::to_string(e.change));
    return kinds;
}

// Counts the support hooks that reach it.
class NodeTestHookCounter : public KXNode {
    QUOR_OBJECT(NodeTestHookCounter, KXNode)
public:
    // Both hooks count first and then call the base class, so the node still does its normal work
    // while being watched.
    void didConnectToSupport() override
    {
        ++connected;
        KXNode::didConnectToSupport();
    }
    void willDisconnectFromSupport() override
    {
        ++disconnected;
        KXNode::willDisconnectFromSupport();
    }
    int connected = 0;
    int disconnected = 0;
};

} // namespace

QUOR_DEFINE_CLASS(NodeTestHookCounter, "NodeTestHookCounter")

class NodeTreeTest : public NodeTestBase { };

// The positions announced before and after each kind of children change.
TEST_F(NodeTreeTest, ChildrenChangesAnnounceAffectedPositionsBeforeAndAfter)
{
    // Each case starts from a fresh parent with `count` children. The ranges are { first position,
    // length }: `before` refers to the order before the change, `after` to the order that results.
    struct Case {
        const char* what;
        size_t count;
        std::function<void(KXNode& parent)> change;
        plat::Range before, after;
    };
    // A range runs from the first position that changes to the last one that shifts. Inserting at
    // 1 among three children affects positions 1 and 2 before, { 1, 2 }, and 1 to 3 after, { 1, 3
    // }. An index of 7 is cut to the count, 3, where nothing stood before: { 3, 0 } becomes { 3, 1
    // }. A move leaves the count alone, so both of its ranges are the same and span the two end
    // positions.
    const Case cases[] = {
        { "insert beyond the count appends", 3, [](KXNode& p) { p.insertChildAtIndex(KXNode::node().get(), 7); },
            { 3, 0 }, { 3, 1 } },
        { "insert in the middle", 3, [](KXNode& p) { p.insertChildAtIndex(KXNode::node().get(), 1); }, { 1, 2 },
            { 1, 3 } },
        { "remove positions 1 and 3 of five", 5,
            [](KXNode& p) {
                // Position 2 lies between the removed ones and position 4 behind them, so the
                // range before covers 1 to 4. Three children remain, and the two after the first
                // have shifted: { 1, 2 }.
                p.removeChildren({ p.quorChildAtIndex(1), p.quorChildAtIndex(3) });
            },
            { 1, 4 }, { 1, 2 } },
        { "move from 4 to 1", 5, [](KXNode& p) { p.moveChildFromIndexToIndex(4, 1); }, { 1, 4 }, { 1, 4 } },
        { "move from 1 to 3", 5, [](KXNode& p) { p.moveChildFromIndexToIndex(1, 3); }, { 1, 3 }, { 1, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = parentWithChildren(c.count);
        auto recorder = plat::make<NodeTestRecorder>();
        parent->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
            KXAttributeWillChange | KXAttributeDidChange, &KXNodeContainerChildrenAttribute::protocol(), 0);
        c.change(*parent);
        // This has to be an ASSERT, because the lines below index both entries.
        ASSERT_EQ(recorder->entries.size(), 2u);
        EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
        EXPECT_EQ(affectedIndexes(recorder->entries[0]), c.before);
        EXPECT_EQ(affectedIndexes(recorder->entries[1]), c.after);
        EXPECT_EQ(recorder->entries[0].attributes, names({ &KXNodeContainerChildrenAttribute::protocol() }));
        // Weights still describe the order.
        auto children = parent->quorChildren();
        // Each child is compared with the one before it, hence the start at 1. The comparison must
        // be strictly negative: equal weights would leave the order of two neighbours open.
        for (size_t i = 1; i < children.size(); ++i)
            EXPECT_LT(KXCompareQuorWeights(children[i - 1]->quorOrderWeight(), children[i]->quorOrderWeight()), 0) << i;
        parent->removeAttributeObserver(recorder.get());
    }
}

TEST_F(NodeTreeTest, AddedAndRemovedNodesTravelInTheUserInfo)
{
    auto parent = parentWithChildren(3);
    auto recorder = plat::make<NodeTestRecorder>();
    parent->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAttributeDidChange, nullptr, 0);
    auto child = KXNode::node();
    parent->insertChildAtIndex(child.get(), 0);
    EXPECT_EQ(child->quorParent(), parent.get());
    EXPECT_EQ(child->quorIndex(), 0u);
    // Only did-change notifications are recorded, so the last entry belongs to the finished
    // insertion.
    EXPECT_EQ(recorder->entries.back().userInfo[KXNodeChildrenForAdditionKey], plat::Value::array({ child }));

    // The insertion at 0 pushed the others back, so index 2 now holds what was the second of the
    // three original children. Removing it together with `child` takes out positions 0 and 2,
    // which are not adjacent, and leaves two of four.
    auto second = parent->quorChildAtIndex(2);
    parent->removeChildren({ child, second });
    EXPECT_EQ(recorder->entries.back().userInfo[KXNodeChildrenForRemovalKey], plat::Value::array({ child, second }));
    EXPECT_EQ(child->quorParent(), nullptr);
    EXPECT_EQ(parent->quorCount(), 2u);
    EXPECT_EQ(child->quorIndex(), KXNotFound);
    parent->removeAttributeObserver(recorder.get());
}

TEST_F(NodeTreeTest, VisualChildrenAlsoAnnounceTheVisualSubobjects)
{
    auto parent = parentWithChildren(2);
    auto recorder = plat::make<NodeTestRecorder>();
    // Only will-change is recorded, so the four changes below give one entry each, in the order in
    // which they are made.
    parent->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAttributeWillChange, nullptr, 0);
    auto visual = plat::make<NodeTestVisual>();
    parent->addChild(visual.get());
    parent->addChild(KXNode::node().get());
    // The children are now two plain nodes, the visual one and another plain one, so index 2 is
    // the visual child.
    parent->moveChildFromIndexToIndex(2, 0);
    parent->removeChild(visual.get());

    ASSERT_EQ(recorder->entries.size(), 4u);
    const auto both
        = names({ &KXNodeContainerChildrenAttribute::protocol(), &KXVisualSubobjectsAttribute::protocol() });
    const auto childrenOnly = names({ &KXNodeContainerChildrenAttribute::protocol() });
    // One description is expected for the one visual child, a dictionary that names it. Addition
    // and removal are both compared with this value.
    const plat::Value descriptions = plat::Value::array({ plat::Value::dict({ { KXVisualSubobjectKey, visual } }) });
    EXPECT_EQ(recorder->entries[0].attributes, both);
    EXPECT_EQ(recorder->entries[0].userInfo[KXVisualSubobjectChangeDescriptionsKey], descriptions);
    EXPECT_EQ(recorder->entries[1].attributes, childrenOnly);
    EXPECT_TRUE(recorder->entries[1].userInfo[KXVisualSubobjectChangeDescriptionsKey].isNull());
    EXPECT_EQ(recorder->entries[2].attributes, both); // the visual child moved
    EXPECT_EQ(recorder->entries[3].attributes, both);
    EXPECT_EQ(recorder->entries[3].userInfo[KXVisualSubobjectChangeDescriptionsKey], descriptions);
    parent->removeAttributeObserver(recorder.get());
}

TEST_F(NodeTreeTest, MovingGivesTheChildAWeightBetweenItsNewNeighboursUnlessTemporary)
{
    auto parent = parentWithChildren(5);
    auto moved = parent->quorChildAtIndex(4);
    // Call the children a to e by weight. The temporary move gives a, e, b, c, d, while e keeps
    // its old weight.
    parent->moveTemporarilyChildFromIndexToIndex(4, 1);
    EXPECT_EQ(parent->quorChildAtIndex(1), moved);
    EXPECT_TRUE(parent->areChildrenInTemporaryOrder());
    // The weight still says where it stood: sorting by weight brings the old order back.
    EXPECT_GT(KXCompareQuorWeights(moved->quorOrderWeight(), parent->quorChildAtIndex(4)->quorOrderWeight()), 0);

    parent->moveChildFromIndexToIndex(1, 2);
    EXPECT_EQ(parent->quorChildAtIndex(2), moved);
    // The real move turns a, e, b, c, d into a, b, e, c, d, so the new weight of e must lie
    // between those of b and c, its neighbours at 1 and 3.
    EXPECT_GT(KXCompareQuorWeights(moved->quorOrderWeight(), parent->quorChildAtIndex(1)->quorOrderWeight()), 0);
    EXPECT_LT(KXCompareQuorWeights(moved->quorOrderWeight(), parent->quorChildAtIndex(3)->quorOrderWeight()), 0);
    // Five children have the positions 0 to 4, so 5 is the first source index out of range.
    EXPECT_THROW(parent->moveChildFromIndexToIndex(5, 0), plat::Exception);
}

TEST_F(NodeTreeTest, DeepEnumerationsOfAStackWithTwoCardsOfTwoObjects)
{
    auto stack = KXNode::node();
    std::map<const KXNode*, std::string> label { { stack.get(), "stack" } };
    for (int c = 1; c <= 2; ++c) {
        auto card = KXNode::node();
        label[card.get()] = "card" + std::to_string(c);
        stack->addChild(card.get());
        for (int o = 1; o <= 2; ++o) {
            auto object = plat::make<NodeTestVisual>();
            label[object.get()] = "object" + std::to_string(c) + std::to_string(o);
            card->addChild(object.get());
        }
    }
    // Runs an enumerator until it returns null and gives the labels in the order visited, so that
    // each order can be compared as a list.
    auto labels = [&](KXNodeEnumerator e) {
        std::vector<std::string> out;
        while (KXNode* n = e.nextObject()) out.push_back(label[n]);
        return out;
    };
    using V = std::vector<std::string>;
    // The deep order starts with the node itself and visits a parent before its children. The
    // reverse deep order is its exact mirror, with children before their parent and the stack
    // last. The plain reverse enumerator stays with the direct children.
    EXPECT_EQ(labels(stack->quorDeepEnumerator()),
        (V { "stack", "card1", "object11", "object12", "card2", "object21", "object22" }));
    EXPECT_EQ(labels(stack->quorReverseDeepEnumerator()),
        (V { "object22", "object21", "card2", "object12", "object11", "card1", "stack" }));
    EXPECT_EQ(labels(stack->quorReverseEnumerator()), (V { "card2", "card1" }));
    // Everything here was added in memory, so restricting the walk to loaded nodes leaves nothing
    // out.
    EXPECT_EQ(labels(stack->quorDeepLoadedNodeEnumerator()), labels(stack->quorDeepEnumerator()));
    // Depth counts from 0 at the root: stack 0, card 1, object 2.
    EXPECT_EQ(stack->quorChildAtIndex(1)->quorChildAtIndex(0)->depth(), 2u);
    EXPECT_EQ(stack->quorChildAtIndex(1)->quorChildAtIndex(0)->rootNode(), stack.get());
}

TEST_F(NodeTreeTest, ChildrenAreSortedByWeightWhenSetAndCanBeDropped)
{
    auto nodes = makeNodes(3);
    nodes[0]->setQuorOrderWeight("3");
    nodes[1]->setQuorOrderWeight("1.5");
    nodes[2]->setQuorOrderWeight("2");
    // The weights are set before this call because the sorting happens when the children are
    // handed over: 1.5, 2, 3 gives nodes 1, 2, 0.
    auto parent = KXNode::nodeWithChildren(nodes);
    EXPECT_EQ(parent->quorChildren(), (KXNode::NodeArray { nodes[1], nodes[2], nodes[0] }));
    EXPECT_EQ(nodes[0]->quorParent(), parent.get());

    // Passing nullopt drops the list and marks the children as not loaded, which differs from
    // setting an empty list. The dropped nodes lose their parent but live on through `nodes`.
    parent->setChildren(std::nullopt);
    EXPECT_FALSE(parent->areChildrenLoaded());
    EXPECT_EQ(nodes[0]->quorParent(), nullptr);
    EXPECT_EQ(parent->quorLoadedNodeEnumerator().nextObject(), nullptr);
    EXPECT_EQ(parent->quorCount(), 0u); // nothing stored to read again
}

TEST_F(NodeTreeTest, SupportIsInheritedAndItsChangesTravelDownTheTree)
{
    // Supports are not retained: they outlive the nodes.
    auto support = plat::make<NodeTestSupport>(), other = plat::make<NodeTestSupport>();
    auto stack = KXNode::rootNodeWithChildrenSupport({}, support.get());
    auto card = plat::make<NodeTestHookCounter>();
    auto object = plat::make<NodeTestHookCounter>();
    // The object is attached while the card has no support yet, so it can get one only through the
    // card later on.
    card->addChild(object.get());
    auto recorder = plat::make<NodeTestRecorder>();
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    // With a null object the recorder hears the support changes of all nodes, so the card's and
    // the object's announcements land in the same list.
    center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(recorder.get(), NodeTestRecorder::selector(),
        KXAllAttributeChanges, &KXNodeSupportAttribute::protocol(), nullptr, 0);

    stack->addChild(card.get());
    EXPECT_EQ(card->support(), support.get());
    EXPECT_EQ(object->support(), support.get());
    EXPECT_EQ(object->undoManager(), support->undo.get());
    // The inserted card announces the change, and its object re-posts it as its own.
    EXPECT_EQ(supportKinds(*recorder, card.get()), (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ(supportKinds(*recorder, object.get()), (std::vector<std::string> { "1", "2" }));
    // One insertion reaches each node's hook exactly once, at both levels of the subtree.
    EXPECT_EQ(card->connected, 1);
    EXPECT_EQ(object->connected, 1);

    // Its own support being the same object changes nothing.
    recorder->clear();
    object->setSupport(support.get());
    EXPECT_TRUE(recorder->entries.empty());
    // A support equal to the inherited one is not kept as the node's own, so the object goes on
    // inheriting.
    EXPECT_EQ(object->ownSupport(), nullptr);

    // A node with its own support ignores its parent's change.
    object->setSupport(other.get());
    // Clearing after the object got its own support keeps that change out of the checks below.
    recorder->clear();
    stack->setSupport(nullptr);
    EXPECT_EQ(card->support(), nullptr);
    EXPECT_EQ(object->support(), other.get());
    EXPECT_EQ(supportKinds(*recorder, card.get()), (std::vector<std::string> { "1", "2" }));
    EXPECT_TRUE(supportKinds(*recorder, object.get()).empty());
    EXPECT_EQ(card->disconnected, 1); // the inherited support went
    EXPECT_EQ(object->disconnected, 0);
    // The default centre outlives the test, and the fixture's TearDown expects it to have no
    // observers left.
    center->removeObserver(recorder.get());
}

TEST_F(NodeTreeTest, TheSupportsDelegateHearsOfChildChanges)
{
    auto support = plat::make<NodeTestSupport>();
    // The member is declared as a plain object; the cast is valid because the support's
    // constructor makes a NodeTestDelegate.
    auto* delegate = static_cast<NodeTestDelegate*>(support->delegateObject.get());
    auto parent = KXNode::rootNodeWithChildrenSupport({}, support.get());
    auto a = KXNode::node(), b = KXNode::node();
    // The labels must be set before the first change, as the delegate writes "?" for a child it
    // has no name for.
    delegate->names = { { a.get(), "a" }, { b.get(), "b" } };
    parent->addChild(a.get());
    parent->addChild(b.get());
    // The order is a, b, so index 1 is b, and only the moved child is reported, not the one it
    // passes.
    parent->moveChildFromIndexToIndex(1, 0);
    // Removing both children in one call gives one pair of calls with the count 2, not a pair per
    // child.
    parent->removeChildren({ a, b });
    EXPECT_EQ(delegate->calls,
        (std::vector<std::string> { "didAdd a", "didAdd b", "didMove b", "willRemove 2", "didRemove 2" }));
}

TEST_F(NodeTreeTest, ChildrenOutlivingTheirParentAreCutLoose)
{
    auto support = plat::make<NodeTestSupport>();
    plat::Ref<KXNode> child = KXNode::node();
    {
        // The parent is held only by this local reference and goes at the end of the block, while
        // `child` is held from outside.
        auto parent = KXNode::rootNodeWithChildrenSupport({}, support.get());
        parent->addChild(child.get());
        EXPECT_EQ(child->support(), support.get());
    }
    EXPECT_EQ(child->quorParent(), nullptr);
    EXPECT_EQ(child->support(), nullptr);
    // A count of 1 shows that the parent gave up its reference and only `child` still holds the
    // node.
    EXPECT_EQ(child->retainCount(), 1u);
}

TEST_F(NodeTreeTest, DescriptionOfALeafAndOfAContainer)
{
    auto leaf = plat::make<NodeTestVisual>();
    // The search for a colon starts at the first '>', so colons before it don't matter; a leaf has
    // none after it.
    EXPECT_EQ(leaf->description().find(':', leaf->description().find('>')), std::string::npos);
    auto parent = KXNode::nodeWithChildren({ leaf });
    std::string text = parent->description();
    // The container's text must include the child's whole description, not just mention the child.
    EXPECT_NE(text.find(leaf->description()), std::string::npos) << text;
}
