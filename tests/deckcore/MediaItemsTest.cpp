#include "deckcore/media/KXImageMediaRepresentation.h"
#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/media/KXPromisedMediaDataRepresentation.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/deckcore/FolderFixture.h"
#include "tests/deckcore/MediaTestSupport.h"
#include "tests/support/HandWrittenPDF.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

ino_t inodeOf(const std::string& path)
{
    // The braces zero the struct. The result of stat is not looked at, so a path that cannot be
    // read gives 0 instead of leftover stack bytes.
    struct stat st { };
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

} // namespace

TEST(MediaItems, OneUIDMakesOneItemWhoseFirstNameStays)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXUID> uid = KXUID::UID();
    auto first = KXNewMedia::initWithMediaUIDRepresentationName(
        uid.get(), KXMediaDataRepresentation::initWithDataMediaType(plat::Data("a"), "txt"), "First");
    // The UID already has a live item, so that item comes back and the new name and bytes are
    // dropped: the name stays "First" and the count of representations stays at 1.
    auto second = KXNewMedia::initWithMediaUIDRepresentationName(
        uid.get(), KXMediaDataRepresentation::initWithDataMediaType(plat::Data("b"), "txt"), "Second");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->mediaName(), "First");
    EXPECT_EQ(first->representations().size(), 1u);
    EXPECT_EQ(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()).get(), first.get());

    // Without a representation there is no item to make.
    EXPECT_FALSE(KXNewMedia::initWithMediaUIDRepresentationName(nullptr, nullptr, "none"));
    // A path with no file behind it gives a null reference, so callers have to test the result
    // before using it.
    EXPECT_FALSE(KXNewMedia::initWithPath("/nonexistent/file.png"));
}

TEST(MediaItems, TheRegistryForgetsAnItemThatWentButNotALaterItemOfItsUID)
{
    plat::AutoreleasePool pool;
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    plat::Ref<KXUID> uid = KXUID::UID();
    {
        auto media = KXNewMedia::initWithDataNameType(plat::Data("x"), "x", "txt");
        // The UID is copied because the item's own one may go with the item, and the lookup after
        // the block still needs it.
        uid = plat::staticCast<KXUID>(media->mediaUID()->copyObject());
        EXPECT_TRUE(registry->mediaForUID(uid.get()));
    }
    // The registry does not keep its items alive: the entry is gone once the block drops the last
    // reference. The pool has not been drained yet, so this also shows that the lookup inside the
    // block left no reference waiting there.
    EXPECT_FALSE(registry->mediaForUID(uid.get()));
    EXPECT_FALSE(registry->mediaForUID(nullptr));

    // A later registration under a UID in use takes the entry over, and the earlier item going
    // away leaves the later one's entry alone.
    auto first = KXNewMedia::initWithDataNameType(plat::Data("1"), "first", "txt");
    plat::Ref<KXUID> shared = plat::staticCast<KXUID>(first->mediaUID()->copyObject());
    // Taking the first item out by hand frees its UID. With the entry still in place, the next
    // call would hand back the first item instead of making a second.
    registry->unregisterMedia(first.get());
    plat::Ref<KXNewMedia> second = KXNewMedia::initWithMediaUIDRepresentationName(
        shared.get(), KXMediaDataRepresentation::initWithDataMediaType(plat::Data("2"), "txt"), "second");
    ASSERT_NE(second.get(), first.get());
    EXPECT_EQ(registry->mediaForUID(shared.get()).get(), second.get());
    // Both items are alive here and carry the same UID. Registering replaces the entry, so the
    // lookup moves from the second item back to the first.
    registry->registerMedia(first.get());
    EXPECT_EQ(registry->mediaForUID(shared.get()).get(), first.get());
    second = nullptr;
    // Clearing the variable drops only the test's own reference. The drain releases what the pool
    // may still hold, so the second item is really gone before the entry is checked again.
    pool.drain();
    EXPECT_EQ(registry->mediaForUID(shared.get()).get(), first.get());
}

