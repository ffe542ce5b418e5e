// Node data, node units on a node, and the size unit.
#include "NodeTestDoubles.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"

namespace {

// Makes a unit that belongs to no node yet. Its size is kept as given, fractions included, until a
// card takes the unit in.
plat::Ref<KXSizeNodeUnit> sizeUnit(double width, double height)
{
    auto unit = plat::make<KXSizeNodeUnit>();
    unit->setSize({ width, height });
    return unit;
}

// Records announcements about width and height only. One change gives two entries, first the
// will-change and then the did-change. Callers take the recorder off the node again with
// removeAttributeObserver.
plat::Ref<NodeTestRecorder> observeSize(KXNode* node)
{
    auto recorder = plat::make<NodeTestRecorder>();
    const plat::Protocol* size[] = { &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() };
    node->addObserverSelectorOfChangesOfAttributesWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, size, 0);
    return recorder;
}

} // namespace

class NodeUnitsTest : public NodeTestBase { };

// MARK: Node data

TEST_F(NodeUnitsTest, ANewNodeOwnsItsNodeData)
{
    auto groups = plat::make<NodeTestCardGroups>();
    // Runs once without a provider and once with one. The UID is null both times, and that alone
    // decides: a provider without a UID still leaves the node with data of its own.
    for (plat::Object* provider : { static_cast<plat::Object*>(nullptr), static_cast<plat::Object*>(groups.get()) }) {
        auto node = plat::make<KXNode>();
        node->initWithExplicitNodeDataProviderSharedNodeDataUID(provider, nullptr);
        ASSERT_NE(node->localNodeData(), nullptr);
        EXPECT_EQ(node->nodeData(), node->localNodeData());
        EXPECT_EQ(node->localNodeData()->owner(), node.get());
        EXPECT_EQ(node->sharedNodeDataUID(), nullptr);
    }
    // A shared UID given without a provider is dropped.
    auto node = plat::make<KXNode>();
    node->initWithExplicitNodeDataProviderSharedNodeDataUID(nullptr, KXUID::UID().get());
    EXPECT_EQ(node->sharedNodeDataUID(), nullptr);
    EXPECT_NE(node->localNodeData(), nullptr);
}

TEST_F(NodeUnitsTest, SharedNodeDataComesFromTheProviderAndIsFetchedAgainForAnotherUID)
{
    auto groups = plat::make<NodeTestCardGroups>();
    auto first = groups->addNodeData(), second = groups->addNodeData();
    auto node = plat::make<KXNode>();
    node->initWithExplicitNodeDataProviderSharedNodeDataUID(groups.get(), first->nodeDataUID());
    EXPECT_EQ(node->localNodeData(), nullptr);
    EXPECT_EQ(node->nodeData(), first.get());
    // Taken after nodeData() has been called, so the first fetch is already counted and later
    // differences show new requests only.
    const int asked = groups->nodeDataRequests;

    node->setSharedNodeDataUID(first->nodeDataUID()); // the same UID keeps what is in use
    EXPECT_EQ(node->nodeData(), first.get());
    EXPECT_EQ(groups->nodeDataRequests, asked);

    node->setSharedNodeDataUID(second->nodeDataUID());
    EXPECT_EQ(node->nodeData(), second.get());
    // Exactly one more request: the new UID makes the node ask again, and what it gets is then
    // kept.
    EXPECT_EQ(groups->nodeDataRequests, asked + 1);

    node->setSharedNodeDataUID(KXUID::UID().get()); // unknown to the provider
    // A UID that the provider does not know gives null; the node does not fall back to data of its
    // own.
    EXPECT_EQ(node->nodeData(), nullptr);
}

