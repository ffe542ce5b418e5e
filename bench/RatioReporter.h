// The console reporter of the benchmarks that compare two implementations: it prints the usual
// table and keeps each benchmark's time (the median of the repetitions when there are some, else
// the single run's), so that main() can print the ratios after the table.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The process's peak resident set so far.
inline long peakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The process's peak resident set so far as /proc says it (VmHWM), -1 when it cannot be read.
inline long highWaterMarkKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The growth of the peak resident set while `work` runs, in a child process of its own, so that
// each side of a comparison is measured alone (-1 when it cannot be measured).
inline long peakGrowthKiB(void (*work)())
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times[name] = run.GetAdjustedRealTime();
        }
    }
    // The median of the repetitions, or the single run's time; 0 for a benchmark that did not run.
    double time(const std::string& name) const
    {
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        auto it = times.find(name);
        return it == times.end() ? 0 : it->second;
    }
    // Prints "label: ratio (goal: at most goal)" for the times of `ours` and `yardstick`, when
    // both ran.
    void printRatio(
        const char* label, const std::string& ours, const std::string& yardstick, double goal, int digits = 3) const
    {
        const double a = time(ours), b = time(yardstick);
        if (a > 0 && b > 0) std::printf("%s: %.*f (goal: at most %g)\n", label, digits, a / b, goal);
    }
    std::map<std::string, double> times, medians;
};

// Runs the registered benchmarks into `reporter`: `repetitions` times each, interleaved at random
// with the others when `interleave` (so that a load change on the machine falls on both sides),
// reporting the aggregates only — unless the command line chooses its own repetitions. False,
// with the reason printed, for arguments the benchmark library does not know.
inline bool runRepeated(int argc, char** argv, RatioReporter& reporter, int repetitions, bool interleave = true)
{
    std::vector<char*> args(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions),
                shuffle = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    bool custom = false;
    for (int i = 1; i < argc; ++i) custom |= std::string_view(argv[i]).find("repetitions") != std::string_view::npos;
    if (!custom) {
        args.insert(args.end(), { repeat.data(), aggregates.data() });
        if (interleave) args.push_back(shuffle.data());
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace bench