TEST(MediaItems, BytesAreWrittenToATemporaryFileOnceWhenAPathIsAsked)
{
    plat::AutoreleasePool pool;
    auto media = KXNewMedia::initWithDataNameType(mediatest::pngBytes(), "Red", "png");
    // Asking without the create flag writes nothing: an item made from bytes has no path until
    // someone asks for one to be created.
    EXPECT_FALSE(media->fullPathToMediaFile());
    std::optional<std::string> path = media->fullPathToMediaFileCreateIfNeeded(true);
    ASSERT_TRUE(path);
    EXPECT_EQ(plat::filepath::extension(*path), "png");
    EXPECT_EQ(folder_fixture::readFile(*path), std::string(mediatest::pngBytes().view()));
    // The written file joins the item as a second representation beside the bytes, and the later
    // request finds it there, so the count stays at 2.
    ASSERT_EQ(media->representations().size(), 2u);
    EXPECT_TRUE(media->fileRepresentation());
    EXPECT_TRUE(KXTemporaryFilesManager::sharedTemporaryFilesManager()->containsTempFileAtPath(*path));
    // The inode number is kept to tell the same file from a new one put at the same path, which
    // comparing path strings could not show.
    const ino_t written = inodeOf(*path);
    EXPECT_EQ(media->fullPathToMediaFileCreateIfNeeded(true), path);
    EXPECT_EQ(inodeOf(*path), written); // not written again
    EXPECT_EQ(media->representations().size(), 2u);
    EXPECT_EQ(media->mediaType(), "png");

    // The temporary file goes with the item.
    media = nullptr;
    // The item may still be referenced from the pool after the variable is cleared. Its file is
    // deleted only when the last reference goes, so the drain has to come before the check.
    pool.drain();
    EXPECT_FALSE(fs::exists(*path));
}

TEST(MediaItems, AConversionForAnExportCarriesTheBytesUnderTheNewTypeUnregistered)
{
    plat::AutoreleasePool pool;
    auto source = KXNewMedia::initWithDataNameType(plat::Data("bytes"), "Clip.avi", "avi");
    auto converted = KXNewMedia::initWithMediaType(source.get(), "mov");
    ASSERT_TRUE(converted);
    // The extension in the name follows the new type, "Clip.avi" to "Clip.mov", while the bytes
    // are carried over as they are: nothing is transcoded.
    EXPECT_EQ(converted->mediaName(), "Clip.mov");
    EXPECT_EQ(converted->mediaType(), "mov");
    EXPECT_EQ(converted->mediaData(), plat::Data("bytes"));
    EXPECT_FALSE(converted->mediaUID()->isEqual(source->mediaUID()));
    // The converted item has a UID of its own, yet the registry does not know it. Whoever asks for
    // a conversion must hold on to the result, as it cannot be looked up later.
    EXPECT_FALSE(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(converted->mediaUID()));
    // Converting to the type the source already has still gives an item, and its name is
    // unchanged.
    EXPECT_EQ(KXNewMedia::initWithMediaType(source.get(), "avi")->mediaName(), "Clip.avi");
    // A picture alone has neither bytes nor a file to convert.
    auto picture = KXNewMedia::mediaWithImage(plat::PlatformImage::createWithData(mediatest::pngBytes()).get());
    EXPECT_FALSE(KXNewMedia::initWithMediaType(picture.get(), "jpg"));
}

TEST(MediaItems, PDFBytesAreAPDFWhateverTypeTheyAreGiven)
{
    plat::AutoreleasePool pool;
    auto pdf = KXNewMedia::initWithDataNameType(
        testsupport::handWrittenPDF("/MediaBox [0 0 30 20]", "1 0 0 rg 0 0 10 10 re f"), "Scan.jpg", "jpg");
    // The content wins over both the given type and the extension in the name: PDF bytes handed in
    // as "jpg" are typed "pdf".
    EXPECT_EQ(pdf->mediaType(), "pdf");
    // Bytes that are not a PDF keep the type they were given, even when they are no picture
    // either.
    auto jpg = KXNewMedia::initWithDataNameType(plat::Data("not a pdf"), "notes.jpg", "jpg");
    EXPECT_EQ(jpg->mediaType(), "jpg");
}

