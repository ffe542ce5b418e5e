// The group and card visualizations over a card holding test objects that hand out visualizations.
#include "RenderTestSupport.h"
#include "deckcore/effects/KXEffectObject.h"
#include "deckcore/effects/KXEffectRenderLayers.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/render/KXGroupVisualizations.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// A card object that hands out a leaf visualization for every visualization interface.
class VisualTestObject : public RenderTestObject {
    QUOR_OBJECT(VisualTestObject, RenderTestObject)
public:
    // The result is a plain pointer, so a new visualization is handed to the autorelease pool,
    // which keeps it alive until a caller takes a reference. Tests that query need a pool in
    // place.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    double red = 1, green = 0, blue = 0;
};

// A visualization whose tree is one shared test layer filling the object in its colour.
class LeafVisualization : public KXGenericVisualization {
    QUOR_OBJECT(LeafVisualization, KXGenericVisualization)
public:
    using KXGenericVisualization::KXGenericVisualization;
    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override
    {
        // The layer is asked for by identifier and the lambda only says how to make it, so
        // repeated requests for one object can lead to the same layer.
        return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
            "leaf",
            [this](const plat::Value&) {
                auto layer = plat::make<RenderTestLayer>(quorObject());
                // The cast can't fail in these tests, because only VisualTestObject makes this
                // visualization and it passes itself. The colours are copied when the layer is
                // made; changing them on the object later would not reach that layer.
                auto* object = plat::objectCast<VisualTestObject>(quorObject());
                layer->red = object->red, layer->green = object->green, layer->blue = object->blue;
                return layer;
            },
            options));
    }
};

plat::Object* VisualTestObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // The test is for conformance and not for one exact interface, so editor and player requests
    // are both answered here. Others, such as geometry, go on to the base class.
    if (interface.conformsTo(KXVisualization::protocol()))
        return plat::autoreleased(plat::make<LeafVisualization>(this, &interface));
    return RenderTestObject::queryNewQuorInterface(interface);
}

// The frame is split into a size and a translation: { 20, 5, 10, 10 } becomes a 10 by 10 object
// moved by (20, 5).
plat::Ref<VisualTestObject> visualObject(plat::Rect frame, double red = 1, double green = 0, double blue = 0)
{
    auto object = KXUserObject::defaultObject<VisualTestObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    object->red = red, object->green = green, object->blue = blue;
    return object;
}

} // namespace

QUOR_DEFINE_CLASS(LeafVisualization, "RenderCardLeafVisualization")
QUOR_DEFINE_CLASS(VisualTestObject, "RenderCardVisualTestObject")

