// The download of the update list: libcurl's multi interface driven from the main context. Each
// socket libcurl watches is a GLib fd source and libcurl's timer one GLib timeout; both call
// curl_multi_socket_action, so every transfer callback runs on the main thread. The stall timer
// and the overall deadline are GLib timeouts as well.
#include "platform/runtime/Format.h"
#include "updatewatch/RUpdaterInternal.h"

#include <algorithm>
#include <cmath>
#include <curl/curl.h>
#include <glib-unix.h>
#include <glib.h>
#include <mutex>

namespace {

// Takes the pointer by reference and leaves it null, so a second call on the same field does
// nothing. g_source_destroy detaches the source from the main context, and the unref drops the
// reference its creation gave.
void destroySource(GSource*& source)
{
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// A timeout on the main context that calls `callback(data)`.
GSource* addTimeout(double seconds, GSourceFunc callback, void* data)
{
    // Rounds up, so 0.0004 s becomes 1 ms rather than 0. A negative span becomes 0, and the cap of
    // 1e9 ms keeps the value within a guint.
    auto milliseconds = static_cast<guint>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 1e9));
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, g_main_context_default());
    // The caller owns one reference beside the context's own and must drop it, through
    // destroySource or, once the timer has fired, by an unref.
    return source;
}

gboolean socketReady(gint fd, GIOCondition condition, gpointer data)
{
    int mask = 0;
    if (condition & G_IO_IN) mask |= CURL_CSELECT_IN;
    if (condition & G_IO_OUT) mask |= CURL_CSELECT_OUT;
    if (condition & (G_IO_ERR | G_IO_HUP)) mask |= CURL_CSELECT_ERR;
    // This call may finish the download and free the transfer, so `data` must not be used after
    // it.
    static_cast<RUpdater::Transfer*>(data)->socketAction(fd, mask);
    return G_SOURCE_CONTINUE; // a source the action removed is destroyed already
}

gboolean curlTimerFired(gpointer data)
{
    auto* transfer = static_cast<RUpdater::Transfer*>(data);
    // libcurl sets a new timer when it wants one; this one is spent.
    g_source_unref(transfer->curlTimer);
    // Cleared before libcurl runs: the action may set a new timer in this field, or free the
    // transfer, whose destructor would otherwise release the spent source a second time.
    transfer->curlTimer = nullptr;
    transfer->socketAction(CURL_SOCKET_TIMEOUT, 0);
    return G_SOURCE_REMOVE;
}

int socketCallback(CURL*, curl_socket_t fd, int what, void* data, void*)
{
    static_cast<RUpdater::Transfer*>(data)->watchSocket(fd, what);
    return 0;
}

int timerCallback(CURLM*, long milliseconds, void* data)
{
    static_cast<RUpdater::Transfer*>(data)->setCurlTimer(milliseconds);
    return 0;
}

// Any return other than `length` makes libcurl end the transfer with a write error, which
// socketAction then reports. The reason set by the refusing method survives, as setFailureReason
// keeps the first one.
size_t writeCallback(char* bytes, size_t, size_t length, void* data)
{
    auto* transfer = static_cast<RUpdater::Transfer*>(data);
    return transfer->owner.ReadStreamClientCallBack(bytes, length) ? length : CURL_WRITEFUNC_ERROR;
}

