/*
 * Loads one web page off screen and turns it into a series of pictures. A finished load starts a
 * repeating timer; each tick asks the web view for a snapshot, and the snapshot's callback stores
 * the picture and posts the notices. With slow rates the web view is dropped after a refresh and a
 * second, preparation timer makes it and loads the page again in time for the next one. The load
 * state, the two timers and the picture generation tie these steps together: a stop ends both
 * timers and disowns snapshots still under way.
 */
#include "deckcore/media/KXWebPageRenderer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <algorithm>
#include <cmath>

const char* const KXWebPageDidLoadNotification = "KXWebPageDidLoadNotification";
const char* const KXWebPageDidUpdateNotification = "KXWebPageDidUpdateNotification";

QUOR_DEFINE_CLASS(KXWebPageRenderer, "KXWebPageRenderer")

namespace {

void schedule(plat::Timer* timer)
{
    // Both modes are needed: a timer added to the default mode alone would not fire while a modal
    // panel runs.
    plat::RunLoop* loop = plat::RunLoop::current();
    loop->addTimer(timer, plat::DefaultRunLoopMode);
    loop->addTimer(timer, plat::ModalPanelRunLoopMode);
}

} // namespace

KXWebPageRenderer::KXWebPageRenderer(std::string url, plat::Size pageSize, float refreshRate)
    : url_(std::move(url))
    , refreshRate_(refreshRate)
    , pageSize_(pageSize)
{
    createWebViewStructure();
}

KXWebPageRenderer::~KXWebPageRenderer()
{
    stopInvalidation();
    invalidatePreparationTimer();
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
}

double KXWebPageRenderer::refreshInterval() const
{
    // NaN fails the comparison too.
    return refreshRate_ > minimumRefreshInterval ? double(refreshRate_) : minimumRefreshInterval;
}

// MARK: The web view

void KXWebPageRenderer::createWebViewStructure()
{
    if (webView_) return;
    webView_ = plat::WebView::create(pageSize_);
    webView_->setDelegate(this);
    webView_->setAllowsScrolling(false);
}

void KXWebPageRenderer::destroyWebViewStructure()
{
    if (!webView_) return;
    // The delegate goes first, so that an end of progress caused by stopping cannot come back as a
    // finished load.
    webView_->setDelegate(nullptr);
    webView_->stopLoading();
    // The picture last taken stays: it is what the page looked like at its last refresh.
    webView_ = nullptr;
}

void KXWebPageRenderer::loadRequest()
{
    // Set before the request, so that a load ending at once is still noticed.
    observesProgress_ = true;
    if (webView_) webView_->loadRequest(url_);
}

void KXWebPageRenderer::webViewProgressFinished(plat::WebView* view)
{
    // Progress of a view that has since been replaced, or that arrives while no load is being
    // listened to, must not mark the page as loaded.
    if (view != webView_.get() || !observesProgress_) return;
    pageDidFinishLoading();
}

void KXWebPageRenderer::webViewDidReceiveAuthenticationChallenge(
    plat::WebView*, plat::WebAuthenticationChallenge* challenge)
{
    if (challenge) challenge->cancel();
}

// MARK: Loading

void KXWebPageRenderer::startLoading()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebPageRenderer");
    if (loadState_ != Stopped) return;
    loadState_ = Loading;
    createWebViewStructure();
    loadRequest();
}

void KXWebPageRenderer::stopLoading()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebPageRenderer");
    if (loadState_ == Stopped) return;
    if (webView_) webView_->stopLoading();
    loadState_ = Stopped;
    observesProgress_ = false;
    // A snapshot asked for before the stop carries the old number, so its callback returns without
    // storing a picture or posting. This holds across a reload too, where the renderer is already
    // loading again.
    ++pictureGeneration_;
    stopInvalidation();
    destroyWebViewStructure();
    invalidatePreparationTimer();
}

void KXWebPageRenderer::reload()
{
    stopLoading();
    startLoading();
}

void KXWebPageRenderer::pageDidFinishLoading()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebPageRenderer");
    if (loadState_ == Stopped) return;
    loadState_ = Loaded;
    // Does nothing when the timer already runs, as after the repeated load of a slow page, so that
    // load leaves the refresh schedule as it was.
    startInvalidationIfNeeded();
    firstInvalidationAfterFrameDidLoad_ = true;
}

// MARK: Refreshing

void KXWebPageRenderer::setRefreshRate(float rate)
{
    // NaN never equals itself, so without the second test setting NaN again would restart the
    // timer on each call.
    if (rate == refreshRate_ || (std::isnan(rate) && std::isnan(refreshRate_))) return;
    refreshRate_ = rate;
    // The timer's interval is fixed when it is made, so a new rate needs a new timer. Without a
    // running timer the rate is just kept until a load finishes.
    if (invalidationTimer_) {
        stopInvalidation();
        startInvalidationIfNeeded();
    }
    invalidatePreparationTimer();
}

