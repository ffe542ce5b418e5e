/*
 * Checks the resource, bundle and system helpers against fixture bundles, made-up version numbers
 * and files written on the spot. Much of what is tested is shared by the whole process: the main
 * bundle, the provider's bundle, the AppKit version override, the acceleration probe and the
 * standard defaults. A test that changes one of these sets it back to null, nullopt or a fresh
 * state before it ends, because later tests start from the default. The profile stamps are tested
 * for use from several threads as well.
 */
#include "FolderFixture.h"
#include "basekit/foundation/NSELoading.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using plat::Value;
namespace fs = std::filesystem;

namespace {

const std::string kSample = std::string(QUOR_FIXTURES_DIR) + "/bundles/Sample.app";
const std::string kBroken = std::string(QUOR_FIXTURES_DIR) + "/bundles/BrokenInfo.app";

// An identifier class of this test program: its bundle is the main bundle.
class TestID : public EXBundleIDClass<TestID> {
public:
    // Only the address matters, the value is never read. The static lives in this program's own
    // image, which ties the class to the main bundle.
    static const void* anchor()
    {
        static const char mark = 0;
        return &mark;
    }
};

TEST(KXExecutableResourceProvider, AnswersFromTheBundleSetElseTheMainBundle)
{
    // The first bundle check holds only while nothing has been set on the shared provider, so the
    // test must end by setting null again.
    auto* provider = KXExecutableResourceProvider::sharedInstance();
    EXPECT_EQ(provider, KXExecutableResourceProvider::sharedInstance());
    EXPECT_EQ(provider->executableBundle(), plat::Bundle::mainBundle());

    provider->setExecutableBundle(plat::Bundle::bundleWithPath(kSample));
    // A missing key answers the key itself when the fallback is empty, and the fallback otherwise.
    EXPECT_EQ(provider->localizedStringForKeyValueTable("Absent", "", "Alerts"), "Absent");
    EXPECT_EQ(provider->localizedStringForKeyValueTable("Absent", "Fallback", "Alerts"), "Fallback");
    EXPECT_EQ(provider->localizedStringForKeyValueTable("Unlocalized", "", ""), "Plain");
    EXPECT_EQ(provider->objectForInfoDictionaryKey("CFBundleIdentifier").asString(), "com.velmora.sample");

    // The damaged bundle still serves its strings: "Fine" is found, "Unlocalized" is not and comes
    // back as the key. Its identifier reads as null.
    provider->setExecutableBundle(plat::Bundle::bundleWithPath(kBroken));
    EXPECT_EQ(provider->localizedStringForKeyValueTable("Unlocalized", "", ""), "Unlocalized");
    EXPECT_EQ(provider->localizedStringForKeyValueTable("Fine", "", ""), "Fine text");
    EXPECT_TRUE(provider->objectForInfoDictionaryKey("CFBundleIdentifier").isNull());
    provider->setExecutableBundle(nullptr);
}

TEST(EXBundleID, OperationsAnswerForTheBundleHoldingTheClass)
{
    // This program is no framework: its identifier class answers for the main bundle.
    plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(kSample));
    EXPECT_EQ(TestID::bundle(), plat::Bundle::mainBundle());
    EXPECT_EQ(TestID::identifier(), "com.velmora.sample");
    EXPECT_EQ(TestID::signature(), 0x564C4D53u); // 'VLMS'
    // The name finds the same dictionary with or without its extension; an absent one gives null.
    EXPECT_EQ(TestID::extraDictionaryNamed("Data")["answer"].asInt(), 42);
    EXPECT_EQ(TestID::extraDictionaryNamed("Data.plist")["answer"].asInt(), 42);
    EXPECT_TRUE(TestID::extraDictionaryNamed("Absent").isNull());
    EXPECT_EQ(TestID::localizedString("Unlocalized"), "Plain");
    EXPECT_EQ(TestID::localizedStringFromTable("Absent", "Alerts"), "Absent");
    EXPECT_TRUE(DeckcoreID::bundle());
    plat::Bundle::setMainBundle(nullptr);

    // The first character lands in the highest byte: T, E, X, T are 54, 45, 58, 54. Surrounding
    // quotes are dropped, a code of three characters gives 0, and question marks are packed like
    // other characters.
    EXPECT_EQ(EXBundleID::fourCharCode("TEXT"), 0x54455854u);
    EXPECT_EQ(EXBundleID::fourCharCode("'TEXT'"), 0x54455854u);
    EXPECT_EQ(EXBundleID::fourCharCode("TXT"), 0u);
    EXPECT_EQ(EXBundleID::fourCharCode("????"), 0x3F3F3F3Fu);
}

