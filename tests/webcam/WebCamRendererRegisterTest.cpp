// The webcam renderer register: one renderer per camera shared by its users, each told of
// refreshes at its own rate, the stop 30 s after the last user, and the camera's validity as the
// service reports it (through the fake service, and straight from hostile notices).
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/media/KXWebCamRendererRegister.h"
#include "deckcore/media/KXWebPageRenderer.h"
#include "deckcore/util/errors/KXArchivedError.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "tests/webcam/FakeWebCamService.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using plat::Dictionary;
using plat::Value;

// A loopback address. No test waits for the page to load: each reports the end of a load itself
// through pageDidFinishLoading.
constexpr const char* kURL = "http://127.0.0.1:9/cam.html";

// Runs the main run loop in virtual time up to `seconds` after the clock's present.
void runFor(double seconds)
{
    // The end is reckoned from whichever clock is in force, so a test has to put its ScopedClock
    // in place first; otherwise these seconds would be counted on the real clock.
    plat::RunLoop::main()->runUntilDate(plat::Date { plat::Clock::now().sinceReferenceDate + seconds });
}

// Records what the register sends out: refresh notices by user, validity notices by camera, and
// alerts through a scripted presenter. The virtual clock is only prepared here. Tests about timing
// install it themselves with a ScopedClock, while those that talk to the service process leave it
// out and wait in real time.
class WebCamRendererRegister : public webcamtest::FakeServiceFixture {
protected:
    void SetUp() override
    {
        // Comes first because it sets the main bundle, whose Info.plist decides whether validation
        // is skipped.
        FakeServiceFixture::SetUp();
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& n) {
                // The notice's object is the user being told, so each user gets its own list of
                // times, in the order of arrival.
                refreshes[n.object()].push_back(plat::Clock::now().sinceReferenceDate);
                EXPECT_EQ(n.userInfo()[KXWebCamIDKey].asString(), "cam");
            },
            KXWebCamDidRefreshNotification);
        // With no object named, notices about every camera arrive. The object of such a notice is
        // the camera's identifier, which is what gets recorded.
        plat::DistributedNotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::DistributedNotification& n) { validityNotices.push_back(n.object); },
            std::string(KXWebCamValidityStateDidChangeNotification), std::nullopt);
        // Alerts now go to the fixture's presenter, which lets a test count them. The one replaced
        // is kept for TearDown.
        previousPresenter = KXAlert::setPresenter(&alerts);
    }
    void TearDown() override
    {
        // The register goes first, while the observers and the main bundle are still in place; the
        // base class takes the bundle away last.
        reg = nullptr;
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
        // The presenter in use is a member of this fixture, so it has to be replaced before the
        // fixture is destroyed, or later alerts would go to a dead object.
        KXAlert::setPresenter(previousPresenter);
        FakeServiceFixture::TearDown();
    }

    // Registers for camera "cam" throughout, which is the identifier the refresh observer expects
    // in each notice. The result is a plain pointer; a test that needs the renderer for longer
    // takes a Ref to it.
    KXWebPageRenderer* registerUser(KXWeaklyReferencedObject* user, float rate, const std::string& url = kURL)
    {
        return reg->registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser(
            "cam", url, plat::Size { 640, 480 }, rate, user);
    }

    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 100 });
    plat::Ref<KXWebCamRendererRegister> reg = plat::make<KXWebCamRendererRegister>();
    // The keys are addresses only and keep no user alive. A new user could get the address of one
    // already gone.
    std::map<const plat::Object*, std::vector<double>> refreshes;
    std::vector<std::string> validityNotices;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

