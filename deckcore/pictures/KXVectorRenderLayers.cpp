/*
 * Draws vector paths into the current graphics context and reports the regions they cover. Each
 * layer is built by its make method, which finds the interface that supplies the path, colours and
 * fill and gives null where there is none. The object layers work on a private copy of the path:
 * they move its corner to the origin, fit the stroke inside, then draw background, line endings
 * and stroke in that order. The hit-testing layer reuses that sequence and replaces its colours
 * through two virtual hooks. The generic layer draws the object's own path where it lies, with
 * fill and stroke ordered by its style.
 */
#include "deckcore/pictures/KXVectorRenderLayers.h"

#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsLineEnding.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXVectorGraphicsObjectRenderLayer, "KXVectorGraphicsObjectRenderLayer")
QUOR_DEFINE_CLASS(KXHitTestingVectorGraphicsObjectRenderLayer, "KXHitTestingVectorGraphicsObjectRenderLayer")
QUOR_DEFINE_CLASS(KXGenericVectorRenderLayer, "KXGenericVectorRenderLayer")

namespace {

// A null object gives a null implementation, so the make methods can pass their argument on
// unchecked and let the query that follows decide.
plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Starts a new current path, so whatever path the context held before is dropped; the fill, clip
// and stroke helpers rely on this.
void addBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    auto graphicsPath = plat::MutablePath::create();
    path.addToGraphicsPath(*graphicsPath);
    context.beginPath();
    context.addPath(*graphicsPath);
}

// With the path's own line settings.
void strokeBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    // The path's width, dash and other stroke settings stay inside this saved state, so the next
    // stroke does not inherit them.
    context.saveGState();
    context.setStrokeStyle(path.strokeStyle());
    addBezierPath(context, path);
    context.strokePath();
    context.restoreGState();
}

// Uses the fill colour already set in the context. The path's winding rule picks the matching fill
// call, because the context's plain fill would ignore an even-odd path and paint over its holes.
void fillBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    addBezierPath(context, path);
    if (path.windingRule() == plat::FillRule::EvenOdd)
        context.eoFillPath();
    else
        context.fillPath();
}

// A clip can only be narrowed, not widened, until the graphics state is restored, so callers save
// the state before this call and restore it after drawing the fill.
void clipToBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    addBezierPath(context, path);
    if (path.windingRule() == plat::FillRule::EvenOdd)
        context.eoClip();
    else
        context.clip();
}

// The scale at which line endings grow with the line.
double endingScale(double lineWidth) { return lineWidth > 1 ? std::log2(lineWidth) : 1; }

// The two endings of a line (either may be null), each with the line's width.
std::pair<plat::Ref<plat::BezierPath>, plat::Ref<plat::BezierPath>> endingPaths(
    KXLineEndingContainer* endings, const plat::BezierPath& path)
{
    std::pair<plat::Ref<plat::BezierPath>, plat::Ref<plat::BezierPath>> paths;
    const size_t count = path.elementCount();
    // Without elements there is no first or last point to attach to, so both endings stay null.
    if (count == 0 || !endings) return paths;
    // A line width of 8 gives a scale of 3 and a width of 16 gives 4, so endings grow far more
    // slowly than the line does.
    const double scale = endingScale(path.lineWidth());
    // The head sits at the path's first element and takes its angle from there; the tail below
    // uses the last element and passes true for the inverse flag.
    if (KXVectorGraphicsLineEnding* head = endings->quorHeadEnding())
        paths.first = head->pathAtPointAngleAdditionalScaleIsInverse(
            quorBasePointOfElementAtIndex(path, 0), quorInclineAngleOfElementAtIndex(path, 0), scale, false);
    if (KXVectorGraphicsLineEnding* tail = endings->quorTailEnding())
        paths.second = tail->pathAtPointAngleAdditionalScaleIsInverse(quorBasePointOfElementAtIndex(path, count - 1),
            quorInclineAngleOfElementAtIndex(path, count - 1), scale, true);
    // The width is needed twice: for stroking an open ending, and for the visual bounds that
    // calculateBoundingRegion adds up.
    for (auto* ending : { paths.first.get(), paths.second.get() })
        if (ending) ending->setLineWidth(path.lineWidth());
    return paths;
}

} // namespace

// MARK: Vector graphics object

plat::Ref<KXVectorGraphicsObjectRenderLayer> KXVectorGraphicsObjectRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation = implementationOf(quorObject, KXVectorGraphicsAttributes::protocol());
    // The other methods use attributes_ without a null check, so an object lacking the interface
    // must be turned away here.
    if (!plat::query<KXVectorGraphicsAttributes>(implementation)) return nullptr;
    return plat::make<KXVectorGraphicsObjectRenderLayer>(quorObject, cachingPolicy, implementation);
}

