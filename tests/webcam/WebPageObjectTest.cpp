// Web page objects over the webcam renderer register: their setters' announcements, the camera's
// validity as it reaches the object, the shared renderer, loading and stopping; the page
// renderer's refreshes on a virtual clock; the placeholder against a drawing made with Cairo and
// Pango directly. Validation is skipped (the test bundle's Info.plist): the register answers at
// once, and the service's invalid notice is posted by the test.
#include "deckcore/media/KXWebCamRendererRegister.h"
#include "deckcore/media/KXWebPageRenderer.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/web/KXWebPageAttributesImplementation.h"
#include "deckcore/web/KXWebPageObject.h"
#include "deckcore/web/KXWebPageObjectVisualization.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/AttributeAnnouncements.h"
#include "tests/webcam/FakeWebCamService.h"

#include <array>
#include <cairo.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

namespace {

using plat::Ref;

// A loopback address that no test depends on reaching: refreshes and finished loads are posted or
// reported by the tests.
constexpr const char* kWebPageObjectURL = "http://127.0.0.1:9/cam.html";

void webPageObjectRunFor(double seconds)
{
    // Both fixtures below hold a ScopedClock for their whole life, so these seconds are virtual
    // and pass without a real wait.
    plat::RunLoop::main()->runUntilDate(plat::Date { plat::Clock::now().sinceReferenceDate + seconds });
}

// Every announcement of `attribute` on `object`, as its kinds in order.
class WebPageObjects : public webcamtest::FakeServiceFixture {
protected:
    // The base has to run first, since it creates the folder that the Info.plist goes into and
    // makes it the main bundle. The plist must be there before an object asks about its camera:
    // with validation skipped the answer comes at once and no service is needed.
    void SetUp() override
    {
        FakeServiceFixture::SetUp();
        std::ofstream(folder.path / "Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>KXWebCamRendererSkipValidation</key><true/></dict></plist>";
        // The web page code finds its register through this setting. The test's own one takes its
        // place, so that user counts start at zero in each test, and the one before it is kept for
        // TearDown.
        previous = KXWebPageAttributesImplementation::setWebCamRendererRegister(reg.get());
    }
    void TearDown() override
    {
        // The objects go while their register is still the one in use, because they may hold
        // renderers that have to be given back. The setting is restored before the register itself
        // is released, so it never points to a freed one.
        objects.clear();
        KXWebPageAttributesImplementation::setWebCamRendererRegister(previous);
        reg = nullptr;
        FakeServiceFixture::TearDown();
    }

    // A page of 640 × 480 whose picture is the 320 × 240 at the bottom left, as a validated
    // camera's is.
    KXWebPageObject* makeObject(const std::string& camID = "cam", bool crop = true)
    {
        Ref<KXWebPageObject> object = KXUserObject::defaultObject<KXWebPageObject>();
        object->setPageURL(kWebPageObjectURL);
        // An empty identifier leaves the object with its default one instead of setting an empty
        // text.
        if (!camID.empty()) object->setPageCameraID(camID);
        object->setPageSize({ 640, 480 });
        if (crop) object->setPageCropPath(plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 320, 240 } }).get());
        // The fixture owns the object, so the plain pointer returned stays good until TearDown
        // clears the list.
        objects.push_back(object);
        return object.get();
    }
    static Ref<KXWebPageAttributesImplementation> attributesOf(KXWebPageObject* object)
    {
        // Asks the object for the attributes by protocol and casts them to the class behind it,
        // because the tests also read what only that class offers, such as the held renderer and
        // whether validity is observed.
        return Ref<KXWebPageAttributesImplementation>(plat::objectCast<KXWebPageAttributesImplementation>(
            object->queryQuorInterface(KXWebPageAttributes::protocol())));
    }
    void serviceSaysInvalid(const std::string& camID)
    {
        // Posts what the service would send for a camera that is gone. There is no user info and
        // thus no error, so the object only sees the state change.
        plat::DistributedNotificationCenter::defaultCenter().postNotificationName(
            WCDPWebCamIsInvalidNotification, camID, plat::Value());
    }

    // Members are destroyed in reverse order, so the pool, declared first, outlives the clock, the
    // register and the objects below it.
    plat::AutoreleasePool pool;
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 100 });
    // Has to stay below `clock`, from which it is initialised. The virtual time is in force before
    // SetUp runs.
    plat::ScopedClock useClock { clock };
    Ref<KXWebCamRendererRegister> reg = plat::make<KXWebCamRendererRegister>();
    KXWebCamRendererRegister* previous = nullptr;
    std::vector<Ref<KXWebPageObject>> objects;
};

