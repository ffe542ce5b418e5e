/*
 * Draws an object's platform view into the current context or into a bitmap cache. Both paths pick
 * the view, check the object's size, give the view a whole-point frame and only then work out
 * which part of that frame the region shows, because that step reads the frame. The visualization
 * below creates this layer and names it and its neighbours by identifier. A separate function
 * draws a view tree straight into a rectangle, without the layer.
 */
#include "deckcore/controls/KXSystemViewRenderLayers.h"

#include "basekit/views/NSView+NSEViewPartial.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXGenericRenderCache.h"
#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXGenericSystemViewRenderLayer, "KXGenericSystemViewRenderLayer")
QUOR_DEFINE_CLASS(KXSystemObjectVisualization, "KXSystemObjectVisualization")

namespace {

// systemViewRenderLayerIdentifierForVisualizationOptions spells this suffix out in its own
// literal, so a change here must be made there too.
constexpr const char* kPlaceholderSuffix = "+PlaceholderView";

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Draws one view, then its subviews on top in list order. baseToRect stays the same all the way
// down, since each view works out its own way to base coordinates.
void drawViewAndSubviews(plat::View& view, plat::GraphicsContext& context, const plat::AffineTransform& baseToRect)
{
    // Returning here, or for an empty visible part below, skips the whole subtree and not just
    // this view.
    if (view.isHidden()) return;
    const plat::Rect visible = view.visibleRect();
    if (plat::rectIsNull(visible) || plat::rectIsEmpty(visible)) return;
    // The view's own transform applies first, then the one from base coordinates to the target.
    const plat::AffineTransform toRect = plat::transformConcat(NSEViewAffineTransformToView(view, nullptr), baseToRect);
    if (!plat::transformIsFinite(toRect)) return;
    // Keeps the view alive even if its own drawing code lets go of it.
    plat::Ref<plat::View> keep(&view);
    context.saveGState();
    context.concatCTM(toRect);
    // The clip is given in the view's coordinates, so it must follow the concatenation.
    context.clipToRect(visible);
    {
        plat::CurrentGraphicsContextScope scope(&context);
        // Acts on the current context, so it has to come after the scope has made `context`
        // current.
        plat::setCurrentGraphicsContextFlipped(view.isFlipped());
        view.drawRect(visible);
    }
    context.restoreGState();
    // Walks a copy of the list, so drawing that adds or removes subviews cannot upset the loop.
    // The parent's transform and clip are already restored here; otherwise they would be applied
    // to the children a second time.
    for (const plat::Ref<plat::View>& sub : std::vector<plat::Ref<plat::View>>(view.subviews()))
        drawViewAndSubviews(*sub, context, baseToRect);
}

} // namespace

void KXDrawViewHierarchyInRect(plat::View& view, plat::GraphicsContext& context, const plat::Rect& rect)
{
    // The view's frame in base coordinates (y up), mapped onto `rect` of a y-down
    // space.
    const plat::Rect base = view.convertRectToView(view.bounds(), nullptr);
    // An empty base would make the divisions below divide by zero.
    if (!plat::rectIsFinite(base) || plat::rectIsEmpty(base) || !plat::rectIsFinite(rect)) return;
    const double sx = rect.size.width / base.size.width, sy = rect.size.height / base.size.height;
    // For a base of (10, 20, 100, 50) and a rect of (0, 0, 200, 100), both scales are 2 and the
    // offsets are -20 and 140. The top edge at y 70 lands on 0 and the bottom edge at y 20 on 100,
    // which turns the picture from y up to y down.
    const plat::AffineTransform baseToRect { sx, 0, 0, -sy, rect.origin.x - base.origin.x * sx,
        rect.origin.y + base.maxY() * sy };
    drawViewAndSubviews(view, context, baseToRect);
}

// MARK: KXGenericSystemViewRenderLayer

plat::Ref<KXGenericSystemViewRenderLayer> KXGenericSystemViewRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy, bool drawsPlaceholderView)
{
    // Each interface may be implemented by a different object, so both implementers are looked up
    // and handed to the layer separately.
    plat::Object* system = implementationOf(quorObject, KXSystemObjectAttributes::protocol());
    plat::Object* geometry = implementationOf(quorObject, KXGeometryAttributes::protocol());
    if (!plat::query<KXSystemObjectAttributes>(system) || !plat::query<KXGeometryAttributes>(geometry)) return nullptr;
    return plat::make<KXGenericSystemViewRenderLayer>(
        quorObject, cachingPolicy, drawsPlaceholderView, system, geometry);
}

KXGenericSystemViewRenderLayer::KXGenericSystemViewRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    bool drawsPlaceholderView, plat::Object* systemObjectAttributes, plat::Object* geometryAttributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , systemObjectAttributes_(systemObjectAttributes)
    , geometryAttributes_(geometryAttributes)
    , drawsPlaceholderView_(drawsPlaceholderView)
{
}

