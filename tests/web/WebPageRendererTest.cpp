// The web page renderer over the web engine: a camera's page from the loopback server, loaded
// once however often it is started, pictured at each refresh and drawn as it looked, reloaded when
// asked, and a page behind a name and password shown as the server sends it without one.
#include "deckcore/media/KXWebPageRenderer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"

#include <array>
#include <gtest/gtest.h>

using plat::Ref;
using testsupport::LoopbackHTTPServer;

namespace {

// One flat colour covers the page, so reading a single pixel is enough to tell which page was
// drawn. The colour goes into the style attribute as given and must be valid CSS without double
// quotes.
std::string solidPage(const char* colour)
{
    return LoopbackHTTPServer::html(
        std::string("<html><body style=\"margin:0;background:") + colour + "\"></body></html>");
}

class WebPageRendererPages : public ::testing::Test {
protected:
    // Both notifications append their names to one list, so a test can check their order as well
    // as how often they came.
    void SetUp() override
    {
        ASSERT_TRUE(server.ready());
        for (const char* name : { KXWebPageDidLoadNotification, KXWebPageDidUpdateNotification })
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [this, name](const plat::Notification&) { posted.emplace_back(name); }, name, nullptr);
    }
    // The observers capture this fixture, so they are removed before the renderer is released;
    // nothing posted while it goes away can reach them.
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        renderer = nullptr;
    }
    void make(const std::string& path, float rate)
    {
        renderer = plat::make<KXWebPageRenderer>(server.url(path), plat::Size { 160, 120 }, rate);
    }
    // The list holds strings, so names are compared by their text and not by pointer.
    size_t count(const char* name) const { return size_t(std::count(posted.begin(), posted.end(), name)); }
    // The renderer's drawing into a bitmap of the page's size, upright: its middle pixel's bytes.
    std::array<uint8_t, 4> drawnMiddle()
    {
        auto bitmap = plat::BitmapContext::create(
            nullptr, 160, 120, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        {
            plat::CurrentGraphicsContextScope scope(bitmap.get());
            renderer->drawInRect({ { 0, 0 }, { 160, 120 } });
        }
        // Row 60, column 80 at four bytes a pixel. The row length comes from the bitmap because
        // rows may be padded; unpadded rows of 640 bytes would give 60 * 640 + 320 = 38720.
        const uint8_t* p = static_cast<const uint8_t*>(bitmap->data()) + 60 * bitmap->bytesPerRow() + 80 * 4;
        return { p[0], p[1], p[2], p[3] };
    }
    // The expected bytes come from a bitmap of the same format and colour space, so the comparison
    // holds whatever byte order the native layout uses.
    static std::array<uint8_t, 4> solid(double r, double g, double b)
    {
        auto bitmap
            = plat::BitmapContext::create(nullptr, 1, 1, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        bitmap->setRGBFillColor(r, g, b, 1);
        bitmap->fillRect({ { 0, 0 }, { 1, 1 } });
        const uint8_t* p = static_cast<const uint8_t*>(bitmap->data());
        return { p[0], p[1], p[2], p[3] };
    }

    // Route fields are given by position, so a change to their order must be carried into these
    // lists. The second route asks for a name and password, the third sends part of an answer and
    // holds the rest back.
    LoopbackHTTPServer server { { { "/cam.html", { solidPage("rgb(0,255,0)") } },
        { "/locked.html", { solidPage("rgb(0,0,255)"), false, {}, {}, 0, "cams", "user", "secret" } },
        { "/stalls.html", { LoopbackHTTPServer::partial(), true } } } };
    Ref<KXWebPageRenderer> renderer;
    std::vector<std::string> posted;
};

TEST_F(WebPageRendererPages, APageLoadsOnceAndADrawAfterARefreshShowsIt)
{
    make("/cam.html", 0.2f);
    renderer->startLoading();
    renderer->startLoading();
    // Waiting for a second update gives a mistaken second load time to show itself before the
    // requests are counted.
    ASSERT_TRUE(quortest::runMainWatching([&] { return count(KXWebPageDidUpdateNotification) >= 2; }));
    EXPECT_EQ(server.requestsSeen().size(), 1u) << "two starts, one load";
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loaded);
    EXPECT_EQ(count(KXWebPageDidLoadNotification), 1u);
    EXPECT_EQ(posted.front(), KXWebPageDidLoadNotification);
    EXPECT_EQ(drawnMiddle(), solid(0, 1, 0));

    // The camera's picture changes; a reload shows it after the next refresh.
    server.setRoute("/cam.html", { solidPage("rgb(255,0,0)") });
    // Emptying the list lets the count below start from zero, so the first load's notification
    // cannot satisfy the wait.
    posted.clear();
    renderer->reload();
    ASSERT_TRUE(quortest::runMainWatching([&] { return count(KXWebPageDidLoadNotification) == 1; }));
    EXPECT_EQ(server.requestsSeen().size(), 2u);
    EXPECT_EQ(drawnMiddle(), solid(1, 0, 0));
    renderer->stopLoading();
    EXPECT_EQ(renderer->webView(), nullptr);
}

TEST_F(WebPageRendererPages, AChallengeIsCancelledAndThePageShowsWhatTheServerSends)
{
    make("/locked.html", 0.2f);
    renderer->startLoading();
    ASSERT_TRUE(quortest::runMainWatching([&] { return count(KXWebPageDidUpdateNotification) >= 1; }));
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loaded);
    for (const auto& request : server.requestsSeen()) EXPECT_FALSE(request.authorized);
    // Blue is the page behind the password; any other colour will do here, since the refusal's own
    // look is not under test.
    EXPECT_NE(drawnMiddle(), solid(0, 0, 1)) << "the locked page stays locked";
}

TEST_F(WebPageRendererPages, APageThatNeverFinishesStaysLoadingUntilStopped)
{
    make("/stalls.html", 0.2f);
    renderer->startLoading();
    ASSERT_TRUE(quortest::runMainWatching([&] { return server.requests() >= 1; }));
    // A turn of the main loop lets a notification that was wrongly queued arrive before the list
    // is checked.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);
    EXPECT_TRUE(posted.empty()) << "no refresh before the load ends";
    renderer->stopLoading();
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Stopped);
    EXPECT_EQ(renderer->webView(), nullptr);
}

} // namespace
