// The card view's display pass of the card of RenderBench (1280 × 800, 45 gradient-filled shapes
// and 5 pictures, some with shadows or translucent), its drawing called directly into a flipped
// bitmap of the card's size as a window's display pass calls it (the copy to X is left out):
//   CardDirect:        the same objects drawn straight with the graphics layer (the yardstick);
//   ViewFirstPass:     a full pass of a new card view on a card built anew (both made outside
//                      the timing): its renderer lists, delegate and cache controller are made
//                      and every cache is drawn on the way (goal: at most 1.35 × CardDirect);
//   NewViewPass:       a full pass of a new view on the card the other views show (its caches,
//                      held by the card's layers, are mostly there already);
//   ViewWarmPass:      a full pass of a view that has drawn the card before (goal: at most
//                      0.1 × CardDirect);
//   ViewAfterMove:     one shape moves 10 points (back and forth) and the rectangle the view
//                      reports for the change is drawn again (goal: at most 0.1 × a full pass);
//   ViewCapturingPass: a full warm pass of a view with one capture consumer registered, which
//                      composes a frame and sends it (goal: at most 1.5 × ViewWarmPass).
// The pictures are checked equal to the direct drawing (within 2 per channel, a few antialiased
// edge pixels aside, as RenderBench allows) before anything is timed. The program ends with the
// peak resident set; run one benchmark alone (--benchmark_filter) for the peak of that case.
#include "bench/CardScene.h"
#include "bench/RatioReporter.h"
#include "deckcore/canvas/KXCardView.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScreenMetrics.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

using namespace plat;
using namespace cardbench;

namespace {

const Rect kCardBounds { 0, 0, kCardWidth, kCardHeight };
constexpr size_t kMovedObject = 17;

// Keeps the rectangles the view reports for redrawing instead of marking a surface.
class BenchCardView : public KXCardView {
    QUOR_OBJECT(BenchCardView, KXCardView)
public:
    void setNeedsDisplayInRectInViewLayer(Rect rect, bool inViewLayer) override
    {
        // What the view marks, and a window redraws: grown by 1.05 window units, whole pixels.
        const Size grow = convertSizeFromView({ 1.05, 1.05 }, nullptr);
        rect = rectIntegral(rectInset(rect, -std::fabs(grow.width), -std::fabs(grow.height)));
        if (inViewLayer) reported = reported.isEmpty() ? rect : rectUnion(reported, rect);
        KXCardView::setNeedsDisplayInRectInViewLayer(rect, inViewLayer);
    }
    Rect takeReported()
    {
        Rect rect = reported;
        reported = {};
        return rect;
    }
    Rect reported;
};

class BenchConsumer : public Object, public KXCapturingConsumer {
    QUOR_OBJECT(BenchConsumer, Object)
public:
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource*, CVEPixelBuffer*, double) override { ++frames; }
    size_t frames = 0;
};

CardScene* cardScene = nullptr;
CardDirect* cardDirect = nullptr;

std::vector<CardObjectLayout>* cardLayoutsInUse = nullptr;
std::vector<Ref<KXNewMedia>>* cardPictures = nullptr;

Ref<BenchCardView> newView(KXCard* card)
{
    auto view = make<BenchCardView>();
    view->initWithFrame(kCardBounds);
    view->setCard(card);
    return view;
}

// What a window's display pass does for `rect`: the view's pixels there are cleared and the view
// draws them, in the flipped context of the card.
void displayPass(KXCardView* view, BitmapContext* context, Rect rect)
{
    CurrentGraphicsContextScope scope(context);
    setCurrentGraphicsContextFlipped(true);
    context->saveGState();
    context->clipToRect(rect);
    context->clearRect(rect);
    view->drawQuartzRect(rect);
    context->restoreGState();
}

