// Node storage on a stack of 500 cards with 20 objects each (10,501 node files):
//
// - saving the whole new tree, against the same work done directly: each node's property list
//   (made beforehand) serialized as XML, then each file opened, written, flushed (fsync) and
//   closed, folder by folder. Both sides are first checked to write the same bytes to the same
//   files. BM_SaveAgainstEqualWork runs the two alternately and reports medians and ranges of
//   both, in wall time and in processor time (steadier on a loaded machine), and their ratios:
//   goal at most 1.5x;
// - opening: reads only the stack's own file, so its time does not grow with the number of
//   cards (100, 500 and 1000 cards are measured);
// - touching the first card of an opened stack (timed), and reading one card's objects;
// - saving after a change to one object rewrites only that card's files.
//
// Bytes read come from /proc/self/io ("rchar"); the counters "files_written", "skipped" give
// what a save wrote and left alone. Files go to $QUOR_BENCH_DIR, else /dev/shm (where the
// durability flush of each file costs nothing, so that what is measured is our own work), else
// the temporary folder.
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

class BenchStack : public KXNode {
    QUOR_OBJECT(BenchStack, KXNode)
public:
    std::string basename() const override { return "Stack"; }
    std::string wrapperExtension() const override { return "kxstack"; }
    std::string childWrapperExtension() const override { return "kxcard"; }
};

class BenchCard : public KXNode {
    QUOR_OBJECT(BenchCard, KXNode)
public:
    std::string basename() const override { return "Card"; }
    std::string wrapperExtension() const override { return "kxcard"; }
    std::string childWrapperExtension() const override { return "kxobject"; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = KXNode::keysForExtraStoringWithCodingContext(context);
        keys.push_back("name");
        return keys;
    }
    std::string name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_;
};

// An object with a text and a size unit, about 1 KB as XML.
class BenchObject : public KXNode {
    QUOR_OBJECT(BenchObject, KXNode)
public:
    bool isLeaf() const override { return true; }
    std::string basename() const override { return "Object"; }
    std::string wrapperExtension() const override { return "kxobject"; }
    plat::Dictionary defaultUnitClassNames() const override { return { { KXSizeUnitRole, "KXSizeNodeUnit" } }; }
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = KXNode::keysForExtraStoringWithCodingContext(context);
        keys.push_back("text");
        return keys;
    }
    std::string text() const { return text_; }
    void setText(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

} // namespace

QUOR_DEFINE_CLASS(BenchStack, "NodeBenchStack")
QUOR_DEFINE_CLASS(
    BenchCard, "NodeBenchCard", [](plat::Class& c) { c.property("name", &BenchCard::name, &BenchCard::setName); })
QUOR_DEFINE_CLASS(BenchObject, "NodeBenchObject",
    [](plat::Class& c) { c.property("text", &BenchObject::text, &BenchObject::setText); })

namespace {

constexpr int kObjectsPerCard = 20;

// Made on first use and removed at exit (kept in a string that is never freed, so that the
// removal at exit can still read it).
const std::string* madeFolder = nullptr;

const std::string& benchFolder()
{
    if (!madeFolder) {
        std::string base;
        if (const char* dir = std::getenv("QUOR_BENCH_DIR"))
            base = dir;
        else if (std::filesystem::is_directory("/dev/shm"))
            base = "/dev/shm";
        else
            base = std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/quor-node-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        madeFolder = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*madeFolder, ignored);
        });
    }
    return *madeFolder;
}

// Bytes read by the process so far.
uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

plat::Ref<BenchStack> makeStack(int cards)
{
    auto stack = KXNode::node<BenchStack>();
    KXNode::NodeArray cardNodes;
    for (int i = 0; i < cards; ++i) {
        auto card = KXNode::node<BenchCard>();
        card->setName("Card number " + std::to_string(i));
        for (int j = 0; j < kObjectsPerCard; ++j) {
            auto object = KXNode::node<BenchObject>();
            object->setText("Object " + std::to_string(j) + " of card " + std::to_string(i)
                + ": a line of text that stands for what an object stores.");
            plat::objectCast<KXSizeNodeUnit>(object->unitForRole(KXSizeUnitRole))->setSize({ 120.0 + j, 40.0 + i % 7 });
            card->addChild(object.get());
        }
        stack->addChild(card.get());
    }
    return stack;
}

