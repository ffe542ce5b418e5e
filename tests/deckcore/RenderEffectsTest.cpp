// Effect layers and the effect object's visualization: the offscreen bitmaps, the output placed
// where the source lies, the tree around the objects under an effect, and effects that fail.
#include "RenderTestSupport.h"
#include "deckcore/effects/KXCIEffect.h"
#include "deckcore/effects/KXEffectObject.h"
#include "deckcore/effects/KXEffectObjectVisualization.h"
#include "deckcore/effects/KXEffectRenderLayers.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "deckcore/render/KXTreeGroupRenderLayers.h"
#include "deckcore/util/collections/KXIndexPath.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>

namespace {

// A QuickTime convolution of minus the centre with a full offset inverts premultiplied pixels.
void invertThroughConvolution(KXEffectObject* object)
{
    // The centre cell weighs each pixel by minus one and the offset adds full intensity, so a
    // colour channel v becomes 255 - v. Opaque red (255, 0, 0) turns into (0, 255, 255), the cyan
    // that EffectScene::expected paints.
    object->setEffectValueForInputKey(plat::Value(-1), "InputCell5");
    object->setEffectValueForInputKey(plat::Value(255), "InputOffsetValue");
}

// Starts from the class's default object and places it through its mutable geometry, then picks
// the effect by name. A name that a test registers itself has to be registered before this call.
plat::Ref<KXEffectObject> effectObject(const std::string& name, plat::Size size, plat::Point origin)
{
    auto object = KXUserObject::defaultObject<KXEffectObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(size);
    // The placement is a plain translation, so the object's area stays an upright rectangle: size
    // 100 × 60 at (50, 20) covers x 50 to 150 and y 20 to 80.
    geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    object->setEffectName(name);
    return object;
}

// A card's visualization as the card visualization will build it: one root layer per object,
// effect objects expanding around the layers placed before them.
class RenderEffectsCardVisualization : public KXGenericVisualization {
    QUOR_OBJECT(RenderEffectsCardVisualization, KXGenericVisualization)
public:
    using KXGenericVisualization::KXGenericVisualization;
    // Fills one group from the children in order. A child with a layer is appended. A child
    // without one is asked for its layering interface and expands itself into the group as it
    // stands at that moment, which is how an effect finds the layers below it.
    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override
    {
        KXGenericGroupRenderLayer* group = expandableRenderLayerWithIdentifier(
            "RenderEffectsCardLayer",
            [this](const plat::Value&) {
                return plat::Ref<KXRenderLayer>(plat::make<KXGenericGroupRenderLayer>(quorObject()));
            },
            options);
        // The order of the children decides what an effect acts on: layers appended after its turn
        // were not in the group when it expanded, so they stay outside it.
        for (const auto& [object, layer] : children) {
            if (layer) {
                group->addRenderSublayer(layer.get(), KXSubobjectRootRenderLayerRole, true, true);
                continue;
            }
            // The null layer marks an effect object, whose visualization is looked up through the
            // player protocol. A child that offers no layering is passed over and leaves nothing
            // in the group.
            auto* layering
                = plat::query<KXVisualizationLayering>(object->queryQuorInterface(KXPlayerVisualization::protocol()));
            // The empty index path names the group itself as the place to expand, with no chain of
            // inner groups to walk down first.
            if (layering)
                layering->expandRenderLayerTreeWithRootFromRenderLayerAtPath(
                    group, plat::make<KXIndexPath>().get(), {});
        }
        return plat::Ref<KXRenderLayer>(group);
    }
    // The objects in order; effect objects have no layer of their own here.
    std::vector<std::pair<plat::Ref<plat::Object>, plat::Ref<KXRenderLayer>>> children;

protected:
    ~RenderEffectsCardVisualization() override = default;
};

// Five objects: two under the effect, the effect, two after it.
struct EffectScene {
    // Builds the card's children and the visualization's list side by side in the same order, so
    // that index n means the same object in both. The effect sits at index 2.
    explicit EffectScene(const std::string& effectName)
    {
        card = KXUserObject::defaultObject<KXCard>();
        visualization = plat::make<RenderEffectsCardVisualization>(card.get(), &KXPlayerVisualization::protocol());
        // Each shape goes to the card, to the visualization's list and to the layers vector. The
        // effect is missing from the last one, so layers[2] is the blue square although it is
        // child 3 of the card.
        auto shape = [&](plat::Rect frame, double r, double g, double b) {
            auto object = renderTestObject(frame.size, frame.origin);
            card->addChild(object.get());
            auto layer = plat::make<RenderTestLayer>(object.get());
            layer->red = r, layer->green = g, layer->blue = b;
            visualization->children.emplace_back(object, layer);
            layers.push_back(layer);
        };
        shape({ 0, 30, 100, 70 }, 1, 0, 0);
        shape({ 100, 30, 100, 70 }, 0, 1, 0);
        // The area spans x 50 to 150, so its left half lies over the red shape and its right half
        // over the green one. It begins at y 20, ten points below both shapes, and so also takes
        // in a strip with nothing drawn in it.
        effect = effectObject(effectName, { 100, 60 }, { 50, 20 });
        card->addChild(effect.get());
        visualization->children.emplace_back(effect, nullptr);
        // This square lies wholly inside the effect's area but comes after it, so it must stay
        // blue. The yellow one that follows lies outside the area altogether.
        shape({ 60, 30, 20, 20 }, 0, 0, 1);
        shape({ 200, 0, 20, 20 }, 1, 1, 0);
        renderer = visualization->queryRenderer();
        delegate = KXGenericRenderDelegate::delegateWithDrawable(&drawable);
        controller = plat::make<KXGenericRenderCacheController>();
        // Drawing through this delegate brings the cache controller into play, so a later pass can
        // reuse what an earlier one kept. Drawing with a null delegate goes without this
        // controller.
        delegate->setRenderCacheController(controller.get());
    }

