// The import's debug mode trusts nothing in the shared temporary folder.
#include "deckcore/legacy/KXOldFormatDebug.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        char name[] = "/tmp/legacy-debug-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

} // namespace

TEST(LegacyDebug, OnlyTheUsersOwnFlagAndFolders)
{
    TempFolder temp;
    const std::string flag = (temp.path / "KXDebug.flag").string();
    EXPECT_FALSE(KXOldFormatDebugFlagIsSet(flag));
    std::ofstream(flag) << "";
    EXPECT_TRUE(KXOldFormatDebugFlagIsSet(flag));
    // A link to a file of the user's own does not count, nor does another user's file (when the
    // test may give one away).
    const std::string link = (temp.path / "link.flag").string();
    fs::create_symlink(flag, link);
    EXPECT_FALSE(KXOldFormatDebugFlagIsSet(link));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(flag.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(KXOldFormatDebugFlagIsSet(flag));
    }

    // A folder is made closed to others; an open one of the user's own is closed; a link to a
    // folder is not used.
    const std::string folder = (temp.path / "stk").string();
    ASSERT_EQ(KXOldFormatDebugFolder(folder), folder);
    struct stat status { };
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ::chmod(folder.c_str(), 0777);
    ASSERT_TRUE(KXOldFormatDebugFolder(folder));
    ::stat(folder.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const std::string linked = (temp.path / "img").string();
    fs::create_symlink(folder, linked);
    EXPECT_FALSE(KXOldFormatDebugFolder(linked));
    EXPECT_FALSE(KXOldFormatWriteDebugFile(linked, "x", plat::Data(std::string_view("x"))));
    if (::geteuid() == 0) {
        const std::string theirs = (temp.path / "ico").string();
        fs::create_directory(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(KXOldFormatDebugFolder(theirs));
    }
}

TEST(LegacyDebug, NamesFromTheStackStayInsideTheFolder)
{
    EXPECT_EQ(KXOldFormatDebugFileName("../x"), ".._x");
    EXPECT_EQ(KXOldFormatDebugFileName(".."), "_");
    EXPECT_EQ(KXOldFormatDebugFileName("7-Beep.wav"), "7-Beep.wav");

    TempFolder temp;
    const std::string folder = (temp.path / "stk").string();
    ASSERT_TRUE(KXOldFormatWriteDebugFile(folder, "../escape", plat::Data(std::string_view("abc"))));
    EXPECT_TRUE(fs::exists(temp.path / "stk" / ".._escape"));
    EXPECT_FALSE(fs::exists(temp.path / "escape"));
    // A link planted under the file's name is not written through.
    const std::string target = (temp.path / "target").string();
    std::ofstream(target) << "keep";
    fs::create_symlink(target, temp.path / "stk" / "planted");
    EXPECT_FALSE(KXOldFormatWriteDebugFile(folder, "planted", plat::Data(std::string_view("abc"))));
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}
