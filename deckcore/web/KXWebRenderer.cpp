/*
 * Keeps a web page off screen while at least one play() is outstanding and draws it on the card
 * from snapshots. Content, size and rate may be set at any time; they take effect at once while
 * playing, else at the first play(). Each drawing shows the latest snapshot and asks for another,
 * and notifications tell observers when to draw again. A generation number, raised on every load
 * and teardown, discards snapshots of an earlier page. An old preview image lingers until its
 * replacement arrives or a deferred release runs.
 */
#include "deckcore/web/KXWebRenderer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopPerform.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/URLOpener.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const char* const KXWebRendererDidUpdateNotificationName = "KXWebRendererDidUpdateNotificationName";
const char* const KXWebRendererDidUpdatePreviewImageNotificationName
    = "KXWebRendererDidUpdatePreviewImageNotificationName";

QUOR_DEFINE_CLASS(KXWebRenderer, "KXWebRenderer")

namespace {

// The timer and the deferred release run in all three modes, so pages keep updating during mouse
// tracking and under modal panels.
const std::vector<std::string>& rendererModes()
{
    static const std::vector<std::string> modes { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode,
        plat::ModalPanelRunLoopMode };
    return modes;
}

// The last of a pass's performs.
constexpr uint64_t kLowestOrder = 4294967295u;

bool isPageSide(double side) { return side > KXWebRendererMinimumPageSide; }

// Whether two snapshots hold the same pixels (same size and bytes of their bitmaps).
bool sameSnapshot(const plat::PlatformImage* a, const plat::PlatformImage* b)
{
    // Two missing images count as equal; one missing image counts as a change.
    if (!a || !b) return a == b;
    auto* ra = dynamic_cast<const plat::BitmapImageRep*>(a->bestRepresentation());
    auto* rb = dynamic_cast<const plat::BitmapImageRep*>(b->bestRepresentation());
    // Without two bitmaps there is nothing to compare, so the snapshots count as different and may
    // be announced.
    if (!ra || !rb) return false;
    // Equal byte counts also keep the memcmp below within both buffers.
    if (ra->pixelsWide() != rb->pixelsWide() || ra->pixelsHigh() != rb->pixelsHigh()
        || ra->bytesPerRow() != rb->bytesPerRow() || ra->byteCount() != rb->byteCount())
        return false;
    return ra->bitmapData() && rb->bitmapData()
        && std::memcmp(ra->bitmapData(), rb->bitmapData(), ra->byteCount()) == 0;
}

void post(const char* name, KXWebRenderer* renderer)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, renderer);
}

} // namespace

// MARK: Policies

KXWebRendererNavigationDecision KXWebRendererDecideMainFrameNavigation(int32_t type, const std::string& url)
{
    KXWebRendererNavigationDecision decision;
    switch (type) {
    case 1: // form submitted
    case 4: // form resubmitted
        decision.use = true;
        break;
    case 3: // reload: the renderer's own content again
        decision.reloadOwnContent = true;
        break;
    // The renderer's own URL also arrives as type 5, but decidePolicyForNavigation accepts it
    // before asking here. What is left, except about:blank, goes to the URL opener.
    case 5: // other
        if (url == "about:blank")
            decision.use = true;
        else
            decision.openURL = url;
        break;
    default: // link clicked, back/forward, anything else
        decision.openURL = url;
        break;
    }
    return decision;
}

std::vector<plat::WebContextMenuItem> KXWebRendererFilteredContextMenuItems(
    const std::vector<plat::WebContextMenuItem>& items)
{
    using Item = plat::WebContextMenuItem;
    std::vector<Item> kept;
    kept.reserve(items.size());
    for (Item item : items)
        if (item != Item::OpenLinkInNewWindow && item != Item::DownloadLinkToDisk && item != Item::OpenImageInNewWindow
            && item != Item::DownloadImageToDisk && item != Item::OpenFrameInNewWindow)
            kept.push_back(item);
    return kept;
}

// MARK: Renderer

KXWebRenderer::KXWebRenderer() = default;

// The delegate is cleared before loading stops, so that stopping cannot call back into a renderer
// being destroyed.
KXWebRenderer::~KXWebRenderer()
{
    invalidateUpdateTimer();
    plat::RunLoopPerform::cancelPerformsWithTarget(plat::RunLoop::current(), this);
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->returnOffScreen();
        webView_->stopLoading();
    }
}

