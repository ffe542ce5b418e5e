/*
 * Loads addresses from a small HTTP server on the loopback interface, both as downloads that
 * report to a delegate and as synchronous requests. A download is given its address, delegate and
 * destination before it is started; the test then runs the main loop until the recorder has seen
 * the end or the test has stopped it. The recorder keeps the events, the bytes, the response and
 * the error, which are compared with the route asked for and the file left on disk. Failures are
 * checked by error code, and mostly for both ways of loading.
 */
#include "platform/net/URLConnection.h"
#include "platform/net/URLDownload.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using plat::Error;
using plat::URLConnection;
using plat::URLDownload;
using plat::URLResponse;
using testsupport::TemporaryFolder;

namespace {

// Known to the last byte, so the received data, the stored file and the announced length can all
// be compared with it.
const std::string kBody = "A card, a stack, a body of known bytes.\n";

// The routes of the tests:
//   /body      200, kBody as text/plain
//   /redirect  302 to /body
//   /to-file   302 to a file: address
//   /stall     200 announcing more bytes than it sends, then silent until the client leaves
//              or the server stops
struct LoopbackHTTPServer : testsupport::LoopbackHTTPServer {
    LoopbackHTTPServer()
        : testsupport::LoopbackHTTPServer({
            { "/body", { ok(kBody, "text/plain; charset=utf-8") } },
            { "/redirect", { redirect("/body") } },
            { "/to-file", { redirect("file:///etc/passwd") } },
            { "/stall", { partial(), true } },
        })
    {
    }
};

// Writes down what a download tells, and on which thread.
struct Recorder : plat::URLDownloadDelegate {
    // Event names in the order told, with neighbouring "data" events folded into one.
    std::vector<std::string> events;
    std::string data;
    URLResponse response;
    Error error;
    // Set by finishing and by failing alike, so a wait on it ends whichever way the download goes.
    // A cancelled download sets it in neither way.
    bool ended = false;
    // Once set it stays set, so one callback on a wrong thread is enough to show at the end.
    bool offThread = false;
    // Optional; runs inside the data callback, which lets a test cancel or release the download
    // while that callback is still on the stack.
    std::function<void(URLDownload*)> afterData;

    // Each callback passes through here first, so the thread check covers them all, including data
    // pieces that add no new event.
    void note(const std::string& event)
    {
        if (std::this_thread::get_id() != thread) offThread = true;
        // Pieces of the body are one event however the transfer cut them.
        if (event == "data" && !events.empty() && events.back() == "data") return;
        events.push_back(event);
    }
    void downloadDidBegin(URLDownload*) override { note("begin"); }
    void downloadDidReceiveResponse(URLDownload*, const URLResponse& r) override
    {
        note("response");
        response = r;
    }
    void downloadDidReceiveData(URLDownload* d, std::string_view bytes) override
    {
        note("data");
        // Copies the bytes before the hook runs, since the hook may stop the download or let it
        // go.
        data.append(bytes);
        if (afterData) afterData(d);
    }
    void downloadDidFinish(URLDownload*) override
    {
        note("finish");
        ended = true;
    }
    void downloadDidFailWithError(URLDownload*, const Error& e) override
    {
        note("fail");
        error = e;
        ended = true;
    }

