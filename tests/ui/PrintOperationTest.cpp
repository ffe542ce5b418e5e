#include "platform/ui/PrintOperation.h"

#include "UITestSupport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "tests/support/PrintBackendForTesting.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtk/gtkunixprint.h>

using namespace plat;
using namespace quortest;
using testsupport::TemporaryFolder;

namespace {

// Pages of one colour each over the imageable area, with a black 20-point square at its lower
// left corner (which tells the orientation).
class ColourPages : public PrintableView {
public:
    explicit ColourPages(std::vector<RGBA> colours)
        : colours_(std::move(colours))
    {
    }
    size_t numberOfPages(const Rect&) override { return colours_.size(); }
    void drawPage(size_t index, GraphicsContext& context, const Rect& imageable) override
    {
        const RGBA& c = colours_.at(index);
        context.setFillColorWithColor(Color::createSRGB(c.red, c.green, c.blue, 1).get());
        context.fillRect(imageable);
        context.setFillColorWithColor(Color::createSRGB(0, 0, 0, 1).get());
        context.fillRect(Rect(imageable.origin, Size(20, 20)));
    }

private:
    std::vector<RGBA> colours_;
};

// The restoration of the print operation's destination folder.
struct DestinationFolder {
    explicit DestinationFolder(const std::string& folder) { PrintOperation::setDestinationFolder(folder); }
    ~DestinationFolder() { PrintOperation::setDestinationFolder({}); }
};

// Page `number` of a PDF as pixels, one pixel a point, rows top first.
Pixels rasterised(const PDFDocument& document, size_t number)
{
    Ref<PDFPage> page = document.page(number);
    if (!page) return {};
    Rect media = page->boxRect(PDFBox::Media);
    auto bitmap = BitmapContext::create(
        nullptr, size_t(media.size.width), size_t(media.size.height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    bitmap->setFillColorWithColor(Color::createSRGB(1, 1, 1, 1).get());
    bitmap->fillRect(Rect(Point(), media.size));
    page->drawInContext(*bitmap);
    return pixelsOf(*bitmap);
}

bool near(uint32_t rgb, uint32_t expected)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((rgb >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 2) return false;
    return true;
}

// Answers the print dialog with `response` once it has mapped and (for OK) selected a printer;
// keeps the dialog's parent.
struct DialogAnswer {
    int response;
    GtkWindow* parent = nullptr;
    bool answered = false;
    guint source = 0;
    explicit DialogAnswer(int r)
        : response(r)
    {
        source = g_timeout_add(20, &DialogAnswer::poll, this);
    }
    ~DialogAnswer()
    {
        if (!answered) g_source_remove(source);
    }
    static gboolean poll(gpointer data)
    {
        auto* self = static_cast<DialogAnswer*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next) {
            if (!GTK_IS_PRINT_UNIX_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
            auto* dialog = GTK_PRINT_UNIX_DIALOG(l->data);
            if (self->response == GTK_RESPONSE_OK && !gtk_print_unix_dialog_get_selected_printer(dialog)) continue;
            self->parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
            self->answered = true;
            gtk_dialog_response(GTK_DIALOG(dialog), self->response);
            g_list_free(toplevels);
            return G_SOURCE_REMOVE;
        }
        g_list_free(toplevels);
        return G_SOURCE_CONTINUE;
    }
};

} // namespace

TEST(PrintOperation, PrintsEveryPageThroughTheToolkitsFilePrinterOnTheSettingsPaper)
{
    PrintBackendForTesting fileBackend;
    TemporaryFolder folder("quor-print");
    DestinationFolder destination(folder.path.string());
    ColourPages view({ { 1, 0, 0, 1 }, { 0, 0.5, 1, 1 }, { 0, 1, 0, 1 } });
    Dictionary settings { { "NSPaperSizeWidth", Value(400) }, { "NSPaperSizeHeight", Value(300) },
        { "NSLeftMargin", Value(30) }, { "NSRightMargin", Value(20) }, { "NSTopMargin", Value(40) },
        { "NSBottomMargin", Value(10) } };
    // A file of the job's name is there already: the run takes the next free name.
    std::ofstream(folder.path / "Three pages.pdf") << "kept";

    auto operation = PrintOperation::printOperationWithView(view, settings);
    operation->setShowsPrintPanel(false);
    operation->setShowsProgressPanel(false);
    operation->setJobTitle("Three pages");
    Error error;
    ASSERT_TRUE(operation->runOperation(&error)) << error.description();
    EXPECT_EQ(operation->outputPath(), (folder.path / "Three pages 2.pdf").string());

    Ref<PDFDocument> document = PDFDocument::createWithFile(operation->outputPath(), &error);
    ASSERT_TRUE(document) << error.description();
    ASSERT_EQ(document->numberOfPages(), 3u);
    const uint32_t colours[] = { 0xFF0000, 0x0080FF, 0x00FF00 };
    for (size_t n = 1; n <= 3; ++n) {
        Pixels page = rasterised(*document, n);
        ASSERT_EQ(page.width, 400);
        ASSERT_EQ(page.height, 300);
        // Imageable area: x 30 ... 380, y 10 ... 260 from the bottom (rows 40 ... 290 from the top).
        EXPECT_TRUE(near(page.at(200, 150), colours[n - 1])) << n << " " << std::hex << page.at(200, 150);
        EXPECT_TRUE(near(page.at(35, 285), 0x000000)) << n; // the square at the lower left
        EXPECT_TRUE(near(page.at(375, 45), colours[n - 1])) << n; // not at the upper right
        EXPECT_TRUE(near(page.at(10, 150), 0xFFFFFF)) << n; // the margin
        EXPECT_TRUE(near(page.at(200, 20), 0xFFFFFF)) << n;
    }
    std::string kept;
    std::ifstream(folder.path / "Three pages.pdf") >> kept;
    EXPECT_EQ(kept, "kept");
}

TEST(PrintOperation, FailuresAndCancelsAreNeverReportedAsPrinted)
{
    PrintBackendForTesting fileBackend;
    TemporaryFolder folder("quor-print");
    ColourPages view({ { 1, 0, 0, 1 } });

    // A destination that cannot hold files (a path through a plain file).
    std::ofstream(folder.path / "plain") << "x";
    {
        DestinationFolder destination((folder.path / "plain").string());
        auto operation = PrintOperation::printOperationWithView(view, {});
        operation->setShowsPrintPanel(false);
        operation->setShowsProgressPanel(false);
        operation->setJobTitle("Nowhere");
        Error error;
        EXPECT_FALSE(operation->runOperation(&error));
        EXPECT_NE(error.description().find("not printed"), std::string::npos) << error.description();
        EXPECT_TRUE(operation->outputPath().empty());
    }

    DestinationFolder destination(folder.path.string());
    // No page: nothing is printed.
    ColourPages empty({});
    auto nothing = PrintOperation::printOperationWithView(empty, {});
    nothing->setShowsPrintPanel(false);
    Error error;
    EXPECT_FALSE(nothing->runOperation(&error));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Untitled.pdf"));

    // The panel is the toolkit's print dialog, transient for the operation's window; cancelled,
    // it prints nothing.
    auto window = plat::Window::create(Rect(100, 100, 300, 200), WindowStyle::Titled);
    ASSERT_TRUE(window);
    window->orderFront();
    auto operation = PrintOperation::printOperationWithView(view, {});
    operation->setWindow(window.get());
    operation->setShowsProgressPanel(false);
    operation->setJobTitle("Asked");
    {
        DialogAnswer answer(GTK_RESPONSE_CANCEL);
        error = {};
        PrintDialogLeaksIgnored toolkitLeaks;
        EXPECT_FALSE(operation->runOperation(&error));
        EXPECT_TRUE(answer.answered);
        gpointer widget = nullptr;
        gdk_window_get_user_data(gdkWindowOf(*window), &widget);
        EXPECT_EQ(answer.parent, GTK_WINDOW(widget));
        EXPECT_EQ(error.code, PrintOperation::UserCancelledError);
        EXPECT_EQ(error.description(), "not printed");
        EXPECT_FALSE(std::filesystem::exists(folder.path / "Asked.pdf"));
    }
    {
        // Accepted as it opened: the file printer and the file the operation chose.
        DialogAnswer answer(GTK_RESPONSE_OK);
        PrintDialogLeaksIgnored toolkitLeaks;
        ASSERT_TRUE(operation->runOperation(&error)) << error.description();
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(operation->outputPath(), (folder.path / "Asked.pdf").string());
        EXPECT_GT(std::filesystem::file_size(folder.path / "Asked.pdf"), 0u);
    }
    window->close();
}
