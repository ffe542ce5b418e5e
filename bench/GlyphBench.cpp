// Drawing a run of 10,000 glyphs (DejaVu Sans at 12 points, lines 1,100 pixels long) into a bitmap
// through CGEContextShowGlyphsWithAdvances, with the glyph cache empty (cold) and filled
// (warm), beside Cairo drawing the same glyphs at the same places with its own glyph drawing
// (cairo_show_glyphs over the same FreeType face).
//
// Equal work: Cairo 1.16 rounds every glyph origin to the nearest pixel and renders one mask
// per glyph, while our masks follow the origin to 1/256 pixel. A run laid out at fractional
// places therefore shows different pixels in the two (a line half a pixel off the grid spreads
// each edge of ours over one more row). The compared scene places every origin on a whole pixel, so both
// render each glyph at the same phase, and Cairo is told to render as our masks do: unhinted
// outlines, unhinted metrics, gray (not subpixel) antialiasing. Before anything is timed the
// two images are compared; when they disagree beyond what two rasterisers leave, the compared
// benchmarks stop with an error and the program exits with status 1.
//
// Goal: the warm run at most 1.5 times Cairo's time.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEContextShowGlyphs.h"
#include "basekit/graphics/CGEGlyphCache.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/text/Font.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr int kWidth = 1200, kHeight = 1100;
constexpr size_t kGlyphCount = 10000;
constexpr double kSize = 12, kLineHeight = 16, kLineWidth = 1100;

// Where the glyphs go: our text position and advances, and the same origins in Cairo's device
// space (y down).
struct Scene {
    Point start;
    std::vector<Size> advances; // the last glyph of a line carries the move to the next line
    std::vector<cairo_glyph_t> placed;
};

struct Run {
    Ref<Font> font;
    std::vector<Glyph> glyphs;
    // The compared scene: every origin on a whole pixel.
    Scene whole;
    // The run at the places its advances give (our drawing only: Cairo 1.16 cannot place a
    // glyph between pixels).
    Scene fractional;
};

Scene sceneThrough(const std::vector<Glyph>& glyphs, const std::vector<Point>& origins)
{
    Scene scene;
    scene.start = origins.front();
    for (size_t i = 0; i < glyphs.size(); ++i) {
        scene.advances.push_back({ origins[i + 1].x - origins[i].x, origins[i + 1].y - origins[i].y });
        scene.placed.push_back({ glyphs[i], origins[i].x, kHeight - origins[i].y });
    }
    return scene;
}

const Run& run()
{
    static Run* r = [] {
        auto* made = new Run;
        made->font = Font::createWithName("DejaVuSans", kSize);
        const std::u16string text
            = u"Quorvane draws its text glyph by glyph through masks it keeps, one paint per run. "
              u"The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! 0123456789 ";
        std::vector<Glyph> alphabet(text.size());
        made->font->getGlyphsForCharacters({ text.data(), text.size() }, alphabet.data());
        std::vector<Size> widths(text.size());
        made->font->getAdvancesForGlyphs(alphabet, widths.data());
        // Origins of every glyph and of the run's end.
        std::vector<Point> origins;
        double x = 20.25, y = kHeight - 30.5, lineStart = x;
        for (size_t i = 0; i < kGlyphCount; ++i) {
            size_t k = i % text.size();
            made->glyphs.push_back(alphabet[k]);
            origins.push_back({ x, y });
            if (x + widths[k].width > lineStart + kLineWidth) {
                y -= kLineHeight;
                x = lineStart;
            } else {
                x += widths[k].width;
            }
        }
        origins.push_back({ x, y });
        made->fractional = sceneThrough(made->glyphs, origins);
        for (Point& p : origins) p = { std::floor(p.x + 0.5), std::floor(p.y + 0.5) };
        made->whole = sceneThrough(made->glyphs, origins);
        return made;
    }();
    return *r;
}

struct Canvas {
    const Scene& scene;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
    Ref<BitmapContext> context = BitmapContext::create(
        pixels.data(), kWidth, kHeight, 8, kWidth * 4, ColorSpace::deviceRGB(), BitmapInfo::Native);
    explicit Canvas(const Scene& s)
        : scene(s)
    {
        CGEContextSetAttachmentForKey(context.get(), kCGEContextFontAttachmentKey, Value(run().font));
        CGEContextSetAttachmentForKey(context.get(), kCGEContextTextDrawingModeAttachmentKey, Value(0));
        CGEContextSetAttachmentForKey(context.get(), kCGEContextFillColorAttachmentKey, Value(Color::black()));
        context->setTextMatrix(transformMakeScale(kSize, kSize));
    }
    void draw()
    {
        context->setTextPosition(scene.start);
        CGEContextShowGlyphsWithAdvances(
            context.get(), run().glyphs.data(), scene.advances.data(), run().glyphs.size());
    }
};

