// The process-wide update checker behind CFUCheckForUpdates and CFUTerminateCheckForUpdates.
//
// A check runs in three steps. A thread of its own asks whether the list's server can be reached
// (the list's host, or the proxy's when one applies; a route to one of its addresses is enough)
// and posts Started or Failed on the distributed centre. Started, heard on the main thread with
// the check's own identifier while the check is pending, starts the download: libcurl's multi
// interface driven by GLib sources on the main context, so every transfer callback runs on the
// main thread. The download ends with Completed (a 2xx answer whose body is empty or an XML
// property list with a dictionary at its root) or Failed (anything else, with one log line that
// says why).
//
// Limits: no first body byte within 10 s of opening, a pause above 50 s between body bytes, or a
// whole download above 120 s fails; so do a body above 4 MiB and headers above 64 KiB. Only http
// and https, no redirects, the peer's certificate and host name are verified; proxies come from
// the environment (http_proxy, https_proxy, all_proxy, no_proxy).
//
// Everything but the reachability test runs on the main thread; the object is not locked
// otherwise.
#pragma once

#include "platform/runtime/Value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace plat {
struct DistributedNotification;
}

class RUpdater {
public:
    // Largest body and largest header block taken, in bytes.
    static constexpr size_t maximumBodyLength = 4 * 1024 * 1024;
    static constexpr size_t maximumHeaderLength = 64 * 1024;

    // What tests replace: the trusted certificates, the reachability test and the timings.
    struct TestHooks {
        // A PEM file of trusted certificates used instead of the system's; empty for the system's.
        std::string certificateAuthorityFile;
        // Answers whether the server of `url` can be reached; runs on the reachability thread.
        // Empty for the real test.
        std::function<bool(const std::string& url)> reachability;
        // Seconds until the first body byte, between body bytes, and for the whole download.
        double firstDataSeconds = 10.0;
        double stallSeconds = 50.0;
        double overallSeconds = 120.0;
    };
    // The hooks in force; a check takes a copy when it starts. Main thread only.
    static TestHooks& testHooks();

    static RUpdater& GetInstance();
    virtual ~RUpdater();
    RUpdater(const RUpdater&) = delete;
    RUpdater& operator=(const RUpdater&) = delete;

    // Starts a check (see CFUCheckForUpdates). With `registerOnly`, only listens for Started.
    void CheckForUpdates(const char* url, const char* identifier, bool registerOnly);
    // The reachability thread's body: tests the server and posts Started or Failed, unless the
    // check of `generation` was ended meanwhile.
    void checkForConnectionThread(uint64_t generation, std::string url, std::string identifier,
        std::function<bool(const std::string&)> reachability);
    // Started was heard: starts the download of the pending check.
    void InitDownloadFile(const plat::DistributedNotification& notification);
    // Starts the download of `url`; false when it could not start.
    bool DownloadFile(const std::string& url);
    // Body bytes arrived: kept, and the stall timer moved; false when they go over the limit.
    bool ReadStreamClientCallBack(const char* bytes, size_t length);
    // The stall timer or the overall deadline fired: the download fails.
    void NetworkTimeoutTimerProc(const char* reason);
    // The transfer ended cleanly with `status`: Completed when the body is a usable list.
    void NotifyIfNeeded(long status);
    // Ends the running download; posts Failed unless Completed was posted for it.
    void TerminateDownload();
    // Ends whatever runs and posts Terminated with the last identifier.
    void TerminateCheckForUpdates();

    // The list in a response: an empty dictionary for a 2xx answer with an empty body, the root of
    // a 2xx body that is an XML property list with a dictionary at its root, otherwise nothing
    // (`reason` then says why). Pure.
    static std::optional<plat::Dictionary> dictionaryFromBody(
        long status, std::span<const uint8_t> body, std::string* reason = nullptr);

    // Whether a download is running, and the largest capacity the body buffer of the last
    // download reached, for tests.
    bool isDownloading() const;
    size_t lastBodyCapacityForTesting() const { return lastBodyCapacity_; }

    // Why the next Failed is posted (the log line says it); for the transfer's own callbacks.
    void setFailureReason(std::string reason);

    // The running download; its parts are the library's own (RUpdaterInternal.h).
    struct Transfer;

private:
    RUpdater();
    void post(const char* name, const plat::Value& userInfo = {});
    void stopListeningForStarted();
    void joinReachabilityThread();
    // The transfer ended by itself (`transferred`: cleanly, with `status`): it is freed before
    // anyone hears of the outcome, so an observer may start the next check at once.
    void finishTransfer(bool transferred, long status);
    // Posts Failed (with its log line) unless Completed went out for the download just ended.
    void reportEndOfDownload();
    void scheduleStallTimer(double seconds);

    std::unique_ptr<Transfer> transfer_;
    bool completed_ = false;
    std::string identifier_;
    std::string url_;
    std::vector<uint8_t> body_;
    size_t lastBodyCapacity_ = 0;
    std::thread reachabilityThread_;
    // Raised by every check and every termination: a reachability answer for an older check is
    // dropped. The second is the check whose server was found reachable.
    std::atomic<uint64_t> generation_ { 0 };
    std::atomic<uint64_t> reachableGeneration_ { 0 };
    std::atomic<uint64_t> unreachableGeneration_ { 0 };
    // Held while the thread decides to answer and posts, and while a termination raises the
    // generation: an answer goes out before a termination or not at all.
    std::recursive_mutex answerMutex_;
    // The desktop's proxy for the reachable check, as libcurl takes it (empty: libcurl's own
    // reading of the environment); written by the thread under answerMutex_.
    std::string proxy_;
    bool pending_ = false;
    bool listening_ = false;
    // Set once the process's teardown destroys the updater: what it posts then stays in-process.
    std::atomic<bool> endingWithProcess_ { false };
    std::string failureReason_;
};
