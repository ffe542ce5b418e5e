// Renderers, render delegates, group layers and visualizations working together.
#include "RenderTestSupport.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

namespace {

// Counts each kind of notification on its own, so a test can tell one combined report from several
// separate ones. Layers are given its bare address, so a test takes it off again before it goes
// out of scope.
struct CountingObserver : KXRenderLayerObserver {
    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { ++attributes; }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*) override { ++mask; }
    void renderLayerDidChangeBoundingRegion(KXRenderLayer*) override { ++bounds; }
    void renderLayerWantsToReexpand(KXRenderLayer*) override { ++reexpand; }
    int attributes = 0, mask = 0, bounds = 0, reexpand = 0;
};

// The lambda keeps its own Ref to root, so the layer lives as long as the tree function does. It
// ignores the options, so each build gets the same layer and its draw count runs on across passes.
plat::Ref<RenderTestVisualization> visualizationOf(plat::Object* object, plat::Ref<KXRenderLayer> root)
{
    auto visualization = plat::make<RenderTestVisualization>(object, &KXPlayerVisualization::protocol());
    visualization->tree = [root](const plat::Value&) { return root; };
    return visualization;
}

} // namespace

TEST(RenderTrees, GroupsHoldAtMostTheirCapacity)
{
    plat::AutoreleasePool pool;
    // The second argument is the capacity, here 2. The groups made without it below take three and
    // ten sublayers.
    auto group = plat::make<KXGenericGroupRenderLayer>(nullptr, 2);
    auto a = plat::make<RenderTestLayer>(nullptr), b = plat::make<RenderTestLayer>(nullptr),
         c = plat::make<RenderTestLayer>(nullptr);
    group->addRenderSublayer(a.get(), "A", false, false);
    // A null layer is passed over without an exception and takes no place: A and B both still fit
    // afterwards.
    group->addRenderSublayer(nullptr, "none", false, false);
    group->addRenderSublayer(b.get(), "", false, false); // no role: nothing added
    group->addRenderSublayer(b.get(), "B", false, false);
    // The group now holds A and B. The refusal has to leave these two in place, which the count
    // after the catch checks.
    try {
        group->addRenderSublayer(c.get(), "C", false, false);
        ADD_FAILURE() << "a third sublayer was accepted";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.name(), plat::RangeException);
        EXPECT_EQ(e.reason(), "Trying to add sub-layer beyond layer's capacity.");
    }
    EXPECT_EQ(group->renderSublayerCount(), 2u);
    // Replacing works in a full group because the count stays at 2. The empty role keeps the role
    // already at that index, so c goes in under "B", where an empty role given when adding means
    // that nothing is added.
    group->replaceRenderSublayerAtIndex(1, c.get(), "", false, false);
    EXPECT_EQ(group->renderSublayerAtIndex(1), c.get());
    EXPECT_EQ(group->roleOfRenderSublayerAtIndex(1), "B");

    auto source = plat::make<KXGenericGroupRenderLayer>(nullptr);
    for (auto* layer : { a.get(), b.get(), c.get() }) source->addRenderSublayer(layer, "X", false, false);
    auto small = plat::make<KXGenericGroupRenderLayer>(nullptr, 2);
    // Three layers do not fit a capacity of 2, and the range is refused as a whole: the count
    // stays 0 instead of stopping at 2 after a partial copy.
    EXPECT_THROW(small->addRenderSublayersFromRenderLayerRange(source.get(), 0, 3), plat::Exception);
    EXPECT_EQ(small->renderSublayerCount(), 0u);
    // Indexes past the list raise instead of writing past it.
    EXPECT_THROW(small->removeRenderSublayerAtIndex(5), plat::Exception);
    // The group is empty, so index 3 would leave a gap before the new sublayer.
    EXPECT_THROW(small->insertRenderSublayerAtIndex(a.get(), 3, "A", false, false), plat::Exception);
    // Reading past the end is milder than changing there: it answers null and does not raise.
    EXPECT_EQ(small->renderSublayerAtIndex(7), nullptr);
}

