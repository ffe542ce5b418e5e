/*
 * Checks how Bundle reads a folder's layout, Info.plist, texts and resources, using fixture
 * folders that are read in place. Tests that depend on the language hold a Languages object, which
 * sets the environment variables the preferred languages are taken from and restores them at the
 * end of its scope. Bundle objects and the main bundle are shared by the whole process, so a test
 * that replaces the main bundle sets it back to null before it ends.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

using plat::Bundle;
using plat::Value;

namespace {

const std::string kSample = std::string(QUOR_FIXTURES_DIR) + "/bundles/Sample.app";
const std::string kBroken = std::string(QUOR_FIXTURES_DIR) + "/bundles/BrokenInfo.app";

// The user's languages for the length of a scope.
struct Languages {
    // An empty optional means the variable was not set, which is kept apart from one set to an
    // empty string so that the destructor can restore either state.
    std::optional<std::string> saved[4];
    static constexpr const char* kNames[4] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    Languages(const char* language, const char* lang = nullptr)
    {
        // All four are cleared first, because a variable left over from the shell running the
        // tests could outrank the one a test sets.
        for (int i = 0; i < 4; ++i) {
            // The value is copied into a string before unsetenv, after which the pointer from
            // getenv may no longer be valid.
            if (const char* v = std::getenv(kNames[i])) saved[i] = v;
            ::unsetenv(kNames[i]);
        }
        // Null leaves a variable unset: Languages(nullptr, "fr_CA.UTF-8") sets LANG alone.
        if (language) ::setenv("LANGUAGE", language, 1);
        if (lang) ::setenv("LANG", lang, 1);
    }
    // Each object restores what it found, so objects whose lifetimes overlap must end in reverse
    // order, as scopes make them do.
    ~Languages()
    {
        for (int i = 0; i < 4; ++i) {
            if (saved[i])
                ::setenv(kNames[i], saved[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
};

TEST(Bundle, ApplicationLayoutInfoPlistAndIdentity)
{
    // Needed for the "Sample (English)" expected below, whatever language the machine runs in.
    Languages english("en");
    Bundle* sample = Bundle::bundleWithPath(kSample);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample, Bundle::bundleWithPath(kSample + "/")); // one object per folder
    EXPECT_EQ(Bundle::bundleWithPath(kSample + "/Contents/Info.plist"), nullptr); // not a folder
    EXPECT_EQ(sample->bundleIdentifier(), "com.velmora.sample");
    EXPECT_EQ(sample->resourcePath(), sample->bundlePath() + "/Contents/Resources");
    EXPECT_EQ(sample->executablePath(), sample->bundlePath() + "/Contents/MacOS/Sample");
    EXPECT_EQ(sample->privateFrameworksPath(), sample->bundlePath() + "/Contents/Frameworks");
    EXPECT_EQ(sample->objectForInfoDictionaryKey("KXSampleCount").asInt(), 3);
    // Strings are localized through InfoPlist.strings; the raw dictionary keeps the stored one.
    EXPECT_EQ(sample->objectForInfoDictionaryKey("CFBundleName").asString(), "Sample (English)");
    EXPECT_EQ(sample->infoDictionary()["CFBundleName"].asString(), "Sample");
    EXPECT_TRUE(sample->objectForInfoDictionaryKey("Absent").isNull());
}

TEST(Bundle, ExecutableInsideContentsMacOSBelongsToTheFolderAboveContents)
{
    // Nothing here creates these paths; the answer is expected from the text of the path.
    EXPECT_EQ(
        Bundle::bundlePathForExecutable("/opt/Stackrunner.app/Contents/MacOS/Stackrunner"), "/opt/Stackrunner.app");
    EXPECT_EQ(Bundle::bundlePathForExecutable("/usr/lib/quorvane/stackrunner"), "/usr/lib/quorvane");
    // "MacOS" without "Contents" above it is an ordinary folder, so the executable's own folder is
    // the answer.
    EXPECT_EQ(Bundle::bundlePathForExecutable("/opt/MacOS/tool"), "/opt/MacOS");

    // Kept before the replacement, to show that null brings back this very object.
    Bundle* found = Bundle::mainBundle();
    ASSERT_TRUE(found);
    Bundle::setMainBundle(Bundle::bundleWithPath(kSample));
    EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "com.velmora.sample");
    Bundle::setMainBundle(nullptr);
    EXPECT_EQ(Bundle::mainBundle(), found);
}

TEST(Bundle, ResourcesAndTextsAreFoundByPreferredLanguageThenBaseThenUnlocalized)
{
    // One object serves all cases and yet answers differently in each, so the preferred languages
    // must follow the current environment and not the moment the bundle was made.
    Bundle* sample = Bundle::bundleWithPath(kSample);
    ASSERT_TRUE(sample);
    const std::string res = sample->resourcePath();
    struct Case {
        const char* language;
        const char* lang;
        std::vector<std::string> localizations;
        const char* hello;
        const char* picture;
    };
    // "fr_CA.UTF-8" finds "fr" once region and encoding are dropped. "de:en" is a list: nothing
    // matches "de", and "en" matches "English". French keeps "English" behind it as a further
    // place to look. With English the picture is the unlocalized one.
    const Case cases[] = {
        { "fr", nullptr, { "fr", "English" }, "Bonjour", "fr.lproj/Picture.dat" },
        { nullptr, "fr_CA.UTF-8", { "fr", "English" }, "Bonjour", "fr.lproj/Picture.dat" },
        { "de:en", nullptr, { "English" }, "Hello", "Picture.dat" },
        { "ja", nullptr, { "English" }, "Hello", "Picture.dat" }, // the development region as fallback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : c.lang);
        Languages languages(c.language, c.lang);
        EXPECT_EQ(sample->preferredLocalizations(), c.localizations);
        EXPECT_EQ(sample->localizedStringForKey("Hello"), c.hello);
        EXPECT_EQ(sample->pathForResource("Picture", "dat"), res + "/" + c.picture);
        // Keys missing from the preferred tables come from the next ones.
        EXPECT_EQ(sample->localizedStringForKey("Only English"), "English text");
        EXPECT_EQ(sample->localizedStringForKey("Base only"), "From Base");
        EXPECT_EQ(sample->localizedStringForKey("Unlocalized"), "Plain");
        // A missing key answers the given default, or the key itself when the default is left out
        // or empty.
        EXPECT_EQ(sample->localizedStringForKey("Missing", "Default"), "Default");
        EXPECT_EQ(sample->localizedStringForKey("Missing"), "Missing");
        // A table that does not exist behaves like a missing key.
        EXPECT_EQ(sample->localizedStringForKey("Missing", "", "NoSuchTable"), "Missing");
    }
    Languages english("en");
    // The extension may be given with or without its dot: ".txt" gives "Thing.txt", not
    // "Thing..txt".
    EXPECT_EQ(sample->pathForResource("Thing", ".txt", "Sub"), res + "/Sub/Thing.txt");
    // An empty extension means that the name is already complete.
    EXPECT_EQ(sample->pathForResource("Data.plist", ""), res + "/Data.plist");
    EXPECT_EQ(sample->pathForResource("Absent", "txt"), "");
    // Names never reach outside the resources.
    EXPECT_EQ(sample->pathForResource("../Info", "plist"), "");
    EXPECT_EQ(sample->pathForResource("Info", "plist", "../.."), "");
    // One, although fr.lproj holds a Picture.dat as well: folders of languages that are not
    // preferred are not counted.
    EXPECT_EQ(sample->pathsForResourcesOfType("dat").size(), 1u);
}

TEST(Bundle, MalformedTablesAndInfoPlistAreLoggedAndAnswerTheKey)
{
    // The broken table is the one in fr.lproj, so French must be preferred for it to be read.
    Languages french("fr");
    Bundle* sample = Bundle::bundleWithPath(kSample);
    ASSERT_TRUE(sample);
    testing::internal::CaptureStderr();
    // The first call reads the table and logs, and the second must not log again. As the sample
    // object is shared, an earlier test asking for "Broken" in French would use up the message.
    EXPECT_EQ(sample->localizedStringForKey("Unfinished", "", "Broken"), "Unfinished");
    EXPECT_EQ(sample->localizedStringForKey("Unfinished", "", "Broken"), "Unfinished");
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("fr.lproj/Broken.strings is malformed"), std::string::npos) << logged;
    // The first and last places are equal when the word occurs once, but also when it is absent,
    // which the check before this rules out.
    EXPECT_EQ(logged.find("malformed"), logged.rfind("malformed")) << "logged once per table: " << logged;

    Bundle* broken = Bundle::bundleWithPath(kBroken);
    ASSERT_TRUE(broken);
    // The capture starts after the bundle exists, so the message has to come from the
    // infoDictionary call itself.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(broken->infoDictionary().empty());
    logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Info.plist cannot be read"), std::string::npos) << logged;
    EXPECT_EQ(broken->bundleIdentifier(), "");
    EXPECT_TRUE(broken->objectForInfoDictionaryKey("CFBundleIdentifier").isNull());
    EXPECT_EQ(broken->localizedStringForKey("Fine"), "Fine text"); // the rest of the bundle works
}

} // namespace

// The answers are kept per address, and an address of the main bundle follows a replaced main
// bundle.
TEST(Bundle, ContainingBundleIsKeptAndFollowsTheMainBundle)
{
    // A static object lies in the test program's own image, so its address belongs to the main
    // bundle.
    static const int anchor = 0;
    Bundle* found = Bundle::bundleContainingAddress(&anchor);
    ASSERT_EQ(found, Bundle::mainBundle());
    EXPECT_EQ(Bundle::bundleContainingAddress(&anchor), found);
    Bundle::setMainBundle(Bundle::bundleWithPath(kSample));
    // The answer kept for this address must not outlive the main bundle it stood for.
    EXPECT_EQ(Bundle::bundleContainingAddress(&anchor), Bundle::bundleWithPath(kSample));
    Bundle::setMainBundle(nullptr);
    EXPECT_EQ(Bundle::bundleContainingAddress(&anchor), found);
    EXPECT_EQ(Bundle::bundleContainingAddress(nullptr), found);
}
