// Video-service renderers with real embed pages from a loopback server: one snapshot 1.5 s after
// the load (virtual time) and none after a reattach, a page that never finishes going offline,
// and identifiers that hold "/", "?" and "#" asking for their own page only.
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/web/KXYouTubeObject.h"
#include "deckcore/web/KXYouTubeObjectVisualization.h"
#include "deckcore/web/KXYouTubeRenderer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/web/WebView.h"
#include "tests/support/InteractionFixture.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

namespace {

using testsupport::LoopbackHTTPServer;

constexpr const char* kGreenPage = "<html><body style='margin:0;background:rgb(10,200,30)'></body></html>";

// A page that tells the server of every press and release it is handed.
constexpr const char* kCountingPage
    = "<html><body style='margin:0;width:425px;height:355px' onmousedown='fetch(\"/down\")'"
      " onmouseup='fetch(\"/up\")'></body></html>";

// A video-service object whose embed host is a loopback server (taken away after), on a virtual
// clock that moves only when a test moves it: the page loads in real time, the renderer's timers
// wait for the test.
class YouTubePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::UserDefaults::standardUserDefaults()->setStringForKey(
            "127.0.0.1:" + std::to_string(server.port()), KXYouTubeEmbedHostDefaultsKey);
    }
    void TearDown() override
    {
        object = nullptr;
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXYouTubeEmbedHostDefaultsKey);
        server.stop();
    }
    void advance(double seconds)
    {
        clock->advanceBy(seconds);
        ASSERT_TRUE(quortest::runMainPass());
    }

    plat::AutoreleasePool pool;
    LoopbackHTTPServer server { { { "/embed/abc123", { LoopbackHTTPServer::html(kGreenPage) } },
        { "/embed/stalls", { LoopbackHTTPServer::partial(), true } },
        { "/embed/..%2Fx%3Fy", { LoopbackHTTPServer::html(kGreenPage) } },
        { "/embed/a%2Fb%23c", { LoopbackHTTPServer::html(kGreenPage) } },
        { "/embed/counts", { LoopbackHTTPServer::html(kCountingPage) } },
        { "/down", { LoopbackHTTPServer::ok("", "text/plain") } },
        { "/up", { LoopbackHTTPServer::ok("", "text/plain") } } } };
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false);
    plat::ScopedClock useClock { clock };
    plat::Ref<KXYouTubeObject> object = KXUserObject::defaultObject<KXYouTubeObject>();
};

TEST_F(YouTubePage, OneSnapshot1Point5SecondsAfterTheLoadAndNoneAfterAReattach)
{
    object->setYouTubeMovieID("abc123");
    KXYouTubeRenderer* renderer = object->youTubeRenderer();
    ASSERT_TRUE(renderer && renderer->interactiveView() && renderer->interactiveView()->hasPage());
    ASSERT_TRUE(quortest::runMainPolling([&] { return renderer->loadCount() == 1; }));
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Loaded);
    advance(1.4);
    EXPECT_EQ(renderer->snapshotRequestCount(), 0);
    clock->advanceBy(0.1);
    ASSERT_TRUE(quortest::runMainPolling([&] { return renderer->snapshotCount() == 1; }));

    // The poster follows the snapshot: the page at the renderer's size.
    plat::PlatformImage* poster = object->youTubeMovieImage();
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size(), (plat::Size { 425, 355 }));
    auto* bitmap = plat::objectCast<plat::BitmapImageRep>(poster->bestRepresentation());
    ASSERT_TRUE(bitmap);
    // Bytes A, R, G, B.
    const uint8_t* pixel = bitmap->bitmapData() + 100 * bitmap->bytesPerRow() + 100 * 4;
    EXPECT_NEAR(pixel[1], 10, 2);
    EXPECT_NEAR(pixel[2], 200, 2);
    EXPECT_NEAR(pixel[3], 30, 2);

    // The player's use and return: the page loads again, no new snapshot.
    auto item = plat::make<KXInteractiveYouTubeObject>(object.get());
    EXPECT_TRUE(item->objectCanBeActivated());
    object->detachRenderer();
    object->reattachRenderer();
    ASSERT_TRUE(quortest::runMainPolling([&] { return renderer->loadCount() == 2; }));
    advance(5);
    EXPECT_EQ(renderer->snapshotRequestCount(), 1);
    EXPECT_EQ(server.requestsFor("/embed/abc123"), 2);
}

