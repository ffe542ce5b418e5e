// The update checker against a loopback server: what each server behaviour and each address ends
// with, the order of the notifications, the limits, TLS, and that only the check's own, pending
// Started starts a download.
#include "updatewatch/Updatewatch.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestCertificate.h"
#include "updatewatch/RUpdater.h"
#include "updatewatch/RUpdaterInternal.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

using testsupport::LoopbackHTTPServer;

namespace {

// Kept as std::string so that they compare by content with a notification's name and can be joined
// into the text looked for in a child's output.
const std::string kStarted = kCFUCheckForUpdatesStartedNotificationName;
const std::string kCompleted = kCFUCheckForUpdatesCompletedNotificationName;
const std::string kFailed = kCFUCheckForUpdatesFailedNotificationName;
const std::string kTerminated = kCFUCheckForUpdatesTerminatedNotificationName;
// A name for the tests alone: settle() posts it and waits for it to come back, and the exit test
// uses it as an end mark.
const std::string kSentinel = "UpdatewatchTestSentinelNotification";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds nested dictionaries, a string and an integer, so comparing a Completed's userInfo with it
// checks that the whole tree came through the XML, not just its top level.
plat::Value sampleList()
{
    return plat::Value::dict({ { "KXProductUpdates",
        plat::Value::dict({ { "KXDownloadPage", "https://example.invalid/get?v=%@" },
            { "U1", plat::Value::dict({ { "KXVersion", 513 } }) } }) } });
}

// The write is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failure the text comes back as it is.
std::string xmlOf(const plat::Value& list)
{
    std::string text;
    EXPECT_TRUE(plat::PropertyList::writeXML(list, text));
    return text;
}

// Every notification of the four names (and the sentinel), in order of arrival, whoever posted.
struct Recorder {
    // Only grows during a test. Pointers from last() point into it, so they hold until the next
    // notification is added, which may move the storage.
    std::vector<plat::DistributedNotification> heard;

    // Each of the five names is observed under the same key, this, so one removeObserver call in
    // the destructor ends them all. The callbacks keep the pointer, so a Recorder must stay where
    // it was built.
    Recorder()
    {
        auto& centre = plat::DistributedNotificationCenter::defaultCenter();
        for (const std::string& name : { kStarted, kCompleted, kFailed, kTerminated, kSentinel })
            centre.addObserver(
                this,
                [this](const plat::DistributedNotification& notification) {
                    heard.push_back(notification);
                    // Lets a waiting run of the main loop look at the conditions again.
                    plat::RunLoop::main()->performBlock([] {});
                },
                name, std::nullopt);
    }
    ~Recorder() { plat::DistributedNotificationCenter::defaultCenter().removeObserver(this); }

    // The names heard about `object`, in order.
    std::vector<std::string> namesFor(const std::string& object) const
    {
        std::vector<std::string> names;
        for (const auto& notification : heard)
            if (notification.object == object) names.push_back(notification.name);
        return names;
    }
    // Searches from the newest entry back, so a repeated name gives its latest notification. Null
    // when that name was not heard about the object.
    const plat::DistributedNotification* last(const std::string& object, const std::string& name) const
    {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->object == object && it->name == name) return &*it;
        return nullptr;
    }
    // Started does not count as an end. As heard is not cleared between checks, an identifier used
    // a second time would look ended at once, so each check in a test needs its own.
    bool ended(const std::string& object) const
    {
        return last(object, kCompleted) || last(object, kFailed) || last(object, kTerminated);
    }
};

// A latch the reachability hook waits on.
struct Latch {
    // Guards both flags, since the hook waits on the updater's thread while the test reads and
    // sets them from its own.
    std::mutex mutex;
    std::condition_variable changed;
    // The hook sets entered and the test sets open. Neither goes back to false, so a latch once
    // released lets later waits through at once.
    bool entered = false, open = false;

    // Used as the body of a reachability hook: it holds the check inside its reachability test
    // until release(), then answers true, as if the server had been reached.
    bool wait()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // The condition is looked at under the lock before sleeping, so a release() that came
        // first is not missed and a spurious wake-up does not let the hook go on.
        changed.wait(lock, [&] { return open; });
        return true;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool hasEntered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
};

// Each test gets a fresh Recorder, but the updater is a single instance for the whole process, so
// SetUp and TearDown put its hooks back and end what a test left running.
class Updatewatch : public testing::Test {
protected:
    void SetUp() override
    {
        // The hooks outlive a test. Without the reset, short timings or a captured latch from one
        // test would still be in force in the next.
        hooks() = RUpdater::TestHooks {};
        // Answers at once that the server can be reached, so most tests depend only on the
        // download. A test that wants the real one sets this to null.
        hooks().reachability = [](const std::string&) { return true; };
    }
    void TearDown() override
    {
        RUpdater& updater = RUpdater::GetInstance();
        // Comes before the hooks are reset, so a download left over from a failed test ends under
        // the settings it ran with. The main pass below gives pending work a turn while the
        // recorder still exists.
        if (updater.isDownloading()) CFUTerminateCheckForUpdates();
        hooks() = RUpdater::TestHooks {};
        EXPECT_TRUE(quortest::runMainPass());
    }
    static RUpdater::TestHooks& hooks() { return RUpdater::testHooks(); }
    // The overall limit is longer than the other two, so a silent server meets a 0.3 s limit first
    // and only a server that keeps sending lasts until 1.0 s. Call it before the check starts.
    static void shortenTimings()
    {
        hooks().firstDataSeconds = 0.3;
        hooks().stallSeconds = 0.3;
        hooks().overallSeconds = 1.0;
    }

