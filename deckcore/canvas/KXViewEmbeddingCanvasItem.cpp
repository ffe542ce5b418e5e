/*
 * Shows a platform view over a canvas layer for as long as the item is active, and tells the layer
 * when that view's frame has really changed. The stored parent layer is the whole of the active
 * state, so activation records it before the view is made, framed and attached, and deactivation
 * clears it after the view is detached. The view itself outlives deactivation and is reused on the
 * next activation.
 */
#include "deckcore/canvas/KXViewEmbeddingCanvasItem.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/model/KXCursor.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXViewEmbeddingCanvasItem, "KXViewEmbeddingCanvasItem", [](plat::Class& c) {
    c.adopt(KXCanvasItem::protocol());
    c.adopt(KXCanvasItemActivation::protocol());
})

namespace {

// Whether a coordinate and its extent moved by more than `tolerance` of the larger of the two
// rectangles' reach along that axis.
bool axisNearlyEqual(double originA, double extentA, double originB, double extentB, double tolerance)
{
    // For x 100 and width 100 the reach is 200, so a tolerance of 0.0005 allows a difference of
    // about 0.1.
    double reachA = std::fabs(originA) + extentA;
    double reachB = std::fabs(originB) + extentB;
    if (reachA == 0) reachA = 1;
    if (reachB == 0) reachB = 1;
    const double allowed = tolerance * std::max(reachA, reachB);
    return std::fabs(originA - originB) <= allowed && std::fabs(extentA - extentB) <= allowed;
}

plat::View* renderingViewOf(KXCanvasSublayer* layer)
{
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    return context ? context->renderingView() : nullptr;
}

} // namespace

bool KXRectsNearlyEqual(plat::Rect a, plat::Rect b, double tolerance)
{
    if (a == b) return true;
    // An infinite reach would make the allowed difference infinite too, and a finite edge would
    // then match an infinite one.
    if (!plat::rectIsFinite(a) || !plat::rectIsFinite(b)) return false;
    return axisNearlyEqual(a.origin.x, a.size.width, b.origin.x, b.size.width, tolerance)
        && axisNearlyEqual(a.origin.y, a.size.height, b.origin.y, b.size.height, tolerance);
}

KXViewEmbeddingCanvasItem::~KXViewEmbeddingCanvasItem()
{
    if (view_) {
        willDisposeView(view_.get());
        view_ = nullptr;
    }
}

plat::Ref<KXCursor> KXViewEmbeddingCanvasItem::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point, uint32_t, KXCanvasSublayer*)
{
    return nullptr;
}

plat::Rect KXViewEmbeddingCanvasItem::renderingBoundsInCanvasLayer(KXCanvasSublayer*)
{
    return isActive() && view_ ? view_->frame() : plat::Rect();
}

bool KXViewEmbeddingCanvasItem::updateIfNeededInCanvasLayer(KXCanvasSublayer* layer)
{
    // Read before the hook places the view, since the hook may change the very frame being
    // compared. An inactive item has zero bounds both times and reports no change.
    const plat::Rect before = renderingBoundsInCanvasLayer(layer);
    setupViewFrameInCanvasLayer(layer);
    return !KXRectsNearlyEqual(before, renderingBoundsInCanvasLayer(layer), 0.0005);
}

plat::View* KXViewEmbeddingCanvasItem::viewCreateIfNeeded(bool create)
{
    if (!view_ && create) {
        // When createView returns null nothing is stored, so the next request tries again;
        // setupView runs once for each view made.
        view_ = createView();
        if (view_) setupView(view_.get());
    }
    return view_.get();
}

void KXViewEmbeddingCanvasItem::invalidateView()
{
    if (!view_) return;
    // The member is emptied before the hook runs, so a nested invalidateView returns at once,
    // while the local reference keeps the view alive until the hook is done.
    plat::Ref<plat::View> view = std::move(view_);
    willDisposeView(view.get());
}

void KXViewEmbeddingCanvasItem::removeViewFromSuperview()
{
    if (view_) view_->removeFromSuperview();
}

void KXViewEmbeddingCanvasItem::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    activeParentCanvasLayer_ = layer;
    plat::View* view = viewCreateIfNeeded(true);
    setupViewFrameInCanvasLayer(layer);
    plat::View* renderingView = renderingViewOf(layer);
    // Without a view or a rendering view the item still counts as active, but nothing is attached.
    if (!view || !renderingView) return;
    renderingView->addSubview(view);
    if (view->acceptsFirstResponder())
        if (plat::Window* window = renderingView->window()) window->makeFirstResponder(view);
}

void KXViewEmbeddingCanvasItem::deactivate()
{
    removeViewFromSuperview();
    activeParentCanvasLayer_ = nullptr;
}
