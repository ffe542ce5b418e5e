/*
 * Centres the document by moving the clip view's bounds origin, leaving the document's own frame
 * alone. Each reflected scroll of the content view recentres first and then goes on to the base
 * class, with centering_ stopping the recursion.
 */
#include "deckcore/app/KXCenteredScrollView.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXCenteredScrollView, "KXCenteredScrollView")

plat::Ref<KXCenteredScrollView> KXCenteredScrollView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXCenteredScrollView>();
    view->setUp(frame);
    return view;
}

void KXCenteredScrollView::centerDocumentView()
{
    plat::ClipView* clip = contentView();
    plat::View* document = documentView();
    if (!clip || !document) return;
    const plat::Rect clipBounds = clip->bounds();
    const plat::Rect documentFrame = document->frame();
    plat::Point origin = clipBounds.origin;
    // A document 300 wide at x 0 in a clip 501 wide gives 0 - floor(100.5) = -100. An axis on
    // which the document fills the clip keeps its scroll position.
    if (documentFrame.size.width < clipBounds.size.width)
        origin.x = documentFrame.origin.x - std::floor((clipBounds.size.width - documentFrame.size.width) * 0.5);
    if (documentFrame.size.height < clipBounds.size.height)
        origin.y = documentFrame.origin.y - std::floor((clipBounds.size.height - documentFrame.size.height) * 0.5);
    if (origin.x != clipBounds.origin.x || origin.y != clipBounds.origin.y) clip->setBoundsOrigin(origin);
}

void KXCenteredScrollView::reflectScrolledClipView(plat::ClipView* clipView)
{
    // Centring moves the clip view, which reflects again: once is enough.
    if (clipView == contentView() && !centering_) {
        centering_ = true;
        centerDocumentView();
        centering_ = false;
    }
    plat::ScrollView::reflectScrolledClipView(clipView);
}