void KXWebPageRenderer::startInvalidationIfNeeded()
{
    if (invalidationTimer_) return;
    // The timer holds the renderer only weakly: a renderer let go stops refreshing.
    plat::WeakRef<KXWebPageRenderer> weak(this);
    invalidationTimer_ = plat::Timer::make(plat::Clock::now(), refreshInterval(), [weak](plat::Timer*) {
        if (plat::Ref<KXWebPageRenderer> self = weak.lock()) self->invalidate();
    });
    schedule(invalidationTimer_.get());
    // A slow rate drops the web view after the first refresh, which comes at once and shows the
    // page just loaded.
}

void KXWebPageRenderer::stopInvalidation()
{
    if (!invalidationTimer_) return;
    invalidationTimer_->invalidate();
    invalidationTimer_ = nullptr;
}

void KXWebPageRenderer::invalidate()
{
    // Taken before the snapshot, so that the time the picture needs does not push back the
    // preparation date.
    const plat::Date refreshDate = plat::Clock::now();
    if (webView_ && webView_->hasPage()) {
        plat::WeakRef<KXWebPageRenderer> weak(this);
        const uint64_t generation = pictureGeneration_;
        webView_->takeSnapshot([weak, generation, refreshDate](plat::PlatformImage* picture) {
            plat::Ref<KXWebPageRenderer> self = weak.lock();
            if (!self || self->pictureGeneration_ != generation) return;
            self->didTakePicture(picture);
            // With an interval of 100 s, a refresh at second 0 drops the view and prepares it
            // again at second 70, leaving 30 s for the load before the tick at second 100. Nothing
            // is dropped if the refresh timer was stopped while the picture was being taken.
            if (self->refreshInterval() > slowRefreshThreshold && self->invalidationTimer_)
                self->dropWebViewUntil(
                    { refreshDate.sinceReferenceDate + self->refreshInterval() - slowRefreshThreshold });
        });
        return;
    }
    // Without a page the notices are still posted and the earlier picture stays.
    didTakePicture(nullptr);
    if (refreshInterval() > slowRefreshThreshold && invalidationTimer_)
        dropWebViewUntil({ refreshDate.sinceReferenceDate + refreshInterval() - slowRefreshThreshold });
}

void KXWebPageRenderer::didTakePicture(plat::PlatformImage* picture)
{
    // An observer may release the last reference during the first post, and the second post still
    // uses this object.
    plat::Ref<KXWebPageRenderer> keep(this);
    if (picture) cache_ = picture;
    if (firstInvalidationAfterFrameDidLoad_) {
        firstInvalidationAfterFrameDidLoad_ = false;
        plat::NotificationCenter::defaultCenter().postNotificationName(KXWebPageDidLoadNotification, this);
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(KXWebPageDidUpdateNotification, this);
}

void KXWebPageRenderer::dropWebViewUntil(plat::Date prepareDate)
{
    observesProgress_ = false;
    destroyWebViewStructure();
    invalidatePreparationTimer();
    plat::WeakRef<KXWebPageRenderer> weak(this);
    // The load state stays as it is while the view is gone, so drawing goes on with the last
    // picture.
    preparationTimer_ = plat::Timer::make(prepareDate, 0, [weak](plat::Timer*) {
        if (plat::Ref<KXWebPageRenderer> self = weak.lock()) self->prepareTimerFired();
    });
    schedule(preparationTimer_.get());
}

void KXWebPageRenderer::prepareTimerFired()
{
    createWebViewStructure();
    // The state stays 3: the finished load marks the next refresh as the first after a load.
    loadRequest();
    invalidatePreparationTimer();
}

void KXWebPageRenderer::invalidatePreparationTimer()
{
    if (!preparationTimer_) return;
    preparationTimer_->invalidate();
    preparationTimer_ = nullptr;
}

// MARK: Drawing

void KXWebPageRenderer::setWebPageImage(plat::Object* image)
{
    if (image != webPageImage_.get()) webPageImage_ = plat::Ref<plat::Object>(image);
}

void KXWebPageRenderer::drawInRect(const plat::Rect& rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // The picture outlives a stop but is drawn only in the loaded state, so during a reload the
    // still image shows instead.
    if (loadState_ == Loaded && cache_ && cache_->drawInRect(*context, rect)) return;
    auto* still = plat::objectCast<plat::Image>(webPageImage_.get());
    if (!still) return;
    // The part of the still image the page size covers, from its lower left.
    const double width = double(still->width()), height = double(still->height());
    // A still image of 800 by 600 with a page size of 400 by 300 is cut at y = 600 - 300 = 300, as
    // the cut counts from the top. With an empty page size, or when the cut fails, the whole image
    // is drawn.
    const double partWidth = std::min(width, pageSize_.width), partHeight = std::min(height, pageSize_.height);
    plat::Ref<plat::Image> part(still);
    if (partWidth > 0 && partHeight > 0 && (partWidth < width || partHeight < height))
        if (plat::Ref<plat::Image> cut
            = still->createWithImageInRect({ { 0, height - partHeight }, { partWidth, partHeight } }))
            part = cut;
    context->drawImage(rect, *part);
}