TEST_F(NodeUnitsTest, ANodeGivenASharedUIDLaterAsksTheProviderItHasByThen)
{
    // As when a stored dictionary holds "sharedNodeDataUID" and no provider came with it.
    auto support = plat::make<NodeTestSupport>();
    auto shared = support->groups->addNodeData();
    auto node = KXNode::node();
    // Until it gets a shared UID the node uses its own data. The UID takes that away even though
    // nothing can replace it yet.
    ASSERT_NE(node->nodeData(), nullptr);
    node->setSharedNodeDataUID(shared->nodeDataUID());
    EXPECT_EQ(node->nodeData(), nullptr); // no provider yet

    auto card = KXNode::rootNodeWithChildrenSupport({}, support.get());
    // Joining a tree whose root has a support is what gives the node its provider.
    card->addChild(node.get());
    EXPECT_EQ(node->nodeDataProvider(), support->groups.get());
    // The null answer from before is not remembered: the lookup is made again once there is a
    // provider.
    EXPECT_EQ(node->nodeData(), shared.get());
    EXPECT_EQ(card->childNodeWithNodeData(shared.get()), node.get());
}

TEST_F(NodeUnitsTest, GroupNodesAndTheGroupPatchCounter)
{
    auto card = KXNode::node();
    KXNode::NodeArray objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(KXNode::node());
        card->addChild(objects.back().get());
    }
    // No provider is involved here. Having a shared UID is enough to count as a group node, so
    // objects 1 and 3 are the group nodes and 0 and 2 are not.
    objects[1]->setSharedNodeDataUID(KXUID::UID().get());
    objects[3]->setSharedNodeDataUID(KXUID::UID().get());
    // The searches skip ordinary nodes, leave out the node itself and answer null when they run
    // off either end.
    EXPECT_EQ(objects[0]->previousGroupNode(), nullptr);
    EXPECT_EQ(objects[0]->nextGroupNode(), objects[1].get());
    EXPECT_EQ(objects[2]->previousGroupNode(), objects[1].get());
    EXPECT_EQ(objects[2]->nextGroupNode(), objects[3].get());
    EXPECT_EQ(objects[3]->nextGroupNode(), nullptr);

    KXNode& n = *objects[0];
    // Disabling is counted, not switched: after two calls the first enable leaves the patch off
    // and only the second turns it on again.
    n.disableGroupCardObjectsNotificationPatchForNodeData();
    n.disableGroupCardObjectsNotificationPatchForNodeData();
    n.enableGroupCardObjectsNotificationPatchForNodeData();
    EXPECT_FALSE(n.isGroupCardObjectsNotificationPatchForNodeDataEnabled());
    n.enableGroupCardObjectsNotificationPatchForNodeData();
    EXPECT_TRUE(n.isGroupCardObjectsNotificationPatchForNodeDataEnabled());
}

// MARK: Units on a node

TEST_F(NodeUnitsTest, DefaultUnitsAreMadeByClassNameAndRoundedForIntegralHosts)
{
    auto card = KXNode::node<NodeTestCard>();
    // The unit is made when the role is first asked for, from the class that bears the role's
    // name.
    EXPECT_TRUE(plat::objectCast<KXSizeNodeUnit>(card->unitForRole(KXSizeUnitRole)));
    EXPECT_EQ(card->unitForRole("Missing Unit"), nullptr); // no class of that name
    // The failed lookup leaves no trace: only the size role is listed.
    EXPECT_EQ(card->unitRoleEnumerator(), std::vector<std::string> { KXSizeUnitRole });

    // A fractional size is made whole before the unit is attached to a card.
    auto unit = sizeUnit(10.4, 20.6);
    card->injectUnitForRole(unit.get(), KXSizeUnitRole);
    EXPECT_EQ(unit->size(), (plat::Size { 10, 21 }));
    EXPECT_EQ(unit->hostNodes(), std::vector<KXNode*> { card.get() });
}

