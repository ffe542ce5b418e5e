/*
 * Tests how KXSubmitRequest is made from a settings property list, loads a report library out of
 * the main bundle and hands it reports with facts about the user and the program. Each test builds
 * a bundle in a temporary folder and makes it the main one, so the channel finds what the test
 * wrote there. Settings have to be on disk before a channel is made from them, and the library
 * before the channel first loads it. The fake library is then receiver and witness at once: tests
 * look up its functions by name and ask what arrived.
 */
#include "FolderFixture.h"
#include "deckcore/app/KXSubmitRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using folder_fixture::ScopedEnv;
using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string kFakeLibrary = QUOR_FAKE_SUBMIT_INFO;
// A shared object with none of the report functions.
const std::string kOtherLibrary = QUOR_TEST_BUNDLE_CODE;

// The encode data is four bytes long, which is the length the tests expect from the channel and
// from the library. The integer ReportVersion comes back from the channel as the text "3".
const char* const kSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>encode</key><data>AAECAw==</data>
<key>ReportVersion</key><integer>3</integer>
</dict></plist>)";

// In a report the name stays as it is, while the email is replaced by a prefixed address; this
// address serves as the base only when the caller passes an empty one.
const char* const kUserInformation = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>name</key><string>Ada</string>
<key>email</key><string>ada@example.org</string>
</dict></plist>)";

// A program bundle of its own, a data folder and preferences for each test; the channel and the
// defaults are forgotten afterwards.
class SubmitRequest : public ::testing::Test {
protected:
    SubmitRequest()
        : data_("XDG_DATA_HOME", root_ / "data")
        , preferences_("QUOR_PREFERENCES_FOLDER", root_ / "preferences")
    {
    }

    // The order matters: Info.plist must be on disk before the bundle is opened, and the two
    // resets come last so that the next defaults and channel are made under the new main bundle.
    void SetUp() override
    {
        bundle_ = root_ / "Reporter.app";
        fs::create_directories(bundle_ + "/Contents/Resources");
        fs::create_directories(bundle_ + "/Contents/Frameworks");
        plat::Dictionary info { { "CFBundleIdentifier", "com.velmora.reporter" }, { "CFBundleVersion", "512.3.7" },
            { "CFBundleShortVersionString", "5.1" } };
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // bundle without its Info.plist.
        ASSERT_TRUE(plat::PropertyList::writeFile(
            plat::Value(info), bundle_ + "/Contents/Info.plist", plat::PropertyListFormat::XML));
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(bundle_));
        plat::UserDefaults::resetStandardUserDefaults();
        KXSubmitRequest::resetSharedInstance();
    }

    void TearDown() override
    {
        // Main bundle, defaults and shared channel are process-wide and outlive the fixture, so
        // they are let go here, while the temporary folder still exists.
        KXSubmitRequest::resetSharedInstance();
        plat::Bundle::setMainBundle(nullptr);
        plat::UserDefaults::resetStandardUserDefaults();
    }

    void writeSettings(const std::string& text) { writeFile(bundle_ + "/Contents/Resources/SubmitInfo", text); }

    // Puts `library` in the bundle as the report library, with the given mode.
    void installLibrary(const std::string& library, mode_t mode = 0755)
    {
        std::string framework = bundle_ + "/Contents/Frameworks/VLMSubmitInfo.framework";
        fs::create_directories(framework);
        // Without an overwrite option copy_file throws when the target exists, so callers remove
        // the framework folder before installing again. The mode is set after the copy because
        // copying brings the source's permissions along.
        fs::copy_file(library, framework + "/libVLMSubmitInfo.so");
        ::chmod((framework + "/libVLMSubmitInfo.so").c_str(), mode);
    }

    std::string storageFolder() const { return root_ / "data/Software Velmora/Quorvane"; }

    // The cast cannot check the signature, so Function must match the library's own declaration.
    // The result is null when the library does not load, and callers call it unchecked; the test
    // therefore asserts a successful load first.
    template <typename Function> Function fake(KXSubmitRequest* channel, const char* name)
    {
        plat::Bundle* library = channel->loadSubmitInfoBundle(false);
        return library ? reinterpret_cast<Function>(library->symbolNamed(name)) : nullptr;
    }

    // Declared before the two environment guards because their paths are built from it;
    // destruction runs the other way, so the guards go before the folder does.
    TemporaryFolder root_;
    ScopedEnv data_, preferences_;
    std::string bundle_;
};

} // namespace

