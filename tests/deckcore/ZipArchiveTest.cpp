/*
 * Writes and reads zip archives through KXZipWrapper and checks the header fields, the bytes and
 * what survives damage. The writing tests build trees of file wrappers, often with a delegate that
 * decides on compression, write them to a memory stream or a file, and compare the result after
 * reading it back. The reading tests assemble archives entry by entry, with wrong sizes, checksums
 * or names, and expect the bad entries to be dropped and the good ones kept. Both sides compare
 * through flatten, which turns a tree into a map from path to bytes, with folders ending in a
 * slash. Several archives are read both from memory and from a file, since the two must agree.
 */
#include "FolderFixture.h"
#include "ZipTestSupport.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/storage/KXZipFileWrapper.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>

using namespace ziptest;
using folder_fixture::readFile;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

// A folder of the test's own as the system's temporary folder, with the temporary files' folder
// made afresh inside it; both go at the end, and the manager forgets its folder, so no later test
// is handed paths in a folder that is gone.
struct ScopedTemporaryFiles {
    // Runs after both members are set up, so the manager drops its old folder when TMPDIR already
    // points into this test's folder.
    ScopedTemporaryFiles() { KXTemporaryFilesManager::clean(); }
    // The body runs before the members are destroyed: the manager lets go while the folder still
    // exists, then the environment is restored, and the folder goes last.
    ~ScopedTemporaryFiles() { KXTemporaryFilesManager::clean(); }
    folder_fixture::TemporaryFolder folder;
    // Has to stay declared after folder, because its initial value reads folder.path.
    folder_fixture::ScopedEnv tmpdir { "TMPDIR", folder.path.string() };
};

// No file anywhere inside the folder (folders may be there).
bool holdsNoFiles(const fs::path& folder)
{
    // A folder that does not exist makes the iterator throw, so a wrong path cannot pass for an
    // empty folder.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) return false;
    return true;
}

// Returns the archive as a string. The stream is closed at its current offset before its data is
// taken, so the string ends where the writer stopped. The checks are EXPECT rather than ASSERT
// because ASSERT cannot be used in a function that returns a value.
std::string writeToMemory(KXZipWrapper& zip, plat::Error* error = nullptr)
{
    KXZipOutputStream stream;
    EXPECT_TRUE(zip.writeToStream(stream, error));
    EXPECT_TRUE(stream.closeAtLength(stream.offset()));
    return std::string(stream.data().begin(), stream.data().end());
}

// The delegate belongs to the caller, who can look at it after the write; the wrapper it was set
// on ends with this function.
std::string packageArchive(PackageDelegate& delegate)
{
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(packageChildren());
    zip->setDelegate(&delegate);
    return writeToMemory(*zip);
}

} // namespace

TEST(ZipWriting, LocalHeadersBeginKXUntilTheFirstDirectoryRecordAndPKAfter)
{
    PackageDelegate delegate;
    std::string archive = packageArchive(delegate);
    ASSERT_GE(archive.size(), 4u);
    EXPECT_EQ(archive.substr(0, 4), std::string("KX\x03\x04", 4));

    // Walk the local headers in order: the two empty files, then "Contents/" (the first entry
    // with a directory record) carry "KX"; every later one "PK".
    std::vector<std::pair<std::string, uint32_t>> headers;
    // Each step goes over the header, the name and the compressed data, which is right only while
    // entries carry no extra field and nothing after their data. Five headers are enough to see
    // the three of the first kind and the change to the second.
    size_t p = 0;
    while (p + KXZipLocalHeaderSize <= archive.size() && headers.size() < 5) {
        SLocalFileHeader h;
        ASSERT_TRUE(
            KXReadSLocalFileHeader({ reinterpret_cast<const uint8_t*>(archive.data()) + p, KXZipLocalHeaderSize }, h));
        headers.emplace_back(archive.substr(p + KXZipLocalHeaderSize, h.FilenameLength), h.Signature);
        p += KXZipLocalHeaderSize + h.FilenameLength + h.DataDescriptor.CompressedSize;
    }
    ASSERT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[0], std::make_pair(std::string("0 empty"), KXZipFirstLocalHeaderSignature));
    EXPECT_EQ(headers[1], std::make_pair(std::string("1 empty"), KXZipFirstLocalHeaderSignature));
    // The change comes after this entry, not with it: the first entry that has a directory record
    // still carries the first signature.
    EXPECT_EQ(headers[2], std::make_pair(std::string("Contents/"), KXZipFirstLocalHeaderSignature));
    EXPECT_EQ(headers[3].second, KXZipLocalHeaderSignature);
    EXPECT_EQ(headers[4].second, KXZipLocalHeaderSignature);
}

