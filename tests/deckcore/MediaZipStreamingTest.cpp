// Media items writing themselves into zip packages: files copied page by page with their CRC,
// bytes in one write, and the replacement dialog for media that cannot be read, answered by a
// scripted alert presenter, an open panel double and a document controller double.
#include "FolderFixture.h"
#include "MediaTestSupport.h"
#include "ZipTestSupport.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXMediaStreamRepresentation.h"
#include "deckcore/media/KXMediaZipStreamingServices.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/storage/KXZipFileWrapper.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ziptest;
using folder_fixture::readFile;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

// SetUp makes this one bundle both the main bundle and the bundle of the executable resource
// provider, so the dialog texts checked below are looked up with it in place.
const std::string kSample = std::string(QUOR_FIXTURES_DIR) + "/bundles/Sample.app";

// The document controller and the open panel, as a test scripts them.
class Services : public KXMediaZipStreamingServices {
public:
    // While this is false, an unreadable item fails at once with its read error, unless the write
    // is a retry, which asks regardless.
    bool documentOpen = false;
    // The tests leave this at 1 for a save in which the user may be asked, and switch it to
    // AutosaveOperation for the case where nobody is.
    int saveOperationType = 1;
    // Left unset, it makes the panel answer as if the user had cancelled it.
    std::optional<std::string> choice;
    struct Panel {
        std::string folder, fileName, type;
    };
    // One entry per panel opened, so a test can tell a panel that was cancelled from one that
    // never appeared.
    std::vector<Panel> panels;

    bool hasOpenDocuments() override { return documentOpen; }
    int firstDocumentCurrentSaveOperationType() override { return saveOperationType; }
    std::optional<std::string> chooseReplacementFile(
        const std::string& folder, const std::string& fileName, const std::string& type) override
    {
        // Recorded before the answer is given, so a cancelled panel is counted as well.
        panels.push_back({ folder, fileName, type });
        return choice;
    }
};

// A media item's file in a package tree, as the package layer's media wrapper hands it to the
// archive.
class MediaFile : public plat::FileWrapper, public KXZipStreamedContents {
    QUOR_OBJECT(MediaFile, plat::FileWrapper)
public:
    // Must be set before the archive is written, since writeToZipStream uses it without a check.
    plat::Ref<KXNewMedia> media;
    // Holds the retrying flag of each call in order; a replaced item written a second time leaves
    // false, then true.
    std::vector<bool> retryFlags;
    Result writeToZipStream(
        KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& length, plat::Error* error) override
    {
        retryFlags.push_back(retrying);
        // The item answers with a plain int and the archive expects a Result, so the cast relies
        // on both using the same numbers: 0 for failure, 1 for written, 2 for replaced and to be
        // written again.
        return Result(media->writeToStreamRetryingCRC32WrittenLengthError(stream, retrying, crc, length, error));
    }
};

// Runs each test against a private home, preferences folder and temporary folder, with the alert
// presenter and the document services replaced by scripted doubles. A test scripts presenter_ and
// services_ first, then calls write(), which drives one item through a memory stream and returns
// everything the call reported. Both doubles are installed as process-wide pointers to members of
// this fixture, so SetUp keeps the previous ones and TearDown puts them back before the members
// are destroyed.
class MediaZipStreaming : public testing::Test {
protected:
    MediaZipStreaming()
        : home_("HOME", folder_ / "home")
        , preferences_("QUOR_PREFERENCES_FOLDER", folder_ / "preferences")
        , language_("LANGUAGE", std::string("en"))
    {
    }
    void SetUp() override
    {
        // The temporary files (private copies, large entries) go with the test.
        KXTemporaryFilesManager::clean();
        plat::Bundle* sample = plat::Bundle::bundleWithPath(kSample);
        ASSERT_TRUE(sample);
        plat::Bundle::setMainBundle(sample);
        // Comes after the constructor has redirected the preferences folder and after the main
        // bundle is set, so that defaults held from an earlier test are not carried into this one.
        plat::UserDefaults::resetStandardUserDefaults();
        KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(sample);
        // The call returns the presenter it replaces, which TearDown needs in order to restore it.
        previousPresenter_ = KXAlert::setPresenter(&presenter_);
        previousServices_ = KXMediaZipStreamingServices::install(&services_);
        fs::create_directories(folder_ / "Media Objects");
        KXPathsProvider::sharedPathsProvider()->setMediaObjectsFolder(folder_ / "Media Objects");
    }
    void TearDown() override
    {
        // Without this the global pointer would go on pointing at services_ after the fixture is
        // gone, and the next item that cannot be read would call into freed memory.
        KXMediaZipStreamingServices::install(previousServices_);
        KXAlert::setPresenter(previousPresenter_);
        KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(nullptr);
        plat::Bundle::setMainBundle(nullptr);
        plat::UserDefaults::resetStandardUserDefaults();
        KXTemporaryFilesManager::clean();
    }

