/*
 * Checks that media data stays within a memory budget and that the bytes survive being dropped
 * from memory. The registry is first driven alone with recording objects, which need no thread or
 * file. Then real representations run against a small installed registry: using one moves it to
 * the recent end, older ones are written to files on the save thread, and the oldest is purged and
 * read back at its next use. Since that work happens on the shared queue, tests wait for it before
 * they look at files or purged states. The last test covers the queue's temporary files and their
 * folder.
 */
#include "deckcore/media/KXImageMediaRepresentation.h"
#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXPurgableObjectRegistry.h"
#include "deckcore/media/KXSaveOperationQueue.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/deckcore/MediaTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A purgeable object that only records what it was asked.
struct RecordingObject : KXPurgableObject {
    // `purge` neither shrinks the size nor reports back to the registry, so when a purged object
    // is missing from the list, the registry took it off itself.
    explicit RecordingObject(uint32_t bytes)
        : size(bytes)
    {
    }
    void prepareToPurge() override { ++prepared; }
    void purge() override { ++purged; }
    uint32_t purgableSize() override { return size; }
    // Open to change, so that a test can let an object grow or shrink between two uses.
    uint32_t size;
    int prepared = 0;
    int purged = 0;
};

// Installs a registry of its own budget for the scope of a test; representations made meanwhile
// keep it.
struct InstalledRegistry {
    explicit InstalledRegistry(uint64_t budget)
        : registry(budget)
        , previous(KXMediaPurgeServices::install(&registry))
    {
    }
    ~InstalledRegistry()
    {
        // The save thread may still be working for representations that keep this registry, so it
        // must be idle before the registry is destroyed. Tests declare their representations after
        // this object, so those die first.
        KXSaveOperationQueue::sharedQueue().waitUntilAllOperationsAreFinished();
        KXMediaPurgeServices::install(previous);
    }
    // Declared before `previous`, whose initializer installs it: the registry has to be fully
    // built by then.
    KXPurgableObjectRegistry registry;
    KXMediaPurgeServices* previous;
};

} // namespace