    // Runs a check of `url` until it ends; answers the names heard for its identifier.
    std::vector<std::string> check(const std::string& url, const std::string& identifier)
    {
        CFUCheckForUpdates(url.c_str(), identifier.c_str());
        // On a timeout this fails without leaving the function, and the names heard so far still
        // go back, so the caller's comparison shows how far the check got.
        EXPECT_TRUE(quortest::runMainUntil([&] { return recorder.ended(identifier); }));
        return recorder.namesFor(identifier);
    }
    // Posts the sentinel and runs the main loop until it comes back: whatever was posted before
    // has been heard by then.
    void settle()
    {
        // Taken before the post, so that the sentinel of an earlier settle() in the same test does
        // not end this wait too soon.
        size_t before = recorder.heard.size();
        plat::DistributedNotificationCenter::defaultCenter().postNotificationName(kSentinel, "sentinel");
        EXPECT_TRUE(quortest::runMainUntil([&] {
            for (size_t i = before; i < recorder.heard.size(); ++i)
                if (recorder.heard[i].name == kSentinel) return true;
            return false;
        }));
    }

    // Runs the main loop until `done` holds, looking again every 50 ms (for conditions that no
    // notification announces).
    static bool runMainPolling(const std::function<bool()>& done)
    {
        // The time limit covers the whole wait, while each run of the loop lasts at most 0.05 s. A
        // condition that changes without waking the loop is therefore noticed at the next slice.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(quortest::kGenerousSeconds);
        while (!done() && std::chrono::steady_clock::now() < end) quortest::runMainUntil(done, 0.05);
        // Asked once more after the loop, so a condition that came true in the last slice counts
        // even though the time is up.
        return done();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it also hears what the
    // cleanup there sets off.
    Recorder recorder;
};

using Names = std::vector<std::string>;

// Covers null and empty for both arguments. With no identifier there is nothing to wait for, so
// the sentinel bounds the wait: when it is the sole entry, none of the four calls posted anything.
TEST_F(Updatewatch, MissingAddressOrIdentifierPostsNothing)
{
    LoopbackHTTPServer server({ { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } });
    ASSERT_TRUE(server.ready());
    std::string url = server.url("/list");
    CFUCheckForUpdates(nullptr, "missing-1");
    CFUCheckForUpdates("", "missing-1");
    CFUCheckForUpdates(url.c_str(), nullptr);
    CFUCheckForUpdates(url.c_str(), "");
    settle();
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].name, kSentinel);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(Updatewatch, ListServedInChunksWithPausesCompletesWithTheList)
{
    std::string xml = xmlOf(sampleList());
    // The last chunk takes the remainder of the division: 100 bytes would go out as 33, 33 and 34.
    // The parts thus add up to the announced Content-Length, and a cut falls in the middle of the
    // XML.
    size_t third = xml.size() / 3;
    LoopbackHTTPServer::Route route;
    route.response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(xml.size())
        + "\r\nConnection: close\r\n\r\n" + xml.substr(0, third);
    route.chunks = { { 200, xml.substr(third, third) }, { 200, xml.substr(2 * third) } };
    LoopbackHTTPServer server({ { "/list", route } });
    ASSERT_TRUE(server.ready());

    EXPECT_EQ(check(server.url("/list"), "chunks"), (Names { kStarted, kCompleted }));
    const auto* completed = recorder.last("chunks", kCompleted);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->userInfo, sampleList());
    // The end of the transfer after Completed adds no Failed.
    settle();
    EXPECT_EQ(recorder.namesFor("chunks"), (Names { kStarted, kCompleted }));
}

TEST_F(Updatewatch, EmptyAnswerCompletesWithAnEmptyDictionary)
{
    LoopbackHTTPServer server({ { "/empty", { LoopbackHTTPServer::ok("", "text/xml") } } });
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(check(server.url("/empty"), "empty"), (Names { kStarted, kCompleted }));
    // The notification carries a dictionary with no entries rather than no userInfo at all, so an
    // observer can read an empty answer like any other list.
    EXPECT_EQ(recorder.last("empty", kCompleted)->userInfo, plat::Value(plat::Dictionary()));
}

TEST_F(Updatewatch, RealReachabilityTestFindsTheLoopbackServer)
{
    // With no hook set, the updater runs its own reachability test, here against the loopback
    // server's real port.
    hooks().reachability = nullptr;
    LoopbackHTTPServer server({ { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } });
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(check(server.url("/list"), "reachable"), (Names { kStarted, kCompleted }));
}

