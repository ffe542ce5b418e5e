/*
 * Draws groups whose opacity or shadow must apply to the group as a whole and not to each
 * sublayer. The opacity and shadow layers put their alpha or shadow on the current context, open a
 * transparency layer request on it and then draw their sublayers. A KXTransparencyRenderLayer
 * drawn while such a request is open first composes its sublayers into a render cache, then draws
 * that cache once. The shadow layer also keeps the bounds of its content without the shadow, and
 * derives from them its full bounds, the area to redraw and the sublayers to draw.
 */
#include "deckcore/render/KXTransparencyRenderLayers.h"

#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXShadowMaskRenderLayer.h"
#include "deckcore/render/NSGraphicsContext+KXTransparencyRenderLayer.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "platform/graphics/CurrentContext.h"

#include <array>
#include <cmath>

namespace {

// Opacities within 2⁻⁹ of 0 or 1 do not show in 8 bits.
constexpr float kInvisibleOpacity = 0.001953125f;
// This is 1 − 2⁻⁹. On a 0 to 255 scale 2⁻⁹ is about 0.498, just under half a step, so rounding
// hides the difference.
constexpr float kOpaqueOpacity = 0.998046875f;
// The composite is an ordinary cache, reused at any validness above nothing.
constexpr float kCompositeValidnessLimit = 0.0001f;
// Limit in device units, 1048576, for the blur and for either offset in both directions;
// deviceShadowForShadow gives no shadow beyond it.
constexpr double kLargestDeviceShadow = 1 << 20;
constexpr float kLayerObservingPriority = 0.25f;

// The text must match the method name registered at the end of the file, and the same selector
// serves to add and to remove the observer.
const plat::Sel& contentBoundingRegionSelector()
{
    static const plat::Sel selector("KXGenericShadowRenderLayer_contentBoundingRegionDidChange:");
    return selector;
}

// Compares identifiers and not addresses, so two pointers to one object through different
// interfaces still match. Null on either side gives false, even when both are null.
bool isSameObject(plat::Object* a, plat::Object* b) { return a && b && a->quorIdentifier() == b->quorIdentifier(); }

// The six attributes that move or reshape the shadow of the whole group.
const std::array<const plat::Protocol*, 6>& shadowGeometryAttributes()
{
    static const std::array<const plat::Protocol*, 6> attributes { &KXSizeAttribute::protocol(),
        &KXScaleAttribute::protocol(), &KXFlipAttribute::protocol(), &KXRotationAngleAttribute::protocol(),
        &KXSkewAngleAttribute::protocol(), &KXShadowAttribute::protocol() };
    return attributes;
}

} // namespace

// MARK: - Transparency layer

bool KXTransparencyRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force)
{
    // The region plays no part: a group that needs a transparency layer is cached wherever it is
    // drawn.
    return force || KXGenericGroupRenderLayer::requiresTransparencyLayer();
}

// Filling the cache draws this same layer again. The flag set here makes that inner
// drawRegionWithDelegate take its direct path; without it the inner call could start another
// composite and recurse.
bool KXTransparencyRenderLayer::cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
    const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate, bool force,
    bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // While the cache is filled, drawRegionWithDelegate draws the sublayers themselves.
    struct Flag {
        bool& flag;
        // The earlier value is kept, so a nested call does not clear the flag while the outer one
        // is still filling.
        bool saved;
        explicit Flag(bool& f)
            : flag(f)
            , saved(f)
        {
            flag = true;
        }
        // Runs on an exception too; otherwise the layer would go on drawing its sublayers
        // directly, without a composite.
        ~Flag() { flag = saved; }
    } creating(isCreatingRenderCache_);
    return KXGenericGroupRenderLayer::cacheRenderingInRegion(
        region, transform, intent, acceptableValidnessLimit, delegate, force, share, resultCache);
}