TEST(MediaItems, ThePictureOfBytesIsMadeOnceAndKept)
{
    plat::AutoreleasePool pool;
    auto media = KXNewMedia::initWithDataNameType(mediatest::pngBytes(4, 3), "Red.png", "png");
    plat::Ref<plat::PlatformImage> image = media->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), plat::Size(4, 3));
    EXPECT_TRUE(media->imageRepresentation());
    // The first request decoded the bytes and added an image representation, making two. The same
    // pointer coming back shows that the second request did not decode again.
    EXPECT_EQ(media->image().get(), image.get());
    EXPECT_EQ(media->representations().size(), 2u);
    EXPECT_FALSE(media->shouldStoreAuxiliaryMediaData()); // PNG is read everywhere

    auto named = KXNewMedia::mediaWithImage(image.get());
    EXPECT_EQ(named->mediaName(), "image");
    EXPECT_EQ(named->mediaType(), "png");
    // The bytes are still PNG and only the name and type say TIFF, so the answer follows the
    // declared type and not the content.
    auto tiff = KXNewMedia::initWithDataNameType(mediatest::pngBytes(), "Red.tiff", "tiff");
    EXPECT_TRUE(tiff->shouldStoreAuxiliaryMediaData());
    EXPECT_EQ(KXNewMedia::auxiliaryPreferedFilenameForName("Red.tiff"), "Red.png");
}

TEST(MediaItems, TheStoredFormNamesTheOlderMediaClassAndAPlaceholderPath)
{
    plat::AutoreleasePool pool;
    auto media = KXNewMedia::initWithDataNameType(plat::Data("abc"), "Notes.txt", "txt");
    // The stored count of 3 further down also shows that a new item starts at 0.
    media->incrementStorageRetainCountBy(3);
    plat::Value stored = extraDictionaryRepresentation(media.get());
    ASSERT_TRUE(stored.isDictionary());
    const plat::Dictionary& d = stored.asDictionary();
    EXPECT_EQ(d["EXClassName"].asString(), "KXMediaWrapper");
    EXPECT_EQ(d["mediaPath"].asString(), "to be defined in KXMediaSaver");
    EXPECT_EQ(d["mediaName"].asString(), "Notes.txt");
    EXPECT_EQ(d["mediaType"].asString(), "txt");
    EXPECT_EQ(d["storageRetainCount"].asInt(), 3);
    EXPECT_EQ(d["uid"].asDictionary()["stringValue"].asString(), media->mediaUID()->stringValue());

    media->setMediaPath("renamed.txt"); // what loading a stored path does
    EXPECT_EQ(media->mediaName(), "renamed.txt");
    // Only the type of an item without a name; nothing of one without a type.
    auto unnamed = KXNewMedia::initWithDataNameType(plat::Data("abc"), std::nullopt, "txt");
    EXPECT_EQ(unnamed->dictionaryRepresentation().keys(), std::vector<std::string> { "mediaType" });
}

TEST(MediaItems, TemporaryNamesBeginWithTheCleanedBaseName)
{
    const std::string plain = plat::filepath::lastComponent(KXNewMedia::uniqueTempPathWithExtensionBaseName("", ""));
    EXPECT_EQ(plain.substr(0, 5), "media");
    EXPECT_EQ(plat::filepath::extension(plain), "mov");
    // The name has 40 characters: the 5 of "a.b/c" and 35 times x.
    const std::string long40 = "a.b/c" + std::string(35, 'x');
    const std::string cut
        = plat::filepath::lastComponent(KXNewMedia::uniqueTempPathWithExtensionBaseName("png", long40));
    // The dot and the slash have turned into spaces, so the first 31 characters are the 5 of "a b
    // c" followed by 26 times x.
    EXPECT_EQ(cut.substr(0, 31), "a b c" + std::string(26, 'x'));
    EXPECT_EQ(plat::filepath::extension(cut), "png");
}

