/*
 * Checks where the program looks for its support, media and user folders, and which of them it
 * makes on disk. Each test runs against a temporary root: environment variables point the home,
 * data, configuration and preferences folders into it, and a small bundle written there becomes
 * the main bundle. A provider is then asked for paths, and the answers are compared with the root
 * or the bundle's resources. The bundle and the standard preferences are shared by the whole
 * process, so the fixture sets them before a provider is made and resets them afterwards.
 */
#include "FolderFixture.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using folder_fixture::ScopedEnv;
using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

// A home, XDG folders, preferences and a program bundle of its own for each test.
class PathsProvider : public ::testing::Test {
protected:
    // The data folder list starts with a relative entry that must be skipped, so the share folder
    // under the root is the first usable one and becomes the machine-wide place.
    PathsProvider()
        : home_("HOME", root_ / "home")
        , data_("XDG_DATA_HOME", root_ / "data")
        , config_("XDG_CONFIG_HOME", root_ / "config")
        , dataDirs_("XDG_DATA_DIRS", "relative/ignored:" + (root_ / "share") + ":/usr/share")
        , preferences_("QUOR_PREFERENCES_FOLDER", root_ / "preferences")
    {
    }

    void SetUp() override
    {
        useBundle("Painter.app",
            plat::Dictionary { { "KXApplicationSupportName", "Painter" }, { "CFBundleExecutable", "PainterExe" } });
    }

    void TearDown() override
    {
        // The main bundle is global and points into the temporary root, so it is unset before that
        // root goes away.
        plat::Bundle::setMainBundle(nullptr);
        plat::UserDefaults::resetStandardUserDefaults();
    }

    // Can be called again within a test to change the program's identity. A provider made after
    // the call sees the new bundle. The preferences are reset last, so that they are opened anew
    // under that bundle.
    void useBundle(const std::string& name, const plat::Dictionary& info)
    {
        std::string bundle = root_ / name;
        fs::create_directories(bundle + "/Contents/Resources");
        fs::create_directories(bundle + "/Contents/MacOS");
        ASSERT_TRUE(plat::PropertyList::writeFile(
            plat::Value(info), bundle + "/Contents/Info.plist", plat::PropertyListFormat::XML));
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(bundle));
        plat::UserDefaults::resetStandardUserDefaults();
    }

    std::string resources() const { return plat::Bundle::mainBundle()->resourcePath(); }

    // The root must be declared before the variables: the constructor builds their values from it,
    // and members are destroyed in reverse, so it also outlasts them.
    TemporaryFolder root_;
    ScopedEnv home_, data_, config_, dataDirs_, preferences_;
};

bool isFolder(const std::string& path) { return fs::is_directory(path); }

// The answers are compared first and the disk afterwards, because asking for a folder is what
// makes it.
TEST_F(PathsProvider, SupportFoldersLieInTheXDGDataFolderUnderTheSupportName)
{
    auto provider = plat::make<KXPathsProvider>();
    std::string support = root_ / "data/Software Velmora/Painter";
    std::string local = root_ / "share/Software Velmora/Painter";
    EXPECT_EQ(provider->thumbnailsFilePath(), support + "/Thumbnails/Thumbnails.plist");
    EXPECT_EQ(provider->applicationSupportFolder(), root_ / "data");
    EXPECT_EQ(provider->localApplicationSupportFolder(), root_ / "share");
    EXPECT_EQ(provider->quorvaneSupportFolder(), support);
    EXPECT_EQ(provider->userLibraryFilePath(), support + "/User Libraries/UserLibraries.plist");
    EXPECT_EQ(provider->userMediaFolder(), support + "/User Libraries/User Media");
    EXPECT_EQ(provider->libraryMediaAccessorFolder(), support + "/Media Accessor");
    EXPECT_EQ(provider->thumbnailsImagesFolder(), support + "/Thumbnails/Images");
    EXPECT_EQ(provider->readyMadeCardsSupportFolder(), support + "/Ready Made Cards");
    EXPECT_EQ(provider->quorvaneLocalSupportFolder(), local);
    EXPECT_EQ(provider->readyMadeCardsLocalSupportFolder(), local + "/Ready Made Cards");
    EXPECT_EQ(provider->preferencesFolder(), root_ / "preferences");
    EXPECT_EQ(provider->readyMadeCardsFolder(), resources() + "/Ready Made Cards");
    EXPECT_EQ(provider->libraryMoviesFolder(), root_ / "home/Videos");
    EXPECT_EQ(provider->documentsFolder(), root_ / "home/Documents");

    // The user's own support folders were made, private to the user; machine-wide ones are
    // only named.
    for (const char* folder :
        { "/Thumbnails/Images", "/User Libraries/User Media", "/Media Accessor", "/Ready Made Cards" })
        EXPECT_TRUE(isFolder(support + folder)) << folder;
    // The mask leaves only the read, write and execute bits, which must be 0700: everything for
    // the owner and nothing for others.
    EXPECT_EQ(fs::status(support + "/Thumbnails").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(root_ / "share/Software Velmora"));
    EXPECT_FALSE(fs::exists(root_ / "home/Documents"));
}

