// A web page rendered by the web engine (WebKitGTK) off screen, snapshotted into images, and lent to
// a card view while the user works with it in place.
//
//   auto view = plat::WebView::create({ 320, 240 });
//   view->setDelegate(this);                       // load ends, policy, menus, challenges
//   view->loadHTMLString("<HTML><BODY>…</BODY></HTML>");
//   view->takeSnapshot([](plat::PlatformImage* image) { … });
//
// Off screen the page lives in a toolkit window that is never mapped (an offscreen window), at the
// view's size; placeInView moves the same page into a window's control layer over a card view, at a
// frame, where it takes real input, and returnOffScreen brings it back. Mouse events can also be
// handed to the page directly (sendMouseEvent, sendScrollEvent) wherever it is.
//
// What reaches a page is fenced (docs/web.md):
// - loadRequest takes http and https URLs only; anything else is refused with a log line and the
//   delegate's load failure. HTML strings load without a base URL ("about:blank").
// - A content filter of the process refuses every `file:` load, whatever asks for it (a link, a
//   redirect, an image, a frame).
// - Website data is ephemeral (no cookies, caches or credentials of pages reach a file of ours).
// - No page gets a script message handler or any other road to the stacks' scripts.
// - The view never opens another view: new-window requests go to the delegate, which decides what
//   leaves through plat::openURL.
//
// Without a running toolkit (no display) no page is made: loads answer false, the delegate is never
// called, snapshots answer null at once.
//
// Main thread only. This header includes no GTK or WebKit: they are behind a private
// implementation.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class View;
class WebView;

// The kinds of navigation a page asks for, numbered as the stored policy tables number them.
enum class WebNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

enum class WebPolicy { Use, Ignore };

// One navigation the page asks for.
struct WebNavigationAction {
    WebNavigationType type = WebNavigationType::Other;
    // The URL asked for (may be "about:blank", or empty for a new window without one).
    std::string url;
    // Whether the user's input started it (a click, a key), and whether it follows a redirect.
    bool userGesture = false;
    bool redirect = false;
    // The target frame's name for new-window requests ("_blank", a named window), else empty.
    std::string targetFrameName;
};

// The items of the page's context menu, by what they do. The numbered ones keep the tags that the
// renderers' filters name (1, 2, 4, 5, 7 are the ones that open or download in new windows).
enum class WebContextMenuItem {
    Other = 0,
    OpenLinkInNewWindow = 1,
    DownloadLinkToDisk = 2,
    CopyLinkToClipboard = 3,
    OpenImageInNewWindow = 4,
    DownloadImageToDisk = 5,
    CopyImageToClipboard = 6,
    OpenFrameInNewWindow = 7,
    OpenLink = 100,
    CopyImageURLToClipboard,
    GoBack,
    GoForward,
    Stop,
    Reload,
    Copy,
    Cut,
    Paste,
    Delete,
    SelectAll,
    OpenMediaInNewWindow,
    DownloadMediaToDisk,
    CopyMediaLinkToClipboard,
    InspectElement,
    Separator,
};

// How long a credential given to a challenge is kept: not at all, while the program runs, or in
// the user's keyring (the Secret Service), never in a file of ours.
enum class WebCredentialPersistence { None = 0, ForSession = 1, Permanent = 2 };

// A server's or proxy's request for a name and password while a page loads. It is answered once,
// with useCredential or cancel; one that goes unanswered is cancelled when it goes away. Requests
// for certificates never reach a delegate: the view refuses them itself.
class WebAuthenticationChallenge : public Object {
    QUOR_OBJECT(WebAuthenticationChallenge, Object)
public:
    struct Facts {
        std::string host;
        uint16_t port = 0; // 0: none given
        std::string realm;
        bool isProxy = false;
        // For a proxy, the proxy's type as the panel names it ("HTTP", "HTTPS", "SOCKS").
        std::string proxyType;
        // Whether the name and password travel encrypted (an https origin, or a scheme that never
        // sends the password itself).
        bool receivesCredentialSecurely = false;
        // 0 on the first request, 1 once a credential given before was refused.
        unsigned previousFailureCount = 0;
        // The name the engine proposes (from a credential it kept), or empty.
        std::string proposedUser;
    };
    // What the challenge's answer does: a credential (user, password, persistence) or, with
    // `cancelled`, none.
    struct Answer {
        bool cancelled = true;
        std::string user;
        std::string password;
        WebCredentialPersistence persistence = WebCredentialPersistence::None;
    };
    using Responder = std::function<void(const Answer&)>;

    // A challenge with these facts whose answer goes to `responder` (the web engine's request, or
    // a test's recorder). The responder is called once at most.
    static Ref<WebAuthenticationChallenge> create(Facts facts, Responder responder);

    const Facts& facts() const { return facts_; }
    const std::string& host() const { return facts_.host; }
    uint16_t port() const { return facts_.port; }
    const std::string& realm() const { return facts_.realm; }
    bool isProxy() const { return facts_.isProxy; }
    const std::string& proxyType() const { return facts_.proxyType; }
    bool receivesCredentialSecurely() const { return facts_.receivesCredentialSecurely; }
    unsigned previousFailureCount() const { return facts_.previousFailureCount; }
    const std::string& proposedUser() const { return facts_.proposedUser; }

    // Answers the challenge; a second answer does nothing. `cancel` gives no credential: the load
    // goes on without one, and the page shows what the server sends to those who have none.
    void useCredential(const std::string& user, const std::string& password, WebCredentialPersistence persistence);
    void cancel();
    bool isAnswered() const { return answered_; }

