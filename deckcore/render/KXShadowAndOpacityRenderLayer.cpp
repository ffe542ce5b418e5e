/*
 * Draws a content layer with a shadow beneath it and, if wanted, an opacity over both, using a
 * small tree of layers. The top layer gives the same content to two branches: the shadow-opacity
 * layer, which sets the alpha and holds the shadow layer with its mask, and the opacity layer, or
 * the bare content when there is none. Drawing runs down the shadow branch first, then the
 * content. The shadow layer registers itself with the graphics context while its mask is drawn,
 * receives the mask by callback and fills it with black. Changes run upwards: a layer observes its
 * children and reports their changes as its own.
 */
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"

#include "basekit/graphics/CGEContextAttachments.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>
#include <functional>

namespace {

// Alpha within 2⁻⁹ of a value does not show in 8 bits.
constexpr double kInvisibleShadowAlpha = 0.001953125;
// Lower than the shadow's limit: content at an opacity of 0.0015 is still drawn, a shadow at that
// alpha is not.
constexpr double kInvisibleOpacity = 0.001;

// The group layer's steps for one child, without a root transform. `willDraw`, when given, is
// called once the child has a part of `region` to draw, before it or its cache draws it.
void drawChild(KXRenderLayer* child, const KXRegion* region, KXRenderLayerDelegate* delegate, uint32_t index,
    const std::function<void()>& willDraw = nullptr)
{
    // A null region means nothing to draw here, not everything.
    if (!child || !region) return;
    // Declared outside the callback, which returns a bare pointer to it: the region has to live
    // until the group layer is done with it.
    plat::Ref<KXMutableRegion> part;
    KXGenericGroupRenderLayer::drawRegionOfRenderSublayer(
        child, index, region, plat::transformIdentity(), delegate, [&]() -> std::optional<const KXRegion*> {
            KXRegion* bounds = child->boundingRegion();
            if (!bounds) return std::nullopt;
            // A copy, since the intersection changes the region in place and the bounds belong to
            // the child. Bounds from x 0 to 50 and a region from 40 to 100 leave 40 to 50.
            part = bounds->mutableCopyRegion();
            part->intersectRegion(region);
            if (part->isEmpty()) return std::nullopt;
            // Not reached when nothing of the child lies in the region, so a caller can tell from
            // this call whether its preparation took place.
            if (willDraw) willDraw();
            return part.get();
        });
}

void observe(KXRenderLayer* layer, KXRenderLayerObserver* observer, bool start)
{
    // Lets callers pass a slot that is still empty. The observer goes in as a bare pointer, so
    // each start needs its stop before the observer goes away; the destructors below see to that.
    if (!layer) return;
    if (start)
        layer->addObserver(observer);
    else
        layer->removeObserver(observer);
}

// Null gives an empty list, not a list holding null, so callers can walk the result without
// checks.
template <class T> std::vector<plat::Ref<KXRenderLayer>> listOf(T* layer)
{
    if (!layer) return {};
    return { plat::Ref<KXRenderLayer>(layer) };
}

} // namespace

// MARK: - Opacity layer

plat::Ref<KXOpacityRenderLayer> KXOpacityRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    // The object that answers for the opacity can be another than quorObject, so it is looked up
    // once here and kept by the layer. Null comes back when there are no opacity attributes, and
    // callers have to check for it.
    plat::Object* opacity = quorObject ? quorObject->queryQuorInterface(KXOpacityAttributes::protocol()) : nullptr;
    if (!plat::query<KXOpacityAttributes>(opacity)) return nullptr;
    return plat::make<KXOpacityRenderLayer>(quorObject, cachingPolicy, opacity);
}

// The attributes pointer is taken from the implementation that the member beside it holds, so the
// two belong together and must not be replaced singly.
KXOpacityRenderLayer::KXOpacityRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* opacityImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , opacityImplementation_(opacityImplementation)
    , opacityAttributes_(plat::query<KXOpacityAttributes>(opacityImplementation))
{
}

// The content can outlive this layer, as the shadow branch shares it, and must not keep a pointer
// to a dead observer.
KXOpacityRenderLayer::~KXOpacityRenderLayer() { observe(content_.get(), this, false); }