// Queries the retained implementer on each call instead of keeping an interface pointer. The
// public constructor does not check what it is given, so callers must allow for null, as they must
// with geometryAttributes.
KXSystemObjectAttributes* KXGenericSystemViewRenderLayer::systemObjectAttributes() const
{
    return plat::query<KXSystemObjectAttributes>(systemObjectAttributes_.get());
}

KXGeometryAttributes* KXGenericSystemViewRenderLayer::geometryAttributes() const
{
    return plat::query<KXGeometryAttributes>(geometryAttributes_.get());
}

// Direct drawing and caching both choose their view here, so they show the same one.
plat::View* KXGenericSystemViewRenderLayer::drawingSystemView()
{
    KXSystemObjectAttributes* attributes = systemObjectAttributes();
    if (!attributes) return nullptr;
    if (drawsPlaceholderView_)
        if (plat::View* placeholder = KXSystemViewDrawableView(attributes->placeholderSystemView())) return placeholder;
    return KXSystemViewDrawableView(attributes->quorSystemView());
}

// The picture depends on the size and on the view, while the bounding region below depends on the
// size alone.
void KXGenericSystemViewRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXSystemViewAttribute::protocol(), quorObject());
}

void KXGenericSystemViewRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

// Gives an empty region when there is no geometry or its rectangle is empty or not finite.
plat::Ref<KXRegion> KXGenericSystemViewRenderLayer::calculateBoundingRegion()
{
    KXGeometryAttributes* geometry = geometryAttributes();
    const plat::Rect bounds = geometry ? geometry->boundingRect() : plat::Rect {};
    if (!plat::rectIsFinite(bounds) || plat::rectIsEmpty(bounds)) return KXRegion::region();
    return KXRegion::regionWithRect(bounds);
}

// Each output may be null and is then skipped. The answer is the same for any region, transform
// and intent.
void KXGenericSystemViewRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion*, const plat::AffineTransform&,
    const KXTransformationIntent*)
{
    if (validness) *validness = 1.0f;
    // The four arguments stand for scaling, skewing, rotation and offset, and must agree with the
    // include flags set below.
    if (evaluator)
        *evaluator
            = KXIntegralScaleBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
                true, false, false, false);
    if (includeScaling) *includeScaling = true;
    if (includeSkewing) *includeSkewing = false;
    if (includeRotation) *includeRotation = false;
    if (includeDevicePointAligning) *includeDevicePointAligning = false;
}

// A negative size also counts as zero. Both drawing paths stop on a zero width or height, which
// keeps sourceRectForRegionRect from dividing by zero.
plat::Size KXGenericSystemViewRenderLayer::objectSize() const
{
    KXGeometryAttributes* geometry = geometryAttributes();
    const plat::Size size = geometry ? geometry->size() : plat::Size {};
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0) return {};
    return size;
}

void KXGenericSystemViewRenderLayer::sizeDrawingView(plat::View* view, plat::Size size)
{
    if (!view) return;
    // A size of 100.2 by 40 gives a frame of 101 by 40.
    const plat::Rect frame { 0, 0, std::ceil(size.width), std::ceil(size.height) };
    // Sets the frame only when it differs, so repeated drawing does not trigger the view's
    // resizing work each time.
    if (view->frame() != frame) view->setFrame(frame);
}

plat::Rect KXGenericSystemViewRenderLayer::sourceRectForRegionRect(
    const plat::View& view, const plat::Rect& rect, plat::Size size) const
{
    // The object's space onto the view's frame; both are measured from the top left.
    const plat::Rect frame = view.frame();
    // The factors make up for the rounding. With an object 100.5 wide and a frame 101 wide, a rect
    // from 50.25 with width 50.25 becomes 50.5 with width 50.5, so the right edges still meet.
    const double ux = frame.size.width / size.width, uy = frame.size.height / size.height;
    return { frame.origin.x + rect.origin.x * ux, frame.origin.y + rect.origin.y * uy, rect.size.width * ux,
        rect.size.height * uy };
}

// Draws nothing when there is no current context, region or view, or when a size or scale cannot
// be used.
void KXGenericSystemViewRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::Ref<plat::View> view(drawingSystemView());
    const plat::Size size = objectSize();
    if (!context || !region || !view || size.width <= 0 || size.height <= 0) return;
    // Must come before sourceRectForRegionRect, which measures against the view's frame.
    sizeDrawingView(view.get(), size);
    const plat::Rect rect = region->boundingRect();
    if (!plat::rectIsFinite(rect) || plat::rectIsEmpty(rect)) return;
    // The view draws in device units, at whole pixels a point, so that it stays sharp under zoom.
    const plat::AffineTransform ctm = context->getCTM();
    // These are axis lengths, so they stay positive under turns and flips: a quarter turn at scale
    // 2 has a = 0 and b = 2, and sx is still 2.
    const double sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return;
    context->saveGState();
    // Cancels the scale but leaves any turn or flip in the context. At scale 2, a region of (10,
    // 5, 40, 20) is then drawn as (20, 10, 80, 40) and covers the same place.
    context->scaleCTM(1 / sx, 1 / sy);
    quorDrawInRect(*view, { sx * rect.origin.x, sy * rect.origin.y, sx * rect.size.width, sy * rect.size.height },
        sourceRectForRegionRect(*view, rect, size), true, true);
    context->restoreGState();
}