TEST_F(WebPageObjects, ThePageSizeAnnouncesTheCropToWhileThereIsNoCropPath)
{
    KXWebPageObject* object = makeObject("cam", false);
    {
        // Each recorder collects the kinds announced for one attribute. A single change shows as
        // the pair 1, 2, so an exact match also proves that it was announced once and not twice.
        // The block ends the recorders before the next part changes the same attributes.
        AttributeAnnouncements size(object, KXWebPageSizeAttribute::protocol()),
            crop(object, KXWebPageCropPathAttribute::protocol()), objectSize(object, KXSizeAttribute::protocol());
        object->setPageSize({ 800, 600 });
        EXPECT_EQ(size.kinds, (std::vector<uint32_t> { 1, 2 }));
        EXPECT_EQ(crop.kinds, (std::vector<uint32_t> { 1, 2 })) << "the page size is the object's default size";
        EXPECT_EQ(objectSize.kinds, (std::vector<uint32_t> { 1, 2 })) << "through the crop's link";
        EXPECT_EQ(object->defaultSize(), (plat::Size { 800, 600 }));
    }
    object->setPageCropPath(plat::BezierPath::bezierPathWithRect({ { 10, 10 }, { 100, 50 } }).get());
    // Only the size of the crop's bounds counts; its origin at 10, 10 plays no part.
    EXPECT_EQ(object->defaultSize(), (plat::Size { 100, 50 })) << "the crop's bounds, whatever the page size";
    AttributeAnnouncements size(object, KXWebPageSizeAttribute::protocol()),
        crop(object, KXWebPageCropPathAttribute::protocol());
    object->setPageSize({ 1024, 768 });
    EXPECT_EQ(size.kinds, (std::vector<uint32_t> { 1, 2 }));
    // With a crop path in place the page size no longer decides the object's default size, so the
    // crop has nothing to announce.
    EXPECT_TRUE(crop.kinds.empty());

    // Unchanged values: the same URL, a size and a rate within the tolerance.
    AttributeAnnouncements url(object, KXWebPageURLAttribute::protocol()),
        rate(object, KXWebPageRefreshRateAttribute::protocol());
    object->setPageURL(kWebPageObjectURL);
    // 0.2 away from the 1024 set before, which counts as no change.
    object->setPageSize({ 1024.2, 768 });
    // No rate was set before, so this is compared with the object's default and is too close to
    // count. The 0.3 further down is far enough away and is announced.
    object->setPageRefreshRate(0.25001f);
    EXPECT_TRUE(url.kinds.empty());
    // The two entries are those of the change to 1024 × 768 above; the recorder has been running
    // since then.
    EXPECT_EQ(size.kinds.size(), 2u);
    EXPECT_TRUE(rate.kinds.empty());
    object->setPageRefreshRate(0.3f);
    EXPECT_EQ(rate.kinds, (std::vector<uint32_t> { 1, 2 }));
}

TEST_F(WebPageObjects, StoredDictionariesGiveNoWebPageObject)
{
    // Called by selector, as an unarchiver would reach it. The dictionary holds a usable address,
    // so the empty result is not due to missing data; the object made here only receives the call.
    const plat::Value made = makeObject()->perform(plat::Sel("initWithExtraDictionary:codingContext:"),
        plat::Value(plat::Dictionary { { "pageURL", kWebPageObjectURL } }), plat::Value());
    EXPECT_EQ(made.asObject(), nullptr);
}

