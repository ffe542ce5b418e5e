// The web engine's view off screen and in place (see WebView.h): a WebKitWebView of one ephemeral
// web context of the process, in a GtkOffscreenWindow or in a window's control layer.
#include "platform/web/WebView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/Format.h"
#include "platform/ui/NativeControlEmbedding.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtk/gtk.h>
#include <mutex>
#include <webkit2/webkit2.h>

namespace plat {

// Shows web pages in one WebKitGTK widget per view, parked in a hidden offscreen window or moved
// into a window's control layer. The views share one web context and one compiled rule list, both
// made on first use, and a load waits until that list is ready or ends as a failure when it could
// not be made. Engine signals are turned into delegate calls, and the navigation, login and menu
// answers go back the same way. State lives in an Impl that exists only when the toolkit was
// running at creation; without it the methods do nothing or give empty answers. Asynchronous
// answers check a shared alive flag before touching the view.
QUOR_DEFINE_CLASS(WebAuthenticationChallenge, "WebAuthenticationChallenge")
QUOR_DEFINE_CLASS(WebView, "WebView")

// MARK: - Challenges

Ref<WebAuthenticationChallenge> WebAuthenticationChallenge::create(Facts facts, Responder responder)
{
    auto challenge = adopt(new WebAuthenticationChallenge());
    challenge->facts_ = std::move(facts);
    challenge->responder_ = std::move(responder);
    return challenge;
}

// A challenge released without an answer cancels itself, so the responder still runs once. The
// login code below relies on that, because its responder is what releases the engine's request.
WebAuthenticationChallenge::~WebAuthenticationChallenge()
{
    if (!answered_) cancel();
}

// The leading false is the answer's `cancelled` field, which the responder tests first; the other
// three fields count only when it is false.
void WebAuthenticationChallenge::useCredential(
    const std::string& user, const std::string& password, WebCredentialPersistence persistence)
{
    answer({ false, user, password, persistence });
}

// An Answer left at its defaults stands for the cancel, so those defaults have to keep reading as
// cancelled in the responder.
void WebAuthenticationChallenge::cancel() { answer({}); }

// The first answer wins: after `useCredential`, a later `cancel` or the destructor finds
// `answered_` set and returns.
void WebAuthenticationChallenge::answer(const Answer& answer)
{
    if (answered_) return;
    // Set before the responder runs, so a callback that answers again, or releases the challenge,
    // cannot enter the responder a second time.
    answered_ = true;
    // Moved into a local so the callable stays alive while it runs, even when the call releases
    // the challenge that held it.
    if (auto responder = std::move(responder_)) responder(answer);
}

// MARK: - The process's web context and content filter

namespace {

// The rule list that keeps `file:` out of every page: the main frame, frames, images, scripts,
// style sheets, redirects alike.
constexpr const char* kNoLocalFilesRules = R"([{"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}])";
constexpr const char* kNoLocalFilesIdentifier = "quorvane-no-local-files";

// A function-local static, so it is built on first call whatever the order in which other globals
// are set up. It stays empty until the rule folder has been made, and an empty value means there
// is nothing to remove.
std::string& filterFolder()
{
    static std::string folder;
    return folder;
}

// Runs at process exit. The error-code form of `remove_all` is used because an exception leaving
// an exit handler would end the process abnormally.
void removeFilterFolder()
{
    std::error_code ignored;
    if (!filterFolder().empty()) std::filesystem::remove_all(filterFolder(), ignored);
}

// What all views share. It is reached through `engine()` and never freed, so the compile callback
// and the views may keep plain pointers to it.
struct Engine {
    WebKitWebContext* context = nullptr;
    // The compiled rule list, once the engine has compiled it; until then loads wait (`waiting`),
    // and when it cannot be compiled no page loads at all.
    WebKitUserContentFilter* filter = nullptr;
    // Leaves Compiling once, for Ready or Failed, and does not go back. `filter` is non-null
    // exactly in Ready.
    enum class Filter { Compiling, Ready, Failed } state = Filter::Compiling;
    // One entry for each view made while compiling. Each entry checks its view's alive flag
    // itself, so a view that goes away need not be taken out of the list.
    std::vector<std::function<void()>> waiting;
};

// Connected to the shared context, so it covers downloads from every view, including those that
// start without passing a view's response decision.
void cancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Starts compiling the rule list into a folder of this process's own; the engine answers on the
// main context, after which the waiting loads go on.
void compileNoLocalFilesFilter(Engine* e)
{
    // Makes a new folder with a unique name, so two processes running at once do not share a
    // store.
    gchar* folder = g_dir_make_tmp("quorvane-web-filter-XXXXXX", nullptr);
    if (!folder) {
        plat::log("WebView: no folder for the content filter: no page will load");
        // Nobody can be waiting yet, since the engine is still being made; views created later see
        // Failed and end their loads in `startLoad`.
        e->state = Engine::Filter::Failed;
        return;
    }
    filterFolder() = folder;
    g_free(folder);
    // Registered after the assignment above has built the static string. Exit handlers and static
    // destructors run in reverse order, so the folder is removed before the string holding its
    // path is destroyed.
    std::atexit(removeFilterFolder);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(filterFolder().c_str());
    // The bytes are not copied; they point at the constant, which lives as long as the process.
    GBytes* rules = g_bytes_new_static(kNoLocalFilesRules, strlen(kNoLocalFilesRules));
    webkit_user_content_filter_store_save(
        store, kNoLocalFilesIdentifier, rules, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* e = static_cast<Engine*>(data);
            GError* error = nullptr;
            e->filter
                = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), async, &error);
            if (error) {
                plat::log(std::string("WebView: the content filter could not be compiled (no page will load): ")
                    + error->message);
                g_error_free(error);
            }
            // Must be set before the waiting entries run: `startLoad` looks at the state, and
            // would put the load back to waiting, with nobody left to wake it, if it still read
            // Compiling.
            e->state = e->filter ? Engine::Filter::Ready : Engine::Filter::Failed;
            // Drops the reference from creating the store, held until now so that it outlives the
            // asynchronous save.
            g_object_unref(source);
            // The list is emptied before its entries run, so the loop walks a local vector that a
            // view created during one of the calls cannot change. The entries run on failure too,
            // so waiting loads end with an error instead of hanging.
            for (auto& go : std::exchange(e->waiting, {})) go();
        },
        e);
    g_bytes_unref(rules);
}

