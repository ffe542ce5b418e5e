// Image undo on a large picture: snapshotting and restoring a 256 × 256 change in a 4096 × 4096
// working bitmap, against a plain memcpy of the same rows (the least any snapshot costs).
//
// Goal: each within 3× the memcpy. The program first checks that a restore gives back exactly
// the pixels of the snapshot, then runs the benchmarks and prints the ratios.
#include "bench/RatioReporter.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using plat::Rect;
using plat::Ref;

namespace {

constexpr int kSide = 4096;
const Rect kChange(1000, 1200, 256, 256);

// Records nothing: the benchmark calls the action itself.
struct NoHistory : BTImageUndoerDelegate {
    plat::Object* prepareUndoForImageUndoerWithInvocationTarget(plat::Object*, plat::Object*) override
    {
        return nullptr;
    }
};

Ref<BTCGBitmapLayer> makeLayer()
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(kSide, kSide));
    layer->beginRawEditing();
    uint8_t* bytes = layer->mutableImageBytes();
    // Opaque pixels (A, R, G, B) of varied colours: valid premultiplied values.
    for (size_t i = 0; i < layer->imageBytesPerRow() * kSide; ++i) bytes[i] = i % 4 == 0 ? 255 : uint8_t(i * 31 + 7);
    layer->endRawEditing();
    return layer;
}

void BM_Memcpy(benchmark::State& state)
{
    auto layer = makeLayer();
    const size_t rowBytes = 256 * 4, stride = layer->imageBytesPerRow();
    std::vector<uint8_t> out(BTWorkingBitmapBytesPerRow(256) * 256);
    for (auto _ : state) {
        const uint8_t* src = layer->imageBytes() + size_t(kSide - 1200 - 256) * stride + 1000 * 4;
        for (size_t row = 0; row < 256; ++row)
            std::memcpy(out.data() + row * BTWorkingBitmapBytesPerRow(256), src + row * stride, rowBytes);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Snapshot(benchmark::State& state)
{
    auto layer = makeLayer();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        Ref<BTCGImageObject> snapshot = BTMutableCGImageUndoer::copyRectFromImage(kChange, *layer);
        benchmark::DoNotOptimize(snapshot.get());
    }
}

void BM_Restore(benchmark::State& state)
{
    auto layer = makeLayer();
    NoHistory delegate;
    auto undoer = BTMutableCGImageUndoer::undoerWithImageDelegate(layer.get(), &delegate);
    Ref<BTCGImageObject> snapshot = BTMutableCGImageUndoer::copyRectFromImage(kChange, *layer);
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        undoer->replaceRectWithImage(kChange, snapshot);
        benchmark::DoNotOptimize(layer->imageBytes());
    }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Restore)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

// A restore over changed pixels gives back the snapshot's bytes.
bool restoreIsExact()
{
    plat::AutoreleasePool pool;
    auto layer = makeLayer();
    NoHistory delegate;
    auto undoer = BTMutableCGImageUndoer::undoerWithImageDelegate(layer.get(), &delegate);
    std::vector<uint8_t> before(layer->imageBytes(), layer->imageBytes() + layer->imageBytesPerRow() * kSide);
    Ref<BTCGImageObject> snapshot = BTMutableCGImageUndoer::copyRectFromImage(kChange, *layer);
    layer->beginCGEditing();
    layer->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    layer->imageCGContext()->fillRect(kChange);
    layer->endCGEditing();
    undoer->replaceRectWithImage(kChange, snapshot);
    return std::memcmp(before.data(), layer->imageBytes(), before.size()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool exact = restoreIsExact();
    std::printf("Restore gives back the exact pixels: %s\n", exact ? "yes" : "NO");
    std::fflush(stdout);
    if (!exact) return 1; // a restore that loses pixels does less than the copy it is timed against
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    double copy = reporter.time("BM_Memcpy");
    if (copy > 0)
        for (const char* name : { "BM_Snapshot", "BM_Restore" })
            if (double t = reporter.time(name); t > 0)
                std::printf("%s / BM_Memcpy: %.3f (goal: at most 3.00)\n", name, t / copy);
    return 0;
}
