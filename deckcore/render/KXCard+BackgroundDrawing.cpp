// Objects drawn onto the card's painted background: each object's editor renderer paints into
// the picture, in card coordinates, and the painted area is one edit of the picture (one undo
// step). This is the one part of the background that draws through visualizations, so it lives
// with them.
#include "deckcore/model/KXCard.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "paintkit/core/BTImage.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

void KXCard::drawObjectsOnBackground(const KXNode::NodeArray& objects)
{
    plat::Object* object = queryImageWithRequiredProtocols({ &BTCGMutableImage::protocol() });
    auto* image = plat::query<BTCGMutableImage>(object);
    if (!image) return;
    plat::Ref<plat::Object> keep(object);

    // Each object's placement and renderer, and the area of the card they paint.
    struct Placed {
        plat::AffineTransform transform;
        plat::Ref<KXGenericRenderer> renderer;
    };
    std::vector<Placed> placed;
    plat::Ref<KXMutableRegion> dirty = KXMutableRegion::region();
    for (const plat::Ref<KXNode>& node : objects) {
        plat::AutoreleasePool pool;
        if (!node) continue;
        auto* geometry = plat::query<KXGeometryAttributes>(node.get());
        auto* visualization
            = plat::objectCast<KXGenericVisualization>(node->queryQuorInterface(KXEditorVisualization::protocol()));
        if (!geometry || !visualization) continue;
        Placed entry { geometry->affineTransform(), visualization->queryRenderer() };
        if (!entry.renderer) continue;
        plat::Ref<KXMutableRegion> painted = KXMutableRegion::region();
        entry.renderer->unionBoundingRegionWithRegion(painted.get());
        painted->applyAffineTransform(entry.transform);
        dirty->addRegion(painted.get());
        placed.push_back(std::move(entry));
    }

    // The dirty area in the picture's pixels.
    const plat::Size size = image->imageSize();
    dirty->applyAffineTransform(KXCard_cardToBackgroundPicture(size));
    const plat::Rect edited
        = plat::rectIntersection(plat::rectIntegral(dirty->boundingRect()), plat::Rect(plat::Point(), size));
    if (placed.empty() || edited.isEmpty()) return;

    beginEditImageInRect(object, edited);
    image->beginCGEditing();
    if (plat::GraphicsContext* context = image->imageCGContext()) {
        plat::CurrentGraphicsContextScope scope(context);
        plat::setCurrentGraphicsContextFlipped(true);
        context->saveGState();
        // Card coordinates, y growing downwards as on the card.
        context->concatCTM({ 1, 0, 0, -1, 0, size.height });
        plat::Ref<KXGenericRenderDelegate> delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
        const plat::Rect card(plat::Point(), cardSize());
        for (const Placed& entry : placed) {
            plat::AutoreleasePool pool;
            context->saveGState();
            context->concatCTM(entry.transform);
            // The card in the object's own coordinates (transformInvert answers a singular
            // placement as it is).
            plat::Ref<KXMutableRegion> region = KXMutableRegion::regionWithRect(card);
            region->applyAffineTransform(plat::transformInvert(entry.transform));
            entry.renderer->drawRegionWithDelegate(region.get(), delegate.get());
            context->restoreGState();
        }
        context->restoreGState();
    }
    image->endCGEditing();
    endEditImage();
}
