// The ready-made patterns: which files of a pattern folder are offered, under which names, and
// what a folder that is missing or holds no pictures gives.
#include "deckcore/render/KXPatternsSharedProvider.h"
#include "platform/graphics/BitmapImageRep.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 3 × 2 PNG picture.
void writePicture(const fs::path& path)
{
    auto bitmap = plat::BitmapImageRep::create(3, 2, 8, 4, true, false, plat::DeviceRGBColorSpace);
    ASSERT_TRUE(bitmap);
    writeBytes(path, bitmap->representationUsingType(plat::BitmapImageFileType::PNG).view());
}

std::vector<std::string> sortedNames(KXPatternsSharedProvider* provider)
{
    std::vector<std::string> names = provider->quorPatternNames();
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PatternsProvider, RegularPngFilesAreNamedByTheirPathWithoutExtension)
{
    testsupport::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path patterns = folder.path / "Patterns";
    writePicture(patterns / "Dots.png");
    writePicture(patterns / "Sub/Dots.png");
    writePicture(patterns / "Sub/Deeper/Waves.png");
    writePicture(patterns / "Stripes.PNG"); // the extension is compared exactly
    writePicture(patterns / "Notes.png.txt");
    writePicture(folder.path / "Outside.png");
    fs::create_symlink(patterns / "Dots.png", patterns / "Linked.png");
    // A link to a folder is not walked into, so what lies only behind it is not offered.
    writePicture(folder.path / "Elsewhere/Hidden.png");
    fs::create_directory_symlink(folder.path / "Elsewhere", patterns / "LinkedFolder");

    auto provider = plat::make<KXPatternsSharedProvider>(patterns.string());
    EXPECT_EQ(sortedNames(provider.get()), (std::vector<std::string> { "Dots", "Sub/Deeper/Waves", "Sub/Dots" }));
    EXPECT_EQ(provider->quorPatternPathForName(std::string("Sub/Dots")), (patterns / "Sub/Dots.png").string());
    EXPECT_EQ(provider->quorPatternPathForName(std::string("Stripes")), std::nullopt);
    EXPECT_EQ(provider->quorPatternPathForName(std::string("Linked")), std::nullopt);

    auto image = provider->quorPatternForName("Dots");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), plat::Size(3, 2));
    EXPECT_FALSE(provider->quorPatternForName("Unknown"));
}

TEST(PatternsProvider, TheFolderIsWalkedOnceOnFirstNeedAndNotForNoName)
{
    testsupport::TemporaryFolder folder;
    const fs::path patterns = folder.path / "Patterns";
    writePicture(patterns / "First.png");
    auto provider = plat::make<KXPatternsSharedProvider>(patterns.string());

    // Asking for no name answers nothing without walking: a pattern added afterwards is still
    // found by the first walk.
    EXPECT_EQ(provider->quorPatternPathForName(std::nullopt), std::nullopt);
    writePicture(patterns / "Second.png");
    EXPECT_EQ(sortedNames(provider.get()), (std::vector<std::string> { "First", "Second" }));

    // The table is kept: later changes of the folder are not seen.
    writePicture(patterns / "Third.png");
    fs::remove(patterns / "First.png");
    EXPECT_EQ(sortedNames(provider.get()), (std::vector<std::string> { "First", "Second" }));
    EXPECT_FALSE(provider->quorPatternForName("First")); // its file is gone
}

TEST(PatternsProvider, MissingFoldersAndFilesThatAreNoPicturesGiveNothing)
{
    testsupport::TemporaryFolder folder;
    struct Case {
        const char* what;
        fs::path folder;
    } cases[] = {
        { "a missing folder", folder.path / "Nowhere" },
        { "a file in place of the folder", folder.path / "File" },
        { "an empty path", fs::path() },
    };
    writeBytes(folder.path / "File", "not a folder");
    for (const Case& c : cases) {
        auto provider = plat::make<KXPatternsSharedProvider>(c.folder.string());
        EXPECT_TRUE(provider->quorPatternNames().empty()) << c.what;
        EXPECT_FALSE(provider->quorPatternForName("Dots")) << c.what;
    }

    const fs::path patterns = folder.path / "Patterns";
    writeBytes(patterns / "Text.png", "plain text, no picture");
    writeBytes(patterns / "Empty.png", "");
    writeBytes(patterns / "Truncated.png", std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    auto provider = plat::make<KXPatternsSharedProvider>(patterns.string());
    for (const char* name : { "Text", "Empty", "Truncated" }) {
        EXPECT_TRUE(provider->quorPatternPathForName(std::string(name))) << name;
        EXPECT_FALSE(provider->quorPatternForName(name)) << name;
    }
}
