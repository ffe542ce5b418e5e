/*
 * Answers a print operation's paging questions and draws each page as header, content and footer.
 * The page count comes first: it stores the offered bounds, sizes the view and lays out the header
 * and footer, whose measured heights later decide where the content goes. Drawing a page then
 * makes that page current, flips the context and runs the drawing with the printing flag set. The
 * offered bounds, the current page and that flag are the state shared between these steps, and
 * page sizes are computed afresh from the bounds or settings on each request.
 */
#include "deckcore/app/KXPrintingView.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <cmath>

using plat::Rect;
using plat::Size;

QUOR_DEFINE_CLASS(KXPrintingView, "KXPrintingView")

namespace {

// A paper or margin value of the settings: a finite number not below zero, else `absent` (the
// platform's defaults: US Letter, 72 points at the sides and 90 at the top and bottom).
double settingNumber(const plat::Dictionary& settings, const char* key, double absent)
{
    const plat::Value* value = settings.find(key);
    // A missing, non-numeric, negative or non-finite value falls back to the default, while zero
    // is kept, so a margin of 0 is honoured.
    if (!value || !value->isNumber()) return absent;
    const double n = value->asDouble();
    return std::isfinite(n) && n >= 0 ? n : absent;
}

} // namespace

plat::Ref<KXPrintingView> KXPrintingView::create() { return plat::make<KXPrintingView>(); }

KXPrintingView::KXPrintingView() = default;

KXPrintingView::~KXPrintingView()
{
    // Null text stops replaceText after its teardown, so each manager is detached from its storage
    // before the members are released.
    replaceText(nullptr, headerTextStorage_, headerLayoutManager_);
    replaceText(nullptr, footerTextStorage_, footerLayoutManager_);
}

// MARK: Header, footer, title

void KXPrintingView::replaceText(
    const plat::AttributedString* text, plat::Ref<plat::TextStorage>& storage, plat::Ref<plat::LayoutManager>& manager)
{
    // The old manager leaves its storage first: the storage retains it.
    if (storage && manager) storage->removeLayoutManager(manager.get());
    storage = nullptr;
    manager = nullptr;
    if (!text) return;
    // The new manager has no text container yet, so the measured size stays zero until
    // layoutHeader or layoutFooter adds one.
    storage = plat::TextStorage::createWithAttributedString(*text);
    manager = plat::LayoutManager::create();
    storage->addLayoutManager(manager.get());
}

void KXPrintingView::setHeaderText(const plat::AttributedString* text)
{
    replaceText(text, headerTextStorage_, headerLayoutManager_);
}

void KXPrintingView::setFooterText(const plat::AttributedString* text)
{
    replaceText(text, footerTextStorage_, footerLayoutManager_);
}

void KXPrintingView::setPrintJobTitle(const std::string& title)
{
    if (title != printJobTitle_) printJobTitle_ = title;
}

// MARK: Sizes

Size KXPrintingView::pageSize() const
{
    // Bounds offered by the operation win over the paper settings. With neither, the defaults give
    // 612 - 72 - 72 = 468 wide and 792 - 90 - 90 = 612 high.
    if (imageableBounds_) return imageableBounds_->size;
    const double width = settingNumber(printSettings_, "NSPaperSizeWidth", 612)
        - settingNumber(printSettings_, "NSLeftMargin", 72) - settingNumber(printSettings_, "NSRightMargin", 72);
    const double height = settingNumber(printSettings_, "NSPaperSizeHeight", 792)
        - settingNumber(printSettings_, "NSTopMargin", 90) - settingNumber(printSettings_, "NSBottomMargin", 90);
    // Margins larger than the paper give zero, not a negative size: a width of 100 with margins of
    // 72 and 72 would be -44.
    return { std::max(0.0, width), std::max(0.0, height) };
}

Size KXPrintingView::usedSizeOfFirstContainer(plat::LayoutManager* manager) const
{
    // Without a manager or before layout the size is zero, so an absent header or footer takes no
    // room from the content.
    if (!manager || manager->textContainers().empty()) return {};
    return manager->usedRectForTextContainer(manager->textContainers().front().get()).size;
}

Size KXPrintingView::headerSize() const { return usedSizeOfFirstContainer(headerLayoutManager_.get()); }

Size KXPrintingView::footerSize() const { return usedSizeOfFirstContainer(footerLayoutManager_.get()); }

Size KXPrintingView::contentSize() const
{
    const Size page = pageSize();
    return { page.width, page.height - headerSize().height - footerSize().height };
}

// MARK: Layout

void KXPrintingView::layoutPages()
{
    layoutHeader();
    layoutFooter();
}

void KXPrintingView::layoutHeader()
{
    createHeaderFooterTextContainer(headerLayoutManager_.get());
    relayout(headerLayoutManager_.get());
}

void KXPrintingView::layoutFooter()
{
    createHeaderFooterTextContainer(footerLayoutManager_.get());
    relayout(footerLayoutManager_.get());
}