TEST(KXSystem, ReleaseTestsFollowTheAppKitLevel)
{
    KXSystem* system = KXSystem::sharedSystem();
    EXPECT_EQ(system, KXSystem::sharedSystem());
    EXPECT_EQ(KXSystem::classObject().make().get(), system); // made by name: the one instance
    struct Case {
        double appKit;
        bool tiger, leopard, snowLeopard, lion;
    };
    // Each row sets one level and expects a release test to pass for that release and those before
    // it: 824 is Tiger alone, 1138 passes all four.
    for (Case c : { Case { 743.24, false, false, false, false }, Case { 743.9, false, false, false, false },
             Case { 824, true, false, false, false }, Case { 1038.36, true, true, true, false },
             Case { 1138, true, true, true, true } }) {
        SCOPED_TRACE(c.appKit);
        KXSystem::setAppKitVersionNumberOverride(c.appKit);
        EXPECT_EQ(system->isTigerOrGreater(), c.tiger);
        EXPECT_EQ(system->isLeopardOrGreater(), c.leopard);
        EXPECT_EQ(system->isSnowLeopardOrGreater(), c.snowLeopard);
        EXPECT_EQ(system->isLionOrGreater(), c.lion);
    }
    // Above Lion's 1138, but still short of Mountain Lion.
    KXSystem::setAppKitVersionNumberOverride(1162.9);
    EXPECT_FALSE(system->isMountainLionOrGreater());
    // Dropping the override matters for the checks below, which read the level reported without
    // one.
    KXSystem::setAppKitVersionNumberOverride(std::nullopt);
    // The Linux level: Snow Leopard, so that the OpenGL back end stays available.
    EXPECT_TRUE(system->isSnowLeopardOrGreater());
    EXPECT_FALSE(system->isLionOrGreater());
    // One level for the whole system: Basekit's AppKit gates read the level the core reports.
    EXPECT_EQ(KXSystem::appKitVersionNumber(), NSEAppKitVersionNumber);

    // Whether capture is available asks GStreamer too: tested with the media tests, which start it.
    EXPECT_FALSE(system->isSandboxed());
}

TEST(KXSystem, OpenGLIsDisabledByEitherDefaultOrOnLion)
{
    folder_fixture::TemporaryFolder folder;
    // The variable is set before the reset, so that the defaults made afterwards use the temporary
    // folder. Being declared after the folder, it is also restored before the folder goes.
    folder_fixture::ScopedEnv preferences("QUOR_PREFERENCES_FOLDER", folder.path);
    plat::UserDefaults::resetStandardUserDefaults();

    KXSystem* system = KXSystem::sharedSystem();
    EXPECT_TRUE(system->isOpenGLEnabled());
    // The first of the two defaults: the key in the standard defaults. Removing it brings OpenGL
    // back, so the next step starts from enabled.
    plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, "KXOpenGLBackEndDisabled");
    EXPECT_FALSE(system->isOpenGLEnabled());
    plat::UserDefaults::standardUserDefaults()->removeObjectForKey("KXOpenGLBackEndDisabled");
    EXPECT_TRUE(system->isOpenGLEnabled());
    // The second default is a preferences file of its own, where the string "YES" counts as true.
    ASSERT_TRUE(plat::PropertyList::writeFile(Value::dict({ { "KXOpenGLBackEndDisabled", "YES" } }),
        folder / "com.velmora.deckcore.plist", plat::PropertyListFormat::XML));
    EXPECT_FALSE(system->isOpenGLEnabled()); // read at every call
    // The file goes first, so that only the Lion level can be what disables OpenGL next.
    fs::remove(folder / "com.velmora.deckcore.plist");
    KXSystem::setAppKitVersionNumberOverride(1138);
    EXPECT_FALSE(system->isOpenGLEnabled());
    KXSystem::setAppKitVersionNumberOverride(std::nullopt);
    EXPECT_TRUE(system->isOpenGLEnabled());

    plat::UserDefaults::resetStandardUserDefaults();
}

TEST(KXSystem, CoreImageAccelerationWithoutTheCompositionKeepsLooking)
{
    plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(kSample)); // a bundle without it
    int probes = 0;
    // The probe would answer false, yet both calls below answer true and the count stays 0:
    // without the composition in the bundle the probe is not reached. It holds a reference to a
    // local, so it must be cleared before the test returns.
    KXSystem::setCoreImageAccelerationProbe([&](const std::string&) -> std::optional<bool> {
        ++probes;
        return false;
    });
    EXPECT_TRUE(KXSystem::sharedSystem()->isCoreImageAccelerated());
    EXPECT_TRUE(KXSystem::sharedSystem()->isCoreImageAccelerated());
    EXPECT_EQ(probes, 0);
    KXSystem::setCoreImageAccelerationProbe(nullptr);
    plat::Bundle::setMainBundle(nullptr);
}

