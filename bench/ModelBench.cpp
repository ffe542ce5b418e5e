// The stack model on a stack of 500 cards of 20 shadowed objects (10,000 objects):
//
// - resizing the cards (`setQuorCardSize`, 400 x 200 <-> 800 x 400, with undo registered), against
//   the same objects resized and moved through their geometry appliers directly, on a twin stack
//   built the same way. Before timing, both are checked to leave the same frames. Goal: at most
//   1.5x;
// - saving the stack with `KXNodePackage`, against writing the same dictionaries (read back from
//   a save beforehand) with `PropertyList::writeFile`. Both are checked to write the same number of
//   files and bytes. Goal: at most 2x;
// - building a stack of 1,000 and of 10,000 objects: the time per object should not grow.
//
// Each pair is run alternately; the ratio of one run is the median of its samples, and the
// summary printed at the end gives the median and range of the ratios over the repetitions.
// Files go to $QUOR_BENCH_DIR, else /dev/shm, else the temporary folder.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A shadowed object with free geometry, as the shaped kinds will be.
class BenchShape : public KXShadowedObject,
                   public KXResizingBehaviorSubattributes,
                   public KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(BenchShape, KXShadowedObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return true; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return true; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
};

} // namespace

QUOR_DEFINE_CLASS(BenchShape, "ModelBenchShape", [](plat::Class& c) {
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

namespace {

constexpr int kCards = 500;
constexpr int kObjectsPerCard = 20;
constexpr int kSamples = 5; // pairs per run

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Figures of each run, summarized after all repetitions.
std::map<std::string, std::vector<double>>& figures()
{
    static auto* all = new std::map<std::string, std::vector<double>>;
    return *all;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
        std::string pattern = base + "/quor-model-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        madeFolder = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*madeFolder, ignored);
        });
    }
    return *madeFolder;
}

// A stack of `cards` cards of 400 x 200, each with 20 shadowed objects of varied sizes and places.
plat::Ref<KXStack> makeStack(int cards, KXDocument* document)
{
    KXStack::setNewStackCardSize({ 400, 200 });
    auto stack = KXUserObject::defaultObject<KXStack>();
    for (int i = 0; i < cards; ++i) {
        auto card = KXUserObject::defaultObject<KXCard>();
        card->setTitle("Card " + std::to_string(i));
        for (int j = 0; j < kObjectsPerCard; ++j) {
            auto shape = KXUserObject::defaultObject<BenchShape>();
            shape->setShadowEnabled(j % 2 == 0);
            auto* geometry = plat::query<KXMutableGeometryAttributes>(shape.get());
            const plat::Size size(20 + j * 3, 10 + (i + j) % 13);
            geometry->setSize(size);
            geometry->setAffineTransform(plat::AffineTransform { 1, 0, 0, 1, 5.0 + j * 17, 7.0 + (i * 3 + j) % 150 });
            card->addChild(shape.get());
        }
        stack->addChild(card.get());
    }
    if (document) stack->setSupport(document);
    return stack;
}

// What `setQuorCardSize` does to the objects, done directly through each object's applier.
void resizeObjectsDirectly(KXStack* stack, double sx, double sy)
{
    const bool enlarging = sx >= 1 && sy >= 1;
    for (const auto& card : stack->quorChildren())
        for (const auto& object : card->quorChildren()) {
            auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
            plat::Ref<KXGeometryBehaviorApplier> applier = adaptor->queryGeometryBehaviorApplier();
            KXMutableGeometryAttributes* geometry = applier->mutableGeometryAttributes();
            const plat::AffineTransform t = geometry->affineTransform();
            const plat::Size size = geometry->size();
            const plat::Size resized(
                size.width * std::hypot(t.a * sx, t.b * sy), size.height * std::hypot(t.c * sx, t.d * sy));
            const double cx = t.a * size.width / 2 + t.c * size.height / 2 + t.tx;
            const double cy = t.b * size.width / 2 + t.d * size.height / 2 + t.ty;
            applier->resizeFrameTo(resized, plat::Point(0.5, 0.5), true, KXAspectRatioMaintainingRequestNever,
                enlarging ? KXAspectRatioMaintainingRuleLargerChange : KXAspectRatioMaintainingRuleSmallerChange,
                nullptr, true);
            applier->moveBy(plat::Size(cx * (sx - 1), cy * (sy - 1)));
        }
}