// implementation_ holds a counted reference to the object that attributes_ points into, so the raw
// interface pointer stays valid as long as the layer does.
KXVectorGraphicsObjectRenderLayer::KXVectorGraphicsObjectRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , attributes_(plat::query<KXVectorGraphicsAttributes>(implementation))
{
}

// Whatever affects the region also affects the picture, so this set is the bounding set plus the
// fill and the stroke colour, which change the look but not the extent.
void KXVectorGraphicsObjectRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    fillBoundingRegionAttributesSet(set);
    set->addAttributeForObject(&KXBackgroundGraphicsAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXVectorGraphicsStrokeColorAttribute::protocol(), quorObject());
}

void KXVectorGraphicsObjectRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    for (const plat::Protocol* attribute :
        { &KXSizeAttribute::protocol(), &KXVectorGraphicsLineEndingScaleAttribute::protocol(),
            &KXVectorGraphicsLineEndingsInfoObjectAttribute::protocol(),
            &KXVectorGraphicsHeadEndingAttribute::protocol(), &KXVectorGraphicsTailEndingAttribute::protocol(),
            &KXVectorGraphicsBezierPathAttribute::protocol(), &KXVectorGraphicsPathStyleAttribute::protocol() })
        set->addAttributeForObject(attribute, quorObject());
}

// Gives null for a missing or empty path and for points, bounds or a line width that are not
// finite, so callers need just one check. The bounds are written only on success and are those of
// the bare path, without its stroke.
plat::Ref<plat::BezierPath> KXVectorGraphicsObjectRenderLayer::drawnPath(plat::Rect* bounds)
{
    plat::BezierPath* path = attributes_->quorBezierPath();
    if (!path || path->isEmpty() || !path->hasOnlyFinitePoints()) return nullptr;
    const plat::Rect b = path->bounds();
    const double lineWidth = attributes_->quorLineWidth();
    if (!plat::rectIsFinite(b) || !std::isfinite(lineWidth)) return nullptr;
    // The caller rescales the path and changes its width while drawing, which must not reach the
    // object's own path. A negative width becomes 0.
    auto copy = plat::staticCast<plat::BezierPath>(path->copyObject());
    copy->setLineWidth(std::fmax(0, lineWidth));
    if (bounds) *bounds = b;
    return copy;
}

plat::Ref<plat::Color> KXVectorGraphicsObjectRenderLayer::strokeColor() { return attributes_->quorStrokeColor(); }

KXLineEndingContainer* KXVectorGraphicsObjectRenderLayer::lineEndings()
{
    return plat::query<KXLineEndingContainer>(implementationOf(quorObject(), KXLineEndingContainer::protocol()));
}

KXBackgroundAttributes* KXVectorGraphicsObjectRenderLayer::backgroundAttributes()
{
    // The flag is separate from the pointer so that a lookup that found nothing is remembered too
    // and not repeated at the next drawing.
    if (!backgroundLookedUp_) {
        backgroundLookedUp_ = true;
        backgroundImplementation_ = implementationOf(quorObject(), KXBackgroundAttributes::protocol());
        background_ = plat::query<KXBackgroundAttributes>(backgroundImplementation_.get());
    }
    return background_;
}

// An object that can draw its own background takes precedence over the plain fill value. The rect
// is passed both as the area to draw and as the full bounds, so the whole fill is drawn.
void KXVectorGraphicsObjectRenderLayer::drawBackgroundInRect(
    plat::GraphicsContext& context, KXGraphics* graphics, const plat::Rect& rect)
{
    if (auto* container = dynamic_cast<KXBackgroundAttributesContainerPrimitives*>(quorObject()))
        container->quorDrawBackgroundInROIOfBounds(context, rect, rect);
    else if (graphics)
        graphics->quorDrawInRectOfBounds(context, rect, rect);
}

// Measures the path before any stroke adjustment, together with its endings. An object without a
// drawable path has an empty region.
plat::Ref<KXRegion> KXVectorGraphicsObjectRenderLayer::calculateBoundingRegion()
{
    plat::Rect b;
    plat::Ref<plat::BezierPath> path = drawnPath(&b);
    if (!path) return KXRegion::region();
    // Moved by the same offset as the drawing, so region and picture agree: a path whose bounds
    // start at (10, 20) is shifted by (-10, -20). Parts of a stroke reaching past the bare bounds
    // get negative coordinates.
    auto region = KXMutableRegion::regionWithRect(plat::rectOffset(quorVisualBounds(*path), -b.origin.x, -b.origin.y));
    auto [head, tail] = endingPaths(lineEndings(), *path);
    for (auto* ending : { head.get(), tail.get() })
        if (ending) region->addRect(plat::rectOffset(quorVisualBounds(*ending), -b.origin.x, -b.origin.y));
    return region;
}

void KXVectorGraphicsObjectRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::Rect b;
    // Without a current context the path is not even copied, and the check below covers both
    // cases.
    plat::Ref<plat::BezierPath> path = context ? drawnPath(&b) : nullptr;
    if (!path) return;
    context->saveGState();
    // A null colour leaves out endings and stroke, while the background is still drawn.
    plat::Ref<plat::Color> stroke = strokeColor();
    if (stroke) {
        // Filled endings take the stroke colour too.
        context->setStrokeColorWithColor(stroke.get());
        context->setFillColorWithColor(stroke.get());
    }
    // Puts the corner of the unadjusted bounds at the layer's origin. The path itself keeps its
    // own coordinates, so the geometry below is computed in those.
    context->translateCTM(-b.origin.x, -b.origin.y);

    // Keeps the stroke, centred on the path, inside the bounds.
    if (const uint32_t factor = attributes_->quorDynamicStrokeWidthAdjustmentFactor()) {
        // If insetting by half the width times the factor leaves nothing, the width is cut to fit
        // the shorter side. Bounds of 100 by 6 with width 10 and factor 1 give 6 / 1 - 0.0001 =
        // 5.9999, which leaves a sliver of height so that the inner rect is not empty.
        double lineWidth = path->lineWidth();
        if (!plat::rectIsEmpty(b)
            && plat::rectIsEmpty(plat::rectInset(b, lineWidth * 0.5 * factor, lineWidth * 0.5 * factor)))
            lineWidth = std::fmin(b.size.width, b.size.height) / factor - 0.0001;
        lineWidth = std::fmax(0, lineWidth);
        const plat::Rect inner = plat::rectInset(b, lineWidth / 2, lineWidth / 2);
        // A side of length 0 would divide by zero, so its scale stays 1.
        const double sx = b.size.width != 0 ? inner.size.width / b.size.width : 1;
        const double sy = b.size.height != 0 ? inner.size.height / b.size.height : 1;
        // Maps the bounds onto the inner rect. With x from 10 to 110 and width 10, the inner side
        // runs from 15 to 105, so sx is 0.9 and the shift 15 - 9 = 6: 10 goes to 15 and 110 to
        // 105, and the stroke's outer edge falls back on 10 and 110.
        path->transformUsingAffineTransform(
            { sx, 0, 0, sy, inner.origin.x - b.origin.x * sx, inner.origin.y - b.origin.y * sy });
        path->setLineWidth(lineWidth);
    }

    KXBackgroundAttributes* background = backgroundAttributes();
    if (KXGraphics* graphics = background ? background->backgroundGraphics() : nullptr) {
        // Taken after the adjustment, so the fill follows the shrunken path and not the original
        // bounds.
        const plat::Rect filled = path->bounds();
        context->saveGState();
        // The clip must come before the flip, or the clipping path would be mirrored as well.
        clipToBezierPath(*context, *path);
        // Mirrors vertically about the middle of the filled rect, which therefore maps onto
        // itself: with origin 20 and height 50, y becomes 90 - y, so 20 and 70 change places.
        context->concatCTM({ 1, 0, 0, -1, 0, 2 * filled.origin.y + filled.size.height });
        drawBackgroundInRect(*context, graphics, filled);
        context->restoreGState();
    }

    if (!attributes_->isQuorShape() && stroke) {
        // Built from the adjusted path, so the endings sit on the line as drawn and use its final
        // width.
        auto [head, tail] = endingPaths(lineEndings(), *path);
        KXLineEndingContainer* endings = lineEndings();
        // The pairs keep the ending's description beside its path, because isFilled is asked of
        // the former. An ending path exists only where its source did, so source is not null past
        // the check below.
        for (auto [ending, source] : { std::pair { head.get(), endings ? endings->quorHeadEnding() : nullptr },
                 std::pair { tail.get(), endings ? endings->quorTailEnding() : nullptr } }) {
            if (!ending) continue;
            if (source->isFilled())
                fillBezierPath(*context, *ending);
            else
                strokeBezierPath(*context, *ending);
        }
    }
    // A path is stroked only with a dash pattern; without one, fill and endings are still drawn.
    if (attributes_->quorLineDashInfo() && stroke) strokeBezierPath(*context, *path);
    context->restoreGState();
}

// MARK: Hit testing