// Changes made between begin and end are held back and reported as one notification of each kind,
// however many sublayers were added.
TEST(RenderTrees, AnOperationGroupReportsOnceAtItsEnd)
{
    plat::AutoreleasePool pool;
    auto group = plat::make<KXGenericGroupRenderLayer>(nullptr);
    // Asks for the region before the observer is attached, so nothing this first calculation may
    // report gets into the counts.
    group->boundingRegion();
    CountingObserver observer;
    group->addObserver(&observer);
    std::vector<plat::Ref<RenderTestObject>> objects;
    std::vector<plat::Ref<RenderTestLayer>> layers;
    group->beginRenderSublayersOperationGroup();
    for (int i = 0; i < 10; ++i) {
        // Ten squares of 10 by 10 stand side by side, the first at x = 0 and the last at x = 90,
        // so together they cover 0 to 100.
        objects.push_back(renderTestObject({ 10, 10 }, { double(i * 10), 0 }));
        layers.push_back(plat::make<RenderTestLayer>(objects.back().get()));
        group->addRenderSublayer(layers.back().get(), KXSubobjectRootRenderLayerRole, true, false);
        // The sum is checked on each pass, so a notification that slipped out early is caught at
        // the sublayer that caused it.
        EXPECT_EQ(observer.attributes + observer.mask + observer.bounds, 0);
    }
    group->endRenderSublayersOperationGroup();
    EXPECT_EQ(observer.attributes, 1);
    EXPECT_EQ(observer.mask, 1);
    EXPECT_EQ(observer.bounds, 1);
    EXPECT_TRUE(plat::rectEqualToRect(group->boundingRegion()->boundingRect(), { 0, 0, 100, 10 }));
    // Moving an object drops the group's region through its geometry link.
    plat::query<KXMutableGeometryAttributes>(objects[9].get())
        ->setAffineTransform(plat::transformMakeTranslation(200, 0));
    // The move happens outside an operation group, so it is reported at once: one report from the
    // end of the group and one from here make 2.
    EXPECT_EQ(observer.bounds, 2);
    // The new transform replaces the old translation and is not added to it. The last square now
    // spans 200 to 210, and the bounding rectangle takes in the gap left from 90 to 200.
    EXPECT_TRUE(plat::rectEqualToRect(group->boundingRegion()->boundingRect(), { 0, 0, 210, 10 }));
    // The observer was declared after the group and is destroyed before it, so it has to be taken
    // off while both exist.
    group->removeObserver(&observer);
}

// A sublayer added as the root of a subobject is moved by its object's transform, both when the
// group works out its bounds and when it hands a region down to be drawn.
TEST(RenderTrees, RootSublayersDrawInTheirObjectsCoordinates)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 5, 5 }, { 10, 20 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    auto group = plat::make<KXGenericGroupRenderLayer>(nullptr);
    group->addRenderSublayer(layer.get(), KXSubobjectRootRenderLayerRole, true, false);
    EXPECT_TRUE(plat::rectEqualToRect(group->boundingRegion()->boundingRect(), { 10, 20, 5, 5 }));

    auto bitmap = renderTestBitmap(30, 30);
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // The clip leaves a single pixel open although the object is 5 by 5, so the pixel checks
        // below can tell clipped from unclipped drawing.
        bitmap->clipToRect({ 10, 20, 1, 1 });
        group->drawRegionWithDelegate(KXRegion::regionWithRect({ 10, 20, 1, 1 }).get(), nullptr);
    }
    // The group was asked for (10, 20) in its own coordinates. Taking off the object's translation
    // of (10, 20) gives the layer (0, 0), with the size unchanged.
    EXPECT_TRUE(plat::rectEqualToRect(layer->lastRegion, { 0, 0, 1, 1 }));
    // Device (10, 20) is row 30 - 1 - 20 from the top of memory.
    const auto* pixels = static_cast<const uint8_t*>(bitmap->data());
    // This is row 9, at byte 10 * 4 + 2 = 42 of the row: four bytes a pixel, of which the third is
    // looked at.
    EXPECT_EQ(pixels[(30 - 1 - 20) * bitmap->bytesPerRow() + 10 * 4 + 2], 255);
    // One unit higher, at y = 21, is row 8. The object covers it, but the clip does not, so it
    // stays 0.
    EXPECT_EQ(pixels[(30 - 1 - 21) * bitmap->bytesPerRow() + 10 * 4 + 2], 0);

    // A region outside every sublayer draws nothing but is still reported as rendered.
    layer->draws = 0;
    // The object ends at (15, 25), so nothing of it meets this region. The delegate may be null,
    // as in the drawing above.
    group->drawRegionWithDelegate(KXRegion::regionWithRect({ 100, 100, 1, 1 }).get(), nullptr);
    EXPECT_EQ(layer->draws, 0);
}