float KXOpacityRenderLayer::opacity() { return opacityAttributes_ ? opacityAttributes_->quorOpacity() : 1.0f; }

void KXOpacityRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    // Setting the same layer again announces nothing.
    if (layer == content_.get()) return;
    // Holds the old layer until its observer is removed; assigning content_ directly could destroy
    // it first.
    plat::Ref<KXRenderLayer> old = std::move(content_);
    observe(old.get(), this, false);
    content_ = layer;
    observe(content_.get(), this, true);
    visualizationAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

std::vector<plat::Ref<KXRenderLayer>> KXOpacityRenderLayer::renderSublayers() { return listOf(content_.get()); }

std::string KXOpacityRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    return index == 0 && content_ ? KXOpacityContentRenderLayerRole : "";
}

bool KXOpacityRenderLayer::isEmpty()
{
    // The magnitude counts, so -0.5 is not empty while 0.0005 is. Drawing applies the same test,
    // and the two have to stay in step.
    float o = opacity();
    // NaN counts as invisible: nothing sensible can be drawn with it.
    return !content_ || !(std::fabs(o) > kInvisibleOpacity) || content_->isEmpty();
}

plat::Ref<KXRenderLayer> KXOpacityRenderLayer::copyRemovingRenderSublayers()
{
    // The copy shares the opacity implementation but starts without content, which the caller has
    // to set.
    return plat::make<KXOpacityRenderLayer>(quorObject(), cachingPolicy(), opacityImplementation_.get());
}

void KXOpacityRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // Without content the opacity affects nothing, so not even this layer's own attribute is
    // recorded; setContentRenderLayer() announces the change once there is some.
    if (!content_) return;
    set->addAttributeForObject(&KXOpacityAttribute::protocol(), quorObject());
    content_->addVisualizationAttributesToSet(set);
}

void KXOpacityRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    if (!content_) return;
    set->addAttributeForObject(&KXOpacityAttribute::protocol(), quorObject());
    content_->addVisualizationMaskAttributesToSet(set);
}

plat::Ref<KXRegion> KXOpacityRenderLayer::calculateBoundingRegion()
{
    // Opacity neither moves nor grows the content, so its bounds serve unchanged, even at an
    // opacity too low to draw. A missing region becomes an empty one, never null.
    if (!content_) return KXRegion::region();
    KXRegion* region = content_->boundingRegion();
    return region ? region->copyRegion() : KXRegion::region();
}

// This layer is not cached of its own accord, only on demand and when it has something to show.
bool KXOpacityRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force) { return force && !isEmpty(); }

void KXOpacityRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (!content_) return;
    float o = opacity();
    // Written as a negation so that NaN stops here too, as in isEmpty().
    if (!(std::fabs(o) > kInvisibleOpacity)) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // Left in force on return, as part of the caller's graphics state. The attachment, by
    // contrast, is saved and put back by hand at the end.
    context->setAlpha(o);
    // Code that draws through the attachment (video, OpenGL content) sees the opacity too.
    std::optional<plat::Value> savedAlpha = CGEContextGetAttachmentForKey(context, kCGEContextAlphaAttachmentKey);
    CGEContextSetAttachmentForKey(context, kCGEContextAlphaAttachmentKey, plat::Value(double(o)));

    // The whole region goes to the content, even where the content has no bounds.
    KXGenericGroupRenderLayer::drawRegionOfRenderSublayer(
        content_.get(), 0, region, plat::transformIdentity(), delegate,
        [&]() -> std::optional<const KXRegion*> { return region; },
        [&](const KXRegion* part, KXRenderLayerDelegate* contentDelegate) {
            // From 0.998046875 to 1.001953125: so close to 1 that the detour through a cache would
            // show no difference.
            bool opaque = o >= 1 - kInvisibleShadowAlpha && o <= 1 + kInvisibleShadowAlpha;
            // Drawing directly applies the alpha to each part singly. Two overlapping opaque
            // shapes at 0.5 would then cover 0.5 + 0.5 × 0.5 = 0.75 where they meet instead of
            // 0.5, which is why content that needs a transparency layer goes through the cache.
            if (opaque || !content_->requiresTransparencyLayer()) {
                content_->drawRegionWithDelegate(part, contentDelegate);
                return;
            }
            // Overlapping parts of the content must blend with each other before the alpha
            // applies: the content is drawn into a cache and the cache under the alpha.
            drawRegionOfLayerFromForcedCache(content_.get(), part, contentDelegate);
        });
    // The saved value is optional, so an attachment that was absent before is handed back as
    // absent.
    CGEContextSetAttachmentForKey(context, kCGEContextAlphaAttachmentKey, savedAlpha);
}

void KXOpacityRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    visualizationAttributesSetDidChange(nullptr);
}

void KXOpacityRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXOpacityRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*) { boundingRegionDidChange(); }

void KXOpacityRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// MARK: - Shadow layer

KXShadowAndOpacityRenderLayer_ShadowRenderLayer::KXShadowAndOpacityRenderLayer_ShadowRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
{
}

KXShadowAndOpacityRenderLayer_ShadowRenderLayer::~KXShadowAndOpacityRenderLayer_ShadowRenderLayer()
{
    observe(mask_.get(), this, false);
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    // The mask layer is made with the first content and kept from then on, even when the content
    // is later set to null. It is therefore observed once, and clearing a layer that never had
    // content does nothing.
    if (!mask_) {
        if (!layer) return;
        mask_ = KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::make(quorObject(), cachingPolicy());
        // Without a mask layer this one stays childless and announces no change; the next call
        // with content tries again.
        if (!mask_) return;
        observe(mask_.get(), this, true);
    }
    mask_->setContentRenderLayer(layer);
    visualizationAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

std::vector<plat::Ref<KXRenderLayer>> KXShadowAndOpacityRenderLayer_ShadowRenderLayer::renderSublayers()
{
    // A mask layer that is kept without content is not listed, so walkers of the tree do not meet
    // an empty child.
    return contentRenderLayer() ? listOf(mask_.get()) : std::vector<plat::Ref<KXRenderLayer>> {};
}

KXRenderLayer* KXShadowAndOpacityRenderLayer_ShadowRenderLayer::renderSublayerAtIndex(uint32_t index)
{
    return index == 0 && contentRenderLayer() ? mask_.get() : nullptr;
}

std::string KXShadowAndOpacityRenderLayer_ShadowRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    // Asks for the child itself, so that role and sublayer cannot disagree.
    return renderSublayerAtIndex(index) ? KXShadowMaskRenderLayerRole : "";
}

plat::Ref<KXRenderLayer> KXShadowAndOpacityRenderLayer_ShadowRenderLayer::copyRemovingRenderSublayers()
{
    // The mask layer is not copied; the copy makes its own when it gets content.
    return plat::make<KXShadowAndOpacityRenderLayer_ShadowRenderLayer>(quorObject(), cachingPolicy());
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (mask_) mask_->addVisualizationAttributesToSet(set);
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (mask_) mask_->addVisualizationMaskAttributesToSet(set);
}

plat::Ref<KXRegion> KXShadowAndOpacityRenderLayer_ShadowRenderLayer::calculateBoundingRegion()
{
    // The bounds are those of the mask, since that is what gets filled. Before the first content
    // they are empty.
    KXRegion* region = mask_ ? mask_->boundingRegion() : nullptr;
    return region ? region->copyRegion() : KXRegion::region();
}