// Moves the shape by `dx` and answers the rectangle the view reported for the change.
Rect moveShape(BenchCardView* view, double dx)
{
    auto* geometry = query<KXMutableGeometryAttributes>(cardScene->objects[kMovedObject].get());
    geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), dx, 0));
    return view->takeReported();
}

Ref<BenchCardView> warmView, capturingView;
Ref<BenchConsumer> consumer;

void BM_CardDirect(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        AutoreleasePool pool;
        context->clearRect(kCardBounds);
        cardDirect->draw(context.get());
    }
}

void BM_ViewFirstPass(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        state.PauseTiming();
        {
            AutoreleasePool pool;
            auto fresh = std::make_unique<CardScene>(*cardLayoutsInUse, *cardPictures);
            Ref<BenchCardView> view = newView(fresh->card.get());
            state.ResumeTiming();
            displayPass(view.get(), context.get(), kCardBounds);
            state.PauseTiming();
            view->setCard(nullptr);
        }
        state.ResumeTiming();
    }
}

// A new view (and so a new cache controller) on the card the other views have drawn: the caches
// live in the card's render layers, so this pass finds most of them made.
void BM_NewViewPass(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        state.PauseTiming();
        {
            AutoreleasePool pool;
            Ref<BenchCardView> view = newView(cardScene->card.get());
            state.ResumeTiming();
            displayPass(view.get(), context.get(), kCardBounds);
            state.PauseTiming();
            view->setCard(nullptr);
        }
        state.ResumeTiming();
    }
}

void BM_ViewWarmPass(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        AutoreleasePool pool;
        displayPass(warmView.get(), context.get(), kCardBounds);
    }
}

void BM_ViewAfterMove(benchmark::State& state)
{
    auto context = flippedBitmap();
    displayPass(warmView.get(), context.get(), kCardBounds);
    double step = 10;
    for (auto _ : state) {
        AutoreleasePool pool;
        displayPass(warmView.get(), context.get(), moveShape(warmView.get(), step));
        step = -step;
    }
    // Back where it was when the count of iterations is odd.
    if (step < 0) displayPass(warmView.get(), context.get(), moveShape(warmView.get(), step));
}

void BM_ViewCapturingPass(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        AutoreleasePool pool;
        displayPass(capturingView.get(), context.get(), kCardBounds);
    }
}

struct Comparison {
    int largest;
    size_t beyond;
    bool acceptable() const { return largest <= kCardEdgeTolerance && beyond <= kCardEdgePixels; }
};

Comparison compare(BitmapContext* expected, BitmapContext* drawn)
{
    return { largestDifference(expected, drawn), pixelsBeyond(expected, drawn, kCardTolerance) };
}

// Draws the card every way and compares with the direct drawing; false (with the reason) when
// a picture differs. Leaves the warm view and the capturing view drawn once.
bool checkPictures()
{
    auto direct = flippedBitmap(), first = flippedBitmap(), warm = flippedBitmap(), after = flippedBitmap(),
         captured = flippedBitmap();
    cardDirect->draw(direct.get());
    const long directPeak = peakResidentKiB();
    displayPass(warmView.get(), first.get(), kCardBounds);
    const long firstPeak = peakResidentKiB();
    displayPass(warmView.get(), warm.get(), kCardBounds);
    const Comparison firstPass = compare(direct.get(), first.get()), warmPass = compare(direct.get(), warm.get());

    const Rect reported = moveShape(warmView.get(), 10);
    displayPass(warmView.get(), warm.get(), reported);
    cardDirect->draw(after.get(), 10, kMovedObject);
    const Comparison moved = compare(after.get(), warm.get());
    displayPass(warmView.get(), warm.get(), moveShape(warmView.get(), -10));

    capturingView->startCapturingForConsumer(consumer.get());
    displayPass(capturingView.get(), captured.get(), kCardBounds);
    displayPass(capturingView.get(), captured.get(), kCardBounds);
    const Comparison capturing = compare(direct.get(), captured.get());
    const long capturingPeak = peakResidentKiB();

    std::printf("card view of %d objects: largest pixel difference from direct drawing (pixels beyond %d): first "
                "pass %d (%zu), warm pass %d (%zu), after a move %d (%zu), capturing %d (%zu); %zu frames sent; "
                "reported rectangle after the move %.0f × %.0f\n",
        kCardObjects, kCardTolerance, firstPass.largest, firstPass.beyond, warmPass.largest, warmPass.beyond,
        moved.largest, moved.beyond, capturing.largest, capturing.beyond, consumer->frames, reported.size.width,
        reported.size.height);
    std::printf("peak resident set: after direct drawing %ld KiB, after a view's first pass %ld KiB, after a "
                "capturing view's passes %ld KiB\n",
        directPeak, firstPeak, capturingPeak);
    if (reported.isEmpty() || !firstPass.acceptable() || !warmPass.acceptable() || !moved.acceptable()
        || !capturing.acceptable() || consumer->frames == 0) {
        std::fprintf(stderr, "the card view's picture differs from direct drawing: not timed\n");
        return false;
    }
    return true;
}

} // namespace