// Returns true when a cache was made or, without resultCache, when one would be accepted; false
// means that no cache is given.
bool KXGenericSystemViewRenderLayer::cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
    const plat::AffineTransform& transform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
    KXRenderLayerDelegate*, bool force, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // A forced request with nowhere to put the result is only a question, answered before the view
    // is looked up or resized.
    if (force && !resultCache) return true;
    plat::Ref<plat::View> view(drawingSystemView());
    const plat::Size size = objectSize();
    if (!region || !view || size.width <= 0 || size.height <= 0) return false;
    sizeDrawingView(view.get(), size);
    const plat::Rect rect = region->boundingRect();
    if (!plat::rectIsFinite(rect) || plat::rectIsEmpty(rect)) return false;
    // The lengths the transform gives the object's axes: a quarter turn or a flip keeps them,
    // where the diagonal alone would be zero or negative.
    const double sx = std::hypot(transform.a, transform.b), sy = std::hypot(transform.c, transform.d);
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return false;
    if (!force) {
        // The area is measured at the integral factors, not the asked ones. With factors of 2 by
        // 2, a region of 100 by 50 counts as 20000, and it is refused only if that is above the
        // limit.
        const plat::Size integral = quorIntegralScaleFactorForScaleFactor({ sx, sy });
        if (integral.width * rect.size.width * integral.height * rect.size.height > double(maxBitmapCacheArea()))
            return false;
        // The question is answered without rendering anything. Past this point resultCache is
        // never null, so the store at the end needs no check.
        if (!resultCache) return true;
    }
    plat::Ref<plat::BitmapImageRep> rep;
    // Filled in by quorCacheInSize together with the picture, and inverted below, hence the check
    // that it can be.
    plat::AffineTransform repTransform;
    if (!quorCacheInSize(*view, { sx * rect.size.width, sy * rect.size.height },
            sourceRectForRegionRect(*view, rect, size), true, true, &rep, &repTransform))
        return false;
    plat::Ref<plat::Image> image = rep->graphicsImage();
    if (!image || !plat::transformIsInvertible(repTransform)) return false;
    // The object's space onto the picture at the asked size, then onto the cache's pixels: scale
    // only; the turn and flip stay with the transform the cache is drawn under.
    const plat::AffineTransform placed { sx, 0, 0, sy, transform.tx - rect.origin.x * sx,
        transform.ty - rect.origin.y * sy };
    // The placement runs first and the inverse of repTransform second. With sx 2, no translation
    // and a region starting at x 10, the placement takes x 10 to 0, the left edge of the picture.
    auto cache = plat::make<KXGenericImageRenderCache>(image, this,
        plat::transformConcat(placed, plat::transformInvert(repTransform)), validness,
        persistentValidnessForTemporaryValidness(validness, region),
        plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
    // Sharing is extra: the caller receives the cache either way.
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    *resultCache = cache;
    return true;
}

// MARK: KXSystemObjectVisualization

KXSystemObjectVisualization::KXSystemObjectVisualization(
    plat::Object* quorObject, const plat::Protocol* visualizationProtocol, bool drawsPlaceholderView)
    : KXGenericOptionalLayersVisualization(quorObject, visualizationProtocol)
    , drawsPlaceholderView_(drawsPlaceholderView)
{
}

std::string KXSystemObjectVisualization::systemViewRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    return drawsPlaceholderView_ ? "KXSystemViewRenderLayerIdentifier+PlaceholderView"
                                 : "KXSystemViewRenderLayerIdentifier";
}

// The result is null when the object lacks either interface that the layer's make asks for.
plat::Ref<KXRenderLayer> KXSystemObjectVisualization::precreateSystemViewRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericSystemViewRenderLayer::make(quorObject(), KXRenderLayerCachingPolicyDefault, drawsPlaceholderView_);
}

// This and the two overrides below add the suffix to the inherited identifier, so whatever the
// base puts into it is kept.
std::string KXSystemObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + (drawsPlaceholderView_ ? kPlaceholderSuffix : "");
}

std::string KXSystemObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options)
{
    return KXGenericOptionalLayersVisualization::effectRenderLayerIdentifierForVisualizationOptions(options)
        + (drawsPlaceholderView_ ? kPlaceholderSuffix : "");
}

std::string KXSystemObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXGenericOptionalLayersVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options)
        + (drawsPlaceholderView_ ? kPlaceholderSuffix : "");
}

plat::Ref<KXRenderLayer>
KXSystemObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Passes on the inherited subtree as it is; no layer is requested by identifier at this step.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

plat::Ref<KXRenderLayer> KXSystemObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The identifier and the creating function both go through virtual methods, so a subclass that
    // replaces the layer should override them as a pair. The lambda holds `this` without retaining
    // it.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        systemViewRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateSystemViewRenderLayerForVisualizationOptions(o); }, options));
}
