/*
 * Paints a button's shape background by filling the border path with the background graphics, then
 * stroking the border, then laying a highlight tint over both. The base layer resolves the
 * object's attribute interfaces once at construction and drives the drawing order in
 * predrawRegionWithDelegate; the editor and player layers plug their border and overlay rules into
 * its two hooks. The hooks run in path coordinates, under the transform and saved graphics state
 * that the base sets up, so they depend on being called from there. The two static border routines
 * of the player layer serve the editor as well.
 */
#include "deckcore/buttons/KXBorderedBackgroundRenderLayer.h"

#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/ui/ControlTint.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXBorderedBackgroundRenderLayer, "KXBorderedBackgroundRenderLayer")
QUOR_DEFINE_CLASS(KXButtonObjectShapeBackgroundRenderlayerInEditor, "KXButtonObjectShapeBackgroundRenderlayerInEditor")
QUOR_DEFINE_CLASS(KXButtonObjectShapeBackgroundRenderlayerInPlayer, "KXButtonObjectShapeBackgroundRenderlayerInPlayer")

namespace {

// A null object gives null, so lookups can be chained: the constructor passes in the border object
// without first checking that it was found.
plat::Object* borderedBackgroundRenderLayerImplementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

void borderedBackgroundRenderLayerAddBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    // Beginning a new path discards whatever path the context still holds, so the fill, clip or
    // stroke that follows applies to this outline alone.
    auto graphicsPath = plat::MutablePath::create();
    path.addToGraphicsPath(*graphicsPath);
    context.beginPath();
    context.addPath(*graphicsPath);
}

void borderedBackgroundRenderLayerFillBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    borderedBackgroundRenderLayerAddBezierPath(context, path);
    // The winding rule decides whether nested outlines leave a hole. Two squares, one inside the
    // other and drawn in the same direction, give a ring under even-odd but a solid square under
    // non-zero. Fill and clip must make the same choice, or the background and the highlight would
    // cover different areas.
    if (path.windingRule() == plat::FillRule::EvenOdd)
        context.eoFillPath();
    else
        context.fillPath();
}

// The clip intersects the one already in force and lasts until the graphics state is restored, so
// the caller decides how long it holds by where it saves and restores.
void borderedBackgroundRenderLayerClipToBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    borderedBackgroundRenderLayerAddBezierPath(context, path);
    if (path.windingRule() == plat::FillRule::EvenOdd)
        context.eoClip();
    else
        context.clip();
}

// With the path's own line settings, in the current stroke colour.
void borderedBackgroundRenderLayerStrokeBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    // This overwrites the context's line settings and does not put them back; callers bracket the
    // call with a save and restore.
    context.setStrokeStyle(path.strokeStyle());
    borderedBackgroundRenderLayerAddBezierPath(context, path);
    context.strokePath();
}

template <class Layer> plat::Ref<Layer> makeLayer(plat::Object* quorObject, int32_t cachingPolicy)
{
    auto layer = plat::make<Layer>(quorObject, cachingPolicy);
    // The constructor accepts an object that lacks some interfaces, so the check is made here, and
    // a layer missing any of the five is dropped. The editor and player overrides rely on this:
    // several of them use the button, border and card attributes without a null test.
    if (!layer->backgroundAttributes() || !layer->borderAttributes() || !layer->geometryAttributes()
        || !layer->buttonAttributes() || !layer->cardObjectAttributes())
        return nullptr;
    return layer;
}

} // namespace

// MARK: Shape background

plat::Ref<KXBorderedBackgroundRenderLayer> KXBorderedBackgroundRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    return makeLayer<KXBorderedBackgroundRenderLayer>(quorObject, cachingPolicy);
}

