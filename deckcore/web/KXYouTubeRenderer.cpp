/*
 * Turns a web page into a still picture that can be drawn like an image. Creation starts a load
 * with a time-out running beside it, and whichever comes first decides the state. A finished load
 * stops the time-out and, while no snapshot is held or due, starts the short timer that asks the
 * web view for one; the answer comes back later and is stored in cache_. A time-out throws away
 * both the page and the snapshot. Drawing reads only what these callbacks have left behind and
 * never waits for the page.
 */
#include "deckcore/web/KXYouTubeRenderer.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/web/KXWebPageObjectVisualization.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/web/WebView.h"

QUOR_DEFINE_CLASS(KXYouTubeRenderer, "KXYouTubeRenderer")

const char* const KXYouTubeRendererWillUpdateFrameImageNotification
    = "KXYouTubeRendererWillUpdateFrameImageNotification";
const char* const KXYouTubeRendererDidUpdateFrameImageNotification = "KXYouTubeRendererDidUpdateFrameImageNotification";

namespace {

std::string localized(const std::string& key) { return DeckcoreID::localizedStringFromTable(key, "Deckcore"); }

// Maps y to 2·R.y + R.height − y: R onto itself upside down.
plat::AffineTransform mirrorAbout(const plat::Rect& r) { return { 1, 0, 0, -1, 0, 2 * r.origin.y + r.size.height }; }

} // namespace

// The web view of the page and what serves it: the engine's delegate, the load time-out and the
// delayed snapshot. The web view keeps its page in a window of its own that is never mapped (the
// off-screen window).
struct KXYouTubeRenderer::Page : plat::WebViewDelegate {
    explicit Page(KXYouTubeRenderer* owner)
        : owner(owner)
    {
    }
    // The timer's closure holds a bare renderer pointer and the view holds a bare pointer to this
    // delegate. Both ties are cut here because the view may live on with another holder after the
    // page is gone.
    ~Page() override
    {
        if (timeoutTimer) timeoutTimer->invalidate();
        if (webView) {
            webView->setDelegate(nullptr);
            webView->returnOffScreen();
        }
    }

    void webViewDidFinishLoad(plat::WebView*) override { owner->mainFrameDidFinishLoading(); }
    void webViewDidReceiveAuthenticationChallenge(plat::WebView*, plat::WebAuthenticationChallenge* challenge) override
    {
        challenge->cancel();
    }

    // Not a counted reference: the renderer owns the page, so counting back would form a cycle
    // that keeps both alive.
    KXYouTubeRenderer* owner;
    plat::Ref<plat::WebView> webView;
    plat::Ref<plat::Timer> timeoutTimer;
};

KXYouTubeRenderer::KXYouTubeRenderer(std::string url, plat::Size movieSize)
    : url_(std::move(url))
    , movieSize_ { float(movieSize.width), float(movieSize.height) }
{
    // Observers get the renderer while it is still being constructed; this reference keeps one
    // that takes and drops its own from ending the object between the two notices.
    plat::Ref<KXYouTubeRenderer> keep(this);
    post(KXYouTubeRendererWillUpdateFrameImageNotification);
    createWebViewStructure();
    youTubeState_ = Connecting;
    post(KXYouTubeRendererDidUpdateFrameImageNotification);
}

KXYouTubeRenderer::~KXYouTubeRenderer()
{
    // The timer's closure captures a bare `this`, so it must not fire once the renderer is gone.
    if (snapshotTimer_) snapshotTimer_->invalidate();
    destroyWebViewStructure();
}

void KXYouTubeRenderer::post(const char* name)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, this);
}

bool KXYouTubeRenderer::hasSnapshot() const { return cache_ != nullptr; }

plat::WebView* KXYouTubeRenderer::interactiveView() { return page_ ? page_->webView.get() : nullptr; }

// MARK: The web view

void KXYouTubeRenderer::createWebViewStructure()
{
    page_ = std::make_unique<Page>(this);
    page_->webView = plat::WebView::create(movieSize_);
    // Set before the load starts, so that neither its end nor an authentication challenge can be
    // missed.
    page_->webView->setDelegate(page_.get());
    page_->webView->setAllowsScrolling(false);
    page_->webView->loadRequest(url_);
    page_->timeoutTimer = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + kLoadTimeout }, 0,
        [this](plat::Timer*) { KXYouTubeRenderer_invalidate(); });
    plat::RunLoop::current()->addTimer(page_->timeoutTimer.get(), plat::CommonRunLoopModes);
}

void KXYouTubeRenderer::destroyWebViewStructure() { page_.reset(); }

// The snapshot is kept, so drawing can go on with it while the new page loads, and that load then
// asks for no other.
void KXYouTubeRenderer::reattach()
{
    isDetached_ = false;
    destroyWebViewStructure();
    createWebViewStructure();
}

