// The update-check controller: which updates it offers, what its alerts say and do, the
// automatic check, the address "Update Now" opens, and the webcam database's progress panel.
// Notifications are posted on the distributed centre as the update library and the webcam
// service would; alerts go through a scripted presenter; time comes from a virtual clock.
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/app/KXUpdater.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"
#include "updatewatch/Updatewatch.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using plat::Dictionary;
using plat::Value;

// Answers from its script, ticking the alert's check box first when asked to.
class TickingPresenter : public KXScriptedAlertPresenter {
public:
    bool tick = false;
    // The box is ticked before the base class answers, so its state is in place when the alert
    // returns. An alert whose custom view is missing or is no button gives null here and is
    // answered without a tick.
    int runModal(KXAlert& alert) override
    {
        if (auto* box = plat::objectCast<plat::Button>(alert.customView()); box && tick)
            box->setState(plat::Button::OnState);
        return KXScriptedAlertPresenter::runModal(alert);
    }
};

// Surrounds one KXUpdater with test doubles for its bundle, alert presenter, URL opener and check
// starter. What the updater does ends up in opened, started, local and alerts, which the tests
// compare after post() has delivered a notification. These lists grow over a whole test, so later
// counts include the earlier steps.
class Updater : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to be written before the bundle is made from the folder. The version yields both the
        // build number 512 and the text 512.3.7 for the download address; the other key is the
        // address a check starts with.
        std::ofstream(folder.path / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleVersion</key><string>512.3.7</string>"
               "<key>KXUpdatesDownloadURL</key><string>https://updates.invalid/list.plist</string>"
               "</dict></plist>";
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(folder.path.string()));
        previousPresenter = KXAlert::setPresenter(&alerts);
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Takes the place of starting the update library, so no outcome arrives by itself and a
        // test has to post one.
        KXUpdater::setCheckStarterForTesting([this](const std::string& url, const std::string& id) {
            started.push_back({ url, id });
        });
        // The once-per-process mark outlives a test; left over from an earlier one, it would block
        // the automatic check here.
        KXUpdater::resetAutomaticCheckForTesting();
        // Listens on the local centre, where the controller passes on what it hears on the
        // distributed one.
        for (const char* name :
            { kCFUCheckForUpdatesStartedNotificationName, kCFUCheckForUpdatesCompletedNotificationName,
                kCFUCheckForUpdatesFailedNotificationName, kCFUCheckForUpdatesTerminatedNotificationName })
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [this](const plat::Notification& n) { local.push_back(n.name()); }, name);
        updater = plat::make<KXUpdater>();
    }

    void TearDown() override
    {
        // The updater goes first, while its hooks still stand. The hooks capture this fixture, so
        // they must be cleared before it is destroyed.
        updater = nullptr;
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXUpdater::setCheckStarterForTesting({});
        KXUpdater::resetAutomaticCheckForTesting();
        plat::setURLOpenerForTesting({});
        KXAlert::setPresenter(previousPresenter);
        plat::Bundle::setMainBundle(nullptr);
        // Undoes the webcam test's virtual clock, which would otherwise stay in place for later
        // tests.
        plat::Clock::setShared(nullptr);
        auto* defaults = plat::UserDefaults::standardUserDefaults();
        // The defaults outlive the test as well, and the automatic check's test relies on both
        // modes being unset at its start.
        defaults->removeObjectForKey(KXAutomaticProductUpdateMode);
        defaults->removeObjectForKey(KXAutomaticWebcamUpdateMode);
    }

    // Posts a notification as the service would and runs the main loop once, so that the
    // controller has handled it before the caller's checks. An empty object means the updater's
    // own identifier; passing another tests that the notification is ignored.
    void post(const std::string& name, Value userInfo = {}, std::string object = {})
    {
        plat::DistributedNotificationCenter::defaultCenter().postNotificationName(
            name, object.empty() ? updater->uniqueIdentifier() : object, userInfo);
        // A failed assertion leaves this helper but not the calling test, which goes on with its
        // next line.
        ASSERT_TRUE(quortest::runMainPass());
    }

    // Even an empty list goes out as a dictionary here; post() without user info covers the case
    // of none.
    void complete(Dictionary list) { post(kCFUCheckForUpdatesCompletedNotificationName, Value(std::move(list))); }

    static Dictionary listWith(Dictionary productUpdates) { return { { "KXProductUpdates", Value(productUpdates) } }; }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& shown : alerts.shown()) out.push_back(shown.message);
        return out;
    }

    testsupport::TemporaryFolder folder { "quor-updater" };
    TickingPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, std::string>> started;
    std::vector<std::string> local;
    plat::Ref<KXUpdater> updater;
};

