/*
 * Draws effects by rendering the source area's layers into an offscreen bitmap, running the effect
 * on that picture and drawing the resulting render cache. The base effect layer replaces the
 * group's plain drawing with this detour, and its two subclasses supply the rendering, one with
 * filter images and one with QuickTime. Below the effect layer, the source area layer clips its
 * content to the effect's path, while the inverse clip layer draws what lies outside that path.
 * Observers registered by the layers drop measured bounds or ask for a new expansion when the
 * effect's attributes change, through selectors that are bound to methods at the end.
 */
#include "deckcore/effects/KXEffectRenderLayers.h"

#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/render/KXCoreImageRenderCache.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

constexpr float kLayerObservingPriority = 0.25f;
// Offscreen bitmaps no larger than any bitmap a layer makes.
constexpr double kLargestBitmapSide = 32768;
// QuickTime's frames have 16-bit sides.
constexpr double kLargestQuickTimeSide = 32767;
// A source this close in size to the one last measured keeps the measured output.
constexpr double kSourceSizeTolerance = 0.0005;

// The text must match the method name registered for the class at the end, colon included. The
// same selector serves to add and to remove the observer. This holds for the two selectors below
// as well.
const plat::Sel& effectDidChangeSelector()
{
    static const plat::Sel selector("KXGenericEffectRenderLayer_effectDidChange:");
    return selector;
}

const plat::Sel& effectSettingsDidChangeSelector()
{
    static const plat::Sel selector("KXGenericCIEffectRenderLayer_effectSettingsDidChange:");
    return selector;
}

const plat::Sel& contentRegionSelector()
{
    static const plat::Sel selector("KXGenericEffectSourceAreaInverseClipRenderLayer_contentBoundingRegionDidChange:");
    return selector;
}

// Four bytes a pixel, rounded up to a multiple of 16: a width of 5 needs 20 bytes and gets 32,
// while a width of 4 needs exactly 16 and keeps it.
size_t alignedRowBytes(size_t width) { return (width * 4 + 15) & ~size_t(15); }

// Rounds up so that a partly covered pixel still has room: 10.2 gives 11. Zero, negative and NaN
// lengths give 0, which the layouts refuse.
size_t sideOf(double length) { return length > 0 ? size_t(std::ceil(length)) : 0; }

KXEffectAttributes* effectAttributesOf(plat::Object* implementation)
{
    return implementation ? plat::query<KXEffectAttributes>(implementation) : nullptr;
}

// Hands out the implementation only if it really answers KXEffectAttributes, so a layer made with
// it gets a usable typed pointer.
plat::Object* effectImplementationOf(plat::Object* object)
{
    plat::Object* implementation = object ? object->queryQuorInterface(KXEffectAttributes::protocol()) : nullptr;
    return effectAttributesOf(implementation) ? implementation : nullptr;
}

} // namespace

// MARK: - Bitmap layouts

std::optional<KXEffectBitmapLayout> KXEffectBitmapLayout::coreImageLayoutForSourceRect(const plat::Rect& rect)
{
    // Checked before any side is computed, because converting an infinite length to an integer is
    // undefined.
    if (!plat::rectIsFinite(rect)) return std::nullopt;
    plat::Rect integral = plat::rectIntegral(rect);
    KXEffectBitmapLayout layout;
    layout.width = sideOf(integral.size.width);
    layout.height = sideOf(integral.size.height);
    // An empty source has no layout. A side of 32768 is still accepted, 32769 is not.
    if (layout.width == 0 || layout.height == 0 || double(layout.width) > kLargestBitmapSide
        || double(layout.height) > kLargestBitmapSide)
        return std::nullopt;
    layout.rowBytes = alignedRowBytes(layout.width);
    // The shift uses the unrounded origin: a source starting at (10.5, 4) moves by (-10.5, -4), so
    // its corner falls exactly on the bitmap's origin.
    layout.transform = plat::transformMakeTranslation(-rect.origin.x, -rect.origin.y);
    return layout;
}

