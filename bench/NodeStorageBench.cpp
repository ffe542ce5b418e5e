// Node storage on a stack of 500 cards with 20 objects each (10,501 node files):
//
// - saving the whole new tree, against writing the same XML property lists to the same files
//   directly (PropertyList::writeFile, one file after the other): goal at most 2x;
// - opening: reads only the stack's own file, so its time does not grow with the number of
//   cards (100, 500 and 1000 cards are measured);
// - reading one card reads only that card's folder;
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
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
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
        if (const char* dir = std::getenv("QUOR_BENCH_DIR")) base = dir;
        else if (std::filesystem::is_directory("/dev/shm")) base = "/dev/shm";
        else base = std::filesystem::temp_directory_path().string();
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

void BM_SaveNewTree(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const std::string path = benchFolder() + "/new/Stack.kxstack";
    std::filesystem::create_directories(benchFolder() + "/new");
    KXNodePackage::Statistics statistics;
    std::string failure;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(path);
        {
            plat::AutoreleasePool pool;
            plat::Ref<BenchStack> stack = makeStack(cards);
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
    state.counters["files"] = double(cards * (kObjectsPerCard + 1) + 1);
}

// The same property lists, made beforehand, written to the same files one by one.
void BM_WriteSamePlistsDirectly(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const std::string path = benchFolder() + "/direct/Stack.kxstack";
    struct File {
        std::string path;
        plat::Value plist;
    };
    std::vector<std::string> folders;
    std::vector<File> files;
    {
        plat::AutoreleasePool pool;
        std::string saved = savedPackage(cards);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(saved)) {
            std::string relative = std::filesystem::relative(entry.path(), saved).string();
            if (entry.is_directory())
                folders.push_back(path + "/" + relative);
            else
                files.push_back({ path + "/" + relative, plat::PropertyList::readFile(entry.path().string()) });
        }
    }
    std::filesystem::create_directories(benchFolder() + "/direct");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(path);
        state.ResumeTiming();
        ::mkdir(path.c_str(), 0777);
        for (const std::string& folder : folders) ::mkdir(folder.c_str(), 0777);
        bool ok = true;
        for (const File& file : files)
            ok = plat::PropertyList::writeFile(file.plist, file.path, plat::PropertyListFormat::XML) && ok;
        if (!ok) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.counters["files"] = double(files.size());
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

BENCHMARK(BM_SaveNewTree)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteSamePlistsDirectly)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenStack)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenStackNodeFromWrapper)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kOpenIterations);
BENCHMARK(BM_ReadOneCard)->Arg(500)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_SaveAfterChangingOneObject)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
