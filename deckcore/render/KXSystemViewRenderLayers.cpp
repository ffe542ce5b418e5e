/*
 * Renders an object's system view, or its placeholder view, as the content of a render layer. The
 * visualization creates the layer through make() and gives the placeholder variant identifiers of
 * its own. On predrawing, the layer picks the view, resizes it to the object's size rounded up to
 * whole points and passes it to KXDrawViewHierarchyInRect(), which works out one transform from
 * base coordinates to the target rectangle and draws the view and its subviews with it. Drawing
 * needs a current graphics context, a view and a positive size; without one of them nothing is
 * drawn.
 */
#include "deckcore/render/KXSystemViewRenderLayers.h"

#include "basekit/views/NSView+NSEViewPartial.h"
#include "deckcore/model/KXSystemObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXGenericSystemViewRenderLayer, "KXGenericSystemViewRenderLayer")
QUOR_DEFINE_CLASS(KXSystemObjectVisualization, "KXSystemObjectVisualization")

namespace {

constexpr const char* kPlaceholderSuffix = "+PlaceholderView";

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Draws the view before its subviews, so children lie over their parent and later siblings over
// earlier ones. A view that is hidden, or has no visible rectangle, ends the recursion there, and
// its subviews are skipped with it.
void drawViewAndSubviews(plat::View& view, plat::GraphicsContext& context, const plat::AffineTransform& baseToRect)
{
    if (view.isHidden()) return;
    const plat::Rect visible = view.visibleRect();
    if (plat::rectIsNull(visible) || plat::rectIsEmpty(visible)) return;
    // From the view's own coordinates to base coordinates, then to the target. Each view gets its
    // complete transform this way, so the recursion must pass baseToRect on unchanged and start
    // after restoreGState(); under the parent's transform the mapping would be applied twice.
    const plat::AffineTransform toRect = plat::transformConcat(NSEViewAffineTransformToView(view, nullptr), baseToRect);
    if (!plat::transformIsFinite(toRect)) return;
    // drawRect() runs the view's own code, which may drop the last other reference; the view is
    // still needed afterwards for its subviews.
    plat::Ref<plat::View> keep(&view);
    context.saveGState();
    context.concatCTM(toRect);
    context.clipToRect(visible);
    {
        // drawRect() takes no context, so this one is made current for the call. The flipped state
        // belongs to the current context and is therefore set inside the scope.
        plat::CurrentGraphicsContextScope scope(&context);
        plat::setCurrentGraphicsContextFlipped(view.isFlipped());
        view.drawRect(visible);
    }
    context.restoreGState();
    // Walks a copy of the list, so a subview added or removed during drawing does not disturb the
    // loop.
    for (const plat::Ref<plat::View>& sub : std::vector<plat::Ref<plat::View>>(view.subviews()))
        drawViewAndSubviews(*sub, context, baseToRect);
}

} // namespace

void KXDrawViewHierarchyInRect(plat::View& view, plat::GraphicsContext& context, const plat::Rect& rect)
{
    // The view's frame in base coordinates (y up), mapped onto `rect` of a y-down
    // space.
    const plat::Rect base = view.convertRectToView(view.bounds(), nullptr);
    // An empty base rectangle would make the scale below divide by zero.
    if (!plat::rectIsFinite(base) || plat::rectIsEmpty(base) || !plat::rectIsFinite(rect)) return;
    const double sx = rect.size.width / base.size.width, sy = rect.size.height / base.size.height;
    // The negative y scale turns y-up into y-down. With base { 10, 20, 100, 50 } and rect { 0, 0,
    // 200, 100 } both scales are 2 and the offsets are -20 and 140: the base top edge, y 70, lands
    // on 0 and the bottom edge, y 20, on 100.
    const plat::AffineTransform baseToRect { sx, 0, 0, -sy, rect.origin.x - base.origin.x * sx,
        rect.origin.y + base.maxY() * sy };
    drawViewAndSubviews(view, context, baseToRect);
}

// MARK: KXGenericSystemViewRenderLayer

