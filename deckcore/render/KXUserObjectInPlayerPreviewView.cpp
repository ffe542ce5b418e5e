/*
 * Supplies the player's renderer to the preview drawing inherited from the base view, and makes a
 * picture of several objects in one call by setting up a view of this class for it.
 */
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"

#include "deckcore/render/KXGenericVisualization.h"

QUOR_DEFINE_CLASS(KXUserObjectInPlayerPreviewView, "KXUserObjectInPlayerPreviewView")

plat::Ref<KXUserObjectInPlayerPreviewView> KXUserObjectInPlayerPreviewView::create(plat::Rect frame)
{
    auto view = plat::make<KXUserObjectInPlayerPreviewView>();
    view->initWithFrame(frame);
    return view;
}

plat::Ref<KXGenericRenderer> KXUserObjectInPlayerPreviewView::retrieveRendererFromObject(plat::Object* object) const
{
    auto* visualization = object
        ? plat::objectCast<KXGenericVisualization>(object->queryQuorInterface(KXPlayerVisualization::protocol()))
        : nullptr;
    // Null when there is no object or it has no player visualization.
    return visualization ? visualization->queryRenderer() : nullptr;
}

plat::Ref<plat::PlatformImage> KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(
    const KXNode::NodeArray& objects, plat::Point* origin)
{
    // The view is temporary: this local reference holds it while the picture is made and drops it
    // on return.
    plat::Ref<KXUserObjectInPlayerPreviewView> view = create({});
    return previewImageWithViewForObjects(view.get(), objects, origin);
}