void KXTransparencyRenderLayer::drawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // A composite is made only when an effect has requested one on this context and the group
    // needs it. In every other case, including the pass that fills the cache, the sublayers draw
    // straight into the context.
    if (isCreatingRenderCache_ || !context || !isQuorTransparencyLayerRequested(context)
        || !KXGenericGroupRenderLayer::requiresTransparencyLayer()) {
        KXGenericGroupRenderLayer::drawRegionWithDelegate(region, delegate);
        return;
    }
    // Holds the layer alive through the delegate calls and the drawing, in case one of them
    // releases the last other reference.
    plat::Ref<KXTransparencyRenderLayer> keep(this);
    // An exclusive answer turns sharing of the cache off below; without a delegate the cache may
    // be shared.
    bool exclusive = delegate ? delegate->renderLayerWillCacheDrawingInRegion(region).exclusive : false;
    plat::Ref<KXRenderCache> cache;
    // Force is true because the composite is needed whatever the caching policy would choose. The
    // context's current transform is passed so that the cache suits the place it is drawn to.
    cacheRenderingInRegion(region, currentQuorCGAffineTransform(context), nullptr, kCompositeValidnessLimit, delegate,
        true, !exclusive, &cache);
    // Reported even when no cache came back, so each announcement to the delegate is followed by
    // its end; the delegate must accept null here.
    if (delegate) delegate->renderLayerDidCacheDrawingInRegionIntoRenderCache(region, cache.get());
    // Without a composite the group stays undrawn for this pass: drawn part by part, the
    // effect would show every overlap.
    if (cache) cache->drawRegion(region);
}

plat::Ref<KXRenderLayer> KXTransparencyRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXTransparencyRenderLayer>(quorObject(), renderSublayerCapacity(), cachingPolicy());
}

// MARK: - Group opacity layer

plat::Ref<KXGenericOpacityRenderLayer> KXGenericOpacityRenderLayer::make(
    plat::Object* quorObject, uint32_t renderSublayerCapacity, int32_t cachingPolicy)
{
    // The object that answers for the opacity may be another than quorObject, so it is looked up
    // once here and handed to the layer beside it.
    plat::Object* opacity = quorObject ? quorObject->queryQuorInterface(KXOpacityAttributes::protocol()) : nullptr;
    // No layer is made for a null object or one without opacity attributes; callers must handle
    // null.
    if (!plat::query<KXOpacityAttributes>(opacity)) return nullptr;
    return plat::make<KXGenericOpacityRenderLayer>(quorObject, renderSublayerCapacity, cachingPolicy, opacity);
}

KXGenericOpacityRenderLayer::KXGenericOpacityRenderLayer(plat::Object* quorObject, uint32_t renderSublayerCapacity,
    int32_t cachingPolicy, plat::Object* opacityImplementation)
    : KXGenericGroupRenderLayer(quorObject, renderSublayerCapacity, cachingPolicy)
    , opacityImplementation_(opacityImplementation)
    , opacityAttributes_(plat::query<KXOpacityAttributes>(opacityImplementation))
{
}

void KXGenericOpacityRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The opacity is read only at drawing time, so it has to be listed here for a change of it to
    // count as a visual change of this layer.
    set->addAttributeForObject(&KXOpacityAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

void KXGenericOpacityRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXOpacityAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

bool KXGenericOpacityRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    // Opacity acts on the whole group, so a change of it on this layer's own object dirties the
    // full bounding region. Changes to other objects or attributes are left to the sublayers.
    if (attributes && isSameObject(object, quorObject())
        && attributes->containsProtocol(&KXOpacityAttribute::protocol())) {
        // The caller may pass a null region to be created on first need, or one that already holds
        // areas to add to.
        if (!region) region = KXMutableRegion::region();
        return unionBoundingRegionWithRegion(region.get());
    }
    return KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
        attributes, object, info, region);
}

void KXGenericOpacityRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    float o = opacityAttributes_ ? opacityAttributes_->quorOpacity() : 1.0f;
    // NaN counts as invisible: nothing sensible can be drawn with it.
    if (!(o > kInvisibleOpacity)) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Nearly opaque groups skip the request and with it the cost of a composite. At 0.5 the group
    // goes on to the lines below; at 0.999 it draws here as if at 1.
    if (o >= kOpaqueOpacity || !context) {
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(region, delegate);
        return;
    }
    context->setAlpha(o);
    // While this request is open, a KXTransparencyRenderLayer among the sublayers composes itself
    // first, so the alpha meets its finished picture and overlaps do not show through.
    beginQuorTransparencyLayerRequest(context);
    try {
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(region, delegate);
    } catch (...) {
        // The request must be closed on this path as well, or later drawing into the same context
        // would still be taken as part of the group.
        endQuorTransparencyLayerRequest(context);
        throw;
    }
    endQuorTransparencyLayerRequest(context);
}

plat::Ref<KXRenderLayer> KXGenericOpacityRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXGenericOpacityRenderLayer>(
        quorObject(), renderSublayerCapacity(), cachingPolicy(), opacityImplementation_.get());
}

