// Web elements without a page: the object's defaults, its code and rate with their undo steps and
// announcements, the continuous change at rates of 1 and more, the code as the renderer gets it,
// the renderer's navigation and context-menu rules, the live layer's caching and the preview's
// "Loading..." placeholder. Pages themselves are in WebElementPageTest.cpp.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/web/KXWebElementAttributesImplementation.h"
#include "deckcore/web/KXWebElementNodeUnit.h"
#include "deckcore/web/KXWebObject.h"
#include "deckcore/web/KXWebObjectVisualization.h"
#include "deckcore/web/KXWebRendererProxy.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/AttributeAnnouncements.h"

#include <gtest/gtest.h>

namespace {

// Every announcement of `attribute` on `object`, as its kinds in order.
// A web element on the card of a stack in a document (the document's undo manager records).
class WebElement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Building the fixture would otherwise leave undo steps behind, and the tests that ask
        // `canUndo` need to start from an empty record.
        document->undoManager()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
        card->addChild(web.get());
        // Placed at its default size, as the editor places new objects.
        auto* size = plat::query<KXMutableSizeAttributes>(web.get());
        size->setSize(size->defaultSize());
        document->undoManager()->enableUndoRegistration();
    }

    KXWebElementNodeUnit* unit()
    {
        // The tests reach the unit directly for the stored setters, which record no undo step, and
        // for the renderer's proxy.
        return plat::objectCast<KXWebElementNodeUnit>(web->unitForRole(KXWebElementUnitRole));
    }
    // The same code and rate as seen through the object's attribute interface, the way other parts
    // of a document ask for them.
    KXWebElementAttributes* attributes() { return plat::query<KXWebElementAttributes>(web.get()); }
    plat::UndoManager* undo() { return document->undoManager(); }

    // Declared first, so it is in place before the objects below are made and goes after their
    // references are released.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXWebObject> web = KXUserObject::defaultObject<KXWebObject>();
};

TEST_F(WebElement, ANewElementIs320By240WithoutCodeAndCopiesKeepCodeAndRateButNoRenderer)
{
    auto* size = plat::query<KXSizeAttributes>(web.get());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->defaultSize(), (plat::Size { 320, 240 }));
    ASSERT_NE(unit(), nullptr);
    EXPECT_FALSE(unit()->HTMLCode());
    EXPECT_EQ(unit()->refreshRate(), 0);

    unit()->setHTMLCodeAsString("<p>hi</p>");
    unit()->setRefreshRateAsFPS(2.5f);
    // Makes the original's proxy before the copy is taken; otherwise the comparison further down
    // could not show that the copy leaves it behind.
    EXPECT_TRUE(unit()->queryWebRenderer());
    auto copy = plat::objectCast<KXWebElementNodeUnit>(unit()->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->HTMLCode(), "<p>hi</p>");
    // 2.5 has an exact float form, so plain equality is enough.
    EXPECT_EQ(copy->refreshRate(), 2.5f);
    // The copy makes its own proxy, not the original's.
    EXPECT_NE(copy->queryWebRenderer(), unit()->queryWebRenderer());
    // The stored forms change nothing else: no undo step.
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(WebElement, StoredKeysCarryCodeAndRate)
{
    unit()->setHTMLCodeAsString("<i>x</i>");
    unit()->setRefreshRateAsFPS(0.5f);
    // The key names match the accessors used above, so reading by key must give what those setters
    // stored.
    const plat::Value stored = unit()->valueForKey("HTMLCodeAsString");
    EXPECT_EQ(stored.asString(), "<i>x</i>");
    EXPECT_DOUBLE_EQ(unit()->valueForKey("refreshRateAsFPS").asDouble(), 0.5);

    // A bare unit, belonging to no web object, must accept stored values too.
    auto loaded = plat::make<KXWebElementNodeUnit>();
    loaded->setValueForKey(plat::Value("<b>y</b>"), "HTMLCodeAsString");
    loaded->setValueForKey(plat::Value(3.0), "refreshRateAsFPS");
    EXPECT_EQ(loaded->HTMLCode(), "<b>y</b>");
    EXPECT_EQ(loaded->refreshRate(), 3.0f);
    // Values of another kind: no code, no rate.
    loaded->setValueForKey(plat::Value(7.0), "HTMLCodeAsString");
    // The unit still holds "<b>y</b>" and 3.0 at this point, so a value of the wrong kind has to
    // clear what is there, not merely be ignored.
    loaded->setValueForKey(plat::Value("fast"), "refreshRateAsFPS");
    EXPECT_FALSE(loaded->HTMLCode());
    EXPECT_EQ(loaded->refreshRate(), 0);
}

