// The renderer of a video-service object: it loads the embed page of one video into a web view
// kept off screen (KXYouTubeCacheWindow), takes one snapshot of the page 1.5 s after its main
// frame finished loading, and draws that snapshot, else the poster image it was given, else a
// placeholder (icon and label by state) into the object's rectangle.
//
// States: −1 connecting (from creation and after `reattach`, until the page loads), 1 loaded, 0
// offline (the page did not load within 30 s: the web view is gone, so the player cannot activate
// the object, until the next `reattach`). While the player shows the live web view on the card
// the renderer is detached and draws nothing; `reattach` builds a new web view in the off-screen
// window and loads the page again (state and snapshot stay). Only the first snapshot after a load
// is taken; a later reattach takes none while one exists.
//
// Notices on the default centre, with the renderer as object, around every change of what it
// draws: KXYouTubeRendererWillUpdateFrameImageNotification, then
// KXYouTubeRendererDidUpdateFrameImageNotification.
//
// Every authentication challenge of the page is cancelled; the web view's own outside-content
// rules (docs/web.md) apply to the page. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <memory>
#include <string>

namespace plat {
class PlatformImage;
class Timer;
class WebView;
}

extern const char* const KXYouTubeRendererWillUpdateFrameImageNotification;
extern const char* const KXYouTubeRendererDidUpdateFrameImageNotification;

class KXYouTubeRenderer : public plat::Object {
    QUOR_OBJECT(KXYouTubeRenderer, plat::Object)
public:
    enum State : int32_t { Offline = 0, Loaded = 1, Connecting = -1 };

    static constexpr double kLoadTimeout = 30;
    static constexpr double kSnapshotDelay = 1.5;

    // Starts loading `url` in a page of `movieSize` (connecting).
    KXYouTubeRenderer(std::string url, plat::Size movieSize);

    const std::string& url() const { return url_; }
    plat::Size movieSize() const { return movieSize_; }
    int32_t youTubeState() const { return youTubeState_; }
    bool isDetached() const { return isDetached_; }
    bool hasSnapshot() const;

    // Into the current graphics context: nothing when detached; else the snapshot, else the
    // image, else the placeholder, upright in the card's flipped coordinates.
    void drawCurrentFrameInRect(plat::Rect rect);
    // The live web view; null while there is none (timed out).
    plat::WebView* interactiveView();
    void detach() { isDetached_ = true; }
    // Not detached; a new web view in the off-screen window loads the page with a new time-out.
    void reattach();
    // A new image of the movie size made from the snapshot (kept as the image); null without one.
    plat::PlatformImage* updateYouTubeImage();
    plat::PlatformImage* youTubeImage() const { return youTubeImage_.get(); }
    void setYouTubeImage(plat::PlatformImage* image);
    // The label ("Connecting...", "Offline", "YouTube") and icon name for the state.
    void getPlaceholderLabelIcon(std::string* label, std::string* iconName) const;

    // Takes the snapshot (the 1.5 s after the load end this).
    void invalidateCache();
    // The load time-out: offline, no web view, no snapshot.
    void KXYouTubeRenderer_invalidate();

    // The page's main frame finished loading: loaded, and the snapshot 1.5 s later.
    void mainFrameDidFinishLoading();

    // How many snapshots were asked of the page, and how many arrived (tests and diagnostics).
    int snapshotRequestCount() const { return snapshotRequestCount_; }
    // How many loads of the page finished.
    int loadCount() const { return loadCount_; }
    int snapshotCount() const { return snapshotCount_; }

    struct Page;

protected:
    ~KXYouTubeRenderer() override;

private:
    void createWebViewStructure();
    void destroyWebViewStructure();
    void post(const char* name);
    void drawPlaceholder(plat::Rect rect);

    std::string url_;
    plat::Size movieSize_;
    std::unique_ptr<Page> page_;
    int32_t youTubeState_ = Connecting;
    bool isDetached_ = false;
    int snapshotRequestCount_ = 0;
    int loadCount_ = 0;
    int snapshotCount_ = 0;
    // The snapshot of the page, and the timer that takes it after a load.
    plat::Ref<plat::PlatformImage> cache_;
    plat::Ref<plat::Timer> snapshotTimer_;
    plat::Ref<plat::PlatformImage> youTubeImage_;
};
