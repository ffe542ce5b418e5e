/*
 * Shows one card object centred in its view on a white ground. The object's size, read afresh at
 * each call, gives both the object's bounds and the shift from user space to view space. The root
 * layer built here carries one interactive-objects layer, which is later looked up by type.
 */
#include "deckcore/canvas/KXCardObjectView.h"

#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"

QUOR_DEFINE_CLASS(KXCardObjectView, "KXCardObjectView")

plat::Ref<KXCardObjectView> KXCardObjectView::create(plat::Rect frame)
{
    auto view = plat::make<KXCardObjectView>();
    view->initWithFrame(frame);
    return view;
}

KXCardObjectView::KXCardObjectView() = default;
KXCardObjectView::~KXCardObjectView() = default;

void KXCardObjectView::initWithFrameIgnoreCreateRootCanvasLayer(plat::Rect frame, bool ignoreCreateRootCanvasLayer)
{
    // The base runs first, so a presentation context it has already set is kept and the preview
    // one only fills a gap.
    KXUserObjectInteractiveView::initWithFrameIgnoreCreateRootCanvasLayer(frame, ignoreCreateRootCanvasLayer);
    // The object is shown as a preview shows it, whatever its document presents.
    if (!presentationContext()) setPresentationContext(KXPreviewContext::presentationContext().get());
}

plat::Size KXCardObjectView::cardObjectSize() const
{
    auto* size = plat::query<KXSizeAttributes>(userObject());
    // An object without size attributes counts as 0 × 0, so its user-space origin lands at the
    // middle of the view.
    return size ? size->size() : plat::Size();
}

plat::Point KXCardObjectView::cardObjectOrigin() const
{
    auto* geometry = plat::query<KXGeometryAttributes>(userObject());
    return geometry ? geometry->frameBoundingRect().origin : plat::Point();
}

plat::Rect KXCardObjectView::userObjectBounds() const { return plat::Rect(plat::Point(), cardObjectSize()); }

plat::Ref<KXAffineTransform> KXCardObjectView::userSpaceToViewSpaceTransform() const
{
    const plat::Rect b = bounds();
    const plat::Size size = cardObjectSize();
    // Centres without scaling: bounds 200 × 100 at zero and an object of 80 × 40 give a shift of
    // (60, 30). An object 300 wide gives −50 and overhangs both sides equally. The object's own
    // origin on the card plays no part.
    const double tx = b.origin.x + b.size.width / 2 - size.width / 2;
    const double ty = b.origin.y + b.size.height / 2 - size.height / 2;
    return KXAffineTransform::quorTranslationBy(plat::Size(tx, ty));
}

plat::Ref<KXCanvasRootLayerMixin> KXCardObjectView::createRootCanvasLayer()
{
    auto root = plat::make<KXRootCanvasLayer>();
    // interactiveObjectsLayer() searches the root's direct sublayers, so this layer must stay at
    // that level to be found.
    root->addSublayer(plat::make<KXInteractiveObjectsLayer>().get());
    return root;
}

plat::Ref<KXCanvasHitTester> KXCardObjectView::createCanvasHitTester()
{
    return plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol());
}

KXInteractiveObjectsLayer* KXCardObjectView::interactiveObjectsLayer()
{
    KXCanvasRootLayerMixin* root = rootCanvasLayerCreateIfNeeded(false);
    // Callers must handle null, since there may be no root yet.
    if (!root) return nullptr;
    for (size_t i = 0; i < root->numberOfSublayers(); ++i)
        if (auto* interaction = plat::objectCast<KXInteractiveObjectsLayer>(root->sublayerAtIndex(i)))
            return interaction;
    return nullptr;
}

void KXCardObjectView::drawViewLayerContentRect(plat::Rect rect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        // The saved state keeps the white fill colour from leaking into the base drawing, which
        // must come after the fill or be covered by it.
        context->saveGState();
        context->setFillColorWithColor(plat::Color::white().get());
        context->fillRect(rect);
        context->restoreGState();
    }
    KXUserObjectInteractiveView::drawViewLayerContentRect(rect);
}