bool KXShadowAndOpacityRenderLayer_ShadowRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    return mask_ && mask_->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    // Each output is optional. Validness is the one answer that depends on the mask; it starts at
    // 1, which stands when there is no mask.
    if (validness) {
        *validness = 1.0f;
        if (mask_)
            mask_->getRenderCacheValidness(
                validness, nullptr, nullptr, nullptr, nullptr, nullptr, region, transform, intent);
    }
    // What is painted comes from a bitmap, so scaling, skewing, rotation and offset all matter to
    // a cache whatever the mask layer would say. That is why the mask was passed null for these
    // outputs above.
    if (evaluator)
        *evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
            true, true, true, true);
    for (bool* flag : { includeScaling, includeSkewing, includeRotation, includeDevicePointAligning })
        if (flag) *flag = true;
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (!contentRenderLayer() || !region) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Keeps the layer alive while it is registered with the context as the consumer.
    plat::Ref<KXRenderLayer> keep(this);
    // Set together with the registration, so that a consumer is taken off the context only after
    // one was put on. When the mask has no part in the region, neither happens.
    bool consuming = false;
    drawChild(mask_.get(), region, delegate, 0, [&] {
        // Whoever draws the mask (the mask layer or a cache of it) hands it over here.
        KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMaskConsumer(context, this);
        consuming = true;
    });
    // Has to follow the drawing at once, or masks drawn later into this context would be handed to
    // this layer.
    if (consuming) KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMaskConsumer(context, nullptr);

    // Set only while the mask was drawn just now.
    plat::Ref<plat::Image> mask = std::move(shadowMask_);
    // The mask serves one draw. Were it kept, a later draw in which no mask arrives would paint
    // the old one again.
    shadowMask_ = nullptr;
    if (!mask || !context) return;
    // In the caller's graphics state, which the caller restores.
    context->setRGBFillColor(0, 0, 0, 1);
    // From here on the units are the mask's pixels: a mask of 200 by 100 is clipped to and filled
    // as {0, 0, 200, 100}, and the transform puts it in place. It must therefore come before the
    // clip and the fill.
    context->concatCTM(shadowMaskTransform_);
    context->setInterpolationQuality(plat::InterpolationQuality::High);
    plat::Rect maskRect { 0, 0, double(mask->width()), double(mask->height()) };
    // The mask decides how much of the black fill comes through, and the alpha set by the
    // shadow-opacity layer scales that: a half-covering spot under an alpha of 0.6 ends as black
    // at 0.3.
    context->clipToMask(maskRect, *mask);
    context->fillRect(maskRect);
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(
    plat::Image* mask, const plat::AffineTransform& transform)
{
    // Called from within the drawing of the mask child. It only stores the image and its
    // placement, and the painting waits until that child has returned; a second call in the same
    // draw replaces the first.
    shadowMask_ = mask;
    shadowMaskTransform_ = transform;
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    visualizationAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXShadowAndOpacityRenderLayer_ShadowRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// MARK: - Shadow-opacity layer

plat::Ref<KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer>
KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::make(
    plat::Object* quorObject, bool withOpacity, int32_t cachingPolicy)
{
    // Fails with null when the object has no shadow attributes, or when opacity is asked for and
    // it has none, rather than building a layer that would leave the opacity out.
    plat::Object* shadow = quorObject ? quorObject->queryQuorInterface(KXShadowAttributes::protocol()) : nullptr;
    if (!plat::query<KXShadowAttributes>(shadow)) return nullptr;
    plat::Object* opacity = nullptr;
    if (withOpacity) {
        opacity = quorObject->queryQuorInterface(KXOpacityAttributes::protocol());
        if (!plat::query<KXOpacityAttributes>(opacity)) return nullptr;
    }
    return plat::make<KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer>(
        quorObject, cachingPolicy, shadow, opacity);
}

// The opacity implementation may be null, and the shadow's own opacity then counts alone. The
// shadow implementation must offer KXShadowAttributes, because drawing uses the pointer unchecked;
// make() tests this beforehand.
KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* shadowImplementation,
    plat::Object* opacityImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , shadowImplementation_(shadowImplementation)
    , opacityImplementation_(opacityImplementation)
    , shadowAttributes_(plat::query<KXShadowAttributes>(shadowImplementation))
    , opacityAttributes_(opacityImplementation ? plat::query<KXOpacityAttributes>(opacityImplementation) : nullptr)
{
}

KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::~KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer()
{
    observe(shadow_.get(), this, false);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    // Built with the first content and kept afterwards, as the shadow layer does with its mask, so
    // the observer is added just once.
    if (!shadow_) {
        if (!layer) return;
        shadow_ = plat::make<KXShadowAndOpacityRenderLayer_ShadowRenderLayer>(quorObject(), cachingPolicy());
        observe(shadow_.get(), this, true);
    }
    shadow_->setContentRenderLayer(layer);
    visualizationAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

std::vector<plat::Ref<KXRenderLayer>> KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::renderSublayers()
{
    return contentRenderLayer() ? listOf(shadow_.get()) : std::vector<plat::Ref<KXRenderLayer>> {};
}

KXRenderLayer* KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::renderSublayerAtIndex(uint32_t index)
{
    return index == 0 && contentRenderLayer() ? shadow_.get() : nullptr;
}

std::string KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    return renderSublayerAtIndex(index) ? KXShadowRenderLayerRole : "";
}

// Both implementations are handed over directly, so the copy needs no new lookup and keeps the
// choice of with or without opacity.
plat::Ref<KXRenderLayer> KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer>(
        quorObject(), cachingPolicy(), shadowImplementation_.get(), opacityImplementation_.get());
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    // Listed only when it takes part in the alpha below. These two are recorded even before there
    // is content, unlike in the opacity layer.
    if (opacityAttributes_) set->addAttributeForObject(&KXOpacityAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXShadowOpacityAttribute::protocol(), quorObject());
    if (shadow_) shadow_->addVisualizationAttributesToSet(set);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (opacityAttributes_) set->addAttributeForObject(&KXOpacityAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXShadowOpacityAttribute::protocol(), quorObject());
    if (shadow_) shadow_->addVisualizationMaskAttributesToSet(set);
}