    // Each call draws into a new bitmap, so nothing of an earlier pass can hide a mistake in a
    // later one. The layers take no context argument and draw into the current one, which the
    // scope sets for the length of the call.
    plat::Ref<plat::BitmapContext> draw(KXRenderDelegate* through)
    {
        auto bitmap = renderTestBitmap(240, 120);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 240, 120 }).get(), through);
        return bitmap;
    }

    // The scene as the 2D layer draws it, the effect's part inverted or left alone.
    static plat::Ref<plat::BitmapContext> expected(bool inverted)
    {
        // Painted with plain fills in the same back to front order as the scene, without using any
        // render layer, so the comparison does not rest on the code under test.
        auto bitmap = renderTestBitmap(240, 120);
        auto fill = [&](plat::Rect rect, double r, double g, double b) {
            bitmap->setRGBFillColor(r, g, b, 1);
            bitmap->fillRect(rect);
        };
        fill({ 0, 30, 100, 70 }, 1, 0, 0);
        fill({ 100, 30, 100, 70 }, 0, 1, 0);
        // The inverted part is the overlap of the effect's area with the shapes: y 20 to 80 meets
        // y 30 to 100 in y 30 to 80, hence the height of 50. Red becomes cyan from x 50 to 100,
        // and green becomes magenta from x 100 to 150.
        if (inverted) {
            fill({ 50, 30, 50, 50 }, 0, 1, 1);
            fill({ 100, 30, 50, 50 }, 1, 0, 1);
        }
        // The blue square is painted after the inversion, as it lies over the effect.
        fill({ 60, 30, 20, 20 }, 0, 0, 1);
        fill({ 200, 0, 20, 20 }, 1, 1, 0);
        return bitmap;
    }

    // Answers null if the root is not a generic group, so callers check the result before using
    // it.
    KXGenericGroupRenderLayer* root()
    {
        return plat::objectCast<KXGenericGroupRenderLayer>(renderer->rootRenderLayer());
    }

    // Members are destroyed in reverse order of declaration. Standing first, the pool goes last,
    // after the layers, the renderer and the controller have let go of their references.
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    plat::Ref<KXCard> card;
    plat::Ref<RenderEffectsCardVisualization> visualization;
    plat::Ref<KXEffectObject> effect;
    // The four shapes without the effect: 0 and 1 lie under it, 2 and 3 come after it.
    std::vector<plat::Ref<RenderTestLayer>> layers;
    plat::Ref<KXGenericRenderer> renderer;
    RenderTestDrawable drawable;
    plat::Ref<KXGenericRenderDelegate> delegate;
    plat::Ref<KXGenericRenderCacheController> controller;
};