TEST(ZipWriting, DirectoryRecordsListFoldersAndFilesButNoEmptyFilesWithPreviewsLast)
{
    PackageDelegate delegate;
    std::string archive = packageArchive(delegate);
    auto records = centralRecords(archive);
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "0 empty"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "1 empty"), 0);

    // In "Contents", "quicklook" and what it holds follow "zz notes.txt".
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // at answers names.size() for a missing name, so this shows that the folder is listed before
    // its position is compared with others.
    ASSERT_LT(at("Contents/quicklook/"), ptrdiff_t(names.size()));
    EXPECT_GT(at("Contents/quicklook/"), at("Contents/zz notes.txt"));
    EXPECT_EQ(at("Contents/quicklook/Info.plist"), at("Contents/quicklook/") + 1);

    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        bool isFolder = r.name.back() == '/';
        EXPECT_EQ(r.header.VersionPacked, 0x0317);
        EXPECT_EQ(r.header.VersionToExtract, 10);
        EXPECT_EQ(r.header.ExternalFileAttr, isFolder ? 0x41ED0000u : 0x81A40000u);
        // A date taken from the clock could make two writes of the same tree differ, and other
        // tests here compare whole archives byte for byte.
        EXPECT_EQ(r.header.LastModFileDate, 0);
        std::string extension = plat::filepath::extension(r.name);
        bool packageFile = !isFolder
            && (extension == "plist" || extension == "kxobject" || extension == "kxcard" || extension == "kxstack");
        // Property lists and node files are deflated unless that does not make them smaller
        // (the random "noise.plist"); everything else, compressible or not, is stored.
        bool expectDeflated = packageFile && r.name != "Contents/Resources/noise.plist";
        EXPECT_EQ(r.header.CompressionMethod, expectDeflated ? 8 : 0);
        if (expectDeflated) {
            // Strictly smaller: a file whose deflated form gains nothing is expected to be stored.
            EXPECT_LT(r.header.DataDescriptor.CompressedSize, r.header.DataDescriptor.UncompressedSize);
        }
    }
}

TEST(ZipWriting, WrittenArchivesReadBackWithoutTheirEmptyFiles)
{
    PackageDelegate delegate;
    std::string archive = packageArchive(delegate);
    // Flattened from a fresh tree rather than from the archive, so a mistake in writing cannot
    // hide in the expectation. The two empty files are taken out because they get no directory
    // record, and the reader goes by the directory.
    auto expected = flatten(*KXZipWrapper::zipWrapperWithFileWrappers(packageChildren()));
    expected.erase("0 empty");
    expected.erase("1 empty");

    folder_fixture::TemporaryFolder folder;
    writeFile(folder / "Package.stack", archive);
    for (auto zip : { readZip(archive), KXZipWrapper::zipWrapperWithPath(folder / "Package.stack") }) {
        ASSERT_TRUE(zip);
        EXPECT_EQ(flatten(*zip), expected);
    }
    // Written to a file, the same bytes.
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(packageChildren());
    zip->setDelegate(&delegate);
    ASSERT_TRUE(zip->writeToFile(folder / "Again.stack", true, false));
    EXPECT_EQ(readFile(folder / "Again.stack"), archive);
}

TEST(ZipWriting, FilesLeftOnDiskAreCopiedAndCheckedOnTheWay)
{
    folder_fixture::TemporaryFolder folder;
    std::string movie = randomBytes(700000, 3);
    writeFile(folder / "tree/movie.mov", movie);
    writeFile(folder / "tree/Info.plist", plistText("x"));
    writeFile(folder / "tree/empty.txt", "");
    // Read lazily: the bytes stay on disk until written.
    auto tree = plat::FileWrapper::readFromPath(folder / "tree");
    ASSERT_TRUE(tree);
    // A content path shows that the movie is still on disk. Were it loaded by now, the test would
    // pass without the copy from disk it is meant to cover.
    ASSERT_FALSE(quorContentFilePath(*tree->fileWrapperNamed("movie.mov")).empty());
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(tree->fileWrappers());
    PackageDelegate delegate;
    zip->setDelegate(&delegate);
    ASSERT_TRUE(zip->writeToFile(folder / "out.zip", false, false));
    auto back = KXZipWrapper::zipWrapperWithPath(folder / "out.zip");
    ASSERT_TRUE(back);
    // empty.txt is missing from the expected map on purpose: empty files do not come back from an
    // archive.
    EXPECT_EQ(flatten(*back),
        (std::map<std::string, std::string> { { "Info.plist", plistText("x") }, { "movie.mov", movie } }));
}

