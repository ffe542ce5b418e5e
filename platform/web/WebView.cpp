// The web engine's view off screen and in place (see WebView.h).
#include "platform/web/WebView.h"

namespace plat {

QUOR_DEFINE_CLASS(WebAuthenticationChallenge, "WebAuthenticationChallenge")
QUOR_DEFINE_CLASS(WebView, "WebView")

Ref<WebAuthenticationChallenge> WebAuthenticationChallenge::create(Facts facts, Responder responder)
{
    auto challenge = adopt(new WebAuthenticationChallenge());
    challenge->facts_ = std::move(facts);
    challenge->responder_ = std::move(responder);
    return challenge;
}

WebAuthenticationChallenge::~WebAuthenticationChallenge()
{
    if (!answered_) cancel();
}

void WebAuthenticationChallenge::useCredential(
    const std::string& user, const std::string& password, WebCredentialPersistence persistence)
{
    answer({ false, user, password, persistence });
}

void WebAuthenticationChallenge::cancel() { answer({}); }

void WebAuthenticationChallenge::answer(const Answer& answer)
{
    if (answered_) return;
    answered_ = true;
    if (auto responder = std::move(responder_)) responder(answer);
}

struct WebView::Impl { };

WebView::WebView(Size size)
    : size_(size)
{
}

WebView::~WebView() = default;

Ref<WebView> WebView::create(Size size) { return adopt(new WebView(size)); }

bool WebView::hasPage() const { return false; }
bool WebView::loadHTMLString(const std::string&) { return false; }
bool WebView::loadRequest(const std::string&) { return false; }
void WebView::reload() { }
void WebView::stopLoading() { }
bool WebView::isLoading() const { return false; }
std::string WebView::url() const { return {}; }
void WebView::setAllowsScrolling(bool) { }
void WebView::setSize(Size size) { size_ = size; }
void WebView::takeSnapshot(SnapshotHandler) { }
bool WebView::placeInView(View*, Rect) { return false; }
void WebView::setFrameInView(Rect) { }
void WebView::returnOffScreen() { }
bool WebView::isInPlace() const { return false; }
void WebView::sendMouseEvent(WebMouseEventKind, Point, unsigned, unsigned, unsigned) { }
void WebView::sendScrollEvent(Point, double, double) { }
void WebView::evaluateScriptForTesting(const std::string&, std::function<void(const std::string&)> done)
{
    if (done) done({});
}
void* WebView::widgetHandle() const { return nullptr; }

std::string webContentFilterFolder() { return {}; }

} // namespace plat
