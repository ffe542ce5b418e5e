// The handle through which the users of a web element unit share one KXWebRenderer. The proxy
// counts its users (`addUser` / `removeUser`, atomic): the renderer is made on first need, set up
// from the unit (its code and rate), and observed; when the last user lets go the renderer, with
// its window, page and preview, goes away, and the next use makes a new one. The unit holds the
// proxy with a plain reference, which is not a use.
//
// The renderer's operations are offered here and go to the renderer, made when needed;
// `synchronizeHTMLCode` and `synchronizeUpdateRate` reach an existing renderer only.
//
// Main thread only (the user count is atomic, as the retain count it stands for).
#pragma once

#include "deckcore/web/KXWebRenderer.h"

#include <atomic>

class KXWebElementNodeUnit;

class KXWebRendererProxy : public plat::Object {
    QUOR_OBJECT(KXWebRendererProxy, plat::Object)
public:
    KXWebRendererProxy() = default;

    // The number of users.
    uint32_t userCount() const { return users_.load(); }
    void addUser();
    // The last user going takes the renderer with it.
    void removeUser();

    // Not retained: the unit clears it before it goes.
    KXWebElementNodeUnit* webElementNodeUnit() const { return unit_; }
    void setWebElementNodeUnit(KXWebElementNodeUnit* unit) { unit_ = unit; }

    // The renderer, made on first call (set up from the unit and observed).
    KXWebRenderer* webRenderer();
    KXWebRenderer* existingWebRenderer() const { return renderer_.get(); }

    // Non-empty code is wrapped as "<HTML><BODY>…</BODY></HTML>", empty or missing code becomes
    // "<HTML></HTML>"; no base URL. Nothing without a renderer.
    void synchronizeHTMLCode(const std::optional<std::string>& code);
    void synchronizeUpdateRate(float rate);
    // The HTML a unit's code is shown as.
    static std::string wrappedHTMLCode(const std::optional<std::string>& code);

    // MARK: The renderer's operations (the renderer made when needed)
    plat::PlatformImage* previewImage();
    void setPageSize(plat::Size size);
    void play();
    void stop();
    bool isPlaying();
    void drawInRectClipToRect(plat::Rect rect, plat::Rect clip);
    plat::WebView* ejectWebView();
    void reclaimWebView();

protected:
    ~KXWebRendererProxy() override;

private:
    void forgetRenderer();

    std::atomic<uint32_t> users_ { 0 };
    KXWebElementNodeUnit* unit_ = nullptr;
    plat::Ref<KXWebRenderer> renderer_;
};