// Offers an effect area and nothing else.
class EffectAreaStandIn : public plat::Object, public KXEffectAttributes {
    QUOR_OBJECT(EffectAreaStandIn, plat::Object)
public:
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    plat::Ref<plat::Path> effectSourceAreaBoundingPath() override { return path; }
    // The test sets this before the layer asks for the area; until then the answer is null.
    plat::Ref<plat::Path> path;
};

// A filter-chain effect that answers no image at all.
class RenderEffectsNothingEffect : public KXCIEffect {
    QUOR_OBJECT(RenderEffectsNothingEffect, KXCIEffect)
public:
    RenderEffectsNothingEffect() = default;
    // Answers null whatever the input is, to drive the path where an effect fails to give an
    // image.
    plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage*) override { return nullptr; }

protected:
    ~RenderEffectsNothingEffect() override = default;
};

// A filter-chain effect whose output reaches 2 beyond its input on every side; counts its runs.
class RenderEffectsCountingEffect : public KXCIEffect {
    QUOR_OBJECT(RenderEffectsCountingEffect, KXCIEffect)
public:
    RenderEffectsCountingEffect() = default;
    plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage* image) override
    {
        // Counted before the null check, so a run without an input image counts as well.
        ++runs;
        if (!image) return nullptr;
        plat::Rect e = image->extent();
        // Only the extent matters, so the image is a clear colour. An input at (0, 0) of 20 × 10
        // gives an output at (-2, -2) of 24 × 14: two more on both sides of each axis.
        return plat::FilterImage::createWithColor(
            { e.origin.x - 2, e.origin.y - 2, e.size.width + 4, e.size.height + 4 }, 0, 0, 0, 0);
    }
    int runs = 0;

protected:
    ~RenderEffectsCountingEffect() override = default;
};

void registerNothingEffect()
{
    // The factory makes a new effect on each call, so objects that choose this name do not share
    // an instance through it.
    KXEffect::registerEffect("Nothing", [] {
        plat::Ref<KXEffect> effect = plat::make<RenderEffectsNothingEffect>();
        effect->setCategory("Core Image");
        return effect;
    });
}

void registerCountingEffect()
{
    // A new instance per call also means that the run count starts at zero for each object that
    // chooses this effect.
    KXEffect::registerEffect("Counting", [] {
        plat::Ref<KXEffect> effect = plat::make<RenderEffectsCountingEffect>();
        effect->setCategory("Core Image");
        return effect;
    });
}

} // namespace

QUOR_DEFINE_CLASS(RenderEffectsCardVisualization, "RenderEffectsCardVisualization")
QUOR_DEFINE_CLASS(RenderEffectsNothingEffect, "RenderEffectsNothingEffect")
QUOR_DEFINE_CLASS(RenderEffectsCountingEffect, "RenderEffectsCountingEffect")
QUOR_DEFINE_CLASS(
    EffectAreaStandIn, "RenderEffectsAreaStandIn", [](plat::Class& c) { c.adopt(KXEffectAttributes::protocol()); })

