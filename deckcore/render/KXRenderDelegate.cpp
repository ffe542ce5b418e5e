/*
 * Decides, layer by layer, whether a renderer has to draw or whether an existing cache can stand
 * in. Layer delegates add their renderer and index path to each call and pass it to the shared
 * render delegate, which resolves the path to a layer and asks the cache controller for a cache. A
 * cache found for a draw request is drawn on the spot and the renderer is told not to draw. The
 * creation count is shared by all these calls: each "will cache" call raises it and must be
 * matched by a "did cache" call, or drawing notices stay muted.
 */
#include "deckcore/render/KXRenderDelegate.h"

KXRenderCacheController* KXGenericRenderDelegate::renderCacheController()
{
    // The fallback is made only if the setter was never called. A controller explicitly set to
    // null stays null, which makes lookups find nothing and layers draw directly.
    if (!controller_ && !controllerSet_) {
        auto controller = plat::make<KXGenericRenderCacheController>();
        controller->setMayCreateCaches(false);
        controller_ = controller;
    }
    return controller_.get();
}

void KXGenericRenderDelegate::setRenderCacheController(KXRenderCacheController* controller)
{
    controller_ = controller;
    controllerSet_ = true;
}

bool KXGenericRenderDelegate::rendererShouldRenderRegion(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
{
    // The drawable is asked whatever the creation count is, unlike the draw questions and notices
    // below.
    return !drawable_ || drawable_->rendererShouldRenderRegionOfRenderLayerAtIndexPath(renderer, region, path, this);
}

KXRenderCachingInfo KXGenericRenderDelegate::rendererWillCacheDrawingInRegionForRenderLayerAtIndexPath(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
{
    // Raised before the lookup, and lowered again by
    // rendererDidCacheDrawingInRegionForRenderLayerAtIndexPath.
    ++creatingCounter_;
    KXRenderCachingInfo info;
    // Creation is blocked here, so only a cache that already exists is proposed; with none, the
    // list stays empty.
    if (KXRenderCache* cache = KXGenericRenderDelegate_renderCacheForRegion(region, path, renderer, true))
        info.proposedRenderCaches.emplace_back(cache);
    return info;
}

// False means the renderer has nothing left to do, either because the drawable refused or because
// a cache was drawn. True means no cache was found and the layer must be drawn.
bool KXGenericRenderDelegate::rendererShouldDrawRegion(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, bool intoRenderCache)
{
    bool tellsDrawable = !intoRenderCache && creatingCounter_ == 0 && drawable_;
    if (tellsDrawable && !drawable_->rendererShouldDrawRegionOfRenderLayerAtIndexPath(renderer, region, path, this))
        return false;
    // The reference keeps the cache alive through drawing and the notice that follows, even if the
    // controller drops it meanwhile.
    plat::Ref<KXRenderCache> cache(
        KXGenericRenderDelegate_renderCacheForRegion(region, path, renderer, intoRenderCache));
    if (!cache) return true;
    cache->drawRegion(region);
    // Conditions are tested afresh instead of reusing tellsDrawable, because the drawable may have
    // been cleared during the lookup or the drawing.
    if (!intoRenderCache && creatingCounter_ == 0 && drawable_)
        drawable_->rendererDidDrawRegionOfRenderLayerAtIndexPath(renderer, region, path, this);
    return false;
}

KXRenderCachingInfo KXGenericRenderDelegate::rendererWillCacheDrawingInRegionOfRenderLayerAtIndexPath(
    KXGenericRenderer*, const KXRegion*, const KXIndexPath*)
{
    // Only the count changes here; no existing cache is looked up or proposed.
    ++creatingCounter_;
    return {};
}

void KXGenericRenderDelegate::rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(
    KXGenericRenderer*, const KXRegion*, const KXIndexPath*, KXRenderCache* cache)
{
    // The guard stops an unmatched call from wrapping the unsigned count to its maximum, which
    // would mute the drawable. The count goes down even when no cache was produced.
    if (creatingCounter_) --creatingCounter_;
    // The controller can be null if null was set, in which case the new cache is not registered.
    if (cache && renderCacheController()) renderCacheController()->addRenderCache(cache);
}

void KXGenericRenderDelegate::rendererDidDrawRegion(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, bool intoRenderCache)
{
    // Layers drawn into a cache, or while one is being made, are not reported.
    if (!intoRenderCache && creatingCounter_ == 0 && drawable_)
        drawable_->rendererDidDrawRegionOfRenderLayerAtIndexPath(renderer, region, path, this);
}

void KXGenericRenderDelegate::rendererDidCacheDrawingInRegionForRenderLayerAtIndexPath(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache)
{
    // Both kinds of "did cache" call end the same way, so the count and the registration are
    // handled in one place.
    rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(renderer, region, path, cache);
}

void KXGenericRenderDelegate::rendererDidRenderRegion(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path)
{
    if (drawable_) drawable_->rendererDidRenderRegionOfRenderLayerAtIndexPath(renderer, region, path, this);
}

KXRenderCache* KXGenericRenderDelegate::KXGenericRenderDelegate_renderCacheForRegion(
    const KXRegion* region, const KXIndexPath* path, KXGenericRenderer* renderer, bool blockingCreation)
{
    // Inside another layer's cache creation a lookup may reuse caches but starts out barred from
    // making them.
    uint32_t options = (blockingCreation || creatingCounter_ > 0) ? KXRenderCacheController::NoCreation : 0;
    float limit = 1.0f;
    // The drawable sees the options and the limit before the controller does and may rewrite both.
    // Refusing ends the lookup, and the caller draws the layer normally.
    if (drawable_ && !drawable_->renderDelegateWillQueryRenderCache(this, region, path, renderer, &options, &limit))
        return nullptr;
    // Set again after the drawable's turn, so it cannot lift the bar for a caller that blocks
    // creation. A bar that came only from the count can still be lifted.
    if (blockingCreation) options |= KXRenderCacheController::NoCreation;
    KXRenderLayer* root = renderer ? renderer->rootRenderLayer() : nullptr;
    if (!root) return nullptr;
    std::string role;
    KXRenderLayer* layer = root->renderLayerAtIndexPath(path, &role);
    KXRenderCacheController* controller = renderCacheController();
    if (!layer || !controller) return nullptr;
    // A null path becomes an empty one, because the layer delegate reads its path without
    // checking. The cast only lets the reference hold the path.
    auto layerDelegate = plat::make<KXGenericRenderLayerDelegate>(
        this, renderer, path ? plat::Ref<KXIndexPath>(const_cast<KXIndexPath*>(path)) : plat::make<KXIndexPath>());
    // A private group does not raise the count, so layers inside it may still get caches of their
    // own and the drawable still hears of them.
    bool privateGroup = role == KXPrivateGroupRenderLayerRole;
    // Layers drawn into this layer's new cache must not make caches of their own.
    if (!privateGroup) ++creatingCounter_;
    // Making a cache can draw the layer through layerDelegate and so re-enter this object, which
    // is why the count is raised around the call. All early returns come before the raise, keeping
    // it balanced.
    KXRenderCache* cache = controller->renderCacheForRegion(region, layer, layerDelegate.get(), limit, options);
    if (!privateGroup) --creatingCounter_;
    return cache;
}

KXRenderLayer* KXGenericRenderLayerDelegate::renderLayer()
{
    // The layer is looked up on first use and then kept, so later changes to the tree are not
    // noticed. A failed lookup stores nothing and is tried again on the next call.
    if (!layer_ && renderer_) {
        if (KXRenderLayer* root = renderer_->rootRenderLayer()) layer_ = root->renderLayerAtIndexPath(path_.get());
    }
    return layer_.get();
}

plat::Ref<KXRenderLayerDelegate> KXGenericRenderLayerDelegate::delegateForRenderSublayerAtIndex(uint32_t index)
{
    // Works on a copy, so this delegate's own path stays as it is: a parent at 0, 2 asked for
    // sublayer 1 yields 0, 2, 1.
    std::vector<uint32_t> indexes(path_->indexes().begin(), path_->indexes().end());
    indexes.push_back(index);
    return plat::make<KXGenericRenderLayerDelegate>(
        renderDelegate_.get(), renderer_.get(), plat::make<KXIndexPath>(std::move(indexes)));
}

bool KXGenericRenderLayerDelegate::renderLayerShouldBeRenderedInRegion(const KXRegion* region)
{
    return renderDelegate_->rendererShouldRenderRegion(renderer_.get(), region, path_.get());
}

KXRenderCachingInfo KXGenericRenderLayerDelegate::renderLayerDrawingWillBeCachedInRegion(const KXRegion* region)
{
    // Goes to the variant that also proposes an existing cache;
    // renderLayerWillCacheDrawingInRegion goes to the one that only counts.
    return renderDelegate_->rendererWillCacheDrawingInRegionForRenderLayerAtIndexPath(
        renderer_.get(), region, path_.get());
}

bool KXGenericRenderLayerDelegate::renderLayerShouldBeDrawnInRegionIntoRenderCache(
    const KXRegion* region, bool intoRenderCache)
{
    // This call may itself draw the layer from a cache, so it is more than a query.
    return renderDelegate_->rendererShouldDrawRegion(renderer_.get(), region, path_.get(), intoRenderCache);
}

KXRenderCachingInfo KXGenericRenderLayerDelegate::renderLayerWillCacheDrawingInRegion(const KXRegion* region)
{
    return renderDelegate_->rendererWillCacheDrawingInRegionOfRenderLayerAtIndexPath(
        renderer_.get(), region, path_.get());
}

void KXGenericRenderLayerDelegate::renderLayerDidCacheDrawingInRegionIntoRenderCache(
    const KXRegion* region, KXRenderCache* cache)
{
    // Hands the finished cache over for registration and lowers the creation count.
    renderDelegate_->rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(
        renderer_.get(), region, path_.get(), cache);
}

void KXGenericRenderLayerDelegate::renderLayerIsDrawnInRegionIntoRenderCache(
    const KXRegion* region, bool intoRenderCache)
{
    renderDelegate_->rendererDidDrawRegion(renderer_.get(), region, path_.get(), intoRenderCache);
}

void KXGenericRenderLayerDelegate::renderLayerDrawingIsCachedInRegionIntoRenderCache(
    const KXRegion* region, KXRenderCache* cache)
{
    // Closes what renderLayerDrawingWillBeCachedInRegion opened.
    renderDelegate_->rendererDidCacheDrawingInRegionForRenderLayerAtIndexPath(
        renderer_.get(), region, path_.get(), cache);
}

void KXGenericRenderLayerDelegate::renderLayerIsRenderedInRegion(const KXRegion* region)
{
    renderDelegate_->rendererDidRenderRegion(renderer_.get(), region, path_.get());
}

QUOR_DEFINE_CLASS(KXRenderDelegate, "KXRenderDelegate")
QUOR_DEFINE_CLASS(KXGenericRenderDelegate, "KXGenericRenderDelegate")
QUOR_DEFINE_CLASS(KXGenericRenderLayerDelegate, "KXGenericRenderLayerDelegate")
