// Buttons and system controls drawn through the pipeline beside the same drawn directly (release
// build, under Xvfb, one run; each pair is checked to agree first, else the program exits with
// status 1 before timing anything; ratios through RatioReporter.h):
// - a 1280 × 800 card of 60 buttons of every type, 10 pressed, drawn through the renderer with
//   empty caches, then with warm caches, beside the same drawn with Cairo and Cairo glyphs
//   (tests/support/ButtonsScene.h's straight drawing; agreement as the buttons stack test's:
//   titles by the glyph agreement, the rest within 2);
// - 20 controls on a card through the system-view layer beside gtk_widget_draw of the same
//   widgets made directly (within 1);
// - 2,000 shape hit tests (fixed seed, over and around the four shape buttons of the buttons card)
//   beside cairo_in_fill of the placed paths (answers identical);
// - the peak memory of each pipeline side (VmHWM less the start, in a child process).
#include "bench/RatioReporter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectShapeHitTester.h"
#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/ButtonsScene.h"
#include "tests/support/CardRendering.h"
#include "tests/support/PixelAgreement.h"

#include <cairo.h>
#include <cstdio>
#include <random>

namespace {

using namespace buttonscene;

const plat::Size kBigCard { 1280, 800 };
constexpr size_t kButtons = 60, kPressed = 10, kControls = 20, kHitPoints = 2000;

struct Scene {
    plat::Ref<KXDocumentStoring> document;
    KXCard* card = nullptr;
    std::vector<SceneItem> items;
};

// A document whose first card holds `items`, the pressed ones highlighted as in the player.
Scene makeScene(std::vector<SceneItem> items, plat::Size size)
{
    Scene scene;
    scene.document = plat::make<KXDocumentStoring>();
    scene.document->setFileType(KXDocumentType);
    scene.items = std::move(items);
    buildButtonsCard(scene.document->stack(), scene.items, size);
    scene.card = plat::objectCast<KXCard>(scene.document->stack()->quorChildAtIndex(0));
    if (!scene.card) return scene;
    const auto& children = scene.card->quorChildren();
    for (size_t i = 0; i < children.size() && i < scene.items.size(); ++i)
        if (scene.items[i].pressed)
            if (auto* mode = plat::query<KXSystemButtonInteractiveModeAttributes>(children[i].get()))
                mode->setQuorHighlightedInInteractiveMode(true);
    return scene;
}

std::vector<SceneItem> controlItems()
{
    std::vector<SceneItem> items;
    const SceneItem::Kind kinds[] = { SceneItem::PushButton, SceneItem::SquareButton, SceneItem::TextField,
        SceneItem::Box, SceneItem::ImageWell };
    for (size_t i = 0; i < kControls; ++i) {
        const SceneItem::Kind kind = kinds[i % std::size(kinds)];
        SceneItem item { kind, "Control " + std::to_string(i + 1),
            { 10 + double(i % 5) * 250, 10 + double(i / 5) * 190, kind == SceneItem::TextField ? 160.0 : 200.0,
                kind == SceneItem::TextField        ? 22.0
                    : kind == SceneItem::PushButton ? 29.0
                                                    : 150.0 },
            "", kind == SceneItem::ImageWell ? "" : "Control" };
        items.push_back(item);
    }
    return items;
}

Scene& buttonsScene()
{
    static Scene scene = makeScene(buttonGrid(kButtons, kPressed, kBigCard), kBigCard);
    return scene;
}

Scene& controlsScene()
{
    static Scene scene = makeScene(controlItems(), kBigCard);
    return scene;
}

// The hit points and the shape buttons of the buttons card, with their cairo paths.
struct HitScene {
    std::vector<SceneItem> shapes;
    std::vector<plat::Ref<KXNode>> buttons;
    std::vector<plat::Ref<KXButtonObjectShapeHitTester>> testers;
    std::vector<cairo_path_t*> paths;
    std::vector<plat::Point> points;
    cairo_t* cr = nullptr;
};

HitScene& hitScene()
{
    static HitScene scene = [] {
        HitScene s;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        s.cr = cairo_create(surface);
        cairo_surface_destroy(surface);
        for (const SceneItem& item : sceneItems()) {
            if (item.kind != SceneItem::ShapeButton) continue;
            s.shapes.push_back(item);
            s.buttons.push_back(makeSceneObject(item));
            s.testers.push_back(plat::make<KXButtonObjectShapeHitTester>(s.buttons.back().get()));
            cairo_new_path(s.cr);
            appendPlacedShapePath(s.cr, item);
            s.paths.push_back(cairo_copy_path(s.cr));
        }
        // Over and around the shapes: their row of the card, 10 points beyond each side.
        std::mt19937 random(20260515);
        std::uniform_real_distribution<double> x(10, 610), y(140, 250);
        for (size_t i = 0; i < kHitPoints; ++i) s.points.push_back({ x(random), y(random) });
        return s;
    }();
    return scene;
}

// Whether any shape's tester (ours) or placed path (Cairo) holds the point.
bool oursHit(HitScene& s, plat::Point p)
{
    for (auto& tester : s.testers)
        if (tester->hitTestUserPoint(p)) return true;
    return false;
}

bool cairoHit(HitScene& s, plat::Point p)
{
    for (cairo_path_t* path : s.paths) {
        cairo_new_path(s.cr);
        cairo_append_path(s.cr, path);
        if (cairo_in_fill(s.cr, p.x, p.y)) return true;
    }
    return false;
}

plat::Ref<plat::BitmapContext> oursCold(Scene& scene)
{
    auto delegate = plat::make<testsupport::CountingRenderDelegate>();
    return testsupport::CardRendering(scene.card).draw(delegate.get());
}

void BM_ButtonsCardOursEmptyCaches(benchmark::State& state)
{
    Scene& scene = buttonsScene();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(oursCold(scene).get());
    }
}