TEST(RenderTrees, DrawablesAndControllersDecideWhatIsDrawnAndCached)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto object = renderTestObject({ 10, 10 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    auto visualization = visualizationOf(object.get(), layer);
    // The visualization does not keep its renderers alive, so the Ref has to hold this one through
    // all the passes below.
    plat::Ref<KXGenericRenderer> renderer = visualization->queryRenderer();
    auto bitmap = renderTestBitmap(20, 20);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    // Larger than the 10 by 10 object, so the whole layer lies inside each pass.
    auto region = KXRegion::regionWithRect({ 0, 0, 20, 20 });

    RenderTestDrawable refusing;
    refusing.refuseEmptyPath = true;
    // The drawable's refusal stops the pass before the layer is reached, and such a pass is not
    // reported to the drawable as rendered either.
    renderer->drawRegionWithDelegate(region.get(), KXGenericRenderDelegate::delegateWithDrawable(&refusing).get());
    EXPECT_EQ(layer->draws, 0);
    EXPECT_EQ(refusing.rendered, 0);

    // Left to itself a delegate makes no cache...
    RenderTestDrawable drawable;
    auto delegate = KXGenericRenderDelegate::delegateWithDrawable(&drawable);
    renderer->drawRegionWithDelegate(region.get(), delegate.get());
    EXPECT_EQ(layer->draws, 1);
    EXPECT_TRUE(layer->sharedRenderCaches().empty());
    EXPECT_EQ(drawable.drawn, 1);
    EXPECT_EQ(drawable.rendered, 1);
    // ...but uses the caches the layer shares.
    plat::Ref<KXRenderCache> shared;
    // Making the shared cache draws the layer once, which takes its count from 1 to 2 before the
    // next pass begins.
    ASSERT_TRUE(layer->cacheRenderingInRegion(layer->boundingRegion(), {}, nullptr, 0, nullptr, false, true, &shared));
    // This pass is served from the shared cache, so the count stays at 2. Drawing the layer
    // directly would make it 3.
    renderer->drawRegionWithDelegate(region.get(), delegate.get());
    EXPECT_EQ(layer->draws, 2) << "the cache's own making draws once";
    EXPECT_EQ(layer->sharedRenderCaches().size(), 1u);

    // With a controller of its own the delegate caches, then draws from the cache.
    auto other = plat::make<RenderTestLayer>(object.get());
    auto cachingVisualization = visualizationOf(object.get(), other);
    plat::Ref<KXGenericRenderer> cachingRenderer = cachingVisualization->queryRenderer();
    auto cachingDelegate = KXGenericRenderDelegate::delegateWithDrawable(&drawable);
    auto controller = plat::make<KXGenericRenderCacheController>();
    cachingDelegate->setRenderCacheController(controller.get());
    cachingRenderer->drawRegionWithDelegate(region.get(), cachingDelegate.get());
    // The first of the two passes makes the cache, which costs the one draw. The second finds it
    // with the controller, so the count stays at 1 and only one cache is held.
    cachingRenderer->drawRegionWithDelegate(region.get(), cachingDelegate.get());
    EXPECT_EQ(other->draws, 1);
    EXPECT_EQ(controller->heldRenderCacheCount(), 1u);
}

namespace {

// Lets a test choose the value quorIdentifier() returns, so two objects can differ in exactly the
// bits that matter to it.
class IdentityStandIn : public plat::Object {
public:
    explicit IdentityStandIn(uintptr_t identity)
        : identity_(identity)
    {
    }
    uintptr_t quorIdentifier() const override { return identity_; }

private:
    uintptr_t identity_;
};

// Builds the options dictionary that names the objects to leave out. The array keeps the order of
// the arguments, which lets a test pass the same objects in two orders.
plat::Value ignoring(std::initializer_list<plat::Object*> objects)
{
    plat::Array array;
    for (plat::Object* object : objects) array.emplace_back(object);
    return plat::Value::dict({ { KXIgnoredSubobjectsVisualizationOption, plat::Value(array) } });
}

} // namespace

TEST(RenderTrees, VisualizationsShareLayersAndRenderersByWhatMatters)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 10, 10 });
    auto editor = plat::make<RenderTestVisualization>(object.get(), &KXEditorVisualization::protocol());
    auto player = plat::make<RenderTestVisualization>(object.get(), &KXPlayerVisualization::protocol());
    auto precreate
        = [&](const plat::Value&) -> plat::Ref<KXRenderLayer> { return plat::make<RenderTestLayer>(object.get()); };
    // The editor's call makes the layer. The player's call with the same identifier gets that one
    // back, although precreate would have made a new one: layers are shared across the
    // visualizations of one object.
    KXRenderLayer* fromEditor = editor->renderLayerWithIdentifier("Content", precreate, {});
    KXRenderLayer* fromPlayer = player->renderLayerWithIdentifier("Content", precreate, {});
    EXPECT_EQ(fromEditor, fromPlayer);
    EXPECT_TRUE(player->conformsToProtocol(KXVisualization::protocol()));
    EXPECT_FALSE(player->conformsToProtocol(KXEditorVisualization::protocol()));
    // An identifier with the protocol's name appended is a different key, so it does not lead to
    // the shared "Content" layer.
    EXPECT_NE(player->renderLayerWithIdentifier("Content-KXPlayerVisualization", precreate, {}), fromEditor);

    auto one = plat::make<RenderTestObject>(), two = plat::make<RenderTestObject>();
    plat::Ref<KXGenericRenderer> first
        = player->queryRendererWithVisualizationOptions(ignoring({ one.get(), two.get() }));
    // The same two objects in the other order lead to the same renderer, so the ignored objects
    // count as a set.
    EXPECT_EQ(player->queryRendererWithVisualizationOptions(ignoring({ two.get(), one.get() })).get(), first.get());
    // Leaving one object out changes what is drawn, so it has to lead to another renderer.
    EXPECT_NE(player->queryRendererWithVisualizationOptions(ignoring({ one.get() })).get(), first.get());

    // Identities that differ only above 32 bits are different objects.
    if constexpr (sizeof(uintptr_t) == 8) {
        // Both identities have 1 in their low 32 bits and differ only above them (1 against 2). An
        // identifier built from the low half alone would be the same for both.
        auto low = plat::make<IdentityStandIn>(uintptr_t(0x100000001));
        auto high = plat::make<IdentityStandIn>(uintptr_t(0x200000001));
        EXPECT_NE(KXGenericVisualization::KXGenericVisualization_rendererIdentifierForVisualizationOptions(
                      ignoring({ low.get() })),
            KXGenericVisualization::KXGenericVisualization_rendererIdentifierForVisualizationOptions(
                ignoring({ high.get() })));
    }
    // A renderer released by everyone is gone; the next query makes a new one.
    size_t living = player->existingRenders().size();
    // Drops the Ref held here. The count was taken just before, so other renderers still alive do
    // not affect the comparison.
    first = nullptr;
    EXPECT_EQ(player->existingRenders().size(), living - 1);
}