TEST(RenderEffects, TheSourceAreaDecidesTheBitmapOfEachKind)
{
    using Layout = std::optional<KXEffectBitmapLayout>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The sides are rounded up so that a partly covered last column still has a pixel: 100.2 gives
    // 101, while 50 stays 50.
    Layout filter = KXEffectBitmapLayout::coreImageLayoutForSourceRect({ 10.5, 20, 100.2, 50 });
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->width, 101u);
    EXPECT_EQ(filter->height, 50u);
    // A row of 101 pixels at 4 bytes needs 404 bytes, and the layout pads that to 416. Code that
    // walks the rows has to step by rowBytes, not by width times 4.
    EXPECT_EQ(filter->rowBytes, 416u);
    // The transform carries the source's corner (10.5, 20) to the bitmap's origin. The fraction is
    // kept in the translation and not rounded away.
    EXPECT_EQ(filter->transform, plat::transformMakeTranslation(-10.5, -20));
    Layout quickTime = KXEffectBitmapLayout::quickTimeLayoutForSourceRect({ 0, 0, 100.2, 50 });
    ASSERT_TRUE(quickTime);
    EXPECT_EQ(quickTime->width, 101u);
    EXPECT_EQ(quickTime->height, 50u);
    EXPECT_EQ(quickTime->rowBytes, 416u);
    // This kind is flipped as well: y becomes 50 - y, so the source's upper edge at 50 lands on
    // row 0 and its lower edge on 50.
    EXPECT_EQ(quickTime->transform, (plat::AffineTransform { 1, 0, 0, -1, 0, 50 }));
    // A QuickTime frame's sides have 16 bits: wider sources make no bitmap instead of wrapping.
    EXPECT_FALSE(KXEffectBitmapLayout::quickTimeLayoutForSourceRect({ 0, 0, 40000, 10 }));
    // 32767 is the largest signed 16-bit number and is still accepted, so the limit itself is
    // inclusive.
    EXPECT_TRUE(KXEffectBitmapLayout::quickTimeLayoutForSourceRect({ 0, 0, 32767, 1 }));
    // An empty source and one with a coordinate that is not a number must both give no layout, for
    // either kind, before a size is worked out from them.
    for (const plat::Rect& bad : { plat::Rect { 0, 0, 0, 0 }, plat::Rect { nan, 0, 10, 10 } }) {
        EXPECT_FALSE(KXEffectBitmapLayout::coreImageLayoutForSourceRect(bad));
        EXPECT_FALSE(KXEffectBitmapLayout::quickTimeLayoutForSourceRect(bad));
    }

    // The effect is adjusted to the source's own size, not the bitmap's.
    plat::AutoreleasePool pool;
    auto object = effectObject("CIColorInvert", { 200, 100 }, { 0, 0 });
    auto layer = KXGenericCIEffectRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto content = plat::make<RenderTestLayer>(nullptr);
    // The same source as in the first layout above, whose bitmap is 101 pixels wide. That makes
    // the two sizes easy to tell apart in the checks below.
    content->frame = { 10.5, 20, 100.2, 50 };
    layer->addRenderSublayer(content.get(), KXEffectContentRenderLayerRole, false, false);
    auto bitmap = renderTestBitmap(200, 100);
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // The adjusted size is read after drawing, as the effect is fitted to its source on the
        // way to the picture.
        layer->drawRegionWithDelegate(layer->boundingRegion(), nullptr);
    }
    auto* effect = plat::objectCast<KXCIEffect>(object->effect());
    // 100.2 has no exact binary form, so it is compared with a tolerance. The bitmap's 101 would
    // still fail by far.
    EXPECT_NEAR(effect->adjustedSize().width, 100.2, 1e-4);
    EXPECT_EQ(effect->adjustedSize().height, 50);
}