// The one web context of the process: ephemeral (website data in memory only), no downloads.
// Made on first use, kept for the process.
Engine* engine()
{
    // The initializer runs once, on the first view made while the toolkit is running. The
    // environment variable has to be set in it before any web view exists.
    static Engine* made = [] {
        // Pages reach our windows as pictures in shared memory, never as buffers the engine
        // imports with EGL in this process: with them the engine's EGL work on the main thread
        // leaves GL calls of ours without a current context (our OpenGL layer now asks EGL what
        // is current and rebinds its API, which was not enough). Read by the engine when it
        // makes its first web view; a value the user set stays.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        auto* e = new Engine();
        e->context = webkit_web_context_new_ephemeral();
        // Pages' code runs in web processes that see as little of the machine as the engine allows.
        webkit_web_context_set_sandbox_enabled(e->context, TRUE);
        webkit_web_context_set_cache_model(e->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // The context outlives the views, so this handler needs no data and is never disconnected.
        g_signal_connect(e->context, "download-started", G_CALLBACK(cancelDownload), nullptr);
        compileNoLocalFilesFilter(e);
        return e;
    }();
    return made;
}

// True for an absolute http or https URL with a non-empty host. `mailto:someone` parses but has no
// host, so it gives false with the scheme "mailto"; `example.org/x` has no scheme, does not parse,
// and leaves `scheme` untouched. The caller therefore has to start with an empty string.
bool isWebURL(const std::string& url, std::string* scheme)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string s = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const char* host = g_uri_get_host(uri);
    bool web = (s == "http" || s == "https") && host && *host;
    g_uri_unref(uri);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The scheme goes into a log line, so a text of unbounded length is cut to its first 16
    // characters.
    if (scheme) *scheme = s.size() <= 16 ? s : s.substr(0, 16);
    return web;
}

bool isLocalFileURL(const char* url) { return url && g_ascii_strncasecmp(url, "file:", 5) == 0; }

// Several engine actions share one item (video and audio, for example), and unlisted ones become
// Other. The context-menu handler uses this mapping both to offer items and to match the answer,
// so the two sides agree even where the mapping loses detail.
WebContextMenuItem itemFor(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
        return WebContextMenuItem::Separator;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return WebContextMenuItem::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        return WebContextMenuItem::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        return WebContextMenuItem::DownloadLinkToDisk;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        return WebContextMenuItem::CopyLinkToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        return WebContextMenuItem::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        return WebContextMenuItem::DownloadImageToDisk;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        return WebContextMenuItem::CopyImageToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        return WebContextMenuItem::CopyImageURLToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        return WebContextMenuItem::OpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        return WebContextMenuItem::GoBack;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        return WebContextMenuItem::GoForward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        return WebContextMenuItem::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        return WebContextMenuItem::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return WebContextMenuItem::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return WebContextMenuItem::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return WebContextMenuItem::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        return WebContextMenuItem::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return WebContextMenuItem::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        return WebContextMenuItem::OpenMediaInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        return WebContextMenuItem::DownloadMediaToDisk;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
        return WebContextMenuItem::CopyMediaLinkToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return WebContextMenuItem::InspectElement;
    default:
        return WebContextMenuItem::Other;
    }
}

// Copies what the delegate needs out of the engine's action, which is borrowed. Strings the engine
// leaves null keep the field's default.
WebNavigationAction actionFrom(WebKitNavigationAction* navigation)
{
    WebNavigationAction action;
    auto type = int(webkit_navigation_action_get_navigation_type(navigation));
    // The cast relies on our first six values having the engine's numbers, 0 to 5. A 6 from the
    // engine becomes Other instead of an enum value that does not exist.
    action.type = type >= 0 && type <= 5 ? WebNavigationType(type) : WebNavigationType::Other;
    if (WebKitURIRequest* request = webkit_navigation_action_get_request(navigation))
        if (const char* uri = webkit_uri_request_get_uri(request)) action.url = uri;
    action.userGesture = webkit_navigation_action_is_user_gesture(navigation);
    action.redirect = webkit_navigation_action_is_redirect(navigation);
    if (const char* name = webkit_navigation_action_get_frame_name(navigation)) action.targetFrameName = name;
    return action;
}

// A length in whole pixels, from 1 to 16384, as widget sizes want it: 300.2 gives 301, 0 and -5
// give 1, 20000 gives 16384, and NaN or infinity gives 1. The upper limit is applied before the
// conversion to int, which would be undefined for a value out of range.
int side(double length) { return std::max(1, int(std::ceil(std::isfinite(length) ? std::min(length, 16384.0) : 1))); }

} // namespace

// Empty until the first view with a page has been made, and also when the folder could not be
// created.
std::string webContentFilterFolder() { return filterFolder(); }

// MARK: - The view