// MARK: - Group shadow layer

plat::Ref<KXGenericShadowRenderLayer> KXGenericShadowRenderLayer::make(
    plat::Object* quorObject, uint32_t renderSublayerCapacity, int32_t cachingPolicy)
{
    plat::Object* geometry = quorObject ? quorObject->queryQuorInterface(KXGeometryAttributes::protocol()) : nullptr;
    plat::Object* shadow = quorObject ? quorObject->queryQuorInterface(KXShadowAttributes::protocol()) : nullptr;
    // Both interfaces are required, since the shadow cannot be placed without the geometry. They
    // may come from two different objects.
    if (!plat::query<KXGeometryAttributes>(geometry) || !plat::query<KXShadowAttributes>(shadow)) return nullptr;
    return plat::make<KXGenericShadowRenderLayer>(quorObject, renderSublayerCapacity, cachingPolicy, geometry, shadow);
}

KXGenericShadowRenderLayer::KXGenericShadowRenderLayer(plat::Object* quorObject, uint32_t renderSublayerCapacity,
    int32_t cachingPolicy, plat::Object* geometryImplementation, plat::Object* shadowImplementation)
    : KXGenericGroupRenderLayer(quorObject, renderSublayerCapacity, cachingPolicy)
    , geometryImplementation_(geometryImplementation)
    , shadowImplementation_(shadowImplementation)
    , geometryAttributes_(plat::query<KXGeometryAttributes>(geometryImplementation))
    , shadowAttributes_(plat::query<KXShadowAttributes>(shadowImplementation))
{
}

KXGenericShadowRenderLayer::~KXGenericShadowRenderLayer()
{
    // The observer was registered only if the set was ever made. It must be removed with the same
    // selector and kind of change, or a later change would be sent to a destroyed layer.
    if (contentBoundingRegionAttributes_)
        contentBoundingRegionAttributes_->removeObserverSelectorOfChanges(
            this, contentBoundingRegionSelector(), KXActualDidAttributeChanges);
}

// Converts a shadow from the card's units to device units under m. Null means that no shadow can
// be drawn: none was given, or a value is not finite or is too large.
plat::Ref<KXShadow> KXGenericShadowRenderLayer::deviceShadowForShadow(
    const KXShadow* shadow, const plat::AffineTransform& m)
{
    if (!shadow) return nullptr;
    double sw = shadow->shadowOffset().width, sh = shadow->shadowOffset().height;
    double r = shadow->shadowBlurRadius();
    if (!std::isfinite(r)) return nullptr;
    // The vector (sw, −sh) goes through the linear part of m; its translation is left out, as an
    // offset has no position. With a plain scale of 2, an offset of (3, 4) becomes (6, −8).
    plat::Size offset { m.a * sw - m.c * sh, m.b * sw - m.d * sh };
    // Each axis of the context blurs by r times the length that axis's unit vector gets.
    double bx = r * std::hypot(m.a, m.b), by = r * std::hypot(m.c, m.d);
    // One radius has to stand for both axes, and this mean leans towards the smaller: 10 and 10
    // give 10, while 10 and 20 give √160, about 12.6. A zero or negative length on either axis
    // gives 0 and avoids dividing by zero.
    double blur = bx > 0 && by > 0 ? std::sqrt(2 / (1 / (bx * bx) + 1 / (by * by))) : 0;
    for (double value : { offset.width, offset.height, blur })
        if (!std::isfinite(value) || std::fabs(value) > kLargestDeviceShadow) return nullptr;
    plat::Ref<plat::Color> color(shadow->shadowColor());
    return plat::make<KXShadow>(offset, blur, color);
}

bool KXGenericShadowRenderLayer::isShadowEnabled() { return shadowAttributes_->isQuorShadowEnabled(); }

bool KXGenericShadowRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force)
{
    // An enabled shadow forces caching even when the group alone would not need it.
    return force || isShadowEnabled();
}

// Bounds of the sublayers without the shadow, computed on demand and kept until a change drops
// them. The layer owns the result, so a caller must not hold the pointer across a change.
KXRegion* KXGenericShadowRenderLayer::contentBoundingRegion()
{
    if (!contentBoundingRegion_) {
        // The base version is named on purpose: this class's own calculateBoundingRegion calls
        // back here and would recurse without end.
        plat::Ref<KXRegion> calculated = KXGenericGroupRenderLayer::calculateBoundingRegion();
        // A missing result is stored as an empty region, so the member is set after the first call
        // and is not computed again each time.
        contentBoundingRegion_ = calculated ? calculated->copyRegion() : KXRegion::region();
        if (!contentBoundingRegionAttributes_) KXGenericShadowRenderLayer_linkContentBoundingRegionToAttributes();
    }
    return contentBoundingRegion_.get();
}

