// Observation of a node and its children, posting with linked attributes, and the bookkeeping of
// temporary and continuous changes.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"

#include <algorithm>
#include <functional>

namespace {

// Two attribute interfaces of our own, one adopting the other.
class NodeTestColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
// Tint extends colour, so a posted tint change also counts as a colour change. Shadow further down
// extends KXVisualAttribute directly, so it turns up beside colour only where a test links the
// two.
class NodeTestTintAttribute : public virtual NodeTestColorAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class NodeTestShadowAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

const plat::Protocol* color() { return &NodeTestColorAttribute::protocol(); }
const plat::Protocol* tint() { return &NodeTestTintAttribute::protocol(); }
const plat::Protocol* shadow() { return &NodeTestShadowAttribute::protocol(); }

// Builds a tree of three levels: stack, cards, objects. stackOfCards(2, 2) gives 1 + 2 + 4 = 7
// nodes; with 0 objects the cards stay empty. Keep the result in a Ref while using its nodes,
// since quorChildAtIndex hands out plain pointers that hold nothing alive.
plat::Ref<KXNode> stackOfCards(size_t cards, size_t objectsPerCard)
{
    auto stack = KXNode::node();
    for (size_t c = 0; c < cards; ++c) {
        auto card = KXNode::node();
        stack->addChild(card.get());
        // The temporary Ref from node() ends with the statement, so afterwards the object lives
        // only through the reference its card took.
        for (size_t o = 0; o < objectsPerCard; ++o) card->addChild(KXNode::node().get());
    }
    return stack;
}

// Keeps the order of delivery and any repeats, so comparing the result with a literal vector
// checks which nodes were heard, how often and in which order.
std::vector<plat::Object*> objectsHeard(const NodeTestRecorder& recorder)
{
    std::vector<plat::Object*> objects;
    for (const auto& e : recorder.entries) objects.push_back(e.object);
    return objects;
}

} // namespace

// The last argument names the adopted protocol. It has to mirror the base class declared above,
// because the tests rely on the chain from tint to colour when a tint change reaches a colour
// observer.
QUOR_DEFINE_PROTOCOL(NodeTestColorAttribute, "NodeTestColorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(NodeTestTintAttribute, "NodeTestTintAttribute", &NodeTestColorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(NodeTestShadowAttribute, "NodeTestShadowAttribute", &KXVisualAttribute::protocol())

class NodeObservationTest : public NodeTestBase { };

TEST_F(NodeObservationTest, ObserversOfTheChildrenHearChildrenOfNowAndLater)
{
    auto parent = stackOfCards(2, 0);
    auto high = plat::make<NodeTestRecorder>(), low = plat::make<NodeTestRecorder>();
    // Both recorders register while the parent has two children, and the third is added
    // afterwards. Their priorities differ, 1.0 and 0.5, so the removals at the end can take one
    // away and show that the other still hears.
    parent->addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
        high.get(), NodeTestRecorder::selector(), KXAttributeDidChange, color(), 1.0f);
    parent->addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
        low.get(), NodeTestRecorder::selector(), KXAttributeDidChange, color(), 0.5f);
    auto later = KXNode::node();
    parent->addChild(later.get());
    // Tint is posted although colour was registered: adoption makes it match. Three children
    // posting once each give three entries per recorder, in child order.
    for (auto& child : parent->quorChildren()) child->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, tint());
    EXPECT_EQ(objectsHeard(*high),
        (std::vector<plat::Object*> { parent->quorChildAtIndex(0), parent->quorChildAtIndex(1), later.get() }));
    EXPECT_EQ(low->entries.size(), 3u);

    // A removed child is no longer heard; removing the last observer of one centre leaves the
    // other centre working.
    parent->removeChild(later.get());
    high->clear();
    low->clear();
    // Colour is the very attribute registered, and the local Ref keeps the node alive, so silence
    // here can only come from its having left the parent.
    later->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    EXPECT_TRUE(high->entries.empty());

    // This removal names just the observer, while the one for the other recorder below repeats
    // selector, change and attribute. Both forms have to end the delivery.
    parent->removeChildrenAttributeObserver(low.get());
    parent->quorChildAtIndex(0)->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    EXPECT_EQ(high->entries.size(), 1u);
    EXPECT_TRUE(low->entries.empty());
    parent->removeObserverSelectorOfChangesOfChildrenAttribute(
        high.get(), NodeTestRecorder::selector(), KXAttributeDidChange, color());
    // The list is not cleared before this post, so a count still at 1 means that nothing was
    // added; 2 would mean the registration survived.
    parent->quorChildAtIndex(0)->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    EXPECT_EQ(high->entries.size(), 1u);
}

