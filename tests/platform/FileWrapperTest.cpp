/*
 * Builds trees of file wrappers in memory, writes them to a temporary folder, reads them back and
 * compares both sides. Several tests change the disk between reading and looking, which shows what
 * was recorded at reading time and what is fetched on first use. Others cover child names, links
 * at the destination, dates a file cannot carry and sources that are gone. The order of steps
 * matters in these tests: asking a wrapper for its children lists the folder, so each change on
 * disk has to come before or after that on purpose.
 */
#include "platform/foundation/FileWrapper.h"

#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using plat::FileWrapper;
using plat::Value;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that no byte is altered. A file that cannot be opened gives an empty string,
// which then fails the comparison with the expected text.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

plat::Data bytes(std::string_view text) { return plat::Data(text); }

// A small package: a file with attributes, a subfolder with binary bytes, a link.
plat::Ref<FileWrapper> samplePackage()
{
    auto note = FileWrapper::regularFileWithContents(bytes("hello"));
    // The mode differs from the 0644 that a usual umask leaves, and the date has a fraction of a
    // second, so the round trip shows if either attribute is dropped or cut.
    note->setFileAttributes(plat::Dictionary {
        { plat::FilePosixPermissions, Value(0640) },
        { plat::FileModificationDate, Value(plat::Date { 700000000.25 }) },
    });
    // The length is given explicitly because the text starts with a zero byte; taken as a C string
    // it would be empty.
    auto sub = FileWrapper::directoryWithFileWrappers(
        { { "b.bin", FileWrapper::regularFileWithContents(bytes(std::string_view("\0\1\2", 3))) } });
    // One link is relative and stays inside the package, the other is absolute and leaves it; both
    // have to be stored as links.
    auto package = FileWrapper::directoryWithFileWrappers({
        { "a.txt", note },
        { "sub", sub },
        { "link", FileWrapper::symbolicLinkWithDestination("a.txt") },
        { "outside", FileWrapper::symbolicLinkWithDestination("/etc") },
    });
    return package;
}

// Goes through one package in steps that build on each other: write, check the disk, read back,
// copy, change the disk, write again. Later steps rely on the files that earlier ones left.
TEST(FileWrapper, TreeWithLinksRoundTripsThroughDiskAndReadsFilesLazily)
{
    TemporaryFolder tmp;
    fs::path target = tmp.path / "Doc.kxstack";
    auto package = samplePackage();
    plat::Error error;
    ASSERT_TRUE(package->writeToPath(target.string(), FileWrapper::WritingAtomic, &error)) << error.description();
    EXPECT_TRUE(fs::is_symlink(target / "link"));
    EXPECT_EQ(fs::read_symlink(target / "outside"), "/etc");
    struct stat st { };
    ASSERT_EQ(::stat((target / "a.txt").c_str(), &st), 0);
    // The mask cuts off the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    auto read = FileWrapper::readFromPath(target.string(), 0, &error);
    ASSERT_TRUE(read) << error.description();
    EXPECT_TRUE(read->isDirectory());
    EXPECT_EQ(read->filename(), "Doc.kxstack");
    EXPECT_EQ(read->fileWrappers().size(), 4u);
    FileWrapper* note = read->fileWrapperNamed("a.txt");
    ASSERT_TRUE(note && note->isRegularFile());
    EXPECT_EQ(note->fileAttributes()[plat::FilePosixPermissions].asInt(), 0640);
    // The tolerance of a millisecond allows for rounding when the date becomes a file time and is
    // converted back.
    EXPECT_NEAR(note->fileAttributes()[plat::FileModificationDate].asDate().sinceReferenceDate, 700000000.25, 1e-3);
    EXPECT_EQ(note->fileAttributes()[plat::FileSize].asInt(), 5);
    EXPECT_EQ(read->fileWrapperNamed("link")->symbolicLinkDestination(), "a.txt");
    EXPECT_TRUE(read->fileWrapperNamed("outside")->isSymbolicLink()); // read as a link, not followed
    EXPECT_EQ(read->fileWrapperNamed("sub")->fileWrapperNamed("b.bin")->regularFileContents().view(),
        std::string_view("\0\1\2", 3));
    EXPECT_TRUE(read->matchesContentsOfPath(target.string()));
    // The wrapper built in memory has to match as well as the one read from this path, although it
    // never came from disk.
    EXPECT_TRUE(package->matchesContentsOfPath(target.string()));

    // A lazily read file that was never asked for is copied from where it was read.
    fs::path copy = tmp.path / "Copy.kxstack";
    ASSERT_TRUE(
        read->writeToPath(copy.string(), FileWrapper::WritingAtomic | FileWrapper::WritingWithNameUpdating, &error))
        << error.description();
    EXPECT_EQ(readText(copy / "a.txt"), "hello");

    // A change on disk is noticed.
    std::ofstream(target / "sub" / "new.txt") << "x";
    EXPECT_FALSE(read->matchesContentsOfPath(target.string()));

    // Writing again replaces the whole item atomically and leaves nothing else behind.
    package->addRegularFileWithContents(bytes("second"), "c.txt");
    // The package in memory knows nothing of new.txt, so the file must vanish from the target:
    // writing replaces the folder and does not merge into it.
    ASSERT_TRUE(package->writeToPath(target.string(), FileWrapper::WritingAtomic, &error)) << error.description();
    EXPECT_FALSE(fs::exists(target / "sub" / "new.txt"));
    EXPECT_EQ(readText(target / "c.txt"), "second");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.path)) names.push_back(entry.path().filename());
    // A directory iterator has no fixed order, so the names are sorted before they are compared. A
    // temporary item left by an atomic write would show up as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Copy.kxstack", "Doc.kxstack" }));
}