void KXGenericShadowRenderLayer::KXGenericShadowRenderLayer_linkContentBoundingRegionToAttributes()
{
    // Called from two places, so it must register the observer only once.
    if (contentBoundingRegionAttributes_) return;
    contentBoundingRegionAttributes_ = plat::make<KXMutableMultipleObjectsAttributeSet>();
    // The base version again: it lists what the content's bounds depend on, without the shadow
    // attributes that this class's override adds.
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(contentBoundingRegionAttributes_.get());
    contentBoundingRegionAttributes_->addObserverSelectorOfChangesWithPriority(
        this, contentBoundingRegionSelector(), KXActualDidAttributeChanges, kLayerObservingPriority);
}

void KXGenericShadowRenderLayer::KXGenericShadowRenderLayer_contentBoundingRegionDidChange(KXAttributeNotification*)
{
    // Only drops the stored region; the next contentBoundingRegion call computes it anew. The
    // observer stays registered.
    contentBoundingRegion_ = nullptr;
}

plat::Ref<KXRegion> KXGenericShadowRenderLayer::calculateBoundingRegion()
{
    KXRegion* content = contentBoundingRegion();
    if (!content) return KXRegion::region();
    // Without a shadow, or with nothing to cast one, the bounds are those of the content.
    if (!isShadowEnabled() || content->isEmpty()) return content->copyRegion();
    plat::Ref<KXMutableRegion> region = shadowRegionForContentRegion(content);
    // The shadow may lie partly or wholly beside the content, so the bounds need both.
    region->addRegion(content);
    return region->copyRegion();
}

void KXGenericShadowRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    for (const plat::Protocol* attribute : shadowGeometryAttributes())
        set->addAttributeForObject(attribute, quorObject());
    // Must come before the union, because the set is null until it has been linked.
    KXGenericShadowRenderLayer_linkContentBoundingRegionToAttributes();
    set->unionMultipleObjectsAttributeSet(contentBoundingRegionAttributes_.get());
}

void KXGenericShadowRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // These attributes change how the shadow looks or falls even when no sublayer changes.
    for (const plat::Protocol* attribute : shadowGeometryAttributes())
        set->addAttributeForObject(attribute, quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

void KXGenericShadowRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    for (const plat::Protocol* attribute : shadowGeometryAttributes())
        set->addAttributeForObject(attribute, quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

void KXGenericShadowRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer* layer)
{
    // Dropped before the base class passes the change on, so that bounds asked for during that
    // call are not computed from the old region.
    contentBoundingRegion_ = nullptr;
    KXGenericGroupRenderLayer::renderLayerDidChangeBoundingRegion(layer);
}

bool KXGenericShadowRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!isShadowEnabled())
        return KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
            attributes, object, info, region);
    if (attributes && isSameObject(object, quorObject())) {
        for (const plat::Protocol* attribute : shadowGeometryAttributes())
            if (attributes->containsProtocol(attribute)) {
                // A change to the shadow or to the object's geometry can move the shadow of the
                // entire group, so everything is dirtied and the sublayers are not asked.
                if (!region) region = KXMutableRegion::region();
                return unionBoundingRegionWithRegion(region.get());
            }
    }
    // What the sublayers dirty, and the shadow they cast there.
    plat::Ref<KXMutableRegion> content;
    // Collected into a region of its own and not the caller's, which may already hold areas from
    // elsewhere; those must not cast a shadow here. When nothing is dirtied, the caller's region
    // stays untouched.
    if (!KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
            attributes, object, info, content)
        || !content || content->isEmpty())
        return false;
    // Computed before the merge, since region may become the same object as content just below.
    plat::Ref<KXMutableRegion> shadow = shadowRegionForContentRegion(content.get());
    if (region)
        region->addRegion(content.get());
    else
        region = content;
    region->addRegion(shadow.get());
    return true;
}