TEST(RenderCardVisualizations, EditorAndPlayerShareTheBackgroundOnly)
{
    plat::AutoreleasePool pool;
    auto card = KXUserObject::defaultObject<KXCard>();
    auto first = visualObject({ 0, 0, 10, 10 });
    // This object offers no visualization and stands between two that do, so the test sees whether
    // it is skipped without disturbing its neighbours.
    auto plain = renderTestObject({ 10, 10 });
    auto third = visualObject({ 20, 0, 10, 10 });
    for (KXNode* child : std::initializer_list<KXNode*> { first.get(), plain.get(), third.get() })
        card->addChild(child);

    // The card hands out its visualizations, the editor's its own class, and keeps them.
    plat::Ref<KXCardEditorVisualization> editor(
        plat::objectCast<KXCardEditorVisualization>(card->queryQuorInterface(KXEditorVisualization::protocol())));
    plat::Ref<KXCardVisualization> player(
        plat::objectCast<KXCardVisualization>(card->queryQuorInterface(KXPlayerVisualization::protocol())));
    ASSERT_TRUE(editor && player);
    EXPECT_FALSE(plat::objectCast<KXCardEditorVisualization>(player.get()));
    EXPECT_EQ(card->queryQuorInterface(KXPlayerVisualization::protocol()), player.get());
    // A child without a visualization takes no place.
    EXPECT_EQ(editor->subobjects().size(), 2u);
    // The renderers are kept in references of their own, because the root layers taken from them
    // below are plain pointers.
    auto editorRenderer = editor->queryRenderer();
    auto playerRenderer = player->queryRenderer();
    KXRenderLayer* editorRoot = editorRenderer->rootRenderLayer();
    KXRenderLayer* playerRoot = playerRenderer->rootRenderLayer();
    ASSERT_TRUE(editorRoot && playerRoot);
    EXPECT_NE(editorRoot, playerRoot);
    // The order is fixed: the background at index 0, the group of the objects at index 1. Later
    // checks, here and in the effect test, reach the objects through index 1.
    ASSERT_EQ(editorRoot->renderSublayerCount(), 2u);
    EXPECT_EQ(editorRoot->roleOfRenderSublayerAtIndex(0), KXBackgroundRenderLayerRole);
    EXPECT_EQ(editorRoot->roleOfRenderSublayerAtIndex(1), KXVisualSubobjectsRenderLayerRole);
    // The background belongs to the card and not to one visualization, so both trees contain the
    // same layer, and looking it up by its identifier for the card finds it too.
    EXPECT_EQ(editorRoot->renderSublayerAtIndex(0), playerRoot->renderSublayerAtIndex(0));
    EXPECT_EQ(editorRoot->renderSublayerAtIndex(0),
        KXGenericVisualization::renderLayerForIdentifierForQuorObject(KXBackgroundRenderLayerIdentifier, card.get())
            .get());
    // The groups have to differ, because each visualization gathers its own set of sub-object
    // layers.
    EXPECT_NE(editorRoot->renderSublayerAtIndex(1), playerRoot->renderSublayerAtIndex(1));
    EXPECT_EQ(editorRoot->renderSublayerAtIndex(1)->renderSublayerCount(), 2u);

    // Sub-objects only: the objects' group alone, without background.
    auto onlyRenderer = player->queryRendererWithVisualizationOptions(
        plat::Dictionary { { KXSubobjectsOnlyVisualizationOption, true } });
    KXRenderLayer* only = onlyRenderer->rootRenderLayer();
    ASSERT_TRUE(only);
    // The root is now the group itself, so the objects' layers sit one level higher than in the
    // full tree.
    ASSERT_EQ(only->renderSublayerCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(only->roleOfRenderSublayerAtIndex(i), KXSubobjectRootRenderLayerRole);

    // An ignored child keeps its place among the sub-objects but gets no layer.
    auto ignoringRenderer = player->queryRendererWithVisualizationOptions(
        plat::Dictionary { { KXIgnoredSubobjectsVisualizationOption, plat::Array { plat::Value(first.get()) } } });
    // Of the two visible children only one is left in this tree. The option belongs to this
    // renderer alone, and the visualization still lists both.
    EXPECT_EQ(ignoringRenderer->rootRenderLayer()->renderSublayerAtIndex(1)->renderSublayerCount(), 1u);
    EXPECT_EQ(player->subobjects().size(), 2u);

    // A new child is in the next tree.
    card->addChild(visualObject({ 40, 0, 10, 10 }).get());
    EXPECT_EQ(player->subobjects().size(), 3u);
    // This is the renderer made before the child was added. It gives the new tree only when asked
    // again, so a root pointer taken earlier must not be relied on after the card changes.
    EXPECT_EQ(playerRenderer->rootRenderLayer()->renderSublayerAtIndex(1)->renderSublayerCount(), 3u);
}

TEST(RenderCardVisualizations, TheCardTreeDrawsItsBackgroundAndObjectsInPlace)
{
    plat::AutoreleasePool pool;
    auto stack = KXUserObject::defaultObject<KXStack>();
    // The size is set on the stack and not on the card, so the card has to be in the stack before
    // it is drawn. It matches the 40 by 20 bitmap.
    stack->setCardSizeAsString("{40, 20}");
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    card->addChild(visualObject({ 0, 0, 10, 10 }).get());
    card->addChild(visualObject({ 20, 5, 10, 10 }).get());
    // An object of no size shows nothing (the geometry itself refuses numbers that are none).
    card->addChild(visualObject({ 5, 5, 0, 0 }, 0, 0, 1).get());
    auto player = plat::make<KXCardVisualization>(card.get(), &KXPlayerVisualization::protocol());
    auto renderer = player->queryRenderer();
    auto drawn = renderTestBitmap(40, 20);
    {
        plat::CurrentGraphicsContextScope scope(drawn.get());
        renderer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 40, 20 }).get(), nullptr);
    }
    // The unpainted background is white.
    auto expected = renderTestBitmap(40, 20);
    expected->setRGBFillColor(1, 1, 1, 1);
    expected->fillRect({ 0, 0, 40, 20 });
    expected->setRGBFillColor(1, 0, 0, 1);
    expected->fillRect({ 0, 0, 10, 10 });
    expected->fillRect({ 20, 5, 10, 10 });
    // All edges lie on whole pixels and the colours are pure, so not even a difference of 1 is
    // allowed. The blue object without size lies at (5, 5) inside the first red square, where a
    // stray pixel of it would show.
    EXPECT_EQ(testsupport::largestDifference(drawn.get(), expected.get()), 0);
}