TEST(ZipWriting, AFolderThatCanNoLongerBeListedFailsTheWriteAsTheFolderWriterDoes)
{
    folder_fixture::TemporaryFolder folder;
    writeFile(folder / "tree/Contents/Resources/photo.jpg", randomBytes(1000, 5));
    writeFile(folder / "tree/Version.plist", plistText("v"));
    // Read lazily: "Contents" is not listed until it is written, and by then it is gone.
    auto tree = plat::FileWrapper::readFromPath(folder / "tree");
    ASSERT_TRUE(tree);
    plat::FileWrapper* contents = tree->fileWrapperNamed("Contents");
    ASSERT_TRUE(contents);
    // The moment matters: "tree" has been listed, or "Contents" would not have been found, while
    // "Contents" itself has not been, so its loss shows only during the write.
    fs::remove_all(folder / "tree/Contents");

    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(tree->fileWrappers());
    KXZipOutputStream stream;
    EXPECT_FALSE(zip->writeToStream(stream, nullptr));
    // A folder that cannot be listed must not pass for an empty one, or the archive would quietly
    // lack photo.jpg.
    EXPECT_TRUE(contents->childrenCouldNotBeListed());
    EXPECT_FALSE(tree->writeToPath(folder / "copy", 0));

    // A folder listed while it was there is not taken for a lost one.
    writeFile(folder / "tree2/Contents/a.txt", "a");
    auto listed = plat::FileWrapper::readFromPath(folder / "tree2");
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->fileWrapperNamed("Contents")->childrenCouldNotBeListed());
    EXPECT_EQ(flatten(*readZip(writeToMemory(*KXZipWrapper::zipWrapperWithFileWrappers(listed->fileWrappers())))),
        (std::map<std::string, std::string> { { "Contents/", "" }, { "Contents/a.txt", "a" } }));
}

namespace {

// Contents written by the entry itself, in page-sized chunks, asking to be written again
// `rewrites` times first.
class StreamedFile : public plat::FileWrapper, public KXZipStreamedContents {
    QUOR_OBJECT(StreamedFile, plat::FileWrapper)
public:
    std::string bytes;
    int rewrites = 0;
    bool fail = false;
    std::vector<bool> retryFlags;
    // Writes one attempt and reports the checksum and length of that attempt alone. Failed comes
    // with an error filled in when fail is set, WriteAgain asks for another call after the bytes
    // are out, and Written ends the entry. With rewrites at 1 the first call writes 10,000 filler
    // bytes and the second the real contents.
    Result writeToZipStream(
        KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& length, plat::Error* error) override
    {
        // Recorded before any return, so that failed and repeated attempts are listed too.
        retryFlags.push_back(retrying);
        if (fail) {
            *error = plat::Error(plat::CocoaErrorDomain, 259, "unreadable");
            return Failed;
        }
        // The first attempt writes something that must not survive the rewrite.
        std::string what = rewrites > 0 ? std::string(10000, 'x') : bytes;
        // Started over on each attempt; carrying the values on would mix the discarded bytes into
        // the checksum and length of the final ones.
        crc = 0;
        length = 0;
        for (size_t p = 0; p < what.size(); p += 4096) {
            // The last chunk takes what is left: 3 * 4096 + 17 bytes go out as three chunks of
            // 4096 and one of 17.
            size_t n = std::min<size_t>(4096, what.size() - p);
            // A write that takes fewer bytes than offered counts as a failure, since the checksum
            // would otherwise cover bytes that are not in the stream.
            if (stream.write(what.data() + p, n) != ssize_t(n)) return Failed;
            crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(what.data() + p), uInt(n)));
            length += n;
        }
        if (rewrites > 0) {
            --rewrites;
            return WriteAgain;
        }
        return Written;
    }
};

} // namespace

QUOR_DEFINE_CLASS(StreamedFile, "ZipTestStreamedFile")

TEST(ZipWriting, StreamedContentsAreWrittenByTheEntryAndMayBeWrittenAgain)
{
    auto media = plat::make<StreamedFile>();
    media->bytes = randomBytes(3 * 4096 + 17, 4);
    media->rewrites = 1;
    auto zip
        = KXZipWrapper::zipWrapperWithFileWrappers({ { "a.plist", file(plistText("a")) }, { "media.mov", media } });
    std::string archive = writeToMemory(*zip);
    // One rewrite makes two calls, and only the second is marked as a retry.
    EXPECT_EQ(media->retryFlags, (std::vector<bool> { false, true }));
    auto back = readZip(archive);
    EXPECT_EQ(flatten(*back),
        (std::map<std::string, std::string> { { "a.plist", plistText("a") }, { "media.mov", media->bytes } }));

    auto failing = plat::make<StreamedFile>();
    failing->fail = true;
    auto broken = KXZipWrapper::zipWrapperWithFileWrappers({ { "media.mov", failing } });
    KXZipOutputStream stream;
    plat::Error error;
    EXPECT_FALSE(broken->writeToStream(stream, &error));
    // The entry's own error has to reach the caller of writeToStream with its code unchanged.
    EXPECT_EQ(error.code, 259);
}

