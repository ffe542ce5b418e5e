// The preview view that draws objects as the player shows them (their player visualization).
// Flattening objects into a picture or a card's background and printing cards draw through it.
#pragma once

#include "deckcore/render/KXUserObjectPreviewView.h"

class KXUserObjectInPlayerPreviewView : public KXUserObjectPreviewView {
    QUOR_OBJECT(KXUserObjectInPlayerPreviewView, KXUserObjectPreviewView)
public:
    static plat::Ref<KXUserObjectInPlayerPreviewView> create(plat::Rect frame);

    plat::Ref<KXGenericRenderer> retrieveRendererFromObject(plat::Object* object) const override;

    // An image of the objects as the player shows them; see previewImageWithViewForObjects.
    static plat::Ref<plat::PlatformImage> previewImageForObjectsRenderingOrigin(
        const KXNode::NodeArray& objects, plat::Point* origin);

    KXUserObjectInPlayerPreviewView() = default;

protected:
    ~KXUserObjectInPlayerPreviewView() override = default;
};