TEST_F(Updater, OnlyUpdatesAboveTheRunningBuildAreKept)
{
    // "512.3.7" is long, so the running build is 512.
    EXPECT_EQ(KXUpdater::runningBuildNumber(), 512);
    // The download page is kept as it is, while an update needs a dictionary whose KXVersion,
    // number or text, is above 512. 2^70 and 1.2e21 do not fit in 64 bits and must still count as
    // newer: cut to its low 64 bits, 2^70 would be 0 and be dropped.
    const Dictionary updates {
        { "KXDownloadPage", "https://example.org/get?v=%@" },
        { "Newer", Value(Dictionary { { "KXVersion", 513 } }) },
        { "NewerAsText", Value(Dictionary { { "KXVersion", "600" } }) },
        { "Same", Value(Dictionary { { "KXVersion", 512 } }) },
        { "NoVersion", Value(Dictionary { { "Name", "x" } }) },
        { "NotADictionary", 999 },
        { "Text", Value(Dictionary { { "KXVersion", "abc" } }) },
        { "Array", Value(Dictionary { { "KXVersion", Value(plat::Array { Value(900) }) } }) },
        { "Huge", Value(Dictionary { { "KXVersion", "1180591620717411303424" } }) },
        { "HugeReal", Value(Dictionary { { "KXVersion", 1.2e21 } }) },
    };
    const Dictionary kept = KXUpdater::checkedProductUpdatesDictionary(updates);
    EXPECT_EQ(kept.keys(), (std::vector<std::string> { "Huge", "HugeReal", "KXDownloadPage", "Newer", "NewerAsText" }));

    // The list keeps its other entries; without a newer update the product entry goes.
    const Dictionary list { { "Other", "kept" }, { "KXProductUpdates", Value(updates) } };
    EXPECT_EQ(KXUpdater::checkedDictionary(list)["KXProductUpdates"].asDictionary(), kept);
    EXPECT_EQ(KXUpdater::checkedDictionary(list)["Other"].asString(), "kept");
    // A download page on its own is no update: once Same is dropped, the page does not keep the
    // product entry alive.
    const Dictionary none { { "Other", "kept" },
        { "KXProductUpdates", Value(Dictionary { { "KXDownloadPage", "x" }, { "Same", updates["Same"] } }) } };
    EXPECT_EQ(KXUpdater::checkedDictionary(none), (Dictionary { { "Other", "kept" } }));
    EXPECT_EQ(KXUpdater::checkedDictionary({ { "KXProductUpdates", "a string" } }), Dictionary {});
}

TEST_F(Updater, AManualCheckWithoutNewerUpdatesSaysSo)
{
    // A page without updates, a version equal to the running one, an empty list and an entry of
    // the wrong type are reported as no update, not as a failure.
    const Dictionary lists[] = {
        listWith({ { "KXDownloadPage", "https://example.org/get?v=%@" } }),
        listWith({ { "KXDownloadPage", "https://example.org/get?v=%@" },
            { "B", Value(Dictionary { { "KXVersion", 512 } }) } }),
        {},
        { { "KXProductUpdates", "a string" } },
    };
    for (const Dictionary& list : lists) complete(list);
    post(kCFUCheckForUpdatesCompletedNotificationName); // no user info at all
    // Four lists and the bare notification make five alerts, and the local centre hears of each
    // check too.
    EXPECT_EQ(messages(), std::vector<std::string>(5, "No updates found"));
    EXPECT_EQ(local, std::vector<std::string>(5, kCFUCheckForUpdatesCompletedNotificationName));
    EXPECT_TRUE(opened.empty());
}