// Follows one blur from its measured bounds through its cache to its pixels, then breaks the
// source. The reach must be part of the bounds, or partial redraws would cut off the soft edge
// outside the source.
TEST(RenderEffects, AGrowingEffectIsMeasuredAndShownWhereItsSourceLies)
{
    plat::AutoreleasePool pool;
    // A radius whose reach, 3 × radius rounded up, is 4.
    auto object = effectObject("CIGaussianBlur", { 40, 40 }, { 0, 0 });
    object->setEffectValueForInputKey(plat::Value(4.0 / 3), "inputRadius");
    auto layer = KXGenericCIEffectRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto content = plat::make<RenderTestLayer>(nullptr);
    content->frame = { -4, 10, 20, 20 };
    layer->addRenderSublayer(content.get(), KXEffectContentRenderLayerRole, false, false);
    // The blur reaches 4 points beyond the source on every side.
    EXPECT_EQ(layer->boundingRegion()->boundingRect(), (plat::Rect { -8, 6, 28, 28 }));

    // Its cache covers what it was made for.
    auto cache = layer->cacheRenderingInRegionWithValidnesses(layer->boundingRegion(), 1, 1, nullptr, false);
    ASSERT_TRUE(cache);
    // The region includes the 4 point margin, so a cache sized to the bare source would fail here.
    EXPECT_TRUE(cache->containsRegion(layer->boundingRegion()));

    // Drawn whole, and strip by strip as partial redraws do: the same picture, the blurred edge
    // left of the source included.
    auto draw = [&](plat::BitmapContext* bitmap, const plat::Rect& part) {
        plat::CurrentGraphicsContextScope scope(bitmap);
        bitmap->saveGState();
        // Shifts the layer's x range of -20 to 40 onto the bitmap's columns 0 to 60. It comes
        // before the clip so that the part can be given in the layer's own coordinates.
        bitmap->translateCTM(20, 0);
        bitmap->clipToRect(part);
        layer->drawRegionWithDelegate(KXRegion::regionWithRect(part).get(), nullptr);
        // Without the restore the shifts would add up, and each strip's clip would be cut with the
        // one before it, leaving nothing to draw.
        bitmap->restoreGState();
    };
    auto whole = renderTestBitmap(60, 50);
    draw(whole.get(), { -20, 0, 60, 50 });
    auto strips = renderTestBitmap(60, 50);
    // Ten strips of 6 points cover the 60 points of width. Some of their borders fall inside the
    // blurred margin and the source, where a blur worked out from the strip alone would show
    // seams.
    for (double x = -20; x < 40; x += 6) draw(strips.get(), { x, 0, 6, 50 });
    EXPECT_LE(testsupport::largestDifference(whole.get(), strips.get()), 1);
    const auto* pixels = static_cast<const uint8_t*>(whole->data());
    // Rows are stored from the top while y counts upwards, so y 20 is row 29 of the 50. The 20
    // added to x undoes the shift made while drawing, and byte 3 of each pixel is its alpha.
    auto alphaAt = [&](int x, int y) { return pixels[(49 - y) * whole->bytesPerRow() + size_t(x + 20) * 4 + 3]; };
    // The source spans x -4 to 16 and the blur reaches out to -8. So -6 lies in the soft margin, 6
    // is the middle and fully opaque, and -10 is beyond the reach.
    EXPECT_GT(alphaAt(-6, 20), 0);
    EXPECT_EQ(alphaAt(6, 20), 255);
    EXPECT_EQ(alphaAt(-10, 20), 0);

    // A source of no number makes no cache and draws nothing.
    content->frame = { std::numeric_limits<double>::quiet_NaN(), 10, 20, 20 };
    // The frame is a bare field of the test layer, so writing it tells no one. This call makes the
    // effect layer drop the region it worked out before.
    content->boundingRegionDidChange();
    EXPECT_TRUE(layer->boundingRegion()->isEmpty());
    EXPECT_FALSE(layer->cacheRenderingInRegionWithValidnesses(layer->boundingRegion(), 1, 1, nullptr, false));
}