TEST(MediaItems, ItemNamesBecomeOnePlainFileName)
{
    struct Case {
        std::string name, expected;
    };
    // Slashes and NUL bytes each become one underscore, so a name cannot lead into another folder
    // or be cut short. "." and ".." would name folders and are replaced by "media", while "..." is
    // an ordinary file name and stays. The NUL case passes its length of 3, because a plain
    // literal would end at the NUL.
    for (const Case& c : std::initializer_list<Case> {
             { "Photo.JPG", "Photo.JPG" },
             { "", "media" },
             { ".", "media" },
             { "..", "media" },
             { "../../etc/passwd", ".._.._etc_passwd" },
             { std::string("a\0b", 3), "a_b" },
             { "...", "..." },
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KXNewMedia::plainFileNameForName(c.name), c.expected);
    }
    // The name is cleaned as well as given the new extension: "a/b.tiff" becomes "a_b.png", and
    // ".." becomes "media" and then "media.png".
    EXPECT_EQ(KXNewMedia::auxiliaryPreferedFilenameForName("a/b.tiff"), "a_b.png");
    EXPECT_EQ(KXNewMedia::auxiliaryPreferedFilenameForName(".."), "media.png");
}

TEST(MediaItems, AMovedFileIsFoundAgainInItsFolder)
{
    plat::AutoreleasePool pool;
    TemporaryFolder dir;
    const std::string original = dir / "photo.png";
    writeFile(original, std::string(mediatest::pngBytes().view()));
    auto media = KXNewMedia::initWithPath(original);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->mediaName(), "photo.png");
    const std::string renamed = dir / "renamed.png";
    // The rename happens behind the item's back. The item was made with the old path and must find
    // the file under its new name by itself.
    fs::rename(original, renamed);
    EXPECT_TRUE(media->isValid());
    EXPECT_EQ(media->fullPathToMediaFile(), renamed);
    // This read matters for the end of the test: it brings the bytes into the item, which is why
    // the item stays valid after its file is removed.
    EXPECT_EQ(media->mediaData()->size(), mediatest::pngBytes().size());

    // A deleted file is gone for good; bytes read before stay.
    const std::string other = dir / "other.png";
    writeFile(other, "bytes");
    auto deleted = KXNewMedia::initWithPath(other);
    ASSERT_TRUE(deleted);
    fs::remove(other);
    // Nothing had read this item's bytes before the file was removed, so there is neither a file
    // nor a copy in memory to fall back on.
    EXPECT_FALSE(deleted->isValid());
    EXPECT_FALSE(deleted->mediaData());
    fs::remove(renamed);
    EXPECT_TRUE(media->isValid());
    EXPECT_FALSE(KXNewMedia::initWithPath(other));
}

TEST(MediaItems, AFileSharedWithItsSourceGoesWithTheLastHolder)
{
    plat::AutoreleasePool pool;
    std::optional<std::string> path = KXTemporaryFilesManager::generatedTempFilePathWithExtension("dat");
    ASSERT_TRUE(path);
    writeFile(*path, "bytes");
    auto source = KXMediaFileRepresentation::initWithPathRemoveWhenDone(*path, true);
    // The copy points at the same file under another type and counts as a second user of it. The
    // file itself is neither duplicated nor renamed.
    auto copy = KXMediaFileRepresentation::initWithRepresentationMediaType(source.get(), "bin");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mediaType(), "bin");
    EXPECT_EQ(source->mediaType(), "dat");
    KXTemporaryFilesManager* temporary = KXTemporaryFilesManager::sharedTemporaryFilesManager();
    EXPECT_EQ(temporary->useCountOfTempFileAtPath(*path), 2u);
    // Dropping the source lowers the use count from 2 to 1. The file is deleted only when the
    // count runs out, whichever holder goes last.
    source = nullptr;
    EXPECT_TRUE(fs::exists(*path)); // the copy keeps it
    copy = nullptr;
    EXPECT_FALSE(fs::exists(*path));
}

TEST(MediaItems, APromiseWithoutOwnerGivesEmptyBytesAndNoType)
{
    // A null owner is accepted, and both questions below get an answer instead of a failure.
    auto promised = KXPromisedMediaDataRepresentation::initWithDataOwner(nullptr);
    EXPECT_EQ(promised->mediaData(), plat::Data());
    EXPECT_EQ(promised->mediaType(), "");
}

