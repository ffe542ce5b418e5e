// Web elements with their page (the web engine off screen, on the display the tests run with):
// the update timer, the shared renderer's users, what the page may do in place (forms, reloads)
// and what leaves for the browser (links), the context menu, and the live and preview pictures.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/web/KXWebElementAttributesImplementation.h"
#include "deckcore/web/KXWebElementNodeUnit.h"
#include "deckcore/web/KXWebObject.h"
#include "deckcore/web/KXWebObjectVisualization.h"
#include "deckcore/web/KXWebRendererProxy.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/URLOpener.h"
#include "platform/web/WebView.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

namespace {

// A page of the own code: blue ground, a link that the page's script follows, and a form whose
// field the script fills with the time (so that each load of the own code asks for another
// target) and submits to `action`.
std::string pageCode(const std::string& action)
{
    return "<style>body{margin:0;background:#00f}</style><a id=\"l\" href=\"http://links.invalid/elsewhere\">link</a>"
           "<form id=\"f\" method=\"get\" action=\""
        + action
        + "\"><input id=\"q\" type=\"hidden\" name=\"q\"></form><script>onload = () => {"
          "document.getElementById('l').click(); document.getElementById('q').value = Date.now() + Math.random();"
          "setTimeout(() => document.getElementById('f').submit(), 100); }</script>";
}

// B, G, R, A of a picture's pixel at x and the row from the top.
std::array<int, 4> pixelOf(plat::PlatformImage* image, size_t x, size_t row)
{
    if (!image) return {};
    auto bitmap
        = plat::BitmapContext::create(nullptr, 320, 240, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    image->drawInRect(*bitmap, { 0, 0, 320, 240 });
    bitmap->flush();
    const auto* p = static_cast<const uint8_t*>(bitmap->data()) + row * bitmap->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

constexpr std::array<int, 4> kWhite { 255, 255, 255, 255 }, kBlue { 255, 0, 0, 255 }, kRed { 0, 0, 255, 255 };

// A web element on a card whose renderer is played by one attribute implementation; URLs the
// renderer opens are recorded instead of reaching a browser.
class WebElementPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        stack->addChild(card.get());
        stack->setSupport(document.get());
        card->addChild(web.get());
        plat::query<KXMutableSizeAttributes>(web.get())->setSize({ 320, 240 });
    }
    void TearDown() override
    {
        users.clear();
        plat::setURLOpenerForTesting({});
    }

    KXWebElementNodeUnit* unit()
    {
        return plat::objectCast<KXWebElementNodeUnit>(web->unitForRole(KXWebElementUnitRole));
    }
    // A new user of the shared renderer (played at the object's size).
    KXWebElementAttributesImplementation* addUser()
    {
        plat::AutoreleasePool inner;
        auto user = plat::make<KXWebElementAttributesImplementation>(unit(), web.get());
        user->KXWebElementAttributesImplementation_webRenderer();
        users.push_back(user);
        return user.get();
    }
    KXWebRenderer* renderer() { return unit()->queryWebRenderer()->existingWebRenderer(); }
    bool loaded() { return renderer() && renderer()->previewImage(); }
    // The preview's pixel at (x, row from the top).
    std::array<int, 4> previewPixel(size_t x, size_t row) { return pixelOf(renderer()->previewImage(), x, row); }
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXWebObject> web = KXUserObject::defaultObject<KXWebObject>();
    std::vector<plat::Ref<KXWebElementAttributesImplementation>> users;
    std::vector<std::string> opened;
};

TEST_F(WebElementPage, EmptyCodeLoadsAnEmptyPageAndNewCodeReplacesIt)
{
    addUser();
    ASSERT_TRUE(renderer()->webView()) << "no web engine";
    EXPECT_EQ(renderer()->HTMLString(), "<HTML></HTML>");
    ASSERT_TRUE(quortest::runMainWatching([&] { return loaded(); }));
    EXPECT_EQ(previewPixel(160, 120), kWhite);

    unit()->setHTMLCode("<div style=\"position:absolute;left:0;top:0;width:320px;height:240px;background:#f00\">");
    ASSERT_TRUE(quortest::runMainWatching([&] { return loaded() && previewPixel(160, 120) == kRed; }));
}

TEST_F(WebElementPage, TheUpdateTimerRunsAboveOneUpdateAnHourAtMostThirtyTimesASecond)
{
    struct Case {
        float rate;
        double interval; // 0: no timer
    };
    const Case cases[] = { { 0, 0 }, { 1.0f / 3600.0f, 0 }, { 0.5f, 2 }, { 100, 1.0 / 30.0 } };
    unit()->setHTMLCodeAsString("<b>t</b>");
    addUser();
    ASSERT_TRUE(renderer()->webView()) << "no web engine";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        unit()->setRefreshRate(c.rate);
        plat::Timer* timer = renderer()->updateTimer();
        if (c.interval == 0) {
            EXPECT_EQ(timer, nullptr);
            continue;
        }
        ASSERT_NE(timer, nullptr);
        EXPECT_NEAR(timer->timeInterval(), c.interval, 1e-6);
    }
    // Each firing announces an update; the page is not loaded again.
    int updates = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++updates; }, KXWebRendererDidUpdateNotificationName, renderer());
    ASSERT_TRUE(quortest::runMainWatching([&] { return loaded(); }));
    updates = 0;
    EXPECT_TRUE(quortest::runMainWatching([&] { return updates >= 5; }));
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(WebElementPage, OfTwoUsersOneStopKeepsThePageAndTheSecondDropsTheViewButNotTheWindow)
{
    unit()->setHTMLCodeAsString("<b>shared</b>");
    unit()->setRefreshRateAsFPS(10);
    addUser();
    addUser();
    plat::Ref<KXWebRenderer> shared(renderer());
    ASSERT_TRUE(shared->webView()) << "no web engine";
    ASSERT_TRUE(quortest::runMainWatching([&] { return loaded(); }));
    EXPECT_EQ(shared->playCount(), 2u);

    shared->stop();
    EXPECT_TRUE(shared->webView());
    EXPECT_TRUE(shared->updateTimer());
    shared->stop();
    EXPECT_FALSE(shared->webView());
    EXPECT_FALSE(shared->updateTimer());
    EXPECT_TRUE(shared->hasWindow());
    // The preview goes after the pass, announced.
    EXPECT_TRUE(shared->previewImage());
    EXPECT_TRUE(quortest::runMainWatching([&] { return !shared->previewImage(); }));
}