// A saved package of `cards` cards, made once per size.
std::string savedPackage(int cards)
{
    std::string path = benchFolder() + "/saved-" + std::to_string(cards) + "/Stack.kxstack";
    if (!std::filesystem::exists(path)) {
        plat::AutoreleasePool pool;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        plat::Error error;
        if (!KXNodePackage::saveRootNodeToPath(makeStack(cards).get(), path, &error)) {
            std::fprintf(stderr, "%s\n", error.description().c_str());
            std::abort();
        }
    }
    return path;
}

// Relative path -> contents of every regular file under `folder`.
std::map<std::string, std::string> filesUnder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), folder).string()]
                = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return files;
}

// The processor time of this thread (user and system), in seconds: on a machine that other
// work loads, wall times wait for the processor, and this does not.
double threadSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = -1; // negative after a failure
    double processor = 0;
};

// Saves a new tree of `cards` cards at `path` (nothing there); answers the seconds it took, or
// a negative number after a failure (told in `failure`).
Timing saveNewTree(int cards, const std::string& path, std::string& failure)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    plat::AutoreleasePool pool;
    plat::Ref<BenchStack> stack = makeStack(cards);
    plat::Error error;
    double processor = threadSeconds();
    auto start = std::chrono::steady_clock::now();
    bool ok = KXNodePackage::saveRootNodeToPath(stack.get(), path, &error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    processor = threadSeconds() - processor;
    if (!ok) {
        failure = error.description();
        return {};
    }
    return { seconds, processor };
}

// The baseline: what the save has to do at the least for a new tree, done directly. The property
// lists of the node files are made beforehand; each is serialized as XML, then written to a new
// file (open, write, fsync, close), folder by folder.
struct EqualWork {
    std::vector<std::string> folders; // relative, parents first
    struct File {
        std::string path; // relative
        plat::Value plist;
    };
    std::vector<File> files;

