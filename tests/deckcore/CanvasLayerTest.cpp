// Composite canvas layers: order of drawing and hit testing, how sublayers join and leave a
// running tree, and named sublayers.
#include "CanvasTestDoubles.h"
#include "deckcore/canvas/KXNamedSublayersCanvasLayer.h"

#include <gtest/gtest.h>

using namespace canvastest;
using plat::Ref;

// The doubles from the shared header are defined here, once. The other tests that include the
// header use them without repeating these macros.
QUOR_DEFINE_CLASS(canvastest::Context, "CanvasTestContext")
QUOR_DEFINE_CLASS(canvastest::Leaf, "CanvasTestLeaf")

namespace {

// A root that runs in a window: context, represented object, and the view's mount notification.
struct RunningTree {
    Ref<Context> context = plat::make<Context>();
    Ref<plat::Object> card = plat::make<plat::Object>();
    Ref<KXGenericRootCanvasLayer> root = plat::make<KXGenericRootCanvasLayer>();
    RunningTree()
    {
        // Context and represented object together make the root run. The mounted notification
        // posted after them takes it on to running in the window.
        root->setContext(context.get());
        root->setRepresentedObject(card.get());
        context->postMounted();
    }
    // Members are destroyed after this body, so the context and its view still exist while the
    // root lets go of them.
    ~RunningTree() { root->setContext(nullptr); }
};

TEST(CanvasComposite, WithoutSublayersNothingIsHitAndTheInfoIsCleared)
{
    auto composite = plat::make<KXCompositeCanvasLayer>();
    // Starts as a real object, so the null check below proves that a miss resets it.
    KXCanvasHitTestInfo info = plat::make<plat::Object>();
    EXPECT_EQ(
        composite->hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo({ 1, 1 }, true, 1, 0, &info),
        nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(composite->boundingRectOccupiedByLayer(), plat::Rect());
    EXPECT_FALSE(composite->handleMouseDownAtPointEventHitTestInfo({ 1, 1 }, nullptr, nullptr));
    EXPECT_FALSE(composite->handleMouseUpAtPointEventHitTestInfo({ 1, 1 }, nullptr, nullptr));
}

TEST(CanvasComposite, TheHigherIndexWinsHitsAndMouseAndIndexZeroDrawsFirst)
{
    Journal journal;
    auto composite = plat::make<KXCompositeCanvasLayer>();
    // The bottom leaf spans 0 to 50 and the top one 20 to 70, so 30,30 is in both and 5,5 in the
    // bottom one alone.
    auto bottom = plat::make<Leaf>("bottom", &journal, plat::Rect(0, 0, 50, 50));
    auto top = plat::make<Leaf>("top", &journal, plat::Rect(20, 20, 50, 50));
    composite->addSublayer(bottom.get());
    composite->addSublayer(top.get());

    KXCanvasHitTestInfo info;
    EXPECT_EQ(
        composite->hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo({ 30, 30 }, true, 1, 0, &info),
        top.get());
    // Each leaf makes its own info object, so its identity tells which leaf filled in the result.
    EXPECT_EQ(info, top->info);
    EXPECT_EQ(
        composite->hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo({ 5, 5 }, true, 1, 0, &info),
        bottom.get());
    EXPECT_EQ(info, bottom->info);
    // The bounding rectangle takes in both; an empty sublayer adds nothing.
    composite->addSublayerAtIndex(plat::make<Leaf>("empty", nullptr).get(), 0);
    // The union runs from 0 to 70 (20 + 50) on both axes. The leaf added at index 0 has no hit
    // rectangle and a null journal, so it also stays out of the entries compared below.
    EXPECT_EQ(composite->boundingRectOccupiedByLayer(), plat::Rect(0, 0, 70, 70));

    journal.clear();
    // The top leaf declines and the bottom one accepts, so the event has to pass through both
    // before it counts as handled.
    bottom->takesMouse = true;
    top->takesMouse = false;
    EXPECT_TRUE(composite->handleMouseDownAtPointEventHitTestInfo({ 30, 30 }, nullptr, nullptr));
    composite->renderRect({ 0, 0, 100, 100 });
    // The mouse goes from the highest index down, drawing from the lowest up. The entries say
    // "other info" because null was passed in place of the leaf's own object.
    EXPECT_EQ(journal,
        (Journal { "top mouseDown other info", "bottom mouseDown other info", "bottom renderRect", "top renderRect" }));
}

TEST(CanvasComposite, ASublayerJoinsARunningTreeStartingAndLeavesStoppingBeforeItsParentIsCleared)
{
    RunningTree tree;
    ASSERT_TRUE(tree.root->isRunning());
    ASSERT_TRUE(tree.root->isRunningInWindow());
    auto middle = plat::make<KXCompositeCanvasLayer>();
    // The middle layer is empty when it joins and runs in the window at once, so the leaf added to
    // it next has to catch up with the whole state in one step.
    tree.root->addSublayer(middle.get());
    EXPECT_TRUE(middle->isRunningInWindow());
    EXPECT_EQ(middle->rootLayer(), tree.root.get());

    Journal journal;
    auto leaf = plat::make<Leaf>("leaf", &journal);
    middle->addSublayer(leaf.get());
    // The parent link is set between the will-change and did-change notes. Running starts once
    // context and object are in place, then running in the window, and the redraw comes last.
    EXPECT_EQ(journal,
        (Journal { "leaf contextWillChange (no parent)", "leaf representedObjectWillChange (no parent)",
            "leaf contextDidChange (parent)", "leaf representedObjectDidChange (parent)",
            "leaf didStartRunning (parent)", "leaf didStartRunningInWindow (parent)", "leaf invalidateDisplay" }));
    EXPECT_EQ(leaf->context(), tree.context.get());
    EXPECT_EQ(leaf->representedObject(), tree.card.get());

    journal.clear();
    middle->removeSublayer(leaf.get());
    // Leaving begins with the redraw. Running in the window stops before running does, both while
    // the parent is still linked, and the link is cut between the will-change and did-change
    // notes.
    EXPECT_EQ(journal,
        (Journal { "leaf invalidateDisplay", "leaf willStopRunningInWindow (parent)", "leaf willStopRunning (parent)",
            "leaf contextWillChange (parent)", "leaf representedObjectWillChange (parent)",
            "leaf contextDidChange (no parent)", "leaf representedObjectDidChange (no parent)" }));
    EXPECT_FALSE(leaf->isRunning());
    EXPECT_EQ(middle->numberOfSublayers(), 0u);
}

TEST(CanvasComposite, RemovingALayerThatIsNoSublayerChangesNothing)
{
    Journal journal;
    auto composite = plat::make<KXCompositeCanvasLayer>();
    auto other = plat::make<KXCompositeCanvasLayer>();
    auto mine = plat::make<Leaf>("mine", nullptr);
    auto stranger = plat::make<Leaf>("stranger", &journal);
    // This leaf has no journal, so an entry found later can come only from one of the other two.
    composite->addSublayer(mine.get());
    // The stranger has a parent of its own, so a wrong removal would show as a lost link or as a
    // journal entry.
    other->addSublayer(stranger.get());
    journal.clear();

    composite->removeSublayer(stranger.get());
    // Index 0 exists but holds another layer. Layer and index have to match, so nothing is
    // removed.
    composite->removeSublayerAtIndex(stranger.get(), 0);
    composite->removeSublayerAtIndex(7);
    composite->removeSublayer(nullptr);
    // Nor is a layer added beyond the top.
    auto beyond = plat::make<Leaf>("beyond", &journal);
    // With one sublayer present, index 5 would leave a gap. The call is ignored before the layer
    // gets a parent or a notification.
    composite->addSublayerAtIndex(beyond.get(), 5);
    EXPECT_EQ(beyond->parentLayer(), nullptr);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(stranger->parentLayer(), other.get());
    EXPECT_EQ(composite->numberOfSublayers(), 1u);
    EXPECT_EQ(composite->indexOfSublayer(stranger.get()), KXCanvasNotFound);

    // Removing all has to cut the parent link of the removed layer too, not just empty the list.
    composite->removeAllSublayers();
    EXPECT_EQ(composite->numberOfSublayers(), 0u);
    EXPECT_EQ(mine->parentLayer(), nullptr);
}

TEST(CanvasComposite, ReorderingRedrawsFromTheFirstChangedIndexUp)
{
    Journal journal;
    auto composite = plat::make<KXCompositeCanvasLayer>();
    auto a = plat::make<Leaf>("a", &journal), b = plat::make<Leaf>("b", &journal), c = plat::make<Leaf>("c", &journal);
    for (auto* leaf : { a.get(), b.get(), c.get() }) composite->addSublayer(leaf);
    // Joining writes entries of its own, so they are dropped before the reordering is watched.
    journal.clear();
    // The order is the same, so there is no first changed index and nothing is redrawn.
    composite->setReorderedSublayers({ a, b, c });
    EXPECT_TRUE(journal.empty());
    // Index 0 is the first to change, so the redraw covers all three in their new order. The leaf
    // c is included although it keeps index 2.
    composite->setReorderedSublayers({ b, a, c });
    EXPECT_EQ(journal, (Journal { "b invalidateDisplay", "a invalidateDisplay", "c invalidateDisplay" }));
    EXPECT_EQ(composite->sublayerAtIndex(0), b.get());
}

TEST(CanvasComposite, AFreedCompositeLeavesNoParentLinkBehind)
{
    // Held outside the inner scope, so the leaf outlives its composite and its links can be
    // checked afterwards.
    auto leaf = plat::make<Leaf>("leaf", nullptr);
    {
        auto composite = plat::make<KXCompositeCanvasLayer>();
        composite->addSublayer(leaf.get());
        EXPECT_NE(leaf->parentLayer(), nullptr);
    }
    EXPECT_EQ(leaf->parentLayer(), nullptr);
    EXPECT_EQ(leaf->context(), nullptr);
}

TEST(CanvasNamedSublayers, DisabledSublayersComeBackAsTheSameObjectInSupportedOrder)
{
    // Maps each identifier to the class its sublayer is made from.
    KXNamedSublayersCanvasLayer::SublayerFactory factory { { "grid", &Leaf::classObject() },
        { "items", &Leaf::classObject() }, { "tools", &Leaf::classObject() } };
    // Written in a different order from the supported list, to show that the list decides the
    // index.
    KXNamedSublayersCanvasLayer::IdentifierSet enabled { "tools", "grid", "items" };
    auto named = plat::make<KXNamedSublayersCanvasLayer>(
        std::vector<std::string> { "grid", "items", "tools" }, &enabled, factory);
    ASSERT_EQ(named->numberOfSublayers(), 3u);
    // The test's own reference keeps the object alive, so comparing addresses after disabling is
    // meaningful.
    Ref<KXCanvasSublayer> items(named->enabledSublayerForIdentifier("items"));
    EXPECT_EQ(named->sublayerAtIndex(1), items.get());

    named->disableSublayerForIdentifier("items");
    EXPECT_EQ(named->numberOfSublayers(), 2u);
    EXPECT_EQ(items->parentLayer(), nullptr);
    // A disabled sublayer has left the tree but can still be looked up, and it is the same object.
    EXPECT_EQ(named->sublayerForIdentifier("items"), items.get());
    named->enableSublayerForIdentifier("items");
    // It returns to index 1, between "grid" and "tools", and is not appended at the end.
    EXPECT_EQ(named->sublayerAtIndex(1), items.get());
    EXPECT_EQ(items->parentLayer(), named.get());

    // Setting the same identifiers changes nothing; following the (empty) defaults removes all.
    named->setEnabledSublayerIdentifiers(&enabled);
    EXPECT_EQ(named->numberOfSublayers(), 3u);
    // A null set means "follow the defaults", which differs from an empty set: the defaults set
    // further down take effect because of this call.
    named->setEnabledSublayerIdentifiers(nullptr);
    EXPECT_EQ(named->numberOfSublayers(), 0u);
    // The three removed sublayers are kept aside and not discarded.
    EXPECT_EQ(named->disabledSublayers().size(), 3u);
    // Defaults now drive the tree, in supported order.
    named->setDefaultSublayerIdentifiers({ "tools", "grid" });
    // The defaults were given as "tools", "grid" and come back as "grid", "tools". Setting them
    // was enough; no enable call was needed.
    EXPECT_EQ(named->enabledSublayerIdentifiers(), (KXNamedSublayersCanvasLayer::IdentifierSet { "grid", "tools" }));
    EXPECT_EQ(named->sublayerAtIndex(0), named->enabledSublayerForIdentifier("grid"));
}

TEST(CanvasNamedSublayers, AnIdentifierNeverEnabledGetsItsSublayerOnceKeptAside)
{
    KXNamedSublayersCanvasLayer::SublayerFactory factory { { "grid", &Leaf::classObject() } };
    // The null set puts the layer on its defaults, and none are set yet, so it starts without
    // sublayers. "unknown" is supported but has no entry in the factory.
    auto named
        = plat::make<KXNamedSublayersCanvasLayer>(std::vector<std::string> { "grid", "unknown" }, nullptr, factory);
    // Asking for the sublayer makes it without adding it to the tree. The second request has to
    // return the same object.
    KXCanvasSublayer* grid = named->sublayerForIdentifier("grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(named->sublayerForIdentifier("grid"), grid);
    EXPECT_EQ(named->numberOfSublayers(), 0u);
    named->enableSublayerForIdentifier("grid");
    // Enabling uses the object that was kept aside and does not make another.
    EXPECT_EQ(named->sublayerAtIndex(0), grid);
    // No class for the identifier: nothing is made or added.
    named->enableSublayerForIdentifier("unknown");
    EXPECT_EQ(named->numberOfSublayers(), 1u);
}

} // namespace
