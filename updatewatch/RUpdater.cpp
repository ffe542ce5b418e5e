// The update checker: starting and ending checks, the notifications, the reading of the list.
#include "platform/foundation/PropertyList.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/runtime/Format.h"
#include "updatewatch/RUpdaterInternal.h"
#include "updatewatch/Updatewatch.h"

// These strings are what observers match, also in other processes, so changing one cuts off its
// listeners. Each is posted with the check's identifier as its object.
const char* const kCFUCheckForUpdatesStartedNotificationName = "CFUCheckForUpdatesStartedNotification";
const char* const kCFUCheckForUpdatesCompletedNotificationName = "CFUCheckForUpdatesCompletedNotification";
const char* const kCFUCheckForUpdatesFailedNotificationName = "CFUCheckForUpdatesFailedNotification";
const char* const kCFUCheckForUpdatesTerminatedNotificationName = "CFUCheckForUpdatesTerminatedNotification";

void CFUCheckForUpdates(const char* url, const char* identifier)
{
    RUpdater::GetInstance().CheckForUpdates(url, identifier, false);
}

void CFUTerminateCheckForUpdates() { RUpdater::GetInstance().TerminateCheckForUpdates(); }

// One shared set of hooks, changeable by the caller. The reachability hook is read when a check
// starts and the others when its download starts, so they must be set before that.
RUpdater::TestHooks& RUpdater::testHooks()
{
    static TestHooks hooks;
    return hooks;
}

// A function-local static is built on first use and destroyed at normal process exit, which is
// when the destructor reports an unfinished download.
RUpdater& RUpdater::GetInstance()
{
    static RUpdater instance;
    return instance;
}

RUpdater::RUpdater() = default;

RUpdater::~RUpdater()
{
    // A download cut short by the end of the process fails. Its Failed reaches this process's
    // observers only: a listener in another process would hear the end of a check it did not ask
    // about.
    endingWithProcess_ = true;
    if (transfer_) {
        setFailureReason("the program ended during the download");
        TerminateDownload();
    }
    // The generation is raised so that a late answer from the thread is dropped. The lock must be
    // released before the join, because the thread takes the same mutex and the two would wait for
    // each other.
    stopListeningForStarted();
    {
        std::lock_guard lock(answerMutex_);
        generation_.fetch_add(1);
    }
    joinReachabilityThread();
}

void RUpdater::post(const char* name, const plat::Value& userInfo)
{
    auto& center = plat::DistributedNotificationCenter::defaultCenter();
    if (endingWithProcess_)
        center.postNotificationNameLocally(name, identifier_, userInfo);
    else
        center.postNotificationName(name, identifier_, userInfo, true);
}

// The first reason wins because it is the closest to the cause: "the body is larger than 4 MiB" is
// kept when libcurl then reports the write error that refusal caused.
void RUpdater::setFailureReason(std::string reason)
{
    if (failureReason_.empty()) failureReason_ = std::move(reason);
}

void RUpdater::stopListeningForStarted()
{
    if (!listening_) return;
    plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    listening_ = false;
}

// Waits for the thread, including a slow name lookup, so it can block the caller. It must run
// before reachabilityThread_ is assigned again, as assigning over a joinable std::thread ends the
// program. Don't call it with answerMutex_ held.
void RUpdater::joinReachabilityThread()
{
    if (reachabilityThread_.joinable()) reachabilityThread_.join();
}

// A failed reachability test leaves pending_ set, so the generations tell whether a check is still
// open. With both generation_ and unreachableGeneration_ at 5 it has already reported Failed and
// gets no Terminated; with unreachableGeneration_ at 4 it is still waiting and does. With
// registerOnly the method stops once the observer is added.
void RUpdater::CheckForUpdates(const char* url, const char* identifier, bool registerOnly)
{
    if (!url || !*url || !identifier || !*identifier) return;
    // Each check ends once: one still running is terminated under its own identifier first.
    if (transfer_ || (pending_ && unreachableGeneration_.load() != generation_.load())) TerminateCheckForUpdates();
    joinReachabilityThread();
    url_ = url;
    identifier_ = identifier;
    uint64_t generation;
    {
        std::lock_guard lock(answerMutex_);
        // fetch_add returns the old value, so 5 becomes 6 and this check is number 6. The proxy is
        // cleared under the same lock, so the last check's proxy cannot carry over.
        generation = generation_.fetch_add(1) + 1;
        proxy_.clear();
    }

    stopListeningForStarted();
    // Added before the thread starts, since the thread may post Started at once.
    plat::DistributedNotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::DistributedNotification& notification) { InitDownloadFile(notification); },
        std::string(kCFUCheckForUpdatesStartedNotificationName), identifier_,
        plat::NotificationSuspensionBehavior::Coalesce);
    listening_ = true;
    if (registerOnly) return;

    if (!updatewatch::usableAddress(url_)) {
        stopListeningForStarted();
        plat::log("Update check failed: \"" + url_ + "\" is not an http or https address");
        post(kCFUCheckForUpdatesFailedNotificationName);
        return;
    }
    // Must be set before the test runs, as InitDownloadFile ignores a Started while it is false.
    pending_ = true;
    auto reachability = testHooks().reachability;
    // The hook may already have been moved from when the thread fails to start, so the fallback
    // reads it again from testHooks().
    try {
        reachabilityThread_ = std::thread(
            &RUpdater::checkForConnectionThread, this, generation, url_, identifier_, std::move(reachability));
    } catch (const std::system_error&) {
        // No thread: the test runs here.
        checkForConnectionThread(generation, url_, identifier_, testHooks().reachability);
    }
}

