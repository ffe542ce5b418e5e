// Large entries of an archive read from a file: left in the archive once checked, and read from
// there by position (stored entries straight, deflated ones through an inflater that goes back
// by the points it kept).
#include "FolderFixture.h"
#include "ZipTestSupport.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/storage/KXZipEntryFileWrapper.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace ziptest;
using folder_fixture::readFile;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr size_t kLarge = 12 * 1000 * 1000; // above the 10 MB kept in memory

// Varied bytes that deflate to about half: letters of a small alphabet.
std::string compressibleBytes(size_t size, unsigned seed)
{
    // The engine's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
    // run. Sixteen equally likely letters carry 4 bits in each 8-bit char, which is where the half
    // comes from.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char('a' + random() % 16);
    return bytes;
}

// Member order matters: tmpdir and path are built from folder, so folder must be declared first.
// The constructor body runs once TMPDIR is set, and the destructor body runs while tmpdir and
// folder still exist, so both calls to clean() happen with TMPDIR pointing into this folder.
struct ArchiveFile {
    ArchiveFile() { KXTemporaryFilesManager::clean(); }
    ~ArchiveFile() { KXTemporaryFilesManager::clean(); }
    folder_fixture::TemporaryFolder folder;
    folder_fixture::ScopedEnv tmpdir { "TMPDIR", (folder.path / "tmp").string() };
    std::string path = (folder.path / "Package.stack").string();

    plat::Ref<KXZipWrapper> write(const std::string& archive)
    {
        // The "tmp" folder is made here and not in the constructor, so write() has to come before
        // temporaryFilesMade(), whose iterator throws on a missing folder.
        fs::create_directories(folder.path / "tmp");
        writeFile(path, archive);
        return KXZipWrapper::zipWrapperWithPath(path);
    }
    bool temporaryFilesMade() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(folder.path / "tmp"))
            if (!entry.is_directory()) return true;
        return false;
    }
};

std::string readRange(KXSeekableReader& reader, uint64_t offset, size_t count, int64_t& answered)
{
    std::string out(count, '\0');
    answered = reader.readAt(offset, out.data(), count);
    // A failed read (-1) and a read at the end (0) both give an empty string; callers tell them
    // apart by answered.
    out.resize(answered > 0 ? size_t(answered) : 0);
    return out;
}

} // namespace