void BM_ButtonsCardOursWarmCaches(benchmark::State& state)
{
    Scene& scene = buttonsScene();
    testsupport::CardRendering rendering(scene.card);
    auto delegate = plat::make<testsupport::CountingRenderDelegate>();
    rendering.draw(delegate.get());
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(rendering.draw(delegate.get()).get());
    }
}

void BM_ButtonsCardDirect(benchmark::State& state)
{
    Scene& scene = buttonsScene();
    for (auto _ : state) benchmark::DoNotOptimize(ButtonsReference().drawItems(scene.items, kBigCard).get());
}

void BM_ControlsOurs(benchmark::State& state)
{
    Scene& scene = controlsScene();
    testsupport::CardRendering rendering(scene.card);
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(rendering.draw().get());
    }
}

void BM_ControlsDirect(benchmark::State& state)
{
    Scene& scene = controlsScene();
    for (auto _ : state) benchmark::DoNotOptimize(ButtonsReference().drawItems(scene.items, kBigCard).get());
}

void BM_HitTestsOurs(benchmark::State& state)
{
    HitScene& s = hitScene();
    for (auto _ : state) {
        size_t hits = 0;
        for (plat::Point p : s.points) hits += oursHit(s, p);
        benchmark::DoNotOptimize(hits);
    }
}