TEST_F(Updater, UpdateNowOpensTheDownloadPageWithTheBundleVersion)
{
    // No answer is scripted, and the alert returns as if its first button, Update Now, had been
    // pressed.
    complete(listWith({ { "KXDownloadPage", "https://127.0.0.1:8443/get?v=%@" },
        { "A", Value(Dictionary { { "KXVersion", 513 } }) }, { "B", Value(Dictionary { { "KXVersion", 512 } }) } }));
    ASSERT_EQ(messages(), std::vector<std::string> { "Quorvane update available" });
    EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string> { "Update Now", "Update Later" }));
    // The address gets the whole bundle version, although 512 alone is used to compare builds.
    EXPECT_EQ(opened, std::vector<std::string> { "https://127.0.0.1:8443/get?v=512.3.7" });
    EXPECT_EQ(local, std::vector<std::string> { kCFUCheckForUpdatesCompletedNotificationName });

    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    complete(listWith(
        { { "KXDownloadPage", "https://example.org/%@" }, { "A", Value(Dictionary { { "KXVersion", 513 } }) } }));
    EXPECT_EQ(opened.size(), 1u) << "Update Later opens nothing";
}

TEST_F(Updater, TheDownloadPageMustBeAWebAddressWithOneVersionPlaceholder)
{
    struct Case {
        Value format;
        std::string version;
        std::string address;
    };
    // An empty address means the format was refused. It needs an http or https scheme, in upper or
    // lower case, and exactly one %@; %% is allowed and gives one percent sign. The version is
    // escaped, so a slash becomes %2F and a question mark %3F and neither can alter the address's
    // structure. In the row with a bare %@ the scheme would come from the version, which does not
    // count.
    const Case cases[] = {
        { "https://h/get?v=%@", "512.3.7", "https://h/get?v=512.3.7" },
        { "HTTP://h/%@?p=100%%", "5-b", "HTTP://h/5-b?p=100%" },
        { "https://h/%@", "5 0/../x?y", "https://h/5%200%2F..%2Fx%3Fy" },
        { "https://h/%@%@%n", "1", "" },
        { "https://h/%@%@", "1", "" },
        { "https://h/%s", "1", "" },
        { "https://h/%@%d", "1", "" },
        { "https://h/get", "1", "" },
        { "https://h/%", "1", "" },
        { "javascript:alert(%@)", "1", "" },
        { "file:///tmp/%@", "1", "" },
        { "smb://host/%@", "1", "" },
        { "%@", "https://evil", "" },
        { 7, "1", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KXUpdater::downloadPageAddress(c.format, c.version), c.address) << plat::describeValue(c.format);

    // Bad pages in a list still show the panel, and open nothing.
    for (const Value& page : { Value(7), Value("https://h/%@%@%n"), Value("file:///%@"), Value("https://h/%s") })
        complete(listWith({ { "KXDownloadPage", page }, { "A", Value(Dictionary { { "KXVersion", 513 } }) } }));
    EXPECT_EQ(messages(), std::vector<std::string>(4, "Quorvane update available"));
    // The unscripted answer is Update Now again, so nothing opened means that the pages were
    // refused, not that the button went unused.
    EXPECT_TRUE(opened.empty());
}

TEST_F(Updater, TheAutomaticCheckRunsOncePerProcessAndOnlyWhenAsked)
{
    auto* defaults = plat::UserDefaults::standardUserDefaults();
    updater->automaticCheckForUpdates(); // both modes unset
    ASSERT_TRUE(quortest::runMainPass());
    // With both modes unset the call leaves no mark, so a mode set later still gets its run.
    EXPECT_FALSE(KXUpdater::automaticCheckHasRun());

    // Only the webcam mode: the run is marked, no product check starts.
    defaults->setIntegerForKey(1, KXAutomaticWebcamUpdateMode);
    updater->automaticCheckForUpdates();
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_TRUE(KXUpdater::automaticCheckHasRun());
    EXPECT_FALSE(updater->isInAutoUpdate());
    EXPECT_TRUE(started.empty());

    // A later manual check runs and shows its alerts as usual.
    updater->checkForUpdates();
    ASSERT_TRUE(quortest::runMainPass());
    ASSERT_EQ(started.size(), 1u);
    // The starter gets the address from the plist and the identifier that later notifications must
    // carry.
    EXPECT_EQ(
        started[0], std::make_pair(std::string("https://updates.invalid/list.plist"), updater->uniqueIdentifier()));
    // Cancel, because Retry would start another check and upset the count of started below.
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    post(kCFUCheckForUpdatesFailedNotificationName);
    EXPECT_EQ(messages(), std::vector<std::string> { "Update search failed" });

    // With the product mode set, the check runs once per process.
    KXUpdater::resetAutomaticCheckForTesting();
    defaults->setIntegerForKey(1, KXAutomaticProductUpdateMode);
    updater->automaticCheckForUpdates();
    // The second call adds nothing: started goes from 1, the manual check, to 2.
    updater->automaticCheckForUpdates();
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(started.size(), 2u);
    // No outcome has been posted yet, so the automatic check still counts as under way.
    EXPECT_TRUE(updater->isInAutoUpdate());
}

TEST_F(Updater, AnAutomaticCheckStaysSilentUnlessItFindsUpdates)
{
    plat::UserDefaults::standardUserDefaults()->setIntegerForKey(1, KXAutomaticProductUpdateMode);
    updater->automaticCheckForUpdates();
    post(kCFUCheckForUpdatesFailedNotificationName);
    // A failure ends the automatic state, as the completed check below does; a later manual check
    // can then show its alerts.
    EXPECT_FALSE(updater->isInAutoUpdate());
    KXUpdater::resetAutomaticCheckForTesting();
    updater->automaticCheckForUpdates();
    complete(listWith({ { "KXDownloadPage", "https://h/%@" } }));
    EXPECT_FALSE(updater->isInAutoUpdate());
    EXPECT_TRUE(alerts.shown().empty());
    // The silence concerns alerts: both outcomes still reach the local centre. The automatic check
    // sends no started notification there, whereas a retry after a failed manual check does.
    EXPECT_EQ(local,
        (std::vector<std::string> {
            kCFUCheckForUpdatesFailedNotificationName, kCFUCheckForUpdatesCompletedNotificationName }));
}

TEST_F(Updater, TickingDontShowAgainTurnsTheAutomaticCheckOffWhateverTheButton)
{
    auto* defaults = plat::UserDefaults::standardUserDefaults();
    const Dictionary list
        = listWith({ { "KXDownloadPage", "https://h/%@" }, { "A", Value(Dictionary { { "KXVersion", 600 } }) } });
    for (int answer : { KXAlert::FirstButtonReturn, KXAlert::SecondButtonReturn }) {
        for (bool tick : { false, true }) {
            SCOPED_TRACE(testing::Message() << "answer " << answer << ", tick " << tick);
            // Set anew in each round, since a round with the tick leaves it at 0.
            defaults->setIntegerForKey(1, KXAutomaticProductUpdateMode);
            KXUpdater::resetAutomaticCheckForTesting();
            updater->automaticCheckForUpdates();
            alerts.tick = tick;
            alerts.scriptModalAnswers({ answer });
            complete(list);
            EXPECT_EQ(defaults->integerForKey(KXAutomaticProductUpdateMode), tick ? 0 : 1);
        }
    }
    // Update Now was pressed twice, with and without the tick. This is checked before the manual
    // panel below, whose unscripted answer may open the page again.
    EXPECT_EQ(opened.size(), 2u);
    // A manual check's panel has no check box.
    alerts.tick = true;
    defaults->setIntegerForKey(1, KXAutomaticProductUpdateMode);
    complete(list);
    EXPECT_EQ(defaults->integerForKey(KXAutomaticProductUpdateMode), 1);
}

TEST_F(Updater, RetryAfterAFailedManualCheckChecksAgain)
{
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn, KXAlert::SecondButtonReturn });
    post(kCFUCheckForUpdatesFailedNotificationName);
    // The retry starts on a later turn of the main loop, so the test waits for it instead of
    // looking at once.
    ASSERT_TRUE(quortest::runMainUntil([&] { return started.size() == 1; }));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string> { "Retry", "Cancel" }));
    EXPECT_EQ(local,
        (std::vector<std::string> {
            kCFUCheckForUpdatesFailedNotificationName, kCFUCheckForUpdatesStartedNotificationName }));
    post(kCFUCheckForUpdatesFailedNotificationName); // Cancel
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(started.size(), 1u);
    post(kCFUCheckForUpdatesTerminatedNotificationName);
    EXPECT_EQ(local.back(), kCFUCheckForUpdatesTerminatedNotificationName);
}

