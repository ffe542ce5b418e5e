/*
 * Shares one lazily made renderer between the users of a unit and carries its notices back to that
 * unit. webRenderer() is the single place where the renderer is made, set up and observed, and the
 * forwarding calls at the end go through it. removeUser and the destructor both end in
 * forgetRenderer, which undoes the observation and the reference together.
 */
#include "deckcore/web/KXWebRendererProxy.h"

#include "deckcore/web/KXWebElementNodeUnit.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXWebRendererProxy, "KXWebRendererProxy")

KXWebRendererProxy::~KXWebRendererProxy() { forgetRenderer(); }

void KXWebRendererProxy::addUser() { users_.fetch_add(1, std::memory_order_seq_cst); }

void KXWebRendererProxy::removeUser()
{
    // fetch_sub answers the count before the subtraction, so 1 means the last user: from 2 users
    // the first call sees 2 and keeps the renderer, the second sees 1 and drops it. Calls must
    // balance addUser, as the unsigned count would wrap below 0.
    const uint32_t before = users_.fetch_sub(1, std::memory_order_seq_cst);
    if (before == 1) forgetRenderer();
}

void KXWebRendererProxy::forgetRenderer()
{
    if (!renderer_) return;
    // The handlers capture a plain `this`, so they must be gone before the proxy is.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    renderer_ = nullptr;
}

KXWebRenderer* KXWebRendererProxy::webRenderer()
{
    if (renderer_) return renderer_.get();
    plat::Ref<KXWebElementNodeUnit> unit(unit_);
    renderer_ = plat::make<KXWebRenderer>();
    // renderer_ is already set here because the synchronize methods do nothing while it is null.
    // The observers follow the setup, so notices posted during it do not reach the unit.
    if (unit) unit->KXWebElementNodeUnit_initializeWebRenderer();
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this,
        [this](const plat::Notification&) {
            if (unit_) unit_->KXWebElementNodeUnit_webRendererDidUpdate();
        },
        KXWebRendererDidUpdateNotificationName, renderer_.get());
    center.addObserver(
        this,
        [this](const plat::Notification&) {
            if (unit_) unit_->KXWebElementNodeUnit_webRendererDidUpdatePreviewImage();
        },
        KXWebRendererDidUpdatePreviewImageNotificationName, renderer_.get());
    return renderer_.get();
}

std::string KXWebRendererProxy::wrappedHTMLCode(const std::optional<std::string>& code)
{
    if (!code || code->empty()) return "<HTML></HTML>";
    return "<HTML><BODY>" + *code + "</BODY></HTML>";
}

void KXWebRendererProxy::synchronizeHTMLCode(const std::optional<std::string>& code)
{
    if (renderer_) renderer_->setHTMLStringBaseURL(wrappedHTMLCode(code), std::nullopt);
}

void KXWebRendererProxy::synchronizeUpdateRate(float rate)
{
    if (renderer_) renderer_->setUpdateRate(rate);
}

plat::PlatformImage* KXWebRendererProxy::previewImage() { return webRenderer()->previewImage(); }
void KXWebRendererProxy::setPageSize(plat::Size size) { webRenderer()->setPageSize(size); }
void KXWebRendererProxy::play() { webRenderer()->play(); }
void KXWebRendererProxy::stop() { webRenderer()->stop(); }
bool KXWebRendererProxy::isPlaying() { return webRenderer()->isPlaying(); }

void KXWebRendererProxy::drawInRectClipToRect(plat::Rect rect, plat::Rect clip)
{
    webRenderer()->drawInRectClipToRect(rect, clip);
}

plat::WebView* KXWebRendererProxy::ejectWebView() { return webRenderer()->ejectWebView(); }
void KXWebRendererProxy::reclaimWebView() { webRenderer()->reclaimWebView(); }