TEST_F(WebElementPage, LinksLeaveForTheBrowserFormsLoadInPlaceAndAReloadShowsTheOwnCode)
{
    testsupport::LoopbackHTTPServer server({ { "/form",
        { testsupport::LoopbackHTTPServer::html("<body style=\"margin:0;background:#f00\">answered</body>") } } });
    const std::string action = "http://127.0.0.1:" + std::to_string(server.port()) + "/form";
    unit()->setHTMLCodeAsString(pageCode(action));
    addUser();
    ASSERT_TRUE(renderer()->webView()) << "no web engine";

    // The link goes to the browser and the page stays; the form is answered in place.
    ASSERT_TRUE(quortest::runMainWatching([&] { return loaded() && previewPixel(300, 200) == kRed; }));
    EXPECT_EQ(opened, std::vector<std::string> { "http://links.invalid/elsewhere" });
    ASSERT_EQ(server.requestsSeen().size(), 1u);
    const std::string first = server.requestsSeen()[0].target;
    EXPECT_EQ(first.rfind("/form?q=", 0), 0u) << first;

    // A reload brings the own code back (whose script asks for another target), not the answer.
    renderer()->webView()->reload();
    ASSERT_TRUE(quortest::runMainWatching([&] { return server.requestsSeen().size() >= 2; }));
    EXPECT_NE(server.requestsSeen()[1].target, first);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(WebElementPage, TheLiveLayerDrawsTheSnapshotThatThePreviewHolds)
{
    unit()->setHTMLCodeAsString("<div style=\"position:absolute;left:0;top:0;width:320px;height:240px;"
                                "background:rgb(255,0,0)\"></div><div style=\"position:absolute;left:0;top:0;"
                                "width:40px;height:30px;background:rgb(0,0,255)\"></div>");
    auto live = KXWebElementRenderLayer::make(web.get());
    auto preview = KXWebElementPreviewRenderLayer::make(web.get());
    ASSERT_TRUE(live && preview);
    addUser();
    ASSERT_TRUE(renderer()->webView()) << "no web engine";
    ASSERT_TRUE(quortest::runMainWatching([&] { return loaded(); }));
    auto draw = [&](KXRenderLayer* layer) {
        auto bitmap = plat::BitmapContext::create(
            nullptr, 320, 240, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        bitmap->concatCTM({ 1, 0, 0, -1, 0, 240 });
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        plat::setCurrentGraphicsContextFlipped(true);
        layer->predrawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 320, 240 }).get(), nullptr);
        bitmap->flush();
        return bitmap;
    };
    // B, G, R, A at x and the row from the top.
    auto pixel = [](plat::BitmapContext* b, size_t x, size_t row) {
        const auto* p = static_cast<const uint8_t*>(b->data()) + row * b->bytesPerRow() + x * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    for (KXRenderLayer* layer :
        { static_cast<KXRenderLayer*>(live.get()), static_cast<KXRenderLayer*>(preview.get()) }) {
        auto bitmap = draw(layer);
        // Upright: the blue box in the top left corner, red elsewhere.
        EXPECT_EQ(pixel(bitmap.get(), 5, 5), (std::array<int, 4> { 255, 0, 0, 255 }));
        EXPECT_EQ(pixel(bitmap.get(), 300, 200), (std::array<int, 4> { 0, 0, 255, 255 }));
        EXPECT_EQ(pixel(bitmap.get(), 5, 200), (std::array<int, 4> { 0, 0, 255, 255 }));
    }
}

} // namespace
