// The base of the views the document hands to the platform's print operation. It answers the
// print system's paging questions from its own page count, measures the printable page from the
// print information, and prints each page as an optional header, the page's content and an
// optional footer. Subclasses give the page count (countOfPages) and the content (drawContent):
// KXTextPrintingView flows a text over pages, KXStackPrintingView prints one card a page.
//
//   auto view = KXTextPrintingView::initWithContentText(text);
//   view->setPrintJobTitle("Lessons");
//   auto operation = plat::PrintOperation::printOperationWithView(*view, settings);
//
// The operation's two questions map onto the print system's: the page count onto
// knowsPageRange (the imageable bounds it offers become the print information's), drawing page
// n (from 0) onto rectForPage(n + 1) then drawRect, with the page's context current and the
// view's flipped space (y down from the top of the page) placed at locationOfPrintRect. The view
// only ever draws into print output: drawn anywhere else (a window, a bitmap) it shows nothing.
//
// Headers and footers are laid out by the platform's layout manager, one text container of the
// page size each. Main thread only.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/ui/PrintOperation.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace plat {
class AttributedString;
class LayoutManager;
class TextStorage;
} // namespace plat

class KXPrintingView : public plat::View, public plat::PrintableView {
    QUOR_OBJECT(KXPrintingView, plat::View)
public:
    // A view of zero frame.
    static plat::Ref<KXPrintingView> create();

    bool isFlipped() const override { return true; }

    // MARK: Header, footer, title
    // Replaces the text and its layout; null removes them.
    void setHeaderText(const plat::AttributedString* text);
    void setFooterText(const plat::AttributedString* text);
    // Kept unless equal to the title already kept; the platform names the job with it.
    void setPrintJobTitle(const std::string& title);
    const std::string& printJobTitle() const { return printJobTitle_; }

    // MARK: Print information
    // The paper and margins ("NSPaperSizeWidth", "NSLeftMargin"... in points) used when the print
    // operation offers no imageable bounds.
    void setPrintSettings(const plat::Dictionary& settings) { printSettings_ = settings; }
    const plat::Dictionary& printSettings() const { return printSettings_; }
    // The imageable page bounds the operation offers (paper coordinates, origin at the lower
    // left); none: the paper less the margins.
    void setImageablePageBounds(std::optional<plat::Rect> bounds) { imageableBounds_ = bounds; }
    std::optional<plat::Rect> imageablePageBounds() const { return imageableBounds_; }

    // MARK: Pages
    // Hook before printing starts; nothing here.
    void preparePrinting() override { }
    // 1 here.
    virtual size_t countOfPages() { return 1; }
    // Draws one page's content into `rect`; nothing here.
    virtual void drawContent(plat::Rect rect);
    // The page being printed, from 1; 0 while no page is.
    size_t currentPage() const { return currentPage_; }
    plat::Size pageSize() const;
    plat::Size headerSize() const;
    plat::Size footerSize() const;
    // The page width; the page height less the header's and the footer's.
    plat::Size contentSize() const;

    // MARK: Layout
    // Lays out the header and the footer; subclasses extend it.
    virtual void layoutPages();
    void layoutHeader();
    void layoutFooter();
    // A text container of the page size, following no view; nothing without a manager.
    void createHeaderFooterTextContainer(plat::LayoutManager* manager);
    // Forces the layout of all the text.
    static void relayout(plat::LayoutManager* manager);

    // MARK: The print system's questions
    // The view takes the page size, lays its pages out, and `range` becomes pages 1 to count;
    // false for a null range.
    bool knowsPageRange(plat::Range* range);
    // The page's rectangle (at the origin, the page size), page `n` becoming the current one;
    // zero, the current page unchanged, past the count.
    plat::Rect rectForPage(int64_t n);
    // Where the page goes on paper: the imageable bounds' origin, else (left margin, top margin).
    plat::Point locationOfPrintRect(plat::Rect rect) const;
    // Header, content, footer of the current page; nothing at page 0 or outside print output.
    void drawRect(plat::Rect rect) override;
    virtual void drawHeader(plat::Rect rect);
    virtual void drawFooter(plat::Rect rect);

    // MARK: plat::PrintableView
    size_t numberOfPages(const plat::Rect& imageable) override;
    void drawPage(size_t index, plat::GraphicsContext& context, const plat::Rect& imageable) override;

    KXPrintingView();

protected:
    ~KXPrintingView() override;

    // Whether the view is drawing into print output now (inside drawPage).
    bool isDrawingToPrintOutput() const { return printing_; }
    // Draws the glyphs of the manager's container at `index` (with their backgrounds) at
    // `origin`; what raises while drawing is dropped, the rest of the page prints.
    static void drawTextContainerAtOrigin(plat::LayoutManager* manager, size_t index, plat::Point origin);
    // A new storage holding `text` with a new manager attached (null for null text).
    static void replaceText(const plat::AttributedString* text, plat::Ref<plat::TextStorage>& storage,
        plat::Ref<plat::LayoutManager>& manager);

private:
    plat::Size usedSizeOfFirstContainer(plat::LayoutManager* manager) const;

    std::string printJobTitle_;
    size_t currentPage_ = 0;
    plat::Ref<plat::TextStorage> headerTextStorage_;
    plat::Ref<plat::LayoutManager> headerLayoutManager_;
    plat::Ref<plat::TextStorage> footerTextStorage_;
    plat::Ref<plat::LayoutManager> footerLayoutManager_;
    plat::Dictionary printSettings_;
    std::optional<plat::Rect> imageableBounds_;
    bool printing_ = false;
};
