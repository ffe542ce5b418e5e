/*
 * Renders a content layer's coverage into an 8-bit bitmap, blurs it, wraps it in a render cache
 * and hands it on as a shadow mask. Region questions go through one pair of mappings, content to
 * shadow and back, which both the bounding region and the mask size rest on. Drawing a cache
 * paints nothing: it looks up the current graphics context in a process-wide table and passes the
 * mask to the consumer there, so a consumer must be registered before the cache is drawn. The
 * offset a mask was made with travels with its cache, so that later changes can shift the mask
 * instead of rendering it again.
 */
#include "deckcore/render/KXShadowMaskRenderLayer.h"

#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXShadowMaskBlur.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>
#include <map>

namespace {

// Blurs and offsets beyond a million card points would only reach Cairo as degenerate matrices.
constexpr double kLargestShadowGeometry = 1 << 20;
// Regions thinner than this on a side grow by the blur instead of scaling.
constexpr double kThinnestScaledSide = 0.001;
// The largest side of a mask bitmap, as for every bitmap a layer makes.
constexpr double kLargestMaskSide = 32768;

// Contexts are keyed by address alone, so an entry must be removed before its context goes away;
// otherwise a new context at the same address would find the old consumer. No lock guards the
// table, so calls from different threads must not overlap. Since it is never destroyed, lookups
// still work while other statics are torn down.
std::map<const plat::GraphicsContext*, KXShadowAndOpacityRenderLayer_ShadowMaskConsumer*>& consumers()
{
    // Made on first use and never freed; it keeps neither contexts nor consumers.
    static auto* table
        = new std::map<const plat::GraphicsContext*, KXShadowAndOpacityRenderLayer_ShadowMaskConsumer*>();
    return *table;
}

// The nine attributes whose change moves the mask instead of remaking it, when the content does
// not draw them.
const plat::Protocol* keptAttribute(size_t index)
{
    // The position in this array is also the slot in inContent_, and the count of nine is repeated
    // in that array's type and in the loop of the invalidation method, so all three must change
    // together. The index is not checked: callers pass 0 to 8.
    static const plat::Protocol* const attributes[9] = { &KXHorizontalScaleAttribute::protocol(),
        &KXVerticalScaleAttribute::protocol(), &KXWidthScaleAttribute::protocol(), &KXHeightScaleAttribute::protocol(),
        &KXHorizontalFlipAttribute::protocol(), &KXVerticalFlipAttribute::protocol(),
        &KXRotationAngleAttribute::protocol(), &KXSkewAngleAttribute::protocol(),
        &KXShadowOffsetAttribute::protocol() };
    return attributes[index];
}

} // namespace

KXShadowAndOpacityRenderLayer_ShadowMaskConsumer* KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_shadowMaskConsumer(
    const plat::GraphicsContext* context)
{
    // find is used rather than operator[], which would add a null entry for each context merely
    // asked about.
    auto found = consumers().find(context);
    return found == consumers().end() ? nullptr : found->second;
}

void KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMaskConsumer(
    const plat::GraphicsContext* context, KXShadowAndOpacityRenderLayer_ShadowMaskConsumer* consumer)
{
    // A null context is ignored. A context has at most one consumer, so setting a second one
    // replaces the first; whoever nests consumers must put the earlier one back.
    if (!context) return;
    if (consumer)
        consumers()[context] = consumer;
    else
        consumers().erase(context);
}

void KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(
    const plat::GraphicsContext* context, plat::Image* mask, const plat::AffineTransform& transform)
{
    // Without a consumer the mask is dropped silently, so drawing a mask cache into an unprepared
    // context has no effect.
    if (auto* consumer = KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_shadowMaskConsumer(context))
        consumer->KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(mask, transform);
}

// MARK: - Mask layer

plat::Ref<KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer>
KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    // The object that answers for a protocol may differ from the one asked, so both answers are
    // kept and checked for the typed interface. The constructor relies on this: its attribute
    // pointers are used later without null checks.
    plat::Object* geometry = quorObject ? quorObject->queryQuorInterface(KXGeometryAttributes::protocol()) : nullptr;
    plat::Object* shadow = quorObject ? quorObject->queryQuorInterface(KXShadowAttributes::protocol()) : nullptr;
    if (!plat::query<KXGeometryAttributes>(geometry) || !plat::query<KXShadowAttributes>(shadow)) return nullptr;
    return plat::make<KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer>(quorObject, cachingPolicy, geometry, shadow);
}