KXBorderedBackgroundRenderLayer::KXBorderedBackgroundRenderLayer(plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , border_(borderedBackgroundRenderLayerImplementationOf(quorObject, KXButtonObjectBorderAttributes::protocol()))
    , geometry_(borderedBackgroundRenderLayerImplementationOf(quorObject, KXGeometryAttributes::protocol()))
    , button_(borderedBackgroundRenderLayerImplementationOf(quorObject, KXButtonObjectAttributes::protocol()))
    , cardObject_(borderedBackgroundRenderLayerImplementationOf(quorObject, KXCardObjectAttributes::protocol()))
{
    // The fill belongs to the shape background, which answers the border too: where the object
    // does not hand out the background interface itself, its border's implementation does.
    background_ = borderedBackgroundRenderLayerImplementationOf(quorObject, KXBackgroundAttributes::protocol());
    if (!background_)
        background_ = borderedBackgroundRenderLayerImplementationOf(border_.get(), KXBackgroundAttributes::protocol());
    // The typed pointers are taken from the objects held above, after the fallback has settled
    // which object supplies the background. Any of them may be null at this point; makeLayer is
    // what turns that into a failed creation.
    backgroundAttributes_ = plat::query<KXBackgroundAttributes>(background_.get());
    borderAttributes_ = plat::query<KXButtonObjectBorderAttributes>(border_.get());
    geometryAttributes_ = plat::query<KXGeometryAttributes>(geometry_.get());
    buttonAttributes_ = plat::query<KXButtonObjectAttributes>(button_.get());
    cardObjectAttributes_ = plat::query<KXCardObjectAttributes>(cardObject_.get());
}

KXBackgroundAttributes* KXBorderedBackgroundRenderLayer::backgroundAttributes() const { return backgroundAttributes_; }
KXButtonObjectBorderAttributes* KXBorderedBackgroundRenderLayer::borderAttributes() const { return borderAttributes_; }
KXGeometryAttributes* KXBorderedBackgroundRenderLayer::geometryAttributes() const { return geometryAttributes_; }
KXButtonObjectAttributes* KXBorderedBackgroundRenderLayer::buttonAttributes() const { return buttonAttributes_; }
KXCardObjectAttributes* KXBorderedBackgroundRenderLayer::cardObjectAttributes() const { return cardObjectAttributes_; }

KXGraphics* KXBorderedBackgroundRenderLayer::backgroundGraphics() const
{
    return backgroundAttributes_ ? backgroundAttributes_->backgroundGraphics() : nullptr;
}

plat::BezierPath* KXBorderedBackgroundRenderLayer::drawnBorderPath() const
{
    // A missing, empty or non-finite path is reported as null, so callers need one test for
    // "nothing to draw" and no bad coordinates reach the placement or the graphics context.
    plat::BezierPath* path = borderAttributes_ ? borderAttributes_->borderPath() : nullptr;
    if (!path || path->isEmpty() || !path->hasOnlyFinitePoints()) return nullptr;
    return path;
}

KXButtonObjectShapeBackgroundAttributes* KXBorderedBackgroundRenderLayer::shapeBackgroundAttributes() const
{
    // Asked of the border's implementation, not of the button object, and it may be null: the
    // editor then falls back to a default shape type, while the player draws no border.
    return plat::query<KXButtonObjectShapeBackgroundAttributes>(border_.get());
}

plat::AffineTransform KXBorderedBackgroundRenderLayer::placementTransform(plat::Rect pathBounds, plat::Size objectSize)
{
    // The path's y grows upwards, the object's downwards: the bounds are centred in the frame,
    // then turned over about the frame's middle line.
    const plat::AffineTransform placement { 1, 0, 0, -1,
        (objectSize.width - pathBounds.size.width) * 0.5 - pathBounds.origin.x,
        (objectSize.height + pathBounds.size.height) * 0.5 + pathBounds.origin.y };
    return plat::transformIsFinite(placement) ? placement : plat::AffineTransform {};
}

// Only the fill counts here. The editor layer overrides this because a border or an invisible
// button's outline must show even without a fill.
bool KXBorderedBackgroundRenderLayer::isEmpty() { return backgroundGraphics() == nullptr; }

plat::Ref<KXRegion> KXBorderedBackgroundRenderLayer::calculateBoundingRegion()
{
    if (!geometryAttributes_) return KXRegion::region();
    const plat::Rect frame = geometryAttributes_->boundingRect();
    // A frame with infinite or undefined coordinates is replaced by a region without a rectangle,
    // so it cannot spread into region arithmetic.
    if (!plat::rectIsFinite(frame)) return KXRegion::region();
    return KXRegion::regionWithRect(frame);
}

void KXBorderedBackgroundRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

void KXBorderedBackgroundRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The fill and each part of the border are announced under their own attributes; the size
    // moves the path within the frame.
    for (const plat::Protocol* attribute :
        { &KXBackgroundGraphicsAttribute::protocol(), &KXBorderAttribute::protocol(),
            &KXBorderlessAttribute::protocol(), &KXBorderPathAttribute::protocol(), &KXBorderColorAttribute::protocol(),
            &KXBorderWidthAttribute::protocol(), &KXButtonObjectBackgroundStyleAttribute::protocol(),
            &KXButtonObjectShapeButtonTypeAttribute::protocol(), &KXSizeAttribute::protocol() })
        set->addAttributeForObject(attribute, quorObject());
}