// With sign 1 this gives where the shadow of region falls; with −1 it runs backwards and gives
// where content must lie for its shadow to reach region. No shadow gives an empty region.
plat::Ref<KXMutableRegion> KXGenericShadowRenderLayer::shadowRegion(const KXRegion* region, double sign)
{
    KXShadow* shadow = shadowAttributes_->quorShadow();
    if (!shadow) return KXMutableRegion::region();
    plat::AffineTransform g = geometryAttributes_->affineTransform();
    // A transform that cannot be inverted is used as it is, as the group layers do.
    plat::AffineTransform back = plat::transformIsInvertible(g) ? plat::transformInvert(g) : g;
    return KXShadowRegionOfRegion(
        region, g, back, shadow->shadowBlurRadius(), shadow->shadowOffset().width, shadow->shadowOffset().height, sign);
}

plat::Ref<KXMutableRegion> KXGenericShadowRenderLayer::shadowRegionForContentRegion(const KXRegion* region)
{
    return shadowRegion(region, 1);
}

// Drawing uses this to find sublayers outside the requested region whose shadow still reaches into
// it.
plat::Ref<KXMutableRegion> KXGenericShadowRenderLayer::contentRegionForShadowRegion(const KXRegion* region)
{
    return shadowRegion(region, -1);
}

void KXGenericShadowRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // A disabled shadow is treated like a missing one: the sublayers draw plainly, with no request
    // opened.
    KXShadow* shadow = isShadowEnabled() ? shadowAttributes_->quorShadow() : nullptr;
    if (!shadow || !context) {
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(region, delegate);
        return;
    }
    plat::AffineTransform g = geometryAttributes_->affineTransform();
    plat::AffineTransform back = plat::transformIsInvertible(g) ? plat::transformInvert(g) : g;
    // Undoes the object's own transform first, then applies the context's, so the shadow does not
    // turn or scale with the object. If the context holds a rotation followed by a page scale of
    // 2, the rotation cancels and only the scale is left.
    plat::AffineTransform cardToDevice = plat::transformConcat(back, currentQuorCGAffineTransform(context));
    plat::Ref<KXShadow> device = deviceShadowForShadow(shadow, cardToDevice);
    // A shadow that cannot be drawn is left out; the group itself still draws.
    if (device) context->setShadowWithColor(device->shadowOffset(), device->shadowBlurRadius(), device->shadowColor());

    KXRegion* content = contentBoundingRegion();
    if (!content || content->isEmpty() || !region) return;
    // The parts of the sublayers that cast shadow into the region draw as well.
    plat::Ref<KXMutableRegion> drawn = contentRegionForShadowRegion(region);
    // Clipped to the content first, then joined with the region, which therefore stays whole. For
    // a region from 100 to 120 on one axis, content from 0 to 105 and a sharp shadow shifted by
    // 10, the way back gives 90 to 110, the clip 90 to 105 and the union 90 to 120.
    drawn->intersectRegion(content);
    drawn->addRegion(region);

    // Opened after the shadow is set on the context, so that a composed group casts one shadow as
    // a whole and not one for each part.
    beginQuorTransparencyLayerRequest(context);
    try {
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(drawn.get(), delegate);
    } catch (...) {
        // Closes the request before passing the exception on, as in the opacity layer.
        endQuorTransparencyLayerRequest(context);
        throw;
    }
    endQuorTransparencyLayerRequest(context);
}

plat::Ref<KXRenderLayer> KXGenericShadowRenderLayer::copyRemovingRenderSublayers()
{
    // Reuses the implementations already found, so unlike make it needs no new lookup and does not
    // return null for a missing interface. The copy starts without stored bounds or an observer
    // and builds both on demand.
    return plat::make<KXGenericShadowRenderLayer>(quorObject(), renderSublayerCapacity(), cachingPolicy(),
        geometryImplementation_.get(), shadowImplementation_.get());
}

QUOR_DEFINE_CLASS(KXTransparencyRenderLayer, "KXTransparencyRenderLayer")
QUOR_DEFINE_CLASS(KXGenericOpacityRenderLayer, "KXGenericOpacityRenderLayer")
QUOR_DEFINE_CLASS(KXGenericShadowRenderLayer, "KXGenericShadowRenderLayer", [](plat::Class& c) {
    // Change notices reach the method through this name; if it differed from the selector's text,
    // the stored content bounds would go stale.
    c.method("KXGenericShadowRenderLayer_contentBoundingRegionDidChange:",
        &KXGenericShadowRenderLayer::KXGenericShadowRenderLayer_contentBoundingRegionDidChange);
})
