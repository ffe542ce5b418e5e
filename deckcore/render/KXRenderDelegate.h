// How a drawing pass talks to the view: every layer of a renderer's tree gets a render-layer
// delegate that knows its index path and forwards each question to the view's one render
// delegate, which decides whether to draw at all, draws layers from the caches of the view's
// render cache controller and tells the view's drawable what happened.
//
//   auto delegate = KXGenericRenderDelegate::delegateWithDrawable(view);
//   delegate->setRenderCacheController(plat::make<KXGenericRenderCacheController>());
//   renderer->drawRegionWithDelegate(dirty, delegate.get());
//
// While a layer's own cache is being made (the creation count is above 0), layers drawn into it
// use only existing caches and the drawable hears nothing of them.
#pragma once

#include "deckcore/render/KXRenderCacheController.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/util/collections/KXIndexPath.h"

class KXRenderDelegate;

// The view's side. Every operation has an answer that draws everything.
class KXRenderDelegateDrawable {
public:
    virtual ~KXRenderDelegateDrawable() = default;
    virtual bool rendererShouldRenderRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderDelegate*)
    {
        return true;
    }
    virtual bool rendererShouldDrawRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderDelegate*)
    {
        return true;
    }
    virtual void rendererDidDrawRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderDelegate*)
    {
    }
    virtual void rendererDidRenderRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderDelegate*)
    {
    }
    // May change the lookup options and the validness limit, or answer NO to prevent the lookup.
    virtual bool renderDelegateWillQueryRenderCache(KXRenderDelegate*, const KXRegion*, const KXIndexPath*,
        KXGenericRenderer*, uint32_t* options, float* acceptableValidnessLimit)
    {
        return true;
    }
};

class KXRenderDelegate : public plat::Object {
    QUOR_OBJECT(KXRenderDelegate, plat::Object)
public:
    virtual bool rendererShouldRenderRegion(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
        = 0;
    virtual KXRenderCachingInfo rendererWillCacheDrawingInRegionForRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
        = 0;
    virtual bool rendererShouldDrawRegion(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, bool intoRenderCache)
        = 0;
    virtual KXRenderCachingInfo rendererWillCacheDrawingInRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
        = 0;
    virtual void rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache)
        = 0;
    virtual void rendererDidDrawRegion(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, bool intoRenderCache)
        = 0;
    virtual void rendererDidCacheDrawingInRegionForRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache)
        = 0;
    virtual void rendererDidRenderRegion(KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
        = 0;

protected:
    ~KXRenderDelegate() override = default;
};

class KXGenericRenderDelegate : public KXRenderDelegate {
    QUOR_OBJECT(KXGenericRenderDelegate, KXRenderDelegate)
public:
    explicit KXGenericRenderDelegate(KXRenderDelegateDrawable* drawable = nullptr)
        : drawable_(drawable)
    {
    }
    static plat::Ref<KXGenericRenderDelegate> delegateWithDrawable(KXRenderDelegateDrawable* drawable)
    {
        return plat::make<KXGenericRenderDelegate>(drawable);
    }

    KXRenderDelegateDrawable* drawable() const { return drawable_; }
    // The view calls this when it goes away.
    void clearDrawable() { drawable_ = nullptr; }
    // The controller set, or one made on first request that reuses caches but makes none.
    KXRenderCacheController* renderCacheController();
    void setRenderCacheController(KXRenderCacheController* controller);

    bool rendererShouldRenderRegion(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path) override;
    KXRenderCachingInfo rendererWillCacheDrawingInRegionForRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path) override;
    bool rendererShouldDrawRegion(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, bool intoRenderCache) override;
    KXRenderCachingInfo rendererWillCacheDrawingInRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path) override;
    void rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache) override;
    void rendererDidDrawRegion(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, bool intoRenderCache) override;
    void rendererDidCacheDrawingInRegionForRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache) override;
    void rendererDidRenderRegion(KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path) override;

    KXRenderCache* KXGenericRenderDelegate_renderCacheForRegion(
        const KXRegion* region, const KXIndexPath* path, KXGenericRenderer* renderer, bool blockingCreation);

protected:
    ~KXGenericRenderDelegate() override = default;

private:
    KXRenderDelegateDrawable* drawable_;
    plat::Ref<KXRenderCacheController> controller_;
    uint32_t creatingCounter_ = 0;
    bool controllerSet_ = false;
};

class KXGenericRenderLayerDelegate : public KXRenderLayerDelegate {
    QUOR_OBJECT(KXGenericRenderLayerDelegate, KXRenderLayerDelegate)
public:
    KXGenericRenderLayerDelegate(
        KXRenderDelegate* renderDelegate, KXGenericRenderer* renderer, plat::Ref<KXIndexPath> path)
        : renderDelegate_(renderDelegate)
        , renderer_(renderer)
        , path_(std::move(path))
    {
    }

    const KXIndexPath* renderLayerIndexPath() const { return path_.get(); }

    KXRenderLayer* renderLayer() override;
    plat::Ref<KXRenderLayerDelegate> delegateForRenderSublayerAtIndex(uint32_t index) override;
    bool renderLayerShouldBeRenderedInRegion(const KXRegion* region) override;
    KXRenderCachingInfo renderLayerDrawingWillBeCachedInRegion(const KXRegion* region) override;
    bool renderLayerShouldBeDrawnInRegionIntoRenderCache(const KXRegion* region, bool intoRenderCache) override;
    KXRenderCachingInfo renderLayerWillCacheDrawingInRegion(const KXRegion* region) override;
    void renderLayerDidCacheDrawingInRegionIntoRenderCache(const KXRegion* region, KXRenderCache* cache) override;
    void renderLayerIsDrawnInRegionIntoRenderCache(const KXRegion* region, bool intoRenderCache) override;
    void renderLayerDrawingIsCachedInRegionIntoRenderCache(const KXRegion* region, KXRenderCache* cache) override;
    void renderLayerIsRenderedInRegion(const KXRegion* region) override;

protected:
    ~KXGenericRenderLayerDelegate() override = default;

private:
    plat::Ref<KXRenderDelegate> renderDelegate_;
    plat::Ref<KXGenericRenderer> renderer_;
    plat::Ref<KXIndexPath> path_;
    plat::Ref<KXRenderLayer> layer_;
};