plat::Ref<KXGenericSystemViewRenderLayer> KXGenericSystemViewRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy, bool drawsPlaceholderView)
{
    // The two interfaces may be implemented by different objects, so each is looked up separately
    // and the layer holds both results. No layer is made unless both answer.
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

KXSystemObjectAttributes* KXGenericSystemViewRenderLayer::systemObjectAttributes() const
{
    return plat::query<KXSystemObjectAttributes>(systemObjectAttributes_.get());
}

KXGeometryAttributes* KXGenericSystemViewRenderLayer::geometryAttributes() const
{
    return plat::query<KXGeometryAttributes>(geometryAttributes_.get());
}

plat::View* KXGenericSystemViewRenderLayer::drawingSystemView()
{
    KXSystemObjectAttributes* attributes = systemObjectAttributes();
    if (!attributes) return nullptr;
    // The placeholder is preferred only when it really is a view; otherwise the layer falls back
    // to the system view.
    if (drawsPlaceholderView_)
        if (auto* placeholder = plat::objectCast<plat::View>(attributes->placeholderSystemView())) return placeholder;
    return plat::objectCast<plat::View>(attributes->quorSystemView());
}

void KXGenericSystemViewRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXSystemViewAttribute::protocol(), quorObject());
}

void KXGenericSystemViewRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The system view attribute is left out, unlike in the set above, because
    // calculateBoundingRegion() reads nothing but the geometry.
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion> KXGenericSystemViewRenderLayer::calculateBoundingRegion()
{
    KXGeometryAttributes* geometry = geometryAttributes();
    const plat::Rect bounds = geometry ? geometry->boundingRect() : plat::Rect {};
    // Unusable geometry gives a region with no rectangle in it, so no NaN or infinity gets into
    // region arithmetic.
    if (!plat::rectIsFinite(bounds) || plat::rectIsEmpty(bounds)) return KXRegion::region();
    return KXRegion::regionWithRect(bounds);
}

void KXGenericSystemViewRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion*, const plat::AffineTransform&,
    const KXTransformationIntent*)
{
    // Every result is optional and is written only when asked for. The region, transform and
    // intent play no part in the answer.
    if (validness) *validness = 1.0f;
    if (evaluator)
        *evaluator
            = KXIntegralScaleBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
                true, false, false, false);
    // These four flags repeat the evaluator's arguments, scaling alone being true; change the two
    // together.
    if (includeScaling) *includeScaling = true;
    if (includeSkewing) *includeSkewing = false;
    if (includeRotation) *includeRotation = false;
    if (includeDevicePointAligning) *includeDevicePointAligning = false;
}

plat::Size KXGenericSystemViewRenderLayer::objectSize() const
{
    KXGeometryAttributes* geometry = geometryAttributes();
    const plat::Size size = geometry ? geometry->size() : plat::Size {};
    // One bad side discards both, and predrawRegionWithDelegate() then draws nothing.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0) return {};
    return size;
}

void KXGenericSystemViewRenderLayer::sizeDrawingView(plat::View* view, plat::Size size)
{
    if (!view) return;
    // Views get whole-point frames at the origin: an object of 100.2 by 50 gives a view of 101 by
    // 50.
    const plat::Rect frame { 0, 0, std::ceil(size.width), std::ceil(size.height) };
    // Leaves an unchanged frame alone, so repeated predrawing does not set off the view's resizing
    // code.
    if (view->frame() != frame) view->setFrame(frame);
}

void KXGenericSystemViewRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::View* view = drawingSystemView();
    const plat::Size size = objectSize();
    if (!context || !view || size.width <= 0 || size.height <= 0) return;
    // Resizing and drawing both run the view's code, so the view is held until the end of the
    // method.
    plat::Ref<plat::View> keep(view);
    sizeDrawingView(view, size);
    // The view's whole points are squeezed onto the object's size.
    context->saveGState();
    // For an object 100.2 wide and a view 101 wide, the x scale is 100.2 / 101, about 0.992. The
    // clip keeps subviews that reach beyond the view from painting outside the object.
    context->clipToRect({ 0, 0, size.width, size.height });
    KXDrawViewHierarchyInRect(*view, *context, { 0, 0, size.width, size.height });
    context->restoreGState();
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
    // The layer is looked up by this name, so the two variants must differ or one could be
    // returned for the other. The longer name ends in kPlaceholderSuffix, as the other identifiers
    // do.
    return drawsPlaceholderView_ ? "KXSystemViewRenderLayerIdentifier+PlaceholderView"
                                 : "KXSystemViewRenderLayerIdentifier";
}

plat::Ref<KXRenderLayer> KXSystemObjectVisualization::precreateSystemViewRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // Null when the object lacks the system object or geometry attributes.
    return KXGenericSystemViewRenderLayer::make(quorObject(), KXRenderLayerCachingPolicyDefault, drawsPlaceholderView_);
}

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
    // No layer is added for the transition itself; the subtree starts at shadow and opacity.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

plat::Ref<KXRenderLayer> KXSystemObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The system view layer is the innermost one. It is requested by identifier, with the
    // precreate method passed along as the way to make it.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        systemViewRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateSystemViewRenderLayerForVisualizationOptions(o); }, options));
}