TEST_F(WebPageObjects, AValidCameraTakesTheServicesSizeAndSharesTheRendererOfItsIdentifier)
{
    KXWebPageObject* first = makeObject("--");
    KXWebPageObject* second = makeObject("--");
    auto a = attributesOf(first), b = attributesOf(second);
    a->startLoading();
    // The state is still connecting although the renderer is already held: only a refresh makes
    // the object loaded.
    EXPECT_EQ(a->loadState(), KXWebPageConnecting);
    ASSERT_TRUE(a->heldRenderer()) << "the skipped validation is valid at once";
    EXPECT_EQ(first->pageSize(), (plat::Size { 640, 480 }));
    EXPECT_EQ(first->pageCropPath()->bounds(), (plat::Rect { { 0, 0 }, { 320, 240 } }));
    // The second object never started loading. Asking for its renderer is enough to register it as
    // a user, which is why the count below is 2.
    EXPECT_EQ(b->webPageRenderer(), a->heldRenderer()) << "the default identifier \"--\" is an identifier";
    EXPECT_EQ(reg->userCountForWebCamWithID("--"), 2u);

    // A refresh told to the user makes it loaded, announced as a content change.
    AttributeAnnouncements content(first, KXWebPageContentAttribute::protocol());
    // The notice's object names the user being told, here the first object's attributes, so this
    // stands in for the register's own refresh.
    plat::NotificationCenter::defaultCenter().postNotificationName(KXWebCamDidRefreshNotification, a.get());
    EXPECT_EQ(a->loadState(), KXWebPageLoaded);
    EXPECT_EQ(content.kinds, (std::vector<uint32_t> { 1, 2 }));
    // isLoading stays true in the loaded state: it tells that the object has been started, not
    // that a page is still on its way.
    EXPECT_TRUE(a->isLoading());
}

TEST_F(WebPageObjects, ANewURLClearsThePageImageAndDropsTheRenderer)
{
    KXWebPageObject* object = makeObject();
    // Any picture will do, as the test only asks whether one is stored.
    object->setWebPageImage(
        plat::BitmapContext::create(nullptr, 4, 4, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native)
            ->createImage()
            .get());
    auto attributes = attributesOf(object);
    {
        // Without a renderer the state is left alone.
        attributes->setWebPageURL("http://127.0.0.1:9/first.html");
        // The new address clears the stored picture even when no renderer is held, since that
        // picture belongs to the old page.
        EXPECT_EQ(object->webPageImage(), nullptr);
        EXPECT_EQ(attributes->loadState(), KXWebPageNotLoading);
    }
    attributes->startLoading();
    ASSERT_TRUE(attributes->heldRenderer());
    EXPECT_EQ(reg->userCountForWebCamWithID("cam"), 1u);
    // With a renderer held the change must also give it back, because the register shares
    // renderers by camera and would go on showing the old page. The object does not start again by
    // itself: it ends up not loading.
    attributes->setWebPageURL("http://127.0.0.1:9/other.html");
    EXPECT_EQ(attributes->heldRenderer(), nullptr);
    EXPECT_EQ(attributes->loadState(), KXWebPageNotLoading);
    EXPECT_EQ(reg->userCountForWebCamWithID("cam"), 0u) << "given back to the register";
}

TEST_F(WebPageObjects, ValidityNoticesReachOnlyTheirCameraAndStayUntilTheSecondStop)
{
    KXWebPageObject* object = makeObject("cam");
    auto attributes = attributesOf(object);
    attributes->startLoading();
    ASSERT_EQ(attributes->loadState(), KXWebPageConnecting);

    // Every object hears the notices of all cameras and has to compare identifiers; without that,
    // one broken camera would put them all offline.
    serviceSaysInvalid("other-cam");
    EXPECT_EQ(attributes->loadState(), KXWebPageConnecting) << "another camera's notice";
    // A missing notification is ignored and leaves the state as it was.
    attributes->webCamValidityStateDidChange(nullptr);
    EXPECT_EQ(attributes->loadState(), KXWebPageConnecting);

    attributes->stopLoading();
    EXPECT_EQ(attributes->loadState(), KXWebPageNotLoading);
    // The order matters for whoever changes stopLoading: the observation is dropped only by a stop
    // that finds the object already not loading.
    EXPECT_TRUE(attributes->observesValidity()) << "a stop in state 1 keeps the observation";
    serviceSaysInvalid("cam");
    EXPECT_EQ(attributes->loadState(), KXWebPageOffline) << "a later notice still updates the object";
    EXPECT_FALSE(attributes->isLoading());

    // The first stop takes the object from offline to not loading and the second, finding it
    // there, removes the observation.
    attributes->stopLoading();
    attributes->stopLoading();
    EXPECT_FALSE(attributes->observesValidity()) << "the stop in state 0 removes it";
    attributes->startLoading();
    // The camera was marked invalid above, yet the object does not go straight to offline:
    // starting has it validated afresh.
    EXPECT_EQ(attributes->loadState(), KXWebPageConnecting) << "a new start asks about the camera again";
}