TEST_F(WebElement, CodeChangesAreUndoableAnnouncedStepsUnlessTheCodeStaysTheSame)
{
    // `held` is the code before the change and `set` the code given; either may be absent, which
    // is kept apart from an empty string when the result is compared.
    struct Case {
        std::optional<std::string> held, set;
        bool changes;
    };
    const Case cases[] = {
        { std::nullopt, "", false }, // no code and empty code are the same here
        { std::nullopt, "<b>a</b>", true },
        { "<b>a</b>", "<b>a</b>", false },
        { "<b>a</b>", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held.value_or("(none)") << " → " << c.set.value_or("(none)"));
        // The stored setter puts the starting code in place without an undo step.
        unit()->setHTMLCodeAsString(c.held);
        // Clears what the previous row left, such as the redo step that its undo made.
        undo()->removeAllActions();
        // Both listeners start after the held code is in place, so they hear of the tested change
        // alone. New code also changes the content, hence the second listener.
        AttributeAnnouncements code(web.get(), KXWebElementHTMLCodeAttribute::protocol());
        AttributeAnnouncements content(web.get(), KXWebElementContentAttribute::protocol());
        unit()->setHTMLCode(c.set);
        // When nothing changes, the held value stays exactly as it was: setting "" on an element
        // without code leaves it without code, not with an empty string.
        EXPECT_EQ(unit()->HTMLCode(), c.changes ? c.set : c.held);
        // A real change gives exactly these two kinds, in this order, on both attributes; an equal
        // code gives none.
        const std::vector<uint32_t> expected = c.changes ? std::vector<uint32_t> { 1, 2 } : std::vector<uint32_t> {};
        EXPECT_EQ(code.kinds, expected);
        EXPECT_EQ(content.kinds, expected);
        EXPECT_EQ(undo()->canUndo(), c.changes);
        if (c.changes) {
            EXPECT_EQ(undo()->undoActionName(), "Change Web Element HTML Code");
            undo()->undo();
            // Undo brings back the absence of code as well: the second row returns to no value,
            // not to "".
            EXPECT_EQ(unit()->HTMLCode(), c.held);
        }
    }
}

TEST_F(WebElement, RateChangesCountOnlyBeyondOneThirtySixHundredth)
{
    struct Case {
        float held, set;
        bool changes;
    };
    // One 3600th is about 0.000278. A step of 0.0002 falls below it and is dropped, one of 0.0003
    // lies above it and counts. The last row shows that the limit holds downwards too.
    const Case cases[] = {
        { 1, 1.0002f, false },
        { 1, 1.0003f, true },
        { 0, 0.0002f, false },
        { 0, 0.0003f, true },
        { 5, 4.9998f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " → " << c.set);
        unit()->setRefreshRateAsFPS(c.held);
        undo()->removeAllActions();
        AttributeAnnouncements rate(web.get(), KXWebElementRefreshRateAttribute::protocol());
        attributes()->setRefreshRate(c.set);
        // A dropped change leaves the old rate untouched, so 1 stays 1 and does not become 1.0002.
        EXPECT_EQ(attributes()->refreshRate(), c.changes ? c.set : c.held);
        EXPECT_EQ(rate.kinds.size(), c.changes ? 2u : 0u);
        EXPECT_EQ(undo()->canUndo(), c.changes);
        if (c.changes) {
            EXPECT_EQ(undo()->undoActionName(), "Change Web Element Refresh Rate");
            undo()->undo();
            EXPECT_EQ(unit()->refreshRate(), c.held);
        }
    }
}