// Cairo drawing the compared scene with its own glyph drawing.
struct CairoCanvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_font_face_t* fontFace = nullptr;
    bool ready = false;

    CairoCanvas()
    {
        FT_Library library;
        FT_Face face;
        // The FreeType face stays for the process: Cairo may keep it in its caches.
        if (FT_Init_FreeType(&library)
            || FT_New_Face(library, run().font->graphicsFont()->filePath().c_str(), 0, &face))
            return;
        surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        cr = cairo_create(surface);
        fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
        cairo_set_font_face(cr, fontFace);
        cairo_set_font_size(cr, kSize);
        // What our masks are: the outline as the font draws it unhinted, advances unrounded,
        // coverage in gray. The image surface would otherwise ask for hinted metrics.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_source_rgb(cr, 0, 0, 0);
        ready = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    ~CairoCanvas()
    {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        if (fontFace) cairo_font_face_destroy(fontFace);
    }
    void draw()
    {
        const Scene& scene = run().whole;
        cairo_show_glyphs(cr, scene.placed.data(), int(scene.placed.size()));
        cairo_surface_flush(surface);
    }
};

// How far one image of the scene is from the other, in alpha (0-255; both are black on
// transparent, so alpha is the coverage).
struct Difference {
    int largest = 0;
    size_t beyond16 = 0; // pixels that differ by more than 16
    size_t differing = 0;
    size_t inkedOurs = 0, inkedCairo = 0; // pixels with any ink
    double inkOurs = 0, inkCairo = 0; // the sums of alpha
};

Difference differenceOf(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& cairo)
{
    Difference d;
    for (size_t i = 0; i < ours.size(); ++i) {
        int a = int(ours[i] >> 24), b = int(cairo[i] >> 24);
        int delta = std::abs(a - b);
        d.largest = std::max(d.largest, delta);
        d.beyond16 += delta > 16;
        d.differing += delta > 0;
        d.inkedOurs += a > 0;
        d.inkedCairo += b > 0;
        d.inkOurs += a;
        d.inkCairo += b;
    }
    return d;
}

// Two rasterisers drawing the same outlines at the same places differ a little: Cairo's path
// filling (which draws our masks) flattens curves to 0.1 pixel and samples 15 rows a pixel,
// FreeType's (which draws Cairo's glyphs) measures exact areas. Most edge pixels then differ by
// a few levels, a few pixels at the top of an arch by some tens, and the total ink by a few
// tenths of a percent. A glyph half a pixel away, another hinting or antialiasing, or a fault
// in our coverage moves pixels by hundreds of levels, or thousands of them by more than 16.
constexpr int kMostDifference = 64;
constexpr double kMostShareBeyond16 = 0.001; // of the pixels either image inks
constexpr double kMostInkDifference = 0.01;

struct Agreement {
    bool agree = false;
    Difference difference;
    std::string text;
};

const Agreement& agreement()
{
    static Agreement* checked = [] {
        auto* made = new Agreement;
        Canvas ours(run().whole);
        CairoCanvas cairo;
        if (!cairo.ready) {
            made->text = "no FreeType face for Cairo";
            return made;
        }
        ours.draw();
        cairo.draw();
        const Difference& d = made->difference = differenceOf(ours.pixels, cairo.pixels);
        size_t inked = std::max(d.inkedOurs, d.inkedCairo);
        double inkRatio = d.inkCairo > 0 ? d.inkOurs / d.inkCairo : 0;
        made->agree = d.largest <= kMostDifference && double(d.beyond16) <= kMostShareBeyond16 * double(inked)
            && std::fabs(inkRatio - 1) <= kMostInkDifference;
        char text[320];
        std::snprintf(text, sizeof text,
            "ours and Cairo's images of the scene %s: largest alpha difference %d (at most %d), %zu pixels "
            "differ by more than 16 (at most %.0f), %zu differ at all, ink ours/Cairo %.4f (pixels %zu/%zu)",
            made->agree ? "agree" : "DO NOT AGREE", d.largest, kMostDifference, d.beyond16,
            kMostShareBeyond16 * double(inked), d.differing, inkRatio, d.inkedOurs, d.inkedCairo);
        made->text = text;
        std::fprintf(stderr, "%s\n", text);
        return made;
    }();
    return *checked;
}