TEST_F(NodeUnitsTest, ReplacingAUnitAnnouncesItsAttributesAndIsUndoable)
{
    auto support = plat::make<NodeTestSupport>();
    auto node = KXNode::rootNodeWithChildrenSupport<NodeTestSized>({}, support.get());
    // Held by a reference of its own, so the unit can still be inspected after it has been
    // replaced and compared by identity after undo.
    auto old = plat::Ref<KXNodeUnit>(node->unitForRole(KXSizeUnitRole));
    auto recorder = observeSize(node.get());
    auto replacement = sizeUnit(30, 40);

    support->undo->beginUndoGrouping();
    node->injectUnitForRole(replacement.get(), KXSizeUnitRole);
    support->undo->endUndoGrouping();
    EXPECT_EQ(node->unitForRole(KXSizeUnitRole), replacement.get());
    EXPECT_TRUE(old->hostNodes().empty());
    // Replacing the whole unit is announced like one change of both its attributes, a will-change
    // and a did-change, not as one pair for each attribute.
    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
    EXPECT_EQ(
        recorder->entries[1].attributes, names({ &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() }));

    support->undo->undo();
    // Undo puts back the very same unit object, not a copy of it, and the host lists of both units
    // follow.
    EXPECT_EQ(node->unitForRole(KXSizeUnitRole), old.get());
    EXPECT_EQ(old->hostNodes(), std::vector<KXNode*> { node.get() });
    EXPECT_TRUE(replacement->hostNodes().empty());

    // A new role registers no undo.
    support->undo->removeAllActions();
    support->undo->beginUndoGrouping();
    // Nothing held this role before, so there is no earlier unit for an undo to put back.
    node->injectUnitForRole(plat::make<KXNodeUnit>().get(), "Another Role");
    support->undo->endUndoGrouping();
    EXPECT_FALSE(support->undo->canUndo());
    node->removeAttributeObserver(recorder.get());
}

// Every route to a role's unit leads to the unit that holds the role now (the attribute table of
// the original kept the ejected unit).
TEST_F(NodeUnitsTest, AfterAReplacementEveryTableLeadsToTheNewUnit)
{
    auto node = KXNode::node<NodeTestSized>();
    auto old = plat::Ref<KXNodeUnit>(node->unitForRole(KXSizeUnitRole));
    EXPECT_EQ(node->unitForAttribute(&KXWidthAttribute::protocol()), old.get()); // the table is made
    // Asks for the size interface before the replacement and keeps the object alive, so that an
    // implementation tied to the old unit would show up in the checks below.
    plat::Ref<plat::Object> implementation(node->queryQuorInterface(KXMutableSizeAttributes::protocol()));
    ASSERT_TRUE(implementation);

    auto replacement = sizeUnit(7, 8);
    node->injectUnitForRole(replacement.get(), KXSizeUnitRole);
    EXPECT_EQ(node->unitForAttribute(&KXWidthAttribute::protocol()), replacement.get());
    EXPECT_EQ(node->unitForAttribute(&KXHeightAttribute::protocol()), replacement.get());
    auto* size = plat::query<KXSizeAttributes>(node.get());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->size(), (plat::Size { 7, 8 })); // the cached implementation follows the role
    // Writing has to follow the role as well as reading: the new size reaches the replacement,
    // while the ejected unit keeps its 0 by 0.
    plat::query<KXMutableSizeAttributes>(node.get())->setSize({ 9, 10 });
    EXPECT_EQ(replacement->size(), (plat::Size { 9, 10 }));
    EXPECT_EQ(plat::objectCast<KXSizeNodeUnit>(old.get())->size(), (plat::Size { 0, 0 }));
}

TEST_F(NodeUnitsTest, AnInterfaceServedTwiceIsRefused)
{
    auto node = KXNode::node<NodeTestSized>();
    // The node's size unit already serves the size interfaces, so a second unit offering them
    // under another role is refused. The refusal has to come before anything is stored: the role
    // stays empty and one unit remains.
    EXPECT_THROW(node->injectUnitForRole(sizeUnit(1, 1).get(), "Second Size"), plat::Exception);
    EXPECT_EQ(node->unitForRole("Second Size"), nullptr);
    EXPECT_EQ(node->unitEnumerator().size(), 1u);
}