TEST(MediaPurging, TheBudgetIsAQuarterOfTheMemoryWithACeiling)
{
    struct Case {
        uint64_t memory, budget;
    };
    // The ceiling is 402653184 bytes, 384 MiB. 1610612739 / 4 = 402653184.75 is cut to exactly
    // that, while 1610612740 / 4 = 402653185 is one byte over and is held down.
    const Case cases[] = {
        { 1ull << 30, 268435456 }, // 1 GiB
        { 1610612739, 402653184 }, // not above the threshold: a quarter, rounded down
        { 1610612740, 402653184 },
        { 2ull << 30, 402653184 }, // no longer negative or 0 when read as 32 bits
        { 4ull << 30, 402653184 },
        { 64ull << 30, 402653184 },
        { 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KXPurgableObjectRegistry::memoryBudgetForMemorySize(c.memory), c.budget) << c.memory;
    // The memory of the machine running the test is not known, so only the bounds can be checked.
    EXPECT_GT(KXPurgableObjectRegistry::memoryBudget(), 0u);
    EXPECT_LE(KXPurgableObjectRegistry::memoryBudget(), 402653184u);
}

TEST(MediaPurging, ObjectsAreAskedToPrepareAheadAndPurgedLeastRecentlyUsedFirst)
{
    KXPurgableObjectRegistry registry(1000);
    RecordingObject a(300), b(300), c(300), d(300);
    // 300 bytes are below half the budget, 500, so nothing has to prepare yet.
    registry.purgableObjectDidUseData(&a);
    EXPECT_EQ(a.prepared, 0);
    registry.purgableObjectDidUseData(&b); // 600 > half: the first prepares
    EXPECT_EQ(a.prepared, 1);
    EXPECT_EQ(b.prepared, 0);
    // b and c together make 600, again over 500, so b prepares; the newest object is not asked.
    registry.purgableObjectDidUseData(&c);
    EXPECT_EQ(b.prepared, 1);
    EXPECT_EQ(c.prepared, 0);
    registry.purgableObjectDidUseData(&d); // 1200 > budget: the oldest is purged
    EXPECT_EQ(c.prepared, 1);
    EXPECT_EQ(d.prepared, 0);
    // Purging a brings 1200 down to 900, which fits, so the purge stops after one object.
    EXPECT_EQ(a.purged, 1);
    EXPECT_EQ(b.purged + c.purged + d.purged, 0);
    EXPECT_EQ(registry.listedObjects(), (std::vector<KXPurgableObject*> { &b, &c, &d }));
    EXPECT_EQ(registry.listedSize(), 900u);
    EXPECT_EQ(a.prepared + b.prepared + c.prepared, 3); // each asked once
    // The registry keeps plain pointers, so the objects sign off before they go out of scope.
    // Doing so for a, which is off the list already, changes nothing.
    for (RecordingObject* o : { &a, &b, &c, &d }) registry.purgableObjectDidPurgeOrDie(o);
    EXPECT_TRUE(registry.listedObjects().empty());
    EXPECT_EQ(registry.listedSize(), 0u);
}

TEST(MediaPurging, AUseMovesAnObjectToTheTailAndALoneGiantStays)
{
    KXPurgableObjectRegistry registry(1000);
    RecordingObject a(300), b(300), c(300), d(300);
    registry.purgableObjectDidUseData(&a);
    registry.purgableObjectDidUseData(&b);
    registry.purgableObjectDidUseData(&c);
    // The object is moved, not listed a second time; otherwise its 300 bytes would count twice.
    registry.purgableObjectDidUseData(&a); // used again: now the most recent
    EXPECT_EQ(registry.listedObjects(), (std::vector<KXPurgableObject*> { &b, &c, &a }));
    registry.purgableObjectDidUseData(&d);
    EXPECT_EQ(a.purged, 0);
    EXPECT_EQ(b.purged, 1);
    EXPECT_EQ(registry.listedObjects(), (std::vector<KXPurgableObject*> { &c, &a, &d }));
    // A grown object is counted with its new size at its use.
    d.size = 100;
    registry.purgableObjectDidUseData(&d);
    // 300 for c, 300 for a and the new 100 for d.
    EXPECT_EQ(registry.listedSize(), 700u);
    for (RecordingObject* o : { &a, &b, &c, &d }) registry.purgableObjectDidPurgeOrDie(o);

    // Five times the budget, but the object just used is neither purged nor asked to prepare: its
    // caller is still working with the data.
    RecordingObject giant(5000);
    registry.purgableObjectDidUseData(&giant);
    EXPECT_EQ(giant.purged, 0);
    EXPECT_EQ(giant.prepared, 0);
    registry.purgableObjectDidPurgeOrDie(&giant);
}

TEST(MediaPurging, PicturesOverTheBudgetArePurgedOnTheSaveThreadAndReadBack)
{
    plat::AutoreleasePool pool;
    // Pictures of 10 x 10 pixels count 400 bytes each: three tenths of the budget.
    InstalledRegistry installed(1334);
    std::vector<plat::Ref<KXImageMediaRepresentation>> pictures;
    // Three pictures make 1200 bytes and fit into 1334; the fourth makes 1600, so the first has to
    // go. Half the budget is 667, which two pictures (800) already exceed, so those before the
    // newest are written ahead.
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(KXImageMediaRepresentation::initWithImage(
            plat::PlatformImage::createWithData(mediatest::pngBytes(10, 10)).get()));
        ASSERT_EQ(pictures.back()->purgableSize(), 400u);
    }
    KXSaveOperationQueue::sharedQueue().waitUntilAllOperationsAreFinished();
    // The first was purged once its file existed; the second and third were written ahead.
    EXPECT_TRUE(pictures[0]->isPurged());
    EXPECT_EQ(pictures[0]->purgableSize(), 0u);
    for (int i : { 0, 1, 2 }) {
        const std::string file = i == 0 ? pictures[0]->fileName() : pictures[size_t(i)]->fileName();
        ASSERT_FALSE(file.empty()) << i;
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::path(file).filename().string().substr(0, 4), "kxmr");
    }
    // The newest picture was not asked to prepare, so it has no file.
    EXPECT_TRUE(pictures[3]->fileName().empty());
    for (int i : { 1, 2, 3 }) EXPECT_FALSE(pictures[size_t(i)]->isPurged());
    EXPECT_EQ(installed.registry.listedObjects().size(), 3u);

    // The list grows from 1200 to 1600 bytes again, and pictures[1], now the longest unused, is
    // purged in turn.
    plat::Ref<plat::PlatformImage> back = pictures[0]->image(); // a use: read back, and others go
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), plat::Size(10, 10));
    EXPECT_EQ(pictures[0]->mediaType(), "png");
    KXSaveOperationQueue::sharedQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(pictures[1]->isPurged());
    EXPECT_FALSE(pictures[0]->isPurged());

    // The files go with their representations.
    std::vector<std::string> files;
    // The names are gathered first, as the representations that know them are gone after `clear`.
    for (auto& picture : pictures) files.push_back(picture->fileName());
    pictures.clear();
    // A queued operation may still hold a representation, whose file stays until that operation
    // ends.
    KXSaveOperationQueue::sharedQueue().waitUntilAllOperationsAreFinished();
    for (const std::string& file : files) {
        if (!file.empty()) {
            EXPECT_FALSE(fs::exists(file)) << file;
        }
    }
    EXPECT_TRUE(installed.registry.listedObjects().empty());
}

