// Printing views: paging (a text flowed over pages, a page that takes nothing), the page's
// header, content and footer areas, the page size from print information, the print system's
// questions, the cards printed one a page, and the document's printing of a text that fits
// nowhere.
#include "DocumentTestSupport.h"
#include "RenderTestSupport.h"
#include "TestMainWindowController.h"
#include "deckcore/app/KXStackPrintingView.h"
#include "deckcore/app/KXTextPrintingView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/PrintOperation.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Text in lines of exactly `lineHeight` points.
Ref<AttributedString> linesOfText(const std::string& text, double lineHeight = 20)
{
    auto style = MutableParagraphStyle::create();
    style->setMinimumLineHeight(lineHeight);
    style->setMaximumLineHeight(lineHeight);
    return AttributedString::createWithUTF8(text,
        { { FontAttributeName, Value(Font::createWithName("DejaVu Sans", 12)) },
            { ParagraphStyleAttributeName, Value(style->copyObject()) } });
}

// `text` in 20-point lines, then a line taller than a page.
Ref<AttributedString> tallLineAfter(const std::string& text)
{
    auto joined = MutableAttributedString::createWithAttributedString(*linesOfText(text));
    joined->appendAttributedString(*linesOfText("\nTall", 800));
    return joined;
}

std::string numberedLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + (i < count ? "\n" : "");
    return text;
}

// Records the areas each page is drawn in.
class RecordingPrintingView : public KXPrintingView {
    QUOR_OBJECT(RecordingPrintingView, KXPrintingView)
public:
    size_t countOfPages() override { return pages; }
    void drawHeader(Rect rect) override
    {
        header = rect;
        KXPrintingView::drawHeader(rect);
    }
    void drawContent(Rect rect) override
    {
        content = rect;
        contentPages.push_back(currentPage());
    }
    void drawFooter(Rect rect) override
    {
        footer = rect;
        KXPrintingView::drawFooter(rect);
    }

    size_t pages = 2;
    Rect header, content, footer;
    std::vector<size_t> contentPages;
};

// Whether any pixel of the rows [top, bottom) of a page bitmap has ink.
bool inkInRows(BitmapContext* page, size_t top, size_t bottom)
{
    for (size_t row = top; row < bottom && row < page->height(); ++row)
        for (size_t x = 0; x < page->width(); ++x)
            if (renderTestPixelAt(page, x, row)[3] != 0) return true;
    return false;
}

const Rect kPage { 0, 0, 540, 720 };

} // namespace

QUOR_DEFINE_CLASS(RecordingPrintingView, "RecordingPrintingView")

TEST(TextPrintingView, TheTextFlowsOverAsManyPagesAsItNeeds)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    // 36 lines of 20 points fill a 720-point page: 90 lines are two and a half pages.
    auto view = KXTextPrintingView::initWithContentText(linesOfText(numberedLines(90)).get());
    ASSERT_EQ(view->numberOfPages(kPage), 3u);
    Range range;
    EXPECT_FALSE(view->knowsPageRange(nullptr));
    ASSERT_TRUE(view->knowsPageRange(&range));
    EXPECT_EQ(range, (Range { 1, 3 }));
    EXPECT_EQ(view->currentPage(), 0u);
    EXPECT_EQ(view->frame().size, Size(540, 720));

    // Each page prints its own lines from the top of the content area: the last has 18.
    for (size_t index : { 0, 2 }) {
        auto page = renderTestBitmap(540, 720);
        view->drawPage(index, *page, kPage);
        EXPECT_TRUE(inkInRows(page.get(), 0, 20)) << index;
        EXPECT_EQ(inkInRows(page.get(), 360, 720), index == 0) << index;
    }
    // Drawn anywhere but into print output (a window's drawing, a bitmap), it shows nothing.
    auto screen = renderTestBitmap(540, 720);
    {
        CurrentGraphicsContextScope current(screen.get());
        ASSERT_EQ(view->rectForPage(1), kPage);
        view->drawRect(kPage);
    }
    EXPECT_FALSE(inkInRows(screen.get(), 0, 720));
}