// Every object's size and transform, in order.
std::vector<double> framesOf(KXStack* stack)
{
    std::vector<double> frames;
    for (const auto& card : stack->quorChildren())
        for (const auto& object : card->quorChildren()) {
            auto* geometry = plat::query<KXGeometryAttributes>(object.get());
            const plat::AffineTransform t = geometry->affineTransform();
            const plat::Size s = geometry->size();
            frames.insert(frames.end(), { s.width, s.height, t.a, t.b, t.c, t.d, t.tx, t.ty });
        }
    return frames;
}

bool sameFrames(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-9) return false;
    return true;
}

void BM_CardSizeAgainstAppliers(benchmark::State& state)
{
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocument>();
    plat::UndoManager* undo = document->undoManager();
    undo->setGroupsByEvent(false);
    plat::Ref<KXStack> model = makeStack(kCards, document.get());
    plat::Ref<KXStack> direct = makeStack(kCards, document.get());
    const std::vector<double> before = framesOf(model.get());
    if (!sameFrames(before, framesOf(direct.get()))) {
        state.SkipWithError("the twin stacks differ before resizing");
        return;
    }
    const plat::Size sizes[2] = { { 400, 200 }, { 800, 400 } };
    int next = 1;
    auto step = [&](bool timeModel) {
        const plat::Size from = sizes[1 - next], to = sizes[next];
        undo->beginUndoGrouping();
        auto start = std::chrono::steady_clock::now();
        if (timeModel)
            model->setQuorCardSize(to);
        else
            resizeObjectsDirectly(direct.get(), to.width / from.width, to.height / from.height);
        double elapsed = seconds(start);
        undo->endUndoGrouping();
        return elapsed;
    };
    // Equal work: one step each way, the same frames after both.
    step(true);
    step(false);
    const std::vector<double> after = framesOf(model.get());
    if (!sameFrames(after, framesOf(direct.get())) || sameFrames(after, before)) {
        state.SkipWithError("setQuorCardSize and the appliers leave different frames");
        return;
    }
    undo->removeAllActions();
    next = 0;

    std::vector<double> modelTimes, directTimes;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            modelTimes.push_back(step(true));
            directTimes.push_back(step(false));
            undo->removeAllActions();
            next = 1 - next;
        }
        state.SetIterationTime(median(modelTimes));
    }
    const double ratio = median(modelTimes) / median(directTimes);
    state.counters["card_size_ms"] = median(modelTimes) * 1000;
    state.counters["appliers_ms"] = median(directTimes) * 1000;
    state.counters["ratio"] = ratio;
    figures()["card size / appliers (goal <= 1.5)"].push_back(ratio);
    figures()["setQuorCardSize ms"].push_back(median(modelTimes) * 1000);
    figures()["appliers ms"].push_back(median(directTimes) * 1000);
}

struct Written {
    size_t files = 0;
    uintmax_t bytes = 0;
    bool operator==(const Written&) const = default;
};

Written writtenUnder(const std::string& folder)
{
    Written w;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            ++w.files;
            w.bytes += entry.file_size();
        }
    return w;
}

// The dictionaries of a save, each with its path relative to the package.
struct Dictionaries {
    std::vector<std::string> folders; // parents first
    std::vector<std::pair<std::string, plat::Value>> files;

    explicit Dictionaries(const std::string& saved)
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(saved)) {
            std::string relative = std::filesystem::relative(entry.path(), saved).string();
            if (entry.is_directory())
                folders.push_back(relative);
            else
                files.emplace_back(relative, plat::PropertyList::readFile(entry.path().string()));
        }
        std::sort(folders.begin(), folders.end());
    }

    bool write(const std::string& path) const
    {
        std::error_code error;
        if (!std::filesystem::create_directory(path, error)) return false;
        for (const std::string& folder : folders)
            if (!std::filesystem::create_directory(path + "/" + folder, error)) return false;
        for (const auto& [relative, plist] : files)
            if (!plat::PropertyList::writeFile(plist, path + "/" + relative, plat::PropertyListFormat::XML))
                return false;
        return true;
    }
};