TEST_F(PathsProvider, FoldersAreMadeOncePerProvider)
{
    auto provider = plat::make<KXPathsProvider>();
    std::string thumbnails = *provider->thumbnailsFolder();
    ASSERT_TRUE(isFolder(thumbnails));
    // Removing the folder behind the provider's back shows whether it looks again. It gives the
    // same path but doesn't make the folder a second time.
    fs::remove_all(thumbnails);
    EXPECT_EQ(provider->thumbnailsFolder(), thumbnails);
    EXPECT_FALSE(fs::exists(thumbnails));
    // A new provider (a new run of the program) makes it again.
    EXPECT_EQ(plat::make<KXPathsProvider>()->thumbnailsFolder(), thumbnails);
    EXPECT_TRUE(isFolder(thumbnails));

    // A folder that cannot be made is still answered (and logged), never a crash.
    writeFile(root_ / "data/Software Velmora", "a file where a folder belongs");
    auto blocked = plat::make<KXPathsProvider>();
    EXPECT_EQ(blocked->userMediaFolder(), root_ / "data/Software Velmora/Painter/User Libraries/User Media");
}

TEST_F(PathsProvider, TheExecutableNameStandsInForAMissingSupportName)
{
    // This bundle has no support name, so the executable's name takes that place in the path.
    useBundle("Plain.app", plat::Dictionary { { "CFBundleExecutable", "Stackrunner" } });
    auto provider = plat::make<KXPathsProvider>();
    EXPECT_EQ(provider->thumbnailsFolder(), root_ / "data/Software Velmora/Stackrunner/Thumbnails");

    // A name that is not one plain folder name gives no support folder at all.
    useBundle("Escaping.app", plat::Dictionary { { "KXApplicationSupportName", "../../elsewhere" } });
    auto escaping = plat::make<KXPathsProvider>();
    EXPECT_FALSE(escaping->quorvaneSupportFolder());
    EXPECT_FALSE(escaping->thumbnailsFilePath());
    // Joined without a check, the name would climb two levels up from its parent in the data
    // folder and end at "elsewhere" directly under the root.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(PathsProvider, UserChosenFoldersAreFixedByTheFirstQuestion)
{
    // The file covers three cases: $HOME is replaced by the home folder, an absolute path loses
    // its trailing slash, and movies have no entry and so fall back to "Videos" in the home
    // folder.
    writeFile(root_ / "config/user-dirs.dirs",
        "# written by xdg-user-dirs-update\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/papers/\"\n");
    auto provider = plat::make<KXPathsProvider>();
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();

    // This has to come before the first question, since asking for the movies folder is what
    // stores it in the preferences.
    EXPECT_TRUE(defaults->objectForKey(KXPathsProviderMoviesFolderKey).isNull());
    EXPECT_EQ(provider->moviesFolder(), root_ / "home/Videos");
    EXPECT_EQ(defaults->stringForKey(KXPathsProviderMoviesFolderKey), root_ / "home/Videos");
    EXPECT_EQ(provider->picturesFolder(), root_ / "home/Bilder");
    EXPECT_EQ(provider->quorvaneDocumentsFolder(), "/srv/papers");
    EXPECT_EQ(provider->generalTypeFolder(), root_ / "home");
    EXPECT_EQ(provider->applicationsFolder(), "/usr/share/applications");

    provider->setPicturesFolder("/media/photos");
    EXPECT_EQ(provider->picturesFolder(), "/media/photos");
    // Image sequences have a setting of their own. It starts from the same pictures entry, so the
    // folder just set for pictures doesn't change it.
    EXPECT_EQ(provider->imageSequencesFolder(), root_ / "home/Bilder");

    // The stored answer wins over a changed default rule.
    fs::remove(root_ / "config/user-dirs.dirs");
    // With the file gone, "Bilder" can only come from the preferences, where the question above
    // stored it.
    EXPECT_EQ(plat::make<KXPathsProvider>()->imageSequencesFolder(), root_ / "home/Bilder");

    // No default: nothing answered, nothing stored.
    EXPECT_FALSE(provider->googleEarthDocumentsFolder());
    EXPECT_TRUE(defaults->objectForKey(KXGoogleEarthDocumentsFolderKey).isNull());
    provider->setGoogleEarthDocumentsFolder("/earth");
    EXPECT_EQ(provider->googleEarthDocumentsFolder(), "/earth");
    // Setting no value takes the stored folder away, and with no default to fall back on the
    // answer is empty again.
    provider->setGoogleEarthDocumentsFolder(std::nullopt);
    EXPECT_FALSE(provider->googleEarthDocumentsFolder());
}

TEST_F(PathsProvider, TheMediaLibraryComesFromTheBundleWhenItHasOne)
{
    auto provider = plat::make<KXPathsProvider>();
    std::string local = root_ / "share/Software Velmora/Painter";
    // The bundle has no media library yet, so these lie in the machine-wide folder. The fallback
    // for the sound folder leaves out the "Media Library" part.
    EXPECT_EQ(provider->readyMadeSoundsFolder(), local + "/Media Library/Sounds");
    EXPECT_EQ(provider->readyMadeAnimationsFolder(), local + "/Media Library/Animation");
    EXPECT_EQ(provider->mediaSoundFolder(), local + "/Sounds");

    // The same provider is asked again, so the bundle is looked at for each question and not only
    // once. Making the sounds folder is enough: the photos folder is named in the bundle too,
    // though it doesn't exist.
    fs::create_directories(resources() + "/Media Library/Sounds");
    EXPECT_EQ(provider->readyMadePicturesFolder(), resources() + "/Media Library/Photos");
    EXPECT_EQ(provider->mediaSoundFolder(), resources() + "/Media Library/Sounds");

    EXPECT_FALSE(provider->defaultHomeStackPath());
    EXPECT_FALSE(provider->sampleProjectsFolder());
    // Empty files will do, as only their presence counts. The sample projects folder is then named
    // without having been made.
    writeFile(resources() + "/Home Stack.stack", "");
    writeFile(resources() + "/Sailing.stack", "");
    EXPECT_EQ(provider->defaultHomeStackPath(), resources() + "/Home Stack.stack");
    EXPECT_EQ(provider->sampleProjectsFolder(), resources() + "/Sample Projects");
}

TEST_F(PathsProvider, BundleResourcesAreRecognisedByPathPrefix)
{
    std::string inside = resources() + "/Images/Logo.png";
    std::string upper = inside;
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold. The changed path must still match, so letter case is ignored.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(KXPathsProvider::isBundleResourceURL(KXFileURLWithPath(inside)));
    EXPECT_TRUE(KXPathsProvider::isBundleResourceURL(KXFileURLWithPath(upper)));
    EXPECT_TRUE(KXPathsProvider::isBundleResourceURL(inside));
    // The dots are resolved before the comparison: this becomes "Logo.png" directly in the
    // resources folder, which is still inside.
    EXPECT_TRUE(KXPathsProvider::isBundleResourceURL("file://" + resources() + "/./Images/../Logo.png"));

    // The resources path somewhere inside another path is no bundle resource.
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL(KXFileURLWithPath("/mirror" + inside)));
    // Two steps up from "Contents/Resources" is the bundle folder itself, so the resolved path is
    // outside the resources although its text starts with them. The next line does the same with
    // percent-encoded dots, which must be decoded first.
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL(KXFileURLWithPath(resources() + "/../../Other.app/x")));
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL("file://" + resources() + "/%2E%2E/%2E%2E/x"));
    // The prefix has to end at a folder boundary: "ResourcesExtra" begins with the same letters
    // but is another folder. The resources folder itself doesn't count either, only what lies in
    // it.
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL(KXFileURLWithPath(resources() + "Extra/x")));
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL(KXFileURLWithPath(resources())));
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL("https://example.org" + inside));
    EXPECT_FALSE(KXPathsProvider::isBundleResourceURL("Images/Logo.png"));
}

} // namespace