// Every answer that is not a usable list fails, with a log line that says why.
TEST_F(Updatewatch, AnswersThatAreNoListFail)
{
    // 5 MiB is 5242880 bytes, the length that the announced route below states, and is over the 4
    // MiB limit named in the log.
    std::string big(5 * 1024 * 1024, 'x');
    // Announces 1000 bytes, sends the five of "<?xml" and closes, so the transfer itself ends in
    // an error before any parsing.
    LoopbackHTTPServer::Route cut { "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n<?xml" };
    // No blank line ends these headers. Each filler line is 10 + 1000 + 2 = 1012 bytes, so the
    // 65th one passes 64 KiB (65536 bytes).
    LoopbackHTTPServer::Route endless { "HTTP/1.1 200 OK\r\n" };
    endless.endless = "X-Filler: " + std::string(1000, 'h') + "\r\n";
    LoopbackHTTPServer::Route announced {
        "HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\nConnection: close\r\n\r\n<?xml", true
    };
    // Without a Content-Length the size shows only as the data comes in, so this row needs the
    // count kept while receiving.
    LoopbackHTTPServer::Route unannounced { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big };
    LoopbackHTTPServer server({
        { "/html", { LoopbackHTTPServer::ok("<html><body>Sorry</body></html>", "text/html") } },
        { "/array", { LoopbackHTTPServer::ok(xmlOf(plat::Value::array({ 1, 2 })), "text/xml") } },
        { "/binary",
            { LoopbackHTTPServer::ok(
                std::string(plat::PropertyList::writeBinary(sampleList()).view()), "application/octet-stream") } },
        { "/moved",
            { "HTTP/1.1 301 Moved Permanently\r\nLocation: /list\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n" } },
        { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } },
        { "/cut", cut },
        { "/endless-headers", endless },
        { "/announced-5MiB", announced },
        { "/unannounced-5MiB", unannounced },
    });
    ASSERT_TRUE(server.ready());
    // The reason is a fragment that must appear in the log. Rows that give just "Update check
    // failed" leave the exact wording open.
    struct Case {
        std::string path, reason;
    };
    for (const Case& row : std::initializer_list<Case> {
             { "/missing", "status 404" },
             { "/moved", "status 301" },
             { "/html", "not an XML property list" },
             { "/array", "not a dictionary" },
             { "/binary", "not an XML property list" },
             { "/cut", "Update check failed" },
             { "/endless-headers", "longer than 64 KiB" },
             { "/announced-5MiB", "Update check failed" },
             { "/unannounced-5MiB", "larger than 4 MiB" },
         }) {
        SCOPED_TRACE(row.path);
        // Capturing starts and ends around this one check, so a message from an earlier row cannot
        // satisfy the search.
        testing::internal::CaptureStderr();
        Names names = check(server.url(row.path), "fails" + row.path);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(names, (Names { kStarted, kFailed }));
        EXPECT_NE(log.find("Update check failed"), std::string::npos) << log;
        EXPECT_NE(log.find(row.reason), std::string::npos) << log;
        // The body never grows past its limit.
        EXPECT_LE(RUpdater::GetInstance().lastBodyCapacityForTesting(), RUpdater::maximumBodyLength + 64 * 1024);
    }
    // The redirect was not followed.
    EXPECT_EQ(server.requests(), 9);
}