// Works on its own copies of the address and identifier, because the members may change while it
// runs. The slow lookups are done before the lock is taken.
void RUpdater::checkForConnectionThread(
    uint64_t generation, std::string url, std::string identifier, std::function<bool(const std::string&)> reachability)
{
    bool reachable = false;
    std::string curlProxy;
    auto address = updatewatch::usableAddress(url);
    // The desktop's proxy settings (else the environment's) choose where the check goes.
    auto proxy = address ? updatewatch::proxyForCheck(url, *address) : std::nullopt;
    if (proxy) curlProxy = proxy->curlProxy;
    if (reachability) {
        reachable = reachability(url);
    } else if (address) {
        // With a proxy, the proxy is what this machine connects to, so its route is tested instead
        // of the server's.
        const updatewatch::Address& server = proxy ? proxy->address : *address;
        reachable = updatewatch::hostHasRoute(server.host, server.port);
    }
    // A check ended or replaced meanwhile says nothing more.
    std::lock_guard lock(answerMutex_);
    // The lock is held from this test through the post, so a termination cannot raise the
    // generation in between. The proxy and the reachable generation are stored before the post
    // because handling Started reads both.
    if (generation_.load() != generation) return;
    proxy_ = curlProxy;
    if (reachable)
        reachableGeneration_.store(generation);
    else
        unreachableGeneration_.store(generation);
    if (!reachable) plat::log("Update check failed: the server of \"" + url + "\" cannot be reached");
    plat::DistributedNotificationCenter::defaultCenter().postNotificationName(
        reachable ? kCFUCheckForUpdatesStartedNotificationName : kCFUCheckForUpdatesFailedNotificationName, identifier,
        {}, true);
}

void RUpdater::InitDownloadFile(const plat::DistributedNotification& notification)
{
    // Only this check's own Started, once its server was found reachable, starts the download.
    if (!pending_ || notification.object != identifier_ || reachableGeneration_.load() != generation_.load()) return;
    // Cleared first, so a second Started cannot begin another download.
    pending_ = false;
    stopListeningForStarted();
    completed_ = false;
    // On failure no transfer is left and reportEndOfDownload does not run, so Failed is posted
    // here.
    if (!DownloadFile(url_)) {
        plat::log("Update check failed: " + failureReason_);
        failureReason_.clear();
        post(kCFUCheckForUpdatesFailedNotificationName);
    }
}

// Frees the transfer whose timer called it, so that timer's callback must not use it afterwards.
void RUpdater::NetworkTimeoutTimerProc(const char* reason)
{
    setFailureReason(reason);
    TerminateDownload();
}

// Accepts 200 to 299, so a 404 or 304 is refused whatever its body. An empty body with a good
// status, such as a 204, counts as an empty list and not as an error. `reason` may be null.
std::optional<plat::Dictionary> RUpdater::dictionaryFromBody(
    long status, std::span<const uint8_t> body, std::string* reason)
{
    auto refuse = [&](std::string why) -> std::optional<plat::Dictionary> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    if (status < 200 || status > 299) return refuse("the server answered with status " + std::to_string(status));
    if (body.empty()) return plat::Dictionary();
    if (body.size() > maximumBodyLength) return refuse("the body is larger than 4 MiB");
    plat::Error error;
    plat::Value list = plat::PropertyList::readXML(body, &error);
    if (list.isNull()) return refuse("the body is not an XML property list");
    if (!list.isDictionary()) return refuse("the list is not a dictionary");
    return list.asDictionary();
}

void RUpdater::NotifyIfNeeded(long status)
{
    std::string reason;
    auto list = dictionaryFromBody(status, body_, &reason);
    body_.clear();
    body_.shrink_to_fit();
    // completed_ stays false here, which makes the reportEndOfDownload that follows post Failed
    // with this reason.
    if (!list) {
        setFailureReason(reason);
        return;
    }
    completed_ = true;
    post(kCFUCheckForUpdatesCompletedNotificationName, plat::Value(std::move(*list)));
}

// The transfer is dropped before the report, so isDownloading is already false when Failed is
// posted. Without a transfer nothing is reported.
void RUpdater::TerminateDownload()
{
    if (!transfer_) return;
    transfer_.reset();
    reportEndOfDownload();
}

// `transferred` says just that libcurl finished without an error. A 404 arrives with it true, and
// NotifyIfNeeded then refuses the status.
void RUpdater::finishTransfer(bool transferred, long status)
{
    transfer_.reset();
    if (transferred) NotifyIfNeeded(status);
    reportEndOfDownload();
}

// Completed has already been posted when completed_ is set, so a download ends with one of the two
// notifications and not both.
void RUpdater::reportEndOfDownload()
{
    body_.clear();
    body_.shrink_to_fit();
    if (!completed_) {
        plat::log(
            "Update check failed: " + (failureReason_.empty() ? std::string("the download failed") : failureReason_));
        post(kCFUCheckForUpdatesFailedNotificationName);
    }
    failureReason_.clear();
}

// Posts Terminated even when no check is running. The transfer is reset directly rather than
// through TerminateDownload, which would report Failed as well.
void RUpdater::TerminateCheckForUpdates()
{
    // The pending reachability answer, if any, is dropped and starts nothing.
    pending_ = false;
    {
        std::lock_guard lock(answerMutex_);
        generation_.fetch_add(1);
    }
    stopListeningForStarted();
    transfer_.reset();
    body_.clear();
    body_.shrink_to_fit();
    failureReason_.clear();
    post(kCFUCheckForUpdatesTerminatedNotificationName);
}
