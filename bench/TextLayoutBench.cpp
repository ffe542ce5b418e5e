// Laying styled text out beside Pango: 200 paragraphs in the headline's styles (centred and left
// aligned, DejaVu Sans 14 and DejaVu Serif 18, a red, an underlined and a Hebrew run) in a
// 500-point container.
//
// Checked first: every line's first character and fragment height from our layout manager equal
// those of the PangoLayouts the reference builds by hand from the same runs; otherwise the
// program exits with status 1 before timing anything.
//
// Equal work: both sides lay out the same text with the same attribute lists, widths, indents and
// faces, 72 units an inch, no hinting, unrounded positions. BM_Layout makes a storage, a manager
// and a container and lays everything out (the glyphs copied out of Pango, lines stacked);
// BM_PangoLayouts builds the same 200 PangoLayouts and walks their lines. BM_Relayout types one
// character into paragraph 100 and lays out again.
//
// Goals: BM_Layout at most 1.25 × BM_PangoLayouts; BM_Relayout at most 0.05 × BM_Layout. Peak
// memory (VmHWM above its start) is measured in a child process per side.
//
// Drawing: BM_LayoutAndDraw lays the text out with KXLayoutManager and draws every glyph through
// Basekit into a bitmap as tall as the text; BM_PangoLayoutsShown builds one PangoLayout per
// paragraph (the same faces, colours, underline, widths and alignment) and shows each with
// pango_cairo_show_layout into a bitmap of the same size. Both draw once before timing, so the
// glyph caches are warm. Checked first: the first 500 × 800 page drawn by KXLayoutManager agrees
// with Pango's layout of it drawn by Cairo within the headline test's figures. Goal: at most
// 1.5 × BM_PangoLayoutsShown.
#include "bench/RatioReporter.h"
#include "deckcore/text/KXLayoutManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/PangoText.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextTableBlock.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"
#include "tests/support/PixelAgreement.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <pango/pangocairo.h>
#include <string>

using namespace plat;