TEST_F(SubmitRequest, ThereIsAChannelOnlyWhileTheBundleHasADictionaryOfSettings)
{
    EXPECT_EQ(KXSubmitRequest::sharedInstance(), nullptr);
    // Asked again each time: settings that appear later make the channel.
    writeSettings(kSettings);
    KXSubmitRequest* channel = KXSubmitRequest::sharedInstance();
    ASSERT_TRUE(channel);
    // Once made, the shared channel is kept, so the table below makes its channels straight from a
    // file instead.
    EXPECT_EQ(KXSubmitRequest::sharedInstance(), channel);
    EXPECT_EQ(channel->reportEncodingData().size(), 4u);
    EXPECT_EQ(channel->reportVersion(), "3");
    EXPECT_EQ(channel->storageFolderPath(), storageFolder());

    struct Case {
        const char* name;
        const char* text;
        bool channel;
    };
    // A dictionary needs at least one entry to make a channel, but its values are not judged at
    // that point: "{}" gives none, while an encode of the wrong kind gives one whose submissions
    // fail.
    const Case cases[] = {
        { "malformed", "<plist><dict><key>encode</key>", false },
        { "no property list", "\x01\x02 not at all", false },
        { "an array", "(1, 2)", false },
        { "an empty dictionary", "{}", false },
        // Wrong kinds inside make a channel that never submits.
        { "wrong kinds", "{ encode = \"text\"; ReportVersion = { a = b; }; }", true },
        { "empty data", "{ encode = <>; ReportVersion = 1; }", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = root_ / "settings";
        writeFile(path, c.text);
        plat::Ref<KXSubmitRequest> made = KXSubmitRequest::initWithSubmitInfoSettings(path);
        EXPECT_EQ(bool(made), c.channel);
        if (made) {
            // With a working library in place, the refusals below can only come from the settings.
            installLibrary(kFakeLibrary);
            EXPECT_FALSE(made->submitInformation(std::string("report")));
            EXPECT_FALSE(made->submitInformation(std::nullopt));
            fs::remove_all(bundle_ + "/Contents/Frameworks/VLMSubmitInfo.framework");
        }
    }
    EXPECT_FALSE(KXSubmitRequest::initWithSubmitInfoSettings(root_ / "absent"));
}

TEST_F(SubmitRequest, WithoutAUsableLibraryNothingIsSubmittedAndNothingIsLeftToStore)
{
    struct Case {
        const char* name;
        std::string library;
        mode_t mode;
        bool stored;
    };
    // The stored column is the expected answer of storeUnsentRequests: true when no library was
    // loaded, since nothing is then waiting, and false when one was loaded but cannot store. Mode
    // 0775 differs from the usual 0755 only in the group's write bit.
    const Case cases[] = {
        { "no library", "", 0755, true },
        { "a library others may write (refused)", kFakeLibrary, 0775, true },
        // Loaded, but without the report functions: storing cannot have happened.
        { "a library without the functions", kOtherLibrary, 0755, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bundle_ + "/Contents/Frameworks/VLMSubmitInfo.framework");
        if (!c.library.empty()) installLibrary(c.library, c.mode);
        writeFile(root_ / "settings", kSettings);
        // A new channel each round, so nothing an earlier one learned about the library carries
        // over.
        plat::Ref<KXSubmitRequest> channel = KXSubmitRequest::initWithSubmitInfoSettings(root_ / "settings");
        ASSERT_TRUE(channel);
        EXPECT_FALSE(channel->submitInformation(std::nullopt));
        EXPECT_FALSE(fs::exists(storageFolder())); // no report, no folder
        EXPECT_FALSE(channel->submitInformation(std::string("It broke")));
        EXPECT_FALSE(channel->createUserInformation());
        EXPECT_FALSE(channel->setClientCallback(nullptr));
        // There is no result to check; the call just has to be harmless without a usable library.
        channel->setRequestsQueueLimit(20);
        EXPECT_EQ(channel->storeUnsentRequests(), c.stored);
        EXPECT_TRUE(fs::is_directory(storageFolder()));
        // Takes the storage folder away so that the next round's check for its absence starts
        // afresh.
        fs::remove_all(root_ / "data");
    }
}

TEST_F(SubmitRequest, TheLibraryGetsTheReportWithItsFactsAndOverflowFlags2)
{
    writeSettings(kSettings);
    installLibrary(kFakeLibrary);
    KXSubmitRequest* channel = KXSubmitRequest::sharedInstance();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->loadSubmitInfoBundle(true));
    // This has to come before the first submission, because a report without user information is
    // refused, as the end of this test shows.
    fake<void (*)(const char*)>(channel, "FakeSISetUserInformation")(kUserInformation);

    channel->setRequestsQueueLimit(20);
    EXPECT_EQ(fake<uint32_t (*)()>(channel, "FakeSIQueueLimit")(), 20u);

    ASSERT_TRUE(channel->submitInformation(std::string("It broke")));
    EXPECT_TRUE(fs::is_directory(storageFolder()));
    EXPECT_EQ(fake<uint32_t (*)()>(channel, "FakeSILastOverflowFlags")(), 2u);
    EXPECT_EQ(fake<size_t (*)()>(channel, "FakeSILastEncodingLength")(), 4u);
    EXPECT_STREQ(fake<const char* (*)()>(channel, "FakeSILastVersion")(), "512");
    EXPECT_STREQ(fake<const char* (*)()>(channel, "FakeSILastIdentifier")(), "com.velmora.reporter");
    const char* text = fake<const char* (*)()>(channel, "FakeSILastReport")();
    ASSERT_TRUE(text);
    // The length comes from strlen, so the closing zero byte is not parsed as part of the property
    // list.
    plat::Value report = plat::PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
    ASSERT_TRUE(report.isDictionary());
    const plat::Dictionary& fields = report.asDictionary();
    // Read after the submission, which is what creates the prefix: the preferences folder of this
    // test starts without one.
    std::string prefix = plat::UserDefaults::standardUserDefaults()->stringForKey(KXSubmitRequestPrefixKey);
    EXPECT_TRUE(plat::UUID::parse(prefix));
    EXPECT_EQ(fields["email"].asString(), prefix + "." + KXSubmitRequest::ReportMailbox);
    EXPECT_EQ(fields["name"].asString(), "Ada"); // the user's facts are kept
    EXPECT_EQ(fields["report"].asString(), "It broke");
    EXPECT_EQ(fields["build number"].asString(), "512");
    EXPECT_EQ(fields["report version"].asString(), "3");
    // Despite its key, this field carries the short version 5.1; the bundle's CFBundleVersion,
    // 512.3.7, goes under "build number", cut to its first part.
    EXPECT_EQ(fields["CFBundleVersion"].asString(), "5.1");
    EXPECT_FALSE(fields["date"].asString().empty());

    // A base of the caller's own; none makes the user's address the base.
    ASSERT_TRUE(channel->submitInformation(std::string("Again"), ""));
    text = fake<const char* (*)()>(channel, "FakeSILastReport")();
    report = plat::PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
    EXPECT_EQ(report.asDictionary()["email"].asString(), prefix + ".ada@example.org");

    // Without a report the library is only asked to send its queue.
    ASSERT_TRUE(channel->submitInformation(std::nullopt));
    EXPECT_EQ(fake<int (*)()>(channel, "FakeSIReportGiven")(), 0);
    EXPECT_EQ(fake<const char* (*)()>(channel, "FakeSILastVersion")(), nullptr);
    // Two reports and one request to send the queue make three.
    EXPECT_EQ(fake<int (*)()>(channel, "FakeSISubmitCount")(), 3);

    // The library's refusal, and no user information, answer NO.
    fake<void (*)(int)>(channel, "FakeSISetSubmitResult")(-1);
    EXPECT_FALSE(channel->submitInformation(std::string("Refused")));
    // Back to success, so that the next two refusals can only be due to the user information.
    fake<void (*)(int)>(channel, "FakeSISetSubmitResult")(0);
    fake<void (*)(const char*)>(channel, "FakeSISetUserInformation")(nullptr);
    EXPECT_FALSE(channel->submitInformation(std::string("Nobody")));
    fake<void (*)(const char*)>(channel, "FakeSISetUserInformation")("<plist><string>no dictionary</string></plist>");
    EXPECT_FALSE(channel->submitInformation(std::string("Nobody")));
    // The report refused with -1 did reach the library and is the fourth; the two without usable
    // user information were turned away before its submit function.
    EXPECT_EQ(fake<int (*)()>(channel, "FakeSISubmitCount")(), 4);

    EXPECT_TRUE(channel->storeUnsentRequests());
    EXPECT_EQ(fake<int (*)()>(channel, "FakeSIStoreCount")(), 1);
}