    // Taken when the recorder is built, so it must be built on the thread that starts the
    // download.
    std::thread::id thread = std::this_thread::get_id();
};

// Reads in binary so that no line end is changed. A missing file reads as an empty string, so
// tests for an absent file ask the file system instead.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(URLDownload, TellsBeginResponseDataAndFinishInOrderOnTheStartingThreadAndStoresTheBody)
{
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.ready());
    TemporaryFolder tmp;
    // Both addresses must look alike to the delegate: the redirect is followed without an event of
    // its own.
    for (const char* path : { "/body", "/redirect" }) {
        SCOPED_TRACE(path);
        Recorder recorder;
        auto destination = tmp.path / "copy.stack";
        auto download = plat::make<URLDownload>();
        download->setURL(server.url(path));
        download->setDelegate(&recorder);
        // Overwriting has to be allowed, because the second turn finds the file that the first one
        // stored under the same name.
        download->setDestination(destination.string(), true);
        download->start();
        ASSERT_TRUE(quortest::runMainUntil([&] { return recorder.ended; }));

        EXPECT_EQ(recorder.events, (std::vector<std::string> { "begin", "response", "data", "finish" }));
        EXPECT_FALSE(recorder.offThread);
        EXPECT_EQ(recorder.data, kBody);
        EXPECT_EQ(contentsOf(destination), kBody);
        EXPECT_EQ(recorder.response.statusCode, 200);
        // The address after redirects, not the one asked for: "/redirect" too must report "/body".
        EXPECT_EQ(recorder.response.url, server.url("/body"));
        // The server sends "text/plain; charset=utf-8"; the parameter is cut off.
        EXPECT_EQ(recorder.response.mimeType, "text/plain");
        EXPECT_EQ(recorder.response.expectedContentLength, static_cast<int64_t>(kBody.size()));
        // Waited for rather than expected at once, as the download may still count as running just
        // after the end is told.
        ASSERT_TRUE(quortest::waitUntil([&] { return !download->isRunning(); }));
    }
}

// These addresses are turned down before anything is sent, so not even "begin" is told.
TEST(URLDownload, AddressesThatCannotBeLoadedFailWithoutAnyConnection)
{
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.ready());
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        int64_t code;
    };
    const Case cases[] = {
        { "file:///etc/passwd", plat::URLErrorUnsupportedURL },
        { "FILE:///etc/passwd", plat::URLErrorUnsupportedURL },
        { "gopher://127.0.0.1:" + port + "/", plat::URLErrorUnsupportedURL },
        { "data:,hello", plat::URLErrorUnsupportedURL },
        { "127.0.0.1:" + port + "/body", plat::URLErrorBadURL },
        { "", plat::URLErrorBadURL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Recorder recorder;
        auto download = URLDownload::startedDownload(c.url, &recorder);
        // The download is already over when it is handed back, yet the delegate still gets its
        // failure.
        EXPECT_FALSE(download->isRunning());
        ASSERT_TRUE(quortest::runMainUntil([&] { return recorder.ended; }));
        EXPECT_EQ(recorder.events, (std::vector<std::string> { "fail" }));
        EXPECT_EQ(recorder.error.domain, plat::URLErrorDomain);
        EXPECT_EQ(recorder.error.code, c.code);

        // Filled beforehand to show that a failed request empties the caller's body rather than
        // leaving it alone.
        std::string body = "untouched";
        Error error;
        EXPECT_FALSE(URLConnection::sendSynchronousRequest(c.url, &body, nullptr, &error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_TRUE(body.empty());
    }
    // Counted over all the cases and both ways of loading.
    EXPECT_EQ(server.connections(), 0);
}

TEST(URLDownload, FailsOnARefusedConnectionAndOnARedirectToAnotherScheme)
{
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.ready());
    // Bound but never listening: a connection to it is refused.
    uint16_t closedPort = 0;
    // The socket stays open until the end of the test, which keeps the port from being given to
    // anyone who would listen on it.
    int closed = testsupport::LoopbackHTTPServer::loopbackSocket(&closedPort);
    ASSERT_GE(closed, 0);
    TemporaryFolder tmp;
    struct Case {
        std::string url;
        int64_t code;
    };
    // The first case fails on connecting. The second reaches the server and fails on where it is
    // sent next, with the same code as a file address asked for directly.
    const Case cases[] = {
        { "http://127.0.0.1:" + std::to_string(closedPort) + "/body", plat::URLErrorCannotConnectToHost },
        { server.url("/to-file"), plat::URLErrorUnsupportedURL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Recorder recorder;
        auto destination = tmp.path / "copy.stack";
        auto download = plat::make<URLDownload>();
        download->setURL(c.url);
        download->setDelegate(&recorder);
        download->setDestination(destination.string(), true);
        download->start();
        ASSERT_TRUE(quortest::runMainUntil([&] { return recorder.ended; }));
        // Unlike an address refused up front, these have begun. The redirect's own 302 must not be
        // told as a response.
        EXPECT_EQ(recorder.events, (std::vector<std::string> { "begin", "fail" }));
        EXPECT_EQ(recorder.error.code, c.code);
        EXPECT_FALSE(std::filesystem::exists(destination)) << "a failed download leaves no file";

        Error error;
        std::string body;
        EXPECT_FALSE(URLConnection::sendSynchronousRequest(c.url, &body, nullptr, &error));
        EXPECT_EQ(error.code, c.code);
    }
    ::close(closed);
}

TEST(URLDownload, KeepsAnExistingFileUnlessAllowedToOverwriteIt)
{
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.ready());
    TemporaryFolder tmp;
    auto destination = tmp.path / "mine.stack";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // download looks for the file.
    std::ofstream(destination) << "keep me";
    Recorder recorder;
    auto download = plat::make<URLDownload>();
    download->setURL(server.url("/body"));
    download->setDelegate(&recorder);
    download->setDestination(destination.string(), false);
    download->start();
    ASSERT_TRUE(quortest::runMainUntil([&] { return recorder.ended; }));
    // The file is found before any request is made: no "begin" is told and, as checked below, the
    // server sees no connection.
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "fail" }));
    EXPECT_EQ(recorder.error.code, plat::URLErrorCannotCreateFile);
    EXPECT_EQ(contentsOf(destination), "keep me");
    EXPECT_EQ(server.connections(), 0);
}

