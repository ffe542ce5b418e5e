// Zip archives of a stack package: 10,501 small property lists (a stack of 500 cards with 20
// objects each) and 100 MB of media (forty 2 MB pictures and a 20 MB movie, which does not
// compress), against Info-ZIP on the same tree:
//
// - writing: `KXZipWrapper` reading the tree from disk (lazily, as a document's package is) and
//   writing the archive, property lists deflated at level 1 and media stored, against
//   `zip -r -q -1 -n .jpg:.png:.mov`;
// - reading: `KXZipWrapper` opening the archive (every byte inflated or copied and its CRC
//   checked; the movie, above 10 MB, into a temporary file) against `unzip -tq`, which inflates
//   and checks every entry without writing anything.
//
// Before anything is timed both sides are checked to do the same work: the two archives hold
// the same entries with the same bytes and the same method per entry, and unzip accepts ours
// (with "PK" put back in its leading headers, the only bytes that differ from what it reads).
//
// Each benchmark runs the sides alternately, so that a change of the machine's load slows all
// alike, and reports medians and ranges in milliseconds: ours in this process ("warm": libraries
// loaded, caches filled), ours in a new process of this program ("fresh"), and the Info-ZIP
// program (always a new process); and the peak memory (resident) of each: for new processes
// their maximum resident size, in this process the rise of the peak over the run (the peak is
// reset through /proc/self/clear_refs first).
//
// A third benchmark reads one large movie entry (500 MB, stored, as movies are) of a zipped stack
// through the media library: the archive opened, the package's media loaded as the document
// does, and the item's bytes read from start to end in chunks of 1 MB and their CRC-32 checked,
// against `unzip -p` writing the same entry (CRC checked by unzip) to /dev/null. Both run in new
// processes; what counts is the peak resident size. Before timing, both sides' bytes are checked
// to have the CRC-32 of the movie written. A new process of ours holds some 100 MB before it
// reads anything (the libraries it loads), so the read is also run in this process, where the
// rise of the peak is what reading added ("ours_warm_peak_MB"). $QUOR_BENCH_MOVIE_MB sets the
// movie's size.
//
// Files go to $QUOR_BENCH_DIR, else /dev/shm, else the temporary folder; the temporary files of
// large entries go there too.
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXMediaStreamRepresentation.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipRecords.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kCards = 500;
constexpr int kObjectsPerCard = 20;
constexpr int kRounds = 7;

std::string selfPath;

const std::string& benchFolder()
{
    static const std::string folder = [] {
        std::string base;
        if (const char* dir = std::getenv("QUOR_BENCH_DIR"); dir && *dir)
            base = dir;
        else if (fs::is_directory("/dev/shm"))
            base = "/dev/shm";
        else
            base = fs::temp_directory_path().string();
        std::string pattern = base + "/quorvane-zip-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        fs::create_directories(pattern + "/tmp");
        return pattern;
    }();
    return folder;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

// A node's property list, about 1 KB, as node storage writes it.
std::string plist(const std::string& kind, int number)
{
    std::string text
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
          "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
    text += "\t<key>EXClassName</key>\n\t<string>" + kind + "</string>\n";
    text += "\t<key>name</key>\n\t<string>" + kind + " " + std::to_string(number) + "</string>\n";
    text += "\t<key>uid</key>\n\t<dict>\n\t\t<key>EXClassName</key>\n\t\t<string>KXUID</string>\n\t\t<key>stringValue</"
            "key>"
            "\n\t\t<string>"
        + std::to_string(1000000007ull * uint64_t(number + 1)) + "-4F2A-9C1E-" + std::to_string(number * 7919)
        + "</string>\n\t</dict>\n";
    text += "\t<key>sizeAsString</key>\n\t<string>{" + std::to_string(100 + number % 37) + ", "
        + std::to_string(40 + number % 11) + "}</string>\n";
    text += "\t<key>text</key>\n\t<string>The quick brown fox jumps over the lazy dog, object " + std::to_string(number)
        + ".</string>\n";
    text += "\t<key>units</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>EXClassName</key>\n\t\t\t<string>KXSizeNodeUnit</"
            "string>"
            "\n\t\t\t<key>frame</key>\n\t\t\t<string>{{"
        + std::to_string(number % 640) + ", " + std::to_string(number % 480)
        + "}, {120, 44}}</string>\n\t\t</dict>\n\t</array>\n";
    return text + "</dict>\n</plist>\n";
}

const std::string& treeFolder()
{
    static const std::string tree = [] {
        std::string root = benchFolder() + "/tree";
        std::string stack = root + "/Contents/Stack.kxstack";
        writeFile(stack + "/Stack.kxstack", plist("KXStack", 0));
        for (int c = 0; c < kCards; ++c) {
            std::string card = stack + "/Card_" + std::to_string(c) + ".kxcard";
            writeFile(card + "/Card.kxcard", plist("KXCard", c));
            for (int o = 0; o < kObjectsPerCard; ++o)
                writeFile(card + "/Object_" + std::to_string(o) + ".kxobject",
                    plist("KXImageObject", c * kObjectsPerCard + o));
        }
        for (int i = 0; i < 40; ++i)
            writeFile(root + "/Contents/Resources/picture" + std::to_string(i) + (i % 4 ? ".jpg" : ".png"),
                randomBytes(2 * 1000 * 1000, unsigned(i + 1)));
        writeFile(root + "/Contents/Resources/movie.mov", randomBytes(20 * 1000 * 1000, 99));
        return root;
    }();
    return tree;
}

class PackageDelegate : public KXZipWrapperDelegate {
public:
    unsigned compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper&) override
    {
        const std::string& name = wrapper.filename().empty() ? wrapper.preferredFilename() : wrapper.filename();
        auto dot = name.rfind('.');
        if (dot == std::string::npos) return 0;
        std::string extension = name.substr(dot + 1);
        return extension == "plist" || extension == "kxobject" || extension == "kxstack" || extension == "kxcard";
    }
};