// Each round stores a value, makes a new channel and asks it for an address, then looks at what
// the defaults hold. A lower-case UUID is kept but rewritten in upper case; a value that is no
// UUID is replaced by a new one.
TEST_F(SubmitRequest, AStoredPrefixIsKeptOnlyWhenItIsAUUID)
{
    writeSettings(kSettings);
    struct Case {
        const char* name;
        plat::Value stored;
        const char* kept; // the prefix expected, or null for a new one
    };
    const Case cases[] = {
        { "a UUID in lower case", plat::Value("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
            "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" },
        { "no UUID", plat::Value("user-1234"), nullptr },
        { "a number", plat::Value(int64_t(7)), nullptr },
        { "nothing", plat::Value(), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
        if (c.stored.isNull())
            defaults->removeObjectForKey(KXSubmitRequestPrefixKey);
        else
            defaults->setObjectForKey(c.stored, KXSubmitRequestPrefixKey);
        plat::Ref<KXSubmitRequest> channel
            = KXSubmitRequest::initWithSubmitInfoSettings(bundle_ + "/Contents/Resources/SubmitInfo");
        ASSERT_TRUE(channel);
        // This call settles the prefix and writes it to the defaults, so the stored value is read
        // only afterwards.
        std::string address = channel->uniqueEmailAddressFromBase("base@example.org");
        std::string prefix = defaults->stringForKey(KXSubmitRequestPrefixKey);
        ASSERT_TRUE(plat::UUID::parse(prefix));
        EXPECT_EQ(plat::UUID::parse(prefix)->string(), prefix); // stored in canonical form
        if (c.kept) {
            EXPECT_EQ(prefix, c.kept);
        }
        // Holds for both texts: the lower-case UUID now differs in case, and "user-1234" has been
        // replaced.
        if (c.stored.isString()) {
            EXPECT_NE(prefix, c.stored.asString());
        }
        EXPECT_EQ(address, prefix + ".base@example.org");
        EXPECT_EQ(channel->uniqueEmailAddressFromBase("other"), prefix + ".other"); // kept for the channel
    }
}
