// The off-screen renderer of a web element's page: a web view in a window that is never shown
// loads HTML code (or a URL), is snapshotted into pictures, and lends its view to the card while
// the page is clicked in place. One renderer serves every user of a web element unit through its
// KXWebRendererProxy (KXWebRendererProxy.h).
//
// Playing: `play` counts users; the first one makes the window (kept until the renderer goes),
// the web view (loading the content) and the update timer; the last `stop` destroys the web view
// and the timer and lets the preview go (deferred). A page without content, or with a side of at
// most 1/512, is never loaded.
//
// Notices, on the default centre with the renderer as object:
// "KXWebRendererDidUpdateNotificationName" when the page finished loading, at every firing of the
// update timer (every max(1 / rate, 1/30) s while the rate exceeds 1/3600), and when a snapshot
// asked for by a drawing arrives with pixels that differ from the shown one (once per load, timer
// firing or return of the page from the card);
// "KXWebRendererDidUpdatePreviewImageNotificationName" when the preview was replaced or dropped.
//
// Snapshots are asynchronous: a drawing shows the latest snapshot and asks for the next one.
//
// Outside content: the view has the platform's rules (no file: loads, http and https only); a
// link, a new window or a navigation away leaves through plat::openURL and the page stays.
//
// Main thread only.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/web/WebView.h"

#include <optional>
#include <string>
#include <vector>

namespace plat {
class Timer;
} // namespace plat

extern const char* const KXWebRendererDidUpdateNotificationName;
extern const char* const KXWebRendererDidUpdatePreviewImageNotificationName;

// Sides at most this long make no page.
inline constexpr float KXWebRendererMinimumPageSide = 1.0f / 512.0f;
// Rates at most this (updates per second) schedule no timer; rates this close are equal.
inline constexpr float KXWebRendererMinimumUpdateRate = 1.0f / 3600.0f;
// The shortest update interval.
inline constexpr double KXWebRendererMinimumUpdateInterval = 1.0 / 30.0;

// How the main frame answers a navigation (the navigation types of the web view: 0 link
// clicked, 1 form submitted, 2 back/forward, 3 reload, 4 form resubmitted, 5 other).
struct KXWebRendererNavigationDecision {
    bool use = false;
    // Opened with plat::openURL (empty: nothing).
    std::string openURL;
    // The renderer loads its own content again.
    bool reloadOwnContent = false;
};
KXWebRendererNavigationDecision KXWebRendererDecideMainFrameNavigation(int32_t navigationType, const std::string& url);

// The context menu items the page keeps: every item but opening or downloading links, images
// and frames in new windows (the tags 1, 2, 4, 5 and 7). Order is kept.
std::vector<plat::WebContextMenuItem> KXWebRendererFilteredContextMenuItems(
    const std::vector<plat::WebContextMenuItem>& items);

class KXWebRenderer : public plat::Object, public plat::WebViewDelegate {
    QUOR_OBJECT(KXWebRenderer, plat::Object)
public:
    KXWebRenderer();

    const std::optional<std::string>& HTMLString() const { return HTMLString_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    // The request's URL; none when the renderer shows code.
    const std::optional<std::string>& URL() const { return URL_; }
    plat::Size pageSize() const { return pageSize_; }
    float updateRate() const { return updateRate_; }
    plat::PlatformImage* previewImage() const { return previewImage_.get(); }
    bool isPlaying() const { return playCount_ != 0; }
    uint32_t playCount() const { return playCount_; }

    // Nothing for the same code and base URL; otherwise the URL is dropped, and while playing
    // the preview goes (deferred) and the page loads the code, or goes without code.
    void setHTMLStringBaseURL(const std::optional<std::string>& code, const std::optional<std::string>& baseURL);
    // Nothing for the same URL; otherwise code and base URL are dropped and the page loads it.
    void setURL(const std::string& url);
    // Nothing within 1/512 on both sides; otherwise the page is resized and an existing preview
    // replaced at once by a fresh snapshot.
    void setPageSize(plat::Size size);
    // Nothing within 1/3600 of the held rate; while playing the timer is made again.
    void setUpdateRate(float rate);

    void play();
    void stop();

    // The latest snapshot of the page into `rect` of the current graphics context; the next one is
    // asked for. Nothing without a web view. `clip` is not used.
    void drawInRectClipToRect(plat::Rect rect, plat::Rect clip);
    // The web view, lent out (null without one): the caller places it in a view.
    plat::WebView* ejectWebView();
    // The web view returns to the off-screen window, the renderer its delegate again.
    void reclaimWebView();

    // MARK: Inside (tests and the bench)
    plat::WebView* webView() const { return webView_.get(); }
    bool hasWindow() const { return hasWindow_; }
    plat::Timer* updateTimer() const { return updateTimer_.get(); }
    // The latest snapshot of the live page; null before the first arrives.
    plat::PlatformImage* latestSnapshot() const { return latestSnapshot_.get(); }
    bool isReleasingPreviewImage() const { return previewReleasePending_; }
    // A snapshot asked for by a drawing has not arrived yet.
    bool isTakingLiveSnapshot() const { return liveSnapshotPending_; }

    // MARK: The web view's delegate
    // The main frame finished loading: a snapshot is asked for, whose arrival replaces the preview
    // (a pending release is cancelled) and posts both notices.
    void webViewDidFinishLoad(plat::WebView* view) override;
    plat::WebPolicy decidePolicyForNavigation(plat::WebView* view, const plat::WebNavigationAction& action) override;
    void webViewRequestsNewWindow(plat::WebView* view, const plat::WebNavigationAction& action) override;
    std::vector<plat::WebContextMenuItem> contextMenuItems(
        plat::WebView* view, std::vector<plat::WebContextMenuItem> items) override;
    // Always cancelled: no credential is ever supplied.
    void webViewDidReceiveAuthenticationChallenge(
        plat::WebView* view, plat::WebAuthenticationChallenge* challenge) override;

protected:
    ~KXWebRenderer() override;

private:
    bool loadAndLayoutIfNeeded();
    bool createWebView();
    void destroyWebView();
    void loadContent();
    bool scheduleUpdateTimerIfNeeded();
    void invalidateUpdateTimer();
    void updateTimerFired();
    void releasePreviewImage();
    void performReleasePreviewImage();
    void cancelPreviewRelease();
    void requestSnapshot(bool forPreview);
    void snapshotArrived(plat::PlatformImage* image, bool forPreview);
    bool hasContent() const { return URL_ || HTMLString_; }

    std::optional<std::string> URL_;
    std::optional<std::string> HTMLString_;
    std::optional<std::string> baseURL_;
    plat::Size pageSize_ {};
    float updateRate_ = 0;
    uint32_t playCount_ = 0;
    plat::Ref<plat::WebView> webView_;
    bool hasWindow_ = false;
    plat::Ref<plat::Timer> updateTimer_;
    plat::Ref<plat::PlatformImage> previewImage_;
    plat::Ref<plat::PlatformImage> latestSnapshot_;
    bool previewReleasePending_ = false;
    bool previewSnapshotPending_ = false;
    bool liveSnapshotPending_ = false;
    bool mayAnnounceSnapshot_ = true;
    // Each web view made, and each load, gets a new generation: snapshots of an earlier one are
    // dropped.
    uint64_t generation_ = 0;
};