std::optional<KXEffectBitmapLayout> KXEffectBitmapLayout::quickTimeLayoutForSourceRect(const plat::Rect& rect)
{
    if (!plat::rectIsFinite(rect)) return std::nullopt;
    KXEffectBitmapLayout layout;
    layout.width = sideOf(rect.size.width);
    layout.height = sideOf(rect.size.height);
    // A wider side would wrap in the graphics world's frame.
    if (layout.width == 0 || layout.height == 0 || double(layout.width) > kLargestQuickTimeSide
        || double(layout.height) > kLargestQuickTimeSide)
        return std::nullopt;
    layout.rowBytes = alignedRowBytes(layout.width);
    double x = rect.origin.x, y = rect.origin.y, h = rect.size.height;
    // Flips the source upside down while moving it. For an origin of (10, 20) and a size of 100 by
    // 50, y becomes 70 - y: the edge at y 70 goes to 0 and the edge at y 20 goes to 50.
    layout.transform = { 1, 0, 0, -1, -x, y + h };
    return layout;
}

// MARK: - Effect layer base

plat::Ref<KXGenericEffectRenderLayer> KXGenericEffectRenderLayer::makeForEffectKind(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // The filter-chain layer is tried first and refuses an object without a Core Image effect.
    // Null comes back only when the QuickTime layer refuses as well.
    if (plat::Ref<KXGenericEffectRenderLayer> layer = KXGenericCIEffectRenderLayer::make(quorObject, cachingPolicy))
        return layer;
    return KXGenericQTEffectRenderLayer::make(quorObject, cachingPolicy);
}

// Room for one sublayer, the source area. Only changes of the effect's name are observed here;
// changes of its settings are left to the subclass that needs them.
KXGenericEffectRenderLayer::KXGenericEffectRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* effectImplementation)
    : KXGenericGroupRenderLayer(quorObject, 1, cachingPolicy)
    , effectImplementation_(effectImplementation)
    , effectAttributes_(effectAttributesOf(effectImplementation))
{
    if (KXAttributeObserving* controller
        = effectAttributes_ ? effectAttributes_->attributeObservingController() : nullptr)
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, effectDidChangeSelector(),
            KXActualDidAttributeChanges, &KXEffectNameAttribute::protocol(), kLayerObservingPriority);
}

KXGenericEffectRenderLayer::~KXGenericEffectRenderLayer()
{
    // The removal names the same selector, kind of change and attribute as the registration in the
    // constructor; change them together.
    if (KXAttributeObserving* controller
        = effectAttributes_ ? effectAttributes_->attributeObservingController() : nullptr)
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, effectDidChangeSelector(), KXActualDidAttributeChanges, &KXEffectNameAttribute::protocol());
}

void KXGenericEffectRenderLayer::KXGenericEffectRenderLayer_effectDidChange(KXAttributeNotification*)
{
    // Another effect may need the other kind of layer: the visualization rebuilds the subtree,
    // and must not find this layer under its identifier again.
    plat::Ref<KXGenericEffectRenderLayer> keep(this);
    KXGenericVisualization::unassignRenderLayer(this);
    // Observers may let go of this layer while they rebuild, so the reference taken at the top has
    // to last until the call returns.
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// Null until the expansion has added the source area. The rendering and measuring methods take
// that as nothing to show.
KXRenderLayer* KXGenericEffectRenderLayer::sourceAreaRenderSublayer()
{
    return renderSublayerCount() ? renderSublayerAtIndex(0) : nullptr;
}

// Reports the layer's whole bounds whatever changed below, because an effect such as a blur or a
// distortion can carry a small change in its input to distant parts of its output.
bool KXGenericEffectRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>& region)
{
    if (!region) region = KXMutableRegion::region();
    return unionBoundingRegionWithRegion(region.get());
}

// The effect's look joins the attributes of the sublayers, so a changed setting counts as a change
// of this layer even when its content stays the same.
void KXGenericEffectRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectVisualAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

// The effect can alter which pixels are covered, so it belongs to the mask's attributes too.
void KXGenericEffectRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectVisualAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

// Takes only the validness from the group. The evaluator is cleared and all four flags are set to
// false, in keeping with the caching method below, which ignores the transform it is given. Each
// output may be null when the caller does not want it.
void KXGenericEffectRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    if (validness)
        KXGenericGroupRenderLayer::getRenderCacheValidness(
            validness, nullptr, nullptr, nullptr, nullptr, nullptr, region, transform, intent);
    if (evaluator) *evaluator = nullptr;
    for (bool* flag : { includeScaling, includeSkewing, includeRotation, includeDevicePointAligning })
        if (flag) *flag = false;
}

