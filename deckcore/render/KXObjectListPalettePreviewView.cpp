/*
 * Supplies the preview with the renderer of an object's palette visualization, found by asking the
 * object for the palette interface.
 */
#include "deckcore/render/KXObjectListPalettePreviewView.h"

#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXVisualizationLayering.h"

QUOR_DEFINE_CLASS(KXObjectListPalettePreviewView, "KXObjectListPalettePreviewView")

plat::Ref<KXObjectListPalettePreviewView> KXObjectListPalettePreviewView::create(plat::Rect frame)
{
    auto view = plat::make<KXObjectListPalettePreviewView>();
    view->initWithFrame(frame);
    return view;
}

plat::Ref<KXGenericRenderer> KXObjectListPalettePreviewView::retrieveRendererFromObject(plat::Object* object) const
{
    // A null object, or an answer that is not a KXGenericVisualization, gives no renderer.
    auto* visualization = object ? plat::objectCast<KXGenericVisualization>(
                              object->queryQuorInterface(KXObjectListPaletteVisualization::protocol()))
                                 : nullptr;
    return visualization ? visualization->queryRenderer() : nullptr;
}
