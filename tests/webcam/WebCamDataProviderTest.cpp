// The client of the webcam database service against the fake service: what reaches it, what
// comes back, the service started from the bundle, and every way of not reaching it.
#include "deckcore/app/KXUpdater.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/Clock.h"
#include "tests/webcam/FakeWebCamService.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using plat::Dictionary;
using plat::Value;
using webcamtest::FakeServiceFixture;

// Each test gets a provider of its own, made with the fixture object and therefore before SetUp
// sets the test bundle as the main bundle. The tests then decide whether a service is there: none,
// one started directly, or one that only the bundle's service file can start.
class WebCamDataProvider : public FakeServiceFixture {
protected:
    plat::Ref<KXWebCamDataProvider> provider = plat::make<KXWebCamDataProvider>();
};

// Wraps a value as the script entry of a successful reply. The other form used here is an "error"
// entry with a domain and a code, which makes the fake refuse the request.
Dictionary answerOf(Value answer) { return { { "answer", std::move(answer) } }; }

TEST_F(WebCamDataProvider, WithoutAServiceRequestsFailWith590035AndNothingWaits)
{
    // A virtual clock shows that nothing waited for a service to come up.
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 5000 });
    // From here to the end of the test the clock reads 5000 and moves only when something waits on
    // it, so an unchanged reading at the end covers every call in between.
    plat::ScopedClock use(clock);
    plat::Error error;
    EXPECT_TRUE(provider->attributesForWebCamError({ Value("name") }, "cam", &error).isNull());
    EXPECT_EQ(error.domain, KXWebCamDataProviderErrorDomain);
    EXPECT_EQ(error.code, 590035);

    // Code 7 is a marker: the request with no attributes must return before it touches the
    // caller's error, where a failed lookup would have put 590035.
    plat::Error untouched(KXSpecificErrorDomain, 7);
    EXPECT_TRUE(provider->attributesForWebCamError({}, "cam", &untouched).isNull()) << "an empty list asks nothing";
    EXPECT_EQ(untouched.code, 7);
    EXPECT_FALSE(provider->isWebCamCategoryExpandableError(Value("Beaches"), &error));
    EXPECT_EQ(error.code, 590035);
    provider->update("caller"); // dropped without a trace
    EXPECT_EQ(plat::Clock::now().sinceReferenceDate, 5000);
    EXPECT_EQ(KXWebCamDataProvider::safariApplicationVersion(), 0);
}