TEST_F(WebCamRendererRegister, UsersShareOneRendererAndAreToldAtTheirOwnRates)
{
    plat::ScopedClock use(clock);
    auto slow = plat::make<KXWeaklyReferencedObject>();
    auto fast = plat::make<KXWeaklyReferencedObject>();
    KXWebPageRenderer* renderer = registerUser(slow.get(), 5);
    ASSERT_TRUE(renderer);
    // The camera's identifier decides which renderer is shared; the differing address of the
    // second user is ignored.
    EXPECT_EQ(registerUser(fast.get(), 2, "http://127.0.0.1:9/other.html"), renderer);
    EXPECT_EQ(renderer->url(), kURL) << "the first registration's page";
    // A rate is the number of seconds between refreshes, so the shared renderer takes the smallest
    // one asked for: of 5 and 2, that is 2.
    EXPECT_EQ(renderer->refreshRate(), 2);
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);

    // Nobody is told before the page refreshed.
    runFor(3);
    // An empty map means that no notice came at all. This works only as long as the test has not
    // indexed the map, since operator[] adds an empty list for a missing user.
    EXPECT_TRUE(refreshes.empty());
    renderer->pageDidFinishLoading();
    const double loaded = plat::Clock::now().sinceReferenceDate;
    // If the first notice comes at t, between 0 and 0.25 s, the slow user is told at t, t + 5 and
    // t + 10, and the fast one at t, t + 2 and so on to t + 10. Stopping at 11.9 keeps out t + 12,
    // which gives 3 and 6 notices.
    runFor(11.9);
    // Asked every 0.25 s until the first refresh, then at each user's own interval.
    const std::vector<double>& slowTimes = refreshes[slow.get()];
    // Looking up one user may insert an entry, but a std::map leaves references to its other
    // entries valid. Both references end with the clear further down.
    const std::vector<double>& fastTimes = refreshes[fast.get()];
    ASSERT_EQ(slowTimes.size(), 3u);
    ASSERT_EQ(fastTimes.size(), 6u);
    EXPECT_LE(slowTimes[0] - loaded, 0.25);
    EXPECT_LE(fastTimes[0] - loaded, 0.25);
    for (size_t i = 1; i < slowTimes.size(); ++i) EXPECT_DOUBLE_EQ(slowTimes[i] - slowTimes[i - 1], 5);
    for (size_t i = 1; i < fastTimes.size(); ++i) EXPECT_DOUBLE_EQ(fastTimes[i] - fastTimes[i - 1], 2);

    // A reload: nobody is told until the reloaded page refreshed.
    refreshes.clear();
    reg->reloadWebCamWithID("cam");
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);
    // 6 s is longer than either user's interval, so without the reload both would have been told
    // by now.
    runFor(6);
    EXPECT_TRUE(refreshes.empty());
    renderer->pageDidFinishLoading();
    // Long enough for one 0.25 s poll and shorter than the fast user's 2 s, so each user is told
    // exactly once.
    runFor(0.3);
    EXPECT_EQ(refreshes[slow.get()].size(), 1u);
    EXPECT_EQ(refreshes[fast.get()].size(), 1u);

    // The fast user leaves: the renderer slows down to the one left.
    reg->unregisterWebPageRendererUser(renderer, fast.get());
    EXPECT_EQ(renderer->refreshRate(), 2) << "rates are recomputed when a rate is set";
    // Setting the remaining user's rate, though it is the same 5 as before, makes the register
    // work out the shared rate anew from the users left.
    reg->setNewRefreshRateUserWebPageRendererWithCamID(5, slow.get(), "cam");
    EXPECT_EQ(renderer->refreshRate(), 5);
    reg->unregisterWebPageRendererUser(renderer, slow.get());
}

TEST_F(WebCamRendererRegister, TheRendererStopsThirtySecondsAfterItsLastUserAndStartsAgain)
{
    plat::ScopedClock use(clock);
    auto first = plat::make<KXWeaklyReferencedObject>();
    // Held by a Ref so that its state can still be read after the register has let its users go.
    plat::Ref<KXWebPageRenderer> renderer = registerUser(first.get(), 5);
    ASSERT_TRUE(renderer);
    reg->unregisterWebPageRendererUser(renderer.get(), first.get());
    // Unregistering the last user stops nothing yet; it only schedules the stop.
    EXPECT_TRUE(reg->hasScheduledRemovalForWebCamWithID("cam"));

    // Back within 10 s: the stop is called off.
    runFor(10);
    auto second = plat::make<KXWeaklyReferencedObject>();
    EXPECT_EQ(registerUser(second.get(), 5), renderer.get());
    EXPECT_FALSE(reg->hasScheduledRemovalForWebCamWithID("cam"));
    // This is 50 s after the first user left, 20 s past the moment the stop was due, so a renderer
    // still in Loading shows that it was really cancelled.
    runFor(40);
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);

    // The last user goes away without unregistering: 30 s later the renderer stops, and stays.
    second = nullptr;
    // The count is right at once, with no turn of the run loop, although nobody unregistered: the
    // user's release alone took it off the list.
    EXPECT_EQ(reg->userCountForWebCamWithID("cam"), 0u);
    // 29 s and then 2 s more put the two checks on either side of the 30 s limit.
    runFor(29);
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);
    runFor(2);
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Stopped);
    auto third = plat::make<KXWeaklyReferencedObject>();
    // The stopped renderer was kept for its camera: the next user gets the same object, and
    // registering starts it again.
    EXPECT_EQ(registerUser(third.get(), 5), renderer.get());
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);
    reg->unregisterWebPageRendererUser(renderer.get(), third.get());
}

