/*
 * Supplies the editor's renderer to the preview drawing inherited from the base view: an object is
 * asked for its editor visualization, and that visualization for its renderer.
 */
#include "deckcore/render/KXUserObjectInEditorPreviewView.h"

#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXVisualizationLayering.h"

QUOR_DEFINE_CLASS(KXUserObjectInEditorPreviewView, "KXUserObjectInEditorPreviewView")

plat::Ref<KXUserObjectInEditorPreviewView> KXUserObjectInEditorPreviewView::create(plat::Rect frame)
{
    auto view = plat::make<KXUserObjectInEditorPreviewView>();
    view->initWithFrame(frame);
    return view;
}

plat::Ref<KXGenericRenderer> KXUserObjectInEditorPreviewView::retrieveRendererFromObject(plat::Object* object) const
{
    auto* visualization = object
        ? plat::objectCast<KXGenericVisualization>(object->queryQuorInterface(KXEditorVisualization::protocol()))
        : nullptr;
    // No object, or one without an editor visualization, gives null.
    return visualization ? visualization->queryRenderer() : nullptr;
}
