/*
 * Draws a renderer into a stream drawable and invalidates the parts that visual changes touch. For
 * drawing, the buffer's rectangles go back through the inverse transform to become the region the
 * renderer draws. For invalidation, the area the renderer reports goes forward through the
 * transform to become a buffer rectangle. Observation is registered on the attribute controller
 * reached through the current renderer, so replacing the renderer has to unregister before the
 * swap and register after it.
 */
#include "deckcore/render/KXRendererStreamDrawable.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXRendererStreamDrawable, "KXRendererStreamDrawable", [](plat::Class& c) {
    // The name must match the one in visualAttributeSelector, which is what gets registered with
    // the observing controller.
    c.method("KXRendererStreamDrawable_quorObjectWillDidChangeVisualAttribute:",
        &KXRendererStreamDrawable::KXRendererStreamDrawable_quorObjectWillDidChangeVisualAttribute);
})

namespace {

// Below the views' own observers of the same changes, so that the renderer's layers have
// already dropped their stale bounding regions when the drawable asks for the changed area.
constexpr float kAutoInvalidationPriority = -0.75f;
// Antialiased edges reach a little beyond the bounding region.
constexpr double kAutoInvalidationOutset = 1.05;

const plat::Sel& visualAttributeSelector()
{
    static const plat::Sel selector("KXRendererStreamDrawable_quorObjectWillDidChangeVisualAttribute:");
    return selector;
}

} // namespace

KXRendererStreamDrawable::~KXRendererStreamDrawable()
{
    renderDelegate_ = nullptr;
    // Must run while renderer_ is still set, since the controller is found through it.
    if (autoInvalidates_ && renderer_) stopAutoInvalidation();
}

void KXRendererStreamDrawable::setRendererInvalidate(KXGenericRenderer* renderer, bool invalidateAll)
{
    // Setting the current renderer again returns here, without invalidating even when
    // invalidateAll is true.
    if (renderer == renderer_.get()) return;
    // Retained before the old renderer is let go, in case that one held the last reference to the
    // new one.
    plat::Ref<KXGenericRenderer> keep(renderer);
    // Observing follows the drawn object, not the renderer: another renderer of the same object
    // keeps the registration.
    const bool moves = autoInvalidates_ && drawnObjectIdentifier(renderer) != drawnObjectIdentifier(renderer_.get());
    // Stopping looks up the controller through renderer_, so it has to come before the assignment,
    // and starting after it. A null renderer only stops the observation.
    if (moves && renderer_) stopAutoInvalidation();
    renderer_ = std::move(keep);
    if (moves && renderer_) startAutoInvalidation();
    if (invalidateAll) invalidate();
}

void KXRendererStreamDrawable::setRendererTransform(const plat::AffineTransform& transform)
{
    if (transform == transform_) return;
    transform_ = transform;
    // The inverse is worked out at the next drawRect, so several changes between frames cost one
    // inversion.
    inverseTransformValid_ = false;
    invalidate();
}

KXRenderDelegate* KXRendererStreamDrawable::renderDelegate()
{
    return renderDelegateCreatingRenderCacheControllerIfNeeded(true);
}

KXRenderDelegate* KXRendererStreamDrawable::renderDelegateCreatingRenderCacheControllerIfNeeded(bool createController)
{
    // createController matters only when the delegate is made here; an existing delegate,
    // including one that was set, is returned unchanged.
    if (!renderDelegate_) {
        auto delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
        if (createController) delegate->setRenderCacheController(plat::make<KXGenericRenderCacheController>().get());
        renderDelegate_ = std::move(delegate);
    }
    return renderDelegate_.get();
}