TEST(MediaPurging, UsesAndSavesOnBothThreadsEndAndKeepTheBytes)
{
    plat::AutoreleasePool pool;
    InstalledRegistry installed(300); // room for three of the six
    std::vector<plat::Ref<KXMediaDataRepresentation>> reps;
    for (int i = 0; i < 6; ++i)
        reps.push_back(
            KXMediaDataRepresentation::initWithDataMediaType(plat::Data(std::string(100, char('a' + i))), "txt"));
    // 7 leaves 1 when divided by 6, so the rounds visit 0, 1, 2, 3, 4, 5 and start over. That
    // picks the one unused the longest each time, and with room for three it has often been purged
    // and must be read back.
    for (int round = 0; round < 3000; ++round) {
        const size_t i = size_t(round * 7) % reps.size();
        std::optional<plat::Data> bytes = reps[i]->mediaData();
        ASSERT_TRUE(bytes);
        // The letter belongs to the slot, not to the object: the replacement made below carries
        // its slot's letter, so this holds after an exchange too.
        ASSERT_EQ(*bytes, plat::Data(std::string(100, char('a' + i))));
        // Now and then one goes while the save thread may still hold it (it then ends there).
        if (round % 11 == 0)
            reps[(i + 3) % reps.size()] = KXMediaDataRepresentation::initWithDataMediaType(
                plat::Data(std::string(100, char('a' + (i + 3) % reps.size()))), "txt");
    }
    KXSaveOperationQueue::sharedQueue().waitUntilAllOperationsAreFinished();
    EXPECT_LE(installed.registry.listedSize(), 300u);
}

TEST(MediaPurging, QueueFilesAreNewPrivateAndEmpty)
{
    std::optional<std::string> first = KXSaveOperationQueue::createUniqueFileInTempFolder();
    std::optional<std::string> second = KXSaveOperationQueue::createUniqueFileInTempFolder();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const std::string& path : { *first, *second }) {
        const std::string name = fs::path(path).filename().string();
        // Four characters of prefix and twenty letters or digits.
        ASSERT_EQ(name.size(), 24u);
        EXPECT_EQ(name.substr(0, 4), "kxmr");
        // Taken as unsigned char because `std::isalnum` is undefined for negative values.
        EXPECT_TRUE(std::all_of(name.begin() + 4, name.end(), [](unsigned char ch) { return std::isalnum(ch); }));
        struct stat st { };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // The mask drops the file-type bits; what remains lets the owner read and write and gives
        // others nothing.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::string folder = fs::path(*first).parent_path().string();
    struct stat st { };
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A pending save could still be using a file in the folder about to be removed.
    KXSaveOperationQueue::sharedQueue().waitUntilAllOperationsAreFinished();
    KXSaveOperationQueue::cleanupTempFolder();
    EXPECT_FALSE(fs::exists(folder));
    // A file asked for after the cleanup gets a new folder under another name, so the queue stays
    // usable.
    std::optional<std::string> third = KXSaveOperationQueue::createUniqueFileInTempFolder();
    ASSERT_TRUE(third);
    EXPECT_NE(fs::path(*third).parent_path().string(), folder);
    EXPECT_TRUE(fs::exists(*third));
    KXSaveOperationQueue::cleanupTempFolder();
}