TEST_F(NodeUnitsTest, AUnitSharedByThreeNodesAnnouncesEachChangeOnceThroughEach)
{
    auto unit = sizeUnit(10, 10);
    KXNode::NodeArray nodes;
    std::vector<plat::Ref<NodeTestRecorder>> recorders;
    // All three nodes hold the same unit, not copies, so one call to setSize concerns three hosts.
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(KXNode::node());
        nodes.back()->injectUnitForRole(unit.get(), KXSizeUnitRole);
        recorders.push_back(observeSize(nodes.back().get()));
    }
    EXPECT_EQ(unit->hostNodes().size(), 3u);
    // The width goes from 10 to 20 while the height stays 10, so only the width may be announced.
    unit->setSize({ 20, 10 });
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Two entries for each recorder, not six: a node announces the change for itself and does
        // not repeat it for the other hosts.
        ASSERT_EQ(recorders[i]->entries.size(), 2u);
        EXPECT_EQ(recorders[i]->entries[1].object, nodes[i].get());
        EXPECT_EQ(recorders[i]->entries[1].attributes, names({ &KXWidthAttribute::protocol() }));
        // The patch counter is back at rest after the change, so disabling and enabling were
        // balanced on each host.
        EXPECT_TRUE(nodes[i]->isGroupCardObjectsNotificationPatchForNodeDataEnabled());
        nodes[i]->removeAttributeObserver(recorders[i].get());
    }
}

TEST_F(NodeUnitsTest, UnitEqualityAndCopies)
{
    // Two separate units are equal when their sizes are; one dimension that differs, 6 against 7,
    // is enough to make them unequal.
    auto a = sizeUnit(5, 6), b = sizeUnit(5, 6);
    EXPECT_TRUE(a->isQuorEqual(b.get()));
    b->setSize({ 5, 7 });
    EXPECT_FALSE(a->isQuorEqual(b.get()));

    auto base = plat::make<KXNodeUnit>();
    auto baseCopy = plat::staticCast<KXNodeUnit>(base->copyObject());
    EXPECT_TRUE(baseCopy->UID()->isEqual(base->UID())); // a base unit's copy keeps the UID
    auto sizeCopy = plat::staticCast<KXSizeNodeUnit>(a->copyObject());
    // A size unit's copy takes the size along but gets a UID of its own, unlike the copy of a base
    // unit.
    EXPECT_FALSE(sizeCopy->UID()->isEqual(a->UID()));
    EXPECT_EQ(sizeCopy->size(), a->size());
}

// MARK: The size unit

TEST_F(NodeUnitsTest, SizeChangesAreAnnouncedPerDimensionBeyondTheTolerance)
{
    struct Case {
        plat::Size to;
        std::vector<std::string> announced; // empty: nothing happens
    };
    // Each row starts from 100 by 50. A step of 0.00005 counts as no change and a step of 0.02
    // does. Each dimension is judged separately, so 100 by 49 names the height alone.
    const Case cases[] = {
        { { 100.00005, 50 }, {} },
        { { 100.02, 50 }, names({ &KXWidthAttribute::protocol() }) },
        { { 100, 49 }, names({ &KXHeightAttribute::protocol() }) },
        { { 101, 51 }, names({ &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() }) },
    };
    for (const Case& c : cases) {
        auto node = KXNode::node<NodeTestSized>();
        auto* unit = plat::objectCast<KXSizeNodeUnit>(node->unitForRole(KXSizeUnitRole));
        // Set before the recorder is attached, so the step to the starting size is not among the
        // entries.
        unit->setSize({ 100, 50 });
        auto recorder = observeSize(node.get());
        unit->setSize(c.to);
        if (c.announced.empty()) {
            EXPECT_TRUE(recorder->entries.empty());
            // A change within the tolerance is dropped altogether: the width stays 100 and does
            // not become 100.00005 unannounced.
            EXPECT_EQ(unit->size(), (plat::Size { 100, 50 }));
        } else {
            ASSERT_EQ(recorder->entries.size(), 2u);
            // The will-change entry already names just the dimensions that are going to differ.
            EXPECT_EQ(recorder->entries[0].attributes, c.announced);
            EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);
        }
        node->removeAttributeObserver(recorder.get());
    }
}