bool KXBorderedBackgroundRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force)
{
    // The force flag wins before the graphics are looked at, so a forced request is cached even
    // without a fill. Otherwise no fill and a solid colour both decline, and other graphics are
    // cached.
    if (force) return true;
    KXGraphics* graphics = backgroundGraphics();
    if (!graphics) return false;
    // A plain colour is cheaper to fill again than to cache.
    auto* color = plat::objectCast<KXColor>(graphics);
    return !(color && color->isQuorSolid());
}

void KXBorderedBackgroundRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::BezierPath* path = drawnBorderPath();
    if (!context || !path || !geometryAttributes_) return;
    // The bounds stay in path coordinates. The transform set up next maps them into the object, so
    // the same rectangle serves for clipping, filling and the hooks.
    const plat::Rect bounds = path->bounds();
    context->saveGState();
    context->concatCTM(placementTransform(bounds, geometryAttributes_->size()));
    if (KXGraphics* graphics = backgroundGraphics()) {
        // The inner save confines the fill's clip. Without it, a border stroked along the centre
        // of the path would lose its outer half.
        context->saveGState();
        borderedBackgroundRenderLayerClipToBezierPath(*context, *path);
        // A background held in a container draws through the container; otherwise the graphics
        // draw themselves. Both receive the path's bounds as the area to paint and as the full
        // extent, so the fill spans the whole shape and the clip trims it to the outline.
        if (auto* container = dynamic_cast<KXBackgroundAttributesContainerPrimitives*>(background_.get()))
            container->quorDrawBackgroundInROIOfBounds(*context, bounds, bounds);
        else
            graphics->quorDrawInRectOfBounds(*context, bounds, bounds);
        context->restoreGState();
    }
    // The border comes before the overlay so that the highlight tints it too. A border routine may
    // leave a clip to the shape behind; it stays in force for the overlay and ends with the
    // restore below.
    drawBorderIfNeededInRegionWithDelegate(region, delegate);
    drawOverBorderInRegionWithDelegate(region, delegate);
    context->restoreGState();
}

// The base layer has no border of its own; the editor and player layers override this hook.
void KXBorderedBackgroundRenderLayer::drawBorderIfNeededInRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) {
}

// MARK: Borders

void KXButtonObjectShapeBackgroundRenderlayerInPlayer::renderButtonBorderPathForShapeButtonType(
    plat::BezierPath* path, const std::string& shapeButtonType)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !path) return;
    if (shapeButtonType == KXFreehandAreaShapeButtonType) {
        // Centred on the path.
        context->saveGState();
        // Half of the line falls on each side of the path. No clip is applied, since a freehand
        // outline need not enclose an area.
        borderedBackgroundRenderLayerStrokeBezierPath(*context, *path);
        context->restoreGState();
        return;
    }
    // Inside the shape only: a line of twice the width, clipped to the path (the clip stays).
    const double width = path->lineWidth();
    // A border of width 3 is stroked at 6, and the clip cuts away the outer 3, leaving the full 3
    // inside the outline. The width is changed on the caller's path object itself, so it must be
    // set back before returning, or each drawing would double it again.
    path->setLineWidth(width * 2);
    borderedBackgroundRenderLayerClipToBezierPath(*context, *path);
    context->saveGState();
    borderedBackgroundRenderLayerStrokeBezierPath(*context, *path);
    context->restoreGState();
    path->setLineWidth(width);
}

