/*
 * Prints a list of cards, one to a page. The two factories fill the list, whose length is the page
 * count, and drawContent() takes the card for the current page, asks it for an image at its own
 * size and draws that where cardRectInContentRect() places it.
 */
#include "deckcore/app/KXStackPrintingView.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXUserObjectImageProvider.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXStackPrintingView, "KXStackPrintingView")

plat::Ref<KXStackPrintingView> KXStackPrintingView::initWithStack(KXStack* stack)
{
    auto view = plat::make<KXStackPrintingView>();
    // Children that are not cards are left out, so they take up no page number.
    if (stack)
        for (const auto& child : stack->quorChildren())
            if (auto* card = plat::objectCast<KXCard>(child.get())) view->cards_.emplace_back(card);
    return view;
}

plat::Ref<KXStackPrintingView> KXStackPrintingView::initWithCards(const std::vector<plat::Ref<KXCard>>& cards)
{
    auto view = plat::make<KXStackPrintingView>();
    for (const auto& card : cards)
        if (card) view->cards_.push_back(card);
    return view;
}

plat::Rect KXStackPrintingView::cardRectInContentRect(plat::Size size, plat::Rect R) const
{
    const double w = size.width, h = size.height;
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) return {};
    double s = 1;
    if (w > R.size.width) s = R.size.width / w;
    // Tests the height already scaled for the width, so this step can only shrink further and the
    // width still fits. A 1024 x 768 image in a 500 x 700 area gets s = 500 / 1024, is shown as
    // 500 x 375 and, when centred, starts 162.5 below the area's top.
    if (h * s > R.size.height) s = R.size.height / h;
    const plat::Size shown { w * s, h * s };
    if (dontCenter_) return { R.origin, shown };
    return { { R.origin.x + (R.size.width - shown.width) / 2, R.origin.y + (R.size.height - shown.height) / 2 },
        shown };
}

void KXStackPrintingView::drawContent(plat::Rect R)
{
    // Pages count from 1 and cards from 0; page 0 and pages past the last card draw nothing.
    if (currentPage() == 0 || !isDrawingToPrintOutput() || currentPage() > cards_.size()) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // Releases each page's temporary objects once it is drawn, so they do not pile up over a long
    // print.
    plat::AutoreleasePool pool;
    KXCard* card = cards_[currentPage() - 1].get();
    auto* sized = plat::query<KXSizeAttributes>(card);
    auto* provider = plat::query<KXUserObjectImageProvider>(card);
    if (!sized || !provider) return;
    const plat::Size size = sized->size();
    if (!(std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0)) return;
    plat::Ref<plat::PlatformImage> image
        = provider->imageOfSizeVisualizationProtocol(size, &KXVisualization::protocol());
    if (!image) return;
    const plat::Rect target = cardRectInContentRect(image->size(), R);
    if (plat::rectIsEmpty(target)) return;
    context->saveGState();
    // The view's y grows downwards and the image's upwards: turned over within the target, so
    // the card prints upright.
    context->translateCTM(0, 2 * target.origin.y + target.size.height);
    // Together with the translation this maps y to 2 * origin.y + height - y. For a target at y
    // 162.5 with height 375, 162.5 becomes 537.5 and the reverse, so the image turns over in
    // place.
    context->scaleCTM(1, -1);
    image->drawInRect(*context, target);
    context->restoreGState();
}
