// Thumbnails of picture and movie files, of card objects and of registered pictures: their
// sizes, files and database entries, the delayed save, the clean-up, and hostile databases.
#include "FolderFixture.h"
#include "MediaTestSupport.h"
#include "NodeTestDoubles.h"
#include "deckcore/editor/KXThumbnailManager.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using folder_fixture::readFile;
using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;
using namespace plat;

namespace {

bool exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

void writePicture(const std::string& path, int64_t wide, int64_t high)
{
    writeFile(path, std::string(mediatest::pngBytes(wide, high).view()));
}

// Moves the file's modification time by `seconds`.
void touch(const std::string& path, long seconds)
{
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // utimensat takes the access time first and the modification time second. The access time goes
    // back as it was read; of the other only the seconds move.
    timespec times[2] = { st.st_atim, st.st_mtim };
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The compression tag (259) of a little- or big-endian TIFF's first directory; 0 when absent.
int tiffCompression(const std::string& bytes)
{
    // The header takes 8 bytes, with the offset of the first directory at byte 4. Shorter input
    // gives -1, as does an offset past the end, so a broken file can't pass for one that merely
    // lacks the tag.
    if (bytes.size() < 8) return -1;
    const bool little = bytes[0] == 'I';
    // The casts matter where char is signed: a byte of 0x80 or more would widen to a negative
    // number and spoil the other half. Bytes 05 00 in little-endian order and 00 05 in big-endian
    // order both give 5.
    auto u16 = [&](size_t at) {
        const auto a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
        return little ? a | b << 8 : a << 8 | b;
    };
    auto u32 = [&](size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    const size_t ifd = size_t(u32(4));
    if (ifd + 2 > bytes.size()) return -1;
    const int count = u16(ifd);
    // Entries of 12 bytes follow the two-byte count. The second condition wants the whole entry
    // inside the data, so a count that is too large ends the loop instead of reading past the end:
    // with the directory at 8, entry 0 needs 8 + 2 + 12 = 22 bytes.
    for (int i = 0; i < count && ifd + 2 + 12 * size_t(i + 1) <= bytes.size(); ++i) {
        const size_t entry = ifd + 2 + 12 * size_t(i);
        // The value starts at byte 8 of an entry, after tag, type and count. A 16-bit value fills
        // the first two of its four bytes in either byte order, which is why u16 can read it.
        if (u16(entry) == 259) return u16(entry + 8);
    }
    return 0;
}

class ThumbnailManagerTest : public NodeTestBase {
protected:
    std::string imagePathOf(const std::string& key)
    {
        // find returns a pointer into the dictionary, so the dictionary is held in a local until
        // the name has been read. A key without entry gives an empty string.
        const Dictionary database = manager->thumbnails();
        const Value* entry = database.find(key);
        if (!entry) return {};
        return manager->thumbnailsImagesFolder() + "/" + (*entry)[KXThumbnailFileNameKey].asString();
    }

    // Declared before the manager, so the folder is there when the manager is created and is
    // destroyed after it.
    TemporaryFolder dir;
    Ref<KXThumbnailManager> manager = KXThumbnailManager::createWithFolder(dir / "Thumbnails", false);
};

} // namespace

TEST_F(ThumbnailManagerTest, PictureFilesScaleIntoTheSquareAndSmallOnesAreNotKept)
{
    struct Case {
        int64_t wide, high;
        double thumbWide, thumbHigh; // 0: none made
    };
    // The longer side comes down to 180 and the other follows: 400 by 200 is scaled by 0.45 to 180
    // by 90. At 180 by 180 there is nothing to shrink and no thumbnail is made, while 181 by 30 is
    // just over the limit and gets a height of about 29.83.
    for (const Case& c : { Case { 400, 200, 180, 90 }, Case { 200, 400, 90, 180 }, Case { 180, 180, 0, 0 },
             Case { 181, 30, 180, 180.0 * 30 / 181 } }) {
        const std::string path = dir / ("p" + std::to_string(c.wide) + "x" + std::to_string(c.high) + ".png");
        writePicture(path, c.wide, c.high);
        Ref<PlatformImage> thumbnail = manager->thumbnailForPath(path);
        if (c.thumbWide == 0) {
            EXPECT_FALSE(thumbnail) << path;
            EXPECT_FALSE(manager->thumbnailExistForPath(path));
            continue;
        }
        ASSERT_TRUE(thumbnail) << path;
        EXPECT_DOUBLE_EQ(thumbnail->size().width, c.thumbWide) << path;
        EXPECT_DOUBLE_EQ(thumbnail->size().height, c.thumbHigh) << path;
        EXPECT_TRUE(manager->thumbnailExistForPath(path));
        EXPECT_TRUE(manager->thumbnailExistForURL("file://" + path));
        EXPECT_EQ(manager->thumbnailOriginalSizeForPath(path), (Size { double(c.wide), double(c.high) }));
        // The file: TIFF with LZW, read back at the thumbnail's size.
        const std::string image = imagePathOf(path);
        const std::string bytes = readFile(image);
        EXPECT_EQ(tiffCompression(bytes), 5) << image;
        Ref<PlatformImage> read = PlatformImage::createWithContentsOfFile(image);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->size().width, std::ceil(c.thumbWide));
        // Asked again: the cached picture itself.
        EXPECT_EQ(manager->thumbnailForPath(path), thumbnail);
    }
    // Sizes of paths without entry, and of UID keys, are zero.
    EXPECT_EQ(manager->thumbnailOriginalSizeForPath(dir / "none.png"), Size());
}

TEST_F(ThumbnailManagerTest, ATouchedFileGetsANewThumbnailAndTheOldFileGoes)
{
    const std::string path = dir / "sea.png";
    writePicture(path, 400, 300);
    ASSERT_TRUE(manager->thumbnailForPath(path));
    const std::string before = imagePathOf(path);
    ASSERT_TRUE(exists(before));
    // The image file's name carries the date in whole seconds, so a shift of less than one second
    // might give the same name again.
    touch(path, 100);
    // The entry stands until asked; the cache no longer answers.
    EXPECT_TRUE(manager->thumbnailExistForPath(path));
    EXPECT_FALSE(manager->cachedThumbnailImageForKey(path));
    ASSERT_TRUE(manager->thumbnailForPath(path));
    const std::string after = imagePathOf(path);
    EXPECT_NE(after, before);
    EXPECT_FALSE(exists(before));
    EXPECT_TRUE(exists(after));
    struct stat st { };
    ::stat(path.c_str(), &st);
    const std::string dateText = KXThumbnailManager::dateDescription(Date::fromUnix(double(st.st_mtim.tv_sec)));
    EXPECT_EQ(after.substr(after.size() - dateText.size() - 5), dateText + ".tiff");

    // A new manager over the same folder reads the recorded file rather than the picture.
    ASSERT_TRUE(manager->saveThumbnailsDatabase());
    auto again = KXThumbnailManager::createWithFolder(manager->thumbnailsFolder(), false);
    // st was read after the touch, so putting its times back gives the new file the very date that
    // the entry was recorded with.
    std::filesystem::remove(path);
    // A picture of 10 by 10 is too small for a thumbnail, so reading it would give null below. The
    // expected 180 by 135, which is 400 by 300 times 0.45, can only come from the recorded file.
    writePicture(path, 10, 10); // same date kept below: the picture itself is not read
    ::utimensat(AT_FDCWD, path.c_str(), std::array<timespec, 2> { st.st_atim, st.st_mtim }.data(), 0);
    Ref<PlatformImage> recorded = again->thumbnailForPath(path);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->size(), (Size { 180, 135 }));
}