struct WebView::Impl {
    // A plain back pointer: the view owns this Impl, so a reference here would keep both alive for
    // good. Handlers that call the delegate take their own reference for the length of the call.
    WebView* owner = nullptr;
    GtkWidget* offscreen = nullptr; // the never-shown window, owned
    GtkWidget* web = nullptr; // the WebKitWebView, a reference of ours
    // Our reference, released in the destructor. The filter and the scrolling style sheet are
    // added here, so they stay in force across loads.
    WebKitUserContentManager* content = nullptr;
    // Non-null exactly while scrolling is switched off; there is no separate flag.
    WebKitUserStyleSheet* noScrolling = nullptr;
    GCancellable* cancellable = nullptr; // snapshots and scripts in flight
    // Cleared when the view goes: answers that arrive later are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    View* host = nullptr; // the view the page is placed over, while in place
    // In the host view's coordinates; `place` converts it anew each time it runs.
    Rect frameInHost;
    // What was last asked to load: HTML code, or a request.
    bool lastWasHTML = true;
    // HTML text or an address, as `lastWasHTML` says. `startLoad` reads it when the load really
    // starts, so of several loads asked while waiting only the last one happens.
    std::string lastContent;
    // Set once a load has been handed to the engine; until then `reload` has nothing to repeat.
    bool everLoaded = false;
    // The main frame's load in progress failed (its end is then no finish).
    bool loadFailed = false;
    // A load started and not yet ended for the delegate.
    bool loadOpen = false;
    // Inside the delegate's navigation decision: loads asked meanwhile wait for its answer.
    bool deciding = false;
    // Holds one load at most: a later request during the same decision replaces the earlier one.
    std::function<void()> pendingLoad;

    // A load asked before the content filter was compiled.
    bool waitsForFilter = false;

    void place();
    void toOffScreen();
    // Brings the toolkit's layout of the page's window forward (see the definition).
    void layOutBeforeEvent();
    void startLoad();
    void filterArrived();
    // Tells the delegate, on the next run-loop pass, of a load that failed before it started.
    void failSoon(const std::string& message);
};

WebView::WebView(Size size)
    : size_(size)
{
}

