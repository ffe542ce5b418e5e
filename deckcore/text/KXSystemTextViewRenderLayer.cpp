/*
 * Renders a card's text-view object. Text that is not rotatable is left to the generic system-view
 * layer, while rotatable text is drawn here glyph by glyph through a layout manager, under a
 * transform into the object's space. The visualization gets its layer from a factory that first
 * finds the object's attribute implementations. The overrides for cache validness, predrawing and
 * caching each ask the object again whether its text is rotatable, so their branches have to stay
 * in step. Rotatable drawing takes its layout from a live text view when there is one, else from
 * the object's own drawing layout.
 */
#include "deckcore/text/KXSystemTextViewRenderLayer.h"

#include "basekit/views/NSView+NSEViewPartial.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextViewDrawingLayout.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/ui/TextView.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXSystemTextViewVisualization, "KXSystemTextViewVisualization")
QUOR_DEFINE_CLASS(KXSystemTextViewRenderLayer, "KXSystemTextViewRenderLayer")

namespace {

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

} // namespace

// The options are ignored. The result is null when the object lacks one of the attributes the
// layer needs.
plat::Ref<KXRenderLayer> KXSystemTextViewVisualization::precreateSystemViewRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXSystemTextViewRenderLayer::make(quorObject(), 0, drawsPlaceholderView());
}

// Use this rather than the constructor, which checks nothing: an object that does not answer all
// three protocols gets null instead of a half-connected layer.
plat::Ref<KXSystemTextViewRenderLayer> KXSystemTextViewRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy, bool drawsPlaceholderView)
{
    plat::Object* system = implementationOf(quorObject, KXSystemObjectAttributes::protocol());
    plat::Object* geometry = implementationOf(quorObject, KXGeometryAttributes::protocol());
    plat::Object* textView = implementationOf(quorObject, KXSystemTextViewAttributes::protocol());
    if (!plat::query<KXSystemObjectAttributes>(system) || !plat::query<KXGeometryAttributes>(geometry)
        || !plat::query<KXSystemTextViewAttributes>(textView))
        return nullptr;
    return plat::make<KXSystemTextViewRenderLayer>(
        quorObject, cachingPolicy, drawsPlaceholderView, system, geometry, textView);
}

KXSystemTextViewRenderLayer::KXSystemTextViewRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    bool drawsPlaceholderView, plat::Object* systemObjectAttributes, plat::Object* geometryAttributes,
    plat::Object* textViewAttributes)
    : KXGenericSystemViewRenderLayer(
        quorObject, cachingPolicy, drawsPlaceholderView, systemObjectAttributes, geometryAttributes)
    , textViewAttributes_(textViewAttributes)
{
}

// Queried anew from the stored object on each call. Callers here test for null before using the
// result.
KXSystemTextViewAttributes* KXSystemTextViewRenderLayer::systemTextViewAttributes() const
{
    return plat::query<KXSystemTextViewAttributes>(textViewAttributes_.get());
}

// Without attributes this is false, which sends the layer down the generic system-view path.
bool KXSystemTextViewRenderLayer::isRotatableText() const
{
    KXSystemTextViewAttributes* attributes = systemTextViewAttributes();
    return attributes && attributes->isRotatableText();
}

// A placeholder layer falls back to the object's own text view when there is no placeholder view.
// Unlike existingDrawingSystemTextView(), this does not ask first whether a live view exists.
KXNonOpaqueTextView* KXSystemTextViewRenderLayer::drawingSystemTextView()
{
    KXSystemTextViewAttributes* attributes = systemTextViewAttributes();
    if (!attributes) return nullptr;
    if (drawsPlaceholderView())
        if (KXNonOpaqueTextView* placeholder = attributes->placeholderSystemTextView()) return placeholder;
    return attributes->systemTextView();
}

void KXSystemTextViewRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    if (!isRotatableText()) {
        KXGenericSystemViewRenderLayer::getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing,
            includeRotation, includeDevicePointAligning, region, transform, intent);
        return;
    }
    // As the text objects' layer: the whole transform, aligned to device pixels.
    if (validness) *validness = 1.0f;
    // Each out parameter may be null and is then skipped.
    if (evaluator)
        *evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
            true, true, true, true);
    if (includeScaling) *includeScaling = true;
    // The intent's third member is 1 while the object is skewed continuously.
    if (includeSkewing) *includeSkewing = !(intent && intent->reserved[0] == 1);
    // Rotation is included when there is no intent, and left out only for the value 3.
    if (includeRotation) *includeRotation = !(intent && intent->rotation == 3);
    if (includeDevicePointAligning) *includeDevicePointAligning = true;
}

void KXSystemTextViewRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (isRotatableText())
        drawRotatableTextInRegion(region);
    else
        KXGenericSystemViewRenderLayer::predrawRegionWithDelegate(region, delegate);
}

