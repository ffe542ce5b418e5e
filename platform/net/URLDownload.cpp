/*
 * Runs one transfer on a worker thread and tells its progress on the thread that started it. The
 * starting thread fills a shared block, opens the destination file if there is one, and hands both
 * to the worker, which drives libcurl. Each callback travels as a block on the starter's run loop
 * and is checked again there, so a cancel or a release also silences what was already queued. The
 * shared block is reference counted because queued blocks can outlive the download. The setters
 * count only before the start, which reads them once.
 */
#include "platform/net/URLDownload.h"

#include "platform/net/CurlSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace plat {

QUOR_DEFINE_CLASS(URLDownload, "NSURLDownload")

namespace {

// A connection not made, or no byte received, within this time fails the download.
constexpr long kStallSeconds = 60;

} // namespace

struct URLDownload::Shared {
    // Touched on the starting thread only (where every callback is delivered).
    URLDownload* owner = nullptr;
    // Set just before the last callback is told, so a run loop turned from inside that callback
    // delivers nothing further.
    bool over = false; // finish or failure told, or cancelled: nothing more is told

    // Shared with the worker.
    std::atomic<bool> cancelled { false };
    std::atomic<bool> running { false };
    Ref<RunLoop> loop;

    // The worker's own.
    std::string url;
    // Opened by the starting thread before the worker exists; from then on the worker alone writes
    // and closes it.
    std::FILE* file = nullptr;
    std::string filePath;
    bool responseSent = false;
    bool writeFailed = false;
    CURL* curl = nullptr;
};

namespace {

using Shared = URLDownload::Shared;
using Callback = std::function<void(URLDownload*, URLDownloadDelegate*)>;

// Hands a callback to the starting thread, where it is told only while the download still
// wants to be heard from. `last` marks finish and failure, after which nothing is told.
void post(const std::shared_ptr<Shared>& shared, Callback callback, bool last = false)
{
    // The checks run at delivery, not at posting: a chunk queued before a cancel is still dropped.
    // The block holds the shared state, so reading a null owner after the download is gone is
    // sound.
    shared->loop->performBlock([shared, callback = std::move(callback), last] {
        if (!shared->owner || shared->over || shared->cancelled) return;
        if (last) shared->over = true;
        // The delegate may let the download go from inside the call.
        Ref<URLDownload> download(shared->owner);
        if (URLDownloadDelegate* delegate = download->delegate()) callback(download.get(), delegate);
    });
}

void postResponse(const std::shared_ptr<Shared>& shared)
{
    // Reached from the first body chunk and again after a successful transfer; the flag lets only
    // the first call through.
    if (shared->responseSent) return;
    shared->responseSent = true;
    URLResponse response = net::responseOf(shared->curl, shared->url);
    post(shared, [response](URLDownload* d, URLDownloadDelegate* delegate) {
        delegate->downloadDidReceiveResponse(d, response);
    });
}

struct WriteContext {
    std::shared_ptr<Shared> shared;
};

size_t receive(char* data, size_t size, size_t count, void* context)
{
    const std::shared_ptr<Shared>& shared = static_cast<WriteContext*>(context)->shared;
    size_t length = size * count;
    // Returning fewer bytes than were offered makes libcurl break off the transfer with a write
    // error.
    if (shared->cancelled) return 0;
    postResponse(shared);
    if (shared->file && std::fwrite(data, 1, length, shared->file) != length) {
        shared->writeFailed = true;
        return 0;
    }
    // The bytes are copied because libcurl's buffer is valid only during this call, while the
    // block runs later on another thread.
    post(shared, [bytes = std::string(data, length)](URLDownload* d, URLDownloadDelegate* delegate) {
        delegate->downloadDidReceiveData(d, bytes);
    });
    return length;
}

// Called by libcurl often while it waits, so a cancel stops even a silent transfer.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<WriteContext*>(context)->shared->cancelled ? 1 : 0;
}