TEST(MediaGPS, ReferencesSignThePosition)
{
    using mediatest::Rational;
    struct Case {
        const char* name;
        char latRef, lonRef;
        std::vector<Rational> lat, lon;
        bool bigEndian;
        std::optional<double> latitude, longitude;
        const char *latitudeRef, *longitudeRef;
    };
    // The three rationals are degrees, minutes and seconds: 51 + 30/60 + 36/3600 = 51.51.
    const std::vector<Rational> lat { { 51, 1 }, { 30, 1 }, { 36, 1 } }; // 51.51
    // The seconds are 3960/100 = 39.6, so a denominator other than 1 has to be divided out: 7/60 +
    // 39.6/3600 is about 0.127667.
    const std::vector<Rational> lon { { 0, 1 }, { 7, 1 }, { 3960, 100 } }; // 0.127666…
    for (const Case& c : std::initializer_list<Case> {
             { "south and west", 'S', 'W', lat, lon, false, -51.51, -(7.0 / 60 + 39.6 / 3600), "S", "W" },
             { "north and east, big-endian", 'N', 'E', lat, lon, true, 51.51, 7.0 / 60 + 39.6 / 3600, "N", "E" },
             { "an unknown reference", 'X', 'E', lat, lon, false, std::nullopt, std::nullopt, "", "" },
             { "a rational without denominator", 'N', 'E', { { 1, 0 }, { 0, 1 }, { 0, 1 } }, lon, false, std::nullopt,
                 std::nullopt, "", "" },
             { "two rationals only", 'N', 'E', { { 1, 1 }, { 0, 1 } }, lon, false, std::nullopt, std::nullopt, "", "" },
         }) {
        SCOPED_TRACE(c.name);
        plat::Value gps = KXMediaRepresentation::GPSDictionaryFromPictureData(
            mediatest::exifWithGPS(c.latRef, c.lat, c.lonRef, c.lon, c.bigEndian));
        // One unusable half spoils the whole position: these cases have a good longitude, yet the
        // result is null and not a dictionary with longitude alone. The continue also keeps the
        // empty optionals from being dereferenced below.
        if (!c.latitude) {
            EXPECT_TRUE(gps.isNull());
            continue;
        }
        ASSERT_TRUE(gps.isDictionary());
        const plat::Dictionary& d = gps.asDictionary();
        // The position is a sum of divisions by 60 and 3600, which binary floating point cannot
        // hold exactly, hence a tolerance instead of equality.
        EXPECT_NEAR(d[KXGPSLatitudeKey].asDouble(), *c.latitude, 1e-9);
        EXPECT_NEAR(d[KXGPSLongitudeKey].asDouble(), *c.longitude, 1e-9);
        EXPECT_EQ(d[KXGPSLatitudeRefKey].asString(), c.latitudeRef);
        EXPECT_EQ(d[KXGPSLongitudeRefKey].asString(), c.longitudeRef);
    }

    // Through an item: of its bytes, and of its file.
    plat::AutoreleasePool pool;
    plat::Data exif = mediatest::exifWithGPS('S', lat, 'E', lon);
    auto media = KXNewMedia::initWithDataNameType(exif, "photo.jpg", "jpg");
    EXPECT_LT(media->GPSDictionary().asDictionary()[KXGPSLatitudeKey].asDouble(), 0);
    TemporaryFolder dir;
    writeFile(dir / "photo.jpg", std::string(exif.view()));
    auto file = KXNewMedia::initWithPath(dir / "photo.jpg");
    EXPECT_EQ(file->GPSDictionary().asDictionary()[KXGPSLatitudeRefKey].asString(), "S");
    EXPECT_TRUE(KXNewMedia::initWithDataNameType(mediatest::pngBytes(), "x.png", "png")->GPSDictionary().isNull());
}

