// The web engine's view: loads and their ends, the navigation policy, new windows, challenges,
// snapshots, the page in place and mouse events, and the fences around outside content (no local
// files, http and https only).
#include "platform/web/WebView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/Format.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using plat::Point;
using plat::Rect;
using plat::Ref;
using plat::Size;
using plat::WebNavigationType;
using plat::WebPolicy;
using plat::WebView;
using testsupport::LoopbackHTTPServer;

namespace {

// Records what the view tells; answers navigations and challenges as the test sets.
struct Recorder : plat::WebViewDelegate {
    // The outcome goes to finished or failed, while ended counts ends whatever their outcome, so a
    // test can wait for an end first and check its kind afterwards.
    int finished = 0;
    int failed = 0;
    int ended = 0;
    std::vector<plat::WebNavigationAction> navigations;
    std::vector<plat::WebNavigationAction> newWindows;
    // Holding references keeps the challenges alive after the callback returns, so tests can read
    // their facts once the load is over.
    std::vector<Ref<plat::WebAuthenticationChallenge>> challenges;
    std::function<WebPolicy(const plat::WebNavigationAction&)> policy;
    std::function<void(plat::WebAuthenticationChallenge*)> answer;
    std::vector<std::vector<plat::WebContextMenuItem>> menus;

    void webViewDidFinishLoad(WebView*) override { ++finished; }
    void webViewDidFailLoad(WebView*, const std::string&, const std::string&) override { ++failed; }
    void webViewProgressFinished(WebView*) override { ++ended; }
    WebPolicy decidePolicyForNavigation(WebView*, const plat::WebNavigationAction& action) override
    {
        // The action is stored before the policy is asked, so a policy that starts another load
        // finds its own navigation already in the list, ahead of the new one.
        navigations.push_back(action);
        return policy ? policy(action) : WebPolicy::Use;
    }
    void webViewRequestsNewWindow(WebView*, const plat::WebNavigationAction& action) override
    {
        newWindows.push_back(action);
    }
    std::vector<plat::WebContextMenuItem> contextMenuItems(
        WebView*, std::vector<plat::WebContextMenuItem> items) override
    {
        // The list is kept as the view offered it; the removal below touches just the copy that is
        // returned.
        menus.push_back(items);
        std::erase(items, plat::WebContextMenuItem::OpenLinkInNewWindow);
        return items;
    }
    void webViewDidReceiveAuthenticationChallenge(WebView*, plat::WebAuthenticationChallenge* challenge) override
    {
        // Stored before the answer runs, so an answer can tell which attempt it is on: the list's
        // size is 1 during the first challenge.
        challenges.push_back(challenge);
        if (answer)
            answer(challenge);
        else
            challenge->cancel();
    }
};

struct WebViewTest : testing::Test {
    // Declared before the view and so destroyed after it: the delegate outlives the view that
    // points to it.
    Recorder recorder;
    Ref<WebView> view = WebView::create(Size(320, 240));

    void SetUp() override
    {
        ASSERT_TRUE(view->hasPage());
        view->setDelegate(&recorder);
    }
    void TearDown() override { view->setDelegate(nullptr); }

    // Waits for the current load to end (finished or failed).
    bool waitForEnd(int ends = 1)
    {
        // The number is a running total for the whole test and not a count from this call. A
        // test's second load waits for 2, its third for 3; a total already reached returns at
        // once.
        return quortest::runMainWatching([&] { return recorder.ended >= ends; });
    }
    // Turns the asynchronous script call into a plain one by running the main loop until the
    // result arrives. Callers that want just a side effect end their script in a string such as
    // 'clicked', which gives it a simple value to return.
    std::string evaluate(const std::string& script)
    {
        std::string result;
        bool done = false;
        view->evaluateScriptForTesting(script, [&](const std::string& text) {
            result = text;
            done = true;
        });
        EXPECT_TRUE(quortest::runMainWatching([&] { return done; }));
        return result;
    }
    // Waits like evaluate. The image may come back null, so callers assert it before they read its
    // size or pixels.
    Ref<plat::PlatformImage> snapshot()
    {
        Ref<plat::PlatformImage> image;
        bool done = false;
        view->takeSnapshot([&](plat::PlatformImage* taken) {
            image = taken;
            done = true;
        });
        EXPECT_TRUE(quortest::runMainWatching([&] { return done; }));
        return image;
    }
};

// The bytes (A, R, G, B) of the snapshot's pixel at (x, y), y down.
std::array<int, 4> pixelAt(plat::PlatformImage* image, int x, int y)
{
    auto* rep = dynamic_cast<plat::BitmapImageRep*>(image->bestRepresentation());
    // A representation that is not a bitmap gives -1 in each channel. The alpha of -1 is far from
    // the 255 that the callers expect, so the comparison fails instead of the test crashing.
    if (!rep) return { -1, -1, -1, -1 };
    const uint8_t* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Each channel may differ by the tolerance, which leaves room for rounding in drawing and
// conversion: against 200, a value of 202 passes and 203 does not.
bool near(std::array<int, 4> pixel, std::array<int, 4> expected, int tolerance = 2)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(pixel[i] - expected[i]) > tolerance) return false;
    return true;
}

} // namespace