// The outer visualization's tree function fills its root from the inner one. The root's operation
// group stays open for the whole build, so observers hear nothing until the build has ended.
TEST(RenderTrees, ABuildKeepsEveryExpandableLayerInOneOperationGroup)
{
    plat::AutoreleasePool pool;
    auto card = renderTestObject({ 100, 100 });
    auto object = renderTestObject({ 10, 10 }, { 5, 5 });
    auto inner = plat::make<RenderTestVisualization>(object.get(), &KXPlayerVisualization::protocol());
    auto objectLayer = plat::make<RenderTestLayer>(object.get());
    inner->tree = [&](const plat::Value&) { return plat::Ref<KXRenderLayer>(objectLayer); };
    auto outer = plat::make<RenderTestVisualization>(card.get(), &KXPlayerVisualization::protocol());
    CountingObserver observer;
    outer->tree = [&](const plat::Value& options) -> plat::Ref<KXRenderLayer> {
        // The observer's counts run on from one build to the next, so silence is measured against
        // the value at the start of this build, not against 0.
        const int before = observer.attributes + observer.bounds;
        // The function given here makes the group on the first build. The second build gets the
        // same group back through its identifier.
        KXGenericGroupRenderLayer* root = outer->expandableRenderLayerWithIdentifier(
            "Root", [&](const plat::Value&) { return plat::make<KXGenericGroupRenderLayer>(card.get()); }, options);
        root->addObserver(&observer);
        auto path = plat::make<KXIndexPath>();
        inner->expandRenderLayerTreeWithRootFromRenderLayerAtPath(root, path.get(), options);
        // Expanding twice at the same path adds the object's layer a second time, which gives the
        // count of 2 below.
        inner->expandRenderLayerTreeWithRootFromRenderLayerAtPath(root, path.get(), options);
        EXPECT_EQ(observer.attributes + observer.bounds, before) << "still inside the build";
        return plat::Ref<KXRenderLayer>(root);
    };
    plat::Ref<KXRenderLayer> tree = outer->buildRenderLayerTreeWithVisualizationOptions({});
    EXPECT_EQ(tree->renderSublayerCount(), 2u);
    // Two expansions inside one build still reach the observer as a single report.
    EXPECT_EQ(observer.attributes, 1);
    // A second build reuses the layer, refilled.
    plat::Ref<KXRenderLayer> again = outer->buildRenderLayerTreeWithVisualizationOptions({});
    EXPECT_EQ(again.get(), tree.get());
    // Still 2, not 4: the reused group is emptied before the tree function fills it again.
    EXPECT_EQ(again->renderSublayerCount(), 2u);
    tree->removeObserver(&observer);
}

