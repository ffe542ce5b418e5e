// Editing a card in the player's window with the tests' editing host (Xvfb, no window manager,
// zoom 1, input from the X server through XTest): a 640 × 480 stack with a white painted
// background and shapes A (100, 100, 60 × 40) and B (300, 200, 80 × 60), the grid every 30 points
// in lines with snapping on. A dragged by (47, 22) lands on the grid at (150, 120); with the grid's
// snapping off, B's left edge dragged to 3 points from A's right edge lands on it, and Undo and
// Redo take the "Move" back and forth; a red square brush of 9 from a stored settings dictionary
// paints a band from (40, 400) to (600, 400) on the background, undone and redone as one step.
// The window's grid is Cairo's one-pixel lines every 30 points from the card's top left, and the saved stack drawn by
// render_cards in a process of its own is Cairo's drawing of the card.
#include "../deckcore/FolderFixture.h"
#include "PlayerPackageTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/editor/KXBaseBitmapTool.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXEditableImageNodeUnit.h"
#include "deckcore/model/KXGridSettings.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/BTToolSettingsSerialization.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/util/graphics/KXColor.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/CardRendering.h"
#include "tests/support/EditingHost.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/UITestSupport.h"

#include <cairo.h>
#include <cmath>
#include <cstring>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;
const plat::Rect kFrameA { 100, 100, 60, 40 }, kFrameB { 300, 200, 80, 60 };
constexpr double kFillA[3] = { 0.9, 0.2, 0.1 }, kFillB[3] = { 0.1, 0.3, 0.9 };
// The band the brush paints: pads of 9 centred on the pixel centres of a row, columns 40 to 600.
constexpr double kBandLeft = 36, kBandWidth = 569, kBandHeight = 9;

plat::Ref<KXVectorGraphicsObject> filledShape(const char* name, plat::Rect frame, const double* fill)
{
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ { 0, 0 }, frame.size }).get(), frame.origin);
    shape->setName(name);
    auto color = plat::make<KXColor>();
    color->setSolid(true);
    color->setStartColor(plat::Color::createDeviceRGB(fill[0], fill[1], fill[2], 1));
    shape->setBackgroundGraphics(color.get());
    shape->setStrokeColor(plat::Color::createDeviceRGB(0.1, 0.1, 0.1, 1).get());
    shape->setLineWidth(2);
    shape->setDraggable(true);
    return shape;
}

plat::Ref<KXStack> headlineStack()
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize(plat::Size(kWidth, kHeight));
    stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    card->fillBackgroundWithColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    card->addChild(filledShape("A", kFrameA, kFillA).get());
    card->addChild(filledShape("B", kFrameB, kFillB).get());
    return stack;
}

// A, R, G, B of a pixel of a native bitmap (row 0 at the top).
std::array<int, 4> argb(plat::BitmapContext* bitmap, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, static_cast<const uint8_t*>(bitmap->data()) + size_t(y) * bitmap->bytesPerRow() + size_t(x) * 4, 4);
    return { int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF) };
}

std::array<int, 4> argb(cairo_surface_t* surface, int x, int y)
{
    uint32_t p;
    std::memcpy(&p,
        cairo_image_surface_get_data(surface) + size_t(y) * size_t(cairo_image_surface_get_stride(surface))
            + size_t(x) * 4,
        4);
    return { int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF) };
}