    WebAuthenticationChallenge() = default;

protected:
    ~WebAuthenticationChallenge() override;

private:
    void answer(const Answer& answer);
    Facts facts_;
    Responder responder_;
    bool answered_ = false;
};

// Told what the page does. Not retained by the view; clear it (setDelegate(nullptr)) before the
// delegate goes away. Every call comes on the main thread from the run loop, never from inside a
// call of the view's own operations.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // The main frame finished loading what was asked.
    virtual void webViewDidFinishLoad(WebView*) { }
    // The main frame's load failed (refused, unreachable, stopped); `message` says why.
    virtual void webViewDidFailLoad(WebView*, const std::string& /*url*/, const std::string& /*message*/) { }
    // Whatever ended the load (finished or failed): after the call above.
    virtual void webViewProgressFinished(WebView*) { }
    // A navigation in the page. The delegate may start another load from here (the view applies it
    // once this navigation is decided). The default uses it.
    virtual WebPolicy decidePolicyForNavigation(WebView*, const WebNavigationAction&) { return WebPolicy::Use; }
    // The page asks for a new window (a link with a target, window.open). The view opens none; the
    // delegate decides whether the URL leaves through plat::openURL.
    virtual void webViewRequestsNewWindow(WebView*, const WebNavigationAction&) { }
    // The page's context menu is about to show with `items`; the answer is what stays, in order
    // (items the view does not know come as Other). The menu shows only while the page is in place;
    // off screen the delegate is asked all the same.
    virtual std::vector<WebContextMenuItem> contextMenuItems(WebView*, std::vector<WebContextMenuItem> items)
    {
        return items;
    }
    // A request for a name and password. The delegate answers it now or keeps it and answers later;
    // the default cancels it. Without a delegate the view cancels it.
    virtual void webViewDidReceiveAuthenticationChallenge(WebView*, WebAuthenticationChallenge* challenge)
    {
        challenge->cancel();
    }
};

enum class WebMouseEventKind { Down, Up, Moved, Dragged };

class WebView : public Object {
    QUOR_OBJECT(WebView, Object)
public:
    // A page of that size (points, one pixel each), off screen and empty.
    static Ref<WebView> create(Size size);

    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

    // Whether the web engine's view exists (a toolkit is running).
    bool hasPage() const;

    // MARK: Loading
    // Loads HTML code without base URL. False without a page.
    bool loadHTMLString(const std::string& html);
    // Loads an http or https URL; anything else is refused (a log line, then the delegate hears of
    // a failed load on the next run-loop pass) and answers false.
    bool loadRequest(const std::string& url);
    // Loads what was last loaded again (the same code or request).
    void reload();
    void stopLoading();
    bool isLoading() const;
    // The main frame's URL ("about:blank" for HTML code), empty before any load.
    std::string url() const;
    // Whether the page may scroll (on by default); off hides the scroll bars.
    void setAllowsScrolling(bool allows);

    // MARK: Size
    Size size() const { return size_; }
    // The page's size (and with it the off-screen window's, or the frame's size in place).
    void setSize(Size size);

    // MARK: Pictures
    // Asks the engine for a picture of the visible page at the view's size; `done` gets an image of
    // that size holding one bitmap (8-bit, premultiplied, alpha first), or null when none could be
    // taken (no page, the engine failed). Asynchronous: `done` runs on the main thread from the run
    // loop; when the view goes away first it is never called.
    using SnapshotHandler = std::function<void(PlatformImage*)>;
    void takeSnapshot(SnapshotHandler done);

    // MARK: In place
    // Moves the page into the control layer of `view`'s window, at `frame` (in `view`'s
    // coordinates), where it is drawn by the toolkit and takes real input. False, and the page
    // stays off screen, without a page or when `view` is in no window.
    bool placeInView(View* view, Rect frame);
    // Moves it to another frame in the same view.
    void setFrameInView(Rect frame);
    // Brings the page back into its off-screen window (at its size); nothing when it is there. Call
    // it before the view the page was placed over leaves its window or goes away.
    void returnOffScreen();
    bool isInPlace() const;

    // MARK: Events
    // Hands the page a mouse event at `point` (view coordinates: origin at the page's top left,
    // y down) as the toolkit would deliver it, off screen or in place. `button` 1 left, 2 middle,
    // 3 right; `clickCount` 1 or 2 for presses; `modifiers` the toolkit's modifier mask.
    void sendMouseEvent(
        WebMouseEventKind kind, Point point, unsigned button = 1, unsigned clickCount = 1, unsigned modifiers = 0);
    void sendScrollEvent(Point point, double deltaX, double deltaY);

    // MARK: For tests and the platform layer
    // Runs `script` in the page's main world and answers its result as text through `done`
    // (empty on an error or without a page). For tests that look at what a page did; never
    // reachable from a stack.
    void evaluateScriptForTesting(const std::string& script, std::function<void(const std::string&)> done);
    // The toolkit widget (a GtkWidget*), for the platform layer's own code.
    void* widgetHandle() const;

    struct Impl;
    explicit WebView(Size size);

protected:
    ~WebView() override;

private:
    std::unique_ptr<Impl> impl_;
    WebViewDelegate* delegate_ = nullptr;
    Size size_;
};

// The folder that holds the compiled content filter of this process (made on first use, removed
// at exit); empty before any page was made.
std::string webContentFilterFolder();

} // namespace plat