TEST(RenderCardVisualizations, AnEffectObjectOnTheCardActsOnTheObjectsBeforeIt)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setCardSizeAsString("{240, 120}");
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    card->addChild(visualObject({ 0, 30, 100, 70 }, 1, 0, 0).get());
    card->addChild(visualObject({ 100, 30, 100, 70 }, 0, 1, 0).get());
    auto effect = KXUserObject::defaultObject<KXEffectObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(effect.get());
    // With the translation below, the effect covers x from 50 to 150 and y from 20 to 80, half of
    // each coloured object in width.
    geometry->setSize({ 100, 60 });
    geometry->setAffineTransform(plat::transformMakeTranslation(50, 20));
    effect->setEffectName("CIColorInvert");
    card->addChild(effect.get());
    // Added after the effect and lying wholly inside its area, this object shows that order
    // counts: it must keep its blue.
    card->addChild(visualObject({ 60, 30, 20, 20 }, 0, 0, 1).get());

    auto player = plat::make<KXCardVisualization>(card.get(), &KXPlayerVisualization::protocol());
    auto renderer = player->queryRenderer();
    KXRenderLayer* objects = renderer->rootRenderLayer()->renderSublayerAtIndex(1);
    ASSERT_TRUE(objects);
    // The two objects under the effect went into the effect's external group.
    KXRenderLayer* effectLayer = nullptr;
    // The card has a single effect, so the loop finds one layer at most.
    for (uint32_t i = 0; i < objects->renderSublayerCount(); ++i)
        if (plat::objectCast<KXGenericCIEffectRenderLayer>(objects->renderSublayerAtIndex(i)))
            effectLayer = objects->renderSublayerAtIndex(i);
    ASSERT_TRUE(effectLayer);
    // Asked alone, the effect object builds the card's tree through the card's visualization.
    auto* layering
        = plat::query<KXVisualizationLayering>(effect->queryQuorInterface(KXPlayerVisualization::protocol()));
    ASSERT_TRUE(layering);
    // The effect's input is its siblings, so it can't build its layer from itself alone. The
    // result must be the very layer in the card's tree, not a second one with the same content.
    EXPECT_EQ(layering->buildRenderLayerTreeWithVisualizationOptions({}).get(), effectLayer);

    auto drawn = renderTestBitmap(240, 120);
    {
        plat::CurrentGraphicsContextScope scope(drawn.get());
        renderer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 240, 120 }).get(), nullptr);
    }
    auto expected = renderTestBitmap(240, 120);
    auto fill = [&](plat::Rect rect, double r, double g, double b) {
        expected->setRGBFillColor(r, g, b, 1);
        expected->fillRect(rect);
    };
    // The white stays white even where the effect reaches over it, at y from 20 to 30. The effect
    // works on the objects before it and not on the card's background, which would have turned
    // black.
    fill({ 0, 0, 240, 120 }, 1, 1, 1);
    fill({ 0, 30, 100, 70 }, 1, 0, 0);
    fill({ 100, 30, 100, 70 }, 0, 1, 0);
    // Inverted red is cyan and inverted green is magenta. The effect meets the red object at x 50
    // to 100 and the green one at x 100 to 150, both at y 30 to 80, which gives two squares of 50
    // by 50.
    fill({ 50, 30, 50, 50 }, 0, 1, 1);
    fill({ 100, 30, 50, 50 }, 1, 0, 1);
    // The blue square is filled last, as it lies over the inverted area.
    fill({ 60, 30, 20, 20 }, 0, 0, 1);
    // A difference of 2 is allowed, since colours that pass through a filter can be rounded
    // slightly differently from a direct fill.
    EXPECT_LE(testsupport::largestDifference(drawn.get(), expected.get()), 2);
}