TEST(MediaGPS, TheFirstDecidingReferenceItemCounts)
{
    auto item = [](uint32_t type, std::vector<uint8_t> bytes) { return KXMediaTaggedItem { type, std::move(bytes) }; };
    std::vector<uint8_t> oneDegree(24, 0);
    // Three rationals of 8 bytes each, big-endian, so the last byte of a 4-byte number carries its
    // 1. Byte 3 is the first numerator; bytes 7, 15 and 23 are the three denominators. The other
    // two numerators stay 0, giving 1 degree, 0 minutes, 0 seconds.
    for (size_t i : { 3u, 7u, 15u, 23u }) oneDegree[i] = 1; // 1/1, 0/1, 0/1
    std::vector<KXMediaTaggedItem> items = {
        item(KXGPSLatitudeItemType, { 1, 2, 3 }), // not 24 bytes: passed over
        item(KXGPSLatitudeItemType, oneDegree),
        item(KXGPSLongitudeItemType, oneDegree),
        item(KXGPSLatitudeRefItemType, { 'S' }), // not 2 bytes: passed over
        item(KXGPSLatitudeRefItemType, { 'Q', 0 }), // another letter: passed over
        item(KXGPSLatitudeRefItemType, { 'S', 0 }),
        item(KXGPSLatitudeRefItemType, { 'N', 0 }),
        item(KXGPSLongitudeRefItemType, { 'E', 0 }),
    };
    plat::Value gps = KXMediaRepresentation::GPSDictionaryFromTaggedItems(items);
    ASSERT_TRUE(gps.isDictionary());
    // The malformed and unknown references are skipped, 'S' decides, and the 'N' after it no
    // longer counts: 1 degree becomes -1.
    EXPECT_EQ(gps.asDictionary()[KXGPSLatitudeKey].asDouble(), -1.0);
    EXPECT_EQ(gps.asDictionary()[KXGPSLongitudeKey].asDouble(), 1.0);
    // This relies on the longitude reference being the last entry of the list above; an entry
    // added after it would be removed instead.
    items.pop_back(); // no longitude reference
    EXPECT_TRUE(KXMediaRepresentation::GPSDictionaryFromTaggedItems(items).isNull());
}

// The purge layer as the representations see it: saves run at once, into a folder of the test.
class ImmediatePurging : public KXMediaPurgeServices {
public:
    explicit ImmediatePurging(std::string folder)
        : folder_(std::move(folder))
    {
    }
    void saveObjectOnSeparateThread(KXSaveOperationQueueObject* object, plat::Ref<plat::Object>) override
    {
        // The save runs inside the call, so its file exists when prepareToPurge returns. With
        // runSaves off the request is dropped, which looks to the representation like a save that
        // has not happened yet.
        if (runSaves) object->writeDataToFileInSeparateThread();
    }
    std::optional<std::string> createUniqueFileInTempFolder() override
    {
        // Only a name is handed out, kxmr1, kxmr2 and so on; no file is created here. The counter
        // keeps the representations of one test from sharing a file.
        return plat::filepath::appending(folder_, "kxmr" + std::to_string(++made_));
    }
    void purgableObjectDidPurgeOrDie(KXPurgableObject*) override { ++purges; }
    bool runSaves = true;
    int purges = 0;

private:
    std::string folder_;
    int made_ = 0;
};

TEST(MediaPurging, PurgedBytesAndPicturesReadBackFromTheirFiles)
{
    plat::AutoreleasePool pool;
    TemporaryFolder dir;
    ImmediatePurging purging(dir.path.string());
    // The service is a local object installed for the whole process, so the previous one is kept
    // and put back before this one goes out of scope. The inner block makes the representations
    // die while this service is still installed.
    KXMediaPurgeServices* previous = KXMediaPurgeServices::install(&purging);
    {
        auto data = KXMediaDataRepresentation::initWithDataMediaType(plat::Data("some bytes"), "txt");
        purging.runSaves = false;
        data->prepareToPurge();
        data->purge(); // no file yet: waits
        EXPECT_FALSE(data->isPurged());
        purging.runSaves = true;
        data->prepareToPurge(); // the file is written, and the waiting purge goes through
        EXPECT_TRUE(data->isPurged());
        EXPECT_EQ(data->purgableSize(), 0u);
        EXPECT_EQ(data->mediaData(), plat::Data("some bytes"));
        // Reading the bytes loaded them back into memory, so the size is again the 10 bytes of
        // "some bytes".
        EXPECT_EQ(data->purgableSize(), 10u);

        auto picture = KXImageMediaRepresentation::initWithImage(
            plat::PlatformImage::createWithData(mediatest::pngBytes(5, 4)).get());
        // A picture counts as 4 bytes per pixel in memory, not by the size of its PNG: 5 x 4 x 4 =
        // 80.
        EXPECT_EQ(picture->purgableSize(), 5u * 4u * 4u);
        picture->prepareToPurge();
        // The file was already written during prepareToPurge, so this purge goes through at once,
        // unlike the first one on the bytes above.
        picture->purge();
        EXPECT_TRUE(picture->isPurged());
        plat::Ref<plat::PlatformImage> back = picture->image();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), plat::Size(5, 4));
        EXPECT_EQ(picture->mediaType(), "png");
        EXPECT_EQ(purging.purges, 2);
    }
    // Two reports came from the purges and two more from the representations dying at the end of
    // the block. Having been purged and read back earlier does not cancel the report at death.
    EXPECT_EQ(purging.purges, 4); // each representation is reported gone once
    EXPECT_TRUE(fs::is_empty(dir.path)); // the files went with their representations
    KXMediaPurgeServices::install(previous);
}