    struct Written {
        // 0 means failure with error filled in, 1 means the bytes were written, and 2 means the
        // item took a replacement and wants to be written again.
        int result = 0;
        std::string bytes;
        uint32_t crc = 0;
        uint64_t length = 0;
        plat::Error error;
    };
    // Writes the item into a memory stream after a few bytes of header.
    Written write(KXNewMedia& media, bool retrying = false)
    {
        // Made without a file descriptor, the stream collects its bytes in memory, where data()
        // can read them back.
        KXZipOutputStream stream;
        // Puts the item at offset 4 rather than 0, so an item that counted earlier bytes in its
        // length or CRC would be noticed.
        EXPECT_EQ(stream.write("HEAD", 4), 4);
        Written out;
        out.result
            = media.writeToStreamRetryingCRC32WrittenLengthError(stream, retrying, out.crc, out.length, &out.error);
        // Closing at the current offset keeps everything written so far, and it happens before the
        // bytes are taken out.
        EXPECT_TRUE(stream.closeAtLength(stream.offset()));
        // Skips the four header bytes, so a failed write that left nothing behind gives an empty
        // string.
        out.bytes.assign(stream.data().begin() + 4, stream.data().end());
        return out;
    }

    // Declared before the environment overrides because their initialisers build paths from it,
    // and members are constructed in the order of declaration.
    folder_fixture::TemporaryFolder folder_;
    folder_fixture::ScopedEnv home_, preferences_, language_;
    KXScriptedAlertPresenter presenter_;
    KXAlertPresenter* previousPresenter_ = nullptr;
    Services services_;
    KXMediaZipStreamingServices* previousServices_ = nullptr;
};

// Joins the underlying error's domain and code with a space, as in "NSCocoaErrorDomain 259", and
// gives an empty string when there is no underlying error.
std::string underlyingDomainAndCode(const plat::Error& error)
{
    const plat::Value* underlying = error.userInfo.find(plat::UnderlyingErrorKey);
    if (!underlying) return {};
    return (*underlying)["domain"].asString() + " " + std::to_string((*underlying)["code"].asInt());
}

} // namespace

QUOR_DEFINE_CLASS(MediaFile, "MediaZipStreamingTestMediaFile")

TEST_F(MediaZipStreaming, FilesAreCopiedPageByPageWithTheirCRCAndAUsersFileIsReplacedByAPrivateCopy)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // The sizes sit on both sides of a page boundary: with pages of 4096 bytes they are 1, 4095,
    // 4096, 4097 and 12388. A copy loop that lost a short last page, or mishandled a file ending
    // exactly on a page, would fail on one of them.
    for (size_t size : { size_t(1), page - 1, page, page + 1, 3 * page + 100 }) {
        SCOPED_TRACE(size);
        std::string bytes = randomBytes(size, unsigned(size));
        std::string path = folder_ / ("user " + std::to_string(size) + ".jpg");
        writeFile(path, bytes);
        auto media = KXNewMedia::initWithPath(path);
        ASSERT_TRUE(media);
        Written out = write(*media);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.bytes, bytes);
        EXPECT_EQ(out.length, size);
        EXPECT_EQ(out.crc, crcOf(bytes));

        // The item now holds a temporary copy of the user's file, which stays as it was.
        std::optional<std::string> own = media->fullPathToMediaFile();
        ASSERT_TRUE(own);
        EXPECT_NE(*own, path);
        EXPECT_EQ(plat::filepath::extension(*own), "jpg");
        EXPECT_TRUE(KXTemporaryFilesManager::sharedTemporaryFilesManager()->containsTempFileAtPath(*own));
        EXPECT_EQ(readFile(*own), bytes);
        // The private copy takes the place of the original file's representation instead of being
        // added beside it.
        EXPECT_EQ(media->representations().size(), 1u);
        // Written again, the copy is written as it is: no second copy.
        EXPECT_EQ(write(*media).bytes, bytes);
        EXPECT_EQ(media->fullPathToMediaFile(), own);
    }
}

