/*
 * Flows a styled text over pages by adding equal text containers to one layout manager until the
 * glyphs run out. The text and its layout are set together through replaceText. layoutPages must
 * run before pages are counted or drawn, since each page is one container.
 */
#include "deckcore/app/KXTextPrintingView.h"

#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

QUOR_DEFINE_CLASS(KXTextPrintingView, "KXTextPrintingView")

plat::Ref<KXTextPrintingView> KXTextPrintingView::initWithContentText(const plat::AttributedString* text)
{
    auto view = plat::make<KXTextPrintingView>();
    view->setContentText(text);
    return view;
}

KXTextPrintingView::~KXTextPrintingView() { replaceText(nullptr, contentTextStorage_, contentLayoutManager_); }

void KXTextPrintingView::setContentText(const plat::AttributedString* text)
{
    replaceText(text, contentTextStorage_, contentLayoutManager_);
}

void KXTextPrintingView::addPage()
{
    if (!contentLayoutManager_) return;
    auto container = plat::TextContainer::create(contentSize());
    // Tracking is off so that each container keeps the content size it was made with.
    container->setWidthTracksTextView(false);
    container->setHeightTracksTextView(false);
    contentLayoutManager_->addTextContainer(std::move(container));
}

void KXTextPrintingView::layoutPages()
{
    plat::LayoutManager* manager = contentLayoutManager_.get();
    // Existing containers mean the pages are already laid out; a second pass would add more behind
    // them.
    if (!manager || !manager->textContainers().empty()) return;
    // The header and footer come first because addPage takes its size from what they leave of the
    // page.
    KXPrintingView::layoutPages();
    addPage();
    relayout(manager);
    const size_t glyphs = manager->numberOfGlyphs();
    // A page is added while the last one filled before the end of the text; a page that took no
    // glyphs ends the flow (no later page would take any either) and is taken away again.
    while (true) {
        const plat::Range last = manager->glyphRangeForTextContainer(manager->textContainers().back().get());
        // This test must precede the one for an empty page: an empty text has 0 glyphs and ends at
        // 0, so its single page is kept. With 1000 glyphs and pages ending at 400, 800 and 1000,
        // two pages are added after the first.
        if (last.end() >= glyphs) break;
        if (last.length == 0) {
            manager->removeTextContainerAtIndex(manager->textContainers().size() - 1);
            break;
        }
        addPage();
    }
}

size_t KXTextPrintingView::countOfPages()
{
    return contentLayoutManager_ ? contentLayoutManager_->textContainers().size() : 0;
}

void KXTextPrintingView::drawContent(plat::Rect rect)
{
    // Pages count from 1 and containers from 0, so page 1 draws container 0, and page 0 has
    // nothing to draw.
    if (currentPage() == 0) return;
    drawTextContainerAtOrigin(contentLayoutManager_.get(), currentPage() - 1, rect.origin);
}