TEST(MediaRegistry, TablesAnswerTypesClassesAndExtensions)
{
    const std::vector<std::string> types = KXNewMediaAccessor::supportedMediaTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "mov"), 2); // an object and an action show it
    EXPECT_EQ(std::count(types.begin(), types.end(), "png"), 1);
    const std::vector<std::string> sounds = KXNewMediaAccessor::supportedMediaTypesForClass("KXPlaySoundAction");
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "mp3"), sounds.end());
    EXPECT_EQ(std::find(sounds.begin(), sounds.end(), "png"), sounds.end());

    EXPECT_FALSE(KXNewMediaAccessor::extensionForHFSType(0));
    EXPECT_EQ(KXNewMediaAccessor::extensionForHFSType(0x4A504547), "jpg");
    EXPECT_FALSE(KXNewMediaAccessor::extensionForHFSType(0x7A7A7A7A));
    EXPECT_EQ(KXNewMedia::extensionForMediaType("'PNGf'"), "png");
    EXPECT_EQ(KXNewMedia::extensionForMediaType("KXPNGFileType"), "png");
    EXPECT_EQ(KXNewMedia::extensionForMediaType("NSTIFFPboardType"), "tiff");

    EXPECT_EQ(KXNewMedia::mediaGroupForMediaType("png"), KXNewMedia::ImageGroup);
    EXPECT_EQ(KXNewMedia::mediaGroupForMediaType("mov"), KXNewMedia::MovieGroup);
    EXPECT_EQ(KXNewMedia::mediaGroupForMediaType("xyz"), KXNewMedia::UnknownGroup);

    TemporaryFolder dir;
    writeFile(dir / "Photo.JPG", "x");
    // The file ends in "JPG" in capitals, so the match against the type tables ignores case.
    EXPECT_TRUE(KXNewMediaAccessor::canCreateMediaObjectOfClassWithPath("KXImageObject", dir / "Photo.JPG"));
    EXPECT_FALSE(KXNewMediaAccessor::canCreateMediaObjectOfClassWithPath("KXMovieObject", dir / "Photo.JPG"));
    EXPECT_TRUE(KXNewMediaAccessor::canCreateMediaObjectOfClassWithPath("", dir / "Photo.JPG"));
    // A full path comes back unchanged, although no a.png was ever written to this folder.
    EXPECT_EQ(KXNewMediaAccessor::fullPathForMediaPathMediaType(dir / "a.png", "png"), dir / "a.png");
}

TEST(MediaRegistry, GroupAnswersAreWorkedOutOnceAndPicturesAreImages)
{
    plat::AutoreleasePool pool;
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    auto picture = KXNewMedia::initWithDataNameType(mediatest::pngBytes(), "Red.png", "png");
    auto text = KXNewMedia::initWithDataNameType(plat::Data("text"), "a.txt", "txt");
    // The group comes from the item's file: none while the bytes have no file.
    EXPECT_EQ(picture->mediaGroup(), KXNewMedia::UnknownGroup);
    // Writing the bytes to a file is what changes the answer from UnknownGroup to ImageGroup; the
    // item and its type stay the same.
    ASSERT_TRUE(picture->fullPathToMediaFileCreateIfNeeded(true));
    EXPECT_EQ(picture->mediaGroup(), KXNewMedia::ImageGroup);
    EXPECT_EQ(text->mediaGroup(), KXNewMedia::UnknownGroup);
    // Worked out at the first question and kept for the process: later items are not seen.
    const auto& all = registry->allMediaUIDsForGroupExcludeUnused(0, false);
    // The count is copied because the reference above points at the registry's own list. If that
    // list grew, a size read from it later would grow too and the comparison would prove nothing.
    const size_t count = all.size();
    // UIDs are compared by value, since the list may hold other objects than the item's own UID.
    auto has = [](const std::vector<plat::Ref<KXUID>>& uids, const KXUID* uid) {
        return std::any_of(uids.begin(), uids.end(), [&](const plat::Ref<KXUID>& u) { return u->isEqual(uid); });
    };
    auto later = KXNewMedia::initWithDataNameType(plat::Data("later"), "b.txt", "txt");
    const auto& again = registry->allMediaUIDsForGroupExcludeUnused(0, false);
    EXPECT_EQ(&again, &all);
    EXPECT_EQ(again.size(), count);
    EXPECT_FALSE(has(again, later->mediaUID()));
}