TEST(ZipWriting, AFailedAtomicWriteLeavesTheOldFile)
{
    folder_fixture::TemporaryFolder folder;
    writeFile(folder / "Doc.stack", "old");
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(
        { { "a.txt", file("a") }, { "link", plat::FileWrapper::symbolicLinkWithDestination("/etc") } });
    // The symbolic link makes this write fail; a.txt alone is an ordinary entry.
    EXPECT_FALSE(zip->writeToFile(folder / "Doc.stack", true, false));
    EXPECT_EQ(readFile(folder / "Doc.stack"), "old");
    // Doc.stack is the one thing in the folder, so no partly written file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

namespace {

// The package delegate at a chosen level, keeping each write's deflated forms for the next as the
// document does; `handOut` answers a form of the test's choosing for a file.
class FormKeepingDelegate : public PackageDelegate {
public:
    using Forms = std::map<const plat::FileWrapper*, std::shared_ptr<const KXZipDeflatedForm>>;
    unsigned compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper& zip) override
    {
        // Multiplying keeps the package delegate's choice: a 0 stays 0 at every level, while a 1
        // becomes the level under test.
        return PackageDelegate::compressLevelForFileWrapper(wrapper, zip) * level;
    }
    bool keepsDeflatedFormsForZipWrapper(KXZipWrapper&) override { return true; }
    void zipWrapperDidWriteDeflatedForm(
        KXZipWrapper&, const plat::FileWrapper& wrapper, const std::shared_ptr<const KXZipDeflatedForm>& form) override
    {
        // Also called for a form that was copied rather than made anew, so keepWritten does not
        // lose the forms of unchanged files.
        written[&wrapper] = form;
    }
    std::shared_ptr<const KXZipDeflatedForm> deflatedFormForFileWrapper(
        const plat::FileWrapper& wrapper, KXZipWrapper&) override
    {
        // handOut goes first so that a test can offer a form that does not belong to the file.
        // With no form in either map the answer is null, and the file is deflated afresh.
        if (auto given = handOut.find(&wrapper); given != handOut.end()) return given->second;
        auto it = kept.find(&wrapper);
        return it == kept.end() ? nullptr : it->second;
    }
    // The forms of the last write become the ones handed out.
    void keepWritten()
    {
        // A map that was moved from is valid but has unspecified contents, hence the clear that
        // follows. handOut is emptied too, because its forms were meant for a single write.
        kept = std::move(written);
        written.clear();
        handOut.clear();
    }
    unsigned level = 1;
    Forms kept, written, handOut;
};

} // namespace