TEST(URLDownload, ADownloadCancelledOrLetGoTellsNothingMoreAndLeavesNoFile)
{
    // Cancelled, or let go by its owner from inside a callback (the download then ends once
    // the callback returns, its worker joined).
    for (bool letGo : { false, true }) {
        SCOPED_TRACE(letGo ? "let go" : "cancelled");
        LoopbackHTTPServer server;
        ASSERT_TRUE(server.ready());
        TemporaryFolder tmp;
        auto destination = tmp.path / "copy.stack";
        Recorder recorder;
        auto download = plat::make<URLDownload>();
        bool stopped = false;
        // Takes `download` by reference, so clearing it drops the test's own reference from inside
        // the download's callback. After that the hook touches only the test's locals, not `d`.
        recorder.afterData = [&](URLDownload* d) {
            if (letGo)
                download = nullptr;
            else
                d->cancel();
            stopped = true;
        };
        download->setURL(server.url("/stall"));
        download->setDelegate(&recorder);
        download->setDestination(destination.string(), true);
        download->start();
        ASSERT_TRUE(quortest::runMainUntil([&] { return stopped; }));
        // Cut short, the transfer would fail now (fewer bytes than announced): that must not be told.
        server.stop();
        // Empty when the download was let go; only the cancelled one can still be asked whether it
        // runs.
        if (download) {
            ASSERT_TRUE(quortest::waitUntil([&] { return !download->isRunning(); }));
        }
        // One more pass of the main loop, so that a late failure still waiting there would be
        // recorded and break the expectation below.
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_EQ(recorder.events, (std::vector<std::string> { "begin", "response", "data" }));
        EXPECT_EQ(recorder.data, "partial");
        // Some bytes had arrived by then, so this also covers removing or never placing a partly
        // written file.
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

TEST(URLConnection, SynchronousRequestsAnswerTheBodyAndTheStatus)
{
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.ready());
    struct Case {
        const char* path;
        long status;
        std::string body;
    };
    // An HTTP error status is not a failed request: a path without a route still answers true,
    // with the status 404 and the server's own body.
    const Case cases[] = { { "/body", 200, kBody }, { "/redirect", 200, kBody }, { "/missing", 404, "not found" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string body;
        URLResponse response;
        Error error;
        ASSERT_TRUE(URLConnection::sendSynchronousRequest(server.url(c.path), &body, &response, &error))
            << error.description();
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(response.statusCode, c.status);
    }
}

// The server has sent some bytes before it falls silent, and they must not be left in the body
// once the time limit makes the request fail.
TEST(URLConnection, AStalledServerTimesOut)
{
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.ready());
    std::string body;
    Error error;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(server.url("/stall"), &body, nullptr, &error, 0.5));
    EXPECT_EQ(error.code, plat::URLErrorTimedOut);
    EXPECT_TRUE(body.empty());
}

} // namespace
