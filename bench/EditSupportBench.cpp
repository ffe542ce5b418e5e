// Editor support: drawing the editing grid with KXRenderGrid (lines every 8 points over a
// 1920 × 1080 card, into a bitmap context through our graphics layer) against Cairo stroking the
// same one-pixel lines on the same pixel centres into an image surface.
//
// Goal: KXRenderGrid costs at most 10% more than Cairo alone. The program first draws the grid
// both ways and reports how many pixels differ (none should), then runs the benchmarks and
// prints the ratio.
#include "bench/RatioReporter.h"
#include "deckcore/editor/KXRenderGrid.h"
#include "deckcore/model/KXGridSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    // The grid settings read the user defaults: the benchmark's own, empty folder.
    setenv("QUOR_PREFERENCES_FOLDER", "/tmp/quor-edit-support-bench-preferences", 0);
    std::printf("Grid every %g points over %d x %d: pixels differing from Cairo alone: %zu\n", kSpacing, kWidth,
        kHeight, differingPixels());
    std::fflush(stdout);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    reporter.printRatio("BM_RenderGrid / BM_CairoGrid", "BM_RenderGrid", "BM_CairoGrid", 1.10);
    return 0;
}
