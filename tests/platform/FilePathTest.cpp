/*
 * Checks the functions on path text and the removal of directory trees. The text functions are run
 * against a table with one path per row and are not asked to touch the disk. The removal tests
 * build real trees with links or a locked folder under a temporary folder, open that folder and
 * name what goes by a name relative to its descriptor. They then look at what is left on disk and
 * at the error that came back, for the strict and for the forced removal.
 */
#include "platform/foundation/FilePath.h"

#include "platform/foundation/FileSystem.h"
#include "tests/support/TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::TemporaryFolder;
namespace filepath = plat::filepath;
namespace fs = std::filesystem;

namespace {

// Puts the parts into one string so that a list fits a table cell: "/", "a", "b" become "/|a|b".
// An empty list gives "", which is what the row for the empty path expects.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "|") + part;
    return out;
}

// Every operation on the text of one path, so that a rule that differs between two of them shows
// in one row.
TEST(FilePath, NamesFollowOneRule)
{
    // One input path and, in the other fields, what each function must make of that same input;
    // none of them is fed the result of another.
    struct Case {
        const char* path;
        const char* trimmed;
        const char* last;
        const char* parent;
        const char* extension;
        const char* withoutExtension;
        const char* components;
    };
    // The rows fix the edge rules: only the last suffix is the extension, a leading or a trailing
    // dot starts none, and a dot in a parent folder does not count. Slashes alone shrink to "/"
    // and never to an empty path.
    const Case cases[] = {
        { "/a/b.txt", "/a/b.txt", "b.txt", "/a", "txt", "/a/b", "/|a|b.txt" },
        { "/a/b.tar.gz//", "/a/b.tar.gz", "b.tar.gz", "/a", "gz", "/a/b.tar", "/|a|b.tar.gz" },
        { "a//b", "a//b", "b", "a/", "", "a//b", "a|b" },
        { "Card.kxcard", "Card.kxcard", "Card.kxcard", "", "kxcard", "Card", "Card.kxcard" },
        { "/x/.profile", "/x/.profile", ".profile", "/x", "", "/x/.profile", "/|x|.profile" },
        { "notes.", "notes.", "notes.", "", "", "notes.", "notes." },
        { "/a.b/c", "/a.b/c", "c", "/a.b", "", "/a.b/c", "/|a.b|c" },
        { "/a", "/a", "a", "/", "", "/a", "/|a" },
        { "/", "/", "", "/", "", "/", "/" },
        { "///", "/", "", "/", "", "/", "/" },
        { "", "", "", "", "", "", "" },
    };
    for (const Case& c : cases) {
        // Adds the path to each failure message, as the line number is the same for every row.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filepath::trimmingTrailingSlashes(c.path), c.trimmed);
        EXPECT_EQ(filepath::lastComponent(c.path), c.last);
        EXPECT_EQ(filepath::parent(c.path), c.parent);
        EXPECT_EQ(filepath::extension(c.path), c.extension);
        EXPECT_EQ(filepath::deletingExtension(c.path), c.withoutExtension);
        EXPECT_EQ(joined(filepath::components(c.path)), c.components);
    }
    // A bare name has no parent text (the "Card.kxcard" row gives ""); this variant answers "." so
    // that the result can be used as a folder.
    EXPECT_EQ(filepath::parentOrCurrent("b"), ".");
    // Taking a path apart and joining it again drops doubled and trailing slashes. The leading "/"
    // is a component of its own, which keeps the first path absolute and the second relative.
    EXPECT_EQ(filepath::withComponents(filepath::components("/a//b/")), "/a/b");
    EXPECT_EQ(filepath::withComponents(filepath::components("a/b/")), "a/b");
    // Exactly one slash ends up between the two parts whether or not the first brings one, and an
    // empty part adds none.
    EXPECT_EQ(filepath::appending("/a/", "b"), "/a/b");
    EXPECT_EQ(filepath::appending("/a", "b"), "/a/b");
    EXPECT_EQ(filepath::appending("", "b"), "b");
    EXPECT_EQ(filepath::appending("/a", ""), "/a");
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// the next step looks at it.
void writeFile(const fs::path& path, const char* text) { std::ofstream(path) << text; }

// Links inside the tree go, what they point at stays; a name that is not there is no failure.
TEST(FilePath, TreeRemovalNeverFollowsALink)
{
    // Both modes have to obey the same rule about links, and each gets a fresh folder because the
    // removal uses up the tree.
    for (filepath::TreeRemoval how : { filepath::TreeRemoval::Strict, filepath::TreeRemoval::Forced }) {
        TemporaryFolder tmp;
        fs::create_directories(tmp.path / "outside");
        writeFile(tmp.path / "outside/keep.txt", "keep");
        fs::create_directories(tmp.path / "tree/sub/deeper");
        writeFile(tmp.path / "tree/sub/deeper/file", "x");
        // If the removal went through this link, outside/keep.txt would be deleted with the tree.
        fs::create_directory_symlink(tmp.path / "outside", tmp.path / "tree/sub/link");
        // The target does not exist, so a removal that looked at the target instead of the link
        // would find nothing here and leave the folder non-empty.
        fs::create_symlink(tmp.path / "missing", tmp.path / "tree/dangling");
        // Here the link is itself the item to remove, not an entry met on the way down.
        fs::create_directory_symlink(tmp.path / "outside", tmp.path / "alias");

        plat::ScopedFd dir(::open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        plat::Error error;
        EXPECT_TRUE(filepath::removeTreeAt(dir.fd, "tree", tmp.path / "tree", how, &error)) << error.description();
        EXPECT_TRUE(filepath::removeTreeAt(dir.fd, "alias", tmp.path / "alias", how, &error)) << error.description();
        EXPECT_TRUE(filepath::removeTreeAt(dir.fd, "absent", tmp.path / "absent", how, &error));
        // symlink_status looks at the name itself. A plain exists follows links and would report a
        // leftover link with a missing target as gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path / "tree")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path / "alias")));
        EXPECT_TRUE(fs::exists(tmp.path / "outside/keep.txt"));
    }
}

// A folder without write permission stops the strict removal at its first entry; the forced one
// opens it up and removes everything.
TEST(FilePath, StrictRemovalStopsWhereForcedRemovalOpensUp)
{
    // Root may delete in a folder without write permission, so the strict removal would succeed
    // and the test would fail for no reason in the code.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    TemporaryFolder tmp;
    fs::create_directories(tmp.path / "tree/locked");
    writeFile(tmp.path / "tree/locked/file", "x");
    // Read and execute still allow listing and entering the folder; only deleting an entry is
    // denied. That is why the failure below names the file and not the folder.
    fs::permissions(tmp.path / "tree/locked", fs::perms::owner_read | fs::perms::owner_exec);
    plat::ScopedFd dir(::open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    plat::Error error;
    EXPECT_FALSE(filepath::removeTreeAt(dir.fd, "tree", tmp.path / "tree", filepath::TreeRemoval::Strict, &error));
    EXPECT_EQ(error.domain, plat::POSIXErrorDomain);
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(error.userInfo[plat::FilePathErrorKey].asString(), tmp.path / "tree/locked/file");
    EXPECT_TRUE(fs::exists(tmp.path / "tree/locked/file"));

    // Runs on the same tree, which the strict attempt left with its locked folder and file in
    // place.
    EXPECT_TRUE(filepath::removeTreeAt(dir.fd, "tree", tmp.path / "tree", filepath::TreeRemoval::Forced, &error));
    EXPECT_FALSE(fs::exists(tmp.path / "tree"));
}

} // namespace