TEST_F(WebCamDataProvider, ARunningServiceGetsEveryMessageWithItsArgumentsAndNothingIsStarted)
{
    // The bundle has a service file that could be started, so the missing marker file at the end
    // proves that the running instance was used, and not merely that there was nothing to start.
    installServiceFile({}); // would note its start
    // The script is keyed by message member. Three members get an "answer" and the fourth an
    // "error"; the same names come back in the log below.
    startService({ { "answers",
        Value(Dictionary {
            { "WebCamAttributesApplication", Value(answerOf(Value(Dictionary { { "name", "Harbour" } }))) },
            { "IsCategoryExpandableApplication", Value(answerOf(Value(true))) },
            { "DatabaseVersion", Value(answerOf(Value(42))) },
            { "ChildrenOfCategoryApplication",
                Value(Dictionary { { "error",
                    Value(Dictionary {
                        { "domain", KXWebCamDataProviderErrorDomain }, { "code", 590031 } }) } }) } }) } });

    // Set before the first request, because it travels as the "application" argument of messages 0
    // and 8 below.
    provider->setApplicationIdentifier("org.quorvane.player");
    plat::Error error;
    EXPECT_EQ(provider->attributesForWebCamError({ Value("name") }, "cam-7", &error)["name"].asString(), "Harbour");
    EXPECT_TRUE(provider->isWebCamCategoryExpandableError(Value("Beaches"), &error));
    EXPECT_EQ(provider->databaseVersionError(&error).asInt(), 42);
    // The three requests above share this error object, so it has to be checked before the next
    // request fails and fills it.
    EXPECT_TRUE(error.domain.empty()) << "no error on success";
    // The service's own error comes back as it is, with no answer.
    EXPECT_TRUE(provider->childrenOfWebCamCategoryError(Value("Beaches"), &error).isNull());
    EXPECT_EQ(error.code, 590031);

    provider->checkForUpdates("u1");
    provider->terminateUpdatesChecking("u1");
    provider->update("u1");
    provider->terminateUpdate("u1");
    provider->validateClipForWebCam("cam-7");
    // The last five calls give the test no result to wait for, so the log is polled until it holds
    // the 4 requests and these 5 messages.
    ASSERT_TRUE(waitForMessages(9));
    const auto messages = received();
    const std::vector<std::string> expectedMembers { "WebCamAttributesApplication", "IsCategoryExpandableApplication",
        "DatabaseVersion", "ChildrenOfCategoryApplication", "CheckForUpdates", "TerminateUpdatesChecking", "Update",
        "TerminateUpdate", "ValidateClipRectForWebCamApplication" };
    std::vector<std::string> members;
    for (const auto& message : messages) members.push_back(message.first);
    // Compares order as well as content. It must stop the test on a difference, since the checks
    // below index messages 0, 6 and 8 directly.
    ASSERT_EQ(members, expectedMembers);
    EXPECT_EQ(Value(messages[0].second),
        Value(Dictionary { { "webCam", "cam-7" }, { "attributes", Value(plat::Array { Value("name") }) },
            { "application", "org.quorvane.player" } }));
    // Message 6 is "Update": it carries the caller alone, without the application identifier.
    EXPECT_EQ(Value(messages[6].second), Value(Dictionary { { "caller", "u1" } }));
    EXPECT_EQ(Value(messages[8].second),
        Value(Dictionary { { "webCam", "cam-7" }, { "application", "org.quorvane.player" } }));
    EXPECT_FALSE(std::filesystem::exists(startedMarker()));
}

TEST_F(WebCamDataProvider, AServiceThatIsNotRunningIsStartedFromTheBundle)
{
    // No instance is started here, so the first request can only succeed by running the bundle's
    // service file.
    installServiceFile(
        { { "answers", Value(Dictionary { { "DatabaseVersion", Value(answerOf(Value("2024.1"))) } }) } });
    plat::Error error;
    EXPECT_EQ(provider->databaseVersionError(&error).asString(), "2024.1");
    EXPECT_TRUE(error.domain.empty());
    // The service file appends to the marker, so its text counts the starts: a second one would
    // leave "started" there twice.
    EXPECT_EQ(webcamtest::readText(startedMarker()), "started\n");
    // The next request finds it running.
    EXPECT_EQ(provider->databaseVersionError(&error).asString(), "2024.1");
    EXPECT_EQ(webcamtest::readText(startedMarker()), "started\n");
}

TEST_F(WebCamDataProvider, AServiceThatNeverRegistersIsStoppedAfterTenSeconds)
{
    // The process runs but is scripted not to take its name, so the provider's lookups go on
    // finding nothing until it gives up.
    installServiceFile({ { "register", false } });
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock use(clock);
    plat::Error error;
    EXPECT_TRUE(provider->databaseVersionError(&error).isNull());
    EXPECT_EQ(error.code, 590035);
    const double waited = plat::Clock::now().sinceReferenceDate - 1000;
    // The clock starts at 1000 and the deadline is 1010. With waits of 0.5 s the provider may
    // notice the deadline up to one slice late, hence 10 to 10.5; the 1e-9 absorbs rounding in the
    // sums.
    EXPECT_GE(waited, 10);
    EXPECT_LE(waited, 10.5 + 1e-9) << "half-second slices, the last one ending after the deadline";
    // The number is written by the service file's own process in real time, which the virtual
    // clock does not govern, so the file is polled for.
    ASSERT_TRUE(quortest::waitUntil([&] { return std::filesystem::exists(folder.path / "bundled.pid"); }));
    const int pid = std::stoi(webcamtest::readText(folder.path / "bundled.pid"));
    // Signal 0 delivers nothing and only tests whether the process exists. The number noted by the
    // shell is also the service's, because exec keeps it.
    EXPECT_TRUE(quortest::waitUntil([&] { return ::kill(pid, 0) != 0; })) << "the service was stopped";
}