// A refused name returns an empty key and adds nothing. A name already taken is altered until it
// is unique, and the key returned is the one under which the child is stored.
TEST(FileWrapper, ChildNamesThatLeaveTheFolderAreRefusedAndSiblingsGetUniqueNames)
{
    auto folder = FileWrapper::directoryWithFileWrappers({});
    ASSERT_TRUE(folder);
    // Keeps whatever the refusals print out of the test output. Google Test allows one capture at
    // a time, so each has to be fetched before the next one starts.
    testing::internal::CaptureStderr();
    // These are a way up, an absolute path, a path with a slash, the two special folder names and
    // no name at all.
    for (const char* bad : { "../x", "/etc/x", "a/b", "..", ".", "" })
        EXPECT_EQ(folder->addRegularFileWithContents(bytes("evil"), bad), "") << bad;
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(folder->fileWrappers().empty());

    plat::Error error;
    testing::internal::CaptureStderr();
    // One bad child name makes the whole folder fail, and the error has to quote that name.
    EXPECT_FALSE(FileWrapper::directoryWithFileWrappers(
        { { "../evil", FileWrapper::regularFileWithContents(bytes("x")) } }, &error));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(error.description().find("../evil"), std::string::npos);

    EXPECT_EQ(folder->addRegularFileWithContents(bytes("1"), "Card.kxcard"), "Card.kxcard");
    // The number goes in front of the extension, so the file keeps its kind, and counting starts
    // at 2 for the second file.
    EXPECT_EQ(folder->addRegularFileWithContents(bytes("2"), "Card.kxcard"), "Card 2.kxcard");
    EXPECT_EQ(folder->addRegularFileWithContents(bytes("3"), "Card.kxcard"), "Card 3.kxcard");
    EXPECT_EQ(folder->addRegularFileWithContents(bytes("4"), "README"), "README");
    EXPECT_EQ(folder->addRegularFileWithContents(bytes("5"), "README"), "README 2");
    FileWrapper* second = folder->fileWrapperNamed("Card 2.kxcard");
    EXPECT_EQ(folder->keyForFileWrapper(second), "Card 2.kxcard");
    // The pointer is borrowed from the folder, so after the removal only the name is looked up and
    // the pointer is not used again.
    folder->removeFileWrapper(second);
    EXPECT_EQ(folder->fileWrapperNamed("Card 2.kxcard"), nullptr);
}

// A link to a folder stands where the package is to be written. If the write went through it, the
// files would land in the folder it points at.
TEST(FileWrapper, WritingNeverFollowsALinkAlreadyAtTheDestination)
{
    // Runs once with a plain and once with an atomic write. The cast gives both list elements the
    // same type.
    for (unsigned options : { 0u, unsigned(FileWrapper::WritingAtomic) }) {
        SCOPED_TRACE(options);
        TemporaryFolder tmp;
        fs::create_directory(tmp.path / "victim");
        // Has the same name as a file in the sample package, so a write through the link would
        // turn "precious" into "hello".
        std::ofstream(tmp.path / "victim" / "a.txt") << "precious";
        fs::create_directory_symlink(tmp.path / "victim", tmp.path / "Doc");

        plat::Error error;
        ASSERT_TRUE(samplePackage()->writeToPath((tmp.path / "Doc").string(), options, &error)) << error.description();
        EXPECT_FALSE(fs::is_symlink(tmp.path / "Doc")); // the link itself was replaced
        EXPECT_EQ(readText(tmp.path / "victim" / "a.txt"), "precious");
        EXPECT_EQ(readText(tmp.path / "Doc" / "a.txt"), "hello");
    }
}

