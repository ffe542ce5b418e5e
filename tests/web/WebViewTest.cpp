// The web engine's view: loads and their ends, the navigation policy, new windows, challenges,
// snapshots, the page in place and mouse events, and the fences around outside content (no local
// files, http and https only).
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/Format.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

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
    int finished = 0;
    int failed = 0;
    int ended = 0;
    std::vector<plat::WebNavigationAction> navigations;
    std::vector<plat::WebNavigationAction> newWindows;
    std::vector<Ref<plat::WebAuthenticationChallenge>> challenges;
    std::function<WebPolicy(const plat::WebNavigationAction&)> policy;
    std::function<void(plat::WebAuthenticationChallenge*)> answer;

    void webViewDidFinishLoad(WebView*) override { ++finished; }
    void webViewDidFailLoad(WebView*, const std::string&, const std::string&) override { ++failed; }
    void webViewProgressFinished(WebView*) override { ++ended; }
    WebPolicy decidePolicyForNavigation(WebView*, const plat::WebNavigationAction& action) override
    {
        navigations.push_back(action);
        return policy ? policy(action) : WebPolicy::Use;
    }
    void webViewRequestsNewWindow(WebView*, const plat::WebNavigationAction& action) override
    {
        newWindows.push_back(action);
    }
    void webViewDidReceiveAuthenticationChallenge(WebView*, plat::WebAuthenticationChallenge* challenge) override
    {
        challenges.push_back(challenge);
        if (answer)
            answer(challenge);
        else
            challenge->cancel();
    }
};

struct WebViewTest : testing::Test {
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
        return quortest::runMainWatching([&] { return recorder.ended >= ends; });
    }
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
    if (!rep) return { -1, -1, -1, -1 };
    const uint8_t* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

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
    EXPECT_TRUE(near(pixelAt(image.get(), 10, 10), { 255, 200, 30, 60 }));
    EXPECT_TRUE(near(pixelAt(image.get(), 150, 100), { 255, 255, 255, 255 }));
}