void KXWebRenderer::setHTMLStringBaseURL(
    const std::optional<std::string>& code, const std::optional<std::string>& baseURL)
{
    if (code == HTMLString_ && baseURL == baseURL_) return;
    plat::Ref<KXWebRenderer> keep(this);
    // At most one of URL_ and HTMLString_ is set: each setter clears the other, and loadContent
    // relies on it.
    URL_.reset();
    HTMLString_ = code;
    baseURL_ = baseURL;
    if (!isPlaying()) return;
    // This only schedules the release. If the new page finishes loading first,
    // webViewDidFinishLoad cancels it and the old picture stays up without a gap.
    releasePreviewImage();
    if (!code)
        destroyWebView();
    else if (webView_)
        loadContent();
    else
        loadAndLayoutIfNeeded();
}

void KXWebRenderer::setURL(const std::string& url)
{
    if (URL_ == url) return;
    plat::Ref<KXWebRenderer> keep(this);
    HTMLString_.reset();
    baseURL_.reset();
    URL_ = url;
    if (!isPlaying()) return;
    releasePreviewImage();
    if (webView_)
        loadContent();
    else
        loadAndLayoutIfNeeded();
}

void KXWebRenderer::setPageSize(plat::Size size)
{
    // The comparison is with the last accepted size, so a run of tiny changes is ignored only
    // until their sum exceeds the minimum in one dimension.
    if (std::fabs(size.width - pageSize_.width) <= KXWebRendererMinimumPageSide
        && std::fabs(size.height - pageSize_.height) <= KXWebRendererMinimumPageSide)
        return;
    plat::Ref<KXWebRenderer> keep(this);
    pageSize_ = size;
    if (isPlaying()) loadAndLayoutIfNeeded();
    // The preview follows at once: the snapshot of the resized page replaces it when it arrives.
    if (previewImage_) requestSnapshot(true);
}

void KXWebRenderer::setUpdateRate(float rate)
{
    if (std::fabs(rate - updateRate_) <= KXWebRendererMinimumUpdateRate) return;
    updateRate_ = rate;
    if (!isPlaying()) return;
    // The old timer must go first: scheduling overwrites updateTimer_, and the run loop would go
    // on firing a timer nobody could invalidate.
    invalidateUpdateTimer();
    scheduleUpdateTimerIfNeeded();
}

void KXWebRenderer::play()
{
    // The count rises even when there is no content or usable size yet; a later setter then finds
    // the renderer playing and tries the load again.
    if (playCount_++ == 0) loadAndLayoutIfNeeded();
}

void KXWebRenderer::stop()
{
    // A stop without a play has nothing to end.
    if (playCount_ == 0) return;
    // Plays nest: after two plays, the first stop leaves the page running and the second tears it
    // down.
    if (--playCount_ != 0) return;
    plat::Ref<KXWebRenderer> keep(this);
    invalidateUpdateTimer();
    destroyWebView();
    releasePreviewImage();
}

bool KXWebRenderer::loadAndLayoutIfNeeded()
{
    if (!hasContent() || !isPageSide(pageSize_.width) || !isPageSide(pageSize_.height)) return false;
    // The page's window: made on the first load, kept (and resized) until the renderer goes.
    hasWindow_ = true;
    if (webView_)
        webView_->setSize(pageSize_);
    else if (!createWebView())
        return false;
    // A running timer is left alone, so resizing does not restart its interval.
    if (!updateTimer_) scheduleUpdateTimerIfNeeded();
    return true;
}

bool KXWebRenderer::createWebView()
{
    plat::Ref<plat::WebView> view = plat::WebView::create(pageSize_);
    // Without the web engine (no display) there is no page to load.
    if (!view || !view->hasPage()) return false;
    // Stored before the load starts, because the delegate methods ignore calls from a view that is
    // not webView_.
    webView_ = view;
    webView_->setAllowsScrolling(false);
    webView_->setDelegate(this);
    loadContent();
    return true;
}

void KXWebRenderer::destroyWebView()
{
    if (!webView_) return;
    // Moved out first, so webView_ is already null if anything below calls back into the renderer.
    plat::Ref<plat::WebView> view = std::move(webView_);
    view->setDelegate(nullptr);
    view->returnOffScreen();
    view->stopLoading();
    // Snapshots still in flight now carry an old generation and are dropped on arrival. Their
    // callbacks return before clearing the pending flags, so the flags are reset here; otherwise
    // the next page could never request a snapshot.
    ++generation_;
    previewSnapshotPending_ = liveSnapshotPending_ = false;
    latestSnapshot_ = nullptr;
}