TEST_F(NodeObservationTest, DepthRangesReachTheLevelsThatExistWhenRegistered)
{
    auto stack = stackOfCards(2, 2);
    auto objects = plat::make<NodeTestRecorder>(), everything = plat::make<NodeTestRecorder>();
    // Depth counts from the children of the stack: 0 is the cards, 1 their objects. The range { 1,
    // 1 } starts at 1 and spans one level, so it takes the four objects and no card.
    stack->addObserverSelectorOfChangesOfAttributeOfChildrenInDepthRangeWithPriority(
        objects.get(), NodeTestRecorder::selector(), KXAttributeDidChange, color(), plat::Range { 1, 1 }, 0);
    stack->addObserverSelectorOfChangesOfAttributeOfChildrenInDepthRangeWithPriority(
        everything.get(), NodeTestRecorder::selector(), KXAttributeDidChange, color(), plat::Range { 0, 0 }, 0);
    auto other = stackOfCards(1, 1);
    // A Ref is taken before removeFromParent because the old parent may hold the last other
    // reference; the card must survive until the observed stack takes it over.
    plat::Ref<KXNode> newCard(other->quorChildAtIndex(0));
    newCard->removeFromParent();
    stack->addChild(newCard.get());

    // By now the stack has 3 cards and 5 objects. The first recorder hears the 4 original objects,
    // the second 2 cards + 4 objects + the new card = 7. The new card's own object came after the
    // registration and is heard by neither.
    for (const auto& node : stack->quorDeepEnumerator())
        node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    KXNode* card0 = stack->quorChildAtIndex(0);
    KXNode* card1 = stack->quorChildAtIndex(1);
    EXPECT_EQ(objectsHeard(*objects),
        (std::vector<plat::Object*> { card0->quorChildAtIndex(0), card0->quorChildAtIndex(1),
            card1->quorChildAtIndex(0), card1->quorChildAtIndex(1) }));
    // Length 0: every level below; the new card is a child of the observed stack, its object is not.
    EXPECT_EQ(everything->entries.size(), 7u);

    // Each removal passes the same range as its registration. It also has to reach the card that
    // joined later, or the second recorder would still hear that one.
    stack->removeObserverOfAttributesOfChildrenInDepthRange(objects.get(), plat::Range { 1, 1 });
    stack->removeObserverOfAttributesOfChildrenInDepthRange(everything.get(), plat::Range { 0, 0 });
    objects->clear();
    everything->clear();
    for (const auto& node : stack->quorDeepEnumerator())
        node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    EXPECT_TRUE(objects->entries.empty());
    EXPECT_TRUE(everything->entries.empty());
}