void KXYouTubeRenderer::mainFrameDidFinishLoading()
{
    // Without this the time-out would later turn a page that did load offline.
    if (page_ && page_->timeoutTimer) {
        page_->timeoutTimer->invalidate();
        page_->timeoutTimer = nullptr;
    }
    youTubeState_ = Loaded;
    ++loadCount_;
    // One snapshot after a load: none while one exists.
    if (cache_ || snapshotTimer_) return;
    snapshotTimer_ = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + kSnapshotDelay }, 0, [this](plat::Timer*) {
            // Cleared first, since a timer still held makes the next finished load return early.
            // If this request brings no picture, a later load can then schedule another.
            snapshotTimer_ = nullptr;
            invalidateCache();
        });
    plat::RunLoop::current()->addTimer(snapshotTimer_.get(), plat::DefaultRunLoopMode);
}

// Nothing is dropped here: the old snapshot stays in use until a new one arrives, and also if the
// answer is null. Without a web view the request is neither made nor counted.
void KXYouTubeRenderer::invalidateCache()
{
    plat::WebView* view = interactiveView();
    if (!view) return;
    // The picture arrives on a later pass. The view can outlive the renderer (the in-place
    // item holds it while active), so the answer finds the renderer through a weak reference.
    ++snapshotRequestCount_;
    plat::WeakRef<KXYouTubeRenderer> weak(this);
    view->takeSnapshot([weak](plat::PlatformImage* image) {
        // Held for the whole answer, so that an observer of the first notice cannot release the
        // last reference before the second.
        plat::Ref<KXYouTubeRenderer> self = weak.lock();
        if (!image || !self) return;
        self->post(KXYouTubeRendererWillUpdateFrameImageNotification);
        self->cache_ = image;
        ++self->snapshotCount_;
        self->post(KXYouTubeRendererDidUpdateFrameImageNotification);
    });
}

// Runs from the closure of a timer that the page owns, and destroys that page on the way. With the
// snapshot gone, drawing falls back to youTubeImage_ if one is set, else to the offline
// placeholder.
void KXYouTubeRenderer::KXYouTubeRenderer_invalidate()
{
    plat::Ref<KXYouTubeRenderer> keep(this);
    post(KXYouTubeRendererWillUpdateFrameImageNotification);
    youTubeState_ = Offline;
    destroyWebViewStructure();
    cache_ = nullptr;
    post(KXYouTubeRendererDidUpdateFrameImageNotification);
}

// MARK: Images

plat::PlatformImage* KXYouTubeRenderer::updateYouTubeImage()
{
    // Cleared before the check, so without a snapshot an image set earlier is lost too. The
    // returned pointer is held by youTubeImage_ and is good only until that is replaced.
    youTubeImage_ = nullptr;
    if (!cache_) return nullptr;
    // A new image of the movie size over the snapshot's representations.
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(movieSize_);
    for (const auto& rep : cache_->representations()) image->addRepresentation(rep);
    youTubeImage_ = image;
    return youTubeImage_.get();
}

void KXYouTubeRenderer::setYouTubeImage(plat::PlatformImage* image)
{
    if (image != youTubeImage_.get()) youTubeImage_ = image;
}

// Either pointer may be null when the caller wants just one of the two. The label is looked up by
// its English text, while the icon name is passed on as it is.
void KXYouTubeRenderer::getPlaceholderLabelIcon(std::string* label, std::string* iconName) const
{
    const char* text = "YouTube";
    const char* name = "YouTubeObjectIcon";
    if (youTubeState_ == Connecting) {
        text = "Connecting...";
    } else if (youTubeState_ == Offline) {
        text = "Offline";
        name = "YouTubeObjectOffIcon";
    }
    if (label) *label = localized(text);
    if (iconName) *iconName = name;
}

// MARK: Drawing

void KXYouTubeRenderer::drawCurrentFrameInRect(plat::Rect rect)
{
    if (isDetached_) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    plat::PlatformImage* picture = cache_ ? cache_.get() : youTubeImage_.get();
    if (!picture) {
        drawPlaceholder(rect);
        return;
    }
    context->saveGState();
    // Turns the picture over in place for the card's flipped coordinates. With y 10 and height 20,
    // the edge at 10 goes to 2·10 + 20 − 10 = 30 and the edge at 30 goes to 10.
    context->concatCTM(mirrorAbout(rect));
    picture->drawInRect(*context, rect);
    context->restoreGState();
}

void KXYouTubeRenderer::drawPlaceholder(plat::Rect rect)
{
    // Used without a null check, as drawCurrentFrameInRect has already returned if there is no
    // current context.
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    std::string label, iconName;
    getPlaceholderLabelIcon(&label, &iconName);
    // An icon not installed is left out; the label stands where it would stand beside it.
    KXDrawWebObjectPlaceholder(*context, rect, label, KXWebObjectIconNamed(iconName).get());
}
