// The interface query of a node: from the node, its cache, its subclass hook or its units.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"
#include "deckcore/util/objects/KXObjectProxy.h"

namespace {

// An interface that a node kind makes implementations of itself, through the hook.
class NodeTestPlayerInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~NodeTestPlayerInterface() = default;
};

// Weakly referenced, so that a node can remember the player without owning it and learn when it is
// freed.
class NodeTestPlayer : public KXWeaklyReferencedObject, public NodeTestPlayerInterface {
    QUOR_OBJECT(NodeTestPlayer, KXWeaklyReferencedObject)
};

class NodeTestPlayingNode : public KXNode {
    QUOR_OBJECT(NodeTestPlayingNode, KXNode)
public:
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        // Other interfaces go on to the base class, so the hook adds one answer and leaves the
        // rest of the query as it is.
        if (!interface.isEqual(NodeTestPlayerInterface::protocol())) return KXNode::queryNewQuorInterface(interface);
        ++made;
        // The node has to hold the player itself, as the query returns a plain pointer and the
        // cache does not keep what it lists alive. A further call replaces the player held here.
        player = plat::make<NodeTestPlayer>();
        return player.get();
    }
    plat::Ref<NodeTestPlayer> player;
    int made = 0;
};

// Another implementation class of the size interfaces (counts what it makes).
class NodeTestOtherSizeImplementation : public KXMutableSizeAttributesImplementation {
    QUOR_OBJECT(NodeTestOtherSizeImplementation, KXMutableSizeAttributesImplementation)
public:
    using KXMutableSizeAttributesImplementation::KXMutableSizeAttributesImplementation;
    // A factory is given the node first and then the unit, while the constructor takes them the
    // other way round. The node finds this function through the class, where it is registered
    // below.
    static plat::Ref<plat::Object> make(KXNode* node, plat::Object* unit)
    {
        return plat::make<NodeTestOtherSizeImplementation>(unit, node);
    }
};

} // namespace

QUOR_DEFINE_PROTOCOL(NodeTestPlayerInterface, "NodeTestPlayerInterface")
QUOR_DEFINE_CLASS(
    NodeTestPlayer, "NodeTestPlayer", [](plat::Class& c) { c.adopt(NodeTestPlayerInterface::protocol()); })
QUOR_DEFINE_CLASS(NodeTestPlayingNode, "NodeTestPlayingNode")
QUOR_DEFINE_CLASS(NodeTestOtherSizeImplementation, "NodeTestOtherSizeImplementation",
    [](plat::Class& c) { KXRegisterQuorImplementationFactory(c, &NodeTestOtherSizeImplementation::make); })

class InterfaceQueryTest : public NodeTestBase { };

TEST_F(InterfaceQueryTest, ANodeAnswersForWhatItAdoptsAndThenFromItsCache)
{
    auto node = KXNode::node();
    // Nothing is associated until somebody asks: the query on the next line is what enters the
    // node in its own cache.
    EXPECT_EQ(node->implementationAssociatedWithInterface(KXNodeChild::protocol()), nullptr);
    EXPECT_EQ(node->queryQuorInterface(KXNodeChild::protocol()), node.get());
    EXPECT_EQ(node->implementationAssociatedWithInterface(KXNodeChild::protocol()), node.get());
    EXPECT_EQ(plat::query<KXNodeContainer>(node.get()), static_cast<KXNodeContainer*>(node.get()));
    // This node neither adopts the interface nor has a unit that serves it, so the query ends in
    // null.
    EXPECT_EQ(node->queryQuorInterface(KXVisualization::protocol()), nullptr);
    EXPECT_FALSE(node->implementsQuorInterface(KXSizeAttributes::protocol()));
}

TEST_F(InterfaceQueryTest, UnitImplementationsAreCachedWhileTheyLive)
{
    auto node = KXNode::node<NodeTestSized>();
    plat::Object* first = nullptr;
    {
        // The new implementation is held only by this pool, so leaving the scope frees it. After
        // that `first` must not be used, not even for comparison with a newer object that may have
        // the same address.
        plat::AutoreleasePool inner;
        first = node->queryQuorInterface(KXMutableSizeAttributes::protocol());
        ASSERT_TRUE(plat::objectCast<KXMutableSizeAttributesImplementation>(first));
        // The implementation registered itself for all four size interfaces.
        EXPECT_EQ(node->queryQuorInterface(KXStandaloneSizeAttributes::protocol()), first);
        EXPECT_EQ(node->queryQuorInterface(KXSizeAttributes::protocol()), first);
    }
    // Nobody kept it: gone from the cache, and the next query makes a new one.
    EXPECT_EQ(node->implementationAssociatedWithInterface(KXSizeAttributes::protocol()), nullptr);
    // Taking a reference this time keeps the implementation alive, and so its cache entries, for
    // the checks that follow.
    plat::Ref<plat::Object> second(node->queryQuorInterface(KXSizeAttributes::protocol()));
    ASSERT_TRUE(second);
    EXPECT_EQ(node->queryQuorInterface(KXMutableSizeAttributes::protocol()), second.get());
    // A descriptor of the same name made elsewhere reaches the same cached implementation.
    static const plat::Protocol sameName("KXSizeAttributes");
    EXPECT_EQ(node->queryQuorInterface(sameName), second.get());
    // Its observing controller and object are the node.
    auto* size = plat::query<KXSizeAttributes>(node.get());
    EXPECT_EQ(size->attributeObservingController(), static_cast<KXAttributeObserving*>(node.get()));
}

