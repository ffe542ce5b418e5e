// The web export's placemark of a place file: the map placemark action's reading
// (KXPlacemarkOfFile: the platform XML reader, and the first entry of a KMZ archive) against
// libxml2's SAX parser and zlib's inflate called directly, on a generated 20 MB KML and on the same
// KML as a KMZ. Both sides read the file from disk and collect the same dictionary; the
// dictionaries are compared before anything is timed. Goal: at most 1.2 times the yardstick's
// time, and a peak memory beside its own (each side measured alone in a child process).
//
//   build-release/bench/placemark_bench
#include "bench/RatioReporter.h"
#include "deckcore/library/KXPlacemarkReader.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libxml/parser.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

fs::path folder;
// Set once by main before anything reads them. They are globals because the benchmark functions
// and the captureless lambdas given to peakGrowthKiB have no other way to receive a path.
std::string kmlPath, kmzPath;
constexpr size_t kTargetSize = size_t(20) << 20;

// Appends whole placemarks until the text reaches kTargetSize, so the result runs slightly past
// 20971520 bytes. The fixed seed repeats the same document on each run. Each placemark holds every
// key of kKeys, and the line breaks around its name make both readers trim.
std::string generatedKML()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> longitude(-180, 180), latitude(-90, 90), range(10, 20000);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
                      "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Document><name>Generated places</name>\n";
    // One formatted placemark must fit in here: snprintf would cut a longer one short and leave
    // the XML malformed.
    char buffer[1024];
    for (int i = 0; out.size() < kTargetSize; ++i) {
        const double lon = longitude(random), lat = latitude(random);
        std::snprintf(buffer, sizeof buffer,
            "<Placemark id=\"p%d\">\n  <name>\n    Place %d\n  </name>\n"
            "  <description><![CDATA[A place with a <b>description</b> of some length, as exported "
            "place files carry them: number %d.]]></description>\n"
            "  <LookAt><longitude>%.6f</longitude><latitude>%.6f</latitude><altitude>0</altitude>"
            "<heading>%.1f</heading><tilt>%.1f</tilt><range>%.2f</range>"
            "<gx:altitudeMode>relativeToSeaFloor</gx:altitudeMode></LookAt>\n"
            "  <Point><altitudeMode>clampToGround</altitudeMode><coordinates>%.6f,%.6f,0</coordinates></Point>\n"
            "</Placemark>\n",
            i, i, i, lon, lat, double(i % 360), double(i % 90), range(random), lon, lat);
        out += buffer;
    }
    out += "</Document></kml>\n";
    return out;
}

// Low byte first, as ZIP stores its numbers, whatever the machine's own order: 0x1234 is appended
// as 0x34, 0x12.
void put16(std::string& out, uint16_t v) { out.append({ char(v), char(v >> 8) }); }
void put32(std::string& out, uint32_t v) { out.append({ char(v), char(v >> 8), char(v >> 16), char(v >> 24) }); }

// A KMZ of one deflated entry "doc.kml".
std::string kmzOf(const std::string& kml)
{
    // compressBound is the worst case for these settings, so a single deflate call with Z_FINISH
    // has room to end the stream.
    std::string data(compressBound(uLong(kml.size())), '\0');
    z_stream stream {};
    // Negative window bits give a raw deflate stream without zlib's header and trailer, which is
    // what a ZIP entry holds. yardstickOfKMZ has to inflate with the same sign.
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kml.data()));
    stream.avail_in = uInt(kml.size());
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = uInt(data.size());
    deflate(&stream, Z_FINISH);
    // Drops the unused tail of the worst-case buffer. The headers below take the compressed size
    // from data.size(), so this has to come first.
    data.resize(stream.total_out);
    deflateEnd(&stream);
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(kml.data()), uInt(kml.size())));
    const std::string name = "doc.kml";
    // The 26 bytes that the local header and the central directory record have in common, written
    // by one lambda so that the two cannot disagree on checksum, sizes or name length.
    auto fields = [&](std::string& out) {
        put16(out, 20);
        put16(out, 0);
        put16(out, 8);
        put32(out, 0);
        put32(out, crc);
        put32(out, uint32_t(data.size()));
        put32(out, uint32_t(kml.size()));
        put16(out, uint16_t(name.size()));
        put16(out, 0);
    };
    std::string out;
    put32(out, 0x04034b50);
    fields(out);
    out += name + data;
    const uint32_t directoryOffset = uint32_t(out.size());
    put32(out, 0x02014b50);
    // The directory record has one more 16-bit field than the local header, ahead of the shared
    // ones.
    put16(out, 20);
    fields(out);
    for (int i = 0; i < 3; ++i) put16(out, 0);
    put32(out, 0);
    // The offset of the entry's local header: 0, because the entry opens the archive.
    put32(out, 0);
    out += name;
    const uint32_t directorySize = uint32_t(out.size() - directoryOffset);
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

