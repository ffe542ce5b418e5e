// The document on a stack of 500 cards with 20 objects each and 20 MB of media (twenty 1 MB
// items), files in /dev/shm ($QUOR_BENCH_DIR when set):
//
// - opening the zip package and loading every card, against reading the same node property lists
//   with PropertyList::readFile from the package's folder form: goal at most 1.8x;
// - saving the document (media, tree, previews, the safe write with its flushes), against writing
//   the same package tree with KXZipWrapper: goal at most 1.4x. The timed save is of the unchanged
//   document, which may reuse what the last save made; BM_SaveAfterEveryNodeChanged saves after
//   every card and object was changed, so that no node's file is the last save's, for the ratio of
//   a save that rebuilds it all.
//
// Equal work first: the yardstick reads exactly the node files the document loads (counted), and
// the zip written by the yardstick holds the same entries with the same bytes as the saved one,
// and as a save after every node changed (twice, so back as it was); main() refuses to time
// otherwise.
#include "bench/RatioReporter.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A picture object using one media item, named by its UID text.
class BenchPicture : public KXShadowedObject {
    QUOR_OBJECT(BenchPicture, KXShadowedObject)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = KXShadowedObject::keysForExtraStoringWithCodingContext(context);
        keys.push_back("imageUIDText");
        return keys;
    }
    std::vector<plat::Ref<KXUID>> mediaUIDs() override
    {
        if (imageUIDText.empty()) return {};
        return { KXUID::UIDWithString(imageUIDText) };
    }
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return mediaUIDs(); }
    std::string imageUIDText;
};

std::string benchFolder()
{
    static std::string folder = [] {
        std::string base = std::getenv("QUOR_BENCH_DIR") ? std::getenv("QUOR_BENCH_DIR")
            : fs::is_directory("/dev/shm")               ? "/dev/shm"
                                                         : fs::temp_directory_path().string();
        std::string pattern = base + "/quorvane-document-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        fs::create_directories(pattern + "/tmp");
        return pattern;
    }();
    return folder;
}

struct Fixture {
    plat::Ref<KXDocumentStoring> document;
    std::vector<plat::Ref<KXNewMedia>> media;
    std::string saved, folderForm;
    std::vector<std::string> nodeFiles; // of the folder form
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        plat::AutoreleasePool pool;
        made.document = plat::make<KXDocumentStoring>();
        made.document->setFileType(KXDocumentType);
        KXStack* stack = made.document->stack();
        stack->removeChild(stack->quorChildAtIndex(0));
        std::mt19937 random(7);
        for (int m = 0; m < 20; ++m) {
            std::vector<uint8_t> bytes(1 << 20);
            for (auto& b : bytes) b = uint8_t(random());
            made.media.push_back(KXNewMedia::initWithDataNameType(
                plat::Data(std::move(bytes)), "Media " + std::to_string(m) + ".dat", "dat"));
        }
        for (int c = 0; c < 500; ++c) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle("Card " + std::to_string(c));
            for (int o = 0; o < 20; ++o) {
                auto object = KXUserObject::defaultObject<BenchPicture>();
                object->setName("Object " + std::to_string(o));
                if (o == 0 && c < 20) object->imageUIDText = made.media[size_t(c)]->mediaUID()->stringValue();
                card->addChild(object.get());
            }
            stack->addChild(card.get());
        }
        made.saved = benchFolder() + "/Saved.stack";
        plat::Error error;
        if (!made.document->saveToURL(made.saved, KXDocumentType, plat::Document::SaveAsOperation, &error)) {
            std::fprintf(stderr, "the document cannot be saved: %s\n", error.description().c_str());
            std::exit(1);
        }
        made.folderForm = benchFolder() + "/Folder.stack";
        auto zip = KXZipWrapper::zipWrapperWithPath(made.saved);
        if (!zip || !zip->writeToPath(made.folderForm, plat::FileWrapper::WritingAtomic, &error)) std::exit(1);
        for (const auto& entry : fs::recursive_directory_iterator(made.folderForm + "/Contents/Stack.kxstack")) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".kxstack" || ext == ".kxcard" || ext == ".kxobject"))
                made.nodeFiles.push_back(entry.path().string());
        }
        return made;
    }();
    return f;
}

