// The off-screen renderer of one web page, shared by the web page objects that show the same web
// camera (the webcam renderer register keeps one per camera).
//
// This is the renderer's contract without its page: web pages come with the web view service,
// and until then no page loads. What the register relies on is here: the load state (0 stopped,
// 1 loading, 3 loaded), `startLoading`, `stopLoading`, `reload`, the refresh rate, the still
// image drawn before a page is there, and the notices. `pageDidFinishLoading` is where the web
// view's "progress finished" lands: from then on the renderer refreshes every `refreshRate`
// seconds on the main run loop (default and modal-panel modes), posting on the local centre, with
// the renderer as object, "KXWebPageDidLoadNotification" at the first refresh after a finished
// load and "KXWebPageDidUpdateNotification" at every refresh.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <string>

namespace plat {
class Timer;
} // namespace plat

extern const char* const KXWebPageDidLoadNotification;
extern const char* const KXWebPageDidUpdateNotification;

class KXWebPageRenderer : public plat::Object {
    QUOR_OBJECT(KXWebPageRenderer, plat::Object)
public:
    enum LoadState : int32_t { Stopped = 0, Loading = 1, Loaded = 3 };

    // Refresh rates below this are taken as this (a rate of zero would refresh without pause).
    static constexpr float minimumRefreshRate = 0.1f;

    // Does not start loading.
    KXWebPageRenderer(std::string url, plat::Size pageSize, float refreshRate);
    ~KXWebPageRenderer() override;

    const std::string& url() const { return url_; }
    plat::Size pageSize() const { return pageSize_; }

    // 0 to 1; nothing unless stopped.
    void startLoading();
    // To 0, the refresh stopped; nothing when stopped.
    void stopLoading();
    // `stopLoading` then `startLoading`.
    void reload();
    int32_t loadState() const { return loadState_; }

    float refreshRate() const { return refreshRate_; }
    // A new rate restarts a running refresh: the next refresh is at once, then every new interval.
    void setRefreshRate(float rate);

    // The still image drawn while no page is there (retained).
    plat::Object* webPageImage() const { return webPageImage_.get(); }
    void setWebPageImage(plat::Object* image);

    // The page finished loading (or failed: either ends the web view's progress): state 3 and the
    // refresh timer started when it is not running. Nothing when stopped.
    void pageDidFinishLoading();

private:
    void startInvalidationIfNeeded();
    void stopInvalidation();
    void invalidate();

    std::string url_;
    plat::Size pageSize_;
    float refreshRate_ = 0;
    int32_t loadState_ = Stopped;
    bool firstInvalidationAfterFrameDidLoad_ = false;
    plat::Ref<plat::Timer> invalidationTimer_;
    plat::Ref<plat::Object> webPageImage_;
};