// MARK: The yardstick: libxml2's SAX parser and zlib's inflate, written directly.

const std::set<std::string, std::less<>> kKeys = { "name", "longitude", "latitude", "altitude", "range", "tilt",
    "heading", "altitudeMode", "gx:altitudeMode", "coordinates" };

// What the callbacks share during one parse. `text` gathers the content of the key element being
// read, and `open` is true only between that element's start tag and the next end tag.
struct SaxState {
    std::map<std::string, std::string> collected;
    std::string text;
    bool open = false;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void saxStart(void* user, const xmlChar* name, const xmlChar**)
{
    auto* state = static_cast<SaxState*>(user);
    // The set's transparent comparator looks up the C string directly, without building a
    // std::string for each element.
    if (kKeys.contains(reinterpret_cast<const char*>(name))) {
        state->text.clear();
        state->open = true;
    }
}

// Also receives CDATA. The parser may hand over an element's text in several calls, hence the
// append; each piece is trimmed first, so "\n    Place 7\n  " arriving whole adds "Place 7". The
// descriptions are dropped here because no key element is open around them.
void saxCharacters(void* user, const xmlChar* characters, int length)
{
    auto* state = static_cast<SaxState*>(user);
    if (!state->open) return;
    const char* begin = reinterpret_cast<const char*>(characters);
    const char* end = begin + length;
    while (begin < end && blank(*begin)) ++begin;
    while (end > begin && blank(end[-1])) --end;
    state->text.append(begin, end);
}

// A later element overwrites an earlier one of the same name, so the map ends up with the last
// placemark's values, and the document's own name gives way to a placemark's.
void saxEnd(void* user, const xmlChar* name)
{
    auto* state = static_cast<SaxState*>(user);
    if (state->open && kKeys.contains(reinterpret_cast<const char*>(name)))
        state->collected[reinterpret_cast<const char*>(name)] = state->text;
    // Done for other elements' end tags too, so that the white space between elements is not
    // collected.
    state->open = false;
}

std::map<std::string, std::string> saxPlacemark(const char* bytes, size_t size)
{
    xmlSAXHandler handler {};
    handler.initialized = 1; // the first interface: names as written, no namespace processing
    handler.startElement = saxStart;
    handler.endElement = saxEnd;
    handler.characters = saxCharacters;
    handler.cdataBlock = saxCharacters;
    SaxState state;
    xmlSAXUserParseMemory(&handler, &state, bytes, int(size));
    return state.collected;
}

std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The casts to uint8_t matter where char is signed: a byte such as 0x80 would otherwise widen to a
// negative number and set the high bits.
uint16_t u16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint32_t u32(const char* p) { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; }

std::map<std::string, std::string> yardstickOfKML()
{
    const std::string bytes = fileContents(kmlPath);
    return saxPlacemark(bytes.data(), bytes.size());
}

// The archive's first entry, at offset 0 as the generator wrote it, inflated in one call.
std::map<std::string, std::string> yardstickOfKMZ()
{
    const std::string archive = fileContents(kmzPath);
    const char* local = archive.data();
    // Offsets in the local header that kmzOf wrote: checksum at 14, compressed size at 18, full
    // size at 22, name length at 26, extra length at 28. With "doc.kml" and no extra field the
    // data starts at 30 + 7 + 0 = 37.
    const uint32_t compressed = u32(local + 18), size = u32(local + 22);
    const size_t dataOffset = 30 + u16(local + 26) + u16(local + 28);
    std::string kml(size, '\0');
    z_stream stream {};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + dataOffset));
    stream.avail_in = compressed;
    stream.next_out = reinterpret_cast<Bytef*>(kml.data());
    stream.avail_out = size;
    inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // Stands in for checking inflate's result, since a short or damaged output fails the checksum.
    // It is part of the yardstick's measured time.
    if (crc32(0, reinterpret_cast<const Bytef*>(kml.data()), size) != u32(local + 14)) std::abort();
    return saxPlacemark(kml.data(), kml.size());
}