TEST_F(Updatewatch, AddressesThatCannotBeUsedFailWithoutARequest)
{
    LoopbackHTTPServer server({});
    ASSERT_TRUE(server.ready());
    // Points at the loopback server's own port, so an attempt to use FTP would show up as a
    // connection there.
    std::string ftp = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/list";
    for (const std::string& url : { std::string("file:///etc/passwd"), ftp, std::string("not a url"),
             std::string("javascript:alert(1)"), std::string("http://") }) {
        SCOPED_TRACE(url);
        std::string identifier = "address " + url;
        // Failed comes with no Started before it: these addresses are refused before a download is
        // begun.
        EXPECT_EQ(check(url, identifier), (Names { kFailed }));
    }
    // Counts connections, not requests, because a client speaking another protocol could connect
    // without sending an HTTP request.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Updatewatch, SilentServerAndTrickleFailAtTheirDeadlines)
{
    shortenTimings();
    LoopbackHTTPServer::Route trickle { "HTTP/1.1 200 OK\r\nContent-Length: 400\r\nConnection: close\r\n\r\n" };
    // Each of the 400 bytes comes after a short pause that is well under the stall limit, so data
    // keeps arriving and only the overall limit can end this download.
    for (int i = 0; i < 400; ++i) trickle.chunks.push_back({ 50, "x" });
    LoopbackHTTPServer::Route silent { "", true };
    // Sends the headers and the first of two body bytes, then pauses for longer than the stall
    // limit. This reaches the limit between pieces of data, where the silent route reaches the one
    // for the first data.
    LoopbackHTTPServer::Route paused { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n<" };
    paused.chunks = { { 800, ">" } };
    struct Case {
        std::string name;
        LoopbackHTTPServer::Route route;
        double atLeast;
        std::string reason;
    };
    for (const Case& row : std::initializer_list<Case> {
             { "silent", silent, 0.3, "no data came in time" },
             { "paused", paused, 0.3, "no data came in time" },
             { "trickle", trickle, 1.0, "took too long" },
         }) {
        SCOPED_TRACE(row.name);
        LoopbackHTTPServer server({ { "/list", row.route } });
        ASSERT_TRUE(server.ready());
        auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        Names names = check(server.url("/list"), "deadline-" + row.name);
        std::string log = testing::internal::GetCapturedStderr();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(names, (Names { kStarted, kFailed }));
        // A lower bound alone, as a busy machine may take longer. Which limit ended the check is
        // told by the text in the log.
        EXPECT_GE(seconds, row.atLeast);
        EXPECT_NE(log.find(row.reason), std::string::npos) << log;
    }
}

TEST_F(Updatewatch, NewCheckWhileDownloadingTerminatesTheFirstUnderItsIdentifier)
{
    LoopbackHTTPServer server({
        { "/stalls", { LoopbackHTTPServer::partial(), true } },
        { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } },
    });
    ASSERT_TRUE(server.ready());
    CFUCheckForUpdates(server.url("/stalls").c_str(), "first");
    // Both conditions matter: the request has reached the server, and the updater regards itself
    // as downloading. Starting the second check earlier could end the first one before its
    // download and lose its Started.
    ASSERT_TRUE(runMainPolling([&] { return server.requests() == 1 && RUpdater::GetInstance().isDownloading(); }));
    EXPECT_EQ(check(server.url("/list"), "second"), (Names { kStarted, kCompleted }));
    EXPECT_EQ(recorder.namesFor("first"), (Names { kStarted, kTerminated }));
    // The first ended before the second began.
    auto position = [&](const std::string& object, const std::string& name) {
        for (size_t i = 0; i < recorder.heard.size(); ++i)
            if (recorder.heard[i].object == object && recorder.heard[i].name == name) return i;
        // A name that was not heard gets the position after the last entry, so a missing
        // Terminated fails the comparison below instead of passing as early.
        return recorder.heard.size();
    };
    EXPECT_LT(position("first", kTerminated), position("second", kStarted));
}

// An observer that starts the next check as soon as it hears the outcome finds the first one over.
TEST_F(Updatewatch, CheckStartedFromTheOutcomeOfTheLastOneRunsAfterIt)
{
    LoopbackHTTPServer server({ { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } });
    ASSERT_TRUE(server.ready());
    std::string url = server.url("/list");
    // Only its address is used, as the key under which the observer is added and removed.
    int observer = 0;
    auto& centre = plat::DistributedNotificationCenter::defaultCenter();
    // Restricted to the Completed of "chained-1". The Completed of the second check does not
    // match, so the chain stops after one step.
    centre.addObserver(
        &observer, [&](const plat::DistributedNotification&) { CFUCheckForUpdates(url.c_str(), "chained-2"); },
        kCompleted, std::string("chained-1"));
    CFUCheckForUpdates(url.c_str(), "chained-1");
    ASSERT_TRUE(quortest::runMainUntil([&] { return recorder.ended("chained-2"); }));
    // The callback refers to the local url, so it must be gone before the function returns.
    centre.removeObserver(&observer);
    // Lets late notifications arrive, so the two comparisons would show a second outcome for
    // either check.
    settle();
    EXPECT_EQ(recorder.namesFor("chained-1"), (Names { kStarted, kCompleted }));
    EXPECT_EQ(recorder.namesFor("chained-2"), (Names { kStarted, kCompleted }));
}

TEST_F(Updatewatch, TerminationWhileTheReachabilityTestRunsStartsNoDownload)
{
    Latch latch;
    // The hook refers to the local latch, which therefore has to outlive the thread that waits on
    // it. The later check, which waits for that thread, makes sure of this.
    hooks().reachability = [&](const std::string&) { return latch.wait(); };
    LoopbackHTTPServer server({ { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } });
    ASSERT_TRUE(server.ready());
    CFUCheckForUpdates(server.url("/list").c_str(), "held");
    // Terminating before this point could catch the check before its reachability test began,
    // which is a different case.
    ASSERT_TRUE(quortest::waitUntil([&] { return latch.hasEntered(); }));
    CFUTerminateCheckForUpdates();
    latch.release();
    // The next check waits for the first one's thread, then runs as usual.
    hooks().reachability = [](const std::string&) { return true; };
    EXPECT_EQ(check(server.url("/list"), "after-held"), (Names { kStarted, kCompleted }));
    // There is no Started because that comes after the reachability test, and the termination came
    // while the test was still held.
    EXPECT_EQ(recorder.namesFor("held"), (Names { kTerminated }));
    // The one request belongs to "after-held". The held check sent none, although its reachability
    // test answered true in the end.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(Updatewatch, OnlyTheChecksOwnStartedAfterItsReachabilityTestStartsTheDownload)
{
    Latch latch;
    hooks().reachability = [&](const std::string&) { return latch.wait(); };
    LoopbackHTTPServer server({ { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } });
    ASSERT_TRUE(server.ready());
    CFUCheckForUpdates(server.url("/list").c_str(), "own");
    ASSERT_TRUE(quortest::waitUntil([&] { return latch.hasEntered(); }));
    auto& centre = plat::DistributedNotificationCenter::defaultCenter();
    // Two Started posts that must be ignored: one about another identifier, and one about the
    // right identifier but before the check has posted its own.
    centre.postNotificationName(kStarted, "someone else");
    centre.postNotificationName(kStarted, "own");
    // Both posts have been delivered once this returns, so the two checks below show that they
    // were ignored and not merely still on their way.
    settle();
    EXPECT_FALSE(RUpdater::GetInstance().isDownloading());
    EXPECT_EQ(server.connections(), 0);
    latch.release();
    ASSERT_TRUE(quortest::runMainUntil([&] { return recorder.ended("own"); }));
    // The first Started is the one posted by this test, the second the updater's own. The single
    // request below shows that the pair led to one download.
    EXPECT_EQ(recorder.namesFor("own"), (Names { kStarted, kStarted, kCompleted }));
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(Updatewatch, UnreachableServerFailsAndTerminationWhileIdleStillAnswers)
{
    hooks().reachability = [](const std::string&) { return false; };
    // The hook alone decides here, so it does not matter whether anything listens at this address.
    // The check fails without a Started.
    EXPECT_EQ(check("http://127.0.0.1:9/list", "unreachable"), (Names { kFailed }));
    // Nothing runs any more; a termination still answers, with the last identifier.
    CFUTerminateCheckForUpdates();
    settle();
    EXPECT_EQ(recorder.namesFor("unreachable"), (Names { kFailed, kTerminated }));
}

TEST_F(Updatewatch, HTTPSVerifiesThePeerAndItsName)
{
    testsupport::TemporaryFolder folder;
    struct Case {
        std::string name;
        testsupport::TestCertificate::Kind kind;
        bool trusted;
        std::string outcome;
        std::string reason;
    };
    using Kind = testsupport::TestCertificate::Kind;
    // Each later row changes one thing from the first: the certificate is not given to the
    // updater, is made for another host, or is past its dates. A failure thus points to one part
    // of the verification.
    for (const Case& row : std::initializer_list<Case> {
             { "trusted", Kind::Loopback, true, kCompleted, "" },
             { "untrusted", Kind::Loopback, false, kFailed, "certificate" },
             { "other-host", Kind::OtherHost, true, kFailed, "127.0.0.1" },
             { "expired", Kind::Expired, true, kFailed, "expired" },
         }) {
        SCOPED_TRACE(row.name);
        auto identity = testsupport::TestCertificate::make(row.kind);
        std::string authority = (folder.path / (row.name + ".pem")).string();
        ASSERT_TRUE(identity.writeCertificate(authority));
        // Set anew for each row, so an untrusted row does not go on using the certificate file of
        // the row before it. The file holds the server's own certificate, which then serves as its
        // authority.
        hooks().certificateAuthorityFile = row.trusted ? authority : "";
        LoopbackHTTPServer server({ { "/list", { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } },
            testsupport::tlsStreams(identity));
        ASSERT_TRUE(server.ready());
        testing::internal::CaptureStderr();
        Names names = check(server.url("/list"), "tls-" + row.name);
        std::string log = testing::internal::GetCapturedStderr();
        // Started comes first even when the certificate is refused, since the TLS handshake is
        // part of the download.
        EXPECT_EQ(names, (Names { kStarted, row.outcome }));
        if (row.outcome == kCompleted) {
            EXPECT_EQ(recorder.last("tls-" + row.name, kCompleted)->userInfo, sampleList());
        } else {
            EXPECT_NE(log.find("Update check failed"), std::string::npos) << log;
            EXPECT_NE(log.find(row.reason), std::string::npos) << log;
        }
    }
}

TEST(UpdateListBody, OnlyASuccessfulEmptyOrXMLDictionaryBodyIsAList)
{
    std::string xml = xmlOf(sampleList());
    std::string binary(plat::PropertyList::writeBinary(sampleList()).view());
    // The span only refers to the text, so the string must live as long as the span is used. Here
    // each row's body does.
    auto bytes = [](const std::string& text) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    struct Case {
        long status;
        std::string body;
        std::optional<plat::Value> list;
    };
    // 199 and 300 sit just outside the accepted range, 200 and 299 at its ends. The 404 with an
    // empty body shows that the status is judged before an empty body may count as an empty list.
    for (const Case& row : std::initializer_list<Case> {
             { 200, "", plat::Value(plat::Dictionary()) },
             { 204, "", plat::Value(plat::Dictionary()) },
             { 200, xml, sampleList() },
             { 299, xml, sampleList() },
             { 199, xml, std::nullopt },
             { 300, xml, std::nullopt },
             { 404, "", std::nullopt },
             { 500, xml, std::nullopt },
             { 200, binary, std::nullopt },
             { 200, "{ KXProductUpdates = {}; }", std::nullopt },
             { 200, xmlOf(plat::Value("text")), std::nullopt },
             { 200, xml.substr(0, xml.size() / 2), std::nullopt },
         }) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body.substr(0, 40));
        std::string reason;
        auto list = RUpdater::dictionaryFromBody(row.status, bytes(row.body), &reason);
        // Must stop the test on a mismatch, as the lines below read both optionals on the strength
        // of this one comparison.
        ASSERT_EQ(list.has_value(), row.list.has_value());
        if (list) {
            EXPECT_EQ(plat::Value(*list), *row.list);
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

TEST(UpdateAddresses, OnlyHTTPAndHTTPSAddressesAreUsed)
{
    struct Case {
        std::string url;
        std::optional<std::pair<std::string, int>> hostAndPort;
    };
    // The accepted rows show that the scheme's case does not matter, that a missing port becomes
    // 80 or 443, and that an IPv6 host loses its brackets. An address without a scheme is refused,
    // not completed.
    for (const Case& row : std::initializer_list<Case> {
             { "http://updates.example.com/list.plist", std::pair { std::string("updates.example.com"), 80 } },
             { "HTTPS://updates.example.com:8443/l", std::pair { std::string("updates.example.com"), 8443 } },
             { "https://[::1]/l", std::pair { std::string("::1"), 443 } },
             { "file:///etc/passwd", std::nullopt },
             { "ftp://example.com/l", std::nullopt },
             { "smb://example.com/l", std::nullopt },
             { "updates.example.com/list", std::nullopt },
             { "not a url", std::nullopt },
         }) {
        SCOPED_TRACE(row.url);
        auto address = updatewatch::usableAddress(row.url);
        ASSERT_EQ(address.has_value(), row.hostAndPort.has_value());
        if (address) {
            EXPECT_EQ(std::pair(address->host, address->port), *row.hostAndPort);
        }
    }
}

TEST(UpdateAddresses, ReachabilityTestsTheProxyLibcurlWouldUse)
{
    struct Case {
        const char* httpProxy;
        const char* httpsProxy;
        const char* noProxy;
        std::string url;
        std::optional<std::pair<std::string, int>> proxy;
    };
    // A proxy without a port gets 1080, libcurl's default, and http_proxy does not serve an https
    // address. Exemptions match whole labels: "example.com" covers updates.example.com, but
    // "ample.com", though the same text ends the host, does not.
    for (const Case& row : std::initializer_list<Case> {
             { nullptr, nullptr, nullptr, "http://updates.example.com/l", std::nullopt },
             { "proxy.example.net:3128", nullptr, nullptr, "http://updates.example.com/l",
                 std::pair { std::string("proxy.example.net"), 3128 } },
             { "http://proxy.example.net", nullptr, nullptr, "http://updates.example.com/l",
                 std::pair { std::string("proxy.example.net"), 1080 } },
             { "proxy.example.net:3128", nullptr, nullptr, "https://updates.example.com/l", std::nullopt },
             { nullptr, "secure.example.net:8080", nullptr, "https://updates.example.com/l",
                 std::pair { std::string("secure.example.net"), 8080 } },
             { "proxy.example.net:3128", nullptr, "example.com", "http://updates.example.com/l", std::nullopt },
             { "proxy.example.net:3128", nullptr, ".example.com", "http://updates.example.com/l", std::nullopt },
             { "proxy.example.net:3128", nullptr, "ample.com", "http://updates.example.com/l",
                 std::pair { std::string("proxy.example.net"), 3128 } },
             { "proxy.example.net:3128", nullptr, "*", "http://updates.example.com/l", std::nullopt },
         }) {
        // A null variable is shown as "-", because a null pointer must not be appended to a
        // std::string.
        SCOPED_TRACE(row.url + " " + (row.httpProxy ? row.httpProxy : "-") + " " + (row.noProxy ? row.noProxy : "-"));
        // The variants that no row uses are cleared too, so the proxy settings of the machine
        // running the test cannot change a result. HTTP_PROXY is not among them, as libcurl reads
        // only the lower-case form.
        testsupport::ScopedEnv http("http_proxy", row.httpProxy), https("https_proxy", row.httpsProxy),
            httpsUpper("HTTPS_PROXY", nullptr), all("all_proxy", nullptr), allUpper("ALL_PROXY", nullptr),
            none("no_proxy", row.noProxy), noneUpper("NO_PROXY", nullptr);
        auto address = updatewatch::usableAddress(row.url);
        ASSERT_TRUE(address);
        auto proxy = updatewatch::environmentProxy(*address);
        ASSERT_EQ(proxy.has_value(), row.proxy.has_value());
        if (proxy) {
            EXPECT_EQ(std::pair(proxy->host, proxy->port), *row.proxy);
        }
    }
    EXPECT_TRUE(updatewatch::hostHasRoute("127.0.0.1", 80));
    // The .invalid domain is reserved and does not resolve, so this fails at the name lookup.
    EXPECT_FALSE(updatewatch::hostHasRoute("no-such-host.invalid", 80));
}

// GNOME's proxy settings, as the user sets them in the desktop's network panel; put back to "none"
// (and their defaults) at the end.
class DesktopProxySettings {
public:
    // GLib ends the process if this schema is not installed, so the tests that use the class need
    // the desktop's schemas.
    DesktopProxySettings()
        : proxy_(g_settings_new("org.gnome.system.proxy"))
    {
    }
    ~DesktopProxySettings()
    {
        for (const char* child : { "http", "https", "socks" }) {
            // g_settings_get_child hands over a new reference, so each one is released after use,
            // here and in set().
            GSettings* settings = g_settings_get_child(proxy_, child);
            g_settings_reset(settings, "host");
            g_settings_reset(settings, "port");
            g_object_unref(settings);
        }
        g_settings_reset(proxy_, "ignore-hosts");
        g_settings_reset(proxy_, "mode");
        // Writes to GSettings may still be under way when a call returns. Waiting for them, then
        // giving the main loop a pass, keeps these values from reaching the next test.
        g_settings_sync();
        quortest::runMainPass();
        g_object_unref(proxy_);
    }
    // Switches the whole proxy configuration to manual, then fills in one kind ("http", "https" or
    // "socks"). Kinds set earlier keep their values, and an empty host with port 0 clears one.
    void set(const char* kind, const char* host, int port)
    {
        g_settings_set_string(proxy_, "mode", "manual");
        GSettings* settings = g_settings_get_child(proxy_, kind);
        g_settings_set_string(settings, "host", host);
        g_settings_set_int(settings, "port", port);
        g_object_unref(settings);
        changed();
    }
    void ignore(std::initializer_list<const char*> hosts)
    {
        // g_settings_set_strv needs an array that ends in a null pointer, hence the copy with one
        // added. The call replaces the earlier exemptions instead of adding to them.
        std::vector<const char*> list(hosts);
        list.push_back(nullptr);
        g_settings_set_strv(proxy_, "ignore-hosts", list.data());
        changed();
    }

private:
    // The resolver hears of changes on the main context.
    void changed()
    {
        g_settings_sync();
        quortest::runMainPass();
    }
    // Holds the one reference, which the destructor gives up, so an object of this class must not
    // be copied.
    GSettings* proxy_;
};

TEST(UpdateAddresses, TheDesktopsProxySettingsComeBeforeTheEnvironment)
{
    testsupport::ScopedEnv http("http_proxy", "environment.example.net:3128");
    auto address = updatewatch::usableAddress("http://updates.example.com/l");
    ASSERT_TRUE(address);
    // Nothing set on the desktop: the environment's proxy, which libcurl reads itself.
    auto proxy = updatewatch::proxyForCheck("http://updates.example.com/l", *address);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->curlProxy, "");
    EXPECT_EQ(proxy->address.host, "environment.example.net");

    DesktopProxySettings settings;
    // HTTP and SOCKS are both set, so the result below also shows that the HTTP proxy is
    // preferred.
    settings.set("http", "desktop.example.net", 8080);
    settings.set("socks", "socks.example.net", 1081);
    proxy = updatewatch::proxyForCheck("http://updates.example.com/l", *address);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->curlProxy, "http://desktop.example.net:8080");
    EXPECT_EQ(std::pair(proxy->address.host, proxy->address.port), std::pair(std::string("desktop.example.net"), 8080));
    // With no http(s) proxy set, the SOCKS one, which looks the list's host up itself.
    settings.set("http", "", 0);
    // Asks about an https address, for which no proxy was set at any point, so the SOCKS one is
    // what remains.
    auto secure = updatewatch::desktopProxy("https://updates.example.com/l");
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->curlProxy, "socks5h://socks.example.net:1081");
    // Hosts the settings exempt go direct, and then the environment is not asked either.
    settings.ignore({ "updates.example.com" });
    // The SOCKS proxy is still set here, so an empty answer shows that the exemption applies to it
    // as well.
    EXPECT_FALSE(updatewatch::desktopProxy("http://updates.example.com/l"));
}

TEST_F(Updatewatch, AProxySetInTheDesktopsSettingsCarriesTheCheck)
{
    // The real test runs here because it has to try the proxy: the list's own host does not
    // resolve, so testing that host directly would fail the check.
    hooks().reachability = nullptr;
    // The loopback server stands as the proxy: it is asked for the list by its whole address,
    // on a host no name server knows.
    const char* list = "http://updates.quorvane.invalid/list";
    // The route's key is the full address, since a client sends a proxy the whole URL in its
    // request line, not just the path.
    LoopbackHTTPServer server({ { list, { LoopbackHTTPServer::ok(xmlOf(sampleList()), "text/xml") } } });
    ASSERT_TRUE(server.ready());
    // Clears the environment's proxies that apply to an http address, so a check that succeeds
    // must have used the desktop's setting.
    testsupport::ScopedEnv http("http_proxy", nullptr), all("all_proxy", nullptr), allUpper("ALL_PROXY", nullptr);
    DesktopProxySettings settings;
    const std::string local = server.url("");
    const int port = std::stoi(local.substr(local.rfind(':') + 1));
    settings.set("http", "127.0.0.1", port);
    EXPECT_EQ(check(list, "proxied"), (Names { kStarted, kCompleted }));
    // The host has no address of its own, so this request can have come only through the proxy.
    EXPECT_EQ(server.requestsFor(list), 1);
    EXPECT_EQ(recorder.last("proxied", kCompleted)->userInfo, sampleList());
}

// Run in a child (below): a check whose server never answers is still downloading when the
// process ends, and the updater goes with the process's teardown.
TEST(UpdatewatchAtExit, DISABLED_ADownloadRunningAtExit)
{
    // This test has no fixture, so it sets up the hooks itself. Nothing resets them afterwards, as
    // the process ends with this test.
    RUpdater::testHooks() = RUpdater::TestHooks {};
    RUpdater::testHooks().reachability = [](const std::string&) { return true; };
    // Made before the updater, so destroyed after it: the download still waits at the end.
    static LoopbackHTTPServer server({ { "/silent", { "", true } } });
    ASSERT_TRUE(server.ready());
    // Static, like the server, and the callback captures nothing: the observer is called during
    // the process's teardown, when this function's locals are gone.
    static char key = 0;
    plat::DistributedNotificationCenter::defaultCenter().addObserver(
        &key,
        [](const plat::DistributedNotification& notification) {
            std::printf("heard here: %s about %s\n", notification.name.c_str(), notification.object.c_str());
            // Output to a file is buffered in full, and the process is already ending when this
            // line is printed, so it is written out at once.
            std::fflush(stdout);
        },
        kFailed, std::nullopt);
    CFUCheckForUpdates(server.url("/silent").c_str(), "at-exit");
    // Returns with the download still running and does not terminate it, which leaves the end of
    // the process to cut it short.
    EXPECT_TRUE(quortest::runMainUntil([] { return RUpdater::GetInstance().isDownloading(); }));
}

// The Failed of a download cut short by the end of the process reaches that process's observers
// and no other process: a listener elsewhere would hear the end of a check it did not ask about.
TEST(UpdatewatchAtExit, ADownloadCutShortByTheEndOfTheProcessFailsInThatProcessOnly)
{
    testsupport::TemporaryFolder folder;
    // The listener creates the first file once it is listening, its output goes to the second, and
    // the child's output goes to the third.
    const auto ready = folder.path / "ready", heard = folder.path / "bus.xml", childOutput = folder.path / "child.txt";
    const pid_t listener
        = testsupport::spawnProgram({ QUOR_BUS_LISTENER, "--ready", ready.string() }, {}, heard.string());
    ASSERT_NE(listener, 0);
    testsupport::ChildGuard listenerGuard { listener };
    // The child must not start before this, or the listener could miss its notifications and the
    // absence checked at the end would mean nothing.
    ASSERT_TRUE(quortest::waitUntil([&] { return std::filesystem::exists(ready); }));

    // Runs this same test program again through /proc/self/exe. The filter picks out the disabled
    // test above, which an ordinary run skips.
    const pid_t child = testsupport::spawnProgram(
        { std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=UpdatewatchAtExit.DISABLED_*" },
        {}, childOutput.string());
    ASSERT_NE(child, 0);
    testsupport::ChildGuard childGuard { child };
    const int status = testsupport::waitForChild(child);
    // The child has been waited for, so its number may be given to another process. Zero tells the
    // guard that there is nothing left to look after.
    childGuard.pid = 0;
    const std::string childText = readFile(childOutput);
    EXPECT_EQ(status, 0) << childText;
    // Shows that the Failed was really posted and reached an observer inside the child. Without
    // it, the absence on the bus could simply mean that nothing was sent.
    EXPECT_NE(childText.find("heard here: " + kFailed + " about at-exit"), std::string::npos) << childText;

    // A post made after the child ended marks the end of what the listener can have heard of it.
    plat::DistributedNotificationCenter::defaultCenter().postNotificationName(kSentinel, "after-the-child");
    // The listener writes in its own time, so its file is read again until the mark appears, and
    // only then searched for what must be absent.
    ASSERT_TRUE(quortest::waitUntil([&] { return readFile(heard).find("after-the-child") != std::string::npos; }));
    const std::string busText = readFile(heard);
    // Proves that the listener received the child's notifications, so the missing Failed below
    // cannot be the silence of a listener that heard nothing.
    EXPECT_NE(busText.find(kStarted), std::string::npos) << "the listener hears the child at all\n" << busText;
    EXPECT_EQ(busText.find(kFailed), std::string::npos) << busText;
}

// The real first-data limit, once.
TEST_F(Updatewatch, SlowSilentServerFailsAfterTenSeconds)
{
    LoopbackHTTPServer server({ { "/silent", { "", true } } });
    ASSERT_TRUE(server.ready());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check(server.url("/silent"), "silent-real"), (Names { kStarted, kFailed }));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // SetUp has put the default timings back and this test does not shorten them, so the limit met
    // here is the real one. The upper bound leaves room for a slow machine.
    EXPECT_GE(seconds, 10.0);
    EXPECT_LT(seconds, 25.0);
}

} // namespace