TEST_F(Updater, NotificationsAboutAnotherIdentifierAreIgnored)
{
    // Begins with the same base as the updater's own identifier, so comparing that prefix would
    // not be enough to turn it away.
    const std::string other = std::string(KXUpdatesUniqueIdentifierBase) + " someone else";
    const Dictionary list
        = listWith({ { "KXDownloadPage", "https://h/%@" }, { "A", Value(Dictionary { { "KXVersion", 600 } }) } });
    post(kCFUCheckForUpdatesCompletedNotificationName, Value(list), other);
    post(kCFUCheckForUpdatesFailedNotificationName, {}, other);
    post(kCFUCheckForUpdatesTerminatedNotificationName, {}, other);
    post("WCDPCheckForUpdatesCompletedUpdatePresentNotification", {}, other);
    post("WCDPUpdateFailedNotification", {}, other);
    post("WCDPUpdateProgressNotification",
        Value(Dictionary { { "WCDPExpectedContentLength", 10 }, { "WCDPReceivedContentLength", 5 } }), other);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(local.empty());
    EXPECT_TRUE(opened.empty());
    // The text field comes with the progress panel, so null shows that the progress notification
    // opened none.
    EXPECT_EQ(updater->webCamStatusTextField(), nullptr);
    EXPECT_EQ(updater->uniqueIdentifier().rfind(std::string(KXUpdatesUniqueIdentifierBase) + " ", 0), 0u);
}