// Opens the package and loads every card; answers the number of nodes loaded.
size_t openAndLoad(const std::string& path)
{
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocumentStoring>();
    document->setFilePath(path);
    plat::Error error;
    if (!document->readFromURL(path, KXDocumentType, &error)) return 0;
    size_t nodes = 1;
    for (const plat::Ref<KXNode>& card : document->stack()->quorChildren()) nodes += 1 + card->quorChildren().size();
    document->close();
    return nodes;
}

size_t readPlists()
{
    size_t read = 0;
    for (const std::string& file : fixture().nodeFiles)
        if (plat::PropertyList::readFile(file).isDictionary()) ++read;
    return read;
}

void describe(const plat::FileWrapper& folder, const std::string& prefix, std::string& out)
{
    for (const auto& [name, child] : folder.fileWrappers()) {
        out += prefix + name + "\n";
        if (child->isDirectory())
            describe(*child, prefix + name + "/", out);
        else
            out += std::to_string(std::hash<std::string_view> {}(child->regularFileContents().view())) + "\n";
    }
}

std::string zipTree(const std::string& path)
{
    auto zip = KXZipWrapper::zipWrapperWithPath(path);
    std::string out;
    if (zip) describe(*zip, "", out);
    return out;
}

bool writeWithZipWrapper(const std::string& path)
{
    plat::AutoreleasePool pool;
    static plat::Ref<KXZipWrapper> tree = KXZipWrapper::zipWrapperWithPath(fixture().saved, fixture().document.get());
    auto out = KXZipWrapper::zipWrapperWithFileWrappers(tree->fileWrappers());
    out->setDelegate(fixture().document.get());
    return out && out->writeToFile(path, false, false);
}

void BM_OpenAndLoadEveryCard(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(openAndLoad(fixture().saved));
}
BENCHMARK(BM_OpenAndLoadEveryCard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadNodePlists(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(readPlists());
}
BENCHMARK(BM_ReadNodePlists)->Unit(benchmark::kMillisecond)->UseRealTime();

// The timed save: the document saved as a copy, over the previous copy.
bool saveCopy(const std::string& path)
{
    plat::Error error;
    return fixture().document->saveToURL(path, KXDocumentType, plat::Document::SaveToOperation, &error);
}

void BM_Save(benchmark::State& state)
{
    const std::string path = benchFolder() + "/Again.stack";
    for (auto _ : state)
        if (!saveCopy(path)) state.SkipWithError("the save failed");
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first letter's case swapped: a change of every name that keeps its size, so that the saves
// before and after write the same amount.
std::string swapFirstCase(std::string text)
{
    if (!text.empty())
        text[0]
            = char(std::islower(uint8_t(text[0])) ? std::toupper(uint8_t(text[0])) : std::tolower(uint8_t(text[0])));
    return text;
}

// Every card retitled and every object renamed, without undo registrations piling up.
void changeEveryNodeOf(KXDocumentStoring& document)
{
    plat::AutoreleasePool pool;
    document.undoManager()->disableUndoRegistration();
    for (const plat::Ref<KXNode>& node : document.stack()->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(node.get());
        card->setTitle(swapFirstCase(card->title().value_or(std::string())));
        for (const plat::Ref<KXNode>& child : card->quorChildren())
            if (auto* object = plat::objectCast<KXUserObject>(child.get()))
                object->setName(swapFirstCase(object->name()));
    }
    document.undoManager()->enableUndoRegistration();
}

void changeEveryNode() { changeEveryNodeOf(*fixture().document); }

void BM_SaveAfterEveryNodeChanged(benchmark::State& state)
{
    const std::string path = benchFolder() + "/Again.stack";
    for (auto _ : state) {
        state.PauseTiming();
        changeEveryNode();
        state.ResumeTiming();
        if (!saveCopy(path)) state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveAfterEveryNodeChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTreeWithZipWrapper(benchmark::State& state)
{
    const std::string path = benchFolder() + "/Yardstick.stack";
    for (auto _ : state)
        if (!writeWithZipWrapper(path)) state.SkipWithError("the zip write failed");
}
BENCHMARK(BM_WriteTreeWithZipWrapper)->Unit(benchmark::kMillisecond)->UseRealTime();

// One side alone, once, in a process of its own, for its peak resident size (`/usr/bin/time -v`),
// on a package an earlier run kept (QUOR_BENCH_KEEP=1 prints where):
//   --open-peak PACKAGE   opening the package and loading every card
//   --read-peak FOLDER    the yardstick's reading of the node files of the package's folder form
//   --zip-peak PACKAGE    the yardstick's write of the package's tree read with KXZipWrapper
int peakMain(std::string_view option, const std::string& path)
{
    plat::AutoreleasePool pool;
    const std::string out = benchFolder() + "/Peak.stack";
    bool ok = false;
    if (option == "--open-peak") {
        ok = openAndLoad(path) > 0;
    } else if (option == "--read-peak") {
        size_t read = 0;
        for (const auto& entry : fs::recursive_directory_iterator(path + "/Contents/Stack.kxstack")) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".kxstack" || ext == ".kxcard" || ext == ".kxobject"))
                read += plat::PropertyList::readFile(entry.path().string()).isDictionary();
        }
        ok = read > 0;
    } else if (option == "--zip-peak") {
        auto delegate = plat::make<KXDocumentStoring>();
        auto tree = KXZipWrapper::zipWrapperWithPath(path, delegate.get());
        auto written = tree ? KXZipWrapper::zipWrapperWithFileWrappers(tree->fileWrappers()) : nullptr;
        if (written) written->setDelegate(delegate.get());
        ok = written && written->writeToFile(out, false, false);
    }
    std::error_code ignored;
    fs::remove_all(benchFolder(), ignored);
    std::printf("%s %s: %s, peak resident %ld KiB\n", std::string(option).c_str(), path.c_str(), ok ? "done" : "FAILED",
        bench::peakResidentKiB());
    return ok ? 0 : 1;
}

} // namespace