// Without a running toolkit this gives a view with no page: `hasPage` is false, loads return
// false, and pictures and scripts answer at once with nothing. Otherwise the widget, its signal
// handlers and the hidden window are all set up here, before any load can start.
Ref<WebView> WebView::create(Size size)
{
    auto view = adopt(new WebView(size));
    if (!toolkitIsRunning()) return view;
    Engine* e = engine();
    auto impl = std::make_unique<Impl>();
    impl->owner = view.get();
    impl->content = webkit_user_content_manager_new();
    // Three cases: a ready filter is added now, a compiling one is added by `filterArrived`, and
    // after a failure nothing is added because `startLoad` refuses each load anyway.
    if (e->state == Engine::Filter::Ready)
        webkit_user_content_manager_add_filter(impl->content, e->filter);
    else if (e->state == Engine::Filter::Compiling)
        e->waiting.push_back([alive = impl->alive, i = impl.get()] {
            if (*alive) i->filterArrived();
        });
    // Page scripts run, but may not open windows by themselves, and storage, media capture and the
    // developer tools are off. Hardware acceleration is off as well, so pages are drawn in
    // software.
    WebKitSettings* settings = webkit_settings_new_with_settings("enable-javascript", TRUE,
        "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "enable-developer-extras", FALSE,
        "enable-write-console-messages-to-stdout", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "enable-fullscreen", FALSE, "enable-html5-database", FALSE, "enable-html5-local-storage", FALSE,
        "enable-page-cache", FALSE, "enable-webaudio", FALSE, "enable-media-stream", FALSE, "enable-webrtc", FALSE,
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    // The context and the content manager can be given to a web view only at construction, hence
    // `g_object_new` with properties and no setters afterwards.
    impl->web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e->context, "user-content-manager",
        impl->content, "settings", settings, nullptr));
    g_object_unref(settings);
    // Turns the new widget's floating reference into one of ours, so the page survives being taken
    // out of one container and put into another.
    g_object_ref_sink(impl->web);
    impl->cancellable = g_cancellable_new();

    // The handlers keep this raw pointer. It stays valid when the unique_ptr is moved into the
    // view below, since the Impl itself does not move, and the destructor disconnects the handlers
    // before the Impl goes.
    Impl* i = impl.get();
    // The engine sends the finished event after a failure too. A good load therefore gives the
    // delegate a finish and then the end of progress; a failed one has already given its failure
    // and gets only the end of progress here.
    g_signal_connect(impl->web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Impl* i) {
        if (event == WEBKIT_LOAD_STARTED) {
            i->loadFailed = false;
            i->loadOpen = true;
        }
        if (event != WEBKIT_LOAD_FINISHED) return;
        i->loadOpen = false;
        // The delegate may release the view during a call. This reference keeps the view, and with
        // it `i`, valid until the handler returns.
        Ref<WebView> keep(i->owner);
        WebViewDelegate* delegate = i->owner->delegate();
        if (delegate && !i->loadFailed) delegate->webViewDidFinishLoad(i->owner);
        // The delegate is read again because the call before may have replaced or cleared it.
        if ((delegate = i->owner->delegate())) delegate->webViewProgressFinished(i->owner);
    }),
        i);
    // A load the engine drops without a word (a redirect to a scheme it does not follow) still
    // ends for the delegate: as a failure, once the view stopped loading.
    g_signal_connect(impl->web, "notify::is-loading", G_CALLBACK(+[](WebKitWebView* web, GParamSpec*, Impl* i) {
        // Loading has stopped while the load is still open for the delegate. That can also be the
        // moment just before an ordinary finished event, so the verdict is left to the next
        // run-loop pass.
        if (webkit_web_view_is_loading(web) || !i->loadOpen) return;
        Ref<WebView> keep(i->owner);
        RunLoop::main()->performBlock([keep, alive = i->alive, i] {
            // By now an ordinary finish has cleared `loadOpen`, or a new load is running; in both
            // cases there is no dropped load to report.
            if (!*alive || !i->loadOpen || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(i->web))) return;
            i->loadOpen = false;
            if (WebViewDelegate* delegate = keep->delegate())
                delegate->webViewDidFailLoad(keep.get(), "", "the load was dropped");
            if (WebViewDelegate* delegate = keep->delegate()) delegate->webViewProgressFinished(keep.get());
        });
    }),
        i);
    g_signal_connect(impl->web, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, Impl* i) -> gboolean {
            // Noted before the delegate is told, so the finished event that follows does not
            // report a finish. The same event closes `loadOpen`.
            i->loadFailed = true;
            Ref<WebView> keep(i->owner);
            if (WebViewDelegate* delegate = i->owner->delegate())
                delegate->webViewDidFailLoad(i->owner, uri ? uri : "", error ? error->message : "");
            return TRUE; // no error page: the view keeps what it showed
        }),
        i);
    // Decides on responses, new windows and navigations. Each branch settles the decision and
    // returns TRUE, which tells the engine that it has been answered here.
    g_signal_connect(impl->web, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        Impl* i) -> gboolean {
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                // Nothing is ever saved: what the engine cannot show is not taken.
                if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                    webkit_policy_decision_use(decision);
                else
                    webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            WebKitNavigationAction* navigation
                = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebNavigationAction action = actionFrom(navigation);
            Ref<WebView> keep(i->owner);
            WebViewDelegate* delegate = i->owner->delegate();
            // A request for a new window is refused in the engine and passed to the delegate as a
            // wish; whether and where to open the address is up to the delegate.
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                webkit_policy_decision_ignore(decision);
                if (delegate) delegate->webViewRequestsNewWindow(i->owner, action);
                return TRUE;
            }
            // Checked before the delegate is asked, so no delegate answer can let a `file:`
            // navigation through. The rule list covers the same scheme for the page's other
            // requests.
            if (isLocalFileURL(action.url.c_str())) {
                plat::log("WebView: a page's navigation to a local file was refused");
                webkit_policy_decision_ignore(decision);
                // A refused redirect would leave its load waiting: it ends as a failure.
                if (action.redirect) webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(i->web));
                return TRUE;
            }
            // While this is set, `loadHTMLString`, `loadRequest` and `reload` only store their
            // load. Starting one here would replace the navigation whose decision is still
            // unanswered.
            i->deciding = true;
            WebPolicy policy = delegate ? delegate->decidePolicyForNavigation(i->owner, action) : WebPolicy::Use;
            i->deciding = false;
            if (policy == WebPolicy::Use)
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            // Runs after the decision is settled, so the load the delegate asked for comes last
            // and replaces the navigation just decided. A typical use is a delegate that answers
            // ignore and loads something else.
            if (auto load = std::move(i->pendingLoad)) load();
            return TRUE;
        }),
        i);
    // Returning null tells the engine that no new view was made, so the page's attempt to open a
    // window ends there.
    g_signal_connect(impl->web, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* navigation, Impl* i) -> GtkWidget* {
            Ref<WebView> keep(i->owner);
            if (WebViewDelegate* delegate = i->owner->delegate())
                delegate->webViewRequestsNewWindow(i->owner, actionFrom(navigation));
            return nullptr;
        }),
        i);
    // Returning TRUE suppresses the menu, FALSE lets the engine show it. Without a delegate the
    // engine's own items are shown unchanged while the page is in place.
    g_signal_connect(impl->web, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, Impl* i) -> gboolean {
            WebViewDelegate* delegate = i->owner->delegate();
            if (!delegate) return i->host ? FALSE : TRUE;
            std::vector<WebContextMenuItem> items;
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
                items.push_back(
                    itemFor(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data))));
            Ref<WebView> keep(i->owner);
            std::vector<WebContextMenuItem> kept = delegate->contextMenuItems(i->owner, items);
            // Keeps the menu's items in order while they match the answer's, in order.
            size_t next = 0;
            // Items to remove are collected first, because removing one while walking the list
            // would free the node being read. With the items Copy, Separator, Reload, the answer
            // Copy, Reload drops the separator. The answer Reload, Copy keeps only Reload: Copy
            // has gone by before its turn comes. The delegate can thus leave items out, but not
            // add or reorder them.
            std::vector<WebKitContextMenuItem*> drop;
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
                auto* menuItem = WEBKIT_CONTEXT_MENU_ITEM(item->data);
                if (next < kept.size() && kept[next] == itemFor(webkit_context_menu_item_get_stock_action(menuItem)))
                    ++next;
                else
                    drop.push_back(menuItem);
            }
            for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
            // Off screen there is no place on the screen for a menu: it is only shown in place.
            return i->host ? FALSE : TRUE;
        }),
        i);
    g_signal_connect(impl->web, "authenticate",
        G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, Impl* i) -> gboolean {
            WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
            // The schemes that a user name and password can answer; any other scheme is cancelled
            // below without asking the delegate.
            const bool password = scheme == WEBKIT_AUTHENTICATION_SCHEME_DEFAULT
                || scheme == WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC
                || scheme == WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST || scheme == WEBKIT_AUTHENTICATION_SCHEME_NTLM
                || scheme == WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE;
            WebViewDelegate* delegate = i->owner->delegate();
            if (!password) {
                // Certificates (ours or the server's doubtful one) are never vouched for here.
                webkit_authentication_request_cancel(request);
                return TRUE;
            }
            if (!delegate) {
                // Null continues without a credential, the same outcome as a cancelled challenge.
                webkit_authentication_request_authenticate(request, nullptr);
                return TRUE;
            }
            WebAuthenticationChallenge::Facts facts;
            if (const char* host = webkit_authentication_request_get_host(request)) facts.host = host;
            facts.port = uint16_t(webkit_authentication_request_get_port(request));
            if (const char* realm = webkit_authentication_request_get_realm(request)) facts.realm = realm;
            facts.isProxy = webkit_authentication_request_is_for_proxy(request);
            std::string protocol;
            if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
                if (const char* p = webkit_security_origin_get_protocol(origin)) protocol = p;
                webkit_security_origin_unref(origin);
            }
            // Derived from the origin's protocol alone; without an origin the protocol is empty
            // and this says HTTP.
            facts.proxyType = protocol == "https" ? "HTTPS" : "HTTP";
            // True when the connection is encrypted, or when the scheme does not send the password
            // itself as plain text, as Basic does.
            facts.receivesCredentialSecurely = protocol == "https" || scheme == WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST
                || scheme == WEBKIT_AUTHENTICATION_SCHEME_NTLM || scheme == WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE;
            // The engine tells only whether this is a retry, so the count is 0 or 1 however many
            // attempts have failed.
            facts.previousFailureCount = webkit_authentication_request_is_retry(request) ? 1 : 0;
            // Only the user name of a remembered credential is passed on; the password is left out
            // of the facts. The credential is a copy of ours to free.
            if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
                if (const char* user = webkit_credential_get_username(proposed)) facts.proposedUser = user;
                webkit_credential_free(proposed);
            }
            // The engine may give up on the request (the load stopped): an answer after that goes
            // nowhere.
            struct Pending {
                WebKitAuthenticationRequest* request;
                bool gone = false;
            };
            // Takes a reference to the request, because the answer may come long after this
            // handler has returned. The responder drops it.
            auto pending = std::make_shared<Pending>(Pending { WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request)) });
            // A weak pointer, so the signal connection does not keep the record alive after the
            // responder is gone; `lock` then gives null and the signal is ignored. The closure's
            // destroy function deletes it.
            auto* watch = new std::weak_ptr<Pending>(pending);
            g_signal_connect_data(
                request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest*, std::weak_ptr<Pending>* watch) {
                    if (auto p = watch->lock()) p->gone = true;
                }),
                watch, +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Pending>*>(data); },
                GConnectFlags(0));
            auto challenge = WebAuthenticationChallenge::create(
                std::move(facts), [pending](const WebAuthenticationChallenge::Answer& a) {
                    if (!pending->gone) {
                        if (a.cancelled) {
                            // Without a credential the load goes on: the page shows what the
                            // server sends to those who have none.
                            webkit_authentication_request_authenticate(pending->request, nullptr);
                        } else {
                            auto persistence = a.persistence == WebCredentialPersistence::Permanent
                                ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT
                                : a.persistence == WebCredentialPersistence::ForSession
                                ? WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION
                                : WEBKIT_CREDENTIAL_PERSISTENCE_NONE;
                            WebKitCredential* credential
                                = webkit_credential_new(a.user.c_str(), a.password.c_str(), persistence);
                            webkit_authentication_request_authenticate(pending->request, credential);
                            webkit_credential_free(credential);
                        }
                    }
                    // Outside the test above on purpose: the reference has to be dropped even when
                    // the engine has given up on the request.
                    g_object_unref(pending->request);
                });
            Ref<WebView> keep(i->owner);
            // A delegate that wants to answer later has to keep a reference to the challenge. If
            // it does not, ours ends with this handler and the login is cancelled at once.
            // Returning TRUE tells the engine to wait for the answer.
            delegate->webViewDidReceiveAuthenticationChallenge(i->owner, challenge.get());
            return TRUE;
        }),
        i);
    // Nothing of the page reaches the user's machine or a dialog: permissions (camera, location,
    // notifications...) are refused, files are never chosen, script dialogs and printing are
    // answered with their defaults, full screen is refused.
    g_signal_connect(impl->web, "permission-request",
        G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
            webkit_permission_request_deny(request);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(impl->web, "run-file-chooser",
        G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer) -> gboolean {
            webkit_file_chooser_request_cancel(request);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(impl->web, "script-dialog",
        G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean { return TRUE; }), nullptr);
    g_signal_connect(impl->web, "print",
        G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }), nullptr);
    g_signal_connect(
        impl->web, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }), nullptr);
    g_signal_connect(impl->web, "show-notification",
        G_CALLBACK(+[](WebKitWebView*, WebKitNotification*, gpointer) -> gboolean { return TRUE; }), nullptr);

    impl->offscreen = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(impl->offscreen), impl->web);
    // Has to come before `setSize`, which only records the size while there is no Impl and would
    // leave the widget without one.
    view->impl_ = std::move(impl);
    view->setSize(size);
    gtk_widget_show_all(view->impl_->offscreen);
    return view;
}