// Changes a tree after reading it. The lazy wrapper must show the new state and the immediate one
// the state at reading time, so most expectations depend on the flag lazy.
TEST(FileWrapper, FoldersAreListedWhenFirstNeededUnlessReadImmediately)
{
    for (unsigned options : { 0u, unsigned(FileWrapper::ReadingImmediate) }) {
        const bool lazy = options == 0;
        SCOPED_TRACE(lazy ? "lazy" : "immediate");
        TemporaryFolder tmp;
        fs::path top = tmp.path / "Stack.kxstack";
        // Two levels below the top, so that the immediate reading is checked all the way down and
        // not just for the first folder.
        for (int i = 0; i < 20; ++i) {
            fs::create_directories(top / ("card" + std::to_string(i)) / "parts");
            std::ofstream(top / ("card" + std::to_string(i)) / "parts" / "data.txt") << "card " << i;
        }
        plat::Error error;
        auto read = FileWrapper::readFromPath(top.string(), options, &error);
        ASSERT_TRUE(read) << error.description();

        // Changed on disk after the reading, before anything was looked at.
        fs::create_directory(top / "added");
        // These changes touch different cards, so that each expectation below tests one kind of
        // change: a rename deep inside, a removed folder and an added file.
        fs::rename(top / "card3" / "parts" / "data.txt", top / "card3" / "parts" / "renamed.txt");
        fs::remove_all(top / "card5");
        std::ofstream(top / "card7" / "extra.txt") << "x";

        EXPECT_EQ(read->fileWrapperNamed("added") != nullptr, lazy);
        // The count is the same in both modes, 20 - 1 + 1 when lazy, so it is the lookups by name
        // that tell them apart.
        EXPECT_EQ(read->fileWrappers().size(), 20u); // lazily: card5 gone, "added" new
        FileWrapper* parts3 = read->fileWrapperNamed("card3")->fileWrapperNamed("parts");
        ASSERT_TRUE(parts3);
        EXPECT_EQ(parts3->fileWrapperNamed("renamed.txt") != nullptr, lazy);
        EXPECT_EQ(parts3->fileWrapperNamed("data.txt") != nullptr, !lazy);
        // Lazily the folder holds "parts" and "extra.txt"; read immediately it holds just "parts".
        EXPECT_EQ(read->fileWrapperNamed("card7")->fileWrappers().size(), lazy ? 2u : 1u);
        EXPECT_EQ(read->fileWrapperNamed("card5") == nullptr, lazy);
        // This card was left alone on disk, so both modes must give the same text.
        EXPECT_EQ(read->fileWrapperNamed("card9")
                      ->fileWrapperNamed("parts")
                      ->fileWrapperNamed("data.txt")
                      ->regularFileContents()
                      .view(),
            "card 9");

        // A folder recorded but still unread whose entries changed no longer matches the disk.
        auto again = FileWrapper::readFromPath(top.string(), options, &error);
        ASSERT_TRUE(again) << error.description();
        // A new reading starts from the changed disk and has to match it, which rules out that the
        // mismatch below comes from the earlier changes.
        EXPECT_TRUE(again->matchesContentsOfPath(top.string()));
        // An old date on the folder first, so that the change shows even within one clock tick.
        fs::last_write_time(top, fs::last_write_time(top) - std::chrono::hours(1));
        // Read after the date was set back, so the old date is the one recorded for the folder.
        auto recorded = FileWrapper::readFromPath(top.string(), options, &error);
        ASSERT_TRUE(recorded) << error.description();
        std::ofstream(top / "late.txt") << "x";
        EXPECT_FALSE(recorded->matchesContentsOfPath(top.string()));
    }
}