// What the cards read of a card view when it changes cards: its "card".
class CardViewStandIn : public plat::Object {
    QUOR_OBJECT(CardViewStandIn, plat::Object)
public:
    // Read by the cards through the key "card", which the definition at the end of the file
    // provides.
    plat::Ref<KXCard> shown;
};

TEST_F(WebPageObjects, TheCardStartsItsObjectsWhenShownAndStopsThemBeforeAnyChange)
{
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card = KXUserObject::defaultObject<KXCard>(), other = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    stack->addChild(other.get());
    KXWebPageObject* object = makeObject();
    card->addChild(object);
    card->addWebPageObject(object);
    // addChild has already put the object on the list, and the explicit call adds it again without
    // looking for duplicates. The checks below therefore also cover an object that is started and
    // stopped twice.
    ASSERT_EQ(card->webPageObjects().size(), 2u) << "joined on connecting, and once more";
    auto attributes = attributesOf(object);

    auto view = plat::make<CardViewStandIn>();
    auto& center = plat::NotificationCenter::defaultCenter();
    // Set before the notice is posted, since the card reads the view's card while handling it to
    // find out whether it is the one shown.
    view->shown = other;
    center.postNotificationName("KXCurrentCardInCardViewDidChange", view.get());
    EXPECT_EQ(attributes->loadState(), KXWebPageNotLoading) << "another card shown";
    view->shown = card;
    center.postNotificationName("KXCurrentCardInCardViewDidChange", view.get());
    EXPECT_EQ(attributes->loadState(), KXWebPageConnecting);
    // The notice before a change does not say which card comes next, so the card stops its objects
    // even though the view still shows it.
    center.postNotificationName("KXCurrentCardInCardViewWillChange", view.get());
    EXPECT_EQ(attributes->loadState(), KXWebPageNotLoading);

    card->removeChild(object);
    // Removing the child has to clear both entries; one left behind would be started the next time
    // the card is shown.
    EXPECT_TRUE(card->webPageObjects().empty()) << "every occurrence leaves";
}

// MARK: - The page renderer

class WebPageRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        // Both notices go into one list, so their order can be checked too. Observing this
        // renderer only keeps out those of other renderers made in the tests; the name is captured
        // by value because the loop variable changes.
        for (const char* name : { KXWebPageDidLoadNotification, KXWebPageDidUpdateNotification })
            center.addObserver(
                this, [this, name](const plat::Notification&) { posted.emplace_back(name); }, name, renderer.get());
    }
    void TearDown() override
    {
        // The handlers write to a member of this fixture, so they are removed before it goes away.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        renderer = nullptr;
    }

    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 100 });
    plat::ScopedClock useClock { clock };
    Ref<KXWebPageRenderer> renderer = plat::make<KXWebPageRenderer>(kWebPageObjectURL, plat::Size { 320, 240 }, 5.0f);
    std::vector<std::string> posted;
};

TEST_F(WebPageRenderer, OnlyTheFirstRefreshAfterALoadIsAnnouncedAsLoaded)
{
    renderer->startLoading();
    // A second start while loading changes nothing.
    renderer->startLoading();
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loading);
    renderer->pageDidFinishLoading();
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Loaded);
    // Finishing the load does not announce anything by itself: the first refresh comes from the
    // run loop, so it needs a moment to run.
    webPageObjectRunFor(0.01);
    EXPECT_EQ(posted, (std::vector<std::string> { KXWebPageDidLoadNotification, KXWebPageDidUpdateNotification }));
    webPageObjectRunFor(5);
    // 5.01 s after the load the refresh due at 5 s has come: two notices from the first refresh
    // and one update make 3.
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted.back(), KXWebPageDidUpdateNotification);

    renderer->stopLoading();
    renderer->stopLoading();
    EXPECT_EQ(renderer->loadState(), KXWebPageRenderer::Stopped);
    EXPECT_EQ(renderer->webView(), nullptr);
    // At a rate of 5 this would be time for about four more refreshes if a timer had survived the
    // stop.
    webPageObjectRunFor(20);
    EXPECT_EQ(posted.size(), 3u) << "no refresh after a stop";
}