void BM_SaveAgainstWriteFile(benchmark::State& state)
{
    plat::AutoreleasePool pool;
    const std::string savePath = benchFolder() + "/save/Stack.kxstack";
    const std::string directPath = benchFolder() + "/direct/Stack.kxstack";
    std::filesystem::create_directories(benchFolder() + "/save");
    std::filesystem::create_directories(benchFolder() + "/direct");
    auto clear = [](const std::string& path) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    };
    // A new tree for every save, so that every node is written.
    auto save = [&](double& elapsed) {
        clear(savePath);
        // What the save leaves to the pool goes with each save, not at the end of the run.
        plat::AutoreleasePool each;
        plat::Ref<KXStack> stack = makeStack(kCards, nullptr);
        plat::Error error;
        auto start = std::chrono::steady_clock::now();
        bool ok = KXNodePackage::saveRootNodeToPath(stack.get(), savePath, &error);
        elapsed = seconds(start);
        if (!ok) std::fprintf(stderr, "%s\n", error.description().c_str());
        return ok;
    };
    double elapsed = 0;
    if (!save(elapsed)) {
        state.SkipWithError("the save failed");
        return;
    }
    const Dictionaries dictionaries(savePath);
    clear(directPath);
    if (!dictionaries.write(directPath) || !(writtenUnder(savePath) == writtenUnder(directPath))) {
        state.SkipWithError("the save and writeFile write different files or bytes");
        return;
    }
    const Written written = writtenUnder(savePath);

    std::vector<double> saveTimes, directTimes;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            if (!save(elapsed)) {
                state.SkipWithError("the save failed");
                return;
            }
            saveTimes.push_back(elapsed);
            clear(directPath);
            auto start = std::chrono::steady_clock::now();
            bool ok = dictionaries.write(directPath);
            directTimes.push_back(seconds(start));
            if (!ok) {
                state.SkipWithError("writeFile failed");
                return;
            }
        }
        state.SetIterationTime(median(saveTimes));
    }
    const double ratio = median(saveTimes) / median(directTimes);
    state.counters["save_ms"] = median(saveTimes) * 1000;
    state.counters["writeFile_ms"] = median(directTimes) * 1000;
    state.counters["ratio"] = ratio;
    state.counters["files"] = double(written.files);
    state.counters["bytes"] = double(written.bytes);
    figures()["save / writeFile (goal <= 2)"].push_back(ratio);
    figures()["save ms"].push_back(median(saveTimes) * 1000);
    figures()["writeFile ms"].push_back(median(directTimes) * 1000);
}

// Building a stack of range(0) objects; the built stacks are freed outside the timed part.
void BM_BuildStack(benchmark::State& state)
{
    const int objects = int(state.range(0));
    std::vector<double> perObject;
    {
        // The first objects of a kind load their defaults and class records once per process.
        plat::AutoreleasePool pool;
        makeStack(2, nullptr);
    }
    for (auto _ : state) {
        plat::Ref<KXStack> stack;
        {
            plat::AutoreleasePool pool;
            ::malloc_trim(0);
            auto start = std::chrono::steady_clock::now();
            stack = makeStack(objects / kObjectsPerCard, nullptr);
            const double elapsed = seconds(start);
            state.SetIterationTime(elapsed);
            perObject.push_back(elapsed / objects * 1e6);
        }
        stack = nullptr;
    }
    state.counters["us_per_object"] = median(perObject);
    figures()["build us/object at " + std::to_string(objects)].push_back(median(perObject));
}

} // namespace

// Building first, on a fresh heap: after the large trees of the others, the allocator's search
// through what they freed would be charged to the smaller stack.
BENCHMARK(BM_BuildStack)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSizeAgainstAppliers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAgainstWriteFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nSummary over runs: median [min, max]\n");
    for (const auto& [name, values] : figures())
        std::printf("  %-40s %10.4f [%.4f, %.4f] (%zu runs)\n", name.c_str(), median(values),
            *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
            values.size());
    const auto& f = figures();
    auto small = f.find("build us/object at 1000"), large = f.find("build us/object at 10000");
    if (small != f.end() && large != f.end())
        std::printf(
            "  %-40s %10.4f\n", "build per object 10,000 / 1,000", median(large->second) / median(small->second));
    return 0;
}
