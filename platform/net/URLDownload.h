// An asynchronous download: one address loaded on a worker thread, its progress told to a
// delegate on the run loop of the thread that started it (in the common modes), in order:
// begin, the response, the data as it comes, then finish or failure. The bytes can also be
// stored in a destination file as they arrive.
//
// The download does not keep its delegate; whoever owns the download keeps it while it loads
// (releasing the last reference cancels it). After `cancel`, and once finish or failure was
// told, the delegate hears nothing more, whatever the worker still had queued.
//
// A transfer that cannot connect within 60 seconds, or that receives nothing for 60 seconds,
// fails (URLErrorTimedOut): a stalled server never leaves a waiting caller hanging.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLLoading.h"
#include "platform/runtime/Class.h"

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace plat {

class URLDownload;

// Operations with empty defaults: a delegate overrides those it needs.
class URLDownloadDelegate {
public:
    virtual ~URLDownloadDelegate() = default;
    // The transfer is about to contact the server.
    virtual void downloadDidBegin(URLDownload*) { }
    // The headers of the final response arrived (after any redirects); told once, before data.
    virtual void downloadDidReceiveResponse(URLDownload*, const URLResponse&) { }
    // A piece of the body; `data` is valid during the call only.
    virtual void downloadDidReceiveData(URLDownload*, std::string_view /*data*/) { }
    // Every byte was received (and stored in the destination, if any).
    virtual void downloadDidFinish(URLDownload*) { }
    // The transfer could not start or broke off; a destination file it began is removed.
    virtual void downloadDidFailWithError(URLDownload*, const Error&) { }
};

class URLDownload : public Object {
    QUOR_OBJECT(URLDownload, Object)
public:
    URLDownload() = default;
    // A download of `url` for `delegate`, started.
    static Ref<URLDownload> startedDownload(const std::string& url, URLDownloadDelegate* delegate);

    // MARK: Setting up (before start)
    void setURL(std::string url) { url_ = std::move(url); }
    const std::string& url() const { return url_; }
    void setDelegate(URLDownloadDelegate* delegate) { delegate_ = delegate; }
    URLDownloadDelegate* delegate() const { return delegate_; }
    // The file the body is written to. Without `allowOverwrite` an existing file makes the
    // download fail (URLErrorCannotCreateFile) rather than lose it.
    void setDestination(std::string path, bool allowOverwrite);
    const std::string& destination() const { return destination_; }

    // MARK: Loading
    // Starts the transfer; the callbacks come on the calling thread's run loop. An address that
    // is not http, https or ftp fails there without any connection being made. A second start
    // does nothing.
    void start();
    // Stops the transfer: the delegate hears nothing more. Call on the starting thread.
    void cancel();
    // Whether the worker thread still runs (it ends soon after a cancel).
    bool isRunning() const;

    struct Shared; // what the worker and the delivered callbacks share (URLDownload.cpp)

protected:
    ~URLDownload() override;

private:
    void deliverFailure(const Error& error);

    std::string url_;
    URLDownloadDelegate* delegate_ = nullptr;
    std::string destination_;
    bool allowOverwrite_ = false;
    bool started_ = false;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace plat