bool KXGenericEffectRenderLayer::cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
    const plat::AffineTransform&, float validness, KXRenderCacheValidnessEvaluator*, KXRenderLayerDelegate* delegate,
    bool, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // Nothing is rendered unless the caller asks for the cache. True comes back in every case, so
    // a caller must still check the cache itself for null: an empty source gives none.
    if (resultCache)
        *resultCache = cacheRenderingInRegionWithValidnesses(
            region, validness, persistentValidnessForTemporaryValidness(validness, region), delegate, share);
    return true;
}

// Replaces the group's drawing of sublayers. The subclasses call the group's version by its
// qualified name to draw the source; a plain virtual call there would come back here without end.
void KXGenericEffectRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The whole bounds are rendered, not just the requested region, since output inside the region
    // can depend on input outside it. The reference keeps the region alive through the delegate's
    // calls.
    plat::Ref<KXRegion> whole(boundingRegion());
    // A delegate that claims the drawing as exclusive keeps the cache from being shared. Without a
    // delegate it is shared.
    bool exclusive = delegate ? delegate->renderLayerWillCacheDrawingInRegion(whole.get()).exclusive : false;
    float validness = 1.0f;
    getRenderCacheValidness(
        &validness, nullptr, nullptr, nullptr, nullptr, nullptr, whole.get(), plat::transformIdentity(), nullptr);
    plat::Ref<KXRenderCache> cache = cacheRenderingInRegionWithValidnesses(
        whole.get(), validness, persistentValidnessForTemporaryValidness(validness, whole.get()), delegate, !exclusive);
    // Told even when the cache is null, so each announcement to the delegate is followed by its
    // matching end.
    if (delegate) delegate->renderLayerDidCacheDrawingInRegionIntoRenderCache(whole.get(), cache.get());
    if (cache) cache->drawRegion(region);
}

// MARK: - Filter-chain effect layer

plat::Ref<KXGenericCIEffectRenderLayer> KXGenericCIEffectRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* effect = effectImplementationOf(quorObject);
    if (!effect) return nullptr;
    // The object cannot be null here: a null one has no effect implementation and was turned away
    // above.
    plat::Object* accessing = quorObject->queryQuorInterface(KXCoreImageEffectAccessing::protocol());
    auto* typed = accessing ? plat::query<KXCoreImageEffectAccessing>(accessing) : nullptr;
    if (!typed || !typed->coreImageEffect()) return nullptr;
    return plat::make<KXGenericCIEffectRenderLayer>(quorObject, cachingPolicy, effect, accessing);
}

KXGenericCIEffectRenderLayer::KXGenericCIEffectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* effectImplementation, plat::Object* accessingImplementation)
    : KXGenericEffectRenderLayer(quorObject, cachingPolicy, effectImplementation)
    , accessingImplementation_(accessingImplementation)
    , accessing_(plat::query<KXCoreImageEffectAccessing>(accessingImplementation))
{
    // Registered in addition to the base class's observer of the effect's name. A changed setting
    // needs a new measurement, not another kind of layer.
    if (KXAttributeObserving* controller
        = effectAttributes() ? effectAttributes()->attributeObservingController() : nullptr)
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, effectSettingsDidChangeSelector(),
            KXActualDidAttributeChanges, &KXEffectVisualAttribute::protocol(), kLayerObservingPriority);
}

// Removes only the registration made by this class; the base destructor runs next and removes its
// own.
KXGenericCIEffectRenderLayer::~KXGenericCIEffectRenderLayer()
{
    if (KXAttributeObserving* controller
        = effectAttributes() ? effectAttributes()->attributeObservingController() : nullptr)
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, effectSettingsDidChangeSelector(), KXActualDidAttributeChanges, &KXEffectVisualAttribute::protocol());
}

void KXGenericCIEffectRenderLayer::KXGenericCIEffectRenderLayer_effectSettingsDidChange(KXAttributeNotification*)
{
    plat::Ref<KXGenericCIEffectRenderLayer> keep(this);
    // Cleared before the notice, because an observer may ask for the bounds at once. The size
    // check in calculateBoundingRegion() would not notice a changed setting, as the source keeps
    // its size.
    cachedBoundingRectKnown_ = false;
    boundingRegionDidChange();
}