TEST_F(ThumbnailManagerTest, RegisteredPicturesAreReplacedOrDropped)
{
    auto big = PlatformImage::createWithData(mediatest::pngBytes(360, 90));
    auto small = PlatformImage::createWithData(mediatest::pngBytes(100, 100));
    ASSERT_TRUE(big && small);
    Ref<PlatformImage> made = manager->thumbnailForUIDOriginalImage("pic-1", big.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), (Size { 180, 45 }));
    EXPECT_EQ(manager->thumbnailForUIDOriginalImage("pic-1", nullptr), made);
    const std::string file = imagePathOf("pic-1");
    EXPECT_EQ(std::filesystem::path(file).filename(), "pic-1.tiff");

    // Another manager reads it from its file.
    ASSERT_TRUE(manager->saveThumbnailsDatabase());
    auto again = KXThumbnailManager::createWithFolder(manager->thumbnailsFolder(), false);
    // This manager has never seen the picture, and null gives it nothing to draw from, so the
    // result must come from the saved file.
    Ref<PlatformImage> read = again->thumbnailForUIDOriginalImage("pic-1", nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), (Size { 180, 45 }));

    // A picture no larger than a thumbnail takes the old one away and gives none.
    EXPECT_FALSE(manager->thumbnailForUIDOriginalImage("pic-1", small.get()));
    EXPECT_FALSE(manager->thumbnailExistForUID("pic-1"));
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(manager->thumbnailForUIDOriginalImage("", big.get()));
    // A key with a "/" stays inside the folder.
    ASSERT_TRUE(manager->thumbnailForUIDOriginalImage("../../escape", big.get()));
    // Each "/" becomes ":" in the file name, so "../" no longer means a step up. The database
    // keeps the key as given, which is why imagePathOf still finds it.
    EXPECT_EQ(std::filesystem::path(imagePathOf("../../escape")).filename(), "..:..:escape.tiff");
    EXPECT_TRUE(exists(manager->thumbnailsImagesFolder() + "/..:..:escape.tiff"));
}