void BM_HitTestsCairo(benchmark::State& state)
{
    HitScene& s = hitScene();
    for (auto _ : state) {
        size_t hits = 0;
        for (plat::Point p : s.points) hits += cairoHit(s, p);
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_ButtonsCardOursEmptyCaches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ButtonsCardOursWarmCaches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ButtonsCardDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlsOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestsOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTestsCairo)->Unit(benchmark::kMicrosecond);

// Pixels within `tolerance` per channel.
int largestDifference(plat::BitmapContext& a, plat::BitmapContext& b)
{
    if (a.width() != b.width() || a.height() != b.height()) return 256;
    const auto* p = static_cast<const uint8_t*>(a.data());
    const auto* q = static_cast<const uint8_t*>(b.data());
    int largest = 0;
    for (size_t i = 0; i < a.bytesPerRow() * a.height(); ++i)
        largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    return largest;
}

// The pairs agree before anything is timed; false with the reason printed.
bool pairsAgree()
{
    HitScene& s = hitScene();
    // Cairo tests points on its 1/256 grid and counts a point on an edge as inside: within that
    // distance of an edge its answer says nothing about the exact path, and such points are not
    // compared (they are still timed).
    auto nearAnEdge = [&](plat::Point p) {
        const double d = 1.0 / 256;
        const bool here = cairoHit(s, p);
        for (plat::Point q : { plat::Point { p.x - d, p.y }, plat::Point { p.x + d, p.y }, plat::Point { p.x, p.y - d },
                 plat::Point { p.x, p.y + d } })
            if (cairoHit(s, q) != here) return true;
        return false;
    };
    for (size_t i = 0; i < s.points.size(); ++i)
        if (oursHit(s, s.points[i]) != cairoHit(s, s.points[i]) && !nearAnEdge(s.points[i])) {
            std::fprintf(
                stderr, "hit tests: point %zu (%g, %g) answers differently\n", i, s.points[i].x, s.points[i].y);
            return false;
        }
    Scene& buttons = buttonsScene();
    plat::Ref<plat::BitmapContext> ours = oursCold(buttons);
    plat::Ref<plat::BitmapContext> direct = ButtonsReference().drawItems(buttons.items, kBigCard);
    if (!ours || !direct) {
        std::fprintf(stderr, "buttons card: not drawn\n");
        return false;
    }
    const size_t bytes = ours->bytesPerRow() * ours->height();
    const quortest::PixelAgreement agreement
        = quortest::comparePixels({ static_cast<const uint8_t*>(ours->data()), bytes },
            { static_cast<const uint8_t*>(direct->data()), bytes }, 0xffffffff);
    if (!agreement.agrees) {
        std::fprintf(stderr, "buttons card: %s\n", agreement.describe().c_str());
        return false;
    }
    Scene& controls = controlsScene();
    plat::Ref<plat::BitmapContext> ourControls = testsupport::CardRendering(controls.card).draw();
    plat::Ref<plat::BitmapContext> directControls = ButtonsReference().drawItems(controls.items, kBigCard);
    const int difference = ourControls && directControls ? largestDifference(*ourControls, *directControls) : 256;
    if (difference > 1) {
        std::fprintf(stderr, "controls: pixels differ by %d\n", difference);
        return false;
    }
    return true;
}

void drawButtonsCold() { oursCold(buttonsScene()); }
void drawButtonsDirect() { ButtonsReference().drawItems(buttonsScene().items, kBigCard); }

} // namespace

int main(int argc, char** argv)
{
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "button_bench: needs a display (run it under xvfb-run)\n");
        return 1;
    }
    if (!pairsAgree()) return 1;
    const long oursPeak = bench::peakGrowthKiB(drawButtonsCold);
    const long directPeak = bench::peakGrowthKiB(drawButtonsDirect);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 1, false)) return 1;
    reporter.printRatio(
        "buttons card, empty caches / direct", "BM_ButtonsCardOursEmptyCaches", "BM_ButtonsCardDirect", 1.3);
    reporter.printRatio(
        "buttons card, warm caches / direct", "BM_ButtonsCardOursWarmCaches", "BM_ButtonsCardDirect", 0.3);
    reporter.printRatio("controls / gtk_widget_draw", "BM_ControlsOurs", "BM_ControlsDirect", 1.2);
    reporter.printRatio("shape hit tests / cairo_in_fill", "BM_HitTestsOurs", "BM_HitTestsCairo", 1.5);
    std::printf("peak memory growth, buttons card: ours %ld KiB, direct %ld KiB\n", oursPeak, directPeak);
    return 0;
}