void KXRendererStreamDrawable::drawRect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!renderer_ || !context) return;
    // Through a transform that is not a number or flattens everything nothing can be seen.
    const plat::AffineTransform& t = transform_;
    // A zero determinant also means there is no inverse for the region below: a = 2, d = 0 with b
    // = c = 0 squashes all heights to nothing.
    if (!plat::transformIsFinite(t) || t.a * t.d - t.b * t.c == 0) return;
    context->concatCTM(transform_);
    std::span<const plat::Rect> rects = getRectsBeingDrawn();
    auto region = KXMutableRegion::regionWithRects(std::vector<plat::Rect>(rects.begin(), rects.end()));
    if (!inverseTransformValid_) {
        inverseTransform_ = plat::transformInvert(transform_);
        inverseTransformValid_ = true;
    }
    // The rectangles are in buffer coordinates, the renderer expects its own. With the transform
    // 1, 0, 0, -1, 0, 480, buffer y 0 to 100 becomes renderer y 380 to 480.
    region->applyAffineTransform(inverseTransform_);
    // Keeps the renderer alive if drawing leads to another one being set.
    plat::Ref<KXGenericRenderer> renderer(renderer_);
    renderer->drawRegionWithDelegate(region.get(), renderDelegateCreatingRenderCacheControllerIfNeeded(true));
}

void KXRendererStreamDrawable::setAutoInvalidates(bool autoInvalidates)
{
    if (autoInvalidates == autoInvalidates_) return;
    autoInvalidates_ = autoInvalidates;
    // The flag is kept without a renderer; setRendererInvalidate consults it when one arrives.
    if (!renderer_) return;
    if (autoInvalidates)
        startAutoInvalidation();
    else
        stopAutoInvalidation();
}

KXAttributeObserving* KXRendererStreamDrawable::observingControllerOf(KXGenericRenderer* renderer)
{
    plat::Object* visualization = renderer ? renderer->visualization() : nullptr;
    auto* attributes = plat::query<KXAttributes>(
        visualization ? visualization->queryQuorInterface(KXAttributes::protocol()) : nullptr);
    // Null when the renderer, its visualization or the attributes interface is missing; starting
    // and stopping then do nothing.
    return attributes ? attributes->attributeObservingController() : nullptr;
}

uintptr_t KXRendererStreamDrawable::drawnObjectIdentifier(KXGenericRenderer* renderer)
{
    plat::Object* visualization = renderer ? renderer->visualization() : nullptr;
    auto* generic = plat::objectCast<KXGenericVisualization>(visualization);
    plat::Object* object = generic ? generic->quorObject() : nullptr;
    // Zero stands for no known object, which also covers visualizations that aren't a
    // KXGenericVisualization.
    return object ? object->quorIdentifier() : 0;
}

void KXRendererStreamDrawable::startAutoInvalidation()
{
    if (KXAttributeObserving* controller = observingControllerOf(renderer_.get()))
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, visualAttributeSelector(),
            KXActualAttributeChanges, &KXVisualAttribute::protocol(), kAutoInvalidationPriority);
}

void KXRendererStreamDrawable::stopAutoInvalidation()
{
    // Selector, change kind and protocol repeat those given at registration, so that the same
    // entry is removed.
    if (KXAttributeObserving* controller = observingControllerOf(renderer_.get()))
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, visualAttributeSelector(), KXActualAttributeChanges, &KXVisualAttribute::protocol());
}

void KXRendererStreamDrawable::KXRendererStreamDrawable_quorObjectWillDidChangeVisualAttribute(
    KXAttributeNotification* notification)
{
    if (!renderer_ || !notification) return;
    // The delegate told at the end may release this drawable or set another renderer.
    plat::Ref<KXRendererStreamDrawable> keep(this);
    plat::Ref<KXGenericRenderer> renderer(renderer_);
    plat::Ref<KXMutableRegion> region = renderer->boundingRegionOfAttributeSetOfQuorObject(
        notification->attributeProtocolSet(), notification->object(), notification->userInfo());
    if (!region) return;
    region->applyAffineTransform(transform_);
    // Tested before the outset, which would turn an empty rectangle into one 2.1 units wide.
    if (region->isEmpty()) return;
    // Negative insets grow the rectangle: x 10 to 20 becomes 8.95 to 21.05, then 8 to 22 once
    // rounded outwards.
    plat::Rect changed = plat::rectIntegral(
        plat::rectInset(region->boundingRect(), -kAutoInvalidationOutset, -kAutoInvalidationOutset));
    invalidateInRect(changed);
    // The span points at the local rectangle, so the delegate must copy it to use it after the
    // call.
    if (autoDelegate_) autoDelegate_->rendererStreamDrawableDidAutoInvalidateInRects(this, { &changed, 1 });
}