bool KXSystemTextViewRenderLayer::cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
    const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
    KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // Rotatable text goes past the system-view layer's caching straight to the generic layer's, to
    // match the validness reported for it above.
    if (isRotatableText())
        return KXGenericRenderLayer::cacheRenderingInRegionWithAffineTransform(
            region, cachingTransform, validness, evaluator, delegate, force, share, resultCache);
    return KXGenericSystemViewRenderLayer::cacheRenderingInRegionWithAffineTransform(
        region, cachingTransform, validness, evaluator, delegate, force, share, resultCache);
}

// Null tells drawRotatableTextInRegion() to use the drawing layout instead. A placeholder view is
// returned before the liveness test, which concerns only the object's own view.
KXNonOpaqueTextView* KXSystemTextViewRenderLayer::existingDrawingSystemTextView()
{
    KXSystemTextViewAttributes* attributes = systemTextViewAttributes();
    if (!attributes) return nullptr;
    if (drawsPlaceholderView())
        if (KXNonOpaqueTextView* placeholder = attributes->placeholderSystemTextView()) return placeholder;
    auto* object = plat::objectCast<KXSystemTextView>(textViewAttributes_.get());
    // Has to come before systemTextView() is called. An implementation that is not a
    // KXSystemTextView skips this test.
    if (object && !object->hasLiveSystemView()) return nullptr;
    return attributes->systemTextView();
}

void KXSystemTextViewRenderLayer::drawRotatableTextInRegion(const KXRegion* region)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !region) return;
    const plat::Size size = objectSize();
    if (size.width <= 0 || size.height <= 0) return;

    plat::LayoutManager* manager = nullptr;
    plat::TextContainer* container = nullptr;
    plat::AffineTransform transform;
    plat::Point origin;
    // Holds the text view or the layout until drawing ends, because manager and container are
    // plain pointers and the view's own reference goes out of scope with the if statement.
    plat::Ref<plat::Object> keep;
    if (plat::Ref<plat::TextView> textView {
            plat::objectCast<plat::TextView>(static_cast<plat::View*>(existingDrawingSystemTextView())) }) {
        plat::Ref<plat::View> view(drawingSystemView());
        if (!view) return;
        manager = textView->layoutManager();
        container = textView->textContainer();
        // Sized before the transform, container origin and bounds are read, since those can depend
        // on the view's size.
        sizeDrawingView(view.get(), size);
        // The flipped text view's coordinates onto the object's space of height h.
        transform = NSEViewAffineTransformToView(*textView, nullptr);
        // Replaces each resulting y by h - y. With h = 100, a transform with d = -1 and ty = 100
        // becomes d = 1 and ty = 0.
        transform.b = -transform.b;
        transform.d = -transform.d;
        transform.ty = size.height - transform.ty;
        origin = textView->textContainerOrigin();
        if (KXSystemTextViewAttributes* attributes = systemTextViewAttributes()) {
            // A horizontally moving text is drawn at its scrolled place.
            const double position = attributes->horizontalScrollPosition();
            // Positions within 0.0005 of zero, and those not finite, keep the container's own
            // origin. Otherwise, at a width of 200, position 0.25 puts x at 150 and position 1
            // puts it at 0.
            if (std::isfinite(position) && std::fabs(position) > 5e-4 * std::max(1.0, std::fabs(position)))
                origin.x = (1 - position) * textView->bounds().size.width;
        }
        keep = textView;
    } else if (auto* object = plat::objectCast<KXSystemTextView>(textViewAttributes_.get())) {
        // No live view: the text as a fresh one would show it, at the top of a scroll view of
        // the object's size rounded up, not scrolled either way.
        KXTextViewDrawingLayout* layout = object->drawingLayout();
        if (!layout) return;
        manager = layout->layoutManager();
        container = layout->textContainer();
        // A height of 99.4 rounds up to 100, so the text is shifted by -0.6. A whole height gives
        // no shift.
        transform = plat::transformMakeTranslation(0, size.height - std::ceil(size.height));
        origin = layout->textContainerOrigin();
        keep = layout;
    }
    if (!manager || !container) return;
    // The inverse is needed just below, so a degenerate transform draws nothing.
    if (!plat::transformIsFinite(transform) || !plat::transformIsInvertible(transform)) return;

    const plat::Rect wanted = plat::rectApplyTransform(region->boundingRect(), plat::transformInvert(transform));
    if (!plat::rectIsFinite(wanted)) return;
    const plat::Range glyphs = manager->glyphRangeForBoundingRect(wanted, container);
    if (glyphs.length == 0) return;

    // The clip is set before the transform is concatenated because its rectangle is in the
    // object's space. Saving and restoring the state keeps both from leaking into the caller's
    // drawing.
    context->saveGState();
    context->clipToRect({ 0, 0, size.width, size.height });
    context->concatCTM(transform);
    {
        // The layout manager draws into a flipped space, as the text view does.
        plat::CurrentGraphicsContextScope scope(context);
        plat::setCurrentGraphicsContextFlipped(true);
        // Background first, so that it does not cover the glyphs. Both calls need the same origin
        // to line up.
        manager->drawBackgroundForGlyphRange(glyphs, origin);
        manager->drawGlyphsForGlyphRange(glyphs, origin);
    }
    context->restoreGState();
}