WebView::~WebView()
{
    // A view made without the toolkit has nothing to tear down. For the others the order matters:
    // first the late answers and signals are cut off, then the widget is stopped and destroyed,
    // and the objects it used are released last.
    if (!impl_) return;
    *impl_->alive = false;
    g_cancellable_cancel(impl_->cancellable);
    g_object_unref(impl_->cancellable);
    // Done before loading is stopped, because stopping sends signals. Their handlers would take a
    // new reference to a view that is already being destroyed.
    g_signal_handlers_disconnect_matched(impl_->web, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(impl_->web));
    // The parent is either the hidden window or a window's control layer, which must not keep a
    // destroyed page.
    if (GtkWidget* parent = gtk_widget_get_parent(impl_->web)) gtk_container_remove(GTK_CONTAINER(parent), impl_->web);
    webkit_web_view_try_close(WEBKIT_WEB_VIEW(impl_->web));
    gtk_widget_destroy(impl_->web);
    g_object_unref(impl_->web);
    gtk_widget_destroy(impl_->offscreen);
    if (impl_->noScrolling) webkit_user_style_sheet_unref(impl_->noScrolling);
    g_object_unref(impl_->content);
}

bool WebView::hasPage() const { return impl_ != nullptr; }

// Used where the engine never saw the load, so no signal would report it. Waiting for the run loop
// lets the caller's `loadRequest` or `loadHTMLString` return before the delegate hears of the
// failure, and the captured reference keeps the view until then.
void WebView::Impl::failSoon(const std::string& message)
{
    Ref<WebView> keep(owner);
    RunLoop::main()->performBlock([keep, message] {
        if (WebViewDelegate* delegate = keep->delegate()) delegate->webViewDidFailLoad(keep.get(), "", message);
        if (WebViewDelegate* delegate = keep->delegate()) delegate->webViewProgressFinished(keep.get());
    });
}