TEST_F(ThumbnailManagerTest, ObjectsAreDrawnOnceAndKeepTheirSupport)
{
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        BezierPath::bezierPathWithRect(Rect(0, 0, 400, 100)).get(), Point { 0, 0 });
    auto fill = make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(Color::createDeviceRGB(0, 0, 1, 1).get());
    shape->setBackgroundGraphics(fill.get());
    auto support = KXGenericNodeSupport::nodeSupport();
    // The shape gets its support before it is drawn, so the ownSupport check below can tell if
    // drawing moved it elsewhere or left it without one.
    support->addNode(shape.get());

    Ref<PlatformImage> thumbnail = manager->thumbnailForObject(shape.get());
    ASSERT_TRUE(thumbnail);
    EXPECT_LE(thumbnail->size().width, 180);
    EXPECT_GT(thumbnail->size().width, 170);
    EXPECT_EQ(shape->ownSupport(), support.get());
    EXPECT_TRUE(manager->thumbnailExistForObject(shape.get()));
    EXPECT_TRUE(manager->thumbnailExistForObjectDescription(shape->fullDictionaryRepresentation()));
    // Answered as recorded, also after a change, until removed.
    EXPECT_EQ(manager->thumbnailForObject(shape.get()), thumbnail);
    manager->removeThumbnailForObject(shape.get());
    EXPECT_FALSE(manager->thumbnailExistForObject(shape.get()));
    EXPECT_FALSE(manager->thumbnailForObject(nullptr));
    EXPECT_FALSE(manager->thumbnailExistForObject(nullptr));
    EXPECT_FALSE(manager->thumbnailExistForObjectDescription(Value()));
    support->removeAllNodes();
}

