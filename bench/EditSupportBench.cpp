// Editor support, two halves.
//
// The grid: KXRenderGrid (lines every 8 points over a 1920 × 1080 card, into a bitmap context
// through our graphics layer) against Cairo stroking the same one-pixel lines on the same pixel
// centres into an image surface. Goal: at most 10% more than Cairo alone.
//
// Painting on a card: a brush stroke of 400 drags over a 1280 × 960 card's white painted
// background, pressed on an off-screen card view whose bitmap-tool layer hands it to the brush
// (the card records the stroke's undo in the document), against the same events pressed on
// Paintkit's own BTToolView over a white bitmap of the same size. Goal: at most 25% more.
//
// The program first checks that both sides draw the same pixels (the grid's differing pixels,
// the stroke's bitmaps equal), prints the peak memory each stroke side grows by in a process of
// its own, then runs the benchmarks and prints the ratios.
#include "bench/RatioReporter.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/editor/KXBaseBitmapTool.h"
#include "deckcore/editor/KXBaseBitmapToolCanvasLayer.h"
#include "deckcore/editor/KXRenderGrid.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXEditableImageNodeUnit.h"
#include "deckcore/model/KXGridSettings.h"
#include "deckcore/model/KXStack.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTToolView.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kSpacing = 8;

plat::Ref<KXGridSettings> gridSettings()
{
    auto settings = plat::make<KXGridSettings>();
    settings->layoutGrid()->setGridSpacing({ kSpacing, kSpacing });
    settings->setGridColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    return settings;
}

struct OurCanvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    plat::Ref<plat::BitmapContext> context = plat::BitmapContext::create(
        pixels.data(), kWidth, kHeight, 8, kWidth * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
};

void drawOurs(plat::BitmapContext* context, KXGridSettings* settings)
{
    plat::GraphicsContext* previous = plat::currentGraphicsContext();
    plat::setCurrentGraphicsContext(context);
    KXRenderGrid(settings, nullptr, { 0, 0, double(kWidth), double(kHeight) });
    plat::setCurrentGraphicsContext(previous);
    context->flush();
}

// The same lines: columns at x + 0.5, rows at card y + 0.5 counted from the bottom.
void drawCairo(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_set_line_width(cr, 1);
    for (double x = 0; x <= kWidth; x += kSpacing) {
        cairo_move_to(cr, x + 0.5, 0);
        cairo_line_to(cr, x + 0.5, kHeight);
    }
    for (double y = 0; y <= kHeight; y += kSpacing) {
        cairo_move_to(cr, 0, kHeight - y - 0.5);
        cairo_line_to(cr, kWidth, kHeight - y - 0.5);
    }
    cairo_stroke(cr);
}

void BM_RenderGrid(benchmark::State& state)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXGridSettings> settings = gridSettings();
    OurCanvas canvas;
    for (auto _ : state) {
        drawOurs(canvas.context.get(), settings.get());
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}