TEST_F(WebPageRenderer, SlowRatesDropTheWebViewBetweenRefreshesAndLoadItAgainBefore)
{
    struct Case {
        float rate;
        bool dropped;
    };
    // 30 s is the limit and still counts as fast: at 30 the web view is kept, and at 30.5 it is
    // dropped after each refresh.
    for (const Case c : { Case { 30, false }, Case { 30.5f, true } }) {
        SCOPED_TRACE(c.rate);
        auto slow = plat::make<KXWebPageRenderer>(kWebPageObjectURL, plat::Size { 320, 240 }, c.rate);
        slow->startLoading();
        slow->pageDidFinishLoading();
        webPageObjectRunFor(0.01);
        EXPECT_EQ(slow->webView() == nullptr, c.dropped) << "after the first refresh";
        // At 30.5 the page has to be loaded again 0.5 s after the first refresh, which is 30 s
        // before the next one. This runs 1 s, so the moment has passed; at 30 it runs 0.5 s, and
        // the view was there all along.
        webPageObjectRunFor(c.rate - 30 + 0.5);
        EXPECT_TRUE(slow->webView()) << "30 s before the next refresh";
        // No timer is left waiting: at 30.5 the one for loading again has done its work by now.
        EXPECT_FALSE(slow->hasPreparationTimer());
        // Loading the page again in advance does not show in the state, so users see no step back
        // to loading between two refreshes.
        EXPECT_EQ(slow->loadState(), KXWebPageRenderer::Loaded);
        slow->stopLoading();
    }
}

TEST_F(WebPageRenderer, RatesThatAreNoPositiveNumberRefreshThirtyTimesASecond)
{
    // 0.001 is positive but shorter than 1/30 s, so the limit applies to it as well as to zero,
    // negative numbers and a value that is not a number.
    for (float rate : { 0.0f, -2.0f, std::nanf(""), 0.001f })
        EXPECT_DOUBLE_EQ(
            plat::make<KXWebPageRenderer>(kWebPageObjectURL, plat::Size { 1, 1 }, rate)->refreshInterval(), 1.0 / 30);
    // The setter has to apply the same limit as the constructor, and it does so here before
    // loading starts.
    renderer->setRefreshRate(0);
    renderer->startLoading();
    renderer->pageDidFinishLoading();
    // Ends just short of 1 s so that the refresh due there stays out. Updates at 0, 1/30 and so on
    // to 29/30 s are 30, and the load notice makes 31.
    webPageObjectRunFor(1.0 - 1e-6);
    EXPECT_EQ(posted.size(), 31u) << "at once, then every 1/30 s";
}

// MARK: - The page

// The page layer draws the renderer's page; before any picture, the object's stored page image.
// A page of 640 × 480 in four colours: the crop's bounds (page coordinates, from the lower left)
// fill the object, and without a crop the whole page is scaled into it, upright either way.
TEST_F(WebPageObjects, ThePageFillsTheObjectOrItsCropRegionDoes)
{
    constexpr int kWidth = 320, kHeight = 240;
    auto page
        = plat::BitmapContext::create(nullptr, 640, 480, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // Measured from the lower left: blue at the bottom left, white at the bottom right, red at the
    // top left, green at the top right. With four different colours a picture that is flipped or
    // mirrored cannot pass.
    const struct {
        plat::Rect rect;
        double rgb[3];
    } quarters[] = { { { { 0, 0 }, { 320, 240 } }, { 0, 0, 1 } }, { { { 320, 0 }, { 320, 240 } }, { 1, 1, 1 } },
        { { { 0, 240 }, { 320, 240 } }, { 1, 0, 0 } }, { { { 320, 240 }, { 320, 240 } }, { 0, 1, 0 } } };
    for (const auto& q : quarters) {
        page->setRGBFillColor(q.rgb[0], q.rgb[1], q.rgb[2], 1);
        page->fillRect(q.rect);
    }
    // Gives the four bytes of one pixel in the bitmap's own order. Both bitmaps have the same
    // format, so they can be compared without knowing which byte is which colour. Row 0 is the top
    // one, and x and y must lie inside the bitmap.
    auto pixel = [](const plat::BitmapContext& bitmap, int x, int y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.data()) + size_t(y) * bitmap.bytesPerRow();
        return std::array<uint8_t, 4> { row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3] };
    };

    // With the crop, the object shows the page's lower left quarter unscaled, so point (40, 40) is
    // page pixel (40, 280) and all four points are blue. Without it the page is halved: (280, 40)
    // is page pixel (560, 80), in the green quarter, and each point falls in a different colour.
    for (bool cropped : { true, false }) {
        SCOPED_TRACE(cropped);
        KXWebPageObject* object = makeObject("cam", cropped);
        object->setWebPageImage(page->createImage().get());
        auto* size
            = plat::query<KXMutableSizeAttributes>(object->queryQuorInterface(KXMutableSizeAttributes::protocol()));
        ASSERT_TRUE(size);
        // As large as the crop, and half the page in each direction, so both cases map whole
        // pixels to whole pixels and can be compared exactly.
        size->setSize({ kWidth, kHeight });
        auto layer = KXGenericWebPageObjectRenderLayer::make(object);
        ASSERT_TRUE(layer);
        auto drawn = plat::BitmapContext::create(
            nullptr, kWidth, kHeight, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        {
            plat::CurrentGraphicsContextScope scope(drawn.get());
            // Turns the bitmap's space top-down, as a card is drawn: y becomes 240 - y. The layer
            // has to draw upright in that space.
            drawn->concatCTM({ 1, 0, 0, -1, 0, double(kHeight) });
            layer->webPageRenderLayer()->predrawRegionWithDelegate(nullptr, nullptr);
        }
        // Loading was never started here. The renderer has no picture yet either, so the colours
        // checked below come from the stored page image.
        ASSERT_TRUE(attributesOf(object)->heldRenderer()) << "drawing acquires the renderer";
        // Rows of the bitmaps run from the top.
        for (auto [x, y] :
            { std::pair { 40, 40 }, std::pair { 280, 40 }, std::pair { 40, 200 }, std::pair { 280, 200 } })
            EXPECT_EQ(pixel(*drawn, x, y), cropped ? pixel(*page, x, 240 + y) : pixel(*page, 2 * x, 2 * y))
                << x << ", " << y;
    }
}

