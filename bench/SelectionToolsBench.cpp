// The magic wand on a large picture: a click at tolerance 0.1 on a 4000 × 3000 photo-like
// working bitmap (fixed seed), against the yardstick of a scanline flood fill with the same
// colour matching into a one-byte mask.
#include "tests/paintkit/SelectionTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kTolerance = 0.1;
const plat::Point kSeed(1700.5, 1200.5);

BTCGBitmapLayer* picture()
{
    static plat::Ref<BTCGBitmapLayer> layer = seltest::photo(kWidth, kHeight, 7);
    return layer.get();
}

void BM_FloodFillIntoMask(benchmark::State& state)
{
    BTCGBitmapLayer* layer = picture();
    size_t selected = 0;
    for (auto _ : state) {
        seltest::Mask mask = seltest::floodMask(*layer, kSeed, kTolerance);
        selected = mask.count();
        benchmark::DoNotOptimize(selected);
    }
    state.counters["pixels"] = double(selected);
}
BENCHMARK(BM_FloodFillIntoMask)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