// Measuring means running the effect, so the layer keeps the extent and shifts it along with the
// source. The run count shows which changes lead to a new measurement and which do not.
TEST(RenderEffects, AGrowingEffectIsMeasuredAgainOnlyForAnotherSourceSizeOrOtherSettings)
{
    registerCountingEffect();
    plat::AutoreleasePool pool;
    auto object = effectObject("Counting", { 40, 40 }, { 0, 0 });
    auto layer = KXGenericCIEffectRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    // This is the very instance the object uses, not a copy, so its count shows the layer's runs.
    auto* effect = plat::objectCast<RenderEffectsCountingEffect>(object->effect());
    ASSERT_TRUE(effect);
    auto content = plat::make<RenderTestLayer>(nullptr);
    content->frame = { 0, 0, 20, 10 };
    layer->addRenderSublayer(content.get(), KXEffectContentRenderLayerRole, false, false);
    // Sets a new source, announces it and answers the bounds the effect layer then gives.
    auto extentWithSource = [&](const plat::Rect& frame) {
        content->frame = frame;
        content->boundingRegionDidChange();
        return layer->boundingRegion()->boundingRect();
    };
    EXPECT_EQ(layer->boundingRegion()->boundingRect(), (plat::Rect { -2, -2, 24, 14 }));
    EXPECT_EQ(effect->runs, 1);

    // Moved, and resized by less than the tolerance: the kept extent follows the source.
    EXPECT_EQ(extentWithSource({ 30, 5, 20, 10 }), (plat::Rect { 28, 3, 24, 14 }));
    // The width differs by only 0.001, so the kept 24 × 14 is reused and only its origin moves: -7
    // - 2 gives -9. A new measurement would have shown up in the run count.
    EXPECT_EQ(extentWithSource({ -7, 0, 20.001, 10 }), (plat::Rect { -9, -2, 24, 14 }));
    EXPECT_EQ(effect->runs, 1);

    // A width of 30 is past the tolerance, so the effect runs once more and answers 34.
    EXPECT_EQ(extentWithSource({ 0, 0, 30, 10 }), (plat::Rect { -2, -2, 34, 14 }));
    EXPECT_EQ(effect->runs, 2);
    // This effect takes no notice of the radius, so the extent stays the same and only the count
    // can show the new run. No bounds change is announced by hand: the setting alone must make the
    // kept extent stale.
    object->setEffectValueForInputKey(plat::Value(2.0), "inputRadius");
    EXPECT_EQ(layer->boundingRegion()->boundingRect(), (plat::Rect { -2, -2, 34, 14 }));
    EXPECT_EQ(effect->runs, 3);
}

TEST(RenderEffects, AnEffectObjectActsOnTheObjectsPlacedBeforeIt)
{
    registerNothingEffect();
    struct Case {
        const char* effect;
        bool quickTime, inverted;
    } cases[] = {
        { "CIColorInvert", false, true }, { "QuickTime Convolution", true, true },
        { "Nothing", false, false }, // answers no image: the effect shows nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        EffectScene scene(c.effect);
        // Set before the first draw, since the expected picture depends on these values.
        if (c.quickTime) invertThroughConvolution(scene.effect.get());
        KXGenericGroupRenderLayer* root = scene.root();
        ASSERT_TRUE(root);
        // Four shapes and the effect's layer: expanding the effect added one layer to the root and
        // took none away.
        ASSERT_EQ(root->renderSublayerCount(), 5u);
        KXRenderLayer* effectLayer = root->renderSublayerAtIndex(2);
        EXPECT_EQ(root->roleOfRenderSublayerAtIndex(2), KXSubobjectRootRenderLayerRole);
        EXPECT_EQ(plat::objectCast<KXGenericQTEffectRenderLayer>(effectLayer) != nullptr, c.quickTime);
        EXPECT_EQ(plat::objectCast<KXGenericCIEffectRenderLayer>(effectLayer) != nullptr, !c.quickTime);
        // The layers under the effect belong to the card and to the effect's external group;
        // the fourth and fifth follow the effect.
        KXRenderLayer* external = effectLayer->renderSublayerAtIndex(0)->renderSublayerAtIndex(0);
        ASSERT_TRUE(plat::objectCast<KXGenericExternalGroupRenderLayer>(external));
        ASSERT_EQ(external->renderSublayerCount(), 2u);
        // The same layer objects hang under both parents and are not copied. The card still draws
        // them itself, so they remain visible when the effect shows nothing.
        EXPECT_EQ(external->renderSublayerAtIndex(0), scene.layers[0].get());
        EXPECT_EQ(external->renderSublayerAtIndex(1), scene.layers[1].get());
        EXPECT_EQ(root->renderSublayerAtIndex(3), scene.layers[2].get());

        auto expected = EffectScene::expected(c.inverted);
        // Compared with and without a delegate, because the two may take different routes to the
        // same picture. A difference of 2 per channel leaves room for rounding.
        EXPECT_LE(testsupport::largestDifference(scene.draw(scene.delegate.get()).get(), expected.get()), 2);
        EXPECT_LE(testsupport::largestDifference(scene.draw(nullptr).get(), expected.get()), 2);
        // The second pass draws from what the first kept.
        EXPECT_LE(testsupport::largestDifference(scene.draw(scene.delegate.get()).get(), expected.get()), 2);

        // Asked alone, the effect object builds its parent's tree and answers its own layer.
        auto* layering
            = plat::query<KXVisualizationLayering>(scene.effect->queryQuorInterface(KXPlayerVisualization::protocol()));
        ASSERT_TRUE(layering);
        // The pointers are compared, so an equal but newly built layer would not do: asking the
        // effect object alone must lead back to the tree the card already has.
        EXPECT_EQ(layering->buildRenderLayerTreeWithVisualizationOptions({}).get(), effectLayer);
    }
}