// The typed attribute pointers are raw and stay valid only because the layer also holds references
// to the two implementation objects. Those members are declared, and so initialised, before the
// pointers.
KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* geometryImplementation,
    plat::Object* shadowImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , geometryImplementation_(geometryImplementation)
    , shadowImplementation_(shadowImplementation)
    , geometryAttributes_(plat::query<KXGeometryAttributes>(geometryImplementation))
    , shadowAttributes_(plat::query<KXShadowAttributes>(shadowImplementation))
    , emptySet_(plat::make<KXMutableMultipleObjectsAttributeSet>()->copySet())
{
    // The member's default of zeros would read as "known, not drawn by the content", so each slot
    // is set to -1 to force a first lookup.
    inContent_.fill(-1);
}

KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::~KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer()
{
    // The content is shared and may outlive this layer, so the observation must end here.
    if (content_) content_->removeObserver(this);
}

// Everything derived from the content is dropped along with it: the answers in inContent_, the
// attribute sets and the bounding region. Passing null leaves the layer without content, and it
// then has an empty region and makes no masks.
void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    if (layer == content_.get()) return;
    // The local reference keeps the old layer alive until the observation has been removed, even
    // if this was its last owner.
    plat::Ref<KXRenderLayer> old = std::move(content_);
    if (old) old->removeObserver(this);
    content_ = layer;
    if (content_) content_->addObserver(this);
    inContent_.fill(-1);
    visualizationAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

std::vector<plat::Ref<KXRenderLayer>> KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::renderSublayers()
{
    if (!content_) return {};
    return { content_ };
}

std::string KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    return index == 0 && content_ ? KXShadowContentRenderLayerRole : "";
}

plat::Ref<KXRenderLayer> KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::copyRemovingRenderSublayers()
{
    // The implementation objects are passed on directly, so make() and its protocol queries are
    // not needed again. The copy starts with no content and observes nothing.
    return plat::make<KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer>(
        quorObject(), cachingPolicy(), geometryImplementation_.get(), shadowImplementation_.get());
}

// Both the changed-region method and the invalidation method intersect a change with this set, so
// an attribute left out here gets none of their special handling. Without content the set stays
// empty, as there is no mask to depend on anything.
void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (!content_) return;
    // Only the content's coverage matters: its colours stay out unless its shape depends on them.
    content_->addVisualizationMaskAttributesToSet(set);
    // The object's own geometry matters even if the content ignores it: blur and offset are
    // measured on the card, so the transform decides their size and direction in object
    // coordinates.
    plat::Object* object = quorObject();
    for (const plat::Protocol* attribute : { &KXSizeAttribute::protocol(), &KXScaleAttribute::protocol(),
             &KXFlipAttribute::protocol(), &KXRotationAngleAttribute::protocol(), &KXSkewAngleAttribute::protocol(),
             &KXShadowBlurRadiusAttribute::protocol(), &KXShadowOffsetAttribute::protocol() })
        set->addAttributeForObject(attribute, object);
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    // The result is nothing but coverage, so whatever changes its look changes its mask as well
    // and the two sets are the same.
    fillVisualizationAttributesSet(set);
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::fillBoundingRegionAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    // Only what this layer adds to the region is listed. Changes of the content's own bounds
    // arrive through renderLayerDidChangeBoundingRegion.
    plat::Object* object = quorObject();
    for (const plat::Protocol* attribute : { &KXSizeAttribute::protocol(), &KXScaleAttribute::protocol(),
             &KXRotationAngleAttribute::protocol(), &KXSkewAngleAttribute::protocol(),
             &KXShadowBlurRadiusAttribute::protocol(), &KXShadowOffsetAttribute::protocol() })
        set->addAttributeForObject(attribute, object);
}