TEST(ZipWriting, DeflatedFormsAreCopiedOnlyForTheVeryBytesTheyWereMadeFromAtTheirLevel)
{
    // "same" is written again as it was; "edited" is replaced by a file of other bytes, which is
    // handed the old file's form; "overwritten" wraps a buffer without a copy, written over in
    // place between the writes.
    std::string buffer = plistText("overwritten");
    auto same = file(plistText("unchanged"));
    // The wrapper reads the test's buffer directly and its release function does nothing, so
    // buffer must outlive the wrapper. Being declared first, it is destroyed last.
    auto overwritten = plat::FileWrapper::regularFileWithContents(
        plat::Data::noCopy(buffer.data(), buffer.size(), [](const void*) {}));
    std::map<std::string, plat::Ref<plat::FileWrapper>> children { { "same.plist", same },
        { "edited.plist", file(plistText("before")) }, { "overwritten.plist", overwritten },
        { "photo.jpg", file(randomBytes(300, 3)) } };
    auto write = [&](FormKeepingDelegate& delegate) {
        auto zip = KXZipWrapper::zipWrapperWithFileWrappers(children);
        zip->setDelegate(&delegate);
        return writeToMemory(*zip);
    };
    // Written as a delegate without forms would have it, and read back as the files are now.
    auto expectFreshAndCurrent = [&](const std::string& archive, unsigned level) {
        // This delegate has no forms to hand out, so its archive is deflated from the files as
        // they are now. A stale form in the other archive would show as a difference in bytes.
        FormKeepingDelegate fresh;
        fresh.level = level;
        EXPECT_EQ(archive, write(fresh));
        std::map<std::string, std::string> current;
        // Read from children at the time of the call, so the expectation follows the files that
        // were replaced or changed between writes.
        for (const auto& [name, child] : children) current[name] = std::string(child->regularFileContents().view());
        EXPECT_EQ(flatten(*readZip(archive)), current);
    };

    FormKeepingDelegate delegate;
    (void)write(delegate);
    EXPECT_EQ(delegate.written.size(), 3u) << "the photo does not get smaller: stored, without a form";
    delegate.keepWritten();

    // Once the entry is replaced, this pointer is just a key into kept. The new file is made
    // before the old one is released, so the two cannot share an address.
    const plat::FileWrapper* old = children["edited.plist"].get();
    children["edited.plist"] = file(plistText("after"));
    delegate.handOut[children["edited.plist"].get()] = delegate.kept[old];
    // One byte changes while the wrapper, the address and the length stay as they were, so only
    // the contents themselves can show that the old form no longer fits.
    buffer[buffer.find("overwritten")] = 'O';
    std::string archive = write(delegate);
    // The same pointer, not merely equal bytes: the form that was handed out is the one reported
    // back.
    EXPECT_EQ(delegate.written[same.get()], delegate.kept[same.get()]) << "copied, not made again";
    for (const plat::FileWrapper* changed : { children["edited.plist"].get(), overwritten.get() }) {
        ASSERT_TRUE(delegate.written[changed]);
        // Neither changed file may come back with an old form: not the one handed out for the
        // edited file, and not the one kept for the buffer before its change.
        EXPECT_NE(delegate.written[changed], delegate.kept[old]);
        EXPECT_NE(delegate.written[changed], delegate.kept[overwritten.get()]);
    }
    expectFreshAndCurrent(archive, 1);

    // Another level: no form of level 1 stands for it.
    delegate.keepWritten();
    // The files stay as they are from here on, so the level is the one reason left to refuse the
    // kept forms.
    delegate.level = 9;
    archive = write(delegate);
    for (const auto& [wrapper, form] : delegate.written) {
        EXPECT_NE(form, delegate.kept[wrapper]);
        EXPECT_EQ(form->level(), 9u);
    }
    expectFreshAndCurrent(archive, 9);
}

TEST(ZipReading, NamesThatLeaveTheirFolderOrNameNothingAreSkipped)
{
    std::vector<HandEntry> entries;
    // Each of these names either climbs with "..", starts at a root, or has an empty or "." part.
    // The backslash forms show that the rule is applied after splitting at both separators.
    for (const char* bad :
        { "../evil", "a/../../evil", "a//b", "./c", "/etc/evil", "a\\..\\evil", "x/./y", "..\\evil", "a/..", "\\abs" })
        entries.push_back(HandEntry::stored(bad, "bad"));
    entries.push_back(HandEntry::stored("ok/fine.txt", "fine"));
    // A backslash separates folders as a slash does. Neither "ok/" nor "win/" has an entry of its
    // own; both folders are made for the file inside.
    entries.push_back(HandEntry::stored("win\\style.txt", "back"));
    auto zip = readZip(handZip(entries));
    EXPECT_EQ(flatten(*zip),
        (std::map<std::string, std::string> {
            { "ok/", "" }, { "ok/fine.txt", "fine" }, { "win/", "" }, { "win/style.txt", "back" } }));
}

TEST(ZipReading, DamagedEntriesAreSkippedAndTheRestKept)
{
    std::string text = plistText("damage");
    HandEntry wrongCRC = HandEntry::stored("wrong-crc.txt", text);
    wrongCRC.crc ^= 1;
    HandEntry inflatesLonger = HandEntry::deflated("longer.plist", text);
    // One byte less than the stream gives, and one more further down: the declared size has to
    // match exactly, in both directions.
    inflatesLonger.uncompressedSize -= 1;
    HandEntry inflatesShorter = HandEntry::deflated("shorter.plist", text);
    inflatesShorter.uncompressedSize += 1;
    HandEntry deflatedWrongCRC = HandEntry::deflated("deflated-crc.plist", text);
    deflatedWrongCRC.crc ^= 0x80000000;
    HandEntry cut = HandEntry::deflated("cut.plist", text);
    // With half of the deflated stream gone, inflating cannot reach the declared size.
    cut.payload.resize(cut.payload.size() / 2);
    HandEntry unknownMethod = HandEntry::stored("method.txt", text);
    // The payload and checksum stay correct, so the method alone is the reason to skip this entry.
    unknownMethod.method = 12;
    // Entries larger than the reader's read-ahead take another way from a file.
    std::string large = randomBytes(300000, 3);
    HandEntry largeWrongCRC = HandEntry::stored("large-crc.dat", large);
    largeWrongCRC.crc ^= 1;
    // Good entries stand between and after the bad ones, so the reader has to find its place again
    // after each kind of damage; good.plist comes last, behind the unknown method.
    std::string archive = handZip({ wrongCRC, inflatesLonger, HandEntry::stored("good.txt", "good"), inflatesShorter,
        largeWrongCRC, deflatedWrongCRC, cut, HandEntry::stored("large.dat", large), unknownMethod,
        HandEntry::deflated("good.plist", text) });
    folder_fixture::TemporaryFolder folder;
    writeFile(folder / "Damaged.zip", archive);
    for (auto zip : { readZip(archive), KXZipWrapper::zipWrapperWithPath(folder / "Damaged.zip") }) {
        ASSERT_TRUE(zip);
        EXPECT_EQ(flatten(*zip),
            (std::map<std::string, std::string> {
                { "good.plist", text }, { "good.txt", "good" }, { "large.dat", large } }));
    }
}