void transfer(std::shared_ptr<Shared> shared)
{
    post(shared, [](URLDownload* d, URLDownloadDelegate* delegate) { delegate->downloadDidBegin(d); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    // Stays in force when no handle could be made, so that case takes the failure path below.
    CURLcode result = CURLE_FAILED_INIT;
    char detail[CURL_ERROR_SIZE] = {};
    WriteContext context { shared };
    if (curl) {
        shared->curl = curl.get();
        net::setCommonOptions(curl.get(), shared->url);
        curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &receive);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &context);
        // libcurl leaves progress calls off by default; without this line a cancel would go
        // unnoticed while no data arrives.
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &progress);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &context);
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kStallSeconds);
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        result = curl_easy_perform(curl.get());
    }
    bool closedWell = true;
    // Closing flushes the buffered bytes, so a full disk may show only here. It must come before
    // the outcome is decided.
    if (shared->file) {
        closedWell = std::fclose(shared->file) == 0;
        shared->file = nullptr;
    }
    if (result == CURLE_OK && closedWell) {
        // An empty body may never reach the write callback, so the response is told here, before
        // finish.
        postResponse(shared);
        post(
            shared, [](URLDownload* d, URLDownloadDelegate* delegate) { delegate->downloadDidFinish(d); }, true);
    } else {
        // A part of the body is no copy of it: the file goes.
        if (!shared->filePath.empty()) ::unlink(shared->filePath.c_str());
        Error error = net::errorFor(result, shared->url, detail);
        // A failed write reaches libcurl only as a short count, and a failed close not at all, so
        // the file error replaces the one derived from the result.
        if (shared->writeFailed || !closedWell) {
            error.code = URLErrorCannotWriteToFile;
            error.userInfo.set(LocalizedDescriptionKey, Value("The downloaded data could not be written to its file."));
        }
        post(
            shared,
            [error](URLDownload* d, URLDownloadDelegate* delegate) { delegate->downloadDidFailWithError(d, error); },
            true);
    }
    shared->curl = nullptr;
    shared->running = false;
}

} // namespace

Ref<URLDownload> URLDownload::startedDownload(const std::string& url, URLDownloadDelegate* delegate)
{
    auto download = make<URLDownload>();
    download->setURL(url);
    download->setDelegate(delegate);
    download->start();
    return download;
}

URLDownload::~URLDownload()
{
    // A worker still in a transfer sees the flag at its next callback and stops, which lets the
    // join return. A download never started has neither shared state nor thread.
    if (shared_) {
        shared_->owner = nullptr;
        shared_->cancelled = true;
    }
    if (worker_.joinable()) worker_.join();
}

void URLDownload::setDestination(std::string path, bool allowOverwrite)
{
    destination_ = std::move(path);
    allowOverwrite_ = allowOverwrite;
}

void URLDownload::deliverFailure(const Error& error)
{
    // Going through the run loop means the delegate hears of a refused start only after `start`
    // has returned.
    post(
        shared_,
        [error](URLDownload* d, URLDownloadDelegate* delegate) { delegate->downloadDidFailWithError(d, error); }, true);
}

void URLDownload::start()
{
    if (started_) return;
    started_ = true;
    net::ensureCurlStarted();
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    shared_->loop = Ref<RunLoop>(RunLoop::current());
    shared_->url = url_;

    Error error;
    if (!isLoadableURL(url_, &error)) {
        deliverFailure(error);
        return;
    }
    if (!destination_.empty()) {
        // With O_EXCL an existing file makes the open fail untouched; with O_TRUNC its old content
        // goes at once, before any byte arrives.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (allowOverwrite_ ? O_TRUNC : O_EXCL);
        int fd = ::open(destination_.c_str(), flags, 0644);
        std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!file) {
            // Saved first, because closing the descriptor may change errno.
            int code = errno;
            if (fd >= 0) ::close(fd);
            Error failure(URLErrorDomain, URLErrorCannotCreateFile,
                "The file for the download could not be created: " + std::string(std::strerror(code)));
            failure.userInfo.set(URLErrorKey, Value(url_));
            failure.userInfo.set(FilePathErrorKey, Value(destination_));
            deliverFailure(failure);
            return;
        }
        shared_->file = file;
        shared_->filePath = destination_;
    }
    // Set before the thread exists; set afterwards, it could overwrite the worker's final false.
    shared_->running = true;
    worker_ = std::thread(transfer, shared_);
}

void URLDownload::cancel()
{
    if (shared_) shared_->cancelled = true;
}

bool URLDownload::isRunning() const { return shared_ && shared_->running; }

} // namespace plat