void KXPrintingView::createHeaderFooterTextContainer(plat::LayoutManager* manager)
{
    if (!manager) return;
    // The page-sized container makes the text wrap at the page width; the used height, not the
    // container's, is what contentSize subtracts.
    auto container = plat::TextContainer::create(pageSize());
    container->setWidthTracksTextView(false);
    container->setHeightTracksTextView(false);
    manager->addTextContainer(std::move(container));
}

void KXPrintingView::relayout(plat::LayoutManager* manager)
{
    if (!manager) return;
    const size_t glyphs = manager->numberOfGlyphs();
    // Asking for the last glyph's line makes the manager lay out everything before it; the answer
    // itself is not needed. The check for zero matters because glyphs is unsigned and 0 - 1 would
    // wrap to a huge index.
    if (glyphs > 0) (void)manager->lineFragmentRectForGlyphAtIndex(glyphs - 1);
}

// MARK: The print system's questions

bool KXPrintingView::knowsPageRange(plat::Range* range)
{
    if (!range) return false;
    // Size and layout come before the count, since a subclass's countOfPages may depend on how its
    // text was laid out.
    setFrameSize(pageSize());
    layoutPages();
    *range = { 1, countOfPages() };
    // No page is current after counting, so drawRect draws nothing until rectForPage picks one.
    currentPage_ = 0;
    return true;
}

Rect KXPrintingView::rectForPage(int64_t n)
{
    // Compared as unsigned numbers, as the print system does: a negative page is past the count.
    if (uint64_t(n) > uint64_t(countOfPages())) return {};
    // Page 0 passes the test above and yields a full rectangle, but drawRect treats it as no page.
    currentPage_ = size_t(n);
    return { { 0, 0 }, pageSize() };
}

plat::Point KXPrintingView::locationOfPrintRect(Rect) const
{
    if (imageableBounds_) return imageableBounds_->origin;
    // Pages are placed from the paper's lower left: the left and bottom margins.
    return plat::PrintOperation::imageablePageBounds(printSettings_).origin;
}

void KXPrintingView::drawRect(Rect r)
{
    // Both conditions are needed: the current page stays set after printing, so the flag is what
    // keeps later drawing elsewhere blank.
    if (currentPage_ == 0 || !printing_) return;
    const double header = headerSize().height, footer = footerSize().height;
    const Size content = contentSize();
    // The view's y grows downward, so the header starts at the top and the footer is aligned to
    // the bottom. On a page 612 high with a header of 20 and a footer of 30, content runs from 20
    // to 582 and the footer starts at 582.
    drawHeader({ r.origin.x, r.origin.y, r.size.width, header });
    drawContent({ r.origin.x, r.origin.y + header, content.width, content.height });
    drawFooter({ r.origin.x, r.origin.y + r.size.height - footer, r.size.width, footer });
}

void KXPrintingView::drawContent(Rect) { }

void KXPrintingView::drawTextContainerAtOrigin(plat::LayoutManager* manager, size_t index, plat::Point origin)
{
    if (!manager || index >= manager->textContainers().size()) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    context->saveGState();
    // Catching between the save and the restore keeps the graphics state balanced when text
    // drawing raises.
    try {
        const plat::Range glyphs = manager->glyphRangeForTextContainer(manager->textContainers()[index].get());
        if (glyphs.length) {
            manager->drawBackgroundForGlyphRange(glyphs, origin);
            manager->drawGlyphsForGlyphRange(glyphs, origin);
        }
    } catch (const plat::Exception& exception) {
        plat::log("Text was left out of a printed page: " + exception.reason());
    }
    context->restoreGState();
}

void KXPrintingView::drawHeader(Rect rect) { drawTextContainerAtOrigin(headerLayoutManager_.get(), 0, rect.origin); }

void KXPrintingView::drawFooter(Rect rect) { drawTextContainerAtOrigin(footerLayoutManager_.get(), 0, rect.origin); }

// MARK: plat::PrintableView

size_t KXPrintingView::numberOfPages(const Rect& imageable)
{
    // Must be stored before knowsPageRange, which sizes and lays out the pages from it.
    imageableBounds_ = imageable;
    plat::Range range;
    knowsPageRange(&range);
    return size_t(range.length);
}

void KXPrintingView::drawPage(size_t index, plat::GraphicsContext& context, const Rect& imageable)
{
    imageableBounds_ = imageable;
    // The operation counts from 0 and the view from 1: with 3 pages, index 2 is page 3, and index
    // 3 gives an empty rectangle and draws nothing.
    const Rect page = rectForPage(int64_t(index) + 1);
    if (plat::rectIsEmpty(page)) return;
    const plat::Point at = locationOfPrintRect(page);
    context.saveGState();
    // The page's space has its origin at the lower left; the view's y grows down from its top.
    context.translateCTM(at.x, at.y + page.size.height);
    // With the translation above, view y lands at at.y + height - y: for an origin of 90 and a
    // height of 612, y 0 maps to 702 and y 612 to 90.
    context.scaleCTM(1, -1);
    {
        // The text drawing fetches its context from the current one, so this page's context must
        // be current while drawRect runs.
        plat::CurrentGraphicsContextScope current(&context);
        plat::setCurrentGraphicsContextFlipped(true);
        printing_ = true;
        drawRect(page);
        printing_ = false;
    }
    context.restoreGState();
}