TEST(ZipReading, BytesAnEntryLeavesUnreadDoNotReachTheNextEntry)
{
    // A deflated stream that ends before its declared compressed size (padding after it): the
    // deflated entry after it reads back whole.
    std::string text = plistText("padding");
    HandEntry padded = HandEntry::deflated("padded.plist", text);
    // Four bytes after the end of the deflated stream. If the reader went on from where inflating
    // stopped instead of from the entry's end, the next entry would begin with them.
    padded.payload += "tail";
    std::string archive = handZip({ padded, HandEntry::deflated("after.plist", text) });
    folder_fixture::TemporaryFolder folder;
    writeFile(folder / "Padded.zip", archive);
    for (auto zip : { readZip(archive), KXZipWrapper::zipWrapperWithPath(folder / "Padded.zip") }) {
        ASSERT_TRUE(zip);
        EXPECT_EQ(
            flatten(*zip), (std::map<std::string, std::string> { { "after.plist", text }, { "padded.plist", text } }));
    }
}

TEST(ZipReading, AnArchiveCommentDoesNotHideTheDirectory)
{
    // 65,535 is the most a 16-bit comment length can hold, which puts the end record as far from
    // the end of the archive as it can be.
    for (size_t length : { size_t(300), size_t(65535) }) {
        std::string comment(length, 'c');
        // A false end-record signature inside the comment is no record.
        comment.replace(100, 4, "PK\x05\x06");
        // The real record stands before the comment, so a search from the end meets the false
        // signature at byte 100 of the comment first and has to go on past it.
        auto zip = readZip(handZip({ HandEntry::stored("a.txt", "a") }, comment));
        EXPECT_EQ(flatten(*zip), (std::map<std::string, std::string> { { "a.txt", "a" } })) << length;
    }
}

TEST(ZipReading, OurArchivesWithADamagedOrMissingDirectoryAreReadHeaderByHeader)
{
    PackageDelegate delegate;
    std::string archive = packageArchive(delegate);
    // Taken from the intact archive, so it lacks the two empty files. Reading header by header
    // must leave them out as well, although they do have local headers.
    auto expected = flatten(*readZip(archive));
    auto records = centralRecords(archive);
    ASSERT_GT(records.size(), 3u);
    // Found by counting back from the end: the end record, then a header and a name for each
    // record. This holds because the records carry nothing after their names and the archive has
    // no comment.
    size_t directoryOffset = archive.size() - KXZipEndRecordSize
        - std::accumulate(records.begin(), records.end(), size_t(0),
            [](size_t sum, const CentralRecord& r) { return sum + KXZipCentralHeaderSize + r.name.size(); });

    std::string damaged = archive;
    // The offset steps over two whole records and so lands on the first byte of the third, whose
    // signature is no longer recognised.
    damaged[directoryOffset + KXZipCentralHeaderSize * 2 + records[0].name.size() + records[1].name.size()] = 'X';
    EXPECT_EQ(flatten(*readZip(damaged)), expected);

    // Cut inside the directory: no end record at all.
    EXPECT_EQ(flatten(*readZip(archive.substr(0, directoryOffset + 10))), expected);

    // Cut inside the data of a late entry: the entries before it come back.
    size_t cutAt = records[records.size() - 2].header.LocalHeaderOffset + KXZipLocalHeaderSize + 3;
    auto partial = flatten(*readZip(archive.substr(0, cutAt)));
    // Without this check an empty result would pass the loop below. There, expected.at throws for
    // a path that the intact archive does not have.
    EXPECT_GT(partial.size(), 10u);
    for (const auto& [path, bytes] : partial) EXPECT_EQ(expected.at(path), bytes) << path;
}