TEST_F(WebElement, RatesOfOneAndMoreChangeTheContentContinuously)
{
    // Starts below one update a second, before listening, so that no continuous change is under
    // way when the first step is taken.
    attributes()->setRefreshRate(0.5f);
    AttributeAnnouncements content(web.get(), KXWebElementContentAttribute::protocol());
    auto continuous = [&] {
        std::vector<uint32_t> kinds;
        // Picks the begin and end marks out of the content's announcements and then empties the
        // list, so each call reports what happened since the previous one.
        for (uint32_t k : content.kinds)
            if (k == KXAttributeWillBeginChangeContinuously || k == KXAttributeDidEndChangeContinuously)
                kinds.push_back(k);
        content.kinds.clear();
        return kinds;
    };
    // From 0.5 to 2 the rate crosses one a second upwards, which opens a continuous change.
    attributes()->setRefreshRate(2);
    EXPECT_EQ(continuous(), std::vector<uint32_t> { KXAttributeWillBeginChangeContinuously });
    // 2 and 3 both lie above the limit, so the change already open simply goes on; a second begin
    // would have no matching end.
    attributes()->setRefreshRate(3);
    EXPECT_EQ(continuous(), std::vector<uint32_t> {});
    // Falling back below the limit closes it, so begins and ends stay paired.
    attributes()->setRefreshRate(0.5f);
    EXPECT_EQ(continuous(), std::vector<uint32_t> { KXAttributeDidEndChangeContinuously });
    // Just below one update a second, within the tolerance, already counts.
    attributes()->setRefreshRate(0.9998f);
    EXPECT_EQ(continuous(), std::vector<uint32_t> { KXAttributeWillBeginChangeContinuously });
}

TEST_F(WebElement, TheRendererGetsTheCodeWrappedAndFollowsItsChanges)
{
    // Missing and empty code both give the bare page, without a BODY.
    EXPECT_EQ(KXWebRendererProxy::wrappedHTMLCode(std::nullopt), "<HTML></HTML>");
    EXPECT_EQ(KXWebRendererProxy::wrappedHTMLCode(""), "<HTML></HTML>");
    // The code is put in as it stands: a "%@" inside it must not be taken for a format
    // placeholder.
    EXPECT_EQ(KXWebRendererProxy::wrappedHTMLCode("<b>%@</b>"), "<HTML><BODY><b>%@</b></BODY></HTML>");

    // Set before the proxy exists, to show that a renderer made later starts with the unit's
    // current rate.
    unit()->setRefreshRateAsFPS(4);
    KXWebRendererProxy* proxy = unit()->queryWebRenderer();
    // Nothing reaches a renderer that does not exist yet.
    proxy->synchronizeHTMLCode("<b>early</b>");
    // `existingWebRenderer` just looks, while `webRenderer` below makes the renderer if there is
    // none.
    EXPECT_EQ(proxy->existingWebRenderer(), nullptr);
    KXWebRenderer* renderer = proxy->webRenderer();
    ASSERT_NE(renderer, nullptr);
    // "early" was not kept for later: the new renderer starts from the unit's own code, and the
    // unit has none.
    EXPECT_EQ(renderer->HTMLString(), "<HTML></HTML>");
    EXPECT_EQ(renderer->updateRate(), 4.0f);
    unit()->setHTMLCode("<b>x</b>");
    // The unit's setter reaches the renderer at once and in wrapped form, with no run of the main
    // loop between.
    EXPECT_EQ(renderer->HTMLString(), "<HTML><BODY><b>x</b></BODY></HTML>");
    EXPECT_FALSE(renderer->baseURL());
    unit()->setRefreshRate(10);
    EXPECT_EQ(renderer->updateRate(), 10.0f);
}

