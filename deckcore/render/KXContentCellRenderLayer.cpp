/*
 * Registers the button cell and the content-cell layer with the class system; make gives null and
 * the layout methods give empty rectangles, so whoever goes through make has to cope without a
 * layer.
 */
#include "deckcore/render/KXContentCellRenderLayer.h"

QUOR_DEFINE_CLASS(KXContentCellRenderLayer_ButtonCell, "KXContentCellRenderLayer_ButtonCell")
QUOR_DEFINE_CLASS(KXContentCellRenderLayer, "KXContentCellRenderLayer")

// Titles and icons come with the content cell; until then no layer is made.

plat::Rect KXContentCellRenderLayer_ButtonCell::drawTitleWithFrameInView(
    plat::AttributedString*, plat::Rect, plat::View*)
{
    return {};
}

plat::Ref<KXContentCellRenderLayer> KXContentCellRenderLayer::make(plat::Object*, int32_t) { return {}; }

// Both validity bits start false, so nothing counts as carried over to the cell yet.
KXContentCellRenderLayer::KXContentCellRenderLayer(plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
{
}

void KXContentCellRenderLayer::KXContentCellRenderLayer_validateContentCell() { }

plat::Rect KXContentCellRenderLayer::KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(plat::Rect*)
{
    return {};
}