TEST_F(ThumbnailManagerTest, AnotherThreadHandsObjectsToTheMainThreadWhichKeepsServing)
{
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        BezierPath::bezierPathWithRect(Rect(0, 0, 300, 300)).get(), Point { 0, 0 });
    auto big = PlatformImage::createWithData(mediatest::pngBytes(200, 200));
    // Atomic because the worker sets it while the main thread polls it. The two picture references
    // need no lock: they are written before it is set and read only after the join.
    std::atomic<bool> done { false };
    Ref<PlatformImage> object, registered;
    std::thread worker([&] {
        AutoreleasePool inner;
        object = manager->thumbnailForObject(shape.get());
        registered = manager->thumbnailForUIDOriginalImage("from-thread", big.get());
        done = true;
    });
    // The main thread keeps taking the lock meanwhile, and still serves the handed-over drawing.
    const bool finished = quortest::runMainWatching([&] {
        manager->thumbnailExistForUID("from-thread");
        return done.load();
    });
    // Joined straight after its start, the worker would wait for the main thread to do the drawing
    // while the main thread waits for the worker, and neither would go on. So the main loop runs
    // first.
    worker.join();
    // Checked only after the join: leaving the test with a thread still joinable would end the
    // whole program.
    ASSERT_TRUE(finished);
    EXPECT_TRUE(object);
    EXPECT_TRUE(registered);
    EXPECT_TRUE(manager->thumbnailExistForObject(shape.get()));
    EXPECT_TRUE(manager->thumbnailExistForUID("from-thread"));
}

TEST_F(ThumbnailManagerTest, ABurstOfChangesGivesOneWriteASecondAfterTheLast)
{
    auto clock = std::make_shared<VirtualClock>(Date { 1000 });
    ScopedClock use(clock);
    auto big = PlatformImage::createWithData(mediatest::pngBytes(200, 200));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(manager->thumbnailForUIDOriginalImage("u" + std::to_string(i), big.get()));
    ASSERT_TRUE(quortest::runMainWatching([&] { return manager->databaseWriteCount() == 1; }));
    // Nothing in the loop moves the clock, so all twenty changes happen at 1000 and their shared
    // write falls at 1001.
    EXPECT_NEAR(manager->lastDatabaseWriteTime(), 1001, 1e-6);
    EXPECT_EQ(PropertyList::readFile(manager->thumbnailsFilePath()).asDictionary().size(), 20u);

    double last = 0;
    for (int i = 0; i < 20; ++i) {
        // The removals span 1.9 seconds, longer than the delay. From about 1001 the first comes at
        // 1001.1 and the last at 1003.0, so the write belongs at 1004.0; a delay counted from the
        // first removal would have ended at 1002.1.
        clock->advanceBy(0.1);
        manager->removeThumbnailForUID("u" + std::to_string(i));
        last = clock->date().sinceReferenceDate;
    }
    ASSERT_TRUE(quortest::runMainWatching([&] { return manager->databaseWriteCount() == 2; }));
    EXPECT_NEAR(manager->lastDatabaseWriteTime(), last + 1.0, 1e-6);
    EXPECT_TRUE(PropertyList::readFile(manager->thumbnailsFilePath()).asDictionary().empty());

    // Nothing to remove: nothing written.
    manager->removeThumbnailForUID("unknown");
    manager->removeThumbnailForUID("");
    manager->removeThumbnailForObject(nullptr);
    manager->removeThumbnailForPath("");
    bool later = false;
    // That nothing happens can't be waited for directly, so a timer 5 seconds ahead marks the end
    // of the wait. A write set off by the calls above would be due after 1 second and show in the
    // count by then.
    auto watch = Timer::make(Date { clock->date().sinceReferenceDate + 5 }, 0, [&](Timer*) { later = true; });
    RunLoop::main()->addTimer(watch.get(), DefaultRunLoopMode);
    ASSERT_TRUE(quortest::runMainWatching([&] { return later; }));
    EXPECT_EQ(manager->databaseWriteCount(), 2u);
}