TEST_F(WebElement, EveryUserPlaysTheSharedRendererAndTheLastOneTakesItAway)
{
    KXWebRendererProxy* proxy = unit()->queryWebRenderer();
    // Held as plain objects, so that setting these references to null later is what ends each
    // user.
    plat::Ref<plat::Object> first, second;
    {
        // The inner pool releases whatever was autoreleased while the users were made; a leftover
        // reference would keep a user alive after `first` or `second` is cleared.
        plat::AutoreleasePool inner;
        first = plat::make<KXWebElementAttributesImplementation>(unit(), web.get());
        second = plat::make<KXWebElementAttributesImplementation>(unit(), web.get());
    }
    auto* a = plat::objectCast<KXWebElementAttributesImplementation>(first.get());
    auto* b = plat::objectCast<KXWebElementAttributesImplementation>(second.get());
    // Asking for the renderer is more than a lookup: it enters the caller as a user, sets the page
    // size and plays the renderer. Both users get the same proxy.
    EXPECT_EQ(a->KXWebElementAttributesImplementation_webRenderer(), proxy);
    EXPECT_EQ(b->KXWebElementAttributesImplementation_webRenderer(), proxy);
    EXPECT_EQ(proxy->userCount(), 2u);
    // This reference keeps the renderer alive after the proxy lets go of it, so that its play
    // count can still be read at the end.
    plat::Ref<KXWebRenderer> renderer(proxy->existingWebRenderer());
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->playCount(), 2u);
    EXPECT_EQ(renderer->pageSize(), (plat::Size { 320, 240 }));
    // The page follows the object's size on the next use.
    plat::query<KXMutableGeometryAttributes>(web.get())->setSize({ 200, 100 });
    // Asking again refreshes the size without counting as another play: the count still drops from
    // 2 to 1 when the first user goes.
    a->KXWebElementAttributesImplementation_webRenderer();
    EXPECT_EQ(renderer->pageSize(), (plat::Size { 200, 100 }));

    first = nullptr;
    EXPECT_EQ(renderer->playCount(), 1u);
    EXPECT_EQ(proxy->existingWebRenderer(), renderer.get());
    // With the last user gone the count reaches 0 and the proxy drops the renderer, though the
    // proxy itself lives on in the unit.
    second = nullptr;
    EXPECT_EQ(renderer->playCount(), 0u);
    EXPECT_EQ(proxy->existingWebRenderer(), nullptr);
    EXPECT_EQ(proxy->userCount(), 0u);
}

TEST(WebRendererRules, MainFrameNavigationsStayOnlyForFormsAndBlankPages)
{
    // At most one outcome is set in each row: load in place (`use`), hand `opened` to the browser,
    // or reload the own content. Type 5 depends on the address, as about:blank stays and another
    // page leaves. Type 9 with an empty address leads to none of the three.
    struct Case {
        int32_t type;
        std::string url;
        bool use;
        std::string opened;
        bool reload;
    };
    const Case cases[] = {
        { 0, "http://a.test/x", false, "http://a.test/x", false }, // link: the browser
        { 1, "http://a.test/form", true, "", false }, // form submitted: in place
        { 2, "http://a.test/back", false, "http://a.test/back", false },
        { 3, "http://a.test/", false, "", true }, // reload: the own content again
        { 4, "http://a.test/form", true, "", false },
        { 5, "about:blank", true, "", false },
        { 5, "http://a.test/y", false, "http://a.test/y", false },
        { 9, "", false, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.url);
        // The rule is a plain function of type and address, so it can be tried without a page or a
        // renderer.
        const KXWebRendererNavigationDecision d = KXWebRendererDecideMainFrameNavigation(c.type, c.url);
        EXPECT_EQ(d.use, c.use);
        EXPECT_EQ(d.openURL, c.opened);
        EXPECT_EQ(d.reloadOwnContent, c.reload);
    }
}

TEST(WebRendererRules, ContextMenusOfferNothingInNewWindowsOrDownloads)
{
    using Item = plat::WebContextMenuItem;
    const std::vector<Item> offered { Item::OpenLink, Item::OpenLinkInNewWindow, Item::DownloadLinkToDisk,
        Item::CopyLinkToClipboard, Item::OpenImageInNewWindow, Item::DownloadImageToDisk, Item::CopyImageToClipboard,
        Item::OpenFrameInNewWindow, Item::Copy, Item::Other };
    // The ten items offered lose the three that open new windows and the two downloads. The other
    // five keep their order, and an item of the kind `Other` passes through.
    const std::vector<Item> kept { Item::OpenLink, Item::CopyLinkToClipboard, Item::CopyImageToClipboard, Item::Copy,
        Item::Other };
    EXPECT_EQ(KXWebRendererFilteredContextMenuItems(offered), kept);
    // Filtering a list that is already filtered must change nothing.
    EXPECT_EQ(KXWebRendererFilteredContextMenuItems(kept), kept);
}