// Goes through make(), so the copy observes the effect for itself, and the result is null if the
// object no longer has a Core Image effect.
plat::Ref<KXRenderLayer> KXGenericCIEffectRenderLayer::copyRemovingRenderSublayers()
{
    return KXGenericCIEffectRenderLayer::make(quorObject(), cachingPolicy());
}

plat::Ref<plat::FilterImage> KXGenericCIEffectRenderLayer::dummyCIImageWithSize(plat::Point origin, plat::Size size)
{
    plat::Rect extent { origin.x, origin.y, double(sideOf(size.width)), double(sideOf(size.height)) };
    return plat::FilterImage::createWithColor(extent, 0, 0, 0, 0);
}

plat::Ref<KXRegion> KXGenericCIEffectRenderLayer::calculateBoundingRegion()
{
    KXRenderLayer* source = sourceAreaRenderSublayer();
    if (!source) return KXRegion::region();
    KXRegion* sourceRegion = source->boundingRegion();
    // Without a source there is nothing to measure, and the effect is not run.
    if (!sourceRegion || sourceRegion->isEmpty()) return sourceRegion ? sourceRegion->copyRegion() : KXRegion::region();
    plat::Rect s = sourceRegion->boundingRect();
    // Compared with the size the extent was measured for, not the extent itself: an effect that
    // grows its input would otherwise be run again at every call.
    if (!cachedBoundingRectKnown_
        || !KXWithinRelativeTolerance(s.size.width, cachedSourceSize_.width, kSourceSizeTolerance)
        || !KXWithinRelativeTolerance(s.size.height, cachedSourceSize_.height, kSourceSizeTolerance)) {
        // Measured where the source really lies, and kept relative to it: the output of a
        // filter that grows its input starts before the source.
        plat::Ref<KXCIEffect> effect = accessing_ ? accessing_->coreImageEffectAdjustedToSize(s.size) : nullptr;
        plat::Ref<plat::FilterImage> dummy = dummyCIImageWithSize(s.origin, s.size);
        plat::Ref<plat::FilterImage> output
            = effect && dummy ? effect->effectImageForContextImage(dummy.get()) : nullptr;
        plat::Rect extent = output ? output->extent() : plat::Rect {};
        // For a source at (100, 50) of 200 by 100 and an output at (90, 40) of 220 by 120, the
        // stored origin is (-10, -10). If the source then moves to (300, 50) with the same size,
        // the bounds become (290, 40) of 220 by 120 without running the effect again.
        cachedBoundingRect_
            = { extent.origin.x - s.origin.x, extent.origin.y - s.origin.y, extent.size.width, extent.size.height };
        // A failed measurement is remembered as an empty rectangle and not tried again until the
        // source's size or the effect's settings change.
        if (!output) cachedBoundingRect_ = {};
        // Updated only when measuring, so a series of tiny size changes adds up against this value
        // and leads to a new measurement in the end.
        cachedSourceSize_ = s.size;
        cachedBoundingRectKnown_ = true;
    }
    if (cachedBoundingRect_.size.width <= 0 || cachedBoundingRect_.size.height <= 0) return KXRegion::region();
    return KXRegion::regionWithRect({ cachedBoundingRect_.origin.x + s.origin.x,
        cachedBoundingRect_.origin.y + s.origin.y, cachedBoundingRect_.size.width, cachedBoundingRect_.size.height });
}

void KXGenericCIEffectRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // A setting such as a blur's radius can change how far the output reaches, so the bounds
    // depend on the effect as well as on the sublayers.
    set->addAttributeForObject(&KXEffectVisualAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(set);
}