// Callers test this before doing arithmetic with the values. It does not test whether the
// transform can be inverted; shadowRegion does that separately.
bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::hasDrawableShadowGeometry()
{
    double r = shadowAttributes_->quorShadowBlurRadius();
    double h = shadowAttributes_->quorHorizontalShadowOffset(), v = shadowAttributes_->quorVerticalShadowOffset();
    // The limit is inclusive: 1048576 passes and anything larger in either direction fails, as do
    // NaN and infinity.
    for (double value : { r, h, v })
        if (!std::isfinite(value) || std::fabs(value) > kLargestShadowGeometry) return false;
    return plat::transformIsFinite(geometryAttributes_->affineTransform());
}

plat::Size KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::objectShadowOffset()
{
    // An offset is a direction, not a point, so only the linear part of the inverse is used and
    // its translation is left out. With an object scaled by 2 and an offset of h = 10, v = 4, the
    // result is (5, -2).
    plat::AffineTransform gi = plat::transformInvert(geometryAttributes_->affineTransform());
    double h = shadowAttributes_->quorHorizontalShadowOffset(), v = shadowAttributes_->quorVerticalShadowOffset();
    return { gi.a * h - gi.c * v, gi.b * h - gi.d * v };
}

plat::Ref<KXMutableRegion> KXShadowRegionOfRegion(const KXRegion* region, const plat::AffineTransform& toCard,
    const plat::AffineTransform& fromCard, double blur, double h, double v, double sign)
{
    // Input that cannot be drawn gives an empty region, never null, so callers can use the result
    // without a check.
    plat::Ref<KXMutableRegion> result = KXMutableRegion::region();
    if (!region || region->isEmpty()) return result;
    for (double value : { blur, h, v })
        if (!std::isfinite(value) || std::fabs(value) > kLargestShadowGeometry) return result;
    if (!plat::transformIsFinite(toCard) || !plat::transformIsFinite(fromCard)) return result;
    // A negative blur counts as none; it must not shrink the region.
    double r = std::max(0.0, blur);

    // The growth is done in card coordinates because the blur is given there. Growing in object
    // coordinates would make it depend on the object's scale and skew.
    plat::Ref<KXMutableRegion> card = region->mutableCopyRegion();
    card->applyAffineTransform(toCard);
    // A sliver may vanish when moved (its thickness lost to rounding): its bounds still count.
    plat::Rect b = card->isEmpty() ? plat::rectApplyTransform(region->boundingRect(), toCard) : card->boundingRect();
    plat::AffineTransform grow = plat::transformIdentity();
    if (b.size.width >= kThinnestScaledSide && b.size.height >= kThinnestScaledSide) {
        // Scaling about the centre grows the bounds by r on each side.
        double kx = (b.size.width + 2 * r) / b.size.width, ky = (b.size.height + 2 * r) / b.size.height;
        // The translation keeps the centre fixed. In the same example it is 50 * (1 - 1.1) = -5
        // horizontally, so the edges at 0 and 100 go to -5 and 105. Points nearer the centre move
        // less, so it is the bounds that grow by exactly r.
        double cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
        grow = { kx, 0, 0, ky, cx * (1 - kx), cy * (1 - ky) };
    } else {
        // A line (or a point) has nothing to scale, and scaling a sliver by a huge factor about
        // its centre loses every digit: its bounds grow by r on each side instead.
        card = KXMutableRegion::regionWithRect(plat::rectInset(b, -r, -r));
    }
    // A positive v moves against the card's y axis. For h = 3, v = 4 the move is (3, -4) with sign
    // 1 and (-3, 4) with sign -1.
    plat::AffineTransform move = plat::transformMakeTranslation(sign * h, -sign * v);
    // The order matters: grow about the card centre, then move, then return to object coordinates.
    // Moving first would leave the scale centred on the wrong point.
    card->applyAffineTransform(plat::transformConcat(plat::transformConcat(grow, move), fromCard));
    return card;
}

plat::Ref<KXMutableRegion> KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::shadowRegion(
    const KXRegion* region, double sign)
{
    if (!region || region->isEmpty() || !hasDrawableShadowGeometry()) return KXMutableRegion::region();
    plat::AffineTransform g = geometryAttributes_->affineTransform();
    // A flattened object, such as one scaled to zero width, has no way back from the card, so it
    // has no shadow region. createShadowMask relies on this empty answer to stop before it inverts
    // the same transform.
    if (!plat::transformIsInvertible(g)) return KXMutableRegion::region();
    return KXShadowRegionOfRegion(region, g, plat::transformInvert(g), shadowAttributes_->quorShadowBlurRadius(),
        shadowAttributes_->quorHorizontalShadowOffset(), shadowAttributes_->quorVerticalShadowOffset(), sign);
}

