/*
 * Supplies the default answers of canvas items that override little: no cursor, and an area told
 * as a rectangle or a region, each derived from the other.
 */
#include "deckcore/canvas/KXCanvasItem.h"

#include "deckcore/model/KXCursor.h"

QUOR_DEFINE_PROTOCOL(KXCanvasItem, "KXCanvasItem")
QUOR_DEFINE_PROTOCOL(KXCanvasItemActivation, "KXCanvasItemActivation", &KXCanvasItem::protocol())
QUOR_DEFINE_CLASS(KXSimpleCanvasItem, "KXSimpleCanvasItem", [](plat::Class& c) { c.adopt(KXCanvasItem::protocol()); })

plat::Ref<KXCursor> KXSimpleCanvasItem::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point, uint32_t, KXCanvasSublayer*)
{
    return nullptr;
}

// Each area operation is defined through the other, in the direction the item prefers; a
// subclass overrides one of them.
plat::Rect KXSimpleCanvasItem::renderingBoundsInCanvasLayer(KXCanvasSublayer* layer)
{
    // The flag lets just one of the two methods call the other, so they cannot recurse without
    // end. An item preferring rectangles that overrides neither is empty here, and its region is
    // built from that empty rectangle.
    if (!prefersRegionInvalidation()) return {};
    plat::Ref<KXRegion> region = renderingRegionInCanvasLayer(layer);
    return region ? region->boundingRect() : plat::Rect();
}

plat::Ref<KXRegion> KXSimpleCanvasItem::renderingRegionInCanvasLayer(KXCanvasSublayer* layer)
{
    if (prefersRegionInvalidation()) return KXRegion::region();
    return KXRegion::regionWithRect(renderingBoundsInCanvasLayer(layer));
}

QUOR_DEFINE_CLASS(KXQuorImplementationCanvasItem, "KXQuorImplementationCanvasItem",
    [](plat::Class& c) { c.adopt(KXCanvasItem::protocol()); })

plat::Ref<KXCursor> KXQuorImplementationCanvasItem::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point, uint32_t, KXCanvasSublayer*)
{
    return nullptr;
}
