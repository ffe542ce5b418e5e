// Small layers and bitmaps for the rendering tests: a layer that fills its object's frame with
// one colour, a card object of a given size, and pixel comparisons.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXGenericRenderLayer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/ScreenMetrics.h"
#include "tests/support/CardRendering.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// Fills (0, 0, width, height) of its object (or `frame` without one) with its colour; its
// drawing depends on the object's size.
class RenderTestLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(RenderTestLayer, KXGenericRenderLayer)
public:
    explicit RenderTestLayer(plat::Object* object, int32_t policy = KXRenderLayerCachingPolicyDefault)
        : KXGenericRenderLayer(object, policy)
    {
    }
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override
    {
        if (quorObject()) set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
    }
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override
    {
        fillVisualizationAttributesSet(set);
    }
    plat::Ref<KXRegion> calculateBoundingRegion() override { return KXRegion::regionWithRect(ownFrame()); }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool force) override { return force || wantsCache; }
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*) override
    {
        ++draws;
        lastRegion = region ? region->boundingRect() : plat::Rect {};
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        if (!context) return;
        context->setRGBFillColor(red, green, blue, 1);
        context->fillRect(ownFrame());
    }
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* s,
        bool* k, bool* r, bool* a, const KXRegion* region, const plat::AffineTransform& t,
        const KXTransformationIntent* intent) override
    {
        KXGenericRenderLayer::getRenderCacheValidness(validness, evaluator, s, k, r, a, region, t, intent);
        if (validness) *validness = cacheValidness;
        ++validnessQuestions;
    }
    bool isEmpty() override { return empty; }
    bool requiresTransparencyLayer() override { return needsTransparencyLayer; }
    plat::Rect ownFrame() const
    {
        if (auto* size = quorObject() ? plat::query<KXSizeAttributes>(quorObject()) : nullptr)
            return { 0, 0, size->size().width, size->size().height };
        return frame;
    }

    plat::Rect frame { 0, 0, 10, 10 };
    double red = 1, green = 0, blue = 0;
    bool wantsCache = true;
    float cacheValidness = 1;
    bool empty = false, needsTransparencyLayer = false;
    int draws = 0, validnessQuestions = 0;
    plat::Rect lastRegion;
};

// A card object with the size and geometry units that the object kinds will bring.
class RenderTestObject : public KXConcreteCardObject {
    QUOR_OBJECT(RenderTestObject, KXConcreteCardObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
};

// A card object of the given size and place.
inline plat::Ref<RenderTestObject> renderTestObject(plat::Size size, plat::Point origin = { 0, 0 })
{
    auto object = KXUserObject::defaultObject<RenderTestObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(size);
    geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    return object;
}

inline plat::Ref<plat::BitmapContext> renderTestBitmap(size_t width, size_t height)
{
    return plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
}

// The bytes (B, G, R, A) of a native bitmap's pixel, counted from the top-left of its memory.
inline std::array<int, 4> renderTestPixelAt(plat::BitmapContext* bitmap, size_t x, size_t rowFromTop)
{
    const auto* p = static_cast<const uint8_t*>(bitmap->data()) + rowFromTop * bitmap->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

// The same for the pixel at (x, y) of the bitmap's own space (y up).
inline std::array<int, 4> renderTestPixelAtPoint(plat::BitmapContext* bitmap, size_t x, size_t y)
{
    return renderTestPixelAt(bitmap, x, bitmap->height() - 1 - y);
}

// One screen for the cache-size limit; the provider installed before (the window layer's, in
// window tests) is put back afterwards.
struct RenderTestScreen {
    explicit RenderTestScreen(plat::Rect frame = { 0, 0, 1440, 900 })
        : previous(plat::screenMetricsProvider())
    {
        plat::setScreenMetricsProvider([frame] { return plat::ScreenMetrics { { frame }, 1 }; });
        KXGenericRenderLayer::resetMaxBitmapCacheArea();
    }
    ~RenderTestScreen()
    {
        plat::setScreenMetricsProvider(std::move(previous));
        KXGenericRenderLayer::resetMaxBitmapCacheArea();
    }
    plat::ScreenMetricsProvider previous;
};

#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRenderDelegate.h"

#include <functional>

// A visualization whose tree is whatever the test hands it.
class RenderTestVisualization : public KXGenericVisualization {
    QUOR_OBJECT(RenderTestVisualization, KXGenericVisualization)
public:
    using KXGenericVisualization::KXGenericVisualization;
    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override
    {
        ++builds;
        return tree ? tree(options) : nullptr;
    }
    std::function<plat::Ref<KXRenderLayer>(const plat::Value&)> tree;
    int builds = 0;
};

// A view's side of drawing: records what it hears and may refuse paths.
struct RenderTestDrawable : KXRenderDelegateDrawable {
    bool rendererShouldRenderRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath* path, KXRenderDelegate*) override
    {
        return !(refuseEmptyPath && path->length() == 0);
    }
    void rendererDidDrawRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderDelegate*) override
    {
        ++drawn;
    }
    void rendererDidRenderRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderDelegate*) override
    {
        ++rendered;
    }
    bool refuseEmptyPath = false;
    int drawn = 0, rendered = 0;
};
