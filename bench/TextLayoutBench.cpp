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
#include "bench/RatioReporter.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

// Our lines beside the reference's: first characters and fragment heights.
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
        if (first != theirs.firstCharacter || std::abs(fragment.size.height - theirs.fragment.size.height) > 1e-6) {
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

long highWaterMarkKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The growth of the peak resident set while `work` runs, in a child process of its own.
long peakGrowthKiB(void (*work)())
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        long start = highWaterMarkKiB();
        work();
        long growth = highWaterMarkKiB() - start;
        if (write(pipeFds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    long growth = -1;
    if (read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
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
    // Each side's memory first, in children forked before anything here is warm.
    const long ours = peakGrowthKiB(keepOurLayout);
    const long pango = peakGrowthKiB(keepPangoLayouts);

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    const double layout = reporter.time("BM_Layout"), pangoLayouts = reporter.time("BM_PangoLayouts"),
                 relayout = reporter.time("BM_Relayout");
    if (pangoLayouts > 0 && layout > 0)
        std::printf("layout / PangoLayouts: %.3f (goal at most 1.25)\n", layout / pangoLayouts);
    if (layout > 0 && relayout > 0) std::printf("relayout / layout: %.4f (goal at most 0.05)\n", relayout / layout);
    std::printf("peak memory growth: ours %ld KiB, Pango's %ld KiB\n", ours, pango);
    return 0;
}