int channelDifference(const std::array<int, 4>& a, const std::array<int, 4>& b)
{
    int most = 0;
    for (size_t i = 0; i < 4; ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// Whether the pixel lies within `d` pixels of the rectangle's outline.
bool nearOutline(plat::Rect r, int x, int y, double d)
{
    const double cx = x + 0.5, cy = y + 0.5;
    const bool inOuter = cx > r.origin.x - d && cx < r.origin.x + r.size.width + d && cy > r.origin.y - d
        && cy < r.origin.y + r.size.height + d;
    const bool inInner = cx > r.origin.x + d && cx < r.origin.x + r.size.width - d && cy > r.origin.y + d
        && cy < r.origin.y + r.size.height - d;
    return inOuter && !inInner;
}

class EditSupportHeadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        KXDocument::setDocumentTypeDeclarationOverride(playertest::documentTypes());
        KXDocument::setBuildVersionStringOverride("5.1");
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
    void TearDown() override
    {
        if (window) {
            Display* d = quortest::xDisplay();
            XTestFakeButtonEvent(d, 1, False, 0);
            XFlush(d);
        }
        if (host) host->detach();
        host = nullptr;
        if (document) {
            if (KXNavigationController* navigation = document->navigationController())
                navigation->interruptAllNavigationOperations();
            if (auto* controller = playerController())
                if (controller->isWindowLoaded() && controller->window()) controller->window()->orderOut();
            document->removeWindowControllers();
            document->close();
            document = nullptr;
        }
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        KXDocument::setDocumentTypeDeclarationOverride(std::nullopt);
        KXDocument::setBuildVersionStringOverride(std::nullopt);
    }

    KXPlayerWindowController* playerController() const
    {
        return document ? plat::objectCast<KXPlayerWindowController>(document->mainWindowController()) : nullptr;
    }

    void open()
    {
        const fs::path path = folder.path / "Edit.stack";
        {
            auto saved = plat::make<KXDocumentStoring>();
            saved->setFileType(KXDocumentType);
            saved->setStack(headlineStack().get());
            plat::Error error;
            ASSERT_TRUE(saved->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
                << error.description();
            saved->close();
        }
        document = plat::make<KXPlayerDocument>();
        document->setFilePath(path);
        document->setFileType(KXDocumentType);
        plat::Error error;
        ASSERT_TRUE(document->readFromURL(path, KXDocumentType, &error)) << error.description();
        document->makeWindowControllers();
        ASSERT_TRUE(playerController());
        document->showWindows();
        window = playerController()->window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(quortest::runUntil([&] { return window->isVisible() && window->screenUpdateCount() > 0; }));
        view = plat::objectCast<KXPlayerCardView>(playerController()->cardView());
        ASSERT_TRUE(view);
        ASSERT_EQ(view->zoomFactor(), 1);
        card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_EQ(view->card(), card);
        for (const plat::Ref<KXNode>& child : card->quorChildren())
            if (auto* object = plat::objectCast<KXConcreteCardObject>(child.get()))
                objects[object->quorName()] = object;
        ASSERT_TRUE(objects["A"] && objects["B"]);

        // The grid: every 30 points in lines of a colour of its own, snapping on (the settings
        // are the user's, so setting them is no step of the stack).
        KXGridSettings* grid = document->stack()->gridSettings();
        plat::UndoManager* undo = document->undoManager();
        undo->disableUndoRegistration();
        grid->layoutGrid()->setGridSpacing({ 30, 30 });
        grid->setMarkStyle(3);
        grid->setGridColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
        grid->setGridVisible(true);
        grid->setIsSnapToGridEnabled(true);
        undo->enableUndoRegistration();
        host = edittest::EditingHost::attach(view);
        ASSERT_TRUE(quortest::runMainPass());
    }

    void movePointer(plat::Point inView) const
    {
        int x, y;
        quortest::rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
        XTestFakeMotionEvent(quortest::xDisplay(), -1, x, y, 0);
    }
    // Press at `from`, `steps` moves of `by` each, release.
    void drag(plat::Point from, plat::Size by, int steps)
    {
        Display* d = quortest::xDisplay();
        movePointer(from);
        XTestFakeButtonEvent(d, 1, True, 0);
        for (int i = 1; i <= steps; ++i) movePointer({ from.x + by.width * i, from.y + by.height * i });
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }
    bool settled()
    {
        return quortest::runUntil([&] { return plat::EventQueue::count() == 0; }) && quortest::runMainPass();
    }

    plat::Point originOf(const std::string& name) const
    {
        return plat::query<KXGeometryAttributes>(objects.at(name).get())->frameBoundingRect().origin;
    }
    // The painted background's pixel at a card point (A, R, G, B).
    std::array<int, 4> backgroundAt(int x, int y) const
    {
        plat::Ref<BTCGBitmapLayer> layer
            = KXEditableImageNodeUnit::bitmapLayerForCGImage(plat::query<BTCGImage>(card->backgroundImage()));
        const uint8_t* p = layer->imageBytes() + size_t(y) * layer->imageBytesPerRow() + size_t(x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    testsupport::ScopedEnv temporary { "TMPDIR", playertest::madeFolder(folder.path / "tmp").c_str() };
    plat::Ref<KXPlayerDocument> document;
    plat::Window* window = nullptr;
    KXPlayerCardView* view = nullptr;
    KXCard* card = nullptr;
    std::map<std::string, plat::Ref<KXConcreteCardObject>> objects;
    plat::Ref<edittest::EditingHost> host;
};

constexpr std::array<int, 4> kWhite { 255, 255, 255, 255 }, kRed { 255, 255, 0, 0 };

} // namespace

TEST_F(EditSupportHeadline, DragsSnapStepsUndoTheBrushPaintsAndTheSavedCardIsCairos)
{
    ASSERT_NO_FATAL_FAILURE(open());
    plat::UndoManager* undo = document->undoManager();

    // A, dragged by (47, 22), lands on the grid.
    drag({ 130, 120 }, { 4.7, 2.2 }, 10);
    ASSERT_TRUE(quortest::runUntil([&] { return originOf("A") != kFrameA.origin; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(originOf("A"), plat::Point(150, 120));

    // Without the grid's snapping, B's left edge 3 points from A's right edge goes onto it.
    undo->disableUndoRegistration();
    document->stack()->gridSettings()->setIsSnapToGridEnabled(false);
    undo->enableUndoRegistration();
    drag({ 340, 230 }, { -8.7, 0 }, 10);
    ASSERT_TRUE(quortest::runUntil([&] { return originOf("B") != kFrameB.origin; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(originOf("B"), plat::Point(210, 200));
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Move");
    undo->undo();
    EXPECT_EQ(originOf("B"), kFrameB.origin);
    EXPECT_EQ(undo->redoActionName(), "Move");
    undo->redo();
    EXPECT_EQ(originOf("B"), plat::Point(210, 200));

    // The brush, from stored settings, paints the band on the background as one step.
    auto settings = plat::make<BTBrushToolSettingsSerialization>();
    settings->setSettings(plat::Dictionary {
        { "drawColor", plat::Value(plat::Ref<plat::Object>(plat::Color::createDeviceRGB(1, 0, 0, 1))) },
        { "size", plat::Value("{9, 9}") }, { "opacity", plat::Value(1.0) }, { "spacing", plat::Value(1.0) } });
    auto brush = plat::make<BTBrushTool>();
    brush->setDefaults();
    brush->setInputs(plat::Value(*settings->toolInputs()));
    ASSERT_TRUE(host->usePaintingTool(brush.get()));
    drag({ 40, 400 }, { 14, 0 }, 40);
    ASSERT_TRUE(quortest::runUntil([&] { return backgroundAt(600, 400) == kRed; }));
    ASSERT_TRUE(settled());
    // Square pads of 9 along the row the pointer went: under Xvfb without a window manager the
    // pointer's row in the view may be a point or two off the one asked for, so the band is
    // found first and then held to its size and place.
    int top = 380;
    while (top < 420 && backgroundAt(320, top) != kRed) ++top;
    ASSERT_LT(std::abs(top + 4 - 400), 3) << top;
    const plat::Rect band { kBandLeft, double(top), kBandWidth, kBandHeight };
    for (int y = top - 2; y < top + 11; ++y)
        for (int x : { 34, 35, 36, 320, 604, 605, 606 }) {
            const bool inside = plat::rectContainsPoint(band, { x + 0.5, y + 0.5 });
            EXPECT_EQ(backgroundAt(x, y), inside ? kRed : kWhite) << x << ", " << y;
        }
    EXPECT_EQ(undo->undoActionName(), "Paint");
    undo->undo();
    EXPECT_EQ(backgroundAt(320, 400), kWhite);
    undo->redo();
    EXPECT_EQ(backgroundAt(320, 400), kRed);
    host->usePaintingTool(nullptr);

    // The window's grid above the objects: one-pixel lines every 30 points, as Cairo strokes them.
    auto shown = playertest::shownCardOf(view);
    ASSERT_TRUE(shown);
    cairo_surface_t* lines = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(lines);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_set_line_width(cr, 1);
    for (int x = 0; x <= kWidth; x += 30) {
        cairo_move_to(cr, x + 0.5, 0);
        cairo_line_to(cr, x + 0.5, kHeight);
    }
    for (int y = 0; y <= kHeight; y += 30) {
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, kWidth, y + 0.5);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(lines);
    int gridDifference = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < kWidth; ++x)
            gridDifference = std::max(gridDifference, channelDifference(argb(shown.get(), x, y), argb(lines, x, y)));
    EXPECT_LE(gridDifference, 2);
    cairo_surface_destroy(lines);

    // Saved and drawn by render_cards: white, the band, A and B as Cairo draws them (their
    // outlines and the band's rim, where edges blend, are left out).
    const fs::path saved = folder.path / "Edited.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(saved, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    auto cards = playertest::renderedCards(saved, folder.path);
    ASSERT_EQ(cards.size(), 1u);
    cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr = cairo_create(reference);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, band.origin.x, band.origin.y, band.size.width, band.size.height);
    cairo_fill(cr);
    const plat::Rect frameA { 150, 120, 60, 40 }, frameB { 210, 200, 80, 60 };
    for (const auto& [frame, fill] : { std::pair { frameA, kFillA }, std::pair { frameB, kFillB } }) {
        cairo_rectangle(cr, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(reference);
    int savedDifference = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (nearOutline(band, x, y, 1) || nearOutline(frameA, x, y, 2) || nearOutline(frameB, x, y, 2)) continue;
            savedDifference
                = std::max(savedDifference, channelDifference(argb(cards[0].get(), x, y), argb(reference, x, y)));
        }
    EXPECT_LE(savedDifference, 2);
    cairo_surface_destroy(reference);
}
