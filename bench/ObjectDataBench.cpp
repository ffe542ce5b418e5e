// Storing 10,000 button data, every control-backed value read through its control, against
// writing the same dictionaries (taken from the data beforehand) directly: both end as XML
// property lists in memory, the form of node files, and are checked first to write the same
// bytes. Goal: at most 2x.
//
// Each side is repeated and interleaved at random with the other; the ratio of the medians is
// printed after the table.
#include "bench/RatioReporter.h"
#include "deckcore/model/KXButtonObjectData.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kButtons = 10000;

const std::vector<plat::Ref<KXButtonObjectData>>& buttons()
{
    static const std::vector<plat::Ref<KXButtonObjectData>> all = [] {
        std::vector<plat::Ref<KXButtonObjectData>> made;
        made.reserve(kButtons);
        for (int i = 0; i < kButtons; ++i) {
            auto data = plat::make<KXButtonObjectData>();
            data->setTitle("Button " + std::to_string(i));
            data->setBackgroundStyle(i % 2 ? KXButtonObjectSystemBackgroundStyle : KXButtonObjectShapeBackgroundStyle);
            data->setSize({ 80.0 + i % 50, 24 });
            data->setTitleVisible(true);
            data->setTitleShadowOffset({ 1, -1 });
            made.push_back(data);
        }
        return made;
    }();
    return all;
}

plat::Value storedButtons()
{
    plat::Array stored;
    stored.reserve(kButtons);
    const EXCodingContext* context = EXCodingContext::defaultCodingContext();
    for (const auto& data : buttons())
        stored.push_back(extraDictionaryRepresentationWithCodingContext(data.get(), context));
    return plat::Value(std::move(stored));
}

const plat::Value& directDictionaries()
{
    static const plat::Value dictionaries = storedButtons();
    return dictionaries;
}

void BM_StoringButtonData(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        plat::Data bytes = plat::PropertyList::writeXML(storedButtons());
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_WritingDictionaries(benchmark::State& state)
{
    const plat::Value& dictionaries = directDictionaries();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        plat::Data bytes = plat::PropertyList::writeXML(dictionaries);
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    {
        plat::AutoreleasePool pool;
        // Unequal bytes would compare unequal work.
        if (plat::PropertyList::writeXML(storedButtons()) != plat::PropertyList::writeXML(directDictionaries())) {
            std::fprintf(stderr, "storing the button data writes other bytes than their dictionaries: not timed\n");
            return 1;
        }
    }
    benchmark::RegisterBenchmark("StoringButtonData", BM_StoringButtonData)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WritingDictionaries", BM_WritingDictionaries)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    double ours = reporter.time("StoringButtonData"), direct = reporter.time("WritingDictionaries");
    if (ours > 0 && direct > 0)
        std::printf("StoringButtonData / WritingDictionaries: %.3f (goal: at most 2)\n", ours / direct);
    return 0;
}