// MARK: - The placeholder

// The placeholder as Cairo and Pango draw it, top-down: the tinted panel, its two frames, the
// icon above the white label, the pair centred.
void drawReference(cairo_t* cr, double w, double h, const char* label, const char* iconName)
{
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source_rgba(cr, 0.25, 0.5, 0.75, 0.25);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    // A stroke of width 1 is centred on its path. With w = 320 the right side runs at 319.5 and
    // covers the last pixel fully, while the left side runs at 0 and only half of it is visible.
    // The placeholder has to show the same uneven edge.
    cairo_rectangle(cr, 0, 0, w - 0.5, h - 0.5);
    cairo_set_source_rgba(cr, 0.25, 0.25, 0.25, 0.25);
    cairo_stroke(cr);
    // The light frame lies one unit further in: its right side is at 1 + 317.5 = 318.5, which
    // fills the pixel next to the dark frame's.
    cairo_rectangle(cr, 1, 1, w - 2.5, h - 2.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_stroke(cr);

    const std::string iconPath = std::string(QUOR_SOURCE_DIR) + "/deckcore/resources/" + iconName + ".png";
    cairo_surface_t* icon = cairo_image_surface_create_from_png(iconPath.c_str());
    // Read from the file, because the icon's height enters into the centring below.
    const double iw = cairo_image_surface_get_width(icon), ih = cairo_image_surface_get_height(icon);

    // The system's text conventions: 72 units an inch, no hinting, unrounded positions.
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // The context takes a copy of the options, so they can be destroyed straight away. They must
    // be set before the layout is made and measured, as hinting changes the widths.
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
    // An absolute size is in device units and not in points; Pango counts in fractions of a unit,
    // hence the factor PANGO_SCALE.
    pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, label, -1);
    // The logical extents include the font's line height, so the label's place does not depend on
    // which letters it has; the ink extents would vary with the text.
    PangoRectangle logical {};
    pango_layout_get_extents(layout, nullptr, &logical);
    const double lw = double(logical.width) / PANGO_SCALE, lh = double(logical.height) / PANGO_SCALE;

    // Centres the icon, a gap of 10 and the label as one block. With h = 240, an icon 64 high and
    // a label 16 high, t is (240 - 90) / 2 = 75: the icon covers 75 to 139 and the label 149 to
    // 165, leaving 75 below. If the block is taller than the panel, t stays at 0.
    const double t = std::max(0.0, (h - (ih + lh + 10)) / 2);
    cairo_set_source_surface(cr, icon, (w - iw) / 2, t);
    // The filter belongs to the source pattern, so it is set after the icon has become the source.
    // It matters whenever centring puts the icon on a fraction of a pixel.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    // The source pattern keeps its own reference to the icon, so releasing this one is fine even
    // though the source is still set.
    cairo_surface_destroy(icon);
    // A layout is drawn from its top left corner, so the label's height is taken off as well to
    // leave the margin t below it.
    cairo_move_to(cr, (w - lw) / 2, h - t - lh);
    cairo_set_source_rgb(cr, 1, 1, 1);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

TEST_F(WebPageObjects, ThePlaceholderShowsTheLoadStateAsCairoAndPangoDrawIt)
{
    constexpr int kWidth = 320, kHeight = 240;
    KXWebPageObject* object = makeObject("cam", false);
    // Without a crop the page size is the object's default size, and it is given the same measures
    // as the object's own size set below.
    object->setPageSize({ kWidth, kHeight });
    auto* size = plat::query<KXMutableSizeAttributes>(object->queryQuorInterface(KXMutableSizeAttributes::protocol()));
    ASSERT_TRUE(size);
    size->setSize({ kWidth, kHeight });
    auto attributes = attributesOf(object);
    auto layer = KXGenericWebPagePlaceholderRenderLayer::make(object);
    ASSERT_TRUE(layer);

    struct Case {
        int32_t state;
        const char* label;
        const char* icon;
    };
    for (const Case c : { Case { KXWebPageConnecting, "Connecting...", "WebObjectIcon" },
             Case { KXWebPageOffline, "Camera Offline", "WebObjectOffIcon" } }) {
        SCOPED_TRACE(c.label);
        // Sets the state directly, so no camera or renderer has a part in what is drawn.
        attributes->setWebPageLoadState(c.state);
        auto ours = plat::BitmapContext::create(
            nullptr, kWidth, kHeight, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        {
            // The card's top-down space, as a render cache draws it.
            plat::CurrentGraphicsContextScope scope(ours.get());
            // The reference is drawn top-down by Cairo itself; this flip gives the layer the same
            // space, so that rows match rows.
            ours->concatCTM({ 1, 0, 0, -1, 0, double(kHeight) });
            layer->predrawRegionWithDelegate(nullptr, nullptr);
        }
        cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(reference);
        drawReference(cr, kWidth, kHeight, c.label, c.icon);
        // The context goes first and the surface is flushed, so that all drawing has reached the
        // bytes before they are read.
        cairo_destroy(cr);
        cairo_surface_flush(reference);
        const uint8_t* a = static_cast<const uint8_t*>(ours->data());
        const uint8_t* b = cairo_image_surface_get_data(reference);
        // Each bitmap may pad its rows differently, so each is stepped through with its own
        // stride, and only the 4 × 320 bytes of real pixels in a row are compared.
        const int strideA = int(ours->bytesPerRow()), strideB = cairo_image_surface_get_stride(reference);
        // The worst difference of any single byte. The bytes are widened to int before the
        // subtraction, so a negative difference does not wrap round.
        int largest = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth * 4; ++x)
                largest = std::max(largest, std::abs(a[y * strideA + x] - b[y * strideB + x]));
        // The reference's bytes belong to the surface, so it is kept until the comparison is over.
        cairo_surface_destroy(reference);
        // One step of 255 allows for rounding in the blending; a line or a letter shifted by half
        // a pixel would differ by far more.
        EXPECT_LE(largest, 1);
    }
    // The same layer is used again, so it must not go on showing the picture of the state before.
    attributes->setWebPageLoadState(KXWebPageNotLoading);
    auto empty
        = plat::BitmapContext::create(nullptr, 8, 8, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    {
        plat::CurrentGraphicsContextScope scope(empty.get());
        layer->predrawRegionWithDelegate(nullptr, nullptr);
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(empty->data());
    // Covers all 8 rows with their padding: every byte must still be zero, so not even a
    // transparent tint was laid down.
    EXPECT_TRUE(std::all_of(bytes, bytes + empty->bytesPerRow() * 8, [](uint8_t v) { return v == 0; }))
        << "not loading: nothing";
}

} // namespace

QUOR_DEFINE_CLASS(CardViewStandIn, "WebPageObjectTestCardView", [](plat::Class& c) {
    c.key<CardViewStandIn>("card", [](const CardViewStandIn& view) { return plat::Value(view.shown.get()); });
})