plat::Ref<KXRenderCache> KXGenericCIEffectRenderLayer::cacheRenderingInRegionWithValidnesses(const KXRegion* region,
    float temporaryValidness, float persistentValidness, KXRenderLayerDelegate* delegate, bool share)
{
    KXRenderLayer* source = sourceAreaRenderSublayer();
    // Any null returned from here on means no cache, and the base class then draws nothing.
    if (!source || !region || !accessing_) return nullptr;
    plat::Ref<KXRegion> sourceRegion(source->boundingRegion());
    if (!sourceRegion || sourceRegion->isEmpty()) return nullptr;
    plat::Rect s = sourceRegion->boundingRect();
    std::optional<KXEffectBitmapLayout> layout = KXEffectBitmapLayout::coreImageLayoutForSourceRect(s);
    if (!layout) return nullptr;

    // Zeroed, so parts of the bitmap that no layer draws on stay transparent. The bitmap context
    // writes straight into this buffer, and the inner block ends its life before the buffer is
    // moved into the input image.
    std::vector<uint8_t> pixels(layout->rowBytes * layout->height, 0);
    {
        plat::Ref<plat::BitmapContext> bitmap = plat::BitmapContext::create(pixels.data(), layout->width,
            layout->height, 8, layout->rowBytes, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        if (!bitmap) return nullptr;
        bitmap->concatCTM(layout->transform);
        plat::AutoreleasePool pool;
        // Layers draw into the current graphics context, so the bitmap is made current for the
        // length of this block and the former context comes back afterwards.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->saveGState();
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(sourceRegion.get(), delegate);
        bitmap->restoreGState();
    }
    // The input lies where the source is: pixel (0, 0) shows the source's origin.
    plat::Ref<plat::FilterImage> input = plat::FilterImage::create(
        { s.origin.x, s.origin.y, double(layout->width), double(layout->height) }, std::move(pixels), layout->rowBytes);
    if (!input) return nullptr;
    // Adjusted to the unrounded source size, as in calculateBoundingRegion(), so the effect that
    // renders matches the one that was measured.
    plat::Ref<KXCIEffect> effect = accessing_->coreImageEffectAdjustedToSize(s.size);
    plat::Ref<plat::FilterImage> output = effect ? effect->effectImageForContextImage(input.get()) : nullptr;
    if (!output) return nullptr;
    // The region is the output's extent on the card side: the cache shows that rectangle of
    // the output, its origin at the cache's pixel origin.
    plat::Rect r = region->boundingRect();
    // The translation brings the region's corner to the cache's origin: for a region starting at
    // (90, 40) it is (-90, -40).
    auto cache = plat::make<KXCoreImageRenderCache>(output, r, this,
        plat::transformMakeTranslation(-r.origin.x, -r.origin.y), temporaryValidness, persistentValidness, nullptr);
    // Sharing is left to the caller, and the shared cache goes with the attributes that decide
    // whether it still holds.
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    return cache;
}

// MARK: - QuickTime effect layer

plat::Ref<KXGenericQTEffectRenderLayer> KXGenericQTEffectRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // Same conditions as for the filter-chain layer, but with a QuickTime effect.
    // makeForEffectKind comes here only after that layer was refused.
    plat::Object* effect = effectImplementationOf(quorObject);
    if (!effect) return nullptr;
    plat::Object* accessing = quorObject->queryQuorInterface(KXQuickTimeEffectAccessing::protocol());
    auto* typed = accessing ? plat::query<KXQuickTimeEffectAccessing>(accessing) : nullptr;
    if (!typed || !typed->quickTimeEffect()) return nullptr;
    return plat::make<KXGenericQTEffectRenderLayer>(quorObject, cachingPolicy, effect, accessing);
}

KXGenericQTEffectRenderLayer::KXGenericQTEffectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* effectImplementation, plat::Object* accessingImplementation)
    : KXGenericEffectRenderLayer(quorObject, cachingPolicy, effectImplementation)
    , accessingImplementation_(accessingImplementation)
    , accessing_(plat::query<KXQuickTimeEffectAccessing>(accessingImplementation))
{
}

plat::Ref<KXRenderLayer> KXGenericQTEffectRenderLayer::copyRemovingRenderSublayers()
{
    return KXGenericQTEffectRenderLayer::make(quorObject(), cachingPolicy());
}