// Benchmarks that compare with Cairo time nothing unless the two draw the same pixels.
bool drawSameThing(benchmark::State& state)
{
    if (agreement().agree) return true;
    state.SkipWithError(agreement().text.c_str());
    return false;
}

// Argument 0: the compared scene; 1: the run at its fractional places, a mask per glyph and
// phase (about 4,000 of them instead of 66), which Cairo 1.16 has no counterpart for.
const Scene& sceneOf(const benchmark::State& state) { return state.range(0) ? run().fractional : run().whole; }

void cacheCounters(benchmark::State& state)
{
    CGEGlyphCacheStatistics statistics = CGEGlyphCacheGetStatistics();
    state.counters["masks"] = double(statistics.maskCount);
    state.counters["mask_KiB"] = double(statistics.maskPixels) / 1024;
}

void BM_ShowGlyphsCold(benchmark::State& state)
{
    Canvas canvas(sceneOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        CGEGlyphCacheRemoveAll();
        state.ResumeTiming();
        canvas.draw();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphCount));
    cacheCounters(state);
}
BENCHMARK(BM_ShowGlyphsCold)->ArgName("fractional")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShowGlyphsWarm(benchmark::State& state)
{
    if (state.range(0) == 0 && !drawSameThing(state)) return;
    Canvas canvas(sceneOf(state));
    CGEGlyphCacheRemoveAll(); // the counters then show this scene's masks alone
    canvas.draw();
    for (auto _ : state) canvas.draw();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphCount));
    cacheCounters(state);
}
BENCHMARK(BM_ShowGlyphsWarm)->ArgName("fractional")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CairoShowGlyphs(benchmark::State& state)
{
    if (!drawSameThing(state)) return;
    CairoCanvas canvas;
    canvas.draw();
    for (auto _ : state) canvas.draw();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphCount));
}
BENCHMARK(BM_CairoShowGlyphs)->Unit(benchmark::kMillisecond);

// The thread's processor time in seconds: unlike the wall clock it leaves out the time the
// thread waits while other programs run, which on a shared machine is most of the spread.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The warm run and Cairo's, one after the other in each iteration, so that both meet the same
// load on the machine: "ratio" (wall clock) and "cpu_ratio" (the thread's processor time) are
// the goal's figures (at most 1.5). The agreement's figures go with them.
void BM_WarmBesideCairo(benchmark::State& state)
{
    if (!drawSameThing(state)) return;
    Canvas ours(run().whole);
    CairoCanvas cairo;
    ours.draw();
    cairo.draw();
    double oursTotal = 0, cairoTotal = 0, oursProcessor = 0, cairoProcessor = 0;
    for (auto _ : state) {
        double c0 = threadSeconds();
        auto t0 = std::chrono::steady_clock::now();
        ours.draw();
        auto t1 = std::chrono::steady_clock::now();
        double c1 = threadSeconds();
        cairo.draw();
        auto t2 = std::chrono::steady_clock::now();
        double c2 = threadSeconds();
        oursTotal += std::chrono::duration<double>(t1 - t0).count();
        cairoTotal += std::chrono::duration<double>(t2 - t1).count();
        oursProcessor += c1 - c0;
        cairoProcessor += c2 - c1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal * 1000 / n;
    state.counters["cairo_ms"] = cairoTotal * 1000 / n;
    state.counters["ratio"] = cairoTotal > 0 ? oursTotal / cairoTotal : 0;
    state.counters["ours_cpu_ms"] = oursProcessor * 1000 / n;
    state.counters["cairo_cpu_ms"] = cairoProcessor * 1000 / n;
    state.counters["cpu_ratio"] = cairoProcessor > 0 ? oursProcessor / cairoProcessor : 0;
    const Difference& d = agreement().difference;
    state.counters["largest_diff"] = d.largest;
    state.counters["px_beyond16"] = double(d.beyond16);
    state.counters["ink_ratio"] = d.inkCairo > 0 ? d.inkOurs / d.inkCairo : 0;
}
BENCHMARK(BM_WarmBesideCairo)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A comparison of different drawings is no figure: make scripts notice.
    return agreement().agree ? 0 : 1;
}