plat::Ref<KXHitTestingVectorGraphicsObjectRenderLayer> KXHitTestingVectorGraphicsObjectRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // The inherited make would create the base layer, so this class repeats the check and builds
    // its own type.
    plat::Object* implementation = implementationOf(quorObject, KXVectorGraphicsAttributes::protocol());
    if (!plat::query<KXVectorGraphicsAttributes>(implementation)) return nullptr;
    return plat::make<KXHitTestingVectorGraphicsObjectRenderLayer>(quorObject, cachingPolicy, implementation);
}

// Not null even if the object has no stroke colour, so strokes and endings that the base layer
// would skip for want of a colour are drawn here.
plat::Ref<plat::Color> KXHitTestingVectorGraphicsObjectRenderLayer::strokeColor() { return plat::Color::white(); }

void KXHitTestingVectorGraphicsObjectRenderLayer::drawBackgroundInRect(
    plat::GraphicsContext& context, KXGraphics* graphics, const plat::Rect& rect)
{
    // A plain colour is replaced by opaque white, so a clear colour still leaves a mark to hit.
    // The fill colour and blend mode set here end with the state the caller saved around the
    // background, and filled endings keep the stroke colour.
    if (graphics && graphics->conformsToProtocol(KXColorInterface())) {
        context.setRGBFillColor(1, 1, 1, 1);
        context.setBlendMode(plat::BlendMode::Normal);
        context.fillRect(rect);
        return;
    }
    KXVectorGraphicsObjectRenderLayer::drawBackgroundInRect(context, graphics, rect);
}

// MARK: Generic vector layer

plat::Ref<KXGenericVectorRenderLayer> KXGenericVectorRenderLayer::make(
    plat::Object* quorObject, int32_t style, int32_t cachingPolicy)
{
    // As with the object layer, the interface is checked here because the methods use
    // vectorAttributes_ unchecked.
    plat::Object* implementation = implementationOf(quorObject, KXVectorAttributes::protocol());
    if (!plat::query<KXVectorAttributes>(implementation)) return nullptr;
    return plat::make<KXGenericVectorRenderLayer>(quorObject, style, cachingPolicy, implementation);
}

KXGenericVectorRenderLayer::KXGenericVectorRenderLayer(
    plat::Object* quorObject, int32_t style, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , vectorAttributes_(plat::query<KXVectorAttributes>(implementation))
    , style_(style)
{
}

void KXGenericVectorRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVectorAttribute::protocol(), quorObject());
}

void KXGenericVectorRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXBezierPathVectorAttribute::protocol(), quorObject());
}

// Uses the path's own coordinates without moving them to the origin, which matches the drawing
// below.
plat::Ref<KXRegion> KXGenericVectorRenderLayer::calculateBoundingRegion()
{
    plat::BezierPath* path = vectorAttributes_->bezierPath();
    if (!path || path->isEmpty()) return KXRegion::region();
    return KXRegion::regionWithRect(quorVisualBounds(*path));
}

void KXGenericVectorRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::BezierPath* path = vectorAttributes_->bezierPath();
    if (!context || !path || path->isEmpty() || !path->hasOnlyFinitePoints() || !plat::rectIsFinite(path->bounds()))
        return;
    context->saveGState();
    bool strokes = false;
    if (style_ != KXVectorRenderStyleFill) {
        plat::Color* color = vectorAttributes_->strokeColor();
        // A fully clear stroke counts as none, and in the fill-only style the flag stays false.
        strokes = color && color->rgba().alpha > 0;
        if (strokes) context->setStrokeColorWithColor(color);
        // Stroking first lets the fill cover the inner half of the line, which leaves the outer
        // half visible.
        if (strokes && style_ == KXVectorRenderStyleStrokeThenFill) strokeBezierPath(*context, *path);
    }
    if (style_ != KXVectorRenderStyleStroke) {
        if (KXGraphics* fill = vectorAttributes_->fillGraphics()) {
            context->saveGState();
            clipToBezierPath(*context, *path);
            // The requested region limits the area to draw, while the full path bounds are passed
            // separately, so a partial redraw still refers to the same extent. Without a region
            // the whole path is drawn.
            const plat::Rect roi = region ? region->boundingRect() : path->bounds();
            fill->quorDrawInRectOfBounds(*context, roi, path->bounds());
            // Lifts the clip before the later stroke, whose outer half would otherwise be cut off.
            context->restoreGState();
        }
    }
    if (strokes && (style_ == KXVectorRenderStyleStroke || style_ == KXVectorRenderStyleFillThenStroke))
        strokeBezierPath(*context, *path);
    context->restoreGState();
}
