// Printing a played stack through the toolkit (Xvfb, no window manager, GTK's "file" print
// backend only): a three-card stack prints into a three-page PDF whose pages, rasterised with
// Poppler, are each card's image drawn at its place on the paper; with the print panel, GTK's
// dialog maps as the player window's transient and Escape cancels it: no file, "not printed".
#include "../deckcore/FolderFixture.h"
#include "PlayerPackageTestSupport.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXUserObjectImageProvider.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/ui/PrintOperation.h"
#include "tests/support/CardRendering.h"
#include "tests/support/PrintBackendForTesting.h"

#include <optional>

// Last: the fixture brings in X11.
#include "PlayedPackageFixture.h"

#include <gtk/gtkunixprint.h>

namespace {

namespace fs = std::filesystem;
using plat::Rect;
using plat::Ref;

class StackPrintWindow : public playertest::PlayedPackageTest {
protected:
    void SetUp() override
    {
        PlayedPackageTest::SetUp();
        if (IsSkipped()) return;
        backends.emplace("file");
        plat::PrintOperation::setDestinationFolder(playertest::madeFolder(output));
    }
    void TearDown() override
    {
        plat::PrintOperation::setDestinationFolder({});
        backends.reset();
        PlayedPackageTest::TearDown();
    }

    // Three 400 × 300 cards, each covered by a shape of its own colour with a black mark at its
    // top left, saved and opened in the player.
    void openThreeCards()
    {
        auto stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize({ 400, 300 });
        const std::array<double, 3> colours[] = { { 0.9, 0.2, 0.1 }, { 0.1, 0.7, 0.3 }, { 0.2, 0.3, 0.9 } };
        for (const auto& rgb : colours) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->addChild(shape({ 0, 0, 400, 300 }, rgb).get());
            card->addChild(shape({ 10, 10, 60, 40 }, { 0, 0, 0 }).get());
            stack->addChild(card.get());
        }
        open(save(stack.get(), "Three.stack"));
    }
    static Ref<KXVectorGraphicsObject> shape(Rect rect, std::array<double, 3> rgb)
    {
        auto made = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            plat::BezierPath::bezierPathWithRect(Rect({ 0, 0 }, rect.size)).get(), rect.origin);
        made->setStrokeColor(nullptr);
        auto fill = plat::make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(plat::Color::createDeviceRGB(rgb[0], rgb[1], rgb[2], 1));
        made->setBackgroundGraphics(fill.get());
        return made;
    }

    fs::path output = folder.path / "printed";
    std::optional<PrintBackendForTesting> backends;
};

// Every page of the PDF at 72 dpi over white.
std::vector<Ref<plat::BitmapContext>> rasterisedPages(const fs::path& path)
{
    std::vector<Ref<plat::BitmapContext>> pages;
    Ref<plat::PDFDocument> pdf = plat::PDFDocument::createWithFile(path.string());
    if (!pdf) return pages;
    for (size_t n = 1; n <= pdf->numberOfPages(); ++n) {
        Ref<plat::PDFPage> page = pdf->page(n);
        Ref<plat::Image> image = page ? page->createImage(1) : nullptr;
        pages.push_back(playertest::bitmapOf(image.get()));
    }
    return pages;
}

// The mapped print dialog, or null.
GtkWidget* mappedPrintDialog()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = toplevels; l; l = l->next)
        if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(toplevels);
    return found;
}

// What the test saw of the dialog while the operation ran modally.
struct DialogWatch {
    unsigned long transientFor = 0;
    bool escapeSent = false;
};

gboolean cancelPrintDialogWithEscape(gpointer data)
{
    auto* watch = static_cast<DialogWatch*>(data);
    GtkWidget* dialog = mappedPrintDialog();
    if (!dialog) return G_SOURCE_CONTINUE;
    Display* display = quortest::xDisplay();
    const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(dialog));
    Window parent = 0;
    if (XGetTransientForHint(display, xid, &parent)) watch->transientFor = parent;
    // No window manager: the dialog takes the keyboard focus from the test.
    XSetInputFocus(display, xid, RevertToParent, CurrentTime);
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, escape, True, CurrentTime);
    XTestFakeKeyEvent(display, escape, False, CurrentTime);
    XFlush(display);
    watch->escapeSent = true;
    return G_SOURCE_REMOVE;
}

} // namespace

TEST_F(StackPrintWindow, AThreeCardStackPrintsThreePagesEachTheCardAtItsPlace)
{
    openThreeCards();
    plat::Error error;
    ASSERT_TRUE(document->printDocumentWithSettingsShowPrintPanel({}, false, &error)) << error.description();
    const fs::path pdf = output / "Three.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    auto pages = rasterisedPages(pdf);
    ASSERT_EQ(pages.size(), 3u);

    // US Letter less the margins (72 at the sides, 90 at the top and bottom): the 400 × 300 card
    // centred in the 468 × 612 area, at (106, 246) from the paper's lower left.
    const Rect place { 106, 246, 400, 300 };
    KXStack* stack = document->stack();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(i));
        Ref<plat::PlatformImage> image = plat::query<KXUserObjectImageProvider>(card)->imageOfSizeVisualizationProtocol(
            { 400, 300 }, &KXVisualization::protocol());
        ASSERT_TRUE(image);
        auto expected
            = plat::BitmapContext::create(nullptr, 612, 792, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        expected->setRGBFillColor(1, 1, 1, 1);
        expected->fillRect(Rect(0, 0, 612, 792));
        image->drawInRect(*expected, place);
        EXPECT_LE(testsupport::largestDifference(pages[i].get(), expected.get()), 2);
    }
}

TEST_F(StackPrintWindow, ThePanelBelongsToThePlayerWindowAndEscapeCancelsIt)
{
    openThreeCards();
    plat::Window* window = playerController()->window();
    DialogWatch watch;
    const guint source = g_timeout_add(20, cancelPrintDialogWithEscape, &watch);
    plat::Error error;
    bool printed = false;
    {
        // GTK's dialog and file backend keep a few allocations of their own.
        PrintDialogLeaksIgnored gtkLeaks;
        printed = document->printDocumentWithSettingsShowPrintPanel({}, true, &error);
    }
    if (!watch.escapeSent) g_source_remove(source);
    EXPECT_TRUE(watch.escapeSent);
    EXPECT_EQ(watch.transientFor, window->windowSystemID());
    EXPECT_FALSE(printed);
    EXPECT_EQ(error.code, plat::UserCancelledError);
    EXPECT_NE(error.description().find("not printed"), std::string::npos) << error.description();
    EXPECT_TRUE(fs::is_empty(output));
}
