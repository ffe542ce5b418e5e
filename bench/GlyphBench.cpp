// Drawing a run of 10,000 glyphs (DejaVu Sans at 12 points, lines 1,100 pixels long) into a bitmap
// through CGEContextShowGlyphsWithAdvances, with the glyph cache empty (cold) and filled
// (warm), beside Cairo drawing the same glyphs at the same places with its own glyph drawing
// (cairo_show_glyphs over the same FreeType face).
//
// Goal: the warm run at most 1.5 times Cairo's time.
#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <string>
#include <vector>

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEContextShowGlyphs.h"
#include "basekit/graphics/CGEGlyphCache.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/text/Font.h"

using namespace plat;

namespace {

constexpr int kWidth = 1200, kHeight = 1100;
constexpr size_t kGlyphCount = 10000;
constexpr double kSize = 12, kLineHeight = 16, kLineWidth = 1100;

struct Run {
    Ref<Font> font;
    std::vector<Glyph> glyphs;
    std::vector<Size> advances;  // the last glyph of a line carries the move to the next line
    std::vector<cairo_glyph_t> placed;  // the same glyphs at their places, Cairo's device space
    Point start{20.25, kHeight - 30.5};
};

const Run& run()
{
    static Run* r = [] {
        auto* made = new Run;
        made->font = Font::createWithName("DejaVuSans", kSize);
        const std::u16string text =
            u"Quorvane draws its text glyph by glyph through masks it keeps, one paint per run. "
            u"The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! 0123456789 ";
        std::vector<Glyph> alphabet(text.size());
        made->font->getGlyphsForCharacters({text.data(), text.size()}, alphabet.data());
        std::vector<Size> widths(text.size());
        made->font->getAdvancesForGlyphs(alphabet, widths.data());
        double x = made->start.x, y = made->start.y, lineStart = x;
        for (size_t i = 0; i < kGlyphCount; ++i) {
            size_t k = i % text.size();
            made->glyphs.push_back(alphabet[k]);
            made->placed.push_back({alphabet[k], x, kHeight - y});
            Size advance = widths[k];
            if (x + advance.width > lineStart + kLineWidth) {
                advance = {lineStart - x, -kLineHeight};
                y -= kLineHeight;
                x = lineStart;
            } else {
                x += advance.width;
            }
            made->advances.push_back(advance);
        }
        return made;
    }();
    return *r;
}

struct Canvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
    Ref<BitmapContext> context = BitmapContext::create(pixels.data(), kWidth, kHeight, 8, kWidth * 4,
                                                       ColorSpace::deviceRGB(), BitmapInfo::Native);
    Canvas()
    {
        CGEContextSetAttachmentForKey(context.get(), kCGEContextFontAttachmentKey, Value(run().font));
        CGEContextSetAttachmentForKey(context.get(), kCGEContextTextDrawingModeAttachmentKey, Value(0));
        CGEContextSetAttachmentForKey(context.get(), kCGEContextFillColorAttachmentKey, Value(Color::black()));
        context->setTextMatrix(transformMakeScale(kSize, kSize));
    }
    void draw()
    {
        const Run& r = run();
        context->setTextPosition(r.start);
        CGEContextShowGlyphsWithAdvances(context.get(), r.glyphs.data(), r.advances.data(), r.glyphs.size());
    }
};

void BM_ShowGlyphsCold(benchmark::State& state)
{
    Canvas canvas;
    for (auto _ : state) {
        state.PauseTiming();
        CGEGlyphCacheRemoveAll();
        state.ResumeTiming();
        canvas.draw();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphCount));
}
BENCHMARK(BM_ShowGlyphsCold)->Unit(benchmark::kMillisecond);

void BM_ShowGlyphsWarm(benchmark::State& state)
{
    Canvas canvas;
    canvas.draw();
    for (auto _ : state) canvas.draw();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphCount));
}
BENCHMARK(BM_ShowGlyphsWarm)->Unit(benchmark::kMillisecond);

// Cairo drawing the run with its own glyph drawing, its glyph cache filled.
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
        if (FT_Init_FreeType(&library) || FT_New_Face(library, run().font->graphicsFont()->filePath().c_str(), 0, &face))
            return;
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        cr = cairo_create(surface);
        fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
        cairo_set_font_face(cr, fontFace);
        cairo_set_font_size(cr, kSize);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_source_rgb(cr, 0, 0, 0);
        ready = true;
        draw();
    }
    ~CairoCanvas()
    {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        if (fontFace) cairo_font_face_destroy(fontFace);
    }
    void draw()
    {
        const Run& r = run();
        cairo_show_glyphs(cr, r.placed.data(), int(r.placed.size()));
        cairo_surface_flush(surface);
    }
};

void BM_CairoShowGlyphs(benchmark::State& state)
{
    CairoCanvas canvas;
    if (!canvas.ready) {
        state.SkipWithError("no FreeType face");
        return;
    }
    for (auto _ : state) canvas.draw();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphCount));
}
BENCHMARK(BM_CairoShowGlyphs)->Unit(benchmark::kMillisecond);

// The warm run and Cairo's, one after the other in each iteration, so that both meet the same
// load on the machine: "ratio" is the goal's figure (at most 1.5).
void BM_WarmBesideCairo(benchmark::State& state)
{
    Canvas ours;
    CairoCanvas cairo;
    if (!cairo.ready) {
        state.SkipWithError("no FreeType face");
        return;
    }
    ours.draw();
    double oursTotal = 0, cairoTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ours.draw();
        auto t1 = std::chrono::steady_clock::now();
        cairo.draw();
        auto t2 = std::chrono::steady_clock::now();
        oursTotal += std::chrono::duration<double>(t1 - t0).count();
        cairoTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ours_ms"] = benchmark::Counter(oursTotal * 1000 / double(state.iterations()));
    state.counters["cairo_ms"] = benchmark::Counter(cairoTotal * 1000 / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(cairoTotal > 0 ? oursTotal / cairoTotal : 0);
}
BENCHMARK(BM_WarmBesideCairo)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
