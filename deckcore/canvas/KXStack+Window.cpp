// The window a stack shows in: the one of its document's card view.
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"

plat::Window* KXStack::currentWindow()
{
    auto* document = plat::query<KXStackDocument>(this->document());
    KXCardView* view = document ? document->cardView() : nullptr;
    return view ? view->window() : nullptr;
}