// Goes from one kind of effect to the other and back through the same renderer and cache
// controller. No call asks for a rebuild; changing the name has to be enough for the next draw.
TEST(RenderEffects, ChoosingAnEffectOfTheOtherKindRebuildsTheLayer)
{
    EffectScene scene("CIColorInvert");
    auto expected = EffectScene::expected(true);
    EXPECT_LE(testsupport::largestDifference(scene.draw(scene.delegate.get()).get(), expected.get()), 2);
    ASSERT_TRUE(plat::objectCast<KXGenericCIEffectRenderLayer>(scene.root()->renderSublayerAtIndex(2)));
    scene.effect->setQuorEffectName("QuickTime Convolution");
    invertThroughConvolution(scene.effect.get());
    EXPECT_LE(testsupport::largestDifference(scene.draw(scene.delegate.get()).get(), expected.get()), 2);
    // Both kinds invert the picture alike here, so equal pixels could also come from the old layer
    // or its cache. The class of the layer is what shows that it was replaced.
    EXPECT_TRUE(plat::objectCast<KXGenericQTEffectRenderLayer>(scene.root()->renderSublayerAtIndex(2)));
    scene.effect->setQuorEffectName("CIColorControls"); // at its defaults: the picture as it is
    EXPECT_LE(
        testsupport::largestDifference(scene.draw(scene.delegate.get()).get(), EffectScene::expected(false).get()), 2);
}

// The opposite of clipping to an area: the content is drawn everywhere except inside the path,
// which here is the square from 50 to 70 on both axes.
TEST(RenderEffects, AnInverseClipLeavesTheSourceAreaEmpty)
{
    plat::AutoreleasePool pool;
    auto area = plat::make<EffectAreaStandIn>();
    area->path = plat::Path::createWithRect({ 50, 50, 20, 20 });
    auto layer = KXGenericEffectSourceAreaInverseClipRenderLayer::make(area.get());
    ASSERT_TRUE(layer);
    auto content = plat::make<RenderTestLayer>(nullptr);
    content->frame = { 0, 0, 200, 200 };
    layer->addRenderSublayer(content.get(), KXExternalGroupRenderLayerRole, false, true);
    // The hole does not shrink the bounds; the layer still answers for the whole of its content.
    EXPECT_EQ(layer->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 200, 200 }));
    auto drawn = renderTestBitmap(200, 200);
    {
        plat::CurrentGraphicsContextScope scope(drawn.get());
        layer->drawRegionWithDelegate(layer->boundingRegion(), nullptr);
    }
    auto expected = renderTestBitmap(200, 200);
    expected->setRGBFillColor(1, 0, 0, 1);
    expected->fillRect({ 0, 0, 200, 200 });
    // The hole is fully transparent, not painted over, so what lies behind the layer would show
    // through.
    expected->clearRect({ 50, 50, 20, 20 });
    // All the edges fall on whole pixels, so nothing is blended and the match can be exact.
    EXPECT_EQ(testsupport::largestDifference(drawn.get(), expected.get()), 0);
    // Objects that are not effect objects get no effect layers.
    auto plain = renderTestObject({ 10, 10 });
    EXPECT_FALSE(KXGenericCIEffectRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXGenericQTEffectRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXGenericEffectSourceAreaRenderLayer::make(plain.get()));
}