namespace {

constexpr double kWidth = 500;

const AttributedString& benchText()
{
    static Ref<MutableAttributedString> text = quortest::headlineParagraphs(100);
    return *text;
}

struct Laid {
    Ref<TextStorage> storage;
    Ref<LayoutManager> manager;
    Ref<TextContainer> container;
};

Laid layOut()
{
    Laid laid { TextStorage::createWithAttributedString(benchText()), LayoutManager::create(),
        TextContainer::create({ kWidth, 1e7 }) };
    laid.manager->addTextContainer(laid.container);
    laid.storage->addLayoutManager(laid.manager.get());
    laid.manager->ensureLayoutForTextContainer(laid.container.get());
    return laid;
}

// Our lines beside the reference's: first characters, fragments and used rectangles.
bool sameLinesAsPango()
{
    Laid laid = layOut();
    quortest::ReferenceLayout reference = quortest::pangoReferenceLayout(benchText(), kWidth);
    size_t line = 0;
    for (size_t g = 0; g < laid.manager->numberOfGlyphs(); ++line) {
        Range range;
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(g, &range);
        if (line >= reference.lines.size()) {
            std::fprintf(stderr, "more lines than Pango's %zu\n", reference.lines.size());
            return false;
        }
        const quortest::ReferenceLine& theirs = reference.lines[line];
        const size_t first = laid.manager->characterIndexForGlyphAtIndex(g);
        const Rect used = laid.manager->lineFragmentUsedRectForGlyphAtIndex(g);
        const bool sameUsed = std::abs(used.origin.x - theirs.used.origin.x) <= 1e-6
            && std::abs(used.size.width - theirs.used.size.width) <= 1e-6
            && std::abs(used.size.height - theirs.used.size.height) <= 1e-6;
        if (first != theirs.firstCharacter || std::abs(fragment.size.height - theirs.fragment.size.height) > 1e-6
            || !sameUsed) {
            std::fprintf(stderr, "line %zu: starts at %zu, %.4f high; Pango's at %llu, %.4f high\n", line, first,
                fragment.size.height, (unsigned long long)theirs.firstCharacter, theirs.fragment.size.height);
            return false;
        }
        g = size_t(range.end());
    }
    if (line != reference.lines.size()) {
        std::fprintf(stderr, "%zu lines, Pango's %zu\n", line, reference.lines.size());
        return false;
    }
    return true;
}

void BM_Layout(benchmark::State& state)
{
    for (auto _ : state) {
        Laid laid = layOut();
        benchmark::DoNotOptimize(laid.manager->numberOfGlyphs());
    }
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_PangoLayouts(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(quortest::pangoReferenceLayout(benchText(), kWidth).lines.size());
}
BENCHMARK(BM_PangoLayouts)->Unit(benchmark::kMillisecond);

void BM_Relayout(benchmark::State& state)
{
    Laid laid = layOut();
    // Paragraph 100's start, then a dozen characters in.
    size_t at = 0;
    for (int i = 0; i < 100; ++i) at = laid.storage->characters().find(u'\n', at) + 1;
    at += 12;
    for (auto _ : state) {
        laid.storage->replaceCharactersInRange(Range { at, 0 }, std::u16string_view(u"x"));
        laid.manager->ensureLayoutForTextContainer(laid.container.get());
        state.PauseTiming();
        laid.storage->replaceCharactersInRange(Range { at, 1 }, std::u16string_view());
        laid.manager->ensureLayoutForTextContainer(laid.container.get());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Relayout)->Unit(benchmark::kMillisecond);

// MARK: Drawing

Ref<BitmapContext> flippedWhiteBitmap(size_t width, size_t height)
{
    auto context = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    context->setRGBFillColor(1, 1, 1, 1);
    context->fillRect(Rect(0, 0, double(width), double(height)));
    context->translateCTM(0, double(height));
    context->scaleCTM(1, -1);
    return context;
}

size_t textHeight()
{
    static size_t height = [] {
        Laid laid = layOut();
        return size_t(std::ceil(laid.manager->usedRectForTextContainer(laid.container.get()).size.height)) + 10;
    }();
    return height;
}

void drawOurs(BitmapContext& context)
{
    Laid laid { TextStorage::createWithAttributedString(benchText()), KXLayoutManager::create(),
        TextContainer::create({ kWidth, 1e7 }) };
    laid.manager->addTextContainer(laid.container);
    laid.storage->addLayoutManager(laid.manager.get());
    CurrentGraphicsContextScope scope(&context);
    setCurrentGraphicsContextFlipped(true);
    static_cast<KXLayoutManager&>(*laid.manager).drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
}

// The Pango side: the reference's PangoLayouts (the same paragraphs, attribute lists, widths,
// indents and faces as ours) with the runs' colours and underlines, shown by Pango and Cairo line by
// line at the places our lines take.
void showPangoLayouts(BitmapContext& context) { quortest::showPangoReferenceLayouts(context, benchText(), kWidth, {}); }

void BM_LayoutAndDraw(benchmark::State& state)
{
    auto context = flippedWhiteBitmap(size_t(kWidth), textHeight());
    drawOurs(*context);
    for (auto _ : state) drawOurs(*context);
}
BENCHMARK(BM_LayoutAndDraw)->Unit(benchmark::kMillisecond);

void BM_PangoLayoutsShown(benchmark::State& state)
{
    auto context = flippedWhiteBitmap(size_t(kWidth), textHeight());
    showPangoLayouts(*context);
    for (auto _ : state) showPangoLayouts(*context);
}
BENCHMARK(BM_PangoLayoutsShown)->Unit(benchmark::kMillisecond);

// The first page drawn by KXLayoutManager beside Pango's layout of it drawn by Cairo.
bool firstPageAgreesWithPango()
{
    auto ours = flippedWhiteBitmap(size_t(kWidth), 800);
    drawOurs(*ours);
    auto theirs = flippedWhiteBitmap(size_t(kWidth), 800);
    quortest::drawPangoReference(*theirs, benchText(), kWidth, {});
    const size_t bytes = ours->bytesPerRow() * ours->height();
    std::span<const uint8_t> a { static_cast<const uint8_t*>(ours->data()), bytes };
    std::span<const uint8_t> b { static_cast<const uint8_t*>(theirs->data()), bytes };
    quortest::PixelAgreement agreement = quortest::comparePixels(a, b);
    // As the headline test: Basekit's masks may land one coverage level (17) off Cairo's.
    uint64_t farApart = 0;
    for (size_t i = 0; i < bytes; i += 4) {
        int largest = 0;
        for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
        farApart += largest > 17;
    }
    bool agrees = agreement.largestDifference <= 64 && std::abs(agreement.inkRatio - 1) <= 0.01
        && farApart * 1000 <= agreement.inkedPixels;
    if (!agrees) std::fprintf(stderr, "first page: %s\n", agreement.describe().c_str());
    // The timed Pango side draws the same text at the same places; Cairo rounds its glyph origins
    // to whole pixels, so it is held to the same ink, not the same pixels.
    auto shown = flippedWhiteBitmap(size_t(kWidth), 800);
    showPangoLayouts(*shown);
    std::span<const uint8_t> c { static_cast<const uint8_t*>(shown->data()), bytes };
    const double shownInk = quortest::comparePixels(c, b).inkRatio;
    if (std::abs(shownInk - 1) > 0.02) {
        std::fprintf(stderr, "first page shown by Pango: ink ratio %.4f beside the reference\n", shownInk);
        agrees = false;
    }
    return agrees;
}

void keepOurLayout()
{
    Laid laid = layOut();
    benchmark::DoNotOptimize(laid.manager->numberOfGlyphs());
}

void keepPangoLayouts() { benchmark::DoNotOptimize(quortest::buildPangoReferenceLayouts(benchText(), kWidth)); }

} // namespace

int main(int argc, char** argv)
{
    if (!sameLinesAsPango()) {
        std::fprintf(stderr, "the layout differs from Pango's: no figures\n");
        return 1;
    }
    if (!firstPageAgreesWithPango()) {
        std::fprintf(stderr, "the drawing differs from Pango's: no figures\n");
        return 1;
    }
    // Each side's memory, in children of their own (forked after the checks above have laid the
    // text out and drawn it, so caches the two sides share are warm in both).
    const long ours = bench::peakGrowthKiB(keepOurLayout);
    const long pango = bench::peakGrowthKiB(keepPangoLayouts);

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("layout / PangoLayouts", "BM_Layout", "BM_PangoLayouts", 1.25);
    reporter.printRatio("relayout / layout", "BM_Relayout", "BM_Layout", 0.05, 4);
    reporter.printRatio("layout and drawing / PangoLayouts shown", "BM_LayoutAndDraw", "BM_PangoLayoutsShown", 1.5);
    std::printf("peak memory growth: ours %ld KiB, Pango's %ld KiB\n", ours, pango);
    return 0;
}
