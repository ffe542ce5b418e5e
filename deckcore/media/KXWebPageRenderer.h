// The off-screen renderer of one web page, shared by the web page objects that show the same web
// camera (the webcam renderer register keeps one per camera).
//
// The page loads at a fixed page size in a web view of the platform's web layer (plat::WebView),
// which lives off screen, scrolling off. From the first end of the page's load (finished or
// failed: whatever ends its progress counts as loaded) the renderer refreshes every
// `refreshRate` seconds on the main run loop (default and modal-panel modes): at each refresh it
// takes a picture of the page and, when the picture is there, posts on the local centre, with the
// renderer as object, "KXWebPageDidLoadNotification" (the first refresh after a finished load
// only) and then "KXWebPageDidUpdateNotification". Drawing shows the latest picture, or, before
// one is there, the still image (the object's stored page image).
//
// Slow refreshes (more than 30 s apart): the web view is dropped after each refresh and made
// again, the page loaded again, 30 s before the next one; the picture last taken stays.
// Rates of 1/30 s or less (0, negative, NaN included) refresh every 1/30 s.
//
// Authentication challenges are cancelled: the page shows what the server sends without
// credentials.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/web/WebView.h"

#include <string>

namespace plat {
class PlatformImage;
class Timer;
} // namespace plat

extern const char* const KXWebPageDidLoadNotification;
extern const char* const KXWebPageDidUpdateNotification;

class KXWebPageRenderer : public plat::Object, public plat::WebViewDelegate {
    QUOR_OBJECT(KXWebPageRenderer, plat::Object)
public:
    enum LoadState : int32_t { Stopped = 0, Loading = 1, Loaded = 3 };

    // The shortest time between refreshes; rates below it (and rates that are no positive
    // number) refresh this often.
    static constexpr double minimumRefreshInterval = 1.0 / 30;
    // Above this many seconds between refreshes the web view lives only from this long before
    // each refresh until the refresh.
    static constexpr double slowRefreshThreshold = 30;

    // Makes the web view; does not start loading.
    KXWebPageRenderer(std::string url, plat::Size pageSize, float refreshRate);
    ~KXWebPageRenderer() override;

    const std::string& url() const { return url_; }
    plat::Size pageSize() const { return pageSize_; }

    // 0 to 1: the web view made when needed, the page requested. Nothing unless stopped.
    void startLoading();
    // To 0: the load stopped, the timers gone, the web view dropped. Nothing when stopped.
    void stopLoading();
    // `stopLoading` then `startLoading`.
    void reload();
    int32_t loadState() const { return loadState_; }

    float refreshRate() const { return refreshRate_; }
    // The seconds between refreshes the timer uses for `refreshRate`.
    double refreshInterval() const;
    // A new rate restarts a running refresh: the next refresh is at once, then every new
    // interval; any pending preparation is called off. Nothing for the rate held (exactly).
    void setRefreshRate(float rate);

    // The still image (a plat::Image) drawn while no picture of the page is there; retained.
    plat::Object* webPageImage() const { return webPageImage_.get(); }
    void setWebPageImage(plat::Object* image);

    // Draws the latest picture of the page into `rect` (in the current graphics context's
    // upward space); before the first picture, the page-size part of the still image; else
    // nothing.
    void drawInRect(const plat::Rect& rect);
    // The latest picture of the page, or none.
    plat::PlatformImage* pagePicture() const { return cache_.get(); }

    // The page's load ended (the web view's end of progress lands here): state 3, the refresh
    // timer started when it is not running. Nothing when stopped.
    void pageDidFinishLoading();

    void createWebViewStructure();
    void destroyWebViewStructure();
    // The web view while a page is loaded or shown, else none.
    plat::WebView* webView() const { return webView_.get(); }
    bool hasPreparationTimer() const { return preparationTimer_ != nullptr; }

    // MARK: The web view's delegate
    void webViewProgressFinished(plat::WebView* view) override;
    void webViewDidReceiveAuthenticationChallenge(
        plat::WebView* view, plat::WebAuthenticationChallenge* challenge) override;
    // Pages of a camera open nothing.
    void webViewRequestsNewWindow(plat::WebView*, const plat::WebNavigationAction&) override { }

private:
    void startInvalidationIfNeeded();
    void stopInvalidation();
    void invalidate();
    void didTakePicture(plat::PlatformImage* picture);
    void dropWebViewUntil(plat::Date prepareDate);
    void prepareTimerFired();
    void invalidatePreparationTimer();
    void loadRequest();

    std::string url_;
    plat::Ref<plat::WebView> webView_;
    plat::Ref<plat::Timer> invalidationTimer_;
    plat::Ref<plat::Timer> preparationTimer_;
    plat::Ref<plat::PlatformImage> cache_;
    bool firstInvalidationAfterFrameDidLoad_ = false;
    // Whether the web view's end of progress is listened to (from a load until a stop).
    bool observesProgress_ = false;
    // Counts the pictures asked for, so that one that comes after a stop is dropped.
    uint64_t pictureGeneration_ = 0;
    float refreshRate_ = 0;
    plat::Size pageSize_;
    int32_t loadState_ = Stopped;
    plat::Ref<plat::Object> webPageImage_;
};