// Our side of each benchmark, as one call.
bool writeOurs(const std::string& tree, const std::string& out)
{
    plat::AutoreleasePool pool;
    auto folder = plat::FileWrapper::readFromPath(tree);
    if (!folder) return false;
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(folder->fileWrappers());
    if (!zip) return false;
    PackageDelegate delegate;
    zip->setDelegate(&delegate);
    return zip->writeToFile(out, false, false);
}

bool readOurs(const std::string& archive)
{
    plat::AutoreleasePool pool;
    auto zip = KXZipWrapper::zipWrapperWithPath(archive);
    return zip && !zip->fileWrappers().empty();
}

struct Run {
    double seconds = -1;
    double peakMB = 0;
};

long statusFieldKB(const std::string& path, const char* field)
{
    std::ifstream status(path);
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
    return 0;
}

// Another program (or this one in child mode) in a folder, its output discarded: wall time and
// peak resident size. The peak is sampled from the child's own /proc record every millisecond:
// the maximum resident size that wait4 reports carries over the parent's across the exec of a
// spawned child, which would make every child as large as this benchmark.
Run runProgram(std::vector<std::string> args, const std::string& folder = {})
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};
    std::atomic<bool> done { false };
    std::atomic<long> peakKB { 0 };
    std::thread sampler([&] {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        while (!done.load()) {
            peakKB = std::max(peakKB.load(), statusFieldKB(status, "VmHWM:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int status = 0;
    bool exited = ::waitpid(pid, &status, 0) == pid;
    auto end = std::chrono::steady_clock::now();
    done = true;
    sampler.join();
    if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    Run run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.peakMB = double(peakKB.load()) / 1024.0;
    return run;
}

long residentPeakKB() { return statusFieldKB("/proc/self/status", "VmHWM:"); }
long residentNowKB() { return statusFieldKB("/proc/self/status", "VmRSS:"); }

// A call in this process: wall time and how far the resident peak rose above the resident size
// at the start.
template <typename F> Run runHere(F&& f)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = residentNowKB();
    auto start = std::chrono::steady_clock::now();
    bool ok = f();
    Run run;
    if (!ok) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMB = double(residentPeakKB() - before) / 1024.0;
    return run;
}

// Every entry of an archive: its name, method and (through our reader) its bytes.
struct Contents {
    std::map<std::string, uint16_t> methods;
    std::map<std::string, std::string> bytes;
};

void flatten(const plat::FileWrapper& folder, const std::string& prefix, std::map<std::string, std::string>& out)
{
    for (const auto& [name, child] : folder.fileWrappers()) {
        if (child->isDirectory()) {
            out[prefix + name + "/"] = "";
            flatten(*child, prefix + name + "/", out);
        } else {
            out[prefix + name] = std::string(child->regularFileContents().view());
        }
    }
}

Contents contentsOf(const std::string& path)
{
    Contents contents;
    std::ifstream in(path, std::ios::binary);
    std::string archive { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    auto* b = reinterpret_cast<const uint8_t*>(archive.data());
    if (archive.size() >= KXZipEndRecordSize) {
        SDirectory end;
        (void)KXReadSDirectory({ b + archive.size() - KXZipEndRecordSize, KXZipEndRecordSize }, end);
        for (size_t p = end.DirectoryOffset;
             p + KXZipCentralHeaderSize <= archive.size() && KXZipRead32(b + p) == KXZipCentralHeaderSignature;) {
            SFileHeader h;
            (void)KXReadSFileHeader({ b + p, KXZipCentralHeaderSize }, h);
            contents.methods[archive.substr(p + KXZipCentralHeaderSize, h.FilenameLength)] = h.CompressionMethod;
            p += KXZipCentralHeaderSize + h.FilenameLength + h.ExtraFieldLength + h.CommentLength;
        }
    }
    auto zip = KXZipWrapper::zipWrapperWithPath(path);
    if (zip) flatten(*zip, "", contents.bytes);
    return contents;
}

// Our archive with "PK" in its leading headers, for unzip.
void putPKBack(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::string archive { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    for (size_t p = 0; p + KXZipLocalHeaderSize <= archive.size() && archive.compare(p, 4, "KX\x03\x04", 4) == 0;) {
        archive[p] = 'P';
        archive[p + 1] = 'K';
        auto* h = reinterpret_cast<const uint8_t*>(archive.data()) + p;
        p += KXZipLocalHeaderSize + KXZipRead16(h + 26) + KXZipRead16(h + 28) + KXZipRead32(h + 18);
    }
    writeFile(to, archive);
}

std::vector<std::string> zipCommand(const std::string& out)
{
    return { "/usr/bin/zip", "-r", "-q", "-1", "-n", ".jpg:.png:.mov", out, "." };
}

// Checked once before anything is timed; empty when both sides do the same work.
const std::string& equalWorkProblem()
{
    static const std::string problem = []() -> std::string {
        const std::string& tree = treeFolder();
        std::string ours = benchFolder() + "/check-ours.stack", theirs = benchFolder() + "/check-zip.zip";
        fs::remove(theirs);
        if (!writeOurs(tree, ours)) return "our archive could not be written";
        if (runProgram(zipCommand(theirs), tree).seconds < 0) return "zip failed";
        Contents a = contentsOf(ours), b = contentsOf(theirs);
        if (a.methods != b.methods) return "the archives differ in their entries or methods";
        if (a.bytes != b.bytes) return "the archives differ in their contents";
        size_t files = 0;
        for (const auto& [name, bytes] : a.bytes) files += name.back() != '/';
        if (files != size_t(kCards * (kObjectsPerCard + 1) + 1 + 41)) return "the archive misses files";
        putPKBack(ours, benchFolder() + "/check-ours-pk.zip");
        if (runProgram({ "/usr/bin/unzip", "-tq", benchFolder() + "/check-ours-pk.zip" }).seconds < 0)
            return "unzip does not accept our archive";
        return {};
    }();
    return problem;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(benchmark::State& state, const std::string& name, const std::vector<Run>& runs)
{
    std::vector<double> seconds, peaks;
    for (const Run& r : runs) {
        seconds.push_back(r.seconds);
        peaks.push_back(r.peakMB);
    }
    state.counters[name + "_ms"] = median(seconds) * 1000;
    state.counters[name + "_min_ms"] = *std::min_element(seconds.begin(), seconds.end()) * 1000;
    state.counters[name + "_max_ms"] = *std::max_element(seconds.begin(), seconds.end()) * 1000;
    state.counters[name + "_peak_MB"] = median(peaks);
}

void BM_WriteAgainstZip(benchmark::State& state)
{
    if (!equalWorkProblem().empty()) {
        state.SkipWithError(equalWorkProblem().c_str());
        return;
    }
    const std::string& tree = treeFolder();
    std::string ours = benchFolder() + "/ours.stack", theirs = benchFolder() + "/zip.zip";
    std::vector<Run> warm, fresh, zip;
    for (auto _ : state) {
        fs::remove(theirs);
        zip.push_back(runProgram(zipCommand(theirs), tree));
        fresh.push_back(runProgram({ selfPath, "--write", tree, ours }));
        warm.push_back(runHere([&] { return writeOurs(tree, ours); }));
        if (zip.back().seconds < 0 || fresh.back().seconds < 0 || warm.back().seconds < 0) {
            state.SkipWithError("a write failed");
            return;
        }
        state.SetIterationTime(warm.back().seconds);
    }
    report(state, "ours_warm", warm);
    report(state, "ours_fresh", fresh);
    report(state, "zip", zip);
    state.counters["ratio_warm"] = state.counters["ours_warm_ms"] / state.counters["zip_ms"];
    state.counters["ratio_fresh"] = state.counters["ours_fresh_ms"] / state.counters["zip_ms"];
}

void BM_ReadAgainstUnzip(benchmark::State& state)
{
    if (!equalWorkProblem().empty()) {
        state.SkipWithError(equalWorkProblem().c_str());
        return;
    }
    std::string ours = benchFolder() + "/check-ours.stack", pk = benchFolder() + "/check-ours-pk.zip";
    std::vector<Run> warm, fresh, unzip;
    for (auto _ : state) {
        unzip.push_back(runProgram({ "/usr/bin/unzip", "-tq", pk }));
        fresh.push_back(runProgram({ selfPath, "--read", ours }));
        warm.push_back(runHere([&] { return readOurs(ours); }));
        if (unzip.back().seconds < 0 || fresh.back().seconds < 0 || warm.back().seconds < 0) {
            state.SkipWithError("a read failed");
            return;
        }
        state.SetIterationTime(warm.back().seconds);
    }
    report(state, "ours_warm", warm);
    report(state, "ours_fresh", fresh);
    report(state, "unzip", unzip);
    state.counters["ratio_warm"] = state.counters["ours_warm_ms"] / state.counters["unzip_ms"];
    state.counters["ratio_fresh"] = state.counters["ours_fresh_ms"] / state.counters["unzip_ms"];
}

// MARK: One large movie entry

size_t movieBytes()
{
    if (const char* mb = std::getenv("QUOR_BENCH_MOVIE_MB"); mb && std::atoi(mb) > 0)
        return size_t(std::atoi(mb)) * 1000 * 1000;
    return size_t(500) * 1000 * 1000;
}

const char* kMovieEntry = "Contents/Resources/movie.mov";

struct MoviePackage {
    std::string ours, pk;
    uint32_t crc = 0;
};

// A stack package holding one movie and its media property list; ours and a copy with "PK" in
// its leading header for unzip. The movie is written to disk first and copied into the archive
// from there (stored, as the package writer stores movies), then removed.
const MoviePackage& moviePackage()
{
    static const MoviePackage package = [] {
        MoviePackage p;
        const std::string movie = benchFolder() + "/movie-source.mov";
        {
            std::ofstream out(movie, std::ios::binary);
            std::mt19937_64 random(7);
            std::vector<uint64_t> block(1 << 15);
            size_t left = movieBytes();
            uLong crc = 0;
            while (left > 0) {
                for (auto& v : block) v = random();
                size_t n = std::min(left, block.size() * 8);
                out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
                crc = ::crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(n));
                left -= n;
            }
            p.crc = uint32_t(crc);
        }
        const std::string plistText
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>EXClassName</key>\n\t<string>KXMediaWrapper</string>\n"
              "\t<key>mediaName</key>\n\t<string>movie</string>\n"
              "\t<key>mediaPath</key>\n\t<string>movie.mov</string>\n"
              "\t<key>mediaType</key>\n\t<string>mov</string>\n"
              "\t<key>uid</key>\n\t<dict>\n\t\t<key>EXClassName</key>\n\t\t<string>KXUID</string>\n"
              "\t\t<key>stringValue</key>\n\t\t<string>movie</string>\n\t</dict>\n"
              "</dict>\n</plist>\n";
        plat::AutoreleasePool pool;
        auto plistFile = plat::FileWrapper::regularFileWithContents(plat::Data(plistText));
        plistFile->setPreferredFilename("movie.mov.plist");
        auto accessor = plat::FileWrapper::directoryWithFileWrappers({ { "movie.mov.plist", plistFile } });
        auto movieFile = plat::FileWrapper::readFromPath(movie);
        if (!accessor || !movieFile) std::abort();
        auto resources = plat::FileWrapper::directoryWithFileWrappers(
            { { "MediaAccessor", accessor }, { "movie.mov", movieFile } });
        auto contents = plat::FileWrapper::directoryWithFileWrappers({ { "Resources", resources } });
        if (!resources || !contents) std::abort();
        auto zip = KXZipWrapper::zipWrapperWithFileWrappers({ { "Contents", contents } });
        p.ours = benchFolder() + "/movie.stack";
        p.pk = benchFolder() + "/movie-pk.zip";
        if (!zip || !zip->writeToFile(p.ours, false, false)) std::abort();
        fs::remove(movie);
        fs::copy_file(p.ours, p.pk, fs::copy_options::overwrite_existing);
        std::fstream pk(p.pk, std::ios::binary | std::ios::in | std::ios::out);
        pk.seekp(0);
        pk.write("PK", 2);
        return p;
    }();
    return package;
}

// Our side: the package opened and its media loaded as a document does, then the movie item's
// bytes read through the media library and their CRC-32 compared with the one expected.
bool readMovieOurs(const std::string& archive, uint32_t expectedCRC)
{
    plat::AutoreleasePool pool;
    auto zip = KXZipWrapper::zipWrapperWithPath(archive);
    if (!zip) return false;
    plat::FileWrapper* contents = zip->fileWrapperNamed("Contents");
    plat::FileWrapper* resources = contents ? contents->fileWrapperNamed("Resources") : nullptr;
    if (!resources) return false;
    auto items = KXMediaLoader::loadResourcesWrapper(*resources, false);
    if (items.size() != 1) return false;
    std::unique_ptr<KXSeekableReader> reader = KXMediaStreamRepresentation::readerForMedia(*items[0]);
    if (!reader) return false;
    std::vector<uint8_t> buffer(1 << 20);
    uLong crc = 0;
    uint64_t at = 0;
    while (at < reader->size()) {
        int64_t n = reader->readAt(at, buffer.data(), buffer.size());
        if (n <= 0) return false;
        crc = ::crc32(crc, buffer.data(), uInt(n));
        at += uint64_t(n);
    }
    return at == movieBytes() && uint32_t(crc) == expectedCRC;
}

// What `unzip -p` writes of the movie entry: its CRC-32, or nothing when it failed.
std::optional<uint32_t> unzipMovieCRC(const std::string& pk)
{
    std::string command = "/usr/bin/unzip -p '" + pk + "' " + kMovieEntry;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::vector<unsigned char> buffer(1 << 20);
    uLong crc = 0;
    size_t total = 0;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        crc = ::crc32(crc, buffer.data(), uInt(n));
        total += n;
    }
    if (::pclose(pipe) != 0 || total != movieBytes()) return std::nullopt;
    return uint32_t(crc);
}

void BM_MovieEntryAgainstUnzip(benchmark::State& state)
{
    const MoviePackage& package = moviePackage();
    std::optional<uint32_t> theirs = unzipMovieCRC(package.pk);
    if (!theirs || *theirs != package.crc) {
        state.SkipWithError("unzip does not give the movie written");
        return;
    }
    const std::string crc = std::to_string(package.crc);
    if (runProgram({ selfPath, "--movie", package.ours, crc }).seconds < 0) {
        state.SkipWithError("our reading does not give the movie written");
        return;
    }
    std::vector<Run> warm, fresh, unzip;
    for (auto _ : state) {
        unzip.push_back(runProgram({ "/usr/bin/unzip", "-p", package.pk, kMovieEntry }));
        fresh.push_back(runProgram({ selfPath, "--movie", package.ours, crc }));
        warm.push_back(runHere([&] { return readMovieOurs(package.ours, package.crc); }));
        if (unzip.back().seconds < 0 || fresh.back().seconds < 0 || warm.back().seconds < 0) {
            state.SkipWithError("a read failed");
            return;
        }
        state.SetIterationTime(fresh.back().seconds);
    }
    report(state, "ours_warm", warm);
    report(state, "ours_fresh", fresh);
    report(state, "unzip", unzip);
    state.counters["ratio_fresh"] = state.counters["ours_fresh_ms"] / state.counters["unzip_ms"];
    state.counters["peak_ratio"] = state.counters["ours_fresh_peak_MB"] / state.counters["unzip_peak_MB"];
}

BENCHMARK(BM_WriteAgainstZip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);
BENCHMARK(BM_ReadAgainstUnzip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);
BENCHMARK(BM_MovieEntryAgainstUnzip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    selfPath = fs::canonical("/proc/self/exe").string();
    // The fresh-process side: one write or one read, then out.
    if (argc == 4 && std::string(argv[1]) == "--write") return writeOurs(argv[2], argv[3]) ? 0 : 1;
    if (argc == 3 && std::string(argv[1]) == "--read") return readOurs(argv[2]) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) == "--movie")
        return readMovieOurs(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10))) ? 0 : 1;
    // Large entries' temporary files stay beside the archives (and leave with them).
    ::setenv("TMPDIR", (benchFolder() + "/tmp").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!std::getenv("QUOR_BENCH_KEEP")) fs::remove_all(benchFolder(), ignored);
    return 0;
}
