// The console reporter of the benchmarks that compare two implementations: it prints the usual
// table and keeps each benchmark's time (the median of the repetitions when there are some, else
// the single run's), so that main() can print the ratios after the table.
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace bench {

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
    std::map<std::string, double> times, medians;
};

} // namespace bench