TEST(RenderEffects, ReplaceModeMovesTheObjectsUnderTheEffectIntoAnInverseClip)
{
    plat::AutoreleasePool pool;
    auto card = KXUserObject::defaultObject<KXCard>();
    auto effect = effectObject("CIColorInvert", { 40, 40 }, { 0, 0 });
    card->addChild(effect.get());
    auto visualization = KXEffectObjectVisualization::make(effect.get(), &KXPlayerVisualization::protocol(), true);
    ASSERT_TRUE(visualization);
    // The value is the length of the index path handed to the expansion: 0 expands in the parent
    // itself, 2 at the end of a chain of two groups.
    for (uint32_t length : { 0u, 2u }) {
        SCOPED_TRACE(length);
        // The parent's layer holds two objects' layers, or a chain of two groups leading to them.
        auto parent = plat::make<KXGenericGroupRenderLayer>(card.get());
        // The braces make an initializer list, whose array lives as long as this variable. It
        // keeps references to both layers throughout the pass.
        auto under = { plat::make<RenderTestLayer>(nullptr), plat::make<RenderTestLayer>(nullptr) };
        for (const auto& layer : under) parent->addRenderSublayer(layer.get(), "object", false, false);
        std::vector<uint32_t> indexes;
        if (length == 2) {
            auto outer = plat::make<KXGenericGroupRenderLayer>(card.get());
            auto inner = plat::make<KXGenericGroupRenderLayer>(card.get());
            outer->addRenderSublayer(inner.get(), "inner", false, false);
            parent->addRenderSublayer(outer.get(), "outer", false, false);
            // The two objects' layers take indexes 0 and 1, so the outer group is at 2 and the
            // inner one is its child 0.
            indexes = { 2, 0 };
        }
        auto path = plat::make<KXIndexPath>(indexes);
        // The expansion is called between this begin and the matching end, and the result is
        // looked at only after the end.
        visualization->beginExpandingRenderLayers();
        plat::Ref<KXIndexPath> answer
            = visualization->expandRenderLayerTreeWithRootFromRenderLayerAtPath(parent.get(), path.get(), {});
        visualization->endExpandingRenderLayers();

        KXRenderLayer* inverseClip = parent->renderSublayerAtIndex(0);
        ASSERT_TRUE(plat::objectCast<KXGenericEffectSourceAreaInverseClipRenderLayer>(inverseClip));
        EXPECT_EQ(parent->roleOfRenderSublayerAtIndex(0), KXEffectSourceAreaInverseClipRenderLayerRole);
        // The clip's first child holds what was moved out of the parent: the two objects' layers,
        // and in the longer case also the original outer group.
        EXPECT_EQ(inverseClip->renderSublayerAtIndex(0)->renderSublayerCount(), length == 0 ? 2u : 3u);
        if (length == 0) {
            // Only the clip and the effect's layer are left in the parent, as the objects moved
            // into the clip.
            ASSERT_EQ(parent->renderSublayerCount(), 2u);
            EXPECT_TRUE(plat::objectCast<KXGenericCIEffectRenderLayer>(parent->renderSublayerAtIndex(1)));
            // Nothing had to be walked down, so the place to go on from is still the parent
            // itself.
            EXPECT_EQ(answer->length(), 0u);
        } else {
            // The chain is copied behind the inverse clip and the effect goes at its end.
            ASSERT_EQ(parent->renderSublayerCount(), 2u);
            EXPECT_EQ(parent->roleOfRenderSublayerAtIndex(1), "outer");
            // The path shifts from {2, 0} to {1, 0}: the three old children now sit in the clip at
            // index 0, and the copied chain follows at 1. A caller must go on with the answered
            // path, as the old one no longer fits the tree.
            EXPECT_EQ((std::vector<uint32_t>(answer->indexes().begin(), answer->indexes().end())),
                (std::vector<uint32_t> { 1, 0 }));
            KXRenderLayer* end = parent->renderLayerAtIndexPath(answer.get());
            ASSERT_TRUE(end);
            EXPECT_TRUE(plat::objectCast<KXGenericCIEffectRenderLayer>(end->renderSublayerAtIndex(0)));
        }
    }
}