// The region is ignored: the cache holds the picture of the whole source, and the base class
// limits what is drawn from it.
plat::Ref<KXRenderCache> KXGenericQTEffectRenderLayer::cacheRenderingInRegionWithValidnesses(
    const KXRegion*, float temporaryValidness, float persistentValidness, KXRenderLayerDelegate* delegate, bool share)
{
    KXRenderLayer* source = sourceAreaRenderSublayer();
    // Unlike the filter-chain version, this one needs a graphics context to be current when it is
    // called.
    if (!source || !accessing_ || !plat::currentGraphicsContext()) return nullptr;
    plat::Ref<KXRegion> sourceRegion(source->boundingRegion());
    if (!sourceRegion || sourceRegion->isEmpty()) return nullptr;
    plat::Rect s = sourceRegion->boundingRect();
    std::optional<KXEffectBitmapLayout> layout = KXEffectBitmapLayout::quickTimeLayoutForSourceRect(s);
    if (!layout) return nullptr;

    std::vector<uint8_t> pixels(layout->rowBytes * layout->height, 0);
    {
        // QuickTime's 32-bit ARGB: premultiplied alpha first, big-endian.
        plat::Ref<plat::BitmapContext> bitmap
            = plat::BitmapContext::create(pixels.data(), layout->width, layout->height, 8, layout->rowBytes,
                plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedFirst));
        if (!bitmap) return nullptr;
        plat::AutoreleasePool pool;
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->saveGState();
        // The same transform is handed to the cache below, which is how the finished picture comes
        // to lie over the source.
        bitmap->concatCTM(layout->transform);
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(sourceRegion.get(), delegate);
        bitmap->restoreGState();
    }
    KXQuickTimeGraphicsWorld world;
    // The casts cannot overflow, because the layout has refused sides above 32767, the largest
    // value of a 16-bit signed integer.
    world.bottom = int16_t(layout->height);
    world.right = int16_t(layout->width);
    // The world only borrows the buffer, so the vector must not be moved or resized before the
    // effect has run.
    world.pixels = pixels.data();
    world.rowBytes = layout->rowBytes;
    plat::Ref<KXQTEffect> effect = accessing_->quickTimeEffectAdjustedToSize(s.size);
    plat::Ref<plat::Image> image = effect ? effect->effectImageForContextImage(&world) : nullptr;
    if (!image) return nullptr;
    // The picture's rows run from the source's top down, as the bitmap was drawn.
    auto cache = plat::make<KXGenericImageRenderCache>(
        image, this, layout->transform, temporaryValidness, persistentValidness, nullptr);
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    return cache;
}

// MARK: - Source area layer

plat::Ref<KXGenericEffectSourceAreaRenderLayer> KXGenericEffectSourceAreaRenderLayer::make(
    plat::Object* quorObject, uint32_t renderSublayerCapacity, int32_t cachingPolicy)
{
    // Needs only the effect's attributes, not an effect of a certain kind, so the layer serves
    // both kinds of effect layer.
    plat::Object* effect = effectImplementationOf(quorObject);
    if (!effect) return nullptr;
    return plat::make<KXGenericEffectSourceAreaRenderLayer>(quorObject, renderSublayerCapacity, cachingPolicy, effect);
}

KXGenericEffectSourceAreaRenderLayer::KXGenericEffectSourceAreaRenderLayer(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* effectImplementation)
    : KXGenericGroupRenderLayer(quorObject, capacity, cachingPolicy)
    , effectImplementation_(effectImplementation)
    , effectAttributes_(effectAttributesOf(effectImplementation))
{
}

// Passes on the implementation already held instead of asking the object again, so this copy does
// not depend on what the object answers now.
plat::Ref<KXRenderLayer> KXGenericEffectSourceAreaRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXGenericEffectSourceAreaRenderLayer>(
        quorObject(), renderSublayerCapacity(), cachingPolicy(), effectImplementation_.get());
}

// Asked anew at each call, so the path follows the effect's current state. Null means no limit:
// the whole content is the source.
plat::Ref<plat::Path> KXGenericEffectSourceAreaRenderLayer::sourceAreaPath()
{
    return effectAttributes_ ? effectAttributes_->effectSourceAreaBoundingPath() : nullptr;
}

bool KXGenericEffectSourceAreaRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    plat::Ref<plat::Path> path = sourceAreaPath();
    if (!path)
        return KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
            attributes, object, info, region);
    // Changes are gathered in a region of their own, because the cut below must not touch what the
    // caller has already collected in "region".
    plat::Ref<KXMutableRegion> changed;
    if (!KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
            attributes, object, info, changed)
        || !changed)
        return false;
    // Cut to the path's bounding box, not to its outline, so the result may be a little too large
    // but misses nothing inside the path. A change wholly outside the box is reported as no
    // change.
    changed->intersectRect(path->pathBoundingBox());
    if (changed->isEmpty()) return false;
    if (region)
        region->addRegion(changed.get());
    else
        region = changed;
    return true;
}

