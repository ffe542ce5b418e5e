#include "deckcore/canvas/KXHitTestingCanvasItem.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/render/KXView.h"

QUOR_DEFINE_CLASS(KXHitTestingCanvasItem, "KXHitTestingCanvasItem")

namespace {

plat::View* renderingViewOf(KXCanvasSublayer* layer)
{
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    return context ? context->renderingView() : nullptr;
}

} // namespace

KXUserObjectEditorHitTesting* KXHitTestingCanvasItem::editorHitTester()
{
    return plat::query<KXUserObjectEditorHitTesting>(hitTester());
}

bool KXHitTestingCanvasItem::hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer)
{
    plat::View* view = renderingViewOf(layer);
    if (!view) return true;
    auto* tester = plat::query<KXUserObjectHitTesting>(hitTester());
    if (!tester) return false;
    // A rendering view that is no core view has no user space of its own: its coordinates are
    // the user space.
    if (auto* kxView = plat::objectCast<KXView>(view)) point = kxView->convertPointFromViewSpaceToUserSpace(point);
    return tester->hitTestUserPoint(point);
}

bool KXHitTestingCanvasItem::hitTestRectInCanvasLayer(plat::Rect rect, KXCanvasSublayer* layer)
{
    plat::View* view = renderingViewOf(layer);
    if (!view) return true;
    KXUserObjectEditorHitTesting* tester = editorHitTester();
    if (!tester) return false;
    if (auto* kxView = plat::objectCast<KXView>(view)) rect = kxView->userBoundingRectForViewRect(rect);
    return tester->hitTestUserRect(rect);
}