plat::Ref<plat::BitmapContext> bitmapOf(size_t w, size_t h)
{
    // Neither memory nor a row length is passed in, so readers must ask the bitmap for both.
    return plat::BitmapContext::create(nullptr, w, h, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
}

// B, G, R, A (premultiplied) at x and the row from the top.
std::array<int, 4> pixelAt(plat::BitmapContext* bitmap, size_t x, size_t row)
{
    // Steps by the bitmap's own row length, which may be more than width times 4. With rows of
    // 1280 bytes, the pixel at (20, 20) starts at byte 20 * 1280 + 20 * 4 = 25680.
    const auto* p = static_cast<const uint8_t*>(bitmap->data()) + row * bitmap->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

void expectNear(std::array<int, 4> got, std::array<int, 4> want)
{
    // Allows one step per channel, because blending and premultiplying may round either way.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << "channel " << i;
}

TEST_F(WebElement, ThePreviewOfAnUnloadedPageIsLoadingOverATint)
{
    auto layer = KXWebElementPreviewRenderLayer::make(web.get());
    ASSERT_TRUE(layer);
    // Drawn as a card view draws: object space y down.
    auto bitmap = bitmapOf(320, 240);
    // Maps y to 240 - y: a point 20 below the object's top lands 220 above the bitmap's bottom,
    // which is row 20 in memory.
    bitmap->concatCTM({ 1, 0, 0, -1, 0, 240 });
    {
        // Makes the bitmap the current context for the layer's drawing; the braces end that before
        // the pixels are read.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        plat::setCurrentGraphicsContextFlipped(true);
        layer->predrawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 320, 240 }).get(), nullptr);
    }
    // Drawing has to be finished in memory before `pixelAt` reads the bytes.
    bitmap->flush();
    // The tint: (0.25, 0.5, 0.75) at 0.25, premultiplied.
    const std::array<int, 4> tint { 48, 32, 16, 64 };
    expectNear(pixelAt(bitmap.get(), 20, 20), tint);
    expectNear(pixelAt(bitmap.get(), 300, 220), tint);
    // The outer frame: grey at 0.25 over the tint, on the first column and row.
    const auto grey = [](int under) { return int(std::lround(0.25 * 64 + under * 0.75)); };
    // The frame adds 16 to three quarters of what lies beneath, so blue is 16 + 36 = 52, green 40
    // and red 28. The alpha is 64 + 0.75 * 64 = 112.
    expectNear(pixelAt(bitmap.get(), 0, 120), { grey(48), grey(32), grey(16), 112 });
    // "Loading..." in white, centred: the pixels brighter than the tint lie around the middle.
    size_t minX = 320, maxX = 0, minY = 240, maxY = 0;
    // Leaves out 4 pixels on each side, so the frame cannot be taken for text. Index 2 is red,
    // which is 16 in the tint, so a value above 100 comes from the white letters.
    for (size_t y = 4; y < 236; ++y)
        for (size_t x = 4; x < 316; ++x)
            if (pixelAt(bitmap.get(), x, y)[2] > 100) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // The bounds start inverted (320 and 0), so they stay that way when no bright pixel is found.
    ASSERT_LT(minX, maxX) << "no text drawn";
    EXPECT_GT(maxX - minX, 30u);
    // The middle of the letters' bounding box is compared, with 4 pixels of leeway because the
    // visible ink need not be symmetric.
    EXPECT_NEAR((minX + maxX) / 2.0, 160, 4);
    EXPECT_NEAR((minY + maxY) / 2.0, 120, 4);
}

TEST_F(WebElement, TheLiveLayerIsCachedOnlyBelowOneUpdateASecond)
{
    auto layer = KXWebElementRenderLayer::make(web.get());
    ASSERT_TRUE(layer);
    attributes()->setRefreshRate(0.5f);
    EXPECT_TRUE(layer->willCacheRenderingInRegionForce(nullptr, false));
    // Exactly one update a second already counts as live: a cached picture would be out of date
    // too soon.
    attributes()->setRefreshRate(1);
    EXPECT_FALSE(layer->willCacheRenderingInRegionForce(nullptr, false));
    // A layer needs both the size and the web element attributes.
    EXPECT_FALSE(KXWebElementRenderLayer::make(card.get()));
    // A card is no web element, so both factories return null for it instead of a layer that could
    // not draw.
    EXPECT_FALSE(KXWebElementPreviewRenderLayer::make(card.get()));
}

} // namespace