TEST(ZipEntryReading, LargeEntriesOfAnArchiveFileStayInItAndAreReadByPosition)
{
    ArchiveFile file;
    const std::string stored = randomBytes(kLarge, 5), deflated = compressibleBytes(kLarge, 6);
    auto zip = file.write(handZip({ HandEntry::stored("movie.mov", stored), HandEntry::deflated("text.txt", deflated),
        HandEntry::stored("small.txt", "small") }));
    ASSERT_TRUE(zip);
    // Asked before any entry is read, so it covers what opening and checking the archive leaves
    // behind, not what later reads might do.
    EXPECT_FALSE(file.temporaryFilesMade());
    EXPECT_EQ(plat::objectCast<KXZipEntryFileWrapper>(zip->fileWrapperNamed("small.txt")), nullptr);

    for (const auto& [name, bytes] : { std::pair { "movie.mov", stored }, std::pair { "text.txt", deflated } }) {
        SCOPED_TRACE(name);
        auto* entry = plat::objectCast<KXZipEntryFileWrapper>(zip->fileWrapperNamed(name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->entrySize(), bytes.size());
        // Compared inside EXPECT_TRUE, so a mismatch reports the expression and does not print two
        // strings of 12 MB.
        EXPECT_TRUE(entry->regularFileContents().view() == bytes);

        // Forward, back over the points kept, across them, and at the end.
        auto reader = entry->reader();
        // One reader serves the whole table, so the order of the rows is part of the test. The
        // points lie at 4194304 and 8388608: the read at 9000000 passes both, 1000 then goes back
        // before the first, 4500000 starts after the first and runs over the second, and 8400000
        // lands just behind the second. A read that runs past the end is cut to what is left (10
        // of 100), and one that starts at or after the end answers 0, not an error.
        const struct {
            uint64_t offset;
            size_t count;
            int64_t answered;
        } reads[] = {
            { 0, 100, 100 },
            { 9000000, 2000000, 2000000 },
            { 1000, 10, 10 },
            { 4500000, 5000000, 5000000 },
            { 8400000, 3, 3 },
            { kLarge - 10, 100, 10 },
            { kLarge, 5, 0 },
            { kLarge + 7, 5, 0 },
            { 0, kLarge, int64_t(kLarge) },
            { 123, 4 << 20, 4 << 20 },
        };
        for (const auto& read : reads) {
            int64_t answered = 0;
            std::string got = readRange(*reader, read.offset, read.count, answered);
            EXPECT_EQ(answered, read.answered) << read.offset;
            // Both bounds are needed: substr throws for a start beyond the size, as kLarge + 7
            // would be, and an answer of -1 turned into size_t would take the whole rest of the
            // string.
            EXPECT_TRUE(
                got == bytes.substr(std::min<uint64_t>(read.offset, kLarge), size_t(std::max<int64_t>(answered, 0))))
                << read.offset;
        }
        // The name is a const char* here, so it is made a string to compare text and not pointers.
        if (std::string(name) == "text.txt") {
            // 12000000 / 4194304 is 2.86, so two points fit; a third would lie at 12582912, beyond
            // the end. Going back and reading again must not add points for places already passed.
            EXPECT_EQ(reader->checkpointCount(), 2u); // every 4 MiB
        }
    }

    // Written into another archive from where it lies.
    auto again = KXZipWrapper::zipWrapperWithFileWrappers(
        { { "movie.mov", plat::Ref<plat::FileWrapper>(zip->fileWrapperNamed("movie.mov")) } });
    KXZipOutputStream stream;
    ASSERT_TRUE(again->writeToStream(stream, nullptr));
    ASSERT_TRUE(stream.closeAtLength(stream.offset()));
    auto back = readZip(std::string(stream.data().begin(), stream.data().end()));
    EXPECT_TRUE(back->fileWrapperNamed("movie.mov")->regularFileContents().view() == stored);
}

// The two stored entries sit on either side of the limit: 65536 bytes is still held in memory,
// 65537 is left in the archive. The deflated one, at 200000 bytes, is well above that limit and
// still expected in memory, so the limit for stored entries must not be applied to it.
TEST(ZipEntryReading, StoredEntriesAbove64KBStayInTheArchiveAndDeflatedOnesUpTo10MBInMemory)
{
    ArchiveFile file;
    const std::string at = randomBytes(65536, 11), above = randomBytes(65537, 12), text = compressibleBytes(200000, 13);
    auto zip = file.write(handZip({ HandEntry::stored("at.jpg", at), HandEntry::stored("above.jpg", above),
        HandEntry::deflated("node.plist", text) }));
    ASSERT_TRUE(zip);
    const struct {
        const char* name;
        const std::string& bytes;
        bool inArchive;
    } cases[] = { { "at.jpg", at, false }, { "above.jpg", above, true }, { "node.plist", text, false } };
    for (const auto& c : cases) {
        plat::FileWrapper* wrapper = zip->fileWrapperNamed(c.name);
        ASSERT_TRUE(wrapper) << c.name;
        EXPECT_EQ(plat::objectCast<KXZipEntryFileWrapper>(wrapper) != nullptr, c.inArchive) << c.name;
        EXPECT_TRUE(wrapper->regularFileContents().view() == c.bytes) << c.name;
    }
    // From memory, the same archive keeps them all in memory.
    auto inMemory = readZip(readFile(file.path));
    for (const auto& c : cases)
        EXPECT_EQ(plat::objectCast<KXZipEntryFileWrapper>(inMemory->fileWrapperNamed(c.name)), nullptr);
}

TEST(ZipEntryReading, LargeEntriesThatDoNotCheckOutAreLeftOut)
{
    const std::string stored = randomBytes(kLarge, 7), text = compressibleBytes(kLarge, 8);
    HandEntry wrongStoredCRC = HandEntry::stored("a.mov", stored);
    // Flipping the lowest bit gives a different CRC whatever its value was.
    wrongStoredCRC.crc ^= 1;
    HandEntry wrongDeflatedCRC = HandEntry::deflated("b.txt", text);
    wrongDeflatedCRC.crc ^= 1;
    HandEntry cut = HandEntry::deflated("c.txt", text);
    // handZip writes the compressed size from the payload as it is now, so the records agree with
    // the halved data and the damage shows only when the stream ends too early.
    cut.payload.resize(cut.payload.size() / 2);
    HandEntry shorter = HandEntry::deflated("d.txt", text);
    // The stream still inflates to 12000000 bytes with the right CRC, but the records declare
    // 11999999 here and 12000001 for "e.txt"; the size alone has to give them away.
    shorter.uncompressedSize -= 1;
    HandEntry longer = HandEntry::deflated("e.txt", text);
    longer.uncompressedSize += 1;
    for (const HandEntry& bad : { wrongStoredCRC, wrongDeflatedCRC, cut, shorter, longer }) {
        SCOPED_TRACE(bad.name);
        ArchiveFile file;
        // The bad entry comes first, so "good.txt" is also proof that one failed entry does not
        // stop the reading of those after it.
        auto zip = file.write(handZip({ bad, HandEntry::stored("good.txt", "good") }));
        ASSERT_TRUE(zip);
        EXPECT_EQ(flatten(*zip), (std::map<std::string, std::string> { { "good.txt", "good" } }));
    }
}

TEST(ZipEntryReading, EntriesKeepTheirBytesWhenTheArchiveIsWrittenAgain)
{
    ArchiveFile file;
    const std::string stored = randomBytes(kLarge, 9);
    auto zip = file.write(handZip({ HandEntry::stored("movie.mov", stored), HandEntry::stored("small.txt", "small") }));
    ASSERT_TRUE(zip);
    plat::Ref<KXZipEntryFileWrapper> entry
        = plat::objectCast<KXZipEntryFileWrapper>(zip->fileWrapperNamed("movie.mov"));
    ASSERT_TRUE(entry);

    // Written over its own file without the atomic flag: in place, the file would be cut under
    // the entry being copied from it.
    ASSERT_TRUE(zip->writeToFile(file.path, false, false));
    EXPECT_TRUE(entry->regularFileContents().view() == stored);
    auto reread = KXZipWrapper::zipWrapperWithPath(file.path);
    // The old wrapper is flattened after the write, so its large entry must still be readable
    // although a new archive now lies at the path.
    EXPECT_EQ(flatten(*reread), flatten(*zip));

    // Another file renamed over it: the entry reads the file it was made from.
    writeFile(file.folder.path / "other", "other bytes");
    fs::rename(file.folder.path / "other", file.path);
    EXPECT_TRUE(entry->regularFileContents().view() == stored);
    // Shows that the rename took effect, so the bytes compared above cannot have come from opening
    // the path again.
    EXPECT_EQ(readFile(file.path), "other bytes");
}

TEST(ZipEntryReading, AnArchiveChangedInPlaceFailsTheReadThatCompletesTheEntry)
{
    ArchiveFile file;
    const std::string stored = randomBytes(kLarge, 10);
    auto zip = file.write(handZip({ HandEntry::stored("movie.mov", stored) }));
    ASSERT_TRUE(zip);
    auto* entry = plat::objectCast<KXZipEntryFileWrapper>(zip->fileWrapperNamed("movie.mov"));
    ASSERT_NE(entry, nullptr);

    // One byte of the entry's data changed by someone else, in place.
    std::string archive = readFile(file.path);
    // The search finds where the entry's data starts: a 30-byte local header and the 9 letters of
    // "movie.mov" put it at 39, so the changed byte is at 5000039, far from both ends of the data.
    size_t at = archive.find(stored.substr(0, 64)) + 5000000;
    {
        // Opening with both in and out keeps the contents; out alone would truncate the file. The
        // inner scope closes the stream, so the byte has reached the file before the reader
        // starts.
        std::fstream out(file.path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(at));
        out.put(char(archive[at] ^ 1));
    }
    auto reader = entry->reader();
    std::string buffer(1 << 20, '\0');
    int64_t last = 0;
    uint64_t offset = 0;
    while ((last = reader->readAt(offset, buffer.data(), buffer.size())) > 0) offset += uint64_t(last);
    EXPECT_EQ(last, -1);
    // With reads of 1048576 bytes, eleven succeed and bring the offset to 11534336, the changed
    // byte among them. The twelfth, for the last 465664 bytes, completes the entry and is the one
    // that fails.
    EXPECT_EQ(offset, kLarge - (kLarge % buffer.size()));
    // The failure sticks to the reader: even a range that was answered before is now refused.
    EXPECT_EQ(reader->readAt(0, buffer.data(), 10), -1);
    EXPECT_TRUE(entry->regularFileContents().empty());
}
