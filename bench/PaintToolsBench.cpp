// The painting tools against their yardsticks: a brush stroke against Cairo filling the same
// pads, the paint bucket against libvips's flood fill. The cases come with the tools.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