// A purge list as the purge layer keeps one: it purges under its own lock when told of a use, and
// takes that lock when told of a purge. Representations report only after letting their own
// locks go, so the save thread finishing one while the main thread purges it cannot deadlock.
class LockingPurgeList : public KXMediaPurgeServices {
public:
    explicit LockingPurgeList(std::string folder)
        : folder_(std::move(folder))
    {
    }
    void purgableObjectDidUseData(KXPurgableObject* object) override
    {
        std::lock_guard guard(lock_);
        // Purges all members except the one just used, with the lock held. Each purge reports back
        // through purgableObjectDidPurgeOrDie on this same thread, which takes the lock a second
        // time.
        for (KXPurgableObject* other : members)
            if (other != object) other->purge();
    }
    // Taking the lock is the whole point: a representation that reported while holding its own
    // lock could block here against a thread that holds this lock and is purging that
    // representation.
    void purgableObjectDidPurgeOrDie(KXPurgableObject*) override { std::lock_guard guard(lock_); }
    std::optional<std::string> createUniqueFileInTempFolder() override
    {
        std::lock_guard guard(lock_);
        return plat::filepath::appending(folder_, "kxmr" + std::to_string(++made_));
    }
    // Plain pointers that keep nothing alive: the test must clear the list before the
    // representations go.
    std::vector<KXPurgableObject*> members;

private:
    // Recursive because a use report purges under the lock and the purge reports back on the same
    // thread; a plain mutex would hang there even without a second thread.
    std::recursive_mutex lock_;
    std::string folder_;
    int made_ = 0;
};

TEST(MediaPurging, TheSaveThreadAndThePurgeListNeverWaitForEachOther)
{
    plat::AutoreleasePool pool;
    TemporaryFolder dir;
    LockingPurgeList list(dir.path.string());
    KXMediaPurgeServices* previous = KXMediaPurgeServices::install(&list);
    {
        std::vector<plat::Ref<KXMediaDataRepresentation>> reps;
        for (int i = 0; i < 4; ++i) {
            reps.push_back(
                KXMediaDataRepresentation::initWithDataMediaType(plat::Data(std::string(64, char('a' + i))), "txt"));
            // The list is complete before the save thread starts, so no thread ever sees it change
            // while it is being walked.
            list.members.push_back(reps.back().get());
        }
        std::atomic<bool> stop = false;
        // Writes the representations over and over while the main thread reads and purges them, so
        // that both sides often meet on the same one.
        std::thread saveThread([&] {
            while (!stop)
                for (auto& rep : reps) rep->writeDataToFileInSeparateThread();
        });
        for (int round = 0; round < 2000; ++round) {
            // Goes round the four in turn: 0, 1, 2, 3, 0 and so on. A read that reports a use
            // makes the list purge the other three, so the next round asks for bytes that may have
            // to come back from their file.
            std::optional<plat::Data> bytes = reps[size_t(round) % reps.size()]->mediaData();
            ASSERT_TRUE(bytes);
            // The 64 bytes must come back whole however the save and the purge overlapped. A
            // deadlock would show as a test that never ends, not as a failed check.
            EXPECT_EQ(bytes->size(), 64u);
        }
        stop = true;
        // The thread has to end before the list is cleared and the representations are released,
        // because it still uses them until then.
        saveThread.join();
        list.members.clear();
    }
    KXMediaPurgeServices::install(previous);
}