// Runs once the compilation has ended, either way. The filter is added before the waiting load
// starts, so the first page is already subject to it; after a failure there is none to add and
// `startLoad` reports the error.
void WebView::Impl::filterArrived()
{
    Engine* e = engine();
    if (e->filter) webkit_user_content_manager_add_filter(content, e->filter);
    if (std::exchange(waitsForFilter, false)) startLoad();
}

// Every load passes here, so no page starts before the filter's fate is known. While compiling it
// only sets a flag, and `filterArrived` calls it again later.
void WebView::Impl::startLoad()
{
    Engine* e = engine();
    if (e->state == Engine::Filter::Compiling) {
        waitsForFilter = true;
        return;
    }
    if (e->state == Engine::Filter::Failed) {
        failSoon("the content filter is missing");
        return;
    }
    auto* view = WEBKIT_WEB_VIEW(web);
    everLoaded = true;
    // Set before the engine is asked, so a load that is dropped before its started event is still
    // reported as ended.
    loadOpen = true;
    // HTML is loaded without a base address, so relative links in it have no site to resolve
    // against.
    if (lastWasHTML)
        webkit_web_view_load_html(view, lastContent.c_str(), nullptr);
    else
        webkit_web_view_load_uri(view, lastContent.c_str());
}

// True means only that the load was accepted. It may still be waiting for the filter or for a
// navigation decision, and its outcome comes through the delegate.
bool WebView::loadHTMLString(const std::string& html)
{
    if (!impl_) return false;
    impl_->lastWasHTML = true;
    impl_->lastContent = html;
    if (impl_->deciding)
        impl_->pendingLoad = [impl = impl_.get()] { impl->startLoad(); };
    else
        impl_->startLoad();
    return true;
}

// A refused address gives false and, on a later run-loop pass, a failure to the delegate. What was
// asked before stays recorded, so `reload` repeats the earlier content and not the refused
// address.
bool WebView::loadRequest(const std::string& url)
{
    if (!impl_) return false;
    std::string scheme;
    if (!isWebURL(url, &scheme)) {
        // The address itself may carry a name and password: only its scheme is told.
        plat::log("WebView: refused to load a URL that is not http or https (scheme \"" + scheme + "\")");
        impl_->failSoon("only http and https pages are loaded");
        return false;
    }
    impl_->lastWasHTML = false;
    impl_->lastContent = url;
    if (impl_->deciding)
        impl_->pendingLoad = [impl = impl_.get()] { impl->startLoad(); };
    else
        impl_->startLoad();
    return true;
}

// Starts again what was last asked through `loadHTMLString` or `loadRequest`, not the page the
// user has since reached by links. It does nothing while the first load still waits for the
// filter, since that load will start by itself.
void WebView::reload()
{
    if (!impl_ || !impl_->everLoaded) return;
    if (impl_->deciding)
        impl_->pendingLoad = [impl = impl_.get()] { impl->startLoad(); };
    else
        impl_->startLoad();
}

void WebView::stopLoading()
{
    if (!impl_) return;
    // A load still waiting for the filter is unknown to the engine, so it is called off by
    // clearing the flag; `filterArrived` then starts nothing.
    impl_->waitsForFilter = false;
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(impl_->web));
}

bool WebView::isLoading() const
{
    // A load waiting for the filter counts as loading, although the engine has not been asked yet.
    return impl_ && (impl_->waitsForFilter || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(impl_->web)));
}

std::string WebView::url() const
{
    if (!impl_) return {};
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(impl_->web));
    return uri ? uri : "";
}