TEST(RenderTrees, GroupsCombineTheirSublayersAnswers)
{
    plat::AutoreleasePool pool;
    auto first = plat::make<RenderTestLayer>(nullptr), second = plat::make<RenderTestLayer>(nullptr);
    auto far = plat::make<RenderTestLayer>(nullptr);
    // Starts at 100 in both directions, well outside the 20 by 20 region asked about below.
    far->frame = { 100, 100, 10, 10 };
    first->cacheValidness = 0.9f;
    second->cacheValidness = 0.5f;
    far->cacheValidness = 0.1f;
    auto group = plat::make<KXGenericGroupRenderLayer>(nullptr);
    group->addRenderSublayer(first.get(), "A", false, false);
    group->addRenderSublayer(second.get(), "B", false, false);
    group->addRenderSublayer(far.get(), "C", false, false);
    auto near = KXRegion::regionWithRect({ 0, 0, 20, 20 });
    float validness = 0;
    // The lowest answer among the sublayers in the region wins: of 0.9 and 0.5 that is 0.5. If the
    // far one counted, the result would be 0.1.
    group->getRenderCacheValidness(&validness, nullptr, nullptr, nullptr, nullptr, nullptr, near.get(), {}, nullptr);
    EXPECT_FLOAT_EQ(validness, 0.5f) << "the sublayer outside the region does not lower it";
    int asked = first->validnessQuestions;
    // With no place given for the validness, the group does not put the question to its sublayers,
    // so the number asked stays as it was.
    group->getRenderCacheValidness(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, near.get(), {}, nullptr);
    EXPECT_EQ(first->validnessQuestions, asked);

    auto empty = plat::make<KXGenericGroupRenderLayer>(nullptr);
    // With no sublayers to ask, the group answers by itself: true for 2 and false for 1, and the
    // last flag does not change the answer for 2.
    EXPECT_TRUE(empty->willCacheRenderingInRegionWithTransformationIntent(near.get(), nullptr, 2, false));
    EXPECT_FALSE(empty->willCacheRenderingInRegionWithTransformationIntent(near.get(), nullptr, 1, false));
    EXPECT_TRUE(empty->willCacheRenderingInRegionWithTransformationIntent(near.get(), nullptr, 2, true));

    // The transparency flag counts on a later, non-empty sublayer only.
    struct Row {
        bool firstFlag, secondFlag, secondEmpty, expected;
    };
    // The second and third rows differ only in whether the later sublayer is empty, so the
    // emptiness alone turns the answer from true to false.
    for (const Row& row :
        { Row { true, false, false, false }, Row { false, true, false, true }, Row { false, true, true, false } }) {
        auto pair = plat::make<KXGenericGroupRenderLayer>(nullptr);
        auto a = plat::make<RenderTestLayer>(nullptr), b = plat::make<RenderTestLayer>(nullptr);
        b->empty = row.secondEmpty;
        pair->addRenderSublayer(a.get(), "A", false, row.firstFlag);
        pair->addRenderSublayer(b.get(), "B", false, row.secondFlag);
        EXPECT_EQ(pair->requiresTransparencyLayer(), row.expected);
    }
}