    explicit EqualWork(const std::string& saved)
    {
        plat::AutoreleasePool pool;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(saved)) {
            std::string relative = std::filesystem::relative(entry.path(), saved).string();
            if (entry.is_directory())
                folders.push_back(relative);
            else
                files.push_back({ relative, plat::PropertyList::readFile(entry.path().string()) });
        }
        std::sort(folders.begin(), folders.end());
    }

    Timing run(const std::string& path) const
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        double processor = threadSeconds();
        auto start = std::chrono::steady_clock::now();
        bool ok = ::mkdir(path.c_str(), 0777) == 0;
        for (const std::string& folder : folders) ok = ok && ::mkdir((path + "/" + folder).c_str(), 0777) == 0;
        for (const File& file : files) {
            if (!ok) break;
            plat::Data bytes = plat::PropertyList::writeXML(file.plist);
            plat::ScopedFd out(
                ::open((path + "/" + file.path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            ok = !bytes.empty() && out && plat::writeAll(out.fd, bytes.bytes(), bytes.size()) && ::fsync(out.fd) == 0;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processor = threadSeconds() - processor;
        if (!ok) return {};
        return { seconds, processor };
    }
};

// Before anything is timed: the save and the baseline write the same files with the same bytes.
// A new tree's weights and identifiers differ from one tree to the next, so the baseline gets
// the property lists of the very save it is checked against (and is then timed with them).
std::string prepareEqualWork(int cards, std::unique_ptr<EqualWork>& work)
{
    const std::string savedPath = benchFolder() + "/check-save/Stack.kxstack";
    const std::string directPath = benchFolder() + "/check-direct/Stack.kxstack";
    std::filesystem::create_directories(benchFolder() + "/check-save");
    std::filesystem::create_directories(benchFolder() + "/check-direct");
    std::string failure;
    if (saveNewTree(cards, savedPath, failure).wall < 0) return failure;
    work = std::make_unique<EqualWork>(savedPath);
    if (work->run(directPath).wall < 0) return "the baseline could not write its files";
    auto saved = filesUnder(savedPath);
    auto direct = filesUnder(directPath);
    std::error_code ignored;
    std::filesystem::remove_all(directPath, ignored);
    if (saved.size() != direct.size())
        return "the save wrote " + std::to_string(saved.size()) + " files, the baseline "
            + std::to_string(direct.size());
    for (const auto& [file, contents] : saved)
        if (direct[file] != contents) return "the save and the baseline wrote different bytes to " + file;
    return {};
}

void BM_SaveNewTree(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const std::string path = benchFolder() + "/new/Stack.kxstack";
    std::filesystem::create_directories(benchFolder() + "/new");
    for (auto _ : state) {
        std::string failure;
        Timing timing = saveNewTree(cards, path, failure);
        if (timing.wall < 0) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(timing.wall);
    }
    state.counters["files"] = double(cards * (kObjectsPerCard + 1) + 1);
}

void BM_SaveEqualWorkBaseline(benchmark::State& state)
{
    const int cards = int(state.range(0));
    std::unique_ptr<EqualWork> prepared;
    if (std::string problem = prepareEqualWork(cards, prepared); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const EqualWork& work = *prepared;
    const std::string path = benchFolder() + "/direct/Stack.kxstack";
    std::filesystem::create_directories(benchFolder() + "/direct");
    for (auto _ : state) {
        Timing timing = work.run(path);
        if (timing.wall < 0) {
            state.SkipWithError("writing failed");
            break;
        }
        state.SetIterationTime(timing.wall);
    }
    state.counters["files"] = double(work.files.size());
}

// The save and the baseline alternately, so that a machine whose load changes slows both alike;
// the time is the save's, the counters the medians, ranges and the ratio of the medians.
void BM_SaveAgainstEqualWork(benchmark::State& state)
{
    const int cards = int(state.range(0));
    std::unique_ptr<EqualWork> prepared;
    if (std::string problem = prepareEqualWork(cards, prepared); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const EqualWork& work = *prepared;
    const std::string savePath = benchFolder() + "/new/Stack.kxstack";
    const std::string directPath = benchFolder() + "/direct/Stack.kxstack";
    std::filesystem::create_directories(benchFolder() + "/new");
    std::filesystem::create_directories(benchFolder() + "/direct");
    std::vector<double> saves, baselines, saveProcessor, baselineProcessor;
    for (auto _ : state) {
        std::string failure;
        Timing baseline = work.run(directPath);
        Timing save = saveNewTree(cards, savePath, failure);
        if (save.wall < 0 || baseline.wall < 0) {
            state.SkipWithError(save.wall < 0 ? failure.c_str() : "the baseline failed");
            return;
        }
        state.SetIterationTime(save.wall);
        saves.push_back(save.wall);
        baselines.push_back(baseline.wall);
        saveProcessor.push_back(save.processor);
        baselineProcessor.push_back(baseline.processor);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    auto report = [&](const std::string& name, const std::vector<double>& v) {
        state.counters[name + "_ms"] = median(v) * 1000;
        state.counters[name + "_min_ms"] = *std::min_element(v.begin(), v.end()) * 1000;
        state.counters[name + "_max_ms"] = *std::max_element(v.begin(), v.end()) * 1000;
    };
    report("save", saves);
    report("baseline", baselines);
    report("save_cpu", saveProcessor);
    report("baseline_cpu", baselineProcessor);
    state.counters["ratio"] = median(saves) / median(baselines);
    state.counters["ratio_cpu"] = median(saveProcessor) / median(baselineProcessor);
}

// Opening: the package's wrapper (names of the whole tree) and the stack node (its own file).
void BM_OpenStack(benchmark::State& state)
{
    const std::string path = savedPackage(int(state.range(0)));
    // The tree just saved was freed: the allocator tidies that up now, not in the timed part.
    ::malloc_trim(0);
    uint64_t read = 0;
    std::vector<plat::Ref<KXNode>> stacks; // freed after the timing
    plat::AutoreleasePool pool;
    for (auto _ : state) {
        uint64_t before = bytesRead();
        plat::Error error;
        plat::Ref<KXNode> stack = KXNodePackage::openRootNodeAtPath(BenchStack::classObject(), path, nullptr, &error);
        read = bytesRead() - before;
        if (!stack) {
            state.SkipWithError(error.description().c_str());
            break;
        }
        stacks.push_back(std::move(stack));
    }
    state.counters["bytes_read"] = double(read);
    state.counters["stack_file"] = double(std::filesystem::file_size(path + "/Stack.kxstack"));
}

// The node alone, from a wrapper read beforehand (the document's part done): what the node model
// costs to open a stack. Each iteration gets a wrapper of its own, all read before timing (a read
// wrapper keeps the bytes it was asked for, and freeing a large tree just before a timed part
// would charge the allocator's tidying to it).
constexpr int kOpenIterations = 20;

void BM_OpenStackNodeFromWrapper(benchmark::State& state)
{
    const std::string path = savedPackage(int(state.range(0)));
    std::vector<plat::Ref<plat::FileWrapper>> wrappers;
    for (int i = 0; i < kOpenIterations; ++i) wrappers.push_back(plat::FileWrapper::readFromPath(path));
    std::vector<plat::Ref<KXNode>> stacks;
    uint64_t read = 0;
    size_t next = 0;
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        uint64_t before = bytesRead();
        stacks.push_back(KXNode::rootNodeWithFileWrapperExplicitNodeDataProviderError(
            BenchStack::classObject(), wrappers[next++ % wrappers.size()].get(), nullptr, nullptr));
        read = bytesRead() - before;
    }
    state.counters["bytes_read"] = double(read);
}

// The first card of an opened stack: what the cards' order costs to learn.
void BM_TouchFirstCard(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const std::string path = savedPackage(cards);
    uint64_t read = 0;
    std::vector<plat::Ref<KXNode>> stacks; // freed after the timing
    plat::AutoreleasePool pool;
    for (auto _ : state) {
        state.PauseTiming();
        plat::Ref<KXNode> stack = KXNodePackage::openRootNodeAtPath(BenchStack::classObject(), path, nullptr, nullptr);
        stacks.push_back(stack);
        uint64_t before = bytesRead();
        state.ResumeTiming();
        benchmark::DoNotOptimize(stack->quorChildAtIndex(0));
        state.PauseTiming();
        read = bytesRead() - before;
        state.ResumeTiming();
    }
    state.counters["bytes_read"] = double(read);
}

// The cards of an opened stack (each card's own file), then one card's objects.
void BM_ReadOneCard(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const std::string path = savedPackage(cards);
    uint64_t listRead = 0, cardRead = 0;
    double listSeconds = 0;
    // Kept until the end: freeing a tree is no part of reading a card.
    std::vector<plat::Ref<KXNode>> stacks;
    plat::AutoreleasePool pool;
    for (auto _ : state) {
        state.PauseTiming();
        plat::Ref<KXNode> stack = KXNodePackage::openRootNodeAtPath(BenchStack::classObject(), path, nullptr, nullptr);
        stacks.push_back(stack);
        uint64_t before = bytesRead();
        auto start = std::chrono::steady_clock::now();
        KXNode* card = stack->quorChildAtIndex(size_t(cards / 2));
        listSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        listRead = bytesRead() - before;
        before = bytesRead();
        state.ResumeTiming();
        benchmark::DoNotOptimize(card->quorCount());
        state.PauseTiming();
        cardRead = bytesRead() - before;
        state.ResumeTiming();
    }
    std::uintmax_t cardFolder = 0;
    for (const auto& entry :
        std::filesystem::directory_iterator(path + "/Card_" + std::to_string(cards / 2 + 1) + ".kxcard"))
        if (entry.path().extension() == ".kxobject") cardFolder += entry.file_size();
    state.counters["card_bytes_read"] = double(cardRead);
    state.counters["card_objects_size"] = double(cardFolder);
    state.counters["cards_list_bytes_read"] = double(listRead);
    state.counters["cards_list_ms"] = listSeconds * 1000;
}

// Saving after one object of one card changed: only that card's files may be written.
void BM_SaveAfterChangingOneObject(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const std::string source = savedPackage(cards);
    const std::string path = benchFolder() + "/changed/Stack.kxstack";
    KXNodePackage::Statistics statistics;
    std::string failure;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(benchFolder() + "/changed");
        std::filesystem::create_directories(benchFolder() + "/changed");
        std::filesystem::copy(source, path, std::filesystem::copy_options::recursive);
        {
            plat::AutoreleasePool pool;
            plat::Ref<KXNode> stack
                = KXNodePackage::openRootNodeAtPath(BenchStack::classObject(), path, nullptr, nullptr);
            KXNode* card = stack->quorChildAtIndex(size_t(cards / 2));
            auto* object = plat::objectCast<BenchObject>(card->quorChildAtIndex(7));
            object->setText("Changed " + std::to_string(++iteration));
            state.ResumeTiming();
            plat::Error error;
            if (!KXNodePackage::saveRootNodeToPath(stack.get(), path, &error, &statistics))
                failure = error.description();
            state.PauseTiming();
        }
        state.ResumeTiming();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.counters["files_written"] = double(statistics.itemsWritten);
    state.counters["compared"] = double(statistics.itemsCompared);
    state.counters["skipped"] = double(statistics.subtreesSkipped);
}

} // namespace

BENCHMARK(BM_SaveNewTree)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SaveEqualWorkBaseline)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SaveAgainstEqualWork)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);
BENCHMARK(BM_OpenStack)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenStackNodeFromWrapper)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kOpenIterations);
BENCHMARK(BM_TouchFirstCard)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadOneCard)->Arg(500)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_SaveAfterChangingOneObject)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
