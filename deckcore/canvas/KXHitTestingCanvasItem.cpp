/*
 * Answers a layer's hit tests by converting view coordinates to user space and asking the wrapped
 * hit tester. Points and rectangles take the same way through the layer's context to its rendering
 * view, but go to separate interfaces of the tester, either of which may be null.
 */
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

KXHitTestingCanvasItem::KXHitTestingCanvasItem(plat::Object* hitTester)
    : KXQuorImplementationCanvasItem(hitTester)
    , tester_(plat::query<KXUserObjectHitTesting>(hitTester))
    , editorTester_(plat::query<KXUserObjectEditorHitTesting>(hitTester))
{
}

bool KXHitTestingCanvasItem::hitTestUserPoint(plat::Point point) { return tester_ && tester_->hitTestUserPoint(point); }

bool KXHitTestingCanvasItem::hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer)
{
    plat::View* view = renderingViewOf(layer);
    // With no view there is nothing to convert with, so the point counts as hit, even if the
    // tester has no point interface.
    if (!view) return true;
    // A rendering view that is no core view has no user space of its own: its coordinates are
    // the user space.
    if (auto* kxView = plat::objectCast<KXView>(view)) point = kxView->convertPointFromViewSpaceToUserSpace(point);
    return hitTestUserPoint(point);
}

bool KXHitTestingCanvasItem::hitTestRectInCanvasLayer(plat::Rect rect, KXCanvasSublayer* layer)
{
    plat::View* view = renderingViewOf(layer);
    if (!view) return true;
    // This comes after the view check, so a tester without rectangles answers false only when
    // there is a view.
    if (!editorTester_) return false;
    if (auto* kxView = plat::objectCast<KXView>(view)) rect = kxView->userBoundingRectForViewRect(rect);
    return editorTester_->hitTestUserRect(rect);
}
