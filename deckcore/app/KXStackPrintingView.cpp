#include "deckcore/app/KXStackPrintingView.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXStackPrintingView, "KXStackPrintingView")
QUOR_DEFINE_CLASS(KXTextPrintingView, "KXTextPrintingView")

plat::Ref<KXStackPrintingView> KXStackPrintingView::initWithStack(KXStack* stack)
{
    auto view = plat::make<KXStackPrintingView>();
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

plat::Rect KXStackPrintingView::cardRectInImageableArea(plat::Size size, const plat::Rect& imageable) const
{
    if (size.width <= 0 || size.height <= 0) return { imageable.origin, { 0, 0 } };
    const double scale = std::min({ 1.0, imageable.size.width / size.width, imageable.size.height / size.height });
    const plat::Size shown { size.width * scale, size.height * scale };
    if (dontCenter_)
        return { { imageable.origin.x, imageable.origin.y + imageable.size.height - shown.height }, shown };
    return { { imageable.origin.x + (imageable.size.width - shown.width) / 2,
                 imageable.origin.y + (imageable.size.height - shown.height) / 2 },
        shown };
}

void KXStackPrintingView::drawPage(size_t index, plat::GraphicsContext& context, const plat::Rect& imageable)
{
    if (index >= cards_.size()) return;
    KXCard* card = cards_[index].get();
    auto* stack = plat::objectCast<KXStack>(card->quorParent());
    const plat::Size cardSize = stack ? stack->quorCardSize() : plat::Size { 640, 480 };
    const plat::Rect rect = cardRectInImageableArea(cardSize, imageable);
    if (rect.size.width <= 0) return;
    context.saveGState();
    context.translateCTM(rect.origin.x, rect.origin.y);
    context.scaleCTM(rect.size.width / cardSize.width, rect.size.height / cardSize.height);
    const plat::Rect bounds { { 0, 0 }, cardSize };
    context.setGrayFillColor(1, 1);
    context.fillRect(bounds);
    context.clipToRect(bounds);
    // The card as its plain visualization draws it, background included, in the card's space,
    // whose y grows downwards.
    if (auto* visualization
        = plat::objectCast<KXGenericVisualization>(card->queryQuorInterface(KXVisualization::protocol())))
        if (plat::Ref<KXGenericRenderer> renderer = visualization->queryRenderer()) {
            plat::AutoreleasePool pool;
            plat::CurrentGraphicsContextScope current(&context);
            context.saveGState();
            context.concatCTM({ 1, 0, 0, -1, 0, cardSize.height });
            plat::setCurrentGraphicsContextFlipped(true);
            renderer->drawRegionWithDelegate(
                KXRegion::regionWithRect(bounds).get(), KXGenericRenderDelegate::delegateWithDrawable(nullptr).get());
            context.restoreGState();
        }
    context.setGrayStrokeColor(0, 1);
    context.setLineWidth(1);
    context.beginPath();
    context.addRect(bounds);
    context.strokePath();
    context.restoreGState();
}

// MARK: Text

namespace {

plat::Ref<plat::Font> printingFont() { return plat::Font::createWithName("DejaVu Sans", 12); }

} // namespace

plat::Ref<KXTextPrintingView> KXTextPrintingView::initWithContentText(std::string text)
{
    auto view = plat::make<KXTextPrintingView>();
    view->text_ = std::move(text);
    return view;
}

size_t KXTextPrintingView::numberOfPages(const plat::Rect& imageable)
{
    plat::Ref<plat::Font> font = printingFont();
    if (!font || imageable.size.height <= 0) return 1;
    const double height = plat::sizeOfTextLaidOut(text_, *font, imageable.size.width, true).height;
    return std::max<size_t>(1, size_t(std::ceil(height / imageable.size.height)));
}

void KXTextPrintingView::drawPage(size_t index, plat::GraphicsContext& context, const plat::Rect& imageable)
{
    plat::Ref<plat::Font> font = printingFont();
    if (!font || text_.empty()) return;
    const double height = plat::sizeOfTextLaidOut(text_, *font, imageable.size.width, true).height;
    // The text's top sits `index` pages above the area's top, so this page shows its next part.
    const double top = imageable.origin.y + imageable.size.height + double(index) * imageable.size.height;
    context.saveGState();
    context.clipToRect(imageable);
    plat::drawTextLaidOut(
        context, text_, *font, { { imageable.origin.x, top - height }, { imageable.size.width, height } });
    context.restoreGState();
}