TEST_F(NodeObservationTest, LinkedAttributesAreAnnouncedTogether)
{
    auto node = KXNode::node();
    auto recorder = plat::make<NodeTestRecorder>();
    // A null attribute stands for any attribute, so each entry shows the full list announced by
    // one post rather than a match against a single protocol.
    node->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAttributeDidChange, nullptr, 0);
    // The second argument is the trigger and the first is what gets announced along with it: from
    // here on a colour change brings shadow too.
    node->linkAttributeToAttribute(shadow(), color());
    // A change of an attribute that adopts the linked one announces the link too.
    node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, tint());
    node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    node->unlinkAttributeFromAttribute(shadow(), color());
    node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, color());
    // Three posts make three entries: a linked attribute travels in the same notification as the
    // one that changed and does not get one of its own.
    ASSERT_EQ(recorder->entries.size(), 3u);
    EXPECT_EQ(recorder->entries[0].attributes, names({ tint(), shadow() }));
    EXPECT_EQ(recorder->entries[1].attributes, names({ color(), shadow() }));
    EXPECT_EQ(recorder->entries[2].attributes, names({ color() }));

    // Links are followed transitively, from a set too.
    node->linkAttributeToAttribute(shadow(), color());
    // This makes a chain: tint adopts colour, colour brings shadow, shadow brings width. A set
    // holding tint alone is therefore announced with three attributes.
    node->linkAttributeToAttribute(&KXWidthAttribute::protocol(), shadow());
    auto set = plat::make<NSEProtocolSet>(NSEProtocolList { tint() });
    node->notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, set.get());
    EXPECT_EQ(recorder->entries.back().attributes, names({ tint(), shadow(), &KXWidthAttribute::protocol() }));
    node->removeAttributeObserver(recorder.get());
}

TEST_F(NodeObservationTest, TemporaryAndContinuousChangesAreCountedPerAttribute)
{
    auto node = KXNode::node();
    // The callback writes to this through a reference, so the vector must outlive the watcher's
    // last call; the watcher is invalidated at the end of the test, before the vector goes.
    std::vector<bool> markedWhenHeard;
    auto watcher = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            // The cast holds because the watcher is registered for this one node, so no other kind
            // of object can be the sender.
            auto* changed = static_cast<KXNode*>(n->object());
            bool continuous = changed->attributesBeingChangedContinuously()->containsProtocol(color());
            bool temporary = changed->attributesChangedTemporary()->containsProtocol(color());
            // Begin and end are judged by the set of continuous changes, all other kinds by the
            // set of temporary ones. Each notification adds one value, so the six posts below give
            // six.
            markedWhenHeard.push_back(
                n->attributeChange() & (KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously)
                    ? continuous
                    : temporary);
        },
        KXAllAttributeChanges, color(), node.get(), 0);

    // Begins nest: the count goes 1, 2, 1, 0, and the attribute stays marked while it is above 0.
    // Each begin therefore needs an end of its own.
    node->beginContinuousChangeOfAttribute(color());
    node->beginContinuousChangeOfAttribute(color());
    node->endContinuousChangeOfAttribute(color());
    EXPECT_TRUE(node->attributesBeingChangedContinuously()->containsProtocol(color()));
    node->endContinuousChangeOfAttribute(color());
    EXPECT_EQ(node->attributesBeingChangedContinuously()->count(), 0u);

    node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChangeTemporarily, color());
    EXPECT_TRUE(node->attributesChangedTemporary()->containsProtocol(color()));
    node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidRestore, color());
    EXPECT_EQ(node->attributesChangedTemporary()->count(), 0u);
    // Begin: not yet marked; nested begin: marked; end of the nested: still marked; last end: no
    // longer; did change temporarily: marked; did restore: no longer.
    EXPECT_EQ(markedWhenHeard, (std::vector<bool> { false, true, true, false, true, false }));
    watcher->invalidate();
}

TEST_F(NodeObservationTest, NothingIsPostedOrCountedWhileTheDocumentLoads)
{
    auto support = plat::make<NodeTestSupport>();
    support->loading = true;
    auto stack = KXNode::rootNodeWithChildrenSupport({}, support.get());
    auto recorder = plat::make<NodeTestRecorder>();
    // All kinds of change and any attribute are registered, so the empty list below speaks for the
    // added child as well as for the two colour posts.
    KXAttributeNotificationCenter::defaultCenter()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAllAttributeChanges, nullptr, stack.get(), 0);
    stack->addChild(KXNode::node().get());
    stack->beginContinuousChangeOfAttribute(color());
    stack->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChangeTemporarily, color());
    EXPECT_TRUE(recorder->entries.empty());
    // Loading suppresses the bookkeeping along with the posting. A begin made in that time leaves
    // no mark behind that a later end would have to clear.
    EXPECT_EQ(stack->attributesBeingChangedContinuously()->count(), 0u);
    EXPECT_EQ(stack->attributesChangedTemporary()->count(), 0u);
    KXAttributeNotificationCenter::defaultCenter()->removeObserver(recorder.get());
}