TEST(KXSystem, MachineFactsComeFromTheKernelAndOsRelease)
{
    KXSystem* system = KXSystem::sharedSystem();
    // Only lower bounds are checked, since the real figures depend on the machine.
    EXPECT_GT(system->physicalMemory(), 0u);
    EXPECT_GE(system->processorCount(), 1);
    EXPECT_GE(system->activeProcessorCount(), 1);
    EXPECT_EQ(system->kernelName(), "Linux");
    EXPECT_FALSE(system->kernelRelease().empty());
    EXPECT_FALSE(system->operatingSystemName().empty());
    std::string text
        = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME='Debian 12 \"bookworm\"'\nID=debian\n";
    // The sample mixes double quotes, single quotes and none. Only the outer pair is removed, so
    // the inner quotes of PRETTY_NAME stay. "VERSION" must match a whole key: VERSION_ID does not
    // answer for it, and the result is empty.
    EXPECT_EQ(KXSystem::osReleaseValue(text, "VERSION_ID"), "12");
    EXPECT_EQ(KXSystem::osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(KXSystem::osReleaseValue(text, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(KXSystem::osReleaseValue(text, "PRETTY_NAME"), "Debian 12 \"bookworm\"");
    EXPECT_EQ(KXSystem::osReleaseValue(text, "VERSION"), "");
}

TEST(ProfileStamps, OneStampPerKeyAndSafeFromManyThreadsAtFirstUse)
{
    // Many threads race to the first use of the stamp table.
    std::vector<std::thread> threads;
    std::atomic<int> started { 0 };
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the counter
        // is shared by reference and is therefore atomic.
        threads.emplace_back([&, t] {
            Value key("thread " + std::to_string(t));
            if (ProfileStartStamp(key)) ++started;
            EXPECT_GE(ProfileFinishStamp(key), 0.0);
        });
    }
    // Joining comes before the count is read and before the captured locals go out of scope. Eight
    // different keys must give eight successful starts.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(started, 8);

    Value key = Value::array({ "stamp", 1 }); // any value, compared by equality
    EXPECT_TRUE(ProfileStartStamp(key));
    // A second array with equal contents is the same key, so its stamp is already running and the
    // start is refused.
    EXPECT_FALSE(ProfileStartStamp(Value::array({ "stamp", 1 })));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The result is in seconds; 0.019 leaves a millisecond of slack under the 20 slept. Finishing
    // also uses the stamp up, so the next finish answers -1.
    EXPECT_GE(ProfileFinishStamp(key), 0.019);
    EXPECT_EQ(ProfileFinishStamp(key), -1.0);
    EXPECT_GE(ProfileStampAccuracy(), 0.0);
}

} // namespace

TEST(EXBundleID, ImagesByNameAreReadAgainEachTimeAndRegistered)
{
    testsupport::TemporaryFolder folder;
    fs::path resources = folder.path / "Images.app" / "Contents" / "Resources";
    fs::create_directories(resources);
    auto bitmap = plat::BitmapContext::create(nullptr, 3, 2, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    ASSERT_TRUE(bitmap->createImage()->writeToFile((resources / "Dot.png").string(), plat::ImageFileType::PNG));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the bundle looks for it.
    std::ofstream(resources / "Broken.png") << "not a picture";
    plat::Bundle* bundle = plat::Bundle::bundleWithPath((folder.path / "Images.app").string());
    ASSERT_TRUE(bundle);

    auto first = EXBundleIDOperations::imageNamedIn("Dot", bundle);
    auto second = EXBundleIDOperations::imageNamedIn("Dot", bundle);
    ASSERT_TRUE(first && second);
    // Each call reads a new image, but the registered name stays with the first one.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->size(), plat::Size(3, 2));
    EXPECT_EQ(plat::PlatformImage::imageNamed("Dot"), first);
    EXPECT_TRUE(EXBundleIDOperations::imageNamedIn("Dot.png", bundle));
    // In turn: no such file, a file that does not decode, an empty name, and a name with the wrong
    // extension.
    for (const char* missing : { "Nothing", "Broken", "", "Dot.gif" })
        EXPECT_FALSE(EXBundleIDOperations::imageNamedIn(missing, bundle)) << missing;
    EXPECT_FALSE(EXBundleIDOperations::imageNamedIn("Dot", nullptr));
    // An empty name takes the image out of the register, and the second image does not step into
    // its place.
    EXPECT_TRUE(first->setName(""));
    EXPECT_FALSE(plat::PlatformImage::imageNamed("Dot"));
}
