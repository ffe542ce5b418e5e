// The bitmap outline tracer against libpotrace on one 2048 × 2048 bitmap of discs, rings,
// text-like strokes (bars and arcs) and 5 % noise (tests/support/TraceBitmaps.h).
//
// First the work is checked equal, as the tracer's tests check it: as many exact outlines as
// potrace paths, paired by area, sense and centre, potrace's polygon never larger than the exact
// outline; the OBDist and OBAngle points on the exact outlines, the OBBestFit_Float vertices
// within 1 of them. Then, medians of 5, each input made beforehand:
//   - OBExact: the tracer made on the bitmap (its run table) and initializeAlgorithm, against
//     potrace_trace (turdsize 0, turnpolicy black, alphamax 0, no curve optimisation). Goal: at
//     most 1.0×.
//   - OBBestFit_Float at tolerance 1, reported with its point count beside potrace's vertices.
// The peak memory (VmHWM) each trace adds is measured before anything else is traced, each trace in
// a child process of its own.
#include "bench/RatioReporter.h"
#include "tests/support/TraceBitmaps.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kSide = 2048;

const tracebitmaps::Bitmap& bitmap()
{
    static const tracebitmaps::Bitmap made
        = tracebitmaps::makeBitmap(kSide, kSide, tracebitmaps::Everything, 2048, 0.05);
    return made;
}

const tracebitmaps::PotraceBitmap& potraceBitmap()
{
    static const tracebitmaps::PotraceBitmap made(bitmap());
    return made;
}

size_t traceOurs(SmoothingType type, float tolerance)
{
    const tracebitmaps::Bitmap& b = bitmap();
    Lines lines(b.pixels.data(), b.width, b.height, 128, type, tolerance);
    lines.initializeAlgorithm();
    return lines.getOutlines().size();
}

void BM_Exact(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(traceOurs(SmoothingType::OBExact, 0));
}

void BM_Potrace(benchmark::State& state)
{
    for (auto _ : state) {
        tracebitmaps::PotraceResult result(potraceBitmap());
        benchmark::DoNotOptimize(result.state);
    }
}

void BM_BestFitFloat(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(traceOurs(SmoothingType::OBBestFit_Float, 1.0f));
}

void exactOnce() { benchmark::DoNotOptimize(traceOurs(SmoothingType::OBExact, 0)); }
void potraceOnce()
{
    tracebitmaps::PotraceResult result(potraceBitmap());
    benchmark::DoNotOptimize(result.state);
}
void bestFitOnce() { benchmark::DoNotOptimize(traceOurs(SmoothingType::OBBestFit_Float, 1.0f)); }

bool check(const char* what, const std::string& failure)
{
    std::printf("%-52s %s\n", what, failure.empty() ? "yes" : failure.c_str());
    return failure.empty();
}

} // namespace

int main(int argc, char** argv)
{
    const tracebitmaps::Bitmap& b = bitmap();
    potraceBitmap();
    // Before anything is traced here, so that each child starts from the inputs alone.
    const long exactPeak = bench::peakGrowthKiB(exactOnce), potracePeak = bench::peakGrowthKiB(potraceOnce),
               bestFitPeak = bench::peakGrowthKiB(bestFitOnce);
    const std::vector<Outline> exact = tracebitmaps::trace(b, SmoothingType::OBExact, 0);
    const std::vector<Outline> fitted = tracebitmaps::trace(b, SmoothingType::OBBestFit_Float, 1.0f);
    size_t potracePaths = 0, potraceVertices = 0;
    bool same;
    {
        tracebitmaps::PotraceResult potrace(potraceBitmap());
        potracePaths = potrace.pathCount();
        potraceVertices = potrace.vertexCount();
        same = check("outlines pair with potrace's paths:", tracebitmaps::compareWithPotrace(exact, potrace, b.height));
    }
    same &= check("OBDist points on the exact outlines:",
        tracebitmaps::pointsLieOnOutlines(tracebitmaps::trace(b, SmoothingType::OBDist, 1.0f), exact));
    same &= check("OBAngle points on the exact outlines:",
        tracebitmaps::pointsLieOnOutlines(tracebitmaps::trace(b, SmoothingType::OBAngle, 0.5f), exact));
    same &= check(
        "OBBestFit_Float vertices within 1 of them:", tracebitmaps::verticesLieNearOutlines(fitted, exact, 1.0001));
    std::printf("outlines %zu, potrace paths %zu\n", exact.size(), potracePaths);
    std::printf("points: OBExact %zu, OBBestFit_Float (tolerance 1) %zu, potrace polygon vertices %zu\n",
        tracebitmaps::pointCount(exact), tracebitmaps::pointCount(fitted), potraceVertices);
    if (!same) {
        std::printf("the traces differ: no timing\n");
        return 1;
    }

    benchmark::RegisterBenchmark("OBExact", BM_Exact)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("potrace_trace", BM_Potrace)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OBBestFit_Float", BM_BestFitFloat)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("OBExact / potrace_trace", "OBExact", "potrace_trace", 1.0);
    if (reporter.time("potrace_trace") > 0)
        std::printf("OBBestFit_Float / potrace_trace: %.3f (reported)\n",
            reporter.time("OBBestFit_Float") / reporter.time("potrace_trace"));
    std::printf("peak memory added: OBExact %ld KiB, potrace_trace %ld KiB, OBBestFit_Float %ld KiB (inputs %ld KiB)\n",
        exactPeak, potracePeak, bestFitPeak,
        long((b.pixels.size() + potraceBitmap().words.size() * sizeof(potrace_word)) / 1024));
    return 0;
}
