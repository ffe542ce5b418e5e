/*
 * Gives the size of an object's image area as a rectangle at the origin. Geometry decides first: a
 * system object counts only if its view is an image well, other objects by their affine frame
 * size. Image attributes are asked only where there is no geometry.
 */
#include "deckcore/app/KXGenericModalController.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/ui/NativeControlView.h"

plat::Rect KXGenericModalController::previewImageVisualRectForObject(plat::Object* object)
{
    plat::Size size;
    auto* geometry = plat::query<KXGeometryAttributes>(object);
    if (geometry) {
        if (auto* system = plat::query<KXSystemObjectAttributes>(object)) {
            auto* view = plat::objectCast<plat::NativeControlView>(system->quorSystemView());
            if (view && view->kind() == plat::NativeControlKind::ImageWell)
                size = view->imageRectForBounds(view->bounds()).size;
        } else {
            size = geometry->affineFrameSize();
        }
    } else if (auto* image = plat::query<KXImageAttributes>(object)) {
        size = image->imageRect().size;
    }
    return { 0, 0, size.width, size.height };
}