void KXWebRenderer::loadContent()
{
    if (!webView_) return;
    ++generation_;
    previewSnapshotPending_ = liveSnapshotPending_ = false;
    if (URL_)
        webView_->loadRequest(*URL_);
    else if (HTMLString_)
        webView_->loadHTMLString(*HTMLString_);
}

bool KXWebRenderer::scheduleUpdateTimerIfNeeded()
{
    // A rate at or below the minimum means no timer, which counts as success. Written as a
    // negation, the test also catches a NaN rate.
    if (!(updateRate_ > KXWebRendererMinimumUpdateRate)) return true;
    // A rate of 2 asks for 0.5 seconds between updates, unless the minimum interval is longer.
    const double interval = std::max(1.0 / double(updateRate_), KXWebRendererMinimumUpdateInterval);
    // A weak reference, because a strong one would let the timer keep the renderer alive and the
    // destructor, which invalidates the timer, would not run.
    plat::WeakRef<KXWebRenderer> weak(this);
    updateTimer_ = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + interval }, interval, [weak](plat::Timer*) {
            if (plat::Ref<KXWebRenderer> self = weak.lock()) self->updateTimerFired();
        });
    if (!updateTimer_) return false;
    plat::RunLoop* loop = plat::RunLoop::current();
    for (const std::string& mode : rendererModes()) loop->addTimer(updateTimer_.get(), mode);
    return true;
}

void KXWebRenderer::invalidateUpdateTimer()
{
    if (!updateTimer_) return;
    updateTimer_->invalidate();
    updateTimer_ = nullptr;
}

// The timer takes no snapshot itself. Its notification makes observers draw, the drawing requests
// a live snapshot, and a changed one is announced once more so that it gets drawn. That second
// drawing requests another snapshot, but with mayAnnounceSnapshot_ now false the cycle rests until
// the next firing.
void KXWebRenderer::updateTimerFired()
{
    plat::Ref<KXWebRenderer> keep(this);
    mayAnnounceSnapshot_ = true;
    post(KXWebRendererDidUpdateNotificationName, this);
}

// MARK: Preview

void KXWebRenderer::releasePreviewImage()
{
    if (!previewImage_ || previewReleasePending_) return;
    previewReleasePending_ = true;
    plat::WeakRef<KXWebRenderer> weak(this);
    // Runs last in its run loop pass, after other work has had the chance to cancel it.
    plat::RunLoopPerform::performFunction(
        plat::RunLoop::current(),
        [weak] {
            if (plat::Ref<KXWebRenderer> self = weak.lock()) self->performReleasePreviewImage();
        },
        this, kLowestOrder, rendererModes());
}

void KXWebRenderer::performReleasePreviewImage()
{
    if (!previewReleasePending_) return;
    // Cleared before the notification, so an observer that causes a new preview can have that one
    // released too.
    previewReleasePending_ = false;
    plat::Ref<KXWebRenderer> keep(this);
    previewImage_ = nullptr;
    post(KXWebRendererDidUpdatePreviewImageNotificationName, this);
}

void KXWebRenderer::cancelPreviewRelease()
{
    if (!previewReleasePending_) return;
    previewReleasePending_ = false;
    // Cancels every perform targeting this renderer; the preview release is the only one scheduled
    // here.
    plat::RunLoopPerform::cancelPerformsWithTarget(plat::RunLoop::current(), this);
}

// MARK: Snapshots

void KXWebRenderer::requestSnapshot(bool forPreview)
{
    if (!webView_) return;
    // Preview and live requests are tracked apart, so one of each can be in flight, but repeated
    // drawings do not pile up requests of the same kind.
    bool& pending = forPreview ? previewSnapshotPending_ : liveSnapshotPending_;
    if (pending) return;
    pending = true;
    plat::WeakRef<KXWebRenderer> weak(this);
    // The generation is copied at request time and compared on arrival, so a picture of the
    // previous content cannot appear as the new page.
    webView_->takeSnapshot([weak, generation = generation_, forPreview](plat::PlatformImage* image) {
        plat::Ref<KXWebRenderer> self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->snapshotArrived(image, forPreview);
    });
}

