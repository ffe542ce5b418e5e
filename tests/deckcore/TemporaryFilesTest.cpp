#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXMediaCommentsAndAttributionsProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UUID.h"
#include "tests/deckcore/FolderFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

TEST(TemporaryFiles, AFileStaysUntilItsLastRegistrationGoes)
{
    TemporaryFolder dir;
    const std::string path = dir / "movie.mov";
    writeFile(path, "bytes");
    KXTemporaryFilesManager* manager = KXTemporaryFilesManager::sharedTemporaryFilesManager();
    manager->registerTempFileAtPath(path);
    manager->registerTempFileAtPath(path);
    manager->unregisterTempFileAtPath(path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(manager->containsTempFileAtPath(path));
    manager->unregisterTempFileAtPath(path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(manager->containsTempFileAtPath(path));

    // A second holder adds itself only to a file that is temporary already.
    const std::string users = dir / "users.mov";
    writeFile(users, "mine");
    KXTemporaryFilesManager::registerIfFileIsTemp(users);
    EXPECT_FALSE(manager->containsTempFileAtPath(users));
    manager->unregisterTempFileAtPath(users); // never registered: left alone
    EXPECT_TRUE(fs::exists(users));
}

TEST(TemporaryFiles, AUsersFileOfTheSameNameIsNeverCountedNorRemoved)
{
    TemporaryFolder dir;
    const std::string temporary = dir / "tmp/photo.png";
    const std::string users = dir / "Pictures/photo.png";
    writeFile(temporary, "ours");
    writeFile(users, "the user's");
    KXTemporaryFilesManager* manager = KXTemporaryFilesManager::sharedTemporaryFilesManager();
    manager->registerTempFileAtPath(temporary);
    EXPECT_FALSE(manager->containsTempFileAtPath(users));
    manager->unregisterTempFileAtPath(users);
    EXPECT_TRUE(fs::exists(users));
    EXPECT_TRUE(fs::exists(temporary));

    // Another spelling of the same file is the same file.
    const std::string spelled = dir / "Pictures/../tmp/./photo.png";
    EXPECT_EQ(manager->useCountOfTempFileAtPath(spelled), 1u);
    manager->unregisterTempFileAtPath(spelled);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(TemporaryFiles, GeneratedPathsAreUUIDNamesInTheProcessFolderWhichCleanReplaces)
{
    std::optional<std::string> png = KXTemporaryFilesManager::generatedTempFilePathWithExtension("png");
    ASSERT_TRUE(png);
    std::optional<std::string> folder = KXTemporaryFilesManager::tempFolderPath();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(plat::filepath::parent(*png), *folder);
    const std::string name = plat::filepath::lastComponent(*png);
    ASSERT_EQ(name.size(), 36u + 4u);
    EXPECT_EQ(name.substr(36), ".png");
    EXPECT_TRUE(plat::UUID::parse(name.substr(0, 36)));
    EXPECT_FALSE(fs::exists(*png)); // named, not made

    std::optional<std::string> bare = KXTemporaryFilesManager::generatedTempFilePath();
    ASSERT_TRUE(bare);
    EXPECT_TRUE(plat::UUID::parse(plat::filepath::lastComponent(*bare)));
    EXPECT_NE(*bare, plat::filepath::deletingExtension(*png));

    writeFile(*png, "x");
    KXTemporaryFilesManager::clean();
    EXPECT_FALSE(fs::exists(*folder));
    std::optional<std::string> next = KXTemporaryFilesManager::generatedTempFilePathWithExtension("png");
    ASSERT_TRUE(next);
    EXPECT_NE(plat::filepath::parent(*next), *folder);
    EXPECT_TRUE(fs::is_directory(plat::filepath::parent(*next)));
}

TEST(TemporaryFiles, AProcessFolderRemovedBehindItsBackIsMadeAgain)
{
    KXTemporaryFilesManager::clean();
    std::optional<std::string> gone;
    {
        TemporaryFolder dir;
        folder_fixture::ScopedEnv tmp("TMPDIR", dir.path.c_str());
        gone = KXTemporaryFilesManager::tempFolderPath();
        ASSERT_TRUE(gone);
        EXPECT_EQ(plat::filepath::parent(*gone), dir.path.string());
    } // the folder that held it goes, and TMPDIR is the system's again
    ASSERT_FALSE(fs::exists(*gone));
    std::optional<std::string> next = KXTemporaryFilesManager::generatedTempFilePathWithExtension("png");
    ASSERT_TRUE(next);
    EXPECT_NE(plat::filepath::parent(*next), *gone);
    EXPECT_TRUE(fs::is_directory(plat::filepath::parent(*next)));
    KXTemporaryFilesManager::clean();
}

TEST(TemporaryFiles, WithoutATemporaryFolderNoPathIsNamed)
{
    KXTemporaryFilesManager::clean();
    folder_fixture::ScopedEnv tmp("TMPDIR", "/nonexistent-quorvane-folder");
    EXPECT_FALSE(KXTemporaryFilesManager::tempFolderPath());
    EXPECT_FALSE(KXTemporaryFilesManager::generatedTempFilePathWithExtension("png"));
}

TEST(MediaComments, TheShippedTableAnswersNothingForAnUnknownMedia)
{
    plat::Ref<KXUID> uid = KXUID::UID();
    EXPECT_FALSE(KXMediaCommentsAndAttributionsProvider::commentsAndAttributionsForMediaUID(uid.get()));
    EXPECT_FALSE(KXMediaCommentsAndAttributionsProvider::commentsAndAttributionsForMediaUID(nullptr));
}