TEST_F(NodeObservationTest, UserInfoIsMadeOnlyWhenAnObserverAsksForIt)
{
    auto node = KXNode::node();
    auto recorder = plat::make<NodeTestRecorder>();
    recorder->askForUserInfo = false;
    node->addObserverSelectorOfChangesOfAttributeWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAttributeDidChange, color(), 0);
    int made = 0;
    // The counter shows how often the provider really runs, which the returned value alone would
    // not tell.
    auto provider = [&] {
        ++made;
        return plat::Value::dict({ { "made", true } });
    };
    // The recorder is registered for this change but does not ask for the info, so the provider is
    // not run and the poster gets a null value back.
    EXPECT_TRUE(node->notifyChangeOfAttributeWithUserInfoProvider(KXAttributeDidChange, color(), provider).isNull());
    EXPECT_EQ(made, 0);
    recorder->askForUserInfo = true;
    // The same post with an observer that asks: the provider runs once, and what it made is also
    // returned to the poster.
    plat::Value info = node->notifyChangeOfAttributeWithUserInfoProvider(KXAttributeDidChange, color(), provider);
    EXPECT_EQ(info["made"], plat::Value(true));
    EXPECT_EQ(made, 1);
    node->removeAttributeObserver(recorder.get());
}

// A continuous change of an attribute stored by a shared unit is told to every host once.
TEST_F(NodeObservationTest, ContinuousChangesReachEveryHostOfTheUnitOnce)
{
    auto unit = plat::make<KXSizeNodeUnit>();
    KXNode::NodeArray hosts;
    auto recorder = plat::make<NodeTestRecorder>();
    for (int i = 0; i < 3; ++i) {
        hosts.push_back(KXNode::node());
        // One and the same unit goes into all three nodes, so a change of its width concerns each
        // of them, whichever node is asked.
        hosts.back()->injectUnitForRole(unit.get(), KXSizeUnitRole);
        hosts.back()->addObserverSelectorOfChangesOfAttributeWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXAttributeWillBeginChangeContinuously, nullptr, 0);
    }
    // The set mixes the unit's width with a colour the unit does not store, so the request is
    // split: 3 notifications for width, one per host, and 1 for colour, 4 in all.
    auto asked = plat::make<NSEProtocolSet>(NSEProtocolList { &KXWidthAttribute::protocol(), color() });
    hosts[1]->beginContinuousChangeOfAttributeSet(asked.get());
    // Each host hears the width once; the node asked hears the rest (the colour) on its own.
    ASSERT_EQ(recorder->entries.size(), 4u);
    // Grouping by host leaves the order among hosts open, while the inner lists keep each host's
    // own order: the asked node must hear width before colour.
    std::map<plat::Object*, std::vector<std::vector<std::string>>> heard;
    for (const auto& e : recorder->entries) heard[e.object].push_back(e.attributes);
    EXPECT_EQ(
        heard[hosts[0].get()], (std::vector<std::vector<std::string>> { names({ &KXWidthAttribute::protocol() }) }));
    EXPECT_EQ(
        heard[hosts[2].get()], (std::vector<std::vector<std::string>> { names({ &KXWidthAttribute::protocol() }) }));
    EXPECT_EQ(heard[hosts[1].get()],
        (std::vector<std::vector<std::string>> { names({ &KXWidthAttribute::protocol() }), names({ color() }) }));
    for (auto& host : hosts) {
        EXPECT_TRUE(host->attributesBeingChangedContinuously()->containsProtocol(&KXWidthAttribute::protocol()));
        host->removeAttributeObserver(recorder.get());
    }
}