TEST_F(ThumbnailManagerTest, TheCleanUpDropsGoneFilesAndWritesTheDatabase)
{
    const std::string kept = dir / "kept.png", gone = dir / "gone.png";
    writePicture(kept, 300, 300);
    writePicture(gone, 300, 300);
    ASSERT_TRUE(manager->thumbnailForPath(kept));
    ASSERT_TRUE(manager->thumbnailForPath(gone));
    auto big = PlatformImage::createWithData(mediatest::pngBytes(200, 200));
    ASSERT_TRUE(manager->thumbnailForUIDOriginalImage("registered", big.get()));
    const std::string goneImage = imagePathOf(gone);
    ASSERT_TRUE(manager->saveThumbnailsDatabase());
    // Removed only after the save, so the database on disk still names this file and the new
    // manager starts with an entry whose source has gone.
    std::filesystem::remove(gone);

    // A new start: the clean-up thread runs on its own.
    auto started = KXThumbnailManager::createWithFolder(manager->thumbnailsFolder(), true);
    // The count is this manager's own and starts at 0, so its first write tells that the clean-up
    // has done its work; the checks below must not run earlier.
    ASSERT_TRUE(quortest::runMainWatching([&] { return started->databaseWriteCount() == 1; }));
    EXPECT_FALSE(started->thumbnailExistForPath(gone));
    EXPECT_TRUE(started->thumbnailExistForPath(kept));
    // A registered picture has no source file that could be missing, so the clean-up leaves it.
    EXPECT_TRUE(started->thumbnailExistForUID("registered"));
    EXPECT_FALSE(exists(goneImage));
    const Value onDisk = PropertyList::readFile(started->thumbnailsFilePath());
    EXPECT_FALSE(onDisk.asDictionary().contains(gone));
    EXPECT_TRUE(onDisk.asDictionary().contains(kept));
    EXPECT_TRUE(started->isThumbnailValid(std::filesystem::path(imagePathOf(kept)).filename()));
    EXPECT_FALSE(started->isThumbnailValid(std::filesystem::path(goneImage).filename()));
}

TEST_F(ThumbnailManagerTest, NamesAreCutAtACharacterBoundary)
{
    const std::string date = KXThumbnailManager::dateDescription(Date::fromUnix(1800000000));
    EXPECT_EQ(date, "2027-01-15 08:00:00 +0000");
    struct Case {
        std::string first, date;
        size_t length;
    };
    // A name has at most 255 bytes. Date and extension take 25 + 5 of them, which leaves 225 of
    // the 251 characters in the first case; without a date, 250 of the 300 stay. The last case has
    // 260 bytes in pairs: 225 would split a pair, so 224 stay and the name has 254.
    const Case cases[] = {
        { std::string(250, 'a') + ".", date, 255 }, // the date and extension whole
        { "short.png.", date, 10 + 25 + 5 },
        { std::string(300, 'k'), "", 255 },
        // Two-byte characters: the cut never splits one.
        { std::string(130 * 2, '\0'), date, 254 },
    };
    // Copied, not referenced, because the last case is rewritten here: its zero bytes only mark
    // where the two-byte character C3 A9 goes in, pair by pair.
    for (Case c : cases) {
        if (c.first[0] == '\0')
            for (size_t i = 0; i < c.first.size(); i += 2) c.first.replace(i, 2, "\xC3\xA9");
        const std::string name = KXThumbnailManager::thumbnailFileName(c.first, c.date);
        EXPECT_EQ(name.size(), c.length) << name;
        EXPECT_EQ(name.substr(name.size() - c.date.size() - 5), c.date + ".tiff");
        // Covers the first part of the name. A byte of the form 110xxxxx starts a two-byte
        // character and needs one of the form 10xxxxxx after it; a split pair would have the
        // date's "2" there instead.
        for (size_t i = 0; i + 5 + c.date.size() < name.size(); ++i) {
            if ((uint8_t(name[i]) & 0xE0) == 0xC0) {
                EXPECT_EQ(uint8_t(name[i + 1]) & 0xC0, 0x80) << i;
            }
        }
    }
    // A file whose name has 250 characters.
    const std::string longName = dir / (std::string(246, 'n') + ".png");
    writePicture(longName, 200, 200);
    ASSERT_TRUE(manager->thumbnailForPath(longName));
    const std::string file = std::filesystem::path(imagePathOf(longName)).filename();
    // Uncut, the 250 characters with date and extension would make a name of at least 280, more
    // than common file systems take.
    EXPECT_EQ(file.size(), 255u);
    EXPECT_TRUE(exists(imagePathOf(longName)));
}

