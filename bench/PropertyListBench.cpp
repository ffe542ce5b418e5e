// Reading and writing a property list of about 10 MB (100,000 entries in nested dictionaries
// and arrays), in XML and binary, against libplist reading the same bytes.
//
// Goals: our XML reading at least as fast as libplist's; our binary reading at least three
// times as fast as our XML reading. This loop reads one buffer again and again, warm; what
// opening a file costs a new process is measured by bench/plist-process-compare.
#include "bench/PropertyListDocument.h"
#include "platform/foundation/PropertyList.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <plist/plist.h>

using namespace plat;

namespace {

struct Fixture {
    Value document;
    std::string xml;
    std::string binary;

    Fixture()
    {
        document = benchdoc::makeDocument(10000);
        xml = std::string(PropertyList::writeXML(document).view());
        binary = std::string(PropertyList::writeBinary(document).view());
        std::fprintf(stderr, "document: XML %zu bytes, binary %zu bytes\n", xml.size(), binary.size());
    }
};

const Fixture& fixture()
{
    static Fixture f;
    return f;
}

std::span<const uint8_t> bytes(const std::string& s)
{
    return { reinterpret_cast<const uint8_t*>(s.data()), s.size() };
}

// The reading benchmarks time the reading alone: each result is released with the clock
// stopped, for libplist as for us. Releasing a tree of values costs the same whichever form it
// came from, so timing it would only blur the comparison; the "AndRelease" runs show it.
template <class Read, class Release>
void timeReads(benchmark::State& state, const std::string& input, Read read, Release release, bool timeRelease = false)
{
    for (auto _ : state) {
        auto result = read(input);
        if (!result) {
            state.SkipWithError("the list could not be read");
            break;
        }
        benchmark::DoNotOptimize(result);
        if (timeRelease) {
            release(result);
        } else {
            state.PauseTiming();
            release(result);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

// Our reader's result, held so that it can be released apart from reading.
struct Tree {
    Value value;
    explicit operator bool() const { return !value.isNull(); }
};
Tree readOurXML(const std::string& s) { return { PropertyList::readXML(bytes(s)) }; }
Tree readOurBinary(const std::string& s) { return { PropertyList::readBinary(bytes(s)) }; }
void releaseTree(Tree& t) { t.value = Value(); }

plist_t readLibplistXML(const std::string& s)
{
    plist_t p = nullptr;
    plist_from_xml(s.data(), uint32_t(s.size()), &p);
    return p;
}
plist_t readLibplistBinary(const std::string& s)
{
    plist_t p = nullptr;
    plist_from_bin(s.data(), uint32_t(s.size()), &p);
    return p;
}
void releasePlist(plist_t& p)
{
    plist_free(p);
    p = nullptr;
}

void OurXMLRead(benchmark::State& state) { timeReads(state, fixture().xml, readOurXML, releaseTree); }
void OurBinaryRead(benchmark::State& state) { timeReads(state, fixture().binary, readOurBinary, releaseTree); }
void LibplistXMLRead(benchmark::State& state) { timeReads(state, fixture().xml, readLibplistXML, releasePlist); }
void LibplistBinaryRead(benchmark::State& state)
{
    timeReads(state, fixture().binary, readLibplistBinary, releasePlist);
}
void OurXMLReadAndRelease(benchmark::State& state) { timeReads(state, fixture().xml, readOurXML, releaseTree, true); }
void OurBinaryReadAndRelease(benchmark::State& state)
{
    timeReads(state, fixture().binary, readOurBinary, releaseTree, true);
}

// `output` is what one write makes, for the byte rate.
template <class Write> void timeWrites(benchmark::State& state, Write write, const std::string& output)
{
    for (auto _ : state) {
        Data d = write(fixture().document, nullptr);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}

void OurXMLWrite(benchmark::State& state)
{
    // The form that answers the bytes, as the other writers do.
    timeWrites(state, static_cast<Data (*)(const Value&, Error*)>(PropertyList::writeXML), fixture().xml);
}
void OurBinaryWrite(benchmark::State& state) { timeWrites(state, PropertyList::writeBinary, fixture().binary); }

} // namespace

BENCHMARK(OurXMLRead)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistXMLRead)->Unit(benchmark::kMillisecond);
BENCHMARK(OurBinaryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistBinaryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(OurXMLReadAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(OurBinaryReadAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(OurXMLWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(OurBinaryWrite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