plat::Ref<KXRegion> KXGenericEffectSourceAreaRenderLayer::calculateBoundingRegion()
{
    plat::Ref<KXRegion> content = KXGenericGroupRenderLayer::calculateBoundingRegion();
    plat::Ref<plat::Path> path = sourceAreaPath();
    if (!content || content->isEmpty() || !path) return content;
    // With content covering (0, 0) to (100, 100) and a path box from (50, 50) to (150, 150), what
    // remains is (50, 50) to (100, 100).
    plat::Ref<KXMutableRegion> clipped = KXMutableRegion::regionWithRect(path->pathBoundingBox());
    clipped->intersectRegion(content.get());
    return clipped->copyRegion();
}

void KXGenericEffectSourceAreaRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The source area's path limits the bounds, the mask and the look of this layer, so its
    // attribute goes into this set and the two below.
    set->addAttributeForObject(&KXEffectSourceAreaAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(set);
}

void KXGenericEffectSourceAreaRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectSourceAreaAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

void KXGenericEffectSourceAreaRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectSourceAreaAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

void KXGenericEffectSourceAreaRenderLayer::predrawRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (plat::Ref<plat::Path> path = sourceAreaPath(); path && context) {
        // Starting a new path drops any path left in the context, which would otherwise become
        // part of the clip. The clip stays in force until the caller restores the graphics state,
        // as nothing is saved here.
        context->beginPath();
        context->addPath(*path);
        context->clip();
    }
    KXGenericGroupRenderLayer::predrawRegionWithDelegate(region, delegate);
}

// MARK: - Inverse clip layer

plat::Ref<KXGenericEffectSourceAreaInverseClipRenderLayer> KXGenericEffectSourceAreaInverseClipRenderLayer::make(
    plat::Object* quorObject, uint32_t renderSublayerCapacity, int32_t cachingPolicy)
{
    plat::Object* effect = effectImplementationOf(quorObject);
    if (!effect) return nullptr;
    return plat::make<KXGenericEffectSourceAreaInverseClipRenderLayer>(
        quorObject, renderSublayerCapacity, cachingPolicy, effect);
}

KXGenericEffectSourceAreaInverseClipRenderLayer::KXGenericEffectSourceAreaInverseClipRenderLayer(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* effectImplementation)
    : KXGenericGroupRenderLayer(quorObject, capacity, cachingPolicy)
    , effectImplementation_(effectImplementation)
    , effectAttributes_(effectAttributesOf(effectImplementation))
{
}

KXGenericEffectSourceAreaInverseClipRenderLayer::~KXGenericEffectSourceAreaInverseClipRenderLayer()
{
    // The set exists only once linkContentBoundingRegionToAttributes() has run; before that there
    // is no registration to undo.
    if (contentBoundingRegionAttributes_)
        contentBoundingRegionAttributes_->removeObserverSelectorOfChanges(
            this, contentRegionSelector(), KXActualDidAttributeChanges);
}

// The copy starts with neither cached content bounds nor an observed set, and makes both when
// first asked for them.
plat::Ref<KXRenderLayer> KXGenericEffectSourceAreaInverseClipRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXGenericEffectSourceAreaInverseClipRenderLayer>(
        quorObject(), renderSublayerCapacity(), cachingPolicy(), effectImplementation_.get());
}

// Builds and observes the content's attributes once; later calls do nothing. The group's version
// is called by name, because the override in this class adds the source area's attribute, on which
// the content's bounds do not depend, and calls back here.
void KXGenericEffectSourceAreaInverseClipRenderLayer::linkContentBoundingRegionToAttributes()
{
    if (contentBoundingRegionAttributes_) return;
    contentBoundingRegionAttributes_ = plat::make<KXMutableMultipleObjectsAttributeSet>();
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(contentBoundingRegionAttributes_.get());
    contentBoundingRegionAttributes_->addObserverSelectorOfChangesWithPriority(
        this, contentRegionSelector(), KXActualDidAttributeChanges, kLayerObservingPriority);
}

KXRegion* KXGenericEffectSourceAreaInverseClipRenderLayer::contentBoundingRegion()
{
    if (!contentBoundingRegion_) {
        plat::Ref<KXRegion> content = KXGenericGroupRenderLayer::calculateBoundingRegion();
        // A missing result becomes an empty region, so callers can use the answer without a null
        // check. The pointer returned is good only until the next change drops the cached region.
        contentBoundingRegion_ = content ? content->copyRegion() : KXRegion::region();
        linkContentBoundingRegionToAttributes();
    }
    return contentBoundingRegion_.get();
}