TEST_F(WebCamRendererRegister, AUserRegisteredTwiceLeavesNoRecordBehindWhenItGoes)
{
    plat::ScopedClock use(clock);
    auto user = plat::make<KXWeaklyReferencedObject>();
    KXWebPageRenderer* renderer = registerUser(user.get(), 1);
    // Registrations are not merged: the same user counts twice, and both records have to go when
    // it is freed.
    ASSERT_EQ(registerUser(user.get(), 1), renderer);
    EXPECT_EQ(reg->userCountForWebCamWithID("cam"), 2u);
    // With the load finished a refresh is due, so a record left behind would really post in the
    // run below. The user is freed before the run loop turns, so no rightful notice can arrive
    // first.
    renderer->pageDidFinishLoading();
    user = nullptr;
    EXPECT_EQ(reg->userCountForWebCamWithID("cam"), 0u);
    // A record left behind would post the freed user as the notice's object.
    runFor(5);
    EXPECT_TRUE(refreshes.empty());
}

TEST_F(WebCamRendererRegister, NoCameraNoUserOrNoUsableAddressGivesNoRenderer)
{
    auto user = plat::make<KXWeaklyReferencedObject>();
    // Each of the three calls spoils one argument: an empty camera identifier, no user, and text
    // that is no address.
    EXPECT_FALSE(reg->registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser("", kURL, {}, 5, user.get()));
    EXPECT_FALSE(reg->registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser("cam", kURL, {}, 5, nullptr));
    EXPECT_FALSE(
        reg->registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser("cam", "not a url", {}, 5, user.get()));
    // The last refused call named a good camera and a good user, and even that left no
    // registration behind.
    EXPECT_EQ(reg->userCountForWebCamWithID("cam"), 0u);
    EXPECT_EQ(reg->validityStateForWebCamWithID(""), KXWebCamValidityUndetermined);
}

TEST_F(WebCamRendererRegister, TheServicesAnswerIsStoredWithTheRegionFromTheBottomLeft)
{
    // The notice the fake is to post when it is asked about "cam-1", in the form of the real
    // answer: sizes and regions travel as text.
    startService({ { "notices",
        Value(Dictionary { { "cam-1",
            Value(Dictionary { { "name", WCDPWebCamIsValidNotification },
                { "userInfo",
                    Value(Dictionary {
                        { "PageSize", "{640, 480}" }, { "ClipRect", "{{0, 0}, {320, 240}}" } }) } }) } }) } });
    // Returns without waiting for the service, so the state is still undetermined on the next
    // line.
    reg->validateWebCamWithIDPageSizeClipRect("cam-1", {}, {});
    EXPECT_EQ(reg->validityStateForWebCamWithID("cam-1"), KXWebCamValidityUndetermined);
    // The answer is a distributed notification and needs the main run loop to be delivered, so
    // this wait runs the loop instead of merely sleeping.
    ASSERT_TRUE(quortest::runMainUntil([&] { return reg->validityStateForWebCamWithID("cam-1") != 0; }));
    EXPECT_EQ(reg->validityStateForWebCamWithID("cam-1"), KXWebCamValidityValid);
    EXPECT_EQ(reg->pageSizeForWebCamWithID("cam-1"), (plat::Size { 640, 480 }));
    // The service gives the region from the top, the register stores it from the bottom: y = 480 -
    // 0 - 240 = 240, with x and the size unchanged.
    EXPECT_EQ(reg->clipRectForWebCamWithID("cam-1"), (plat::Rect { { 0, 240 }, { 320, 240 } }));
    EXPECT_EQ(validityNotices, (std::vector<std::string> { "cam-1", "cam-1" })) << "at the question and at the answer";
}