TEST_F(NodeUnitsTest, CardSizesAreWholeNumbers)
{
    auto card = KXNode::node<KXCard>();
    auto* unit = plat::objectCast<KXSizeNodeUnit>(card->unitForRole(KXSizeUnitRole));
    // On a card each dimension is rounded to the nearest whole number, with the half going up:
    // 99.5 becomes 100 and 20.4 becomes 20.
    unit->setSize({ 99.5, 20.4 });
    EXPECT_EQ(unit->size(), (plat::Size { 100, 20 }));
    // Text takes the same rounding as setSize, so 10.6 and 3.2 become 11 and 3.
    unit->setSizeAsString("{10.6, 3.2}");
    EXPECT_EQ(unit->size(), (plat::Size { 11, 3 }));
    EXPECT_EQ(unit->sizeAsString(), "{11, 3}");

    // A unit without a card keeps its fractions, and the text it writes is the text it read. That
    // text is also what goes into its dictionary.
    auto loose = plat::make<KXSizeNodeUnit>();
    loose->setSizeAsString("{10.5, 3.25}");
    EXPECT_EQ(loose->sizeAsString(), "{10.5, 3.25}");
    EXPECT_EQ(extraDictionaryRepresentation(loose.get())["sizeAsString"], plat::Value("{10.5, 3.25}"));
}

TEST_F(NodeUnitsTest, SizeTextReadsEachNumberOnce)
{
    // The tolerant reading takes the first two numbers, whatever stands around them. A number a
    // float cannot hold is still one number (read as 0): its exponent is never read as the next.
    struct Case {
        // "{7}" has no second number, so the height is 0. 1e39 is above the largest float and
        // 1e-50 is below the smallest, yet each uses up its place: in "{1e39, 7}" the 7 stays the
        // height. Signed inf and nan use up a place in the same way.
        const char* text;
        plat::Size size;
    } cases[] = {
        { "{10.5, 3}", { 10.5, 3 } },
        { "size 2 by +3", { 2, 3 } },
        { "{7}", { 7, 0 } },
        { "{1e39, 0}", { 0, 0 } },
        { "{1e39, 7}", { 0, 7 } },
        { "{-1e39, 7}", { 0, 7 } },
        { "{1e-50, 5}", { 0, 5 } },
        { "{4, 1e400}", { 4, 0 } },
        { "{-inf, 3}", { 0, 3 } },
        { "{+nan, 3}", { 0, 3 } },
    };
    for (const Case& c : cases) {
        auto unit = plat::make<KXSizeNodeUnit>();
        unit->setSizeAsString(c.text);
        EXPECT_EQ(unit->size(), c.size) << c.text;
    }
}

TEST_F(NodeUnitsTest, UndoingASizeChangeRestoresAndAnnouncesIt)
{
    auto support = plat::make<NodeTestSupport>();
    auto node = KXNode::rootNodeWithChildrenSupport<NodeTestSized>({}, support.get());
    auto* size = plat::query<KXMutableSizeAttributes>(node.get());
    ASSERT_NE(size, nullptr);
    support->undo->beginUndoGrouping();
    // The node starts at 0 by 0, so that is the size the undo has to bring back.
    size->setSize({ 40, 30 });
    support->undo->endUndoGrouping();
    EXPECT_EQ(support->undo->undoActionName(), "Change Size");

    // Attached only now, so the two entries counted below come from the undo alone: it announces
    // like an ordinary change.
    auto recorder = observeSize(node.get());
    support->undo->undo();
    EXPECT_EQ(size->size(), (plat::Size { 0, 0 }));
    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
    EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);
    EXPECT_TRUE(support->undo->canRedo());
    EXPECT_EQ(size->defaultSize(), size->size()); // no natural size: the size itself
    node->removeAttributeObserver(recorder.get());
}

TEST_F(NodeUnitsTest, ADetachedSizeUnitChangesSilentlyWithoutUndo)
{
    auto unit = plat::make<KXSizeNodeUnit>();
    // With no host node there is no undo manager to be found, and setSize has to work without one.
    EXPECT_EQ(unit->undoManager(), nullptr);
    unit->setSize({ 3, 4 });
    EXPECT_EQ(unit->size(), (plat::Size { 3, 4 }));
}