TEST_F(ThumbnailManagerTest, BadSourcesAndHostileDatabasesDoNoHarm)
{
    // A folder, nothing, no path. (Files that are no picture are tried as movies: their cases
    // are with the movie tests, tests/media/ThumbnailPosterTest.cpp.)
    for (const std::string& path : { dir.path.string(), dir / "missing.png", std::string() }) {
        EXPECT_FALSE(manager->thumbnailForPath(path)) << path;
        EXPECT_FALSE(manager->thumbnailExistForPath(path)) << path;
    }

    // A database naming files outside its folder, and values of the wrong kinds.
    const std::string victim = dir / "victim.txt";
    writeFile(victim, "keep me");
    std::filesystem::create_directories(manager->thumbnailsImagesFolder());
    // Two entries point at the victim, one by climbing with "../" and one by its full path. The
    // other two hold the wrong kinds: text in place of the dictionary, a number in place of the
    // file name.
    Dictionary hostile;
    hostile.set("/a",
        Value(Dictionary {
            { KXThumbnailFileNameKey, Value("../../victim.txt") }, { KXOriginalFileSizeKey, Value("{nan, 1e999}") } }));
    hostile.set("/b", Value(Dictionary { { KXThumbnailFileNameKey, Value(victim) } }));
    hostile.set("/c", Value("not a dictionary"));
    hostile.set("/d",
        Value(Dictionary { { KXThumbnailFileNameKey, Value(int64_t(3)) },
            { KXOriginalFileModificationDateKey, Value("yesterday") } }));
    ASSERT_TRUE(PropertyList::writeFile(Value(hostile), manager->thumbnailsFilePath(), PropertyListFormat::XML));
    auto reader = KXThumbnailManager::createWithFolder(manager->thumbnailsFolder(), true);
    EXPECT_EQ(reader->thumbnailOriginalSizeForPath("/a"), Size());
    for (const char* key : { "/a", "/b", "/c", "/d" }) {
        // The key alone makes the entry count as existing, whatever its value is. The removal
        // below must not delete a file that the entry names outside the folder.
        EXPECT_TRUE(reader->thumbnailExistForPath(key));
        EXPECT_FALSE(reader->thumbnailForPath(key)) << key;
        reader->removeThumbnailForPath(key);
    }
    EXPECT_EQ(readFile(victim), "keep me");

    // A file where the folder belongs: no picture can be written, and the database's write
    // puts a folder in its place.
    const std::string blocked = dir / "Blocked";
    writeFile(blocked, "a file");
    auto blockedManager = KXThumbnailManager::createWithFolder(blocked, false);
    auto big = PlatformImage::createWithData(mediatest::pngBytes(200, 200));
    // Tried before the save, because the save turns the file into a folder and would clear the
    // way.
    EXPECT_FALSE(blockedManager->thumbnailForUIDOriginalImage("u", big.get()));
    EXPECT_TRUE(blockedManager->saveThumbnailsDatabase());
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_TRUE(exists(blockedManager->thumbnailsFilePath()));

    // Bytes that are no property list: an empty database.
    writeFile(manager->thumbnailsFilePath(), "\x01\x02garbage");
    EXPECT_TRUE(KXThumbnailManager::createWithFolder(manager->thumbnailsFolder(), false)->thumbnails().empty());
}
