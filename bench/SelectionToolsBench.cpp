// The magic wand on a large picture: a click at tolerance 0.1 on a 4000 × 3000 photo-like
// working bitmap (fixed seed), against the yardstick of a scanline flood fill with the same
// colour matching into a one-byte mask.
//
// First the work is checked equal: the outline of a Shift click (the pixels' staircase), filled
// even-odd at pixel centres, is the flood's mask. Then, medians of 5:
//   - wand_click: the plain click from mouse-down to the smoothed outline, the bitmap handed to
//     the wand as its work image (raw, default layout: no copy is drawn). Goal: at most 2× the
//     flood.
//   - contour_trace: the tracer alone on the same bytes, reported.
// The peak memory (VmHWM) one click adds beyond the picture is measured in a child process of its
// own before anything else runs. Goal: at most one byte per pixel plus the outline's own size.
#include "basekit/graphics/CGEBitmapContour.h"
#include "bench/RatioReporter.h"
#include "paintkit/selection/BTCreateMagicWandSelectionTool.h"
#include "platform/ui/View.h"
#include "tests/paintkit/SelectionTestSupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kTolerance = 0.1;
const plat::Point kSeed(1700.5, 1200.5);

BTCGBitmapLayer* picture()
{
    static plat::Ref<BTCGBitmapLayer> layer = seltest::photo(kWidth, kHeight, 7);
    return layer.get();
}

// A wand working on the picture for a host that keeps each outline it reports.
struct Wand {
    plat::Ref<plat::View> view = plat::View::create(plat::Rect(0, 0, kWidth, kHeight));
    plat::Ref<BTCreateMagicWandSelectionTool> tool = plat::make<BTCreateMagicWandSelectionTool>();
    seltest::RecordingHost host;
    plat::Ref<plat::Path> outline;

    Wand()
    {
        host.undo = nullptr;
        host.onDidUpdate = [this](const std::string& key) {
            if (key == "selectionPath") outline = plat::Ref<plat::Path>(tool->selectionPath());
        };
        tool->setTolerance(kTolerance);
        (void)tool->setWorkImage(picture());
        (void)tool->activateWithDelegateInView(&host, view.get());
    }
    ~Wand() { tool->deactivate(); }
    plat::Path* click(uint64_t flags)
    {
        plat::Event::Fields f;
        f.type = plat::EventType::LeftMouseDown;
        f.locationInWindow = kSeed;
        f.modifierFlags = flags;
        f.clickCount = 1;
        outline = nullptr;
        host.calls.clear();
        tool->mouseDown(plat::Event::create(f).get());
        return outline.get();
    }
};

Wand& wand()
{
    static Wand made;
    return made;
}

size_t traceAlone()
{
    BTCGBitmapLayer* layer = picture();
    auto path = plat::MutablePath::create();
    CGEPathAddPathsFromARGB8888PremultipliedBitmap(path.get(), nullptr, layer->imageBytes(), kWidth, kHeight,
        layer->imageBytesPerRow(), kSeed.x, kSeed.y, kTolerance, 1, kCGEBitmapPathIgnoreAlpha, nullptr);
    return path->elements().size();
}

void BM_WandClick(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(wand().click(0));
}

void BM_Flood(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(seltest::floodMask(*picture(), kSeed, kTolerance).count());
}

void BM_TraceAlone(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(traceAlone());
}

void clickOnce() { benchmark::DoNotOptimize(wand().click(0)); }

} // namespace

int main(int argc, char** argv)
{
    picture();
    // Before anything is traced here, so that the child starts from the picture alone.
    const long clickPeak = bench::peakGrowthKiB(clickOnce);

    const seltest::Mask flood = seltest::floodMask(*picture(), kSeed, kTolerance);
    plat::Ref<plat::Path> staircase(wand().click(0x20000)); // Shift
    const seltest::Mask traced = seltest::maskOfPath(staircase.get(), kWidth, kHeight, plat::FillRule::EvenOdd);
    const bool same = staircase && traced == flood;
    std::printf("%-52s %s\n", "Shift outline filled even-odd is the flood's mask:", same ? "yes" : "no");
    std::printf("selected pixels %zu of %d\n", flood.count(), kWidth * kHeight);
    if (!same) {
        for (const std::string& at : seltest::differences(traced, flood)) std::printf("  differs at %s\n", at.c_str());
        std::printf("the selections differ: no timing\n");
        return 1;
    }
    plat::Ref<plat::Path> smoothed(wand().click(0));
    const size_t elements = smoothed ? smoothed->elements().size() : 0;
    // An element at most: its kind and three points.
    const long outlineKiB = long(elements * sizeof(plat::PathElement) / 1024);

    benchmark::RegisterBenchmark("wand_click", BM_WandClick)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("flood_into_mask", BM_Flood)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("contour_trace", BM_TraceAlone)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("wand_click / flood_into_mask", "wand_click", "flood_into_mask", 2.0);
    if (reporter.time("flood_into_mask") > 0)
        std::printf("contour_trace / flood_into_mask: %.3f (reported)\n",
            reporter.time("contour_trace") / reporter.time("flood_into_mask"));
    const long pixelsKiB = long(kWidth) * kHeight / 1024;
    std::printf("peak memory added by a click: %ld KiB (goal: at most %ld KiB, a byte per pixel %ld + outline %ld; "
                "picture %ld KiB)\n",
        clickPeak, pixelsKiB + outlineKiB, pixelsKiB, outlineKiB, long(picture()->imageBytesPerRow()) * kHeight / 1024);
    return 0;
}
