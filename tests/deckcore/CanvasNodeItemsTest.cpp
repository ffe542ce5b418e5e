// The items leaf that follows the children of the tree's represented node.
#include "CanvasTestDoubles.h"
#include "NodeTestDoubles.h"
#include "deckcore/canvas/KXObservingNodesCanvasSublayer.h"

#include <gtest/gtest.h>

using namespace canvastest;
using plat::Ref;

namespace {

// The item made for a node, with constructors taken from the base class. An item made with a node
// returns that node as its `quorObject`, which is how the test matches item and child.
class NodeItem : public KXQuorImplementationCanvasItem {
    QUOR_OBJECT(NodeItem, KXQuorImplementationCanvasItem)
public:
    using KXQuorImplementationCanvasItem::KXQuorImplementationCanvasItem;
    NodeItem() = default;
};

// Makes an item for every node but `skipped`, counting the requests.
class NodeItemsLayer : public KXObservingNodesCanvasSublayer {
    QUOR_OBJECT(NodeItemsLayer, KXObservingNodesCanvasSublayer)
public:
    // Compared by address. While it is null, each child gets an item.
    plat::Object* skipped = nullptr;
    // Kept in call order with repeats, so a second request for the same node would show up.
    std::vector<plat::Object*> asked;
    std::vector<plat::Object*> unregistered;
    std::vector<bool> stillChildren; // whether each was still a child as it lost its item
    plat::Ref<plat::Object> queryCanvasItemForNode(plat::Object* node) override
    {
        // Recorded before the skip check, so a node that is refused an item still counts as asked.
        asked.push_back(node);
        if (node == skipped) return nullptr;
        return plat::make<NodeItem>(node);
    }
    void willUnregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object) override
    {
        unregistered.push_back(object);
        KXNodeContainer* card = rootRepresentedNode();
        KXNode* node = plat::objectCast<KXNode>(object);
        // Looks the node up during the callback, so the entry shows whether the item goes before
        // or after the child does. Without a card, or with an object that is no node, the answer
        // is false.
        stillChildren.push_back(card && node && card->indexOfQuorChild(node) != KXNotFound);
        // The base class gets its turn after the state has been recorded.
        KXObservingNodesCanvasSublayer::willUnregisterCanvasItemForRepresentedObject(item, object);
    }
};

} // namespace

QUOR_DEFINE_CLASS(NodeItem, "CanvasTestNodeItem")
QUOR_DEFINE_CLASS(NodeItemsLayer, "CanvasTestNodeItemsLayer")

namespace {

// A root whose represented node has three children, with the items layer below it. Set-up requests
// no items, so each test decides which children get one.
class CanvasNodeItems : public NodeTestBase {
protected:
    void SetUp() override
    {
        // Inserting at the current count appends, so `children[i]` ends up at index i of the card.
        for (auto& child : children) card->insertChildAtIndex(child.get(), card->quorCount());
        root->addSublayer(layer.get());
        root->setRepresentedObject(card.get());
    }
    void TearDown() override
    {
        // The represented object goes first, so the layer stops following the card before the test
        // drops its references to layers and nodes. The base class is torn down last.
        root->setRepresentedObject(nullptr);
        root->removeAllSublayers();
        layer = nullptr;
        root = nullptr;
        children.clear();
        card = nullptr;
        NodeTestBase::TearDown();
    }

    Ref<KXNode> card = KXNode::node();
    std::vector<Ref<KXNode>> children { KXNode::node(), KXNode::node(), KXNode::node() };
    Ref<KXGenericRootCanvasLayer> root = plat::make<KXGenericRootCanvasLayer>();
    Ref<NodeItemsLayer> layer = plat::make<NodeItemsLayer>();
};

TEST_F(CanvasNodeItems, ItemsAreMadeOnceOnDemandAndAChildWithoutOneIsNotAskedAgain)
{
    layer->skipped = children[1].get();
    EXPECT_TRUE(layer->registeredCanvasItems().empty());
    // The count follows the children and not the items: it is 3 while no item has been made.
    EXPECT_EQ(layer->numberOfCanvasItems(), 3u);
    plat::Object* first = layer->canvasItemAtIndex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->quorObject(), children[0].get());
    EXPECT_EQ(layer->canvasItemAtIndex(0), first);
    EXPECT_EQ(layer->canvasItemAtIndex(1), nullptr);
    // The refusal is remembered. This second call also returns null, yet the list of requests
    // below has just one entry for the child.
    EXPECT_EQ(layer->canvasItemAtIndex(1), nullptr);
    EXPECT_EQ(layer->asked, (std::vector<plat::Object*> { children[0].get(), children[1].get() }));
    EXPECT_EQ(layer->registeredCanvasItems().size(), 1u);
}

TEST_F(CanvasNodeItems, ARemovedChildLosesItsItemBeforeItLeaves)
{
    // No other child has an item here, so exactly one unregistration is expected.
    plat::Object* item = layer->canvasItemAtIndex(2);
    ASSERT_NE(item, nullptr);
    card->removeChild(children[2].get());
    EXPECT_EQ(layer->unregistered, (std::vector<plat::Object*> { children[2].get() }));
    // True means that the card still listed the child when its item was unregistered.
    EXPECT_EQ(layer->stillChildren, (std::vector<bool> { true }));
    EXPECT_EQ(layer->canvasItemForNodeIfExists(children[2].get()), nullptr);
    EXPECT_EQ(layer->numberOfCanvasItems(), 2u);
}

TEST_F(CanvasNodeItems, ANewRepresentedObjectUnregistersEveryItemAndDeactivatesTheActiveOne)
{
    layer->setActiveItem(layer->canvasItemAtIndex(0));
    // Called for its effect alone: it makes the second item.
    layer->canvasItemAtIndex(1);
    EXPECT_EQ(root->activeLayer(), layer.get());
    auto otherCard = KXNode::node();
    root->setRepresentedObject(otherCard.get());
    // Two of the three children had items. The third was never asked for, so nothing is
    // unregistered for it.
    EXPECT_EQ(layer->unregistered.size(), 2u);
    EXPECT_EQ(layer->activeItem(), nullptr);
    // Losing the active item also takes the layer's place as the root's active layer.
    EXPECT_EQ(root->activeLayer(), nullptr);
    EXPECT_EQ(layer->numberOfCanvasItems(), 0u);
}

} // namespace