plat::Ref<KXMutableRegion> KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::shadowRegionForContentRegion(
    const KXRegion* region)
{
    return shadowRegion(region, 1);
}

plat::Ref<KXMutableRegion> KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::contentRegionForShadowRegion(
    const KXRegion* region)
{
    // Only the move is reversed; the blur still grows the region, because content up to a blur
    // radius outside it can darken it. Mapping a region there and back therefore gives a larger
    // one.
    return shadowRegion(region, -1);
}

plat::Ref<KXRegion> KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::calculateBoundingRegion()
{
    if (!content_) return KXRegion::region();
    KXRegion* contentRegion = content_->boundingRegion();
    // A null content region is passed on as null and kept apart from the empty region returned
    // when there is no content.
    if (!contentRegion) return nullptr;
    return shadowRegionForContentRegion(contentRegion)->copyRegion();
}

// Adds to the region the area that a change of these attributes affects, and returns false when
// the change does not concern this layer. The caller's region may start out null and is then
// created here.
bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!content_ || !attributes || !object) return false;
    plat::Ref<NSEProtocolSet> own = visualizationAttributes()->attributesForObject(object);
    if (!own || own->count() == 0) return false;
    auto concerned = plat::staticCast<NSEMutableProtocolSet>(attributes->mutableCopyObject());
    concerned->intersectProtocolSet(own.get());
    if (concerned->count() == 0) return false;
    // These attributes alter or move the shadow as a whole, so the full bounding region is added
    // without asking the content.
    if (concerned->containsProtocol(&KXShadowEnabledAttribute::protocol())
        || concerned->containsProtocol(&KXShadowBlurRadiusAttribute::protocol())
        || concerned->containsProtocol(&KXShadowOffsetAttribute::protocol())) {
        if (!region) region = KXMutableRegion::region();
        return unionBoundingRegionWithRegion(region.get());
    }
    // The content reports into a region of its own, because its area must be mapped to where the
    // shadow falls before it may join the caller's region.
    plat::Ref<KXMutableRegion> contentRegion;
    if (!content_->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(concerned.get(), object, info, contentRegion))
        return false;
    plat::Ref<KXMutableRegion> shadow = shadowRegionForContentRegion(contentRegion.get());
    if (region)
        region->addRegion(shadow.get());
    else
        region = shadow;
    return true;
}

KXMultipleObjectsAttributeSet*
KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::continuousChangeSensitiveVisualizationAttributes()
{
    return emptySet_.get();
}

// The validness value comes from the content unchanged, or is 1 without content. The flags,
// however, depend on the blur: with none, the mask is as sensitive as the content itself; with a
// blur, only scaling counts.
void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    bool scaling = false, skewing = false, rotation = false, aligning = false;
    bool wantsFlags = evaluator != nullptr;
    if (content_) {
        // The content is asked for a flag if the caller wants that flag or wants an evaluator,
        // which needs all four. It is not asked for an evaluator, since this layer builds its own.
        content_->getRenderCacheValidness(validness, nullptr, (wantsFlags || includeScaling) ? &scaling : nullptr,
            (wantsFlags || includeSkewing) ? &skewing : nullptr, (wantsFlags || includeRotation) ? &rotation : nullptr,
            (wantsFlags || includeDevicePointAligning) ? &aligning : nullptr, region, transform, intent);
    } else if (validness) {
        *validness = 1.0f;
    }
    double r = shadowAttributes_->quorShadowBlurRadius();
    if (!std::isfinite(r)) r = 0;
    if (evaluator) {
        if (r == 0) {
            *evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
                scaling, skewing, rotation, aligning);
        } else {
            // Maps the card to the device, as createShadowMask does. The lengths of its two axis
            // vectors turn a blur in card points into device pixels: with sx = 2, a radius of 10
            // becomes 20.
            plat::AffineTransform rd
                = plat::transformConcat(plat::transformInvert(geometryAttributes_->affineTransform()), transform);
            double sx = std::hypot(rd.a, rd.b), sy = std::hypot(rd.c, rd.d);
            *evaluator = plat::make<KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator>(
                sx * r >= KXShadowMaskMaximumBlurRadius, sy * r >= KXShadowMaskMaximumBlurRadius, true, false, false,
                false);
        }
    }
    if (includeScaling) *includeScaling = scaling || r > 0;
    if (includeSkewing) *includeSkewing = r == 0 && skewing;
    if (includeRotation) *includeRotation = r == 0 && rotation;
    if (includeDevicePointAligning) *includeDevicePointAligning = r == 0 && aligning;
}

bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::cacheRenderingInRegionWithAffineTransform(
    const KXRegion* region, const plat::AffineTransform& cachingTransform, float validness,
    KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool force, bool share,
    plat::Ref<KXRenderCache>* resultCache)
{
    // A forced request without a place for the result is answered at once, with no test of whether
    // a mask could be made. An unforced one goes on and runs createShadowMask as a trial that
    // stops before rendering.
    if (!resultCache && force) return true;
    // Forcing lifts only the area limit. The limit on each side of the bitmap still applies, so
    // even a forced request can fail.
    float limit = force ? std::numeric_limits<float>::max() : maxBitmapCacheArea();
    plat::Ref<plat::Image> mask;
    plat::AffineTransform maskTransform = plat::transformIdentity();
    bool made = KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer_createShadowMask(resultCache ? &mask : nullptr,
        resultCache ? &maskTransform : nullptr, region, cachingTransform, delegate, limit);
    if (!made || !resultCache) return made;
    auto cache = plat::make<KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache>(std::move(mask), this, maskTransform,
        validness, persistentValidnessForTemporaryValidness(validness, region),
        plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
    // The invalidation method needs this offset to work out how far to move the mask; without it,
    // a change can only take the base class's path. It is set before the cache is shared, so
    // others receive it complete.
    cache->setAttachmentForKey(plat::Value(objectShadowOffset()), KXObjectShadowOffsetAttachmentKey);
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    *resultCache = cache;
    return true;
}

bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::
    KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer_createShadowMask(plat::Ref<plat::Image>* mask,
        plat::AffineTransform* maskTransform, const KXRegion* region, const plat::AffineTransform& deviceTransform,
        KXRenderLayerDelegate* delegate, float maxArea)
{
    // Each test up to the allocation also serves trial calls without a mask reference, so their
    // answer follows the same limits as real rendering, short of a failure to create the bitmap or
    // the image.
    if (!content_ || !hasDrawableShadowGeometry() || !plat::transformIsFinite(deviceTransform)) return false;
    KXRegion* contentBounds = content_->boundingRegion();
    if (!contentBounds) return false;
    // Renders only the content whose shadow can reach the region, cut to what the content covers.
    // An empty result also covers a null region and a transform that cannot be inverted.
    plat::Ref<KXMutableRegion> c = contentRegionForShadowRegion(region);
    c->intersectRegion(contentBounds);
    if (c->isEmpty()) return false;

    plat::AffineTransform g = geometryAttributes_->affineTransform();
    plat::AffineTransform rd = plat::transformConcat(plat::transformInvert(g), deviceTransform);
    double sx = std::hypot(rd.a, rd.b), sy = std::hypot(rd.c, rd.d);
    // Adding the offset to the object's card transform and then going through rd places each
    // content point where its shadow falls on the device. With a zero offset, t is simply the
    // device transform.
    plat::AffineTransform s = g;
    s.tx += shadowAttributes_->quorHorizontalShadowOffset();
    s.ty -= shadowAttributes_->quorVerticalShadowOffset();
    plat::AffineTransform t = plat::transformConcat(s, rd);

    double r = shadowAttributes_->quorShadowBlurRadius();
    KXShadowMaskResolution resolution = KXShadowMaskResolution::forBlur(r, sx, sy);
    // The blur radius in device pixels, apart for each axis because the device scale may differ
    // between them.
    double ux = std::isfinite(r) && r > 0 ? r * sx : 0, uy = std::isfinite(r) && r > 0 ? r * sy : 0;
    double fx = resolution.fx, fy = resolution.fy;

    plat::Ref<KXMutableRegion> moved = c->mutableCopyRegion();
    moved->applyAffineTransform(t);
    if (moved->isEmpty()) return false;
    // The bounds get a margin of twice the blur radius, so that the soft edge has room in the
    // bitmap. A radius of 4 at a scale of 2 is 8 pixels and adds 16 on each side. Rounding out to
    // whole pixels comes after that.
    plat::Rect i = plat::rectIntegral(plat::rectInset(moved->boundingRect(), -2 * ux, -2 * uy));
    if (!std::isfinite(i.size.width) || !std::isfinite(i.size.height)) return false;
    // Device pixels become mask pixels: the origin of the bounds moves to zero first, then each
    // axis is scaled by its own factor. That is why a and c take fx while b and d take fy.
    plat::AffineTransform d { t.a * fx, t.b * fy, t.c * fx, t.d * fy, (t.tx - i.origin.x) * fx,
        (t.ty - i.origin.y) * fy };

    double widthPixels = i.size.width * fx, heightPixels = i.size.height * fy;
    // Partial pixels round up, so 301 device pixels at a factor of 0.5 give 150.5 and a width of
    // 151. A size that is zero, negative or NaN becomes 0 and is refused below.
    size_t w = widthPixels > 0 ? size_t(std::ceil(widthPixels)) : 0;
    size_t h = heightPixels > 0 ? size_t(std::ceil(heightPixels)) : 0;
    if (w == 0 || h == 0 || double(w) > kLargestMaskSide || double(h) > kLargestMaskSide) return false;
    if (float(w) * float(h) > maxArea) return false;
    if (!mask) return true;

    // Rows are padded to a multiple of 16 bytes: a width of 100 gives 115 with the low four bits
    // cleared, which is 112. Each later step must use rowBytes, not w, to get from row to row.
    size_t rowBytes = (w + 15) & ~size_t(15);
    std::vector<uint8_t> coverage(rowBytes * h, 0);
    {
        // The bitmap draws straight into the coverage vector, so that vector must not be resized
        // or moved while the context lives. The enclosing block ends the context before the bytes
        // are blurred or handed on.
        plat::Ref<plat::BitmapContext> bitmap = plat::BitmapContext::create(
            coverage.data(), w, h, 8, rowBytes, nullptr, uint32_t(plat::ImageAlphaInfo::Only));
        if (!bitmap) return false;
        bitmap->concatCTM(d);
        plat::AutoreleasePool pool;
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->saveGState();
        plat::Ref<KXRenderLayerDelegate> contentDelegate
            = delegate ? delegate->delegateForRenderSublayerAtIndex(0) : nullptr;
        // No delegate means the content is drawn without asking. If the delegate declines, the
        // bitmap stays zero and a blank mask is still made and returned as a success.
        if (!contentDelegate || contentDelegate->renderLayerShouldBeRenderedInRegion(c.get())) {
            if (contentDelegate && !contentDelegate->renderLayerShouldBeDrawnInRegionIntoRenderCache(c.get(), false)) {
                contentDelegate->renderLayerIsRenderedInRegion(region);
            } else {
                bitmap->saveGState();
                content_->drawRegionWithDelegate(c.get(), contentDelegate.get());
                bitmap->restoreGState();
                if (contentDelegate) {
                    contentDelegate->renderLayerIsDrawnInRegionIntoRenderCache(c.get(), false);
                    contentDelegate->renderLayerIsRenderedInRegion(region);
                }
            }
        }
        bitmap->restoreGState();
    }

    std::vector<uint8_t> blurred;
    // The kernel reads from one buffer and writes to another, since blurring in place would read
    // values already changed. With no radius on either axis, the coverage is moved over without a
    // copy.
    if (resolution.rx != 0 || resolution.ry != 0) {
        blurred.assign(coverage.size(), 0);
        KXShadowMaskKernel kernel = KXShadowMaskKernel::make(resolution.rx, resolution.ry);
        KXShadowMaskConvolvePlanar8(coverage.data(), blurred.data(), w, h, rowBytes, kernel);
    } else {
        blurred = std::move(coverage);
    }
    // Covered pixels paint.
    const double decode[2] = { 1, 0 };
    plat::Ref<plat::Image> image = plat::Image::createMask(
        w, h, 8, 8, rowBytes, plat::DataProvider::createWithData(plat::Data(std::move(blurred))), decode, true);
    if (!image) return false;
    *mask = std::move(image);
    // Built from the plain device transform, not from t. Since t(p) equals the device transform of
    // p + o, with o the object offset, a shadow's place on the object maps to its mask pixel and
    // the offset need not be stored in the transform.
    if (maskTransform)
        *maskTransform = { deviceTransform.a * fx, deviceTransform.b * fy, deviceTransform.c * fx,
            deviceTransform.d * fy, (deviceTransform.tx - i.origin.x) * fx, (deviceTransform.ty - i.origin.y) * fy };
    return true;
}

bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::isAttributeInContent(size_t index)
{
    // The answer is looked up once per slot and kept until the content or its mask attributes
    // change, both of which reset the slots to -1. Without content the answer is no.
    if (inContent_[index] < 0) {
        KXMultipleObjectsAttributeSet* contentMask = content_ ? content_->visualizationMaskAttributes() : nullptr;
        inContent_[index]
            = contentMask && contentMask->includesAttributeForObject(keptAttribute(index), quorObject()) ? 1 : 0;
    }
    return inContent_[index] == 1;
}

// First shifts the cached mask to match the new offset, then decides whether that was enough. The
// base class is skipped only if each relevant change is one of the nine kept attributes and the
// content draws none of them.
void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::invalidateRenderCacheWithAttributeChangeNotification(
    KXRenderCache* cache, KXAttributeNotification* notification)
{
    NSEProtocolSet* changed = notification ? notification->attributeProtocolSet() : nullptr;
    plat::Object* object = notification ? notification->object() : nullptr;
    plat::Ref<NSEProtocolSet> own
        = (changed && object) ? visualizationAttributes()->attributesForObject(object) : nullptr;
    if (cache && own && own->count() > 0) {
        auto concerned = plat::staticCast<NSEMutableProtocolSet>(changed->mutableCopyObject());
        concerned->intersectProtocolSet(own.get());
        if (concerned->count() > 0) {
            size_t counted = 0;
            bool anyInContent = false;
            for (size_t index = 0; index < 9; ++index) {
                if (!concerned->containsProtocol(keptAttribute(index))) continue;
                ++counted;
                if (isAttributeInContent(index)) anyInContent = true;
            }
            plat::Value kept = cache->attachmentForKey(KXObjectShadowOffsetAttachmentKey);
            // Only a cache that carries a stored offset can be shifted; any other goes to the base
            // class as it is.
            if (counted > 0 && kept.kind() == plat::Value::Kind::Size) {
                plat::Size o1 = kept.asSize(), o2 = objectShadowOffset();
                plat::AffineTransform k = cache->affineTransform();
                // The transform must now send p + o2 to the pixel that p + o1 had, so it is
                // shifted by its linear part applied to o1 - o2. At a scale of 2, going from an
                // offset of 3 to 5 gives dx = -2 and moves tx by -4; p = 0 then maps to 2 * 5 - 4
                // = 6, the same pixel as 2 * 3 before.
                double dx = o1.width - o2.width, dy = o1.height - o2.height;
                k.tx += k.a * dx + k.c * dy;
                k.ty += k.b * dx + k.d * dy;
                cache->setAffineTransform(k);
                // The stored offset must advance with the transform, or the next change would
                // apply this shift a second time.
                cache->setAttachmentForKey(plat::Value(o2), KXObjectShadowOffsetAttachmentKey);
                if (!anyInContent && concerned->count() == counted) return;
            }
        }
    }
    KXGenericRenderLayer::invalidateRenderCacheWithAttributeChangeNotification(cache, notification);
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The layer has no direct way to draw, since its output is a mask for the consumer. Drawing
    // therefore goes through a cache, whose drawRegion makes the handover.
    drawRegionOfLayerFromForcedCache(this, region, delegate);
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(
    KXRenderLayer*)
{
    // This layer's attribute set is built from the content's mask set, so it goes stale together
    // with the kept answers.
    inContent_.fill(-1);
    visualizationAttributesSetDidChange(nullptr);
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// MARK: - Mask cache

KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache::KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache(
    plat::Ref<plat::Image> mask, KXRenderLayer* layer, const plat::AffineTransform& transform, float temporaryValidness,
    float persistentValidness, plat::Ref<KXRenderCacheValidnessEvaluator> evaluator)
    : KXGenericRenderCache(layer, transform, temporaryValidness, persistentValidness, std::move(evaluator))
    , mask_(std::move(mask))
{
}

plat::Rect KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache::maskRect() const
{
    double w = mask_ ? double(mask_->width()) : 0, h = mask_ ? double(mask_->height()) : 0;
    // A slack of 0.01 pixel on each side keeps edges that rounding pushed just outside the bitmap
    // from failing the tests below. A mask of 100 by 50 thus accepts x from -0.01 to 100.01.
    return { -0.01, -0.01, w + 0.02, h + 0.02 };
}

void KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache::drawRegion(const KXRegion*)
{
    // The region plays no part: the consumer gets the whole mask and does any clipping itself.
    KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(
        plat::currentGraphicsContext(), mask_.get(), drawingAffineTransform());
}

bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache::intersectsWithRegion(const KXRegion* region)
{
    if (!region) return false;
    plat::Ref<KXMutableRegion> moved = region->mutableCopyRegion();
    // Regions arrive in object coordinates, while the mask's bounds are in pixels, so the region
    // is moved before the two are compared.
    moved->applyAffineTransform(affineTransform());
    return moved->intersectsRect(maskRect());
}

bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache::containsRegion(const KXRegion* region)
{
    // An empty region counts as not contained, so it never makes this cache look like a match.
    if (!region || region->isEmpty()) return false;
    return plat::rectContainsRect(maskRect(), pixelBoundsOfRegion(region));
}

// MARK: - Evaluator

KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator::
    KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator(bool blurRadiusMaximizedHorizontally,
        bool blurRadiusMaximizedVertically, bool scaling, bool skewing, bool rotation, bool offset)
    : KXBitmapRenderCacheValidnessEvaluator(scaling, skewing, rotation, offset)
    , maximizedHorizontally_(blurRadiusMaximizedHorizontally)
    , maximizedVertically_(blurRadiusMaximizedVertically)
{
}

plat::Size KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator::scaleFactorForAffineTransform(
    const plat::AffineTransform& transform, const plat::AffineTransform& contentTransform) const
{
    // The base class's factor is lowered to 1 on a capped axis only: 3 becomes 1 there, while 0.5
    // stays, so shrinking still counts. The axes are treated apart because the device scale can
    // cap one and not the other.
    plat::Size size = KXBitmapRenderCacheValidnessEvaluator::scaleFactorForAffineTransform(transform, contentTransform);
    // Enlarging a mask whose blur was capped loses nothing: it was made smaller on purpose.
    if (maximizedHorizontally_ && size.width > 1) size.width = 1;
    if (maximizedVertically_ && size.height > 1) size.height = 1;
    return size;
}

plat::Ref<KXBitmapRenderCacheValidnessEvaluator>
KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator::evaluatorOfSameClass(
    bool scaling, bool skewing, bool rotation, bool offset) const
{
    // An evaluator derived with other flags must keep the two capped marks; a plain bitmap
    // evaluator would count enlarging again.
    return plat::make<KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator>(
        maximizedHorizontally_, maximizedVertically_, scaling, skewing, rotation, offset);
}

// The capped marks take part in equality because they change the scale factor. They are compared
// first, and the base class then compares what it holds.
bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator::isEqual(const plat::Object* object) const
{
    if (object == this) return true;
    auto* other = plat::objectCast<const KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator>(object);
    if (!other || other->maximizedHorizontally_ != maximizedHorizontally_
        || other->maximizedVertically_ != maximizedVertically_)
        return false;
    return KXBitmapRenderCacheValidnessEvaluator_isEqualToBitmapValidnessEvaluator(other);
}

QUOR_DEFINE_CLASS(
    KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer, "KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer")
QUOR_DEFINE_CLASS(
    KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache, "KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache")
QUOR_DEFINE_CLASS(KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator,
    "KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator")