TEST_F(MediaZipStreaming, BytesInMemoryAreWrittenWholeAndEmptyBytesAreACorruptRead)
{
    std::string png(mediatest::pngBytes().view());
    auto picture = KXNewMedia::initWithDataNameType(plat::Data(png), "red.png", "png");
    Written out = write(*picture);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.bytes, png);
    EXPECT_EQ(out.crc, crcOf(png));

    // A picture without bytes of its own gives its PNG form.
    auto image = KXNewMedia::mediaWithImage(picture->image().get());
    // Checked with ASSERT because the item is dereferenced on the next line.
    ASSERT_TRUE(image);
    out = write(*image);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.bytes, std::string(image->mediaData()->view()));
    // A PNG file begins with one non-text byte followed by the letters PNG, hence the substring
    // from index 1.
    EXPECT_EQ(out.bytes.substr(1, 3), "PNG");

    // No document open, or the first one autosaving: nobody is asked.
    auto empty = KXNewMedia::initWithDataNameType(plat::Data(), "empty.jpg", "jpg");
    // The first pass has no document open; the second has one, but it is autosaving.
    for (bool open : { false, true }) {
        services_.documentOpen = open;
        services_.saveOperationType = KXMediaZipStreamingServices::AutosaveOperation;
        out = write(*empty);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.error.domain, "NSCocoaErrorDomain");
        // 259 is Cocoa's code for a file that cannot be read because it is corrupt.
        EXPECT_EQ(out.error.code, 259);
        EXPECT_TRUE(out.bytes.empty());
    }
    EXPECT_TRUE(presenter_.shown().empty());

    // A document being saved: the user is asked, and cancelling keeps the read error beneath.
    services_.saveOperationType = 1;
    // documentOpen is still true from the last pass of the loop, so changing the save type alone
    // is enough to bring the dialog up.
    presenter_.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    out = write(*empty);
    ASSERT_EQ(presenter_.shown().size(), 1u);
    EXPECT_EQ(presenter_.shown()[0].message, "A media file cannot be read.");
    EXPECT_EQ(presenter_.shown()[0].informative, "The file \"empty.jpg\" is damaged or missing. Find it?");
    EXPECT_EQ(presenter_.shown()[0].buttons, (std::vector<std::string> { "Find…", "Cancel" }));
    EXPECT_EQ(out.result, 0);
    // 3072 is Cocoa's code for an operation the user cancelled; the read error that led to the
    // question moves to the underlying error.
    EXPECT_EQ(out.error.code, 3072);
    EXPECT_EQ(underlyingDomainAndCode(out.error), "NSCocoaErrorDomain 259");
    // The second button ends the matter before any panel is opened.
    EXPECT_TRUE(services_.panels.empty());

    // Cancelling the panel is cancelling too.
    presenter_.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    out = write(*empty);
    // The first button leads to the panel, and since choice was never set, the panel returns no
    // file.
    EXPECT_EQ(services_.panels.size(), 1u);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.error.code, 3072);
}

TEST_F(MediaZipStreaming, AChosenReplacementTakesTheItemsPlaceAndAsksForAnotherWrite)
{
    std::string missing = folder_ / "gone.jpg";
    writeFile(missing, "soon gone");
    auto media = KXNewMedia::initWithPath(missing);
    ASSERT_TRUE(media);
    // The file has to exist while the item is made and be gone before it is written, so that
    // creation succeeds and only the read fails.
    fs::remove(missing);
    std::string replacement = folder_ / "elsewhere/found.jpg";
    writeFile(replacement, randomBytes(9000, 7));

    services_.documentOpen = true;
    services_.choice = replacement;
    presenter_.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    int posted = 0;
    // Listens for this item only. The closure refers to the local counter, so the observer is
    // removed right after the write.
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++posted; }, KXMediaDidChangeDataSourceNotification, media.get());
    Written out = write(*media);
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);

    // Choosing a file does not finish the write: the caller has to start the entry over, now with
    // the replacement as the source.
    EXPECT_EQ(out.result, 2);
    ASSERT_EQ(services_.panels.size(), 1u);
    EXPECT_EQ(services_.panels[0].folder, folder_ / "Media Objects");
    EXPECT_EQ(services_.panels[0].fileName, "gone.jpg");
    EXPECT_EQ(services_.panels[0].type, "jpg");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(media->mediaName(), "found.jpg");
    ASSERT_EQ(media->representations().size(), 1u);
    // At this point the item refers to the chosen file itself; no private copy has been made, as
    // none of it has been written yet.
    EXPECT_EQ(media->fullPathToMediaFile(), replacement);
    // The folder of the chosen file takes over from the one SetUp gave as the media objects
    // folder.
    EXPECT_EQ(KXPathsProvider::sharedPathsProvider()->mediaObjectsFolder(), folder_ / "elsewhere");

    // Asked again (the replacement cannot be read either), the texts are the retry's.
    auto empty = KXNewMedia::initWithDataNameType(plat::Data(), "empty.jpg", "jpg");
    presenter_.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    services_.documentOpen = false; // a retry asks whatever the documents do
    EXPECT_EQ(write(*empty, true).result, 0);
    // The presenter's list covers the whole test, so the first dialog and this one make two.
    ASSERT_EQ(presenter_.shown().size(), 2u);
    EXPECT_EQ(presenter_.shown()[1].informative, "Choose another file?");
}