TEST(TextPrintingView, APageThatTakesNoTextEndsTheFlow)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    struct Case {
        const char* name;
        Ref<AttributedString> header, text;
        size_t pages;
    };
    const Case cases[] = {
        { "the header fills the page", linesOfText("Header", 720), linesOfText("Text"), 0 },
        { "the first line is taller than the page", nullptr, linesOfText("Tall", 800), 0 },
        { "a tall line after a page of text", nullptr, tallLineAfter(numberedLines(40)), 2 },
        { "an empty text", nullptr, linesOfText(""), 1 },
        { "no text", nullptr, nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = KXTextPrintingView::initWithContentText(c.text.get());
        view->setHeaderText(c.header.get());
        EXPECT_EQ(view->numberOfPages(kPage), c.pages);
    }
}

TEST(PrintingView, HeaderContentAndFooterShareThePage)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    auto view = make<RecordingPrintingView>();
    view->setHeaderText(linesOfText("Header", 20).get());
    view->setFooterText(linesOfText("Footer", 15).get());
    ASSERT_EQ(view->numberOfPages(kPage), 2u);
    EXPECT_EQ(view->headerSize().height, 20);
    EXPECT_EQ(view->footerSize().height, 15);
    EXPECT_EQ(view->contentSize(), Size(540, 685));

    auto page = renderTestBitmap(540, 720);
    view->drawPage(1, *page, kPage);
    EXPECT_EQ(view->contentPages, std::vector<size_t> { 2 });
    EXPECT_EQ(view->header, Rect(0, 0, 540, 20));
    EXPECT_EQ(view->content, Rect(0, 20, 540, 685));
    EXPECT_EQ(view->footer, Rect(0, 705, 540, 15));
    // The header and footer texts print in their areas, nothing between them.
    EXPECT_TRUE(inkInRows(page.get(), 0, 20));
    EXPECT_FALSE(inkInRows(page.get(), 20, 705));
    EXPECT_TRUE(inkInRows(page.get(), 705, 720));

    // Page questions: past the count the zero rectangle and the page stays; page 0 is a page
    // rectangle that draws nothing.
    EXPECT_EQ(view->rectForPage(3), Rect());
    EXPECT_EQ(view->rectForPage(-1), Rect());
    EXPECT_EQ(view->currentPage(), 2u);
    EXPECT_EQ(view->rectForPage(0), kPage);
    view->contentPages.clear();
    auto blank = renderTestBitmap(540, 720);
    {
        CurrentGraphicsContextScope current(blank.get());
        view->drawRect(kPage);
    }
    EXPECT_TRUE(view->contentPages.empty());
}

TEST(PrintingView, ThePageSizeComesFromTheImageableBoundsElseThePaperLessItsMargins)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    auto view = KXPrintingView::create();
    view->setPrintSettings(
        { { "NSPaperSizeWidth", Value(612) }, { "NSPaperSizeHeight", Value(792) }, { "NSLeftMargin", Value(72) },
            { "NSRightMargin", Value(72) }, { "NSTopMargin", Value(72) }, { "NSBottomMargin", Value(72) } });
    EXPECT_EQ(view->pageSize(), Size(468, 648));
    EXPECT_EQ(view->locationOfPrintRect({}), Point(72, 72));
    view->setImageablePageBounds(Rect(18, 36, 576, 720));
    EXPECT_EQ(view->pageSize(), Size(576, 720));
    EXPECT_EQ(view->locationOfPrintRect({}), Point(18, 36));
    // Margins wider than the paper leave no page.
    view->setImageablePageBounds(std::nullopt);
    view->setPrintSettings({ { "NSPaperSizeWidth", Value(100) }, { "NSLeftMargin", Value(72) } });
    EXPECT_EQ(view->pageSize().width, 0);

    view->setPrintJobTitle("Tour");
    view->setPrintJobTitle("Tour");
    EXPECT_EQ(view->printJobTitle(), "Tour");
}

namespace {

// A stack of cards of `size`, each covered by a shape of its own colour, with a 20-point black
// square at the card's top left.
struct PrintedStack {
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();

    PrintedStack(Size size, const std::vector<std::array<double, 3>>& colours)
    {
        stack->setQuorCardSize(size);
        for (const auto& rgb : colours) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->addChild(square(Rect({ 0, 0 }, size), rgb).get());
            card->addChild(square({ 0, 0, 20, 20 }, { 0, 0, 0 }).get());
            stack->addChild(card.get());
        }
    }
    static Ref<KXVectorGraphicsObject> square(Rect rect, std::array<double, 3> rgb)
    {
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            BezierPath::bezierPathWithRect(Rect({ 0, 0 }, rect.size)).get(), rect.origin);
        shape->setStrokeColor(nullptr);
        auto fill = make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(Color::createDeviceRGB(rgb[0], rgb[1], rgb[2], 1));
        shape->setBackgroundGraphics(fill.get());
        return shape;
    }
};