namespace {

// Registers (or removes) a recorder on a node when it hears a change: the registry changing in
// the middle of a delivery that passes down a tree.
class NodeTestRegistrar : public plat::Object {
    QUOR_OBJECT(NodeTestRegistrar, plat::Object)
public:
    // The string must equal the one under which the method is registered in the class definition
    // below, since that is how the selector finds it.
    static plat::Sel selector() { return plat::Sel("heard:"); }
    void heard(KXAttributeNotification*)
    {
        if (adds)
            target->addObserverSelectorOfChangesOfAttributeWithPriority(recorder, NodeTestRecorder::selector(),
                KXActualAttributeChanges, &KXNodeSupportAttribute::protocol(), 0);
        else
            target->removeAttributeObserver(recorder);
    }
    bool adds = true;
    // Neither pointer owns anything. The test has to keep the node and the recorder alive for as
    // long as the registrar can still be called.
    KXNode* target = nullptr;
    NodeTestRecorder* recorder = nullptr;

protected:
    ~NodeTestRegistrar() override { KXAttributeNotificationCenter::defaultCenter()->removeObserver(this); }
};

} // namespace

QUOR_DEFINE_CLASS(
    NodeTestRegistrar, "NodeTestRegistrar", [](plat::Class& c) { c.method("heard:", &NodeTestRegistrar::heard); })