void KXButtonObjectShapeBackgroundRenderlayerInPlayer::renderInvisibleButtonBorderPathForShapeButtonType(
    plat::BezierPath* path, const std::string& shapeButtonType)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !path) return;
    // Alternating white and black dashes: the same dash pattern twice, shifted by one dash.
    auto dashed = plat::staticCast<plat::BezierPath>(path->copyObject());
    dashed->setLineJoinStyle(plat::LineJoin::Round);
    const double pattern[] = { 2.0, 2.0 };
    // Each pair is a phase and a gray level. With dashes and gaps of 2, phase 1 paints white over
    // 0 to 1 and 3 to 5 along the path, and phase 3 paints black over 1 to 3 and 5 to 7. The
    // passes fill each other's gaps, so the outline shows on light and dark backgrounds alike.
    const std::pair<double, double> passes[] = { { 1.0, 1.0 }, { 3.0, 0.0 } };
    for (auto [phase, white] : passes) {
        dashed->setLineDash(pattern, phase);
        // Saved per pass because the border routine can leave its clip in place; the restore
        // removes that clip together with the stroke colour.
        context->saveGState();
        context->setStrokeColorWithColor(plat::Color::createGenericGray(white, 0.8).get());
        renderButtonBorderPathForShapeButtonType(dashed.get(), shapeButtonType);
        context->restoreGState();
    }
}

// MARK: Editor

plat::Ref<KXButtonObjectShapeBackgroundRenderlayerInEditor> KXButtonObjectShapeBackgroundRenderlayerInEditor::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    return makeLayer<KXButtonObjectShapeBackgroundRenderlayerInEditor>(quorObject, cachingPolicy);
}

bool KXButtonObjectShapeBackgroundRenderlayerInEditor::isEmpty()
{
    KXButtonObjectAttributes* button = buttonAttributes();
    // The order matters: hidden in the editor overrides everything else. After that an invisible
    // button still counts as content, because its dashed outline has to be shown, and so does any
    // border; only then does the fill decide.
    if (button->isHiddenInEditor()) return true;
    if (button->isButtonInvisible()) return false;
    if (!borderAttributes()->isBorderless()) return false;
    return KXBorderedBackgroundRenderLayer::isEmpty();
}

plat::Ref<KXRegion> KXButtonObjectShapeBackgroundRenderlayerInEditor::calculateBoundingRegion()
{
    // A hidden button takes up no area. The hidden attribute is therefore registered for the
    // bounding region as well as for the drawing, so that toggling it updates both.
    if (buttonAttributes()->isHiddenInEditor()) return KXRegion::region();
    return KXBorderedBackgroundRenderLayer::calculateBoundingRegion();
}

bool KXButtonObjectShapeBackgroundRenderlayerInEditor::requiresTransparencyLayer()
{
    return !buttonAttributes()->isHiddenInEditor();
}

void KXButtonObjectShapeBackgroundRenderlayerInEditor::predrawRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (buttonAttributes()->isHiddenInEditor()) return;
    KXBorderedBackgroundRenderLayer::predrawRegionWithDelegate(region, delegate);
}

void KXButtonObjectShapeBackgroundRenderlayerInEditor::fillBoundingRegionAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    KXBorderedBackgroundRenderLayer::fillBoundingRegionAttributesSet(set);
    set->addAttributeForObject(&KXButtonObjectHiddenInEditorAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXButtonObjectShapeAlternativeBorderAttribute::protocol(), quorObject());
}

void KXButtonObjectShapeBackgroundRenderlayerInEditor::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    KXBorderedBackgroundRenderLayer::fillVisualizationAttributesSet(set);
    set->addAttributeForObject(&KXButtonObjectVisibilityAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXButtonObjectHiddenInEditorAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXButtonObjectShapeAlternativeBorderAttribute::protocol(), quorObject());
}

void KXButtonObjectShapeBackgroundRenderlayerInEditor::drawBorderIfNeededInRegionWithDelegate(
    const KXRegion*, KXRenderLayerDelegate*)
{
    auto* border = borderAttributes();
    plat::BezierPath* path = drawnBorderPath();
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!path || !context || border->isBorderless()) return;
    auto* shape = shapeBackgroundAttributes();
    // Without shape attributes the type defaults to freehand, which strokes the line centred on
    // the path and unclipped.
    const std::string type = shape ? shape->shapeButtonType() : std::string(KXFreehandAreaShapeButtonType);
    // Used by the ordinary border; the dashed outline sets its own white and black instead.
    context->setStrokeColorWithColor(border->borderColor());
    if (buttonAttributes()->isButtonNaturallyInvisible()) {
        // While the alternative border is active, the dashed outline is kept just for the
        // invisible shape type; other naturally invisible buttons get no border here. Without
        // shape attributes the alternative counts as inactive, so the dashes are drawn.
        const bool alternative = shape && shape->isAlternativeBorderActive();
        if (!alternative || type == KXInvisibleShapeButtonType)
            KXButtonObjectShapeBackgroundRenderlayerInPlayer::renderInvisibleButtonBorderPathForShapeButtonType(
                path, type);
        return;
    }
    KXButtonObjectShapeBackgroundRenderlayerInPlayer::renderButtonBorderPathForShapeButtonType(path, type);
}