plat::Ref<KXRegion> KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::calculateBoundingRegion()
{
    KXRegion* region = shadow_ ? shadow_->boundingRegion() : nullptr;
    return region ? region->copyRegion() : KXRegion::region();
}

bool KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!shadow_ || !attributes || !object) return false;
    // Narrows the change to what this layer depends on for the given object. If nothing is left,
    // the answer is false and the region stays untouched.
    plat::Ref<NSEProtocolSet> own = visualizationAttributes()->attributesForObject(object);
    if (!own || own->count() == 0) return false;
    // Copied because the intersection changes the set, and the given one belongs to the caller.
    auto concerned = plat::staticCast<NSEMutableProtocolSet>(attributes->mutableCopyObject());
    concerned->intersectProtocolSet(own.get());
    if (concerned->count() == 0) return false;
    // Either opacity changes the whole shadow evenly, so its entire bounds are affected. Other
    // attributes go down to the shadow layer, which may name a smaller area.
    if (concerned->containsProtocol(&KXShadowOpacityAttribute::protocol())
        || (opacityAttributes_ && concerned->containsProtocol(&KXOpacityAttribute::protocol()))) {
        // Created only when there is something to add, so a null region can still mean that nobody
        // has contributed.
        if (!region) region = KXMutableRegion::region();
        return unionBoundingRegionWithRegion(region.get());
    }
    return shadow_->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(concerned.get(), object, info, region);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    // The alpha is uniform and has no bearing on how well a cached shadow fits a transform, so the
    // child's answers are taken over whole. The base class answers as long as no shadow layer
    // exists.
    if (shadow_) {
        shadow_->getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
            includeDevicePointAligning, region, transform, intent);
        return;
    }
    KXGenericRenderLayer::getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
        includeDevicePointAligning, region, transform, intent);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (!contentRenderLayer()) return;
    // The shadow lies outside the opacity layer, so the object's opacity is multiplied in here:
    // 0.5 × 0.4 gives 0.2. With 0.05 × 0.03 = 0.0015 the product falls below 2⁻⁹ and nothing is
    // drawn, although neither factor alone would be skipped. NaN is skipped as well.
    double alpha = shadowAttributes_->quorShadowOpacity();
    if (opacityAttributes_) alpha *= opacityAttributes_->quorOpacity();
    if (!(std::fabs(alpha) > kInvisibleShadowAlpha)) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // Stays in force for the rest of this graphics state.
    context->setAlpha(alpha);
    drawChild(shadow_.get(), region, delegate, 0);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::renderLayerDidChangeVisualizationAttributesSet(
    KXRenderLayer*)
{
    visualizationAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(
    KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// MARK: - Top layer

plat::Ref<KXShadowAndOpacityRenderLayer> KXShadowAndOpacityRenderLayer::make(
    plat::Object* quorObject, bool withOpacity, int32_t cachingPolicy)
{
    // The opacity layer is made here rather than with the first content, so a missing opacity is
    // known before the top layer exists. The shadow branch waits for content.
    plat::Object* shadow = quorObject ? quorObject->queryQuorInterface(KXShadowAttributes::protocol()) : nullptr;
    if (!plat::query<KXShadowAttributes>(shadow)) return nullptr;
    plat::Ref<KXOpacityRenderLayer> opacity;
    if (withOpacity) {
        opacity = KXOpacityRenderLayer::make(quorObject, cachingPolicy);
        if (!opacity) return nullptr;
    }
    return plat::make<KXShadowAndOpacityRenderLayer>(quorObject, cachingPolicy, shadow, std::move(opacity));
}

KXShadowAndOpacityRenderLayer::KXShadowAndOpacityRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* shadowImplementation, plat::Ref<KXOpacityRenderLayer> opacityLayer)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , shadowImplementation_(shadowImplementation)
    , shadowAttributes_(plat::query<KXShadowAttributes>(shadowImplementation))
    , opacity_(std::move(opacityLayer))
{
    // The shadow branch is observed later, where it is created in setContentRenderLayer().
    observe(opacity_.get(), this, true);
}

KXShadowAndOpacityRenderLayer::~KXShadowAndOpacityRenderLayer()
{
    observe(shadowOpacity_.get(), this, false);
    observe(opacity_.get(), this, false);
}

KXRenderLayer* KXShadowAndOpacityRenderLayer::contentCarrier() const
{
    // With an opacity layer the content hangs beneath it and content_ stays null, so the opacity
    // layer stands in for it. A layer without content is not handed out as a carrier.
    if (opacity_) return opacity_->contentRenderLayer() ? opacity_.get() : nullptr;
    return content_.get();
}

KXRenderLayer* KXShadowAndOpacityRenderLayer::contentRenderLayer() const
{
    // Both branches hold the same layer. The shadow branch is asked first because it is also the
    // first to receive new content, so changes it announces on the way already find the new layer
    // here.
    if (shadowOpacity_ && shadowOpacity_->contentRenderLayer()) return shadowOpacity_->contentRenderLayer();
    return opacity_ ? opacity_->contentRenderLayer() : content_.get();
}

bool KXShadowAndOpacityRenderLayer::isShadowEnabled()
{
    // Read afresh on each call: switching the shadow changes the number of sublayers without
    // rebuilding the tree. It is false until the first content has created the shadow branch.
    return shadowOpacity_ && shadowAttributes_->isQuorShadowEnabled();
}

void KXShadowAndOpacityRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    if (!shadowOpacity_) {
        if (!layer) return;
        // The shadow branch learns whether there is an opacity because it has to apply it itself;
        // the opacity layer covers the content alone.
        shadowOpacity_ = KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer::make(
            quorObject(), opacity_ != nullptr, cachingPolicy());
        // If the shadow branch cannot be made, the content is set on neither side, so the two
        // never disagree.
        if (!shadowOpacity_) return;
        observe(shadowOpacity_.get(), this, true);
    }
    // The two branches must be given the same layer in the same call. Exactly one of opacity_ and
    // content_ receives it, and contentCarrier() relies on that.
    shadowOpacity_->setContentRenderLayer(layer);
    if (opacity_)
        opacity_->setContentRenderLayer(layer);
    else
        content_ = layer;
    visualizationAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

uint32_t KXShadowAndOpacityRenderLayer::renderSublayerCount()
{
    if (!contentRenderLayer()) return 0;
    return isShadowEnabled() ? 2 : 1;
}

KXRenderLayer* KXShadowAndOpacityRenderLayer::renderSublayerAtIndex(uint32_t index)
{
    if (!contentRenderLayer()) return nullptr;
    // Indexes follow the drawing order from the bottom: with the shadow on, 0 is the shadow and 1
    // the content's carrier; with it off, the carrier moves down to 0.
    if (index == 0) return isShadowEnabled() ? shadowOpacity_.get() : contentCarrier();
    return index == 1 ? contentCarrier() : nullptr;
}

std::string KXShadowAndOpacityRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    const char* carrierRole = opacity_ ? KXOpacityRenderLayerRole : KXContentRenderLayerRole;
    if (index == 0) return isShadowEnabled() ? KXShadowOpacityRenderLayerRole : carrierRole;
    return index == 1 ? carrierRole : "";
}