size_t headerCallback(char*, size_t, size_t length, void* data)
{
    auto* transfer = static_cast<RUpdater::Transfer*>(data);
    // libcurl calls once for each header line, so the limit is on their sum. A total exactly at
    // the limit still passes.
    transfer->headerBytes += length;
    if (transfer->headerBytes > RUpdater::maximumHeaderLength) {
        transfer->owner.setFailureReason("the response headers are longer than 64 KiB");
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

gboolean stallTimerFired(gpointer data)
{
    auto* transfer = static_cast<RUpdater::Transfer*>(data);
    g_source_unref(transfer->stallTimer);
    // NetworkTimeoutTimerProc frees the transfer, so the field is cleared first and nothing here
    // touches the transfer afterwards. GLib keeps its own reference to the source while it is
    // being dispatched.
    transfer->stallTimer = nullptr;
    transfer->owner.NetworkTimeoutTimerProc("no data came in time");
    return G_SOURCE_REMOVE;
}

gboolean deadlineFired(gpointer data)
{
    auto* transfer = static_cast<RUpdater::Transfer*>(data);
    g_source_unref(transfer->deadline);
    transfer->deadline = nullptr;
    transfer->owner.NetworkTimeoutTimerProc("the download took too long");
    return G_SOURCE_REMOVE;
}

} // namespace

namespace updatewatch {

void initializeCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace updatewatch

// The order matters. The easy handle leaves the multi handle before either is cleaned up, and
// libcurl may still call the socket and timer callbacks while it closes connections. The socket
// sources and curlTimer are therefore destroyed last, which also catches a timer set during the
// cleanup.
RUpdater::Transfer::~Transfer()
{
    destroySource(stallTimer);
    destroySource(deadline);
    if (multi && easy) curl_multi_remove_handle(static_cast<CURLM*>(multi), static_cast<CURL*>(easy));
    if (easy) curl_easy_cleanup(static_cast<CURL*>(easy));
    if (multi) curl_multi_cleanup(static_cast<CURLM*>(multi));
    for (auto& entry : sockets) destroySource(entry.second);
    destroySource(curlTimer);
}

// Sets up both handles and the timers, then hands the transfer to libcurl. Nothing is downloaded
// here: the work happens as the main loop runs the sources. On false the reason is set and
// DownloadFile drops the transfer, whose destructor frees whichever handles were made.
bool RUpdater::Transfer::start(const std::string& url, const std::string& proxy, const TestHooks& hooks)
{
    updatewatch::initializeCurl();
    CURLM* m = curl_multi_init();
    multi = m;
    CURL* e = curl_easy_init();
    easy = e;
    if (!m || !e) {
        owner.setFailureReason("the transfer could not be set up");
        return false;
    }
    // The callbacks must be in place before curl_multi_add_handle, which asks for the first timer
    // through timerCallback. Without that timer nothing would start the transfer.
    curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, socketCallback);
    curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, timerCallback);
    curl_multi_setopt(m, CURLMOPT_TIMERDATA, this);

    // The chain stops at the first refused option. Redirects are not followed, so a 301 arrives as
    // the final status and dictionaryFromBody refuses it. The size option works from an announced
    // length; ReadStreamClientCallBack counts the bytes that really arrive. An empty proxy leaves
    // libcurl to read the environment's proxy variables itself.
    bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maximumBodyLength)) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeCallback) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, headerCallback) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
        && (proxy.empty() || curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK);
    if (ok && !hooks.certificateAuthorityFile.empty()) {
        // Clearing the directory as well leaves the given file as the source of certificate
        // authorities, without libcurl's default directory beside it.
        ok = curl_easy_setopt(e, CURLOPT_CAINFO, hooks.certificateAuthorityFile.c_str()) == CURLE_OK
            && curl_easy_setopt(e, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    if (!ok) {
        owner.setFailureReason("the transfer options were refused");
        return false;
    }
    stallSeconds = hooks.stallSeconds;
    // The stall timer's first span is the wait for the first byte.
    stallTimer = addTimeout(hooks.firstDataSeconds, stallTimerFired, this);
    // Arriving data restarts the stall timer but not this one, so a server that sends a few bytes
    // at a time still meets a limit.
    deadline = addTimeout(hooks.overallSeconds, deadlineFired, this);
    if (curl_multi_add_handle(m, e) != CURLM_OK) {
        owner.setFailureReason("the transfer could not be started");
        return false;
    }
    return true;
}

// libcurl calls this whenever its interest in a socket changes. The old source is dropped first in
// each case, so a descriptor has at most one source. CURL_POLL_INOUT has both the IN and OUT bits
// and so sets both conditions below.
void RUpdater::Transfer::watchSocket(int fd, int what)
{
    auto found = sockets.find(fd);
    if (found != sockets.end()) {
        destroySource(found->second);
        sockets.erase(found);
    }
    if (what == CURL_POLL_REMOVE) return;
    int condition = G_IO_ERR | G_IO_HUP;
    if (what & CURL_POLL_IN) condition |= G_IO_IN;
    if (what & CURL_POLL_OUT) condition |= G_IO_OUT;
    GSource* source = g_unix_fd_source_new(fd, GIOCondition(condition));
    g_source_set_callback(source, G_SOURCE_FUNC(socketReady), this, nullptr);
    g_source_attach(source, g_main_context_default());
    sockets[fd] = source;
}

// libcurl keeps one timer: a new value replaces the old, and -1 just removes it. A value of 0 also
// goes through a GLib timeout, because libcurl must not be called again from inside its own
// callback.
void RUpdater::Transfer::setCurlTimer(long milliseconds)
{
    destroySource(curlTimer);
    if (milliseconds < 0) return;
    curlTimer = addTimeout(double(milliseconds) / 1000.0, curlTimerFired, this);
}

// Returns true when the download has ended, and then this object no longer exists. The transfer
// holds one easy handle, so the first finished message settles it, and the running count is not
// needed.
bool RUpdater::Transfer::socketAction(int fd, int mask)
{
    int running = 0;
    curl_multi_socket_action(static_cast<CURLM*>(multi), fd, mask, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(static_cast<CURLM*>(multi), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURLcode result = message->data.result;
        long status = 0;
        curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_RESPONSE_CODE, &status);
        // The owner outlives the transfer, so finishTransfer is called through it. The status and
        // error text are read beforehand, since they go with the transfer.
        RUpdater& updater = owner;
        if (result != CURLE_OK)
            updater.setFailureReason(errorText[0] ? std::string(errorText) : curl_easy_strerror(result));
        // Frees this transfer.
        updater.finishTransfer(result == CURLE_OK, status);
        return true;
    }
    return false;
}

// Replaces the running stall timer, so the span counts from the latest call. Without a transfer
// there is nothing to time.
void RUpdater::scheduleStallTimer(double seconds)
{
    if (!transfer_) return;
    destroySource(transfer_->stallTimer);
    transfer_->stallTimer = addTimeout(seconds, stallTimerFired, transfer_.get());
}

// Returns false without posting anything, leaving the log line and the Failed notification to
// InitDownloadFile.
bool RUpdater::DownloadFile(const std::string& url)
{
    if (!updatewatch::usableAddress(url)) {
        setFailureReason("the address is not an http or https address");
        return false;
    }
    // A download still running is stopped as a termination does.
    if (transfer_) TerminateCheckForUpdates();
    body_.clear();
    body_.shrink_to_fit();
    lastBodyCapacity_ = 0;
    // setFailureReason keeps the first reason, so one left from an earlier download would hide
    // this one's.
    failureReason_.clear();
    transfer_ = std::make_unique<Transfer>(*this);
    std::string proxy;
    {
        // The reachability thread writes proxy_ under the same mutex. The copy lets the lock go
        // before the transfer starts.
        std::lock_guard lock(answerMutex_);
        proxy = proxy_;
    }
    if (!transfer_->start(url, proxy, testHooks())) {
        transfer_.reset();
        return false;
    }
    return true;
}

bool RUpdater::ReadStreamClientCallBack(const char* bytes, size_t length)
{
    if (length == 0) return true;
    // Compares with the room left rather than adding, so a huge length cannot overflow. This
    // relies on body_ never exceeding the limit, which this test ensures.
    if (length > maximumBodyLength - body_.size()) {
        setFailureReason("the body is larger than 4 MiB");
        return false;
    }
    size_t needed = body_.size() + length;
    // With a 4 MiB limit, a full 3 MiB buffer and 0.5 MiB more to store, doubling would give 6
    // MiB, so 4 MiB is reserved.
    if (needed > body_.capacity()) {
        // Grow by doubling, but never past the limit, so the buffer stays within it.
        body_.reserve(std::min(maximumBodyLength, std::max(needed, body_.capacity() * 2)));
        lastBodyCapacity_ = std::max(lastBodyCapacity_, body_.capacity());
    }
    body_.insert(body_.end(), bytes, bytes + length);
    // Uses transfer_ unchecked, so non-empty data may be passed in only while a download is
    // running.
    scheduleStallTimer(transfer_->stallSeconds);
    return true;
}

// False while the reachability test is still pending, as the transfer is made only after Started
// arrives.
bool RUpdater::isDownloading() const { return transfer_ != nullptr; }