TEST(ZipReading, EntriesAbove10MBGoToTemporaryFilesThatGoWithTheirWrapper)
{
    ScopedTemporaryFiles temporary;
    // 10 * 1024 * 1024 bytes, exactly the limit, which still stays in memory; the single byte
    // added below makes the other entry the first size to go to a file.
    std::string limit(10485760, 'a');
    limit[12345] = 'b';
    std::string above = limit + "c";
    auto zip = readZip(handZip({ HandEntry::stored("limit.bin", limit), HandEntry::deflated("above.mov", above) }));
    auto* inMemory = zip->fileWrapperNamed("limit.bin");
    auto* onDisk = zip->fileWrapperNamed("above.mov");
    ASSERT_TRUE(inMemory && onDisk);
    EXPECT_EQ(dynamic_cast<KXZipFileWrapper*>(inMemory), nullptr);
    auto* large = dynamic_cast<KXZipFileWrapper*>(onDisk);
    ASSERT_NE(large, nullptr);
    // In the temporary files' folder, held by the wrapper alone.
    EXPECT_EQ(fs::path(large->quorContentFilePath()).parent_path(), *KXTemporaryFilesManager::tempFolderPath());
    EXPECT_EQ(fs::path(large->quorContentFilePath()).parent_path().parent_path(), temporary.folder.path);
    EXPECT_EQ(
        KXTemporaryFilesManager::sharedTemporaryFilesManager()->useCountOfTempFileAtPath(large->quorContentFilePath()),
        1u);
    // The extension is taken over from the entry's name, not invented for the temporary file.
    EXPECT_EQ(fs::path(large->quorContentFilePath()).extension(), ".mov");
    EXPECT_TRUE(inMemory->regularFileContents().view() == limit);
    EXPECT_TRUE(large->regularFileContents().view() == above);

    // Written into another archive and as a file, from its file.
    folder_fixture::TemporaryFolder out;
    ASSERT_TRUE(large->writeToFile(out / "copy.mov", false));
    EXPECT_EQ(readFile(out / "copy.mov"), above);
    // A second reference to the same wrapper rather than a copy, so the temporary file is now kept
    // by both zip and again.
    auto again = KXZipWrapper::zipWrapperWithFileWrappers({ { "above.mov", plat::Ref<plat::FileWrapper>(large) } });
    auto back = readZip(writeToMemory(*again));
    EXPECT_TRUE(back->fileWrapperNamed("above.mov")->regularFileContents().view() == above);

    // Copied out first, because large points to nothing valid once the archives are released. Both
    // zip and again have to go before the file can.
    std::string path = large->quorContentFilePath();
    again = nullptr;
    zip = nullptr;
    back = nullptr;
    EXPECT_FALSE(fs::exists(path));
}

TEST(ZipReading, TheLaterOfTwoEntriesOfOnePathWinsAndFolderEntriesKeepWhatIsInside)
{
    // The first entry makes the folders a and a/b. The later "a/" replaces nothing, while the
    // final "a/b" puts a file where the folder was, and c.txt goes with it.
    auto zip = readZip(handZip(
        { HandEntry::stored("a/b/c.txt", "inside"), HandEntry::stored("same.txt", "first"), HandEntry::stored("a/", ""),
            HandEntry::stored("same.txt", "second"), HandEntry::stored("a/b", "now a file") }));
    EXPECT_EQ(flatten(*zip),
        (std::map<std::string, std::string> { { "a/", "" }, { "a/b", "now a file" }, { "same.txt", "second" } }));
}