void KXGenericEffectSourceAreaInverseClipRenderLayer::
    KXGenericEffectSourceAreaInverseClipRenderLayer_contentBoundingRegionDidChange(KXAttributeNotification*)
{
    // Only drops the cached region; the next call of contentBoundingRegion() computes it again.
    contentBoundingRegion_ = nullptr;
}

void KXGenericEffectSourceAreaInverseClipRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer* layer)
{
    // Dropped before the group passes the change on, so that bounds asked for during that call are
    // not the old ones.
    contentBoundingRegion_ = nullptr;
    KXGenericGroupRenderLayer::renderLayerDidChangeBoundingRegion(layer);
}

// Gives the bounds of the full content with the source area still included: the hole is cut when
// drawing. A copy is returned, so the caller does not share the cached region.
plat::Ref<KXRegion> KXGenericEffectSourceAreaInverseClipRenderLayer::calculateBoundingRegion()
{
    return contentBoundingRegion()->copyRegion();
}

void KXGenericEffectSourceAreaInverseClipRenderLayer::fillBoundingRegionAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectSourceAreaAttribute::protocol(), quorObject());
    linkContentBoundingRegionToAttributes();
    // Adds the set that is already being observed, so the attributes reported to the caller are
    // the same ones that drop the cached bounds.
    set->unionMultipleObjectsAttributeSet(contentBoundingRegionAttributes_.get());
}

void KXGenericEffectSourceAreaInverseClipRenderLayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
    // Moving or reshaping the source area changes which part of the content stays visible, even
    // when the content itself does not change.
    set->addAttributeForObject(&KXEffectSourceAreaAttribute::protocol(), quorObject());
}

void KXGenericEffectSourceAreaInverseClipRenderLayer::predrawRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // Without a path nothing is cut out and the content is drawn in full.
    plat::Ref<plat::Path> path = effectAttributes_ ? effectAttributes_->effectSourceAreaBoundingPath() : nullptr;
    if (path) {
        KXRegion* content = contentBoundingRegion();
        // Empty content leaves early, before the group's own preparation as well.
        if (content->isEmpty()) return;
        if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
            // The content's bounds with the source area cut out. Even-odd cuts the same as the
            // bounds followed by the reversed area under the nonzero rule: what lies outside the
            // bounds is never drawn.
            context->beginPath();
            context->addRect(content->boundingRect());
            context->addPath(*path);
            // With bounds from (0, 0) to (100, 100) and a source area from (20, 20) to (60, 60),
            // the point (30, 30) lies inside both outlines, an even count, and is cut out. The
            // point (80, 80) lies inside one and is kept.
            context->eoClip();
        }
    }
    KXGenericGroupRenderLayer::predrawRegionWithDelegate(region, delegate);
}

// Binds the selector names used for observing to the methods that handle them. Renaming a method's
// text here without changing its selector function above would cut the layer off from its
// notifications.
QUOR_DEFINE_CLASS(KXGenericEffectRenderLayer, "KXGenericEffectRenderLayer", [](plat::Class& c) {
    c.method("KXGenericEffectRenderLayer_effectDidChange:",
        &KXGenericEffectRenderLayer::KXGenericEffectRenderLayer_effectDidChange);
})
QUOR_DEFINE_CLASS(KXGenericCIEffectRenderLayer, "KXGenericCIEffectRenderLayer", [](plat::Class& c) {
    c.method("KXGenericCIEffectRenderLayer_effectSettingsDidChange:",
        &KXGenericCIEffectRenderLayer::KXGenericCIEffectRenderLayer_effectSettingsDidChange);
})
QUOR_DEFINE_CLASS(KXGenericQTEffectRenderLayer, "KXGenericQTEffectRenderLayer")
QUOR_DEFINE_CLASS(KXGenericEffectSourceAreaRenderLayer, "KXGenericEffectSourceAreaRenderLayer")
QUOR_DEFINE_CLASS(KXGenericEffectSourceAreaInverseClipRenderLayer, "KXGenericEffectSourceAreaInverseClipRenderLayer",
    [](plat::Class& c) {
        c.method("KXGenericEffectSourceAreaInverseClipRenderLayer_contentBoundingRegionDidChange:",
            &KXGenericEffectSourceAreaInverseClipRenderLayer::
                KXGenericEffectSourceAreaInverseClipRenderLayer_contentBoundingRegionDidChange);
    })