// MARK: Player

plat::Ref<KXButtonObjectShapeBackgroundRenderlayerInPlayer> KXButtonObjectShapeBackgroundRenderlayerInPlayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    return makeLayer<KXButtonObjectShapeBackgroundRenderlayerInPlayer>(quorObject, cachingPolicy);
}

void KXButtonObjectShapeBackgroundRenderlayerInPlayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    KXBorderedBackgroundRenderLayer::fillVisualizationAttributesSet(set);
    // Both highlight states feed isHighlighted, so a change in either must cause the overlay to be
    // drawn again.
    set->addAttributeForObject(&KXSystemButtonInteractiveHighlightAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXSystemButtonSpecialAccessHighlightAttribute::protocol(), quorObject());
}

void KXButtonObjectShapeBackgroundRenderlayerInPlayer::drawBorderIfNeededInRegionWithDelegate(
    const KXRegion*, KXRenderLayerDelegate*)
{
    auto* shape = shapeBackgroundAttributes();
    plat::BezierPath* path = drawnBorderPath();
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Unlike the editor, the player needs the shape attributes, and they alone decide whether a
    // border appears; the borderless flag is not consulted here.
    if (!path || !context || !shape || !shape->showsBorderInPlayer()) return;
    const std::string type = shape->shapeButtonType();
    context->setStrokeColorWithColor(borderAttributes()->borderColor());
    if (buttonAttributes()->isButtonNaturallyInvisible())
        renderInvisibleButtonBorderPathForShapeButtonType(path, type);
    else
        renderButtonBorderPathForShapeButtonType(path, type);
}

bool KXButtonObjectShapeBackgroundRenderlayerInPlayer::isHighlighted()
{
    plat::Object* object = quorObject();
    auto* special
        = plat::query<KXSystemButtonSpecialAccessHighlightAttributes>(borderedBackgroundRenderLayerImplementationOf(
            object, KXSystemButtonSpecialAccessHighlightAttributes::protocol()));
    // The special-access highlight applies on its own, even to a button that has no highlight or
    // is drop-off-only. The interactive highlight below must pass both of those conditions.
    if (special && special->isSpecialAccessHighlightActive()) return true;
    auto* interactive = plat::query<KXSystemButtonInteractiveModeAttributes>(
        borderedBackgroundRenderLayerImplementationOf(object, KXSystemButtonInteractiveModeAttributes::protocol()));
    return interactive && interactive->isQuorHighlightedInInteractiveMode() && buttonAttributes()->hasHighlight()
        && !cardObjectAttributes()->isDropOffOnly();
}

void KXButtonObjectShapeBackgroundRenderlayerInPlayer::drawOverBorderInRegionWithDelegate(
    const KXRegion*, KXRenderLayerDelegate*)
{
    plat::BezierPath* path = drawnBorderPath();
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!path || !context) return;
    // With a fill, isHighlighted alone decides. Without one, the overlay needs an active
    // special-access highlight or an invisible button, so a visible button with no fill shows no
    // tint when it is merely pressed.
    if (!backgroundGraphics()) {
        auto* special
            = plat::query<KXSystemButtonSpecialAccessHighlightAttributes>(borderedBackgroundRenderLayerImplementationOf(
                quorObject(), KXSystemButtonSpecialAccessHighlightAttributes::protocol()));
        const bool specialAccess = special && special->isSpecialAccessHighlightActive();
        if (!specialAccess && !buttonAttributes()->isButtonInvisible()) return;
    }
    if (!isHighlighted()) return;
    plat::Ref<plat::Color> tint = plat::colorForControlTint(plat::currentControlTint());
    if (!tint) return;
    context->saveGState();
    // Half opacity lets the fill and border drawn earlier show through the control tint.
    context->setFillColorWithColor(tint->copyWithAlpha(0.5).get());
    borderedBackgroundRenderLayerFillBezierPath(*context, *path);
    context->restoreGState();
}