QUOR_DEFINE_CLASS(BenchPicture, "BenchPicture", [](plat::Class& c) {
    c.key<BenchPicture>(
        "imageUIDText", [](const BenchPicture& p) { return p.imageUIDText; },
        [](BenchPicture& p, const std::string& text) { p.imageUIDText = text; });
})

int main(int argc, char** argv)
{
    ::setenv("TMPDIR", (benchFolder() + "/tmp").c_str(), 1);
    if (argc == 3 && std::string_view(argv[1]).ends_with("-peak")) return peakMain(argv[1], argv[2]);
    // Equal work, checked before anything is timed.
    const size_t loaded = openAndLoad(fixture().saved);
    const size_t read = readPlists();
    std::printf("nodes loaded by opening: %zu, node files read by the yardstick: %zu\n", loaded, read);
    const std::string yardstick = benchFolder() + "/Yardstick.stack";
    // The timed save writes over an earlier copy, as each of its iterations does after the first.
    const std::string copy = benchFolder() + "/Again.stack";
    const bool sameTree = saveCopy(copy) && saveCopy(copy) && writeWithZipWrapper(yardstick)
        && zipTree(yardstick) == zipTree(copy) && zipTree(copy) == zipTree(fixture().saved);
    std::printf("the yardstick writes the same entries and bytes as the timed save: %s\n", sameTree ? "yes" : "NO");
    // The save after every node changed: changed twice, every node is back as it was, and its
    // save, which keeps no file of the save before, writes the yardstick's tree again. (The timed
    // saves alternate between that tree and one whose names differ in case only, of the same
    // sizes.)
    changeEveryNode();
    bool sameChangedTree = saveCopy(copy);
    changeEveryNode();
    sameChangedTree = sameChangedTree && saveCopy(copy) && zipTree(copy) == zipTree(yardstick);
    std::printf("the yardstick writes the same entries and bytes as a save after every node changed: %s\n",
        sameChangedTree ? "yes" : "NO");
    std::fflush(stdout);
    if (loaded == 0 || loaded != read || !sameTree || !sameChangedTree) return 1;

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    auto ratio = [&](const char* ours, const char* yardstick, double goal) {
        double a = reporter.time(ours), b = reporter.time(yardstick);
        if (a > 0 && b > 0) std::printf("%s / %s: %.2f (goal: at most %.2f)\n", ours, yardstick, a / b, goal);
    };
    ratio("BM_OpenAndLoadEveryCard", "BM_ReadNodePlists", 1.8);
    ratio("BM_Save", "BM_WriteTreeWithZipWrapper", 1.4);
    ratio("BM_SaveAfterEveryNodeChanged", "BM_WriteTreeWithZipWrapper", 1.4);
    std::error_code ignored;
    if (!std::getenv("QUOR_BENCH_KEEP"))
        fs::remove_all(benchFolder(), ignored);
    else
        std::printf("the packages are kept in %s\n", benchFolder().c_str());
    return 0;
}