TEST_F(InterfaceQueryTest, TheSubclassHookMakesImplementationsThatAreCachedUntilFreed)
{
    auto node = KXNode::node<NodeTestPlayingNode>();
    plat::Object* player = node->queryQuorInterface(NodeTestPlayerInterface::protocol());
    EXPECT_EQ(player, node->player.get());
    EXPECT_EQ(node->queryQuorInterface(NodeTestPlayerInterface::protocol()), player);
    EXPECT_EQ(node->made, 1);
    // The node's own reference was the only one, so this frees the player, and its cache entry
    // must go with it. The next query then runs the hook again and `made` rises to 2.
    node->player.reset();
    EXPECT_EQ(node->implementationAssociatedWithInterface(NodeTestPlayerInterface::protocol()), nullptr);
    EXPECT_NE(node->queryQuorInterface(NodeTestPlayerInterface::protocol()), nullptr);
    EXPECT_EQ(node->made, 2);
}

TEST_F(InterfaceQueryTest, AnOverridingClassServesOnceTheCachedImplementationHasGone)
{
    auto node = KXNode::node<NodeTestSized>();
    {
        // Keeps the first implementation alive across the override. As long as it lives it goes on
        // answering, so callers do not meet two implementations at once.
        plat::AutoreleasePool inner;
        plat::Object* cached = node->queryQuorInterface(KXSizeAttributes::protocol());
        node->overrideUnitBasedQuorImplementationClassWithClassForQuorInterface(
            &NodeTestOtherSizeImplementation::classObject(), KXSizeAttributes::protocol());
        EXPECT_EQ(node->queryQuorInterface(KXSizeAttributes::protocol()), cached);
    }
    // The pool has drained and the cache is empty, so the query has to make an implementation, and
    // now uses the overriding class.
    plat::Object* made = node->queryQuorInterface(KXSizeAttributes::protocol());
    EXPECT_TRUE(plat::objectCast<NodeTestOtherSizeImplementation>(made));
}

TEST_F(InterfaceQueryTest, PlainObjectsAndProxies)
{
    // A unit is not a node and does not adopt the interface, so it answers null. The proxy below
    // passes the query on, and the answer is the node itself and not the proxy.
    auto plain = plat::make<KXNodeUnit>();
    EXPECT_EQ(plain->queryQuorInterface(KXNodeChild::protocol()), nullptr);
    auto node = KXNode::node();
    auto proxy = plat::make<KXObjectProxy>(node.get());
    EXPECT_EQ(proxy->queryQuorInterface(KXNodeChild::protocol()), node.get());
    EXPECT_EQ(plat::query<KXNodeChild>(proxy.get()), static_cast<KXNodeChild*>(node.get()));
}

TEST_F(InterfaceQueryTest, DisassociatingLeavesTheOtherInterfacesOfAnImplementation)
{
    auto node = KXNode::node();
    auto one = plat::make<NodeTestPlayer>(), two = plat::make<NodeTestPlayer>();
    node->associateImplementationWithInterface(one.get(), NodeTestPlayerInterface::protocol());
    // Associating does not check that the object adopts the interface: the player is entered under
    // two it does not implement, simply to give one object two entries.
    node->associateImplementationWithInterface(two.get(), KXVisualization::protocol());
    node->associateImplementationWithInterface(two.get(), KXSizeAttributes::protocol());

    node->disassociateImplementationFromInterface(one.get(), NodeTestPlayerInterface::protocol());
    EXPECT_EQ(node->implementationAssociatedWithInterface(NodeTestPlayerInterface::protocol()), nullptr);
    one.reset(); // no longer watched: freeing it must not reach the node

    // Only this one entry goes. The player must still be watched for the other, because freeing it
    // below has to clear that entry too and not leave a pointer to a dead object.
    node->disassociateImplementationFromInterface(two.get(), KXVisualization::protocol());
    EXPECT_EQ(node->implementationAssociatedWithInterface(KXVisualization::protocol()), nullptr);
    EXPECT_EQ(node->implementationAssociatedWithInterface(KXSizeAttributes::protocol()), two.get());
    two.reset();
    EXPECT_EQ(node->implementationAssociatedWithInterface(KXSizeAttributes::protocol()), nullptr);
}