void WebView::setAllowsScrolling(bool allows)
{
    // `noScrolling` is null when scrolling is allowed, so equality means the wanted state already
    // holds. Without this test a second call with false would overwrite the sheet and lose track
    // of the one already added.
    if (!impl_ || allows == (impl_->noScrolling == nullptr)) return;
    if (allows) {
        webkit_user_content_manager_remove_style_sheet(impl_->content, impl_->noScrolling);
        webkit_user_style_sheet_unref(impl_->noScrolling);
        impl_->noScrolling = nullptr;
    } else {
        // At user level an `!important` rule wins over the page's own, even over its `!important`
        // ones. Only the top frame is affected; frames inside the page still scroll.
        impl_->noScrolling = webkit_user_style_sheet_new("html, body { overflow: hidden !important; }",
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(impl_->content, impl_->noScrolling);
    }
}

// The size is recorded even without a page. In place, the host frame takes the new size and keeps
// its origin; off screen, both the widget and its hidden window are resized.
void WebView::setSize(Size size)
{
    size_ = size;
    if (!impl_) return;
    if (impl_->host) {
        impl_->frameInHost.size = size;
        impl_->place();
        return;
    }
    gtk_widget_set_size_request(impl_->web, side(size.width), side(size.height));
    gtk_window_resize(GTK_WINDOW(impl_->offscreen), side(size.width), side(size.height));
}

// MARK: Pictures

void WebView::takeSnapshot(SnapshotHandler done)
{
    if (!impl_) {
        if (done) done(nullptr);
        return;
    }
    struct Request {
        WebView* view;
        std::shared_ptr<bool> alive;
        SnapshotHandler done;
    };
    // A view that goes away cancels the request first; its answer is then dropped.
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(impl_->web), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, impl_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the request over at once, so every way out of the callback frees it.
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GError* error = nullptr;
            // The finish call has to be made even when the view is gone: the surface it returns is
            // ours to destroy.
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) g_error_free(error);
            if (!*request->alive) {
                if (surface) cairo_surface_destroy(surface);
                return;
            }
            // Taken only after the alive test, since `view` is a plain pointer that may dangle
            // before it.
            Ref<WebView> keep(request->view);
            Ref<PlatformImage> image;
            if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
                cairo_surface_flush(surface);
                const int width = cairo_image_surface_get_width(surface);
                const int height = cairo_image_surface_get_height(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                const unsigned char* from = cairo_image_surface_get_data(surface);
                // Premultiplied, alpha first in byte order, as the images drawn into are.
                auto rep = BitmapImageRep::create(
                    width, height, 8, 4, true, false, DeviceRGBColorSpace, AlphaFirstBitmapFormat, int64_t(width) * 4);
                if (rep && from) {
                    uint8_t* to = rep->bitmapData();
                    for (int y = 0; y < height; ++y) {
                        // Rows are found by the surface's stride, which may be larger than width
                        // times 4; the target has no padding, so `to` simply runs on.
                        const auto* row = reinterpret_cast<const uint32_t*>(from + ptrdiff_t(y) * stride);
                        for (int x = 0; x < width; ++x) {
                            // Cairo keeps a pixel as one 32-bit number with alpha on top, so
                            // shifting gives the same order on any machine: 0x80402010 is written
                            // as 80, 40, 20, 10, that is alpha, red, green, blue.
                            uint32_t p = row[x];
                            *to++ = uint8_t(p >> 24);
                            *to++ = uint8_t(p >> 16);
                            *to++ = uint8_t(p >> 8);
                            *to++ = uint8_t(p);
                        }
                    }
                    Size size = request->view->size();
                    // The representation is sized in pixels and the image in the view's own units:
                    // a picture 600 pixels wide of a view 300 wide draws at 300. A side that is
                    // zero or negative falls back to the pixel size.
                    rep->setSize(Size(width, height));
                    image = PlatformImage::create(
                        Size(size.width > 0 ? size.width : width, size.height > 0 ? size.height : height));
                    image->addRepresentation(rep);
                }
            }
            if (surface) cairo_surface_destroy(surface);
            if (request->done) request->done(image.get());
        },
        new Request { this, impl_->alive, std::move(done) });
}

// MARK: In place

void WebView::Impl::place()
{
    Window* window = host ? host->window() : nullptr;
    GtkWidget* layer = window ? ui::controlLayerOf(window) : nullptr;
    if (!layer) return;
    Rect inWindow = host->convertRectToView(frameInHost, nullptr);
    double contentHeight = window->contentView() ? window->contentView()->frame().size.height : 0;
    int x = int(std::lround(inWindow.origin.x));
    // The layer counts y downwards from the top, the view coordinates upwards, so the top edge is
    // the content height less the rectangle's maxY. With a height of 600 and a rectangle at y 100,
    // 200 high, maxY is 300 and the widget goes to y 300.
    int y = int(std::lround(contentHeight - inWindow.maxY()));
    if (gtk_widget_get_parent(web) != layer) {
        g_object_ref(web);
        if (GtkWidget* parent = gtk_widget_get_parent(web)) gtk_container_remove(GTK_CONTAINER(parent), web);
        gtk_fixed_put(GTK_FIXED(layer), web, x, y);
        g_object_unref(web);
    } else {
        // Already in the right layer: it is only moved, as taking it out and putting it back would
        // make the toolkit tear down and rebuild its window.
        gtk_fixed_move(GTK_FIXED(layer), web, x, y);
    }
    gtk_widget_set_size_request(web, side(inWindow.size.width), side(inWindow.size.height));
    gtk_widget_show(web);
}

void WebView::Impl::toOffScreen()
{
    if (gtk_widget_get_parent(web) == offscreen) return;
    g_object_ref(web);
    if (GtkWidget* parent = gtk_widget_get_parent(web)) gtk_container_remove(GTK_CONTAINER(parent), web);
    gtk_container_add(GTK_CONTAINER(offscreen), web);
    g_object_unref(web);
    host = nullptr;
    // Goes back to the view's own size. `placeInView` and `setFrameInView` change only the host
    // frame, so the size in place does not carry over; `setSize` changes both.
    gtk_widget_set_size_request(web, side(owner->size_.width), side(owner->size_.height));
    gtk_widget_show_all(offscreen);
}

