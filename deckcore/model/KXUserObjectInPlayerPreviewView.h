// Stand-in for the editor-support preview view with the one operation the card's flattening
// uses: an image of objects as the player shows them. Until the rendering layer registers its
// renderer (`setRenderer`), each object is drawn as its frame (its size under its placement
// transform) filled in one colour, which is enough for the card to place and size what it makes.
#pragma once

#include "deckcore/node/KXNode.h"
#include "platform/graphics/PlatformImage.h"

#include <functional>

class KXUserObjectInPlayerPreviewView {
public:
    KXUserObjectInPlayerPreviewView() = delete;

    // The objects drawn in their order into an image of the whole-number bounding rectangle of
    // what they paint; `origin` receives that rectangle's origin in card coordinates. Null when
    // the rectangle is empty.
    using Renderer = std::function<plat::Ref<plat::PlatformImage>(const KXNode::NodeArray&, plat::Point*)>;
    static plat::Ref<plat::PlatformImage> previewImageForObjectsRenderingOrigin(
        const KXNode::NodeArray& objects, plat::Point* origin);
    // Null puts the frame drawing back.
    static void setRenderer(Renderer renderer);
    // The colour the frame drawing fills with: opaque blue.
    static plat::Ref<plat::Color> frameColor();
};