void BM_CairoGrid(benchmark::State& state)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        drawCairo(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_CairoGrid)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RenderGrid)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The pixels that differ between the two drawings of the grid.
size_t differingPixels()
{
    plat::AutoreleasePool pool;
    plat::Ref<KXGridSettings> settings = gridSettings();
    OurCanvas ours;
    drawOurs(ours.context.get(), settings.get());
    std::vector<uint32_t> direct(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(direct.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    drawCairo(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    size_t differing = 0;
    for (size_t i = 0; i < direct.size(); ++i)
        if (ours.pixels[i] != direct[i]) ++differing;
    return differing;
}

// MARK: Painting on a card

constexpr int kCardWidth = 1280, kCardHeight = 960, kDrags = 400;

// The stroke in card points (y down, whole points): a wave across the card.
std::vector<plat::Point> strokePoints()
{
    std::vector<plat::Point> points;
    for (int i = 0; i <= kDrags; ++i) points.emplace_back(40 + 3 * i, std::round(480 + 300 * std::sin(i / 40.0)));
    return points;
}

plat::Ref<BTBrushTool> strokeBrush()
{
    auto brush = plat::make<BTBrushTool>();
    brush->setDefaults();
    brush->setSize({ 12, 12 });
    brush->setSpacing(2);
    brush->setOpacity(0.8);
    brush->setColor(plat::Color::createDeviceRGB(0.8, 0.1, 0.1, 1).get());
    return brush;
}

plat::Ref<plat::Event> mouseAt(plat::EventType type, plat::Point inWindow)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = inWindow;
    f.clickCount = type == plat::EventType::LeftMouseDown ? 1 : 0;
    return plat::Event::create(f);
}

// Queues the drags and the release at the points (`where` gives each one's window location),
// then presses at the first through `press`.
template <typename Where, typename Press> void stroke(Where where, Press press)
{
    const std::vector<plat::Point> points = strokePoints();
    for (size_t i = 1; i < points.size(); ++i)
        plat::EventQueue::postEvent(mouseAt(plat::EventType::LeftMouseDragged, where(points[i])).get(), false);
    plat::EventQueue::postEvent(mouseAt(plat::EventType::LeftMouseUp, where(points.back())).get(), false);
    press(mouseAt(plat::EventType::LeftMouseDown, where(points.front())).get());
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
}

// A card with a white painted background in a stack of a document, in an active off-screen card
// view whose root holds the brush's layer.
struct CardSide {
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXCardView> view = KXCardView::create(plat::Rect(0, 0, kCardWidth, kCardHeight));
    plat::Ref<KXBaseBitmapTool> controller;
    plat::Ref<BTBrushTool> brush = strokeBrush();

    CardSide()
    {
        undo()->setGroupsByEvent(false);
        stack->setSupport(document.get());
        stack->addChild(card.get());
        undo()->disableUndoRegistration();
        stack->setQuorCardSize({ double(kCardWidth), double(kCardHeight) });
        undo()->enableUndoRegistration();
        reset();
        view->setCard(card.get());
        view->activate();
        controller = KXBaseBitmapTool::create(view.get());
        controller->setBitmapTool(brush.get());
        view->rootCanvasLayer()->addSublayer(controller->canvasLayer());
    }
    ~CardSide() { controller->setBitmapTool(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    void reset()
    {
        undo()->disableUndoRegistration();
        card->fillBackgroundWithColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
        undo()->enableUndoRegistration();
        undo()->removeAllActions();
    }
    void paint()
    {
        undo()->beginUndoGrouping();
        stroke([&](plat::Point p) { return view->convertPointToView(p, nullptr); },
            [&](plat::Event* e) { view->mouseDown(e); });
        undo()->endUndoGrouping();
    }
    std::vector<uint8_t> bytes()
    {
        plat::Ref<BTCGBitmapLayer> layer
            = KXEditableImageNodeUnit::bitmapLayerForCGImage(plat::query<BTCGImage>(card->backgroundImage()));
        return layer
            ? std::vector<uint8_t>(layer->imageBytes(), layer->imageBytes() + layer->imageBytesPerRow() * kCardHeight)
            : std::vector<uint8_t>();
    }
};

// Paintkit's own host: a tool view over a white working bitmap.
struct ToolViewSide {
    plat::Ref<BTCGBitmapLayer> bitmap
        = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(kCardWidth, kCardHeight));
    plat::Ref<BTToolView> view = plat::make<BTToolView>(plat::Rect(0, 0, kCardWidth, kCardHeight));
    plat::Ref<BTBrushTool> brush = strokeBrush();

    ToolViewSide()
    {
        reset();
        view->setCurrentToolForceSwitch(brush.get(), false);
    }
    ~ToolViewSide() { view->setCurrentToolForceSwitch(nullptr, true); }
    void reset()
    {
        view->setCurrentToolForceSwitch(nullptr, true);
        std::memset(bitmap->mutableImageBytes(), 0xFF, size_t(bitmap->imageBytesPerRow()) * kCardHeight);
        view->setImageImageProperties(bitmap.get(), plat::Value());
        view->undoManager()->removeAllActions();
        view->setCurrentToolForceSwitch(brush.get(), false);
    }
    void paint()
    {
        // The tool view is not flipped: the card's y is the view's kCardHeight - y, so that both
        // sides put the pads on the same pixel centres.
        stroke(
            [&](plat::Point p) {
                return view->convertPointToView({ p.x, kCardHeight - p.y }, nullptr);
            },
            [&](plat::Event* e) { view->mouseDown(e); });
    }
    std::vector<uint8_t> bytes()
    {
        auto* work = plat::objectCast<BTCGBitmapLayer>(brush->workImage());
        return work
            ? std::vector<uint8_t>(work->imageBytes(), work->imageBytes() + work->imageBytesPerRow() * kCardHeight)
            : std::vector<uint8_t>();
    }
};

void BM_CardStroke(benchmark::State& state)
{
    plat::AutoreleasePool pool;
    CardSide side;
    for (auto _ : state) {
        state.PauseTiming();
        side.reset();
        state.ResumeTiming();
        side.paint();
    }
}

void BM_ToolViewStroke(benchmark::State& state)
{
    plat::AutoreleasePool pool;
    ToolViewSide side;
    for (auto _ : state) {
        state.PauseTiming();
        side.reset();
        state.ResumeTiming();
        side.paint();
    }
}

BENCHMARK(BM_ToolViewStroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardStroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void cardStrokeOnce()
{
    plat::AutoreleasePool pool;
    CardSide side;
    side.paint();
}

void toolViewStrokeOnce()
{
    plat::AutoreleasePool pool;
    ToolViewSide side;
    side.paint();
}

// Whether both sides leave the same bitmap (and how many bytes differ otherwise).
size_t differingStrokeBytes(bool* painted)
{
    plat::AutoreleasePool pool;
    CardSide card;
    ToolViewSide tool;
    const std::vector<uint8_t> white = tool.bytes();
    card.paint();
    tool.paint();
    const std::vector<uint8_t> a = card.bytes(), b = tool.bytes();
    *painted = b != white;
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    return differing;
}

} // namespace

int main(int argc, char** argv)
{
    // The grid settings read the user defaults: the benchmark's own, empty folder.
    setenv("QUOR_PREFERENCES_FOLDER", "/tmp/quor-edit-support-bench-preferences", 0);
    std::printf("Grid every %g points over %d x %d: pixels differing from Cairo alone: %zu\n", kSpacing, kWidth,
        kHeight, differingPixels());
    bool painted = false;
    const size_t differing = differingStrokeBytes(&painted);
    std::printf(
        "Stroke of %d drags over %d x %d: painted %s, bytes differing between the card and the tool view: %zu\n",
        kDrags, kCardWidth, kCardHeight, painted ? "yes" : "NO", differing);
    std::printf("Peak memory growth of one stroke: card %ld KiB, tool view %ld KiB\n",
        bench::peakGrowthKiB(cardStrokeOnce), bench::peakGrowthKiB(toolViewStrokeOnce));
    std::fflush(stdout);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    reporter.printRatio("BM_RenderGrid / BM_CairoGrid", "BM_RenderGrid", "BM_CairoGrid", 1.10);
    reporter.printRatio("BM_CardStroke / BM_ToolViewStroke", "BM_CardStroke", "BM_ToolViewStroke", 1.25);
    return 0;
}
