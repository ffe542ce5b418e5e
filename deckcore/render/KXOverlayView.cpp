/*
 * Draws what a plain view draws and then tells the delegate, if one is set, once that drawing has
 * returned.
 */
#include "deckcore/render/KXOverlayView.h"

QUOR_DEFINE_CLASS(KXOverlayView, "KXOverlayView")

plat::Ref<KXOverlayView> KXOverlayView::create(plat::Rect frame)
{
    auto view = plat::make<KXOverlayView>();
    view->setFrame(frame);
    return view;
}

void KXOverlayView::drawRect(plat::Rect dirtyRect)
{
    plat::View::drawRect(dirtyRect);
    if (drawingDelegate_) drawingDelegate_->overlayViewDidDraw(this);
}