// A support change passes down every node and the end of a tree tells every node of its parent;
// both skip the nodes nobody listens to. Each listener below must hear exactly what it heard when
// every node posted.
TEST_F(NodeObservationTest, ChangesPassedDownATreeReachEveryListenerOnly)
{
    using Heard = std::vector<std::pair<uint32_t, plat::Object*>>;
    // A case registers its listeners and works out the expected entries in one call, because the
    // expected nodes can only be looked up while the tree still stands.
    struct Case {
        const char* name;
        // Registers the listeners (the recorder and any helper) and answers what the recorder
        // is to hear when the root loses its support and the tree is freed.
        std::function<Heard(KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar* registrar)> arrange;
    };
    const plat::Protocol* support = &KXNodeSupportAttribute::protocol();
    const plat::Protocol* parent = &KXNodeParentAttribute::protocol();
    const Case cases[] = {
        { "a listener of another attribute and kind hears nothing",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar*) {
                KXNode* leaf = root->quorChildAtIndex(1)->quorChildAtIndex(2);
                // Two near misses on one node: the right kind of change with the wrong attribute,
                // then the right attribute with the wrong kind. Skipping must look at both.
                leaf->addObserverSelectorOfChangesOfAttributeWithPriority(
                    recorder, NodeTestRecorder::selector(), KXAttributeDidChange, color(), 0);
                leaf->addObserverSelectorOfChangesOfAttributeWithPriority(
                    recorder, NodeTestRecorder::selector(), KXAttributeDidChangeTemporarily, support, 0);
                return Heard {};
            } },
        { "a listener on one node deep in the tree",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar*) {
                KXNode* leaf = root->quorChildAtIndex(1)->quorChildAtIndex(2);
                leaf->addObserverSelectorOfChangesOfAttributeWithPriority(
                    recorder, NodeTestRecorder::selector(), KXActualAttributeChanges, support, 0);
                return Heard { { KXAttributeWillChange, leaf }, { KXAttributeDidChange, leaf } };
            } },
        { "a listener of any object hears every node",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar*) {
                // A null object stands for any sender. For 3 cards of 3 objects the list comes to
                // 1 + 3 + 9 = 13 entries, so no node may be skipped.
                KXAttributeNotificationCenter::defaultCenter()
                    ->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
                        recorder, NodeTestRecorder::selector(), KXAttributeWillChange, support, nullptr, 0);
                Heard heard { { KXAttributeWillChange, root } };
                for (const auto& card : root->quorChildren()) {
                    heard.push_back({ KXAttributeWillChange, card.get() });
                    for (const auto& leaf : card->quorChildren())
                        heard.push_back({ KXAttributeWillChange, leaf.get() });
                }
                return heard;
            } },
        { "a listener of a card's children, through the card's centre",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar*) {
                KXNode* card = root->quorChildAtIndex(2);
                card->addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
                    recorder, NodeTestRecorder::selector(), KXAttributeDidChange, support, 0);
                Heard heard;
                for (const auto& leaf : card->quorChildren()) heard.push_back({ KXAttributeDidChange, leaf.get() });
                return heard;
            } },
        { "a listener added during the delivery hears the rest of it",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar* registrar) {
                KXNode* leaf = root->quorChildAtIndex(0)->quorChildAtIndex(1);
                registrar->target = leaf;
                registrar->recorder = recorder;
                // The root announces its change before the leaf does, so the registrar runs in
                // time for the leaf to be heard twice, before and after. A list of listeners fixed
                // at the start of the delivery would miss this.
                root->addObserverSelectorOfChangesOfAttributeWithPriority(
                    registrar, NodeTestRegistrar::selector(), KXAttributeWillChange, support, 1);
                return Heard { { KXAttributeWillChange, leaf }, { KXAttributeDidChange, leaf } };
            } },
        { "a listener removed during the delivery hears none of it",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar* registrar) {
                KXNode* leaf = root->quorChildAtIndex(0)->quorChildAtIndex(1);
                leaf->addObserverSelectorOfChangesOfAttributeWithPriority(
                    recorder, NodeTestRecorder::selector(), KXActualAttributeChanges, support, 0);
                // The same moment with the opposite effect: the recorder is gone before the change
                // reaches the leaf, so not even the first of its two notifications may arrive.
                registrar->adds = false;
                registrar->target = leaf;
                registrar->recorder = recorder;
                root->addObserverSelectorOfChangesOfAttributeWithPriority(
                    registrar, NodeTestRegistrar::selector(), KXAttributeWillChange, support, 1);
                return Heard {};
            } },
        { "a listener of a node's parent hears the tree go",
            [&](KXNode* root, NodeTestRecorder* recorder, NodeTestRegistrar*) {
                KXNode* leaf = root->quorChildAtIndex(2)->quorChildAtIndex(0);
                // This leaf is the one the loop below holds a reference to. Losing the support
                // leaves its parent alone; the two entries come from the freeing of the tree.
                leaf->addObserverSelectorOfChangesOfAttributeWithPriority(
                    recorder, NodeTestRecorder::selector(), KXActualAttributeChanges, parent, 0);
                return Heard { { KXAttributeWillChange, leaf }, { KXAttributeDidChange, leaf } };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This name hides the protocol pointer declared above. The lambdas still mean the
        // protocol, since they captured it before the loop.
        auto support = plat::make<NodeTestSupport>();
        auto root = stackOfCards(3, 3);
        // The support is set before the listeners are arranged, so that gaining it is not recorded
        // and only its loss is.
        root->setSupport(support.get());
        plat::Ref<KXNode> kept = root->quorChildAtIndex(2)->quorChildAtIndex(0); // outlives the tree
        auto recorder = plat::make<NodeTestRecorder>();
        auto registrar = plat::make<NodeTestRegistrar>();
        const Heard expected = c.arrange(root.get(), recorder.get(), registrar.get());
        // Two separate events follow: first the change of support passes down the tree, then
        // dropping the last outside reference to the root ends the tree and takes the parent from
        // the leaf kept above.
        root->setSupport(nullptr);
        root = nullptr;
        Heard heard;
        for (const auto& e : recorder->entries) heard.push_back({ e.change, e.object });
        // A parent calls its children in no defined order (and before observers of lower
        // priority): compared as sets.
        Heard sortedHeard = heard, sortedExpected = expected;
        // Pairs sort by kind of change, then by address. Sorting keeps repeats, so a notification
        // delivered twice still fails the comparison.
        std::sort(sortedHeard.begin(), sortedHeard.end());
        std::sort(sortedExpected.begin(), sortedExpected.end());
        EXPECT_EQ(sortedHeard, sortedExpected);
        // The default centre is shared by all the cases; a registration left in it, above all one
        // for any object, would carry over into the next.
        KXAttributeNotificationCenter::defaultCenter()->removeObserver(recorder.get());
        KXAttributeNotificationCenter::defaultCenter()->removeObserver(registrar.get());
    }
}