QUOR_DEFINE_CLASS(BenchCardView, "CardViewBenchCardView")
QUOR_DEFINE_CLASS(BenchConsumer, "CardViewBenchConsumer", [](Class& c) { c.adopt(KXCapturingConsumer::protocol()); })

int main(int argc, char** argv)
{
    AutoreleasePool pool;
    setScreenMetricsProvider([] { return ScreenMetrics { { { 0, 0, 1440, 900 } }, 1 }; });
    std::vector<CardObjectLayout> layouts = cardLayouts();
    std::vector<Ref<KXNewMedia>> pictures = cardPictureMedia();
    CardScene card(layouts, pictures);
    CardDirect yardstick(layouts, pictures);
    cardScene = &card;
    cardDirect = &yardstick;
    cardLayoutsInUse = &layouts;
    cardPictures = &pictures;
    warmView = newView(card.card.get());
    capturingView = newView(card.card.get());
    consumer = make<BenchConsumer>();
    if (!checkPictures()) return 1;

    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> benchmarks[] = { { "CardDirect", BM_CardDirect },
        { "ViewFirstPass", BM_ViewFirstPass }, { "NewViewPass", BM_NewViewPass }, { "ViewWarmPass", BM_ViewWarmPass },
        { "ViewAfterMove", BM_ViewAfterMove }, { "ViewCapturingPass", BM_ViewCapturingPass } };
    for (auto [name, function] : benchmarks)
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    std::fflush(stdout);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    const double direct = reporter.time("CardDirect"), first = reporter.time("ViewFirstPass"),
                 warm = reporter.time("ViewWarmPass");
    if (direct > 0 && first > 0) std::printf("ViewFirstPass / CardDirect: %.3f (goal: at most 1.35)\n", first / direct);
    if (direct > 0 && warm > 0) std::printf("ViewWarmPass / CardDirect: %.3f (goal: at most 0.10)\n", warm / direct);
    if (const double moved = reporter.time("ViewAfterMove"); moved > 0 && first > 0 && warm > 0)
        std::printf("ViewAfterMove / ViewFirstPass: %.3f (goal: at most 0.10); ViewAfterMove / ViewWarmPass: %.3f\n",
            moved / first, moved / warm);
    if (const double fresh = reporter.time("NewViewPass"); fresh > 0 && direct > 0)
        std::printf("NewViewPass / CardDirect: %.3f\n", fresh / direct);
    if (const double capturing = reporter.time("ViewCapturingPass"); capturing > 0 && warm > 0)
        std::printf("ViewCapturingPass / ViewWarmPass: %.3f (goal: at most 1.50)\n", capturing / warm);
    std::printf("peak resident set: %ld KiB\n", peakResidentKiB());
    capturingView->stopCapturingForConsumer(consumer.get());
    warmView = nullptr;
    capturingView = nullptr;
    return 0;
}
