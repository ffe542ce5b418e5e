// Gradient fills of a 1920 × 1080 bitmap: the core's colour value (axial, radial and the
// rectangular pyramid) against Cairo's own patterns on the same area: a linear and a radial
// pattern, and a mesh pattern of the pyramid's four triangles.
//
// Goals: axial and radial at most 10% above Cairo's patterns, the pyramid at most 50% above the
// mesh. The program first draws each fill both ways and reports how far the pixels differ (at
// most one unit for axial and radial, two for the pyramid), then runs the benchmarks and prints
// the ratios.
#include "bench/RatioReporter.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace plat;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr float kAngle = 30;
constexpr float kCenterX = 0.35f, kCenterY = 0.6f;
constexpr double kStart[4] = { 0.9, 0.2, 0.1, 1 };
constexpr double kEnd[4] = { 0.1, 0.3, 0.8, 1 };

Ref<KXColor> makeGradient(int32_t kind)
{
    auto color = make<KXColor>();
    color->setStartColor(Color::createDeviceRGB(kStart[0], kStart[1], kStart[2], kStart[3]));
    color->setEndColor(Color::createDeviceRGB(kEnd[0], kEnd[1], kEnd[2], kEnd[3]));
    color->setKind(kind);
    color->setAngle(kAngle);
    color->setCenterXAndY(kind == KXColorKindAxial ? 0.5f : kCenterX, kCenterY);
    return color;
}

struct Pixels {
    std::vector<uint32_t> data = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
};

struct OurCanvas : Pixels {
    Ref<BitmapContext> context = BitmapContext::create(
        data.data(), kWidth, kHeight, 8, kWidth * 4, ColorSpace::deviceRGB(), BitmapInfo::Native);
};

void drawOurs(OurCanvas& canvas, KXColor& color)
{
    AutoreleasePool pool;
    const Rect all(0, 0, kWidth, kHeight);
    color.quorDrawInRectOfBounds(*canvas.context, all, all);
    canvas.context->flush();
}

void addStop(cairo_pattern_t* p, double offset, const double* c)
{
    cairo_pattern_add_color_stop_rgba(p, offset, c[0], c[1], c[2], c[3]);
}

// The same geometry as the core's layout, in Cairo's terms (our y-up device space).
void drawCairo(cairo_t* cr, int32_t kind)
{
    cairo_save(cr);
    cairo_matrix_t flip { 1, 0, 0, -1, 0, double(kHeight) };
    cairo_set_matrix(cr, &flip);
    const double w = kWidth + 2, h = kHeight + 2, midX = -1 + w / 2, midY = -1 + h / 2;
    cairo_pattern_t* p = nullptr;
    if (kind == KXColorKindAxial) {
        const float theta = kAngle / 180.0f * float(M_PI);
        const float s = std::sin(theta), c = std::cos(theta);
        const double length = std::fabs(std::trunc(float(h) * s)) + std::fabs(std::trunc(float(w) * c));
        p = cairo_pattern_create_linear(
            midX - length / 2 * c, midY - length / 2 * s, midX + length / 2 * c, midY + length / 2 * s);
        addStop(p, 0, kStart);
        addStop(p, 1, kEnd);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    } else if (kind == KXColorKindRadial) {
        cairo_translate(cr, midX, midY);
        cairo_scale(cr, w, h);
        p = cairo_pattern_create_radial(kCenterX - 0.5, kCenterY - 0.5, 0, 0, 0, 0.5);
        addStop(p, 0, kStart);
        addStop(p, 1, kEnd);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    } else {
        // The pyramid's four triangles, each from two corners (end colour) to the centre point.
        const double cx = kCenterX * kWidth, cy = kCenterY * kHeight;
        const double corners[4][2]
            = { { 0, 0 }, { double(kWidth), 0 }, { double(kWidth), double(kHeight) }, { 0, double(kHeight) } };
        p = cairo_pattern_create_mesh();
        for (int i = 0; i < 4; ++i) {
            const double* a = corners[i];
            const double* b = corners[(i + 1) % 4];
            cairo_mesh_pattern_begin_patch(p);
            cairo_mesh_pattern_move_to(p, a[0], a[1]);
            cairo_mesh_pattern_line_to(p, b[0], b[1]);
            cairo_mesh_pattern_line_to(p, cx, cy);
            cairo_mesh_pattern_set_corner_color_rgba(p, 0, kEnd[0], kEnd[1], kEnd[2], kEnd[3]);
            cairo_mesh_pattern_set_corner_color_rgba(p, 1, kEnd[0], kEnd[1], kEnd[2], kEnd[3]);
            cairo_mesh_pattern_set_corner_color_rgba(p, 2, kStart[0], kStart[1], kStart[2], kStart[3]);
            cairo_mesh_pattern_end_patch(p);
        }
    }
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

struct CairoCanvas : Pixels {
    CairoCanvas()
        : surface(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(data.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4))
        , cr(cairo_create(surface))
    {
    }
    ~CairoCanvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void draw(int32_t kind)
    {
        drawCairo(cr, kind);
        cairo_surface_flush(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

void BM_Ours(benchmark::State& state, int32_t kind)
{
    OurCanvas canvas;
    Ref<KXColor> color = makeGradient(kind);
    for (auto _ : state) {
        drawOurs(canvas, *color);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}

void BM_Cairo(benchmark::State& state, int32_t kind)
{
    CairoCanvas canvas;
    for (auto _ : state) {
        canvas.draw(kind);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}

const std::pair<const char*, int32_t> kKinds[] = {
    { "Axial", KXColorKindAxial },
    { "Radial", KXColorKindRadial },
    { "Rectangular", KXColorKindRectangular },
};

int pixelDifference(int32_t kind)
{
    OurCanvas ours;
    Ref<KXColor> color = makeGradient(kind);
    drawOurs(ours, *color);
    CairoCanvas cairo;
    cairo.draw(kind);
    int worst = 0;
    for (size_t i = 0; i < ours.data.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((ours.data[i] >> shift) & 255) - int((cairo.data[i] >> shift) & 255)));
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    for (const auto& [name, kind] : kKinds) {
        const int difference = pixelDifference(kind), allowed = kind == KXColorKindRectangular ? 2 : 1;
        std::printf("%s: largest pixel difference from Cairo's pattern: %d\n", name, difference);
        // Timing two drawings that differ would compare unequal work.
        if (difference > allowed) {
            std::fprintf(stderr, "%s differs from Cairo's pattern by more than %d: not timed\n", name, allowed);
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("Cairo/") + name).c_str(), BM_Cairo, kind)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("Ours/") + name).c_str(), BM_Ours, kind)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    std::fflush(stdout);
    // Machines running other work make single runs noisy: unless told otherwise, repeat each
    // benchmark, interleave the repetitions at random and compare the medians.
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    for (const auto& [name, kind] : kKinds) {
        double cairo = reporter.time(std::string("Cairo/") + name), ours = reporter.time(std::string("Ours/") + name);
        if (cairo > 0 && ours > 0)
            std::printf("Ours/%s / Cairo/%s: %.3f (goal: at most %.2f)\n", name, name, ours / cairo,
                kind == KXColorKindRectangular ? 1.5 : 1.1);
    }
    return 0;
}