TEST_F(Updater, TheProgressTextEstimatesTheRemainingTime)
{
    struct Case {
        uint32_t received, expected;
        double elapsed;
        const char* text;
    };
    // With half received, as much time is left as has passed: 30 seconds are under a minute, and
    // 90 are 1.5 minutes, rounded to 2. A megabyte is 1048576 bytes here. One byte in 1e9 seconds
    // would leave about 7e16 minutes, which is capped at 2147483647, the largest signed 32-bit
    // integer. With nothing received there is no rate to estimate from, so the text is empty.
    const Case cases[] = {
        { 5242880, 10485760, 30, "5.00 MB of 10.00 MB - Less than a minute" },
        { 5242880, 10485760, 90, "5.00 MB of 10.00 MB - About 2 minutes" },
        { 5242880, 10485760, 60, "5.00 MB of 10.00 MB - About 1 minute" },
        { 5242880, 10485760, 150, "5.00 MB of 10.00 MB - About 2 minutes" }, // 2.5 rounds to even
        { 5242880, 10485760, 210, "5.00 MB of 10.00 MB - About 4 minutes" }, // 3.5 too
        { 1, 4294967295u, 1e9, "0.00 MB of 4096.00 MB - About 2147483647 minutes" },
        { 0, 10485760, 30, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KXUpdater::webCamProgressText(c.received, c.expected, c.elapsed), c.text) << c.elapsed;
}

TEST_F(Updater, TheWebcamPanelFollowsTheServiceAndTheOutcomeIsReported)
{
    // The test moves time itself with advanceBy(), so the estimate does not depend on how fast it
    // runs.
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false);
    plat::Clock::setShared(clock);
    post("WCDPCheckForUpdatesCompletedUpdatePresentNotification", Value(Dictionary { { "WCDPUpdateSize", "12 MB" } }));
    ASSERT_EQ(messages(), std::vector<std::string> { "A new update is available" });
    EXPECT_NE(alerts.shown()[0].informative.find("The size of the download is 12 MB."), std::string::npos);
    // The update starts on a later turn (what reaches the service is the webcam tests' part).
    ASSERT_TRUE(quortest::runMainUntil([&] { return updater->webCamStatusTextField() != nullptr; }));
    EXPECT_EQ(updater->webCamStatusTextField()->text(), "Preparing to download...");
    EXPECT_TRUE(updater->webCamProgressBar()->isIndeterminate());

    auto progress = [&](int received, int expected) {
        post("WCDPUpdateProgressNotification",
            Value(Dictionary { { "WCDPExpectedContentLength", expected }, { "WCDPReceivedContentLength", received } }));
    };
    progress(0, 10485760);
    EXPECT_EQ(updater->webCamStatusTextField()->text(), "Downloading data...");
    EXPECT_EQ(updater->webCamProgressTextField()->text(), "") << "no estimate before the first byte";
    EXPECT_FALSE(updater->webCamProgressBar()->isIndeterminate());
    // 90 seconds for the first half leave 90 for the second: 1.5 minutes, shown as 2.
    clock->advanceBy(90);
    progress(5242880, 10485760);
    EXPECT_EQ(updater->webCamProgressTextField()->text(), "5.00 MB of 10.00 MB - About 2 minutes");
    EXPECT_EQ(updater->webCamProgressBar()->maxValue(), 10485760);
    EXPECT_EQ(updater->webCamProgressBar()->doubleValue(), 5242880);
    // With all bytes received the byte counts no longer measure the work left, so the bar becomes
    // indeterminate again and the text drops its megabytes.
    progress(10485760, 10485760);
    EXPECT_EQ(updater->webCamStatusTextField()->text(), "Updating...");
    EXPECT_EQ(updater->webCamProgressTextField()->text(), "Less than a minute");
    EXPECT_TRUE(updater->webCamProgressBar()->isIndeterminate());

    // A failure offers Try Again, which starts over; success is reported.
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    post("WCDPUpdateFailedNotification");
    // The status last read "Updating...", so the return of the first text shows that the update
    // started over.
    ASSERT_TRUE(
        quortest::runMainUntil([&] { return updater->webCamStatusTextField()->text() == "Preparing to download..."; }));
    post("WCDPUpdateCompletedNotification");
    EXPECT_EQ(messages(),
        (std::vector<std::string> { "A new update is available", "Cannot update Webcam database",
            "Webcam database was updated successfully" }));

    // Without a size the offer has the general text; Update Later starts nothing.
    updater->webCamStatusTextField()->setText("unchanged");
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    post("WCDPCheckForUpdatesCompletedUpdatePresentNotification");
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(alerts.shown().back().informative,
        "There is an update available from Software Velmora that you can download for this edition of Lenswell.");
    EXPECT_EQ(updater->webCamStatusTextField()->text(), "unchanged");
}

} // namespace