TEST_F(YouTubePage, APageThatNeverFinishesGoesOfflineAfter30Seconds)
{
    object->setYouTubeMovieID("stalls");
    KXYouTubeRenderer* renderer = object->youTubeRenderer();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(quortest::runMainPolling([&] { return server.requestsFor("/embed/stalls") == 1; }));
    advance(29);
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Connecting);
    advance(1);
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Offline);
    EXPECT_FALSE(object->youTubeInteractiveView());
    EXPECT_FALSE(plat::make<KXInteractiveYouTubeObject>(object.get())->objectCanBeActivated());
}

TEST_F(YouTubePage, IdentifiersWithSlashesQuestionMarksAndHashesAskForTheirOwnPageOnly)
{
    for (const char* identifier : { "../x?y", "a/b#c" }) {
        SCOPED_TRACE(identifier);
        object->setYouTubeMovieID(identifier);
        KXYouTubeRenderer* renderer = object->youTubeRenderer();
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(quortest::runMainPolling([&] { return renderer->loadCount() == 1; }));
    }
    EXPECT_EQ(server.requestsFor("/embed/..%2Fx%3Fy"), 1);
    EXPECT_EQ(server.requestsFor("/embed/a%2Fb%23c"), 1);
    for (const auto& request : server.requestsSeen())
        EXPECT_EQ(request.target.rfind("/embed/", 0), 0u) << request.target << ": another page of the host";
}

TEST_F(YouTubePage, APressActivatesTheObjectReachesThePageAndRunsTheClickActions)
{
    interactiontest::InteractionFixture f;
    plat::Ref<KXYouTubeObject> played = KXUserObject::defaultObject<KXYouTubeObject>();
    played->setYouTubeMovieID("counts");
    f.card()->addChild(played.get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(played.get());
    geometry->setSize(played->defaultSize());
    geometry->setAffineTransform({ 1, 0, 0, 1, 50, 40 });
    f.addActions(played.get(), kKXClickActionEventType);
    KXYouTubeRenderer* renderer = played->youTubeRenderer();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(quortest::runMainPolling([&] { return renderer->loadCount() == 1; }));
    plat::Ref<plat::WebView> page(renderer->interactiveView());
    ASSERT_TRUE(page);
    KXInteractiveObjectsLayer* layer = f.play();

    f.press({ 150, 140 }, {}, { 150, 140 });
    // The item does not track the press: its release comes as an event of its own.
    f.root()->handleMouseUp(f.mouse(plat::EventType::LeftMouseUp, { 150, 140 }).get());
    EXPECT_TRUE(renderer->isDetached()) << "the page is in use on the card";
    EXPECT_EQ(f.log().countFor(played.get(), kKXClickActionEventType), 1u);
    // The press goes on the pass after it, the release 0.01 s later.
    advance(0.01);
    EXPECT_TRUE(quortest::runMainPolling([&] {
        return server.requestsFor("/down") == 1 && server.requestsFor("/up") == 1;
    })) << "one press and one release reach the page";

    // Ending the activation brings the renderer back with a new page.
    layer->deactivateInteractiveItem(nullptr);
    EXPECT_FALSE(renderer->isDetached());
    EXPECT_NE(renderer->interactiveView(), page.get());
    EXPECT_TRUE(quortest::runMainPolling([&] { return renderer->loadCount() == 2; }));
}

} // namespace