Ref<BitmapContext> printedPage(KXPrintingView& view, size_t index)
{
    auto page = renderTestBitmap(540, 720);
    view.drawPage(index, *page, kPage);
    return page;
}

} // namespace

TEST(StackPrintingView, EachCardPrintsUprightOnItsOwnPageScaledDownOnly)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    const std::array<int, 4> white { 0, 0, 0, 0 }, black { 0, 0, 0, 255 };
    // Three small cards: one a page in stack order, at their own size, centred.
    PrintedStack small({ 200, 100 }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } });
    auto view = KXStackPrintingView::initWithStack(small.stack.get());
    ASSERT_EQ(view->numberOfPages(kPage), 3u);
    const std::array<int, 4> colours[] = { { 0, 0, 255, 255 }, { 0, 255, 0, 255 }, { 255, 0, 0, 255 } };
    for (size_t index = 0; index < 3; ++index) {
        auto page = printedPage(*view, index);
        // The card lies at (170, 310, 200, 100); its mark at its top left.
        EXPECT_EQ(renderTestPixelAt(page.get(), 270, 390), colours[index]) << index;
        EXPECT_EQ(renderTestPixelAt(page.get(), 175, 315), black) << index;
        EXPECT_EQ(renderTestPixelAt(page.get(), 165, 360), white) << index;
        EXPECT_EQ(renderTestPixelAt(page.get(), 270, 415), white) << index;
    }
    // Not centred: at the content area's top left.
    view->setDontCenterPrintout(true);
    auto corner = printedPage(*view, 0);
    EXPECT_EQ(renderTestPixelAt(corner.get(), 5, 5), black);
    EXPECT_EQ(renderTestPixelAt(corner.get(), 150, 50), colours[0]);
    EXPECT_EQ(renderTestPixelAt(corner.get(), 205, 50), white);

    // A card twice the page's width prints at half its size, centred: (0, 270, 540, 180).
    PrintedStack wide({ 1080, 360 }, { { 1, 0, 0 } });
    auto scaled = KXStackPrintingView::initWithStack(wide.stack.get());
    ASSERT_EQ(scaled->numberOfPages(kPage), 1u);
    auto page = printedPage(*scaled, 0);
    EXPECT_EQ(renderTestPixelAt(page.get(), 270, 265), white);
    EXPECT_EQ(renderTestPixelAt(page.get(), 270, 275), colours[0]);
    EXPECT_EQ(renderTestPixelAt(page.get(), 4, 274), black); // the mark, 10 points wide now
    EXPECT_EQ(renderTestPixelAt(page.get(), 14, 274), colours[0]);
}

TEST(StackPrintingView, ACardWithoutAnImageLeavesItsPageBlank)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    for (Size size : { Size(0, 100), Size(NAN, 100), Size(-5, 10) }) {
        PrintedStack stack({ 200, 100 }, { { 1, 0, 0 } });
        stack.stack->setQuorCardSize(size);
        auto view = KXStackPrintingView::initWithStack(stack.stack.get());
        ASSERT_EQ(view->numberOfPages(kPage), 1u);
        EXPECT_FALSE(inkInRows(printedPage(*view, 0).get(), 0, 720)) << size.width;
    }
}

namespace {

class TextPrintingDocument : public documenttest::DocumentTestBase {
protected:
    void TearDown() override
    {
        plat::PrintOperation::setPrintPanelRunner({});
        documenttest::DocumentTestBase::TearDown();
    }
    plat::Ref<KXDocumentStoring> document = documenttest::makeDocument();
    plat::Ref<TestMainWindowController> window = plat::make<TestMainWindowController>();
};

} // namespace

TEST_F(TextPrintingDocument, ATextThatFitsNoPageIsNotPrinted)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    document->setStack(stack.get());
    document->setMainWindowController(window.get());
    window->setSelectionAccessor(true);
    window->setSelectedObjectText(std::string("Hello"));
    const std::string path = (folder.path / "text.pdf").string();
    plat::PrintOperation::setPrintPanelRunner([path](plat::PrintOperation&) { return path; });

    // A paper whose area inside the margins is 10 points high: no line fits.
    document->setPrintSettings({ { "NSPaperSizeWidth", Value(612) }, { "NSPaperSizeHeight", Value(190) } });
    document->printText(nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The same text on the whole paper prints.
    document->setPrintSettings({});
    document->printText(nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
}