TEST_F(WebCamRendererRegister, SkippingValidationTakesUsableValuesAndAsksTheServiceOtherwise)
{
    // Written before the first validation, which is when the setting matters. The stream is a
    // temporary, so the file is closed and complete at the end of the statement.
    std::ofstream(folder.path / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>KXWebCamRendererSkipValidation</key><true/></dict></plist>";
    startService({});
    reg->validateWebCamWithIDPageSizeClipRect("cam-2", { 640, 480 }, { { 10, 20 }, { 100, 50 } });
    EXPECT_EQ(reg->validityStateForWebCamWithID("cam-2"), KXWebCamValidityValid);
    // Values given by the caller are taken as they are. Had the region been flipped like a service
    // answer, its y would be 480 - 20 - 50 = 410.
    EXPECT_EQ(reg->clipRectForWebCamWithID("cam-2"), (plat::Rect { { 10, 20 }, { 100, 50 } }));
    // A width of 0 makes the page size unusable, so even with validation skipped the service has
    // to be asked.
    reg->validateWebCamWithIDPageSizeClipRect("cam-3", { 0, 480 }, { { 10, 20 }, { 100, 50 } });
    ASSERT_TRUE(waitForMessages(1));
    const auto messages = received();
    // Had the first camera been asked about too, its message would have come earlier and would
    // stand at index 0.
    ASSERT_EQ(messages.size(), 1u) << "only the camera without a usable size was asked about";
    EXPECT_EQ(messages[0].second.find("webCam")->asString(), "cam-3");
}

TEST_F(WebCamRendererRegister, UnusableAnswersMarkTheCameraInvalidAndOnlyWorthyErrorsAreShown)
{
    // Packs a service error the way an invalid notice carries it: archived as data under
    // "ErrorData".
    auto errorData = [](int64_t code) {
        return Value(KXArchivedError::archiveDataWithError(plat::Error(KXWebCamDataProviderErrorDomain, code)));
    };
    // The text in `what` serves twice, as the label in failure messages and as the camera
    // identifier. Each case thus starts with a camera the register has not seen, and no state
    // carries over from the case before.
    struct Case {
        const char* what;
        const char* name;
        Value userInfo;
        KXWebCamValidity validity;
        size_t alerts;
    };
    // A valid notice counts only if both texts parse and the region has no negative size;
    // otherwise the camera becomes invalid without an alert. Of the invalid notices only the one
    // with a readable error of code 590030 shows an alert: 590029 and 590026 stay silent, as do
    // garbage data and a code sent as text.
    const Case cases[] = {
        { "usable", WCDPWebCamIsValidNotification,
            Value(Dictionary { { "PageSize", "{640, 480}" }, { "ClipRect", "{{0, 0}, {320, 240}}" } }),
            KXWebCamValidityValid, 0 },
        { "no user info", WCDPWebCamIsValidNotification, Value(), KXWebCamValidityInvalid, 0 },
        { "size not text", WCDPWebCamIsValidNotification,
            Value(Dictionary { { "PageSize", 640 }, { "ClipRect", "{{0, 0}, {320, 240}}" } }), KXWebCamValidityInvalid,
            0 },
        { "unparsable size", WCDPWebCamIsValidNotification,
            Value(Dictionary { { "PageSize", "{640, x}" }, { "ClipRect", "{{0, 0}, {320, 240}}" } }),
            KXWebCamValidityInvalid, 0 },
        { "unparsable region", WCDPWebCamIsValidNotification,
            Value(Dictionary { { "PageSize", "{640, 480}" }, { "ClipRect", "{{0, 0}, {320}}" } }),
            KXWebCamValidityInvalid, 0 },
        { "negative region", WCDPWebCamIsValidNotification,
            Value(Dictionary { { "PageSize", "{640, 480}" }, { "ClipRect", "{{0, 0}, {-320, 240}}" } }),
            KXWebCamValidityInvalid, 0 },
        { "invalid, no error", WCDPWebCamIsInvalidNotification, Value(), KXWebCamValidityInvalid, 0 },
        { "invalid, 590029", WCDPWebCamIsInvalidNotification, Value(Dictionary { { "ErrorData", errorData(590029) } }),
            KXWebCamValidityInvalid, 0 },
        { "invalid, 590026", WCDPWebCamIsInvalidNotification, Value(Dictionary { { "ErrorData", errorData(590026) } }),
            KXWebCamValidityInvalid, 0 },
        { "invalid, 590030", WCDPWebCamIsInvalidNotification, Value(Dictionary { { "ErrorData", errorData(590030) } }),
            KXWebCamValidityInvalid, 1 },
        { "invalid, garbage error", WCDPWebCamIsInvalidNotification,
            Value(Dictionary { { "ErrorData", Value(plat::Data(std::string_view("bplist00 garbage"))) } }),
            KXWebCamValidityInvalid, 0 },
        { "invalid, error not data", WCDPWebCamIsInvalidNotification, Value(Dictionary { { "ErrorData", "590030" } }),
            KXWebCamValidityInvalid, 0 },
    };
    for (const Case& c : cases) {
        // The presenter's list grows through the whole loop, so each case is judged by the
        // difference.
        const size_t shownBefore = alerts.shown().size();
        // The notice is posted within the process, and its effect is checked on the next line
        // without running the loop: the register has to act during the post.
        plat::DistributedNotificationCenter::defaultCenter().postNotificationName(c.name, c.what, c.userInfo);
        EXPECT_EQ(reg->validityStateForWebCamWithID(c.what), c.validity) << c.what;
        EXPECT_EQ(alerts.shown().size() - shownBefore, c.alerts) << c.what;
    }
}

} // namespace