TEST_F(WebCamDataProvider, WrongOrLateAnswersFailWith590036AndTheNextRequestStillWorks)
{
    // One instance gives a malformed reply to one member and a good one to another, so the last
    // request shows that the failure did not spoil the connection.
    startService({ { "malformed", Value(Dictionary { { "DatabaseVersion", true } }) },
        { "answers", Value(Dictionary { { "ChildrenOfCategoryApplication", Value(answerOf(Value("ok"))) } }) } });
    plat::Error error;
    EXPECT_TRUE(provider->databaseVersionError(&error).isNull());
    EXPECT_EQ(error.code, 590036);
    // The provider reports its own code, 590036, and keeps the connection's error under this key
    // as the cause. The key may be absent, so the pointer is tested before it is used.
    const Value* caught = error.userInfo.find(KXWebCamDataProviderExceptionKey);
    ASSERT_TRUE(caught && caught->asObject<KXError>());
    EXPECT_EQ(caught->asObject<KXError>()->code(), plat::ServiceConnectionMalformedReplyError);
    EXPECT_EQ(provider->childrenOfWebCamCategoryError(Value("x"), &error).asString(), "ok");
}

TEST_F(WebCamDataProvider, ALateAnswerIsDroppedAfterTheReplyTimeout)
{
    // The provider waits 30 s for an answer; the connection's timeout is what keeps a service that
    // answers late from holding the caller, shown here with a short one.
    startService({ { "replyDelay", 1.5 },
        { "answers", Value(Dictionary { { "DatabaseVersion", Value(answerOf(Value(1))) } }) } });
    // Talks to the connection directly, because the timeout is set there.
    auto connection = plat::ServiceConnection::connectionWithRegisteredName(KXWebCamDataProviderServiceName);
    ASSERT_TRUE(connection);
    // 0.2 s is well under the scripted delay of 1.5 s, so the first request gives up while its
    // answer is still to come.
    connection->setReplyTimeout(0.2);
    plat::Error error;
    EXPECT_FALSE(connection->sendRequest("DatabaseVersion", {}, &error));
    EXPECT_EQ(error.code, plat::ServiceConnectionTimedOutError);
    // Leaves room for the delayed answers of both requests, even one after the other: 2 × 1.5 s is
    // 3 s.
    connection->setReplyTimeout(10);
    auto reply = connection->sendRequest("DatabaseVersion", {}, &error);
    ASSERT_TRUE(reply) << error.description();
    EXPECT_EQ(reply->answer.asInt(), 1) << "the late answer to the first request is not taken for this one";
}

TEST_F(WebCamDataProvider, TheUpdaterAsksTheServiceToUpdateAndToStop)
{
    startService({});
    auto updater = plat::make<KXUpdater>();
    updater->startWebCamUpdate(); // no display: no modal run
    updater->cancelWebCamProgressPanel(nullptr);
    ASSERT_TRUE(waitForMessages(2));
    const auto messages = received();
    // The wait above accepts two messages or more; this rules out a third before they are read by
    // index.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, "Update");
    EXPECT_EQ(messages[1].first, "TerminateUpdate");
    // The stop must name the same caller as the updater's own identifier, which is how the service
    // is told whose update to end.
    EXPECT_EQ(Value(messages[1].second), Value(Dictionary { { "caller", Value(updater->uniqueIdentifier()) } }));
}

} // namespace