TEST_F(WebViewTest, HTMLWithoutBaseURLLoadsAndSnapshotsAtTheViewsSize)
{
    ASSERT_TRUE(view->loadHTMLString("<html><body style='margin:0;background:#ffffff'>"
                                     "<div style='width:100px;height:50px;background:rgb(200,30,60)'></div>"
                                     "</body></html>"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.failed, 0);
    EXPECT_EQ(view->url(), "about:blank");
    EXPECT_FALSE(view->isLoading());

    Ref<plat::PlatformImage> image = snapshot();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 320);
    EXPECT_EQ(image->size().height, 240);
    // The first point lies inside the 100 by 50 block and the second outside it, on the white
    // body. Together they show that the picture is neither shifted nor one flat colour.
    EXPECT_TRUE(near(pixelAt(image.get(), 10, 10), { 255, 200, 30, 60 }));
    EXPECT_TRUE(near(pixelAt(image.get(), 150, 100), { 255, 255, 255, 255 }));
}

TEST_F(WebViewTest, RequestsLoadOverHttpAndEverythingElseIsRefusedWithAFailedLoad)
{
    LoopbackHTTPServer server({ { "/page", { LoopbackHTTPServer::html("<title>served</title>") } } });
    ASSERT_TRUE(view->loadRequest(server.url("/page")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(server.requestsFor("/page"), 1);
    EXPECT_EQ(evaluate("document.title"), "served");
    EXPECT_EQ(view->url(), server.url("/page"));

    // Each refused address ends as a failed load, and the page shown stays.
    const char* refused[] = { "file:///etc/passwd", "FILE:///etc/hostname", "ftp://127.0.0.1/x", "javascript:alert(1)",
        "data:text/html,<b>x</b>", "about:blank", "http://", "not a url", "" };
    // Starting from the ends counted so far, each address must add exactly one failure and at
    // least one end. A refusal returns false from loadRequest and is still told to the delegate.
    int ends = recorder.ended;
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        int failed = recorder.failed;
        EXPECT_FALSE(view->loadRequest(url));
        ASSERT_TRUE(waitForEnd(++ends));
        EXPECT_EQ(recorder.failed, failed + 1);
    }
    // No refused address counts as a finished load, and the served page's address is still the
    // view's own.
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(view->url(), server.url("/page"));
}

TEST_F(WebViewTest, NoPageReachesALocalFileNeitherByLinkNorByRedirectNorAsAnImage)
{
    testsupport::TemporaryFolder folder("quor-web");
    // A one-pixel GIF, on disk and on the server.
    static const char dot[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
                              "\x01\x00\x00\x02\x02\x44\x01\x00;";
    // The length is passed because the image contains zero bytes, at which a plain C string would
    // stop; the 1 taken off is the literal's closing zero.
    const std::string gif(dot, sizeof dot - 1);
    const std::string file = (folder.path / "dot.gif").string();
    // The stream is a temporary, closed at the end of this statement, so the whole image is on
    // disk before a page asks for it.
    std::ofstream(file, std::ios::binary) << gif;
    LoopbackHTTPServer server({
        { "/dot.gif", { LoopbackHTTPServer::ok(gif, "image/gif") } },
        { "/to-file", { LoopbackHTTPServer::redirect("file://" + file) } },
    });
    ASSERT_TRUE(view->loadHTMLString("<img id=served src='" + server.url("/dot.gif") + "'><img id=local src='file://"
        + file + "'><iframe id=frame src='file://" + file + "'></iframe>"));
    ASSERT_TRUE(waitForEnd());
    // The same bytes from the server load at their width of 1, so the 0 for the local copy comes
    // from where it lies and not from a broken image.
    EXPECT_EQ(evaluate("document.getElementById('served').naturalWidth"), "1");
    EXPECT_EQ(evaluate("document.getElementById('local').naturalWidth"), "0");

    // A main-frame load that a server redirects to the file fails, and nothing of it shows.
    ASSERT_TRUE(view->loadRequest(server.url("/to-file")));
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(server.requestsFor("/to-file"), 1);
    EXPECT_EQ(recorder.failed, 1);
    // A position of 0 would mean that the address begins with "file:"; not found is the answer
    // wanted.
    EXPECT_EQ(view->url().rfind("file:", 0), std::string::npos);

    // A link to it is never followed, even with the delegate's consent.
    ASSERT_TRUE(view->loadHTMLString("<a id=link href='file://" + file + "'>x</a>"));
    ASSERT_TRUE(waitForEnd(3));
    // No policy is set, so the recorder would consent to the link. The count staying the same
    // shows that the view turns the link down without asking the delegate.
    size_t asked = recorder.navigations.size();
    evaluate("document.getElementById('link').click(); 'clicked'");
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(recorder.navigations.size(), asked);
    EXPECT_EQ(view->url(), "about:blank");
}

TEST_F(WebViewTest, NavigationsReachTheDelegateWithTheirKindAndItsAnswerHolds)
{
    LoopbackHTTPServer server({
        { "/elsewhere", { LoopbackHTTPServer::html("<title>elsewhere</title>") } },
        { "/form", { LoopbackHTTPServer::html("<title>posted</title>") } },
    });
    const std::string page = "<title>own</title><a id=link href='" + server.url("/elsewhere")
        + "'>link</a><form id=form method=post action='" + server.url("/form")
        + "'><input name=field value=typed></form>";
    // A reload is swapped for a fresh load of the page's own markup. That load arrives as Other
    // and is used, so the policy does not call itself round in a circle. A clicked link is
    // ignored, and the other kinds, the form among them, go through.
    recorder.policy = [&](const plat::WebNavigationAction& action) {
        if (action.type == WebNavigationType::Reload) {
            // What a renderer does: shows its own code again instead.
            view->loadHTMLString(page);
            return WebPolicy::Ignore;
        }
        return action.type == WebNavigationType::LinkClicked ? WebPolicy::Ignore : WebPolicy::Use;
    };
    ASSERT_TRUE(view->loadHTMLString(page));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(recorder.navigations.size(), 1u);
    EXPECT_EQ(recorder.navigations[0].type, WebNavigationType::Other);
    EXPECT_EQ(recorder.navigations[0].url, "about:blank");

    // A link: ignored, the page stays and the server hears nothing.
    evaluate("document.getElementById('link').click(); 'clicked'");
    // An ignored link brings no page to wait for, so the wait is for the delegate having been
    // asked.
    ASSERT_TRUE(quortest::runMainWatching([&] { return recorder.navigations.size() >= 2; }));
    EXPECT_EQ(recorder.navigations[1].type, WebNavigationType::LinkClicked);
    EXPECT_EQ(recorder.navigations[1].url, server.url("/elsewhere"));
    EXPECT_EQ(server.requestsFor("/elsewhere"), 0);
    EXPECT_EQ(evaluate("document.title"), "own");

    // A reload: ignored, and the delegate's own load in its place shows the code again.
    evaluate("document.title = 'changed'; location.reload(); 'reloading'");
    // The second end belongs to the load the policy started. The title set by the script is gone
    // afterwards, which shows that the markup really was loaded again.
    ASSERT_TRUE(waitForEnd(2));
    // Index 2 is the reload itself, after the first load and the link; the replacement load's
    // navigation comes later in the list.
    EXPECT_EQ(recorder.navigations[2].type, WebNavigationType::Reload);
    EXPECT_EQ(evaluate("document.title"), "own");

    // A form: used, the fields reach the server.
    evaluate("document.getElementById('form').submit(); 'submitted'");
    ASSERT_TRUE(waitForEnd(3));
    EXPECT_EQ(recorder.navigations.back().type, WebNavigationType::FormSubmitted);
    // The form is the one navigation here that reaches the server, and its body shows that the
    // method and the typed field survive the policy decision.
    ASSERT_EQ(server.requestsFor("/form"), 1);
    EXPECT_EQ(server.requestsSeen().back().method, "POST");
    EXPECT_EQ(server.requestsSeen().back().body, "field=typed");
    EXPECT_EQ(evaluate("document.title"), "posted");
}

TEST_F(WebViewTest, NewWindowsAreNeverOpenedOnlyToldToTheDelegate)
{
    LoopbackHTTPServer server({ { "/other", { LoopbackHTTPServer::html("other") } } });
    ASSERT_TRUE(view->loadHTMLString(
        "<title>own</title><a id=blank target=_blank href='" + server.url("/other") + "?a'>x</a>"));
    ASSERT_TRUE(waitForEnd());
    evaluate("document.getElementById('blank').click(); 'clicked'");
    ASSERT_TRUE(quortest::runMainWatching([&] { return recorder.newWindows.size() >= 1; }));
    // The two ways of opening a window carry different queries, ?a for the link and ?b for the
    // script, so neither can be mistaken for the other.
    EXPECT_EQ(recorder.newWindows[0].url, server.url("/other?a"));

    evaluate("window.open('" + server.url("/other?b") + "'); 'opened'");
    ASSERT_TRUE(quortest::runMainWatching([&] { return recorder.newWindows.size() >= 2; }));
    EXPECT_EQ(recorder.newWindows[1].url, server.url("/other?b"));
    // Neither address was fetched, in this view or in another, and the title shows that the page
    // stayed where it was.
    EXPECT_EQ(server.requestsFor("/other"), 0);
    EXPECT_EQ(evaluate("document.title"), "own");
}

TEST_F(WebViewTest, ChallengesCarryTheServersFactsAndTheAnswerDecidesWhatLoads)
{
    LoopbackHTTPServer server({});
    // The route is built by name here, with a realm, user and password, so that a request without
    // the right pair is answered with a challenge.
    LoopbackHTTPServer::Route route { LoopbackHTTPServer::html("<title>inside</title>") };
    route.basicRealm = "Staff";
    route.basicUser = "ada";
    route.basicPassword = "lovelace";
    server.setRoute("/private", route);

    // Wrong, then right: the second request says the first failed; the page loads.
    recorder.answer = [&](plat::WebAuthenticationChallenge* challenge) {
        challenge->useCredential(
            "ada", recorder.challenges.size() == 1 ? "wrong" : "lovelace", plat::WebCredentialPersistence::None);
    };
    ASSERT_TRUE(view->loadRequest(server.url("/private")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(recorder.challenges.size(), 2u);
    // The reference stays valid because the recorder still holds the challenge.
    const auto& first = recorder.challenges[0]->facts();
    EXPECT_EQ(first.host, "127.0.0.1");
    EXPECT_EQ(first.port, server.port());
    EXPECT_EQ(first.realm, "Staff");
    EXPECT_FALSE(first.isProxy);
    // Basic authentication over plain http sends the password merely encoded, so the challenge
    // must not report a secure channel.
    EXPECT_FALSE(first.receivesCredentialSecurely);
    EXPECT_EQ(first.previousFailureCount, 0u);
    // The failure count goes from 0 to 1 after the wrong password, which lets a delegate tell a
    // first request from a repeated one.
    EXPECT_EQ(recorder.challenges[1]->previousFailureCount(), 1u);
    EXPECT_EQ(evaluate("document.title"), "inside");
    EXPECT_TRUE(server.requestsSeen().back().authorized);
}

TEST_F(WebViewTest, ACredentialRefusedAgainAndAgainOrNoneEndsTheLoad)
{
    LoopbackHTTPServer server({});
    LoopbackHTTPServer::Route route { LoopbackHTTPServer::html("<title>inside</title>") };
    route.basicRealm = "Loop";
    route.basicUser = "u";
    route.basicPassword = "p";
    server.setRoute("/private", route);

    // A delegate that answers wrongly five times, then gives up.
    recorder.answer = [&](plat::WebAuthenticationChallenge* challenge) {
        // Challenges 1 to 4 are answered with the bad password and the fifth is cancelled. Five
        // recorded challenges therefore mean that the view neither gives up early nor asks again
        // after the cancel.
        if (recorder.challenges.size() < 5)
            challenge->useCredential("u", "bad", plat::WebCredentialPersistence::None);
        else
            challenge->cancel();
    };
    ASSERT_TRUE(view->loadRequest(server.url("/private")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.challenges.size(), 5u);
    EXPECT_NE(evaluate("document.title"), "inside");

    // The default answer (no delegate's own) is none: the server's refusal shows.
    plat::WebViewDelegate plain;
    // From here the recorder hears nothing, so its count of ends cannot be used for the next wait.
    view->setDelegate(&plain);
    const int asked = server.requestsFor("/private");
    ASSERT_TRUE(view->loadRequest(server.url("/private?again")));
    // Both conditions are needed: a view that has not begun to load is not loading either, and the
    // request reaches the server before its answer has been shown.
    ASSERT_TRUE(
        quortest::runMainWatching([&] { return server.requestsFor("/private") > asked && !view->isLoading(); }));
    EXPECT_EQ(evaluate("document.body.textContent"), "authorization required");
    // The plain delegate is a local that dies with this function, before TearDown runs, so the
    // view must let go of it here.
    view->setDelegate(&recorder);
}

TEST_F(WebViewTest, TenMegabytesOfHTMLLoadAndAPageThatNeverEndsCanBeStoppedOrDropped)
{
    // Ten megabytes of markup, most of it never laid out: the cost is in carrying and parsing it.
    std::string big = "<html><body style='margin:0;background:rgb(0,128,0)'><div style='display:none'>";
    while (big.size() < 10u << 20) big += "<p>web content in quantity</p>";
    big += "</div></body></html>";
    // The markup has passed 10 << 20, or 10485760, bytes, and its filler paragraphs sit in a
    // hidden block, so the page still pictures as plain green.
    ASSERT_TRUE(view->loadHTMLString(big));
    // This wait gets four times the usual limit, because a page of this size may take far longer
    // than the small ones.
    ASSERT_TRUE(quortest::runMainWatching([&] { return recorder.ended >= 1; }, {}, 4 * quortest::kGenerousSeconds));
    EXPECT_EQ(recorder.finished, 1);
    Ref<plat::PlatformImage> image = snapshot();
    ASSERT_TRUE(image);
    // A point near the bottom right corner of the 320 by 240 view shows that the background
    // reaches across the whole picture.
    EXPECT_TRUE(near(pixelAt(image.get(), 310, 230), { 255, 0, 128, 0 }));

    LoopbackHTTPServer server({ { "/slow", { LoopbackHTTPServer::partial(), true } } });
    ASSERT_TRUE(view->loadRequest(server.url("/slow")));
    // Waiting for the request to arrive makes sure that the stop below interrupts a load under way
    // and not one still to begin.
    ASSERT_TRUE(quortest::runMainWatching([&] { return server.requestsFor("/slow") == 1; }));
    EXPECT_TRUE(view->isLoading());
    view->stopLoading();
    // A stopped load also reports its end, the second of this test, while the finished count stays
    // at 1.
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(recorder.finished, 1);

    // Another view goes away in the middle of such a load, and of a snapshot.
    Recorder other;
    // The second view has its own recorder, declared first so that it outlives the view, and its
    // load leaves the counts above alone.
    auto dropped = WebView::create(Size(100, 100));
    dropped->setDelegate(&other);
    ASSERT_TRUE(dropped->loadRequest(server.url("/slow")));
    ASSERT_TRUE(quortest::runMainWatching([&] { return server.requestsFor("/slow") == 2; }));
    bool answered = false;
    dropped->takeSnapshot([&](plat::PlatformImage*) { answered = true; });
    // The last reference goes while both the load and the snapshot are pending. The snapshot's
    // callback must not run afterwards; the turn of the main loop below gives a late one the
    // chance to show.
    dropped = nullptr;
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(answered);
}

TEST_F(WebViewTest, ThePageMovesIntoACardViewAndBackAndTakesMouseEventsWhereverItIs)
{
    ASSERT_TRUE(view->loadHTMLString(
        "<body style='margin:0'><button id=b style='position:absolute;left:0;top:0;width:100px;height:40px'"
        " onclick='document.title = (document.title|0) + 1'>go</button></body>"));
    ASSERT_TRUE(waitForEnd());
    // The title serves as a click counter: the button reads it as a number and adds one, so it
    // goes from 0 to 1 and then to 2.
    evaluate("document.title = '0'");

    // Off screen.
    view->sendMouseEvent(plat::WebMouseEventKind::Down, Point(50, 20));
    view->sendMouseEvent(plat::WebMouseEventKind::Up, Point(50, 20));
    // Mouse events reach the page some time after they are sent, so the title is asked for
    // repeatedly until the click has been counted.
    ASSERT_TRUE(quortest::runMainWatching([&] { return evaluate("document.title") == "1"; }));

    // In place, over a view of a window.
    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, 400, 300), plat::WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto card = plat::View::create(Rect(0, 0, 400, 300));
    window->contentView()->addSubview(card.get());
    // The page sits at (20, 30) in the card, yet the clicks below still use (50, 20). Mouse points
    // are measured from the page's own corner, wherever the page is placed.
    ASSERT_TRUE(view->placeInView(card.get(), Rect(20, 30, 320, 240)));
    EXPECT_TRUE(view->isInPlace());
    window->orderFront();
    view->sendMouseEvent(plat::WebMouseEventKind::Down, Point(50, 20));
    view->sendMouseEvent(plat::WebMouseEventKind::Up, Point(50, 20));
    // Exactly 2 means that the click in place was counted once and that the count from before the
    // move was kept.
    ASSERT_TRUE(quortest::runMainWatching([&] { return evaluate("document.title") == "2"; }));

    // Back off screen, the page is still there to be pictured.
    view->returnOffScreen();
    EXPECT_FALSE(view->isInPlace());
    window->orderOut();
    Ref<plat::PlatformImage> image = snapshot();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 320);
    // The count has survived both moves, so the page was carried along and not loaded afresh.
    EXPECT_EQ(evaluate("document.title"), "2");
}

TEST_F(WebViewTest, TheDelegateChoosesTheContextMenusItems)
{
    ASSERT_TRUE(view->loadHTMLString("<body style='margin:0'><a href='http://127.0.0.1:9/x' "
                                     "style='display:block;width:200px;height:50px'>link</a></body>"));
    ASSERT_TRUE(waitForEnd());
    // The point lies inside the link's 200 by 50 block, so the menu that opens is one for a link.
    // The address is never followed, so nothing needs to listen there.
    view->sendMouseEvent(plat::WebMouseEventKind::Down, Point(20, 20), 3);
    view->sendMouseEvent(plat::WebMouseEventKind::Up, Point(20, 20), 3);
    ASSERT_TRUE(quortest::runMainWatching([&] { return !recorder.menus.empty(); }));
    const auto& items = recorder.menus[0];
    // The recorder takes this item out of the list it returns, but it stored the list before doing
    // so, which is why the item is still found here.
    EXPECT_NE(std::find(items.begin(), items.end(), plat::WebContextMenuItem::OpenLinkInNewWindow), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), plat::WebContextMenuItem::CopyLinkToClipboard), items.end());
}

TEST(WebAuthenticationChallenge, AnswersOnceAndAnUnansweredOneIsCancelledWhenItGoes)
{
    std::vector<plat::WebAuthenticationChallenge::Answer> answers;
    // Answers are gathered in a list outside the block, so they can be checked after the
    // challenges themselves are gone.
    auto record = [&](const plat::WebAuthenticationChallenge::Answer& a) { answers.push_back(a); };
    {
        auto challenge = plat::WebAuthenticationChallenge::create({}, record);
        challenge->useCredential("u", "p", plat::WebCredentialPersistence::Permanent);
        // The credential has already answered, so this cancel adds nothing, and neither does the
        // challenge's end at the closing brace.
        challenge->cancel();
    }
    // The result is not kept, so the challenge goes at the end of this statement without an
    // answer, and that alone sends the cancelled one. With the credential above it makes two
    // answers.
    plat::WebAuthenticationChallenge::create({}, record);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].cancelled);
    EXPECT_EQ(answers[0].user, "u");
    EXPECT_EQ(answers[0].password, "p");
    EXPECT_EQ(answers[0].persistence, plat::WebCredentialPersistence::Permanent);
    EXPECT_TRUE(answers[1].cancelled);
}