bool WebView::placeInView(View* view, Rect frame)
{
    // All conditions are tested before anything is stored, so false leaves the page where it was.
    // The host is kept as a plain pointer, so it has to live until the page returns off screen or
    // goes.
    if (!impl_ || !view || !view->window() || !ui::controlLayerOf(view->window())) return false;
    impl_->host = view;
    impl_->frameInHost = frame;
    impl_->place();
    return true;
}

void WebView::setFrameInView(Rect frame)
{
    if (!impl_ || !impl_->host) return;
    impl_->frameInHost = frame;
    impl_->place();
}

void WebView::returnOffScreen()
{
    if (impl_) impl_->toOffScreen();
}

// Answers from the widget's real parent and not from `host`, so it tells where the page is, not
// where it was asked to be.
bool WebView::isInPlace() const { return impl_ && gtk_widget_get_parent(impl_->web) != impl_->offscreen; }

// MARK: Events

// A page just moved into a view has no size until the toolkit's next layout pass (it is 1 × 1 at
// the window's corner meanwhile), and the engine loses a press it is given then: the press that
// activates a web element and moves its page onto the card is handed over before that pass. The
// window's layout is done at once instead.
void WebView::Impl::layOutBeforeEvent()
{
    if (!host) return;
    GtkWidget* top = gtk_widget_get_toplevel(web);
    // `gtk_widget_get_toplevel` gives the topmost ancestor even when that is not a window, hence
    // the second test.
    if (top && gtk_widget_is_toplevel(top) && GTK_IS_CONTAINER(top)) gtk_container_check_resize(GTK_CONTAINER(top));
}

// Builds toolkit events and gives them straight to the widget, so they are handled before this
// returns. `point` is in the widget's coordinates, from its top left corner, and `modifiers` are
// used as toolkit state bits without conversion.
void WebView::sendMouseEvent(
    WebMouseEventKind kind, Point point, unsigned button, unsigned clickCount, unsigned modifiers)
{
    if (!impl_) return;
    impl_->layOutBeforeEvent();
    GtkWidget* widget = impl_->web;
    GdkWindow* window = gtk_widget_get_window(widget);
    // A widget that is not realized has no window yet, and the event is dropped.
    if (!window) return;
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // Event coordinates are the event window's: a widget without a window of its own shares its
    // parent's, where it starts at its allocation.
    double x = point.x + (gtk_widget_get_has_window(widget) ? 0 : allocation.x);
    double y = point.y + (gtk_widget_get_has_window(widget) ? 0 : allocation.y);
    // Any button other than 1 and 2 counts as the third here, while the event itself carries the
    // number as given.
    const unsigned buttonMask = button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
    auto send = [&](GdkEventType type) {
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // Freeing the event releases its window, so each event needs a reference of its own.
            event->motion.window = GDK_WINDOW(g_object_ref(window));
            event->motion.time = GDK_CURRENT_TIME;
            event->motion.x = x;
            event->motion.y = y;
            event->motion.state = modifiers | (kind == WebMouseEventKind::Dragged ? buttonMask : 0);
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.button = button;
            // The state describes the moment before the event: on a release the button is still
            // held, on a press it is not yet.
            event->button.state = modifiers | (type == GDK_BUTTON_RELEASE ? buttonMask : 0);
        }
        gdk_event_set_device(event, pointer);
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    };
    switch (kind) {
    case WebMouseEventKind::Down:
        send(GDK_BUTTON_PRESS);
        // The toolkit reports a double click as an ordinary press followed by a double-press
        // event. The first click has come as its own Down with a count of 1; a count of 3 sends a
        // plain press only.
        if (clickCount == 2) send(GDK_2BUTTON_PRESS);
        break;
    case WebMouseEventKind::Up:
        send(GDK_BUTTON_RELEASE);
        break;
    case WebMouseEventKind::Moved:
    case WebMouseEventKind::Dragged:
        send(GDK_MOTION_NOTIFY);
        break;
    }
}

void WebView::sendScrollEvent(Point point, double deltaX, double deltaY)
{
    if (!impl_) return;
    impl_->layOutBeforeEvent();
    GtkWidget* widget = impl_->web;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(window));
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.x = point.x;
    event->scroll.y = point.y;
    // Smooth scrolling makes the engine read the two deltas, which may be fractions; they are
    // passed on with their signs unchanged.
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_x = deltaX;
    event->scroll.delta_y = deltaY;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// MARK: For tests

void WebView::evaluateScriptForTesting(const std::string& script, std::function<void(const std::string&)> done)
{
    if (!impl_) {
        if (done) done({});
        return;
    }
    struct Request {
        WebView* view;
        std::shared_ptr<bool> alive;
        std::function<void(const std::string&)> done;
    };
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(impl_->web), script.c_str(), gssize(script.size()), nullptr, nullptr, impl_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string text;
            if (value) {
                // The results' script context is kept for the process: remaking it for every call
                // costs a virtual machine each time.
                static JSCContext* kept = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
                (void)kept;
                // Converted to a string, these two would give the words "undefined" and "null";
                // leaving the text empty keeps them apart from a script that returns such a word.
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    gchar* s = jsc_value_to_string(value);
                    if (s) text = s;
                    g_free(s);
                }
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            if (!*request->alive) return;
            Ref<WebView> keep(request->view);
            if (request->done) request->done(text);
        },
        new Request { this, impl_->alive, std::move(done) });
}

// A borrowed pointer: the view keeps the reference and destroys the widget with itself. Null
// without a page.
void* WebView::widgetHandle() const { return impl_ ? impl_->web : nullptr; }

} // namespace plat
