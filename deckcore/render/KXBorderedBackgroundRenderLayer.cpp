/*
 * Registers the shape background layer with its editor and player variants, which inherit the
 * constructor here and so also pass the object and caching policy on to the generic layer. The
 * attribute accessors have no side effects and answer null whatever the object is.
 */
#include "deckcore/render/KXBorderedBackgroundRenderLayer.h"

QUOR_DEFINE_CLASS(KXBorderedBackgroundRenderLayer, "KXBorderedBackgroundRenderLayer")
QUOR_DEFINE_CLASS(KXButtonObjectShapeBackgroundRenderlayerInEditor, "KXButtonObjectShapeBackgroundRenderlayerInEditor")
QUOR_DEFINE_CLASS(KXButtonObjectShapeBackgroundRenderlayerInPlayer, "KXButtonObjectShapeBackgroundRenderlayerInPlayer")

// Shape backgrounds come with the button's visualization; until then no layer is made.

plat::Ref<KXBorderedBackgroundRenderLayer> KXBorderedBackgroundRenderLayer::make(plat::Object*, int32_t) { return {}; }

KXBorderedBackgroundRenderLayer::KXBorderedBackgroundRenderLayer(plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
{
}

// A caller has to test the result of this and the four accessors below before using it, as each
// answers null.
KXBackgroundAttributes* KXBorderedBackgroundRenderLayer::backgroundAttributes() const { return nullptr; }
KXButtonObjectBorderAttributes* KXBorderedBackgroundRenderLayer::borderAttributes() const { return nullptr; }
KXGeometryAttributes* KXBorderedBackgroundRenderLayer::geometryAttributes() const { return nullptr; }
KXButtonObjectAttributes* KXBorderedBackgroundRenderLayer::buttonAttributes() const { return nullptr; }
KXCardObjectAttributes* KXBorderedBackgroundRenderLayer::cardObjectAttributes() const { return nullptr; }
plat::AffineTransform KXBorderedBackgroundRenderLayer::placementTransform(plat::Rect, plat::Size) { return {}; }
void KXBorderedBackgroundRenderLayer::drawBorderIfNeededInRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) {
}

// Static, so it needs no layer; the path is left untouched and nothing is drawn into the current
// context.
void KXButtonObjectShapeBackgroundRenderlayerInPlayer::renderButtonBorderPathForShapeButtonType(
    plat::BezierPath*, const std::string&)
{
}

void KXButtonObjectShapeBackgroundRenderlayerInPlayer::renderInvisibleButtonBorderPathForShapeButtonType(
    plat::BezierPath*, const std::string&)
{
}