// Looks up a single child before anything has asked for the whole list, then checks that the full
// listing made later keeps that child.
TEST(FileWrapper, OneEntryOfAnUnreadFolderIsFoundWithoutListingIt)
{
    TemporaryFolder tmp;
    fs::path top = tmp.path / "Stack.kxstack";
    fs::create_directories(top / "card1");
    // The file bears the name of its own folder, so finding it shows that the name is looked for
    // inside the folder.
    std::ofstream(top / "Stack.kxstack") << "own";
    // Exists on disk, so "../outside" would be found if names were simply appended to the folder's
    // path.
    fs::create_directory(tmp.path / "outside");
    plat::Error error;
    auto read = FileWrapper::readFromPath(top.string(), 0, &error);
    ASSERT_TRUE(read) << error.description();

    FileWrapper* own = read->fileWrapperNamed("Stack.kxstack");
    ASSERT_TRUE(own);
    // A second lookup must give the very same wrapper, or changes made through the first pointer
    // would be lost.
    EXPECT_EQ(read->fileWrapperNamed("Stack.kxstack"), own);
    EXPECT_EQ(read->keyForFileWrapper(own), "Stack.kxstack");
    for (const char* name : { "missing", "../outside", "..", "card1/x", "" })
        EXPECT_EQ(read->fileWrapperNamed(name), nullptr) << name;

    // Made after the lookup: it shows, so the folder was listed only when all of it was needed;
    // the entry already handed out stays the same wrapper.
    std::ofstream(top / "late.txt") << "x";
    // The three are card1, Stack.kxstack and late.txt.
    EXPECT_EQ(read->fileWrappers().size(), 3u);
    EXPECT_EQ(read->fileWrapperNamed("Stack.kxstack"), own);
    EXPECT_EQ(own->regularFileContents().view(), "own");
}

// If an unread folder is gone when the wrapper is written, the write has to fail. Storing it as
// empty would lose its contents without notice.
TEST(FileWrapper, AnUnreadFolderThatVanishedFailsTheWriteInsteadOfBeingStoredEmpty)
{
    TemporaryFolder tmp;
    fs::path top = tmp.path / "Stack.kxstack";
    fs::create_directories(top / "card" / "parts");
    std::ofstream(top / "card" / "parts" / "data.txt") << "precious";
    plat::Error error;
    auto read = FileWrapper::readFromPath(top.string(), 0, &error);
    ASSERT_TRUE(read) << error.description();
    ASSERT_TRUE(read->fileWrapperNamed("card")); // handed out, but neither folder is listed

    // Never asked for: a copy lists it from where it was read.
    fs::path copy = tmp.path / "Copy.kxstack";
    // A separate reading does the copying, so that the folders of the first one stay unlisted for
    // the failing write below.
    auto copyRead = FileWrapper::readFromPath(top.string(), 0, &error);
    ASSERT_TRUE(copyRead->writeToPath(copy.string(), FileWrapper::WritingAtomic, &error)) << error.description();
    EXPECT_EQ(readText(copy / "card" / "parts" / "data.txt"), "precious");

    // The wrapper still records "card", but the path it would be listed from no longer exists.
    fs::rename(top / "card", tmp.path / "moved-away");
    fs::path target = tmp.path / "Saved.kxstack";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read->writeToPath(target.string(), FileWrapper::WritingAtomic, &error));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(error.description().find("card"), std::string::npos) << error.description();
    // The failed write must not leave a partial result under the target name.
    EXPECT_FALSE(fs::exists(target));
}

TEST(FileWrapper, AModificationDateNoFileCanCarryIsLeftOut)
{
    // Dates that a stored document may hold but time_t cannot: the file keeps its write time.
    TemporaryFolder tmp;
    // Too large, too small and not a number: converting such a double straight to an integer is
    // undefined in C++, so the range has to be checked before that.
    for (double far : { 1e300, -1e300, std::nan("") }) {
        auto file = FileWrapper::regularFileWithContents(bytes("x"));
        file->setFileAttributes(plat::Dictionary { { plat::FileModificationDate, Value(plat::Date { far }) } });
        fs::path target = tmp.path / "far.txt";
        plat::Error error;
        EXPECT_TRUE(file->writeToPath(target.string(), FileWrapper::WritingAtomic, &error))
            << far << ": " << error.description();
        EXPECT_EQ(readText(target), "x");
        struct stat st { };
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The file's time must lie within a day of now, which shows that the write time was kept;
        // a day is generous enough for a slow run.
        EXPECT_LT(std::abs(double(st.st_mtim.tv_sec) - double(::time(nullptr))), 86400.0) << far;
    }
}

// The result is null and the error code tells a missing item from other failures.
TEST(FileWrapper, ReadingAMissingPathFails)
{
    plat::Error error;
    EXPECT_FALSE(FileWrapper::readFromPath("/nonexistent/quorvane/item", 0, &error));
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
}

} // namespace
