// Storing 10,000 button data, every control-backed value read through its control, against
// writing the same dictionaries (made beforehand) directly. Goal: at most 2x.
//
// The goal's pair stores the buttons as a save stores nodes (KXNode::fileWrapperRepresentation):
// one button at a time, its dictionary made, written as an XML property list into one reused
// text buffer, copied out as that button's file and dropped; the direct side writes each ready
// dictionary the same way. A second pair, reported but not the goal, puts all 10,000 dictionaries
// into one property list, a form no save writes: the storing side then holds a tree of some 30 MB
// while the text is written, and frees it all at the end.
//
// Both pairs are checked first to write the same bytes. Each side is repeated and interleaved at
// random with the others; the ratios of the medians are printed after the table.
#include "bench/RatioReporter.h"
#include "deckcore/buttons/KXButtonObjectData.h"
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
            // A shape's size is its border path's: it gets a rectangle to scale.
            if (auto* shape = plat::objectCast<KXButtonObjectShapeBackground>(data->background()))
                shape->setBorderPath(plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 40, 12 } }).get());
            data->setSize({ 80.0 + i % 50, 24 });
            data->setTitleVisible(true);
            data->setTitleShadowOffset({ 1, -1 });
            made.push_back(data);
        }
        return made;
    }();
    return all;
}

plat::Value storedButton(const KXButtonObjectData* data)
{
    return extraDictionaryRepresentationWithCodingContext(data, EXCodingContext::defaultCodingContext());
}

const std::vector<plat::Value>& directDictionaries()
{
    static const std::vector<plat::Value> dictionaries = [] {
        std::vector<plat::Value> made;
        made.reserve(kButtons);
        for (const auto& data : buttons()) made.push_back(storedButton(data.get()));
        return made;
    }();
    return dictionaries;
}

// One node file, written as a save writes a leaf's: into the reused buffer, then copied out.
plat::Data nodeFile(const plat::Value& dictionary, std::string& text)
{
    if (!plat::PropertyList::writeXML(dictionary, text)) return {};
    return plat::Data(std::string_view(text));
}

std::vector<plat::Data> storedNodeFiles()
{
    std::vector<plat::Data> files;
    files.reserve(kButtons);
    std::string text;
    for (const auto& data : buttons()) files.push_back(nodeFile(storedButton(data.get()), text));
    return files;
}

std::vector<plat::Data> writtenNodeFiles()
{
    std::vector<plat::Data> files;
    files.reserve(kButtons);
    std::string text;
    for (const plat::Value& dictionary : directDictionaries()) files.push_back(nodeFile(dictionary, text));
    return files;
}

plat::Value storedList()
{
    plat::Array stored;
    stored.reserve(kButtons);
    for (const auto& data : buttons()) stored.push_back(storedButton(data.get()));
    return plat::Value(std::move(stored));
}

const plat::Value& directList()
{
    static const plat::Value list = plat::Value(plat::Array(directDictionaries().begin(), directDictionaries().end()));
    return list;
}

void BM_StoringButtonData(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(storedNodeFiles());
    }
}

void BM_WritingDictionaries(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(writtenNodeFiles());
    }
}

void BM_StoringButtonDataAsOneList(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        plat::Data bytes = plat::PropertyList::writeXML(storedList());
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_WritingDictionariesAsOneList(benchmark::State& state)
{
    const plat::Value& list = directList();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        plat::Data bytes = plat::PropertyList::writeXML(list);
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    {
        plat::AutoreleasePool pool;
        // Unequal bytes would compare unequal work.
        const std::vector<plat::Data> stored = storedNodeFiles(), written = writtenNodeFiles();
        bool same = stored.size() == written.size();
        for (size_t i = 0; same && i < stored.size(); ++i) same = !stored[i].empty() && stored[i] == written[i];
        if (!same || plat::PropertyList::writeXML(storedList()) != plat::PropertyList::writeXML(directList())) {
            std::fprintf(stderr, "storing the button data writes other bytes than their dictionaries: not timed\n");
            return 1;
        }
    }
    benchmark::RegisterBenchmark("StoringButtonData", BM_StoringButtonData)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WritingDictionaries", BM_WritingDictionaries)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StoringButtonDataAsOneList", BM_StoringButtonDataAsOneList)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WritingDictionariesAsOneList", BM_WritingDictionariesAsOneList)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    auto ratio = [&](const char* ours, const char* direct, const char* note) {
        double a = reporter.time(ours), b = reporter.time(direct);
        if (a > 0 && b > 0) std::printf("%s / %s: %.3f (%s)\n", ours, direct, a / b, note);
    };
    ratio("StoringButtonData", "WritingDictionaries", "goal: at most 2");
    ratio("StoringButtonDataAsOneList", "WritingDictionariesAsOneList", "one list, no goal");
    return 0;
}
