#include "deckcore/media/KXWebPageRenderer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"

#include <algorithm>

const char* const KXWebPageDidLoadNotification = "KXWebPageDidLoadNotification";
const char* const KXWebPageDidUpdateNotification = "KXWebPageDidUpdateNotification";

QUOR_DEFINE_CLASS(KXWebPageRenderer, "KXWebPageRenderer")

KXWebPageRenderer::KXWebPageRenderer(std::string url, plat::Size pageSize, float refreshRate)
    : url_(std::move(url))
    , pageSize_(pageSize)
    , refreshRate_(refreshRate)
{
}

KXWebPageRenderer::~KXWebPageRenderer() { stopInvalidation(); }

void KXWebPageRenderer::startLoading()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebPageRenderer");
    if (loadState_ != Stopped) return;
    loadState_ = Loading;
}

void KXWebPageRenderer::stopLoading()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebPageRenderer");
    if (loadState_ == Stopped) return;
    loadState_ = Stopped;
    stopInvalidation();
}

void KXWebPageRenderer::reload()
{
    stopLoading();
    startLoading();
}

void KXWebPageRenderer::setRefreshRate(float rate)
{
    if (rate == refreshRate_) return;
    refreshRate_ = rate;
    if (invalidationTimer_) {
        stopInvalidation();
        startInvalidationIfNeeded();
    }
}

void KXWebPageRenderer::setWebPageImage(plat::Object* image)
{
    if (image != webPageImage_.get()) webPageImage_ = plat::Ref<plat::Object>(image);
}

void KXWebPageRenderer::pageDidFinishLoading()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebPageRenderer");
    if (loadState_ == Stopped) return;
    loadState_ = Loaded;
    startInvalidationIfNeeded();
    firstInvalidationAfterFrameDidLoad_ = true;
}

void KXWebPageRenderer::startInvalidationIfNeeded()
{
    if (invalidationTimer_) return;
    // The timer holds the renderer only weakly: a renderer let go stops refreshing.
    plat::WeakRef<KXWebPageRenderer> weak(this);
    invalidationTimer_
        = plat::Timer::make(plat::Clock::now(), std::max(refreshRate_, minimumRefreshRate), [weak](plat::Timer*) {
              if (plat::Ref<KXWebPageRenderer> self = weak.lock()) self->invalidate();
          });
    plat::RunLoop* loop = plat::RunLoop::current();
    loop->addTimer(invalidationTimer_.get(), plat::DefaultRunLoopMode);
    loop->addTimer(invalidationTimer_.get(), plat::ModalPanelRunLoopMode);
}

void KXWebPageRenderer::stopInvalidation()
{
    if (!invalidationTimer_) return;
    invalidationTimer_->invalidate();
    invalidationTimer_ = nullptr;
}

void KXWebPageRenderer::invalidate()
{
    plat::Ref<KXWebPageRenderer> keep(this);
    if (firstInvalidationAfterFrameDidLoad_) {
        firstInvalidationAfterFrameDidLoad_ = false;
        plat::NotificationCenter::defaultCenter().postNotificationName(KXWebPageDidLoadNotification, this);
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(KXWebPageDidUpdateNotification, this);
}