TEST_F(MediaZipStreaming, AStreamThatRefusesBytesFailsWithoutAsking)
{
    std::string bytes = randomBytes(600000, 9);
    std::string path = folder_ / "big.mov";
    writeFile(path, bytes);
    auto media = KXNewMedia::initWithPathRemoveWhenDone(path, false);
    ASSERT_TRUE(media);
    // With a document open an unreadable item would bring up the dialog, so an empty list of
    // alerts below shows that a failing stream is not taken for unreadable media.
    services_.documentOpen = true;
    // The descriptor is open for reading only, so writing to it fails even though /dev/null would
    // otherwise accept any bytes.
    KXZipOutputStream stream(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    uint32_t crc = 0;
    uint64_t length = 0;
    plat::Error error;
    EXPECT_EQ(media->writeToStreamRetryingCRC32WrittenLengthError(stream, false, crc, length, &error), 0);
    EXPECT_FALSE(error.domain.empty());
    EXPECT_TRUE(presenter_.shown().empty());
    // No private copy was kept.
    EXPECT_EQ(media->fullPathToMediaFile(), path);
}

TEST_F(MediaZipStreaming, TheArchiveRewindsForAReplacementAndPassesUnzip)
{
    auto empty = KXNewMedia::initWithDataNameType(plat::Data(), "photo.jpg", "jpg");
    std::string replacement = folder_ / "photo.jpg";
    std::string bytes = randomBytes(3 * 4096 + 5, 11);
    writeFile(replacement, bytes);
    services_.documentOpen = true;
    services_.choice = replacement;
    // One answer is enough, because the second write reads the replacement and succeeds.
    presenter_.scriptModalAnswers({ KXAlert::FirstButtonReturn });

    auto media = plat::make<MediaFile>();
    media->media = empty;
    PackageDelegate delegate;
    // The plist placed after the photo shows that the entries following a rewound one still land
    // correctly in the archive.
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers({ { "Contents.plist", file(plistText("c")) },
        { "Contents",
            folder({ { "Resources", folder({ { "photo.jpg", media }, { "z.plist", file(plistText("z")) } }) } }) } });
    zip->setDelegate(&delegate);
    ASSERT_TRUE(zip->writeToFile(folder_ / "Package.stack", false, false));
    // The archive wrote the item twice, the second time as a retry after the item answered that it
    // had been replaced.
    EXPECT_EQ(media->retryFlags, (std::vector<bool> { false, true }));

    auto back = KXZipWrapper::zipWrapperWithPath(folder_ / "Package.stack");
    ASSERT_TRUE(back);
    auto entries = flatten(*back);
    EXPECT_EQ(entries["Contents/Resources/photo.jpg"], bytes);
    EXPECT_EQ(entries["Contents/Resources/z.plist"], plistText("z"));

    // The unzip tool only knows the standard PK signatures, so it is given a copy of the package
    // carrying those; -t makes it check every entry's CRC.
    writeFile(folder_ / "Package.zip", withPKSignatures(readFile(folder_ / "Package.stack")));
    EXPECT_TRUE(testsupport::runProgram({ "unzip", "-tq", folder_ / "Package.zip" }));
}

TEST_F(MediaZipStreaming, ALargeEntrysFileOutlivesTheArchivesTreeWhileAnItemHoldsIt)
{
    // One byte more than 10 MiB (10 * 1024 * 1024 = 10485760), which makes the entry large enough
    // to be kept in a file of its own, as the path below confirms.
    std::string large = randomBytes(10485761, 13);
    auto zip = readZip(handZip({ HandEntry::stored("movie.mov", large) }));
    ASSERT_TRUE(zip);
    std::string path = quorContentFilePath(*zip->fileWrapperNamed("movie.mov"));
    ASSERT_FALSE(path.empty());
    // As the media loader takes a package's media file over.
    auto media = KXNewMedia::initWithPathNameRemoveWhenDone(path, "movie.mov", false);
    ASSERT_TRUE(media);
    // Releases the archive's tree, leaving the item as the one that keeps the file alive.
    zip = nullptr;
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(write(*media).bytes, large);
    media = nullptr;
    // The item was told not to remove the file when done, yet the file goes: it lasts as long as
    // something holds it, and the item was the last holder.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(MediaZipStreaming, ALargeMediaFileOfAPackageFileIsReadWhereItLies)
{
    const std::string movie = randomBytes(10485761, 17);
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                              "<key>mediaPath</key><string>movie.mov</string>\n"
                              "<key>mediaType</key><string>mov</string>\n"
                              "<key>uid</key><dict><key>stringValue</key><string>x</string></dict>\n"
                              "</dict>\n</plist>\n";
    writeFile(folder_ / "Package.stack",
        handZip({ HandEntry::stored("Resources/movie.mov", movie),
            HandEntry::stored("Resources/MediaAccessor/movie.mov.plist", plist) }));
    auto zip = KXZipWrapper::zipWrapperWithPath(folder_ / "Package.stack");
    ASSERT_TRUE(zip && zip->fileWrapperNamed("Resources"));
    auto items = KXMediaLoader::loadResourcesWrapper(*zip->fileWrapperNamed("Resources"), false);
    ASSERT_EQ(items.size(), 1u);
    plat::Ref<KXNewMedia> media = items[0];
    // The vector holds a reference of its own; unless it is emptied, releasing media further down
    // would not destroy the item or its temporary file.
    items.clear();
    zip = nullptr;
    ASSERT_EQ(media->representations().size(), 1u);
    // A stream representation shows that the movie was left in the package instead of being loaded
    // or extracted.
    EXPECT_TRUE(plat::objectCast<KXMediaStreamRepresentation>(media->representations()[0].get()));
    EXPECT_EQ(media->mediaType(), "mov");

    // Read in chunks from the archive, which outlives its tree while the item holds it.
    auto reader = KXMediaStreamRepresentation::readerForMedia(*media);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->size(), movie.size());
    std::string chunk(1000, '\0');
    ASSERT_EQ(reader->readAt(5000000, chunk.data(), chunk.size()), 1000);
    EXPECT_EQ(chunk, movie.substr(5000000, 1000));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of ten megabytes each.
    EXPECT_TRUE(media->mediaData()->view() == movie);

    // Written into a package from the archive, and copied to a file when one is asked for.
    Written out = write(*media);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.bytes, movie);
    EXPECT_EQ(out.crc, crcOf(movie));
    // Writing the item into a package makes no file for it; only the explicit request that follows
    // does.
    EXPECT_FALSE(media->fullPathToMediaFile());
    std::optional<std::string> path = media->fullPathToMediaFileCreateIfNeeded(true);
    ASSERT_TRUE(path);
    EXPECT_EQ(readFile(*path), movie);
    media = nullptr;
    // The file made on request belonged to the item and goes with it.
    EXPECT_FALSE(fs::exists(*path));

    // A photograph's position comes from its first bytes, as from bytes in memory.
    plat::Data exif
        = mediatest::exifWithGPS('S', { { 33, 1 }, { 30, 1 }, { 0, 1 } }, 'E', { { 151, 1 }, { 15, 1 }, { 0, 1 } });
    auto photo = KXMediaStreamRepresentation::initWithReaderMakerMediaType(
        [exif] { return KXSeekableReader::readerWithData(exif); }, "jpg");
    // Two missing dictionaries would compare equal, so this check is what gives the comparison
    // below its meaning. The position is 33° 30′ south, 151° 15′ east, each part being a numerator
    // over 1.
    EXPECT_FALSE(photo->GPSDictionary().isNull());
    EXPECT_EQ(photo->GPSDictionary(), KXMediaDataRepresentation::initWithDataMediaType(exif, "jpg")->GPSDictionary());
}

TEST_F(MediaZipStreaming, AFileThatCannotBeReadFallsBackToTheBytesWithoutAsking)
{
    // A file representation whose bytes were read, and whose file then went away.
    std::string path = folder_ / "read once.jpg";
    writeFile(path, "the file's bytes");
    auto file = KXMediaFileRepresentation::initWithPath(path);
    // Calling mediaData() makes the representation read its bytes while the file is still there;
    // having read them once must not hide that the file is gone when it is written.
    ASSERT_TRUE(file && file->mediaData());
    fs::remove(path);
    auto media = KXNewMedia::initWithDataNameType(plat::Data(std::string("bytes in memory")), "x.jpg", "jpg");
    // The two representations hold different texts, so the bytes written tell which of them was
    // used.
    media->appendRepresentation(file);

    services_.documentOpen = true;
    Written out = write(*media);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.bytes, "bytes in memory");
    EXPECT_EQ(out.crc, crcOf("bytes in memory"));
    EXPECT_TRUE(presenter_.shown().empty());
}
