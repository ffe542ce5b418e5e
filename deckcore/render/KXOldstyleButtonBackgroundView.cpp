#include "deckcore/render/KXOldstyleButtonBackgroundView.h"

QUOR_DEFINE_CLASS(KXOldstyleButtonBackgroundView, "KXOldstyleButtonBackgroundView")

plat::Ref<KXOldstyleButtonBackgroundView> KXOldstyleButtonBackgroundView::create(plat::Rect frame)
{
    auto view = plat::make<KXOldstyleButtonBackgroundView>();
    view->setFrame(frame);
    return view;
}

// The faces come with the button faces; until then the view draws what a tinted view draws.
void KXOldstyleButtonBackgroundView::drawRect(plat::Rect dirtyRect) { KXTintedView::drawRect(dirtyRect); }
