/*
 * Registers the cell background layer and its editor variant, and hands the object and caching
 * policy on to the generic layer. The two change notifications share one flag,
 * backgroundViewResourcesValid_, which starts false and which both of them clear.
 */
#include "deckcore/render/KXBackgroundCellRenderLayer.h"

QUOR_DEFINE_CLASS(KXBackgroundCellRenderLayer, "KXBackgroundCellRenderLayer")
QUOR_DEFINE_CLASS(KXBackgroundCellRenderLayerInEditor, "KXBackgroundCellRenderLayerInEditor")

// The faces come with the button faces; until then no layer is made.

plat::Ref<KXBackgroundCellRenderLayer> KXBackgroundCellRenderLayer::make(plat::Object*, int32_t) { return {}; }

KXBackgroundCellRenderLayer::KXBackgroundCellRenderLayer(plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
{
}

KXButtonObjectAttributes* KXBackgroundCellRenderLayer::buttonAttributes() const { return nullptr; }
// Clearing the flag does no loading or drawing, so repeated changes cost nothing extra.
void KXBackgroundCellRenderLayer::systemButtonTypeChanged() { backgroundViewResourcesValid_ = false; }
void KXBackgroundCellRenderLayer::interactiveHighlightChanged() { backgroundViewResourcesValid_ = false; }
void KXBackgroundCellRenderLayer::setUpResourcesForViewForButtonType(KXTexturedView*, const std::string&) { }
double KXBackgroundCellRenderLayer::grayLevelForTintWhiteness(double) { return 0; }
bool KXBackgroundCellRenderLayer::isHighlighted() { return false; }
