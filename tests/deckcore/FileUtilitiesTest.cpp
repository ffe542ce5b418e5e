/*
 * Runs the file helpers against real files and checks both the result on disk and the error handed
 * back. Most tests build a small tree in a temporary folder of their own, call one helper, then
 * look at what is there, so they share no state. The trashing tests are the exception: they share
 * one home folder, because the data folder is fixed for the process once it has been read.
 * Failures are checked by code and often by the "NSFilePath" entry, which names the item at fault
 * and not always the path passed in. Tests that need a permission to be refused are skipped for
 * root.
 */
#include "FolderFixture.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using folder_fixture::readFile;
using folder_fixture::ScopedEnv;
using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

// Uses the effective user, the one the kernel checks. Root passes the permission bits, so a test
// that expects a refusal would fail for it.
bool runsAsRoot() { return ::geteuid() == 0; }

TEST(FileUtilities, FoldersAreMadeWithTheirParents)
{
    TemporaryFolder tmp;
    fs::create_directory(tmp / "a");
    plat::Error error;
    // Only "a" is there beforehand, so both "b" and "c" have to be made by the one call.
    EXPECT_TRUE(createDirectoryAtPathAttributesCreateIntermediate(tmp / "a/b/c", nullptr, true, &error));
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    // Everything exists already: NO, and nothing changes.
    EXPECT_FALSE(createDirectoryAtPathAttributesCreateIntermediate(tmp / "a/b/c", nullptr, true));
    EXPECT_FALSE(createDirectoryAtPathAttributesCreateIntermediate(tmp / "a/b", nullptr, false, &error));
    // Without intermediate folders an existing target is reported as EEXIST. A false result thus
    // doesn't mean the folder is missing, and callers that only need it to exist have to look at
    // the code.
    EXPECT_EQ(error.code, EEXIST);

    writeFile(tmp / "file", "x");
    EXPECT_FALSE(createDirectoryAtPathAttributesCreateIntermediate(tmp / "file/d", nullptr, true, &error));
    // The error names the component in the way, the plain file, not the "file/d" that was asked
    // for.
    EXPECT_EQ(error.userInfo["NSFilePath"].asString(), tmp / "file");

    // The attributes apply to every folder made on the way: "p" gets mode 0700 as well as "q". The
    // mask with `perms::all` keeps the nine permission bits and drops the set-ID and sticky bits,
    // which a parent folder may pass on.
    plat::Dictionary privateFolder { { "NSFilePosixPermissions", 0700 } };
    EXPECT_TRUE(createDirectoryAtPathAttributesCreateIntermediate(tmp / "p/q", &privateFolder, true));
    EXPECT_EQ(fs::status(tmp / "p/q").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(tmp / "p").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(FileUtilities, RemovingAFolderRemovesLinksNotWhatTheyPointAt)
{
    TemporaryFolder tmp;
    writeFile(tmp / "outside/keep.txt", "keep");
    writeFile(tmp / "tree/sub/deep/file.txt", "x");
    writeFile(tmp / "tree/top.txt", "x");
    // One link leads to a folder with content, the next one nowhere. A walk that followed the
    // first would delete keep.txt; a check that followed the second would take it for absent,
    // leave it, and then fail to remove its folder.
    fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub/link");
    fs::create_symlink(tmp / "missing", tmp / "tree/dangling");
    // The trailing slash is deliberate: the path has to work with it.
    EXPECT_TRUE(removeDirectoryAtPath(tmp / "tree/"));
    EXPECT_FALSE(fs::exists(tmp / "tree"));
    EXPECT_EQ(readFile(tmp / "outside/keep.txt"), "keep");

    // A link in place of the folder is refused, and what it points at is left alone.
    fs::create_directory_symlink(tmp / "outside", tmp / "alias");
    plat::Error error;
    EXPECT_FALSE(removeDirectoryAtPath(tmp / "alias", &error));
    // The link is judged as a link, so it counts as no folder even though its target is one.
    EXPECT_EQ(error.code, ENOTDIR);
    EXPECT_EQ(readFile(tmp / "outside/keep.txt"), "keep");
    EXPECT_FALSE(removeDirectoryAtPath(tmp / "absent"));

    fs::create_directory(tmp / "empty");
    EXPECT_TRUE(removeDirectoryAtPath(tmp / "empty"));
}

TEST(FileUtilities, RemovingStopsAtTheFirstEntryThatCannotGo)
{
    if (runsAsRoot()) GTEST_SKIP() << "permissions do not stop root";
    TemporaryFolder tmp;
    plat::Error error;
    writeFile(tmp / "locked/inner/file", "x");
    // Without the write bit no entry can be taken out of "inner", while read and execute still let
    // the walk list it and reach the file. The failure therefore comes at the file and not
    // earlier.
    fs::permissions(tmp / "locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(removeDirectoryAtPath(tmp / "locked", &error));
    // The path reported is the innermost entry that could not be removed, not the folder given to
    // the call.
    EXPECT_EQ(error.userInfo["NSFilePath"].asString(), tmp / "locked/inner/file");
    EXPECT_TRUE(fs::exists(tmp / "locked/inner/file"));
}

TEST(FileUtilities, ReadabilityReportsTheFileError)
{
    TemporaryFolder tmp;
    writeFile(tmp / "ok.txt", "x");
    EXPECT_TRUE(quorIsReadableFileAtPathShowAlertError(tmp / "ok.txt", false));
    EXPECT_TRUE(quorIsFileReadableAtPath(tmp / "ok.txt"));
    EXPECT_FALSE(quorIsFileReadableAtPath(""));

    KXScriptedAlertPresenter presenter;
    // The presenter is a local object, so the previous one is put back straight after the call;
    // left in place, it would dangle once the test ends. Up to then the alert is recorded instead
    // of shown.
    KXAlertPresenter* previous = KXAlert::setPresenter(&presenter);
    plat::Error error;
    EXPECT_FALSE(quorIsReadableFileAtPathShowAlertError(tmp / "missing.txt", true, &error));
    KXAlert::setPresenter(previous);
    EXPECT_EQ(error.code, KXFileNotReadableErrorCode);
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.userInfo["NSFilePath"].asString(), tmp / "missing.txt");
    // Exactly one alert for the one failure, because the call asked for it with `true`.
    EXPECT_EQ(presenter.shown().size(), 1u);
}

TEST(FileUtilities, WritabilityNeedsAWritableFolderThatExists)
{
    TemporaryFolder tmp;
    // Starts as the opposite of the expected answer, here and again before the next call, so the
    // check proves that the helper wrote the flag and didn't just leave it alone.
    bool folderWritable = false;
    // The file does not exist yet: for a new file it is the folder that decides.
    EXPECT_TRUE(quorIsFileWritableAtPathDirectory(tmp / "new.txt", &folderWritable));
    EXPECT_TRUE(folderWritable);

    // No folder to write into: NO, and the folder is not writable.
    folderWritable = true;
    EXPECT_FALSE(quorIsFileWritableAtPathDirectory(tmp / "missing/new.txt", &folderWritable));
    EXPECT_FALSE(folderWritable);
    EXPECT_FALSE(quorIsFileWritableAtPath(tmp / "missing/new.txt"));
    writeFile(tmp / "plain", "x");
    // Here the parent exists but is a plain file, which can't hold a new one.
    EXPECT_FALSE(quorIsFileWritableAtPath(tmp / "plain/new.txt"));
    // The file part alone does not look at the folder.
    EXPECT_TRUE(quorIsFileWritableAtPathCheckDirectory(tmp / "missing/new.txt", false));
    EXPECT_FALSE(quorIsFileWritableAtPathCheckDirectory(tmp / "missing/new.txt", true));
}

TEST(FileUtilities, WritabilityFollowsPermissions)
{
    if (runsAsRoot()) GTEST_SKIP() << "permissions do not stop root";
    TemporaryFolder tmp;
    bool folderWritable = true;
    writeFile(tmp / "readonly.txt", "x");
    fs::permissions(tmp / "readonly.txt", fs::perms::owner_read);
    // The folder is writable, but an existing file is judged by its own bits as well.
    EXPECT_FALSE(quorIsFileWritableAtPath(tmp / "readonly.txt"));
    fs::create_directory(tmp / "closed");
    // Read and execute without write: the folder can be entered, but nothing can be created in it.
    fs::permissions(tmp / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(quorIsFileWritableAtPathDirectory(tmp / "closed/new.txt", &folderWritable));
    EXPECT_FALSE(folderWritable);
}

TEST(FileUtilities, ReadingNeedsAHundredMebibytesFreeInTheTemporaryFolder)
{
    // 100 × 1024 × 1024 = 104857600. The limit itself is enough; one byte less is not.
    EXPECT_TRUE(quorIsFreeSpaceEnoughForReading(104857600));
    EXPECT_FALSE(quorIsFreeSpaceEnoughForReading(104857599));

    TemporaryFolder tmp;
    // The free space depends on the machine, so it is measured and the same rule applied to it,
    // instead of expecting a fixed answer.
    std::optional<uint64_t> free = quorFreeSpaceAtPath(tmp.path);
    ASSERT_TRUE(free);
    {
        // The block ends this override before the next one sets TMPDIR to a folder that doesn't
        // exist.
        ScopedEnv temporary("TMPDIR", tmp.path);
        plat::Error error;
        // The document is never created: the answer depends on the volume of the temporary folder
        // and not on the file.
        EXPECT_EQ(quorIsFileAbleToReadFromPathDocumentError("/doc.kxstack", nullptr, &error),
            quorIsFreeSpaceEnoughForReading(*free));
    }
    // A temporary folder whose volume cannot be asked does not count as having room.
    ScopedEnv missing("TMPDIR", tmp / "gone");
    plat::Error error;
    EXPECT_FALSE(quorIsFileAbleToReadFromPathDocumentError("/doc.kxstack", nullptr, &error));
    EXPECT_EQ(error.code, KXNotEnoughFreeSpaceErrorCode);
    EXPECT_EQ(error.domain, "KXSpecificErrorDomain");
    // The error carries the document's path, not that of the temporary folder which lacks the
    // room.
    EXPECT_EQ(error.userInfo["NSFilePath"].asString(), "/doc.kxstack");
}

TEST(FileUtilities, FileKindsComeFromExtensionsAndNames)
{
    TemporaryFolder tmp;
    writeFile(tmp / "Notes.TXT", "x");
    writeFile(tmp / "README", "x");
    writeFile(tmp / "picture.png", "x");
    writeFile(tmp / "listed.txt", "x");
    // A list of names to hide, one to a line. The wanted name is on the second line, so reading
    // just the first would not be enough.
    writeFile(tmp / ".hidden", "other\nlisted.txt\n");
    // The extension comes back in lower case, whatever the case of the file name.
    EXPECT_EQ(quorFileTypeAtPath(tmp / "Notes.TXT"), "txt");
    EXPECT_EQ(quorFileTypeAtPath(tmp / "README"), "");
    // No value at all for a missing file, in contrast to the README above, which exists and merely
    // has no extension.
    EXPECT_FALSE(quorFileTypeAtPath(tmp / "absent.txt"));
    EXPECT_TRUE(quorIsTextForPath(tmp / "Notes.TXT"));
    // Decided by the extension alone: there is no file at this path.
    EXPECT_TRUE(quorIsTextForPath("/nowhere/letter.rtf"));
    EXPECT_FALSE(quorIsTextForPath(tmp / "picture.png"));
    EXPECT_FALSE(quorIsTextForPath(tmp / "README"));

    EXPECT_TRUE(quorIsFileInvisibleAtPath("/nowhere/.profile"));
    EXPECT_TRUE(quorIsFileInvisibleAtPath(tmp / "listed.txt"));
    EXPECT_FALSE(quorIsFileInvisibleAtPath(tmp / "picture.png"));
    // A missing file counts as invisible although its name has no leading dot, so true does not
    // imply that the file exists.
    EXPECT_TRUE(quorIsFileInvisibleAtPath(tmp / "absent.txt"));

    fs::create_symlink(tmp / "picture.png", tmp / "link.png");
    // A symbolic link is not an alias for these helpers, and resolving it yields nothing, not the
    // link's target.
    EXPECT_FALSE(isQuorAliasAtPath(tmp / "link.png"));
    EXPECT_FALSE(quorResolveAliasAtPath(tmp / "link.png"));
}

TEST(FileUtilities, CopiesKeepBytesModeTimeAndResourceForkAndNeverOverwrite)
{
    TemporaryFolder tmp;
    // The length is given because of the zero byte in the middle: 4 + 1 + 4 = 9. Built from the
    // literal alone the string would end after "data", and a copy cut short at the zero would go
    // unnoticed.
    writeFile(tmp / "source.bin", std::string("data\0more", 9));
    fs::permissions(tmp / "source.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The first entry is the access time, the second the modification time. The two differ, so a
    // copy that mixed them up would fail the check below, which compares whole seconds.
    struct timespec times[2] = { { 1000000000, 0 }, { 1200000000, 500 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "source.bin").c_str(), times, 0), 0);
    // Not every file system accepts user attributes, so the result is remembered and decides
    // whether the copy should show a fork of 4 bytes or of 0.
    bool hasFork = ::setxattr((tmp / "source.bin").c_str(), "user.com.apple.ResourceFork", "rsrc", 4, 0) == 0;

    plat::Error error;
    ASSERT_TRUE(copyFileWithResForkToPath(tmp / "source.bin", tmp / "copy.bin", &error)) << error.description();
    EXPECT_EQ(readFile(tmp / "copy.bin"), std::string("data\0more", 9));
    EXPECT_EQ(fs::status(tmp / "copy.bin").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat st;
    ASSERT_EQ(::stat((tmp / "copy.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    // The 99 can't be a right answer, so a 0 for a file without a fork must have been written by
    // the helper.
    uint64_t dataSize = 0, rsrcSize = 99;
    EXPECT_TRUE(forkSizesAtPathDataLogicalSizeRsrcLogicalSize(tmp / "copy.bin", &dataSize, &rsrcSize));
    EXPECT_EQ(dataSize, 9u);
    EXPECT_EQ(rsrcSize, hasFork ? 4u : 0u);
    EXPECT_FALSE(forkSizesAtPathDataLogicalSizeRsrcLogicalSize(tmp.path, &dataSize, nullptr));
    // Four bytes are too few for a resource fork's header, so the count is 0 whether or not the
    // attribute could be set.
    EXPECT_EQ(resourceTypesCountAtPath(tmp / "copy.bin"), 0);

    // A folder destination keeps the source's name.
    fs::create_directory(tmp / "into");
    EXPECT_TRUE(copyFileWithResForkToPath(tmp / "source.bin", tmp / "into/"));
    EXPECT_TRUE(fs::exists(tmp / "into/source.bin"));

    // Nothing is replaced, nothing is written through a link.
    writeFile(tmp / "taken.bin", "mine");
    EXPECT_FALSE(copyFileWithResForkToPath(tmp / "source.bin", tmp / "taken.bin", &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(readFile(tmp / "taken.bin"), "mine");
    fs::create_symlink(tmp / "taken.bin", tmp / "link.bin");
    // Opening the link for writing would reach taken.bin behind it, which is why its content is
    // read again afterwards.
    EXPECT_FALSE(copyFileWithResForkToPath(tmp / "source.bin", tmp / "link.bin"));
    EXPECT_EQ(readFile(tmp / "taken.bin"), "mine");

    EXPECT_FALSE(copyFileWithResForkToPath(tmp / "absent.bin", tmp / "x.bin", &error));
    EXPECT_EQ(error.code, ENOENT);
    // A missing destination folder gives the same ENOENT as the missing source above; the copy
    // does not create folders.
    EXPECT_FALSE(copyFileWithResForkToPath(tmp / "source.bin", tmp / "nofolder/x.bin", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(copyFileWithResForkToPath(tmp / "into", tmp / "x.bin", &error));
    EXPECT_EQ(error.code, EISDIR);
    // "into/.." is the folder that holds the source, so keeping the name would put the copy on top
    // of source.bin itself.
    EXPECT_FALSE(copyFileWithResForkToPath(tmp / "source.bin", tmp / "into/..", &error));
}

// The Trash as GIO keeps it, in a home of the test's own. GLib reads the home and data folders
// once per process, so every trashing test shares one home set up before GLib first asks.
class Trash : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The folder comes first because both variables
    // are set to paths inside it.
    static void SetUpTestSuite()
    {
        home_ = new TemporaryFolder();
        homeEnv_ = new ScopedEnv("HOME", home_->path);
        dataEnv_ = new ScopedEnv("XDG_DATA_HOME", *home_ / "data");
    }
    // The reverse of the setup: the variables get their old values back before the folder they
    // point into is removed.
    static void TearDownTestSuite()
    {
        delete dataEnv_;
        delete homeEnv_;
        delete home_;
    }
    void SetUp() override
    {
        // Guards the user's real Trash: if GLib was asked for its folders earlier in this process,
        // the new variables have no effect. Skipping in SetUp keeps the test's body from running
        // at all.
        if (quorUserTrashFolder() != *home_ / "data/Trash")
            GTEST_SKIP() << "GLib already knows another data folder in this process: not trashing into it";
    }
    // Static, since the suite's setup has no test object to store them in, and pointers, so that
    // their lifetimes follow the setup and teardown and not the program's.
    static inline TemporaryFolder* home_ = nullptr;
    static inline ScopedEnv* homeEnv_ = nullptr;
    static inline ScopedEnv* dataEnv_ = nullptr;
};

TEST_F(Trash, ARepeatedNameNeverReplacesWhatWasTrashedBefore)
{
    std::string files = *home_ / "data/Trash/files";
    writeFile(*home_ / "work/Report.txt", "first");
    plat::Error error;
    // The flag for a unique name is false for the first two files and true for the third; neither
    // setting may lose an earlier file.
    ASSERT_TRUE(moveFileToUserTrashCreateUniqueFileInTrash(*home_ / "work/Report.txt", false, &error))
        << error.description();
    writeFile(*home_ / "work/Report.txt", "second");
    ASSERT_TRUE(moveFileToUserTrashCreateUniqueFileInTrash(*home_ / "work/Report.txt", false, &error));
    writeFile(*home_ / "work/Report.txt", "third");
    ASSERT_TRUE(moveFileToUserTrashCreateUniqueFileInTrash(*home_ / "work/Report.txt", true, &error));
    EXPECT_FALSE(fs::exists(*home_ / "work/Report.txt"));

    // The names given to the repeats are left open, and so is the order of the directory, so only
    // the contents are compared. A multiset would also show a file that was there twice.
    std::multiset<std::string> contents;
    for (const auto& entry : fs::directory_iterator(files)) contents.insert(readFile(entry.path().string()));
    EXPECT_EQ(contents, (std::multiset<std::string> { "first", "second", "third" }));
    // The first file keeps its own name, and its record in "info" carries the same name with
    // ".trashinfo" added.
    EXPECT_TRUE(fs::exists(files + "/Report.txt"));
    EXPECT_TRUE(fs::exists(*home_ / "data/Trash/info/Report.txt.trashinfo"));

    // A folder goes to the Trash whole.
    writeFile(*home_ / "work/Album/photo.jpg", "jpg");
    // Trashed after the loop above, which reads each entry in "files" as a plain file.
    EXPECT_TRUE(moveFileToUserTrashCreateUniqueFileInTrash(*home_ / "work/Album", true));
    EXPECT_EQ(readFile(files + "/Album/photo.jpg"), "jpg");
}

TEST_F(Trash, AMissingItemIsReported)
{
    plat::Error error;
    EXPECT_FALSE(moveFileToUserTrashCreateUniqueFileInTrash(*home_ / "work/absent.txt", true, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.userInfo["NSFilePath"].asString(), *home_ / "work/absent.txt");
}

TEST_F(Trash, AnItemThatCannotBeTakenOutStaysAndSaysSo)
{
    if (runsAsRoot()) GTEST_SKIP() << "permissions do not stop root";
    writeFile(*home_ / "locked/keep.txt", "keep");
    // Moving an item out changes the folder that holds it, so it is that folder which loses its
    // write permission, not the file.
    fs::permissions(*home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    plat::Error error;
    EXPECT_FALSE(moveFileToUserTrashCreateUniqueFileInTrash(*home_ / "locked/keep.txt", true, &error));
    EXPECT_FALSE(error.description().empty());
    // Only some code other than zero is required; which one is left open. What counts is that the
    // file is still there with its content.
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(readFile(*home_ / "locked/keep.txt"), "keep");
}

} // namespace