std::vector<plat::Ref<KXRenderLayer>> KXShadowAndOpacityRenderLayer::renderSublayers()
{
    std::vector<plat::Ref<KXRenderLayer>> layers;
    for (uint32_t index = 0, count = renderSublayerCount(); index < count; ++index)
        if (KXRenderLayer* layer = renderSublayerAtIndex(index)) layers.emplace_back(layer);
    return layers;
}

bool KXShadowAndOpacityRenderLayer::isEmpty()
{
    // Asks the content and not its carrier, so an opacity near zero does not make this layer
    // empty.
    KXRenderLayer* content = contentRenderLayer();
    return !content || content->isEmpty();
}

plat::Ref<KXRenderLayer> KXShadowAndOpacityRenderLayer::copyRemovingRenderSublayers()
{
    plat::Ref<KXOpacityRenderLayer> opacity;
    // The opacity layer is copied without its content, which gives the copy the same structure.
    // The shadow branch is left out, since it comes back with the copy's first content.
    if (opacity_) opacity = plat::staticCast<KXOpacityRenderLayer>(opacity_->copyRemovingRenderSublayers());
    return plat::make<KXShadowAndOpacityRenderLayer>(
        quorObject(), cachingPolicy(), shadowImplementation_.get(), std::move(opacity));
}

void KXShadowAndOpacityRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXShadowEnabledAttribute::protocol(), quorObject());
    // Taken in even while the shadow is switched off, so the set does not depend on the switch,
    // which is recorded as an attribute of its own.
    if (shadowOpacity_) shadowOpacity_->addVisualizationAttributesToSet(set);
    if (opacity_) opacity_->addVisualizationAttributesToSet(set);
}

void KXShadowAndOpacityRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXShadowEnabledAttribute::protocol(), quorObject());
    if (shadowOpacity_) shadowOpacity_->addVisualizationMaskAttributesToSet(set);
    if (opacity_) opacity_->addVisualizationMaskAttributesToSet(set);
}

void KXShadowAndOpacityRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The switch is the one attribute by which this layer itself alters its bounds. Changes in the
    // children's bounds arrive through renderLayerDidChangeBoundingRegion().
    set->addAttributeForObject(&KXShadowEnabledAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion> KXShadowAndOpacityRenderLayer::calculateBoundingRegion()
{
    if (!contentRenderLayer()) return KXRegion::region();
    plat::Ref<KXMutableRegion> region = KXMutableRegion::region();
    // A disabled shadow takes no space. With content from x 0 to 100 and an enabled shadow from 10
    // to 110, the union reaches from 0 to 110.
    if (isShadowEnabled())
        if (KXRegion* shadow = shadowOpacity_->boundingRegion()) region->addRegion(shadow);
    if (KXRenderLayer* carrier = contentCarrier())
        if (KXRegion* content = carrier->boundingRegion()) region->addRegion(content);
    return region->copyRegion();
}

bool KXShadowAndOpacityRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!contentRenderLayer()) return false;
    bool answer = false;
    if (isShadowEnabled()) {
        // Switching the shadow touches all of it, so its whole bounds are added without asking
        // which of its attributes changed.
        if (attributes->containsProtocol(&KXShadowEnabledAttribute::protocol())) {
            if (!region) region = KXMutableRegion::region();
            answer = shadowOpacity_->unionBoundingRegionWithRegion(region.get());
        } else {
            answer = shadowOpacity_->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
                attributes, object, info, region);
        }
    }
    // The call stands before "|| answer" on purpose: the other way round, a true answer from the
    // shadow would skip the carrier and its area would be missing from the region.
    if (KXRenderLayer* carrier = contentCarrier())
        answer = carrier->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region)
            || answer;
    return answer;
}

void KXShadowAndOpacityRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    if (!validness && !evaluator && !includeScaling && !includeSkewing && !includeRotation
        && !includeDevicePointAligning)
        return;
    // Starts at the highest value, and the children can only lower it: 0.8 and 0.5 give 0.5. If no
    // child reaches into the region it stays 1.
    float collected = 1.0f;
    plat::Ref<KXRenderCacheValidnessEvaluator> merged;
    bool aligning = false;
    for (KXRenderLayer* child : { static_cast<KXRenderLayer*>(shadowOpacity_.get()), contentCarrier() }) {
        // Leaving the loop is enough, because content is set only after the shadow branch exists:
        // if that is null, there is no carrier either.
        if (!child) break;
        KXRegion* bounds = child->boundingRegion();
        if (!bounds || !region) continue;
        // A child is asked only about its own part of the region, and one that lies wholly outside
        // has no say in the result.
        plat::Ref<KXMutableRegion> part = region->mutableCopyRegion();
        part->intersectRegion(bounds);
        if (part->isEmpty()) continue;
        float childValidness = 1.0f;
        plat::Ref<KXRenderCacheValidnessEvaluator> childEvaluator;
        bool childAligning = false;
        // Outputs that nobody wants are passed as null. Aligning is also fetched when just the
        // evaluator is wanted, because the bitmap evaluator below is built from it.
        child->getRenderCacheValidness(validness ? &childValidness : nullptr, evaluator ? &childEvaluator : nullptr,
            nullptr, nullptr, nullptr, (evaluator || includeDevicePointAligning) ? &childAligning : nullptr, part.get(),
            transform, intent);
        collected = std::min(collected, childValidness);
        if (childEvaluator)
            merged = merged ? merged->validnessEvaluatorByMergingWithValidnessEvaluator(childEvaluator.get())
                            : childEvaluator;
        // One child that needs alignment to device pixels is enough to require it for the whole.
        aligning = aligning || childAligning;
    }
    if (validness) *validness = collected;
    if (evaluator) {
        // The combined picture is judged as a bitmap first, then the children's merged demands are
        // added, so a cache has to satisfy both.
        plat::Ref<KXRenderCacheValidnessEvaluator> bitmap
            = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
                true, true, true, aligning);
        *evaluator = merged ? bitmap->validnessEvaluatorByMergingWithValidnessEvaluator(merged.get()) : bitmap;
    }
    if (includeScaling) *includeScaling = true;
    if (includeSkewing) *includeSkewing = true;
    if (includeRotation) *includeRotation = true;
    if (includeDevicePointAligning) *includeDevicePointAligning = aligning;
}

void KXShadowAndOpacityRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (!contentRenderLayer()) return;
    // Read once, so that the shadow's drawing and the content's index below rest on the same
    // answer.
    bool shadow = isShadowEnabled();
    // The shadow lies beneath the content.
    if (shadow) drawChild(shadowOpacity_.get(), region, delegate, 0);
    // The index has to match renderSublayerAtIndex(): 1 above a shadow, 0 without one.
    drawChild(contentCarrier(), region, delegate, shadow ? 1 : 0);
}

// The reports here and below come from the shadow branch and, if there is one, the opacity layer.
// The senders are not told apart, since this layer's sets and bounds are built from both.
void KXShadowAndOpacityRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    visualizationAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*) { boundingRegionDidChange(); }

void KXShadowAndOpacityRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

QUOR_DEFINE_CLASS(KXOpacityRenderLayer, "KXOpacityRenderLayer")
QUOR_DEFINE_CLASS(KXShadowAndOpacityRenderLayer_ShadowRenderLayer, "KXShadowAndOpacityRenderLayer_ShadowRenderLayer")
QUOR_DEFINE_CLASS(
    KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer, "KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer")
QUOR_DEFINE_CLASS(KXShadowAndOpacityRenderLayer, "KXShadowAndOpacityRenderLayer")