// Turns the platform dictionary into the yardstick's type, so that main can compare the two with
// != regardless of the dictionary's order.
std::map<std::string, std::string> asMap(const plat::Dictionary& dictionary)
{
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : dictionary) out[key] = value.asString();
    return out;
}

std::map<std::string, std::string> oursOf(const std::string& path)
{
    // Drained on each call, so temporaries do not pile up over the iterations. The returned map
    // owns its strings and outlives the pool.
    plat::AutoreleasePool pool;
    return asMap(KXPlacemarkOfFile(path));
}

void BM_OursKML(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(oursOf(kmlPath));
}
void BM_YardstickKML(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(yardstickOfKML());
}
void BM_OursKMZ(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(oursOf(kmzPath));
}
void BM_YardstickKMZ(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(yardstickOfKMZ());
}
// Wall-clock time, so that waiting for the file counts as well; each iteration reads it anew.
BENCHMARK(BM_OursKML)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YardstickKML)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursKMZ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YardstickKMZ)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The process id keeps two runs at once out of each other's files.
    folder = fs::temp_directory_path() / ("placemark-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string kml = generatedKML();
    kmlPath = (folder / "places.kml").string();
    kmzPath = (folder / "places.kmz").string();
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // size is taken or a reader opens it.
    std::ofstream(kmlPath, std::ios::binary) << kml;
    std::ofstream(kmzPath, std::ios::binary) << kmzOf(kml);
    std::printf("KML %.1f MB, KMZ %.1f MB\n", double(fs::file_size(kmlPath)) / 1048576.0,
        double(fs::file_size(kmzPath)) / 1048576.0);

    // The same dictionaries first.
    const auto ours = oursOf(kmlPath), theirs = yardstickOfKML();
    const auto oursZ = oursOf(kmzPath), theirsZ = yardstickOfKMZ();
    // Three comparisons tie all four results together. The size check catches readers that agree
    // because both found nothing, or both missed a key.
    if (ours != theirs || oursZ != theirsZ || ours != oursZ || ours.size() != kKeys.size()) {
        std::fprintf(stderr, "The placemarks differ (%zu, %zu, %zu, %zu keys).\n", ours.size(), theirs.size(),
            oursZ.size(), theirsZ.size());
        fs::remove_all(folder);
        return 1;
    }
    std::printf("Placemarks equal: %zu keys, name \"%s\"\n", ours.size(), ours.at("name").c_str());

    bench::RatioReporter reporter;
    const bool ran = bench::runRepeated(argc, argv, reporter, 7);
    if (ran) {
        reporter.printRatio("KML: ours / libxml2 SAX", "BM_OursKML", "BM_YardstickKML", 1.2);
        reporter.printRatio("KMZ: ours / zlib + libxml2 SAX", "BM_OursKMZ", "BM_YardstickKMZ", 1.2);
        std::printf("Peak memory growth (MB): KML ours %.1f, yardstick %.1f; KMZ ours %.1f, yardstick %.1f\n",
            double(bench::peakGrowthKiB([] { oursOf(kmlPath); })) / 1024.0,
            double(bench::peakGrowthKiB([] { yardstickOfKML(); })) / 1024.0,
            double(bench::peakGrowthKiB([] { oursOf(kmzPath); })) / 1024.0,
            double(bench::peakGrowthKiB([] { yardstickOfKMZ(); })) / 1024.0);
    }
    // Only now, because the peak memory runs above still read both files.
    fs::remove_all(folder);
    // Tells whether the benchmarks ran; a ratio above its goal does not change it.
    return ran ? 0 : 1;
}
