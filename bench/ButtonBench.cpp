// Buttons and system controls drawn through the pipeline beside the same drawn directly (release
// build, under Xvfb, one run; each pair is checked to agree first, else the program exits with
// status 1 before timing anything; ratios through RatioReporter.h):
// - a 1280 × 800 card of 60 buttons of every type, 10 pressed, drawn through the renderer with
//   empty caches, then with warm caches, beside the same drawn with Cairo and Cairo glyphs;
// - 20 controls through the system-view layer beside gtk_widget_draw of the same widgets;
// - 2,000 shape hit tests beside cairo_in_fill of the placed paths;
// - the peak memory (VmHWM less the start).
// No benchmark is registered yet: the program runs and reports nothing.
#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