void KXWebRenderer::snapshotArrived(plat::PlatformImage* image, bool forPreview)
{
    plat::Ref<KXWebRenderer> keep(this);
    plat::Ref<plat::PlatformImage> snapshot(image);
    if (forPreview) {
        previewSnapshotPending_ = false;
        if (!snapshot) {
            // No picture of the loaded page: a release that the load held back goes ahead.
            if (previewImage_ && !isPlaying()) releasePreviewImage();
            return;
        }
        cancelPreviewRelease();
        previewImage_ = snapshot;
        latestSnapshot_ = snapshot;
        // A fresh load is announced without comparing pixels, and the first live snapshot that
        // differs from it may be announced as well.
        mayAnnounceSnapshot_ = true;
        post(KXWebRendererDidUpdatePreviewImageNotificationName, this);
        post(KXWebRendererDidUpdateNotificationName, this);
        return;
    }
    liveSnapshotPending_ = false;
    if (!snapshot) return;
    // Compared before latestSnapshot_ is replaced. The new picture is kept even when it is not
    // announced, so the next drawing shows it anyway.
    const bool changed = !sameSnapshot(latestSnapshot_.get(), snapshot.get());
    latestSnapshot_ = snapshot;
    // Announced once per update (a timer firing, a load, the page back from the card): a page
    // that changes all the time is not redrawn faster than its rate asks.
    if (changed && mayAnnounceSnapshot_) {
        mayAnnounceSnapshot_ = false;
        post(KXWebRendererDidUpdateNotificationName, this);
    }
}

void KXWebRenderer::drawInRectClipToRect(plat::Rect rect, plat::Rect)
{
    // The first drawing of a page may show nothing, as no snapshot has arrived yet; the request
    // below leads to the notification that brings the next one.
    if (!webView_) return;
    if (plat::GraphicsContext* context = plat::currentGraphicsContext(); context && latestSnapshot_)
        latestSnapshot_->drawInRect(*context, rect);
    requestSnapshot(false);
}

// The renderer keeps its reference while the page is out, and the result is null when no page is
// loaded.
plat::WebView* KXWebRenderer::ejectWebView() { return webView_.get(); }

void KXWebRenderer::reclaimWebView()
{
    // The page may have been destroyed by a last stop() while it was out; then there is nothing to
    // take back.
    if (!webView_) return;
    webView_->returnOffScreen();
    webView_->setDelegate(this);
    // What the user did to the page in place shows at the next drawing.
    mayAnnounceSnapshot_ = true;
}

// MARK: The web view's delegate

void KXWebRenderer::webViewDidFinishLoad(plat::WebView* view)
{
    if (view != webView_.get()) return;
    // The preview is replaced when the new snapshot arrives; until then the old one stays.
    cancelPreviewRelease();
    requestSnapshot(true);
}

plat::WebPolicy KXWebRenderer::decidePolicyForNavigation(plat::WebView* view, const plat::WebNavigationAction& action)
{
    if (view != webView_.get()) return plat::WebPolicy::Ignore;
    // The renderer's own request is loaded in place.
    if (action.type == plat::WebNavigationType::Other && URL_ && action.url == *URL_) return plat::WebPolicy::Use;
    const KXWebRendererNavigationDecision decision
        = KXWebRendererDecideMainFrameNavigation(int32_t(action.type), action.url);
    if (!decision.openURL.empty()) plat::openURL(decision.openURL);
    // Starts again from the stored URL or HTML under a new generation, rather than reloading
    // wherever the page has got to.
    if (decision.reloadOwnContent) loadContent();
    return decision.use ? plat::WebPolicy::Use : plat::WebPolicy::Ignore;
}

void KXWebRenderer::webViewRequestsNewWindow(plat::WebView*, const plat::WebNavigationAction& action)
{
    if (!action.url.empty()) plat::openURL(action.url);
}

std::vector<plat::WebContextMenuItem> KXWebRenderer::contextMenuItems(
    plat::WebView*, std::vector<plat::WebContextMenuItem> items)
{
    return KXWebRendererFilteredContextMenuItems(items);
}

void KXWebRenderer::webViewDidReceiveAuthenticationChallenge(
    plat::WebView*, plat::WebAuthenticationChallenge* challenge)
{
    // Challenges are cancelled, never answered, so no credentials are supplied from here.
    if (challenge) challenge->cancel();
}