TEST(ZipReading, BadInputIsReadWithoutHarmKeepingWhatCanBeRead)
{
    // Gives the whole test a temporary folder of its own, so the last check can tell whether a
    // rejected entry left a file behind.
    ScopedTemporaryFiles temporary;
    const std::string good = handZip({ HandEntry::stored("good.txt", "good") });
    const std::map<std::string, std::string> justGood { { "good.txt", "good" } };

    // An end record claiming 65,535 entries in a 50-byte archive.
    std::string claims(28, '\0');
    put32(claims, KXZipEndSignature);
    put32(claims, 0);
    put16(claims, 65535);
    put16(claims, 65535);
    put32(claims, 0xFFFFFF);
    put32(claims, 0);
    put16(claims, 0);
    ASSERT_EQ(claims.size(), 50u);
    EXPECT_TRUE(flatten(*readZip(claims)).empty());

    // Offsets and sizes past the end, names of 0 and 4,096 bytes, names that are not UTF-8, a
    // deflated entry that claims 4 GB: all skipped, the good entry kept.
    HandEntry pastEnd = HandEntry::stored("past.txt", "x");
    pastEnd.payload.clear();
    HandEntry huge = HandEntry::deflated("huge.bin", std::string(1000, 'z'));
    huge.uncompressedSize = 0xFFFFFFF0u;
    // The bad entry stands first each time, so the good one is found only if reading goes on after
    // it. The byte 0xC3 opens a two-byte sequence that 0x28 cannot continue, and 0xFF does not
    // occur in UTF-8.
    for (const HandEntry& bad : { HandEntry::stored("", "noname"), HandEntry::stored(std::string(4096, 'n'), "long"),
             HandEntry::stored("bad\xC3\x28utf8", "bad"), HandEntry::stored("\xFF\xFE", "bad"), pastEnd, huge }) {
        SCOPED_TRACE(bad.name.substr(0, 20));
        EXPECT_EQ(flatten(*readZip(handZip({ bad, HandEntry::stored("good.txt", "good") }))), justGood);
    }
    // A name of 4,095 bytes is one name.
    std::string longest(4095, 'n');
    // The longest name accepted; one byte more is refused in the loop above.
    EXPECT_EQ(flatten(*readZip(handZip({ HandEntry::stored(longest, "l") }))).count(longest), 1u);

    // Every cut of a small archive.
    for (size_t length = 0; length < good.size(); ++length) EXPECT_TRUE(readZip(good.substr(0, length)));

    // Many directory records pointing at one entry's bytes make it once.
    std::string big(1 << 20, 'q');
    HandEntry one = HandEntry::deflated("one.bin", big);
    std::string archive = handZip({ one });
    auto records = centralRecords(archive);
    // Cuts out the archive's only directory record, which lies right before the end record; the 7
    // is the length of "one.bin".
    std::string record
        = archive.substr(archive.size() - KXZipEndRecordSize - KXZipCentralHeaderSize - 7, KXZipCentralHeaderSize + 7);
    std::string directory;
    for (int i = 0; i < 5000; ++i) {
        std::string copy = record;
        std::string name = "n" + std::to_string(10000 + i).substr(0, 6);
        // The new name must have 7 bytes as well, since the copied header still gives that length:
        // for i = 0 it is "n10000x", for i = 4999 "n14999x". Each copy keeps the same local header
        // offset.
        copy.replace(KXZipCentralHeaderSize, 7, name.substr(0, 6) + "x");
        directory += copy;
    }
    std::string bomb = archive.substr(0, archive.size() - KXZipEndRecordSize - record.size()) + directory;
    // The new directory starts where the old one did, right after the bytes of the one entry.
    uint32_t directoryOffset = uint32_t(archive.size() - KXZipEndRecordSize - record.size());
    put32(bomb, KXZipEndSignature);
    put32(bomb, 0);
    put16(bomb, 5000);
    put16(bomb, 5000);
    put32(bomb, uint32_t(directory.size()));
    put32(bomb, directoryOffset);
    put16(bomb, 0);
    // One file and not 5000: each copy made would take another megabyte, about 5 GB together, out
    // of a small archive.
    EXPECT_EQ(flatten(*readZip(bomb)).size(), 1u);
    // No temporary file is left behind (the temporary files' own folder may be).
    EXPECT_TRUE(holdsNoFiles(temporary.folder.path));
}

TEST(ZipReading, EntryNamesAreTakenApartAtBothSeparators)
{
    // The slash at the end adds no empty part, so a folder's name splits like a file's.
    EXPECT_EQ(KXZipNameComponents("a/b\\c/"), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(KXZipNameComponents("a"), (std::vector<std::string> { "a" }));
    // An empty list refuses the name as a whole; the good parts of "a/../b" are not handed back.
    for (const char* bad : { "", "/", "a//b", "../a", "a/.", "a/../b", "/a" })
        EXPECT_TRUE(KXZipNameComponents(bad).empty()) << bad;
}

TEST(ZipReading, MoreEntriesThanTheEndRecordCanCountAllReadBack)
{
    // The end record keeps the count modulo 65,536; the directory itself holds every record.
    std::map<std::string, plat::Ref<plat::FileWrapper>> children;
    // The files hold a byte each because empty ones would get no directory record and would not be
    // counted.
    for (int i = 0; i < 65536 + 10; ++i) children["f" + std::to_string(i)] = file("x");
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(children);
    std::string archive = writeToMemory(*zip);
    // The writer adds no comment, so the end record is exactly the last bytes of the archive.
    auto* end = reinterpret_cast<const uint8_t*>(archive.data()) + archive.size() - KXZipEndRecordSize;
    // The total count lies 10 bytes into the record, after the signature and three smaller fields.
    // 65,546 entries modulo 65,536 leave 10, so a reader that trusted this number would stop after
    // ten files.
    EXPECT_EQ(KXZipRead16(end + 10), 10);
    EXPECT_EQ(readZip(archive)->fileWrappers().size(), children.size());
}
