// Drawing of text-view objects: the editor's placeholder, the player's live
// view, rotatable texts drawn glyph by glyph (at their horizontal scroll
// place), and the caches of both kinds.
#include "RenderTestSupport.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXSystemTextViewRenderLayer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"

#include <optional>

namespace {

plat::Ref<KXSystemTextView> textViewObject(plat::Size size, bool rotatable)
{
    plat::Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size);
    object->setRotatableText(rotatable);
    return object;
}

void setText(KXSystemTextView* object, const std::u16string& text)
{
    auto font = plat::Font::createWithName("DejaVuSans", 24);
    object->setQuorText(*plat::AttributedString::create(text, { { plat::FontAttributeName, font } }));
}

// The whole tree of `visualization` drawn into a flipped bitmap of the object's
// size.
plat::Ref<plat::BitmapContext> drawVisualization(KXGenericVisualization* visualization, plat::Size size)
{
    auto bitmap = testsupport::flippedCardBitmap(size);
    auto renderer = visualization->queryRenderer();
    if (!renderer || !renderer->rootRenderLayer()) return bitmap;
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    renderer->rootRenderLayer()->drawRegionWithDelegate(KXRegion::regionWithRect({ { 0, 0 }, size }).get(), nullptr);
    return bitmap;
}

plat::Ref<plat::BitmapContext> drawLayer(KXRenderLayer* layer, plat::Size size)
{
    auto bitmap = testsupport::flippedCardBitmap(size);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    layer->drawRegionWithDelegate(KXRegion::regionWithRect({ { 0, 0 }, size }).get(), nullptr);
    return bitmap;
}

// Pixels darker than light grey and not transparent: the glyphs of black text.
size_t darkPixels(plat::BitmapContext* bitmap)
{
    size_t count = 0;
    for (size_t y = 0; y < bitmap->height(); ++y)
        for (size_t x = 0; x < bitmap->width(); ++x) {
            auto p = renderTestPixelAt(bitmap, x, y);
            if (p[3] > 128 && p[0] < 100 && p[1] < 100 && p[2] < 100) ++count;
        }
    return count;
}

std::optional<size_t> firstInkedColumn(plat::BitmapContext* bitmap)
{
    for (size_t x = 0; x < bitmap->width(); ++x)
        for (size_t y = 0; y < bitmap->height(); ++y)
            if (renderTestPixelAt(bitmap, x, y)[3] > 0) return x;
    return std::nullopt;
}

} // namespace

TEST(SystemTextViewDrawing, EditorShowsThePlaceholderAndPlayerTheEmptyLiveView)
{
    // The layers the visualizations make are autoreleased: they, and their observing of the
    // object, go with this pool.
    plat::AutoreleasePool pool;
    const plat::Size size { 240, 120 };
    auto object = textViewObject(size, false);
    ASSERT_TRUE(object->systemTextView()) << "a text-view object makes its live view";
    ASSERT_TRUE(object->isEmpty());
    auto editor = plat::make<KXSystemTextViewVisualization>(object.get(), &KXEditorVisualization::protocol(), true);
    auto player = plat::make<KXSystemTextViewVisualization>(object.get(), &KXPlayerVisualization::protocol(), false);
    auto editorPicture = drawVisualization(editor.get(), size);
    auto playerPicture = drawVisualization(player.get(), size);
    // The default text "Double-click to enter text" is there only for the editor.
    EXPECT_GT(darkPixels(editorPicture.get()), 50u);
    EXPECT_EQ(darkPixels(playerPicture.get()), 0u);

    // The two never share their system-view layer.
    auto editorLayer = KXSystemTextViewRenderLayer::make(object.get(), 0, true);
    auto playerLayer = KXSystemTextViewRenderLayer::make(object.get(), 0, false);
    ASSERT_TRUE(editorLayer && playerLayer);
    EXPECT_TRUE(editorLayer->drawsPlaceholderView());
    EXPECT_NE(editorLayer->drawingSystemView(), playerLayer->drawingSystemView());
    EXPECT_EQ(playerLayer->drawingSystemTextView(), object->systemTextView());
    EXPECT_TRUE(editorLayer->drawingSystemTextView());

    // Once there is text, the editor draws the live view too.
    setText(object.get(), u"Live");
    EXPECT_EQ(editorLayer->drawingSystemTextView(), object->systemTextView());
}

TEST(SystemTextViewDrawing, RotatableTextWithoutTextDrawsNothing)
{
    const plat::Size size { 200, 80 };
    auto object = textViewObject(size, true);
    auto layer = KXSystemTextViewRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto picture = drawLayer(layer.get(), size);
    EXPECT_FALSE(firstInkedColumn(picture.get()));

    // An object of no size draws nothing either, with or without text.
    setText(object.get(), u"Text");
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 0, 0 });
    EXPECT_FALSE(firstInkedColumn(drawLayer(layer.get(), size).get()));
}

TEST(SystemTextViewDrawing, HorizontalScrollPositionMovesTheGlyphOrigin)
{
    const plat::Size size { 400, 60 };
    auto object = textViewObject(size, true);
    ASSERT_TRUE(object->systemTextView()) << "a text-view object makes its live view";
    setText(object.get(), u"Ilex");
    auto layer = KXSystemTextViewRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto atRest = firstInkedColumn(drawLayer(layer.get(), size).get());
    ASSERT_TRUE(atRest);
    EXPECT_LT(*atRest, 40u);

    object->setHorizontalScrollPosition(0.25);
    auto moved = firstInkedColumn(drawLayer(layer.get(), size).get());
    ASSERT_TRUE(moved);
    const double width = object->systemTextView()->bounds().size.width;
    // The origin at 0.75 of the text view's width; the first ink lies just after
    // it.
    EXPECT_GE(double(*moved), 0.75 * width - 1);
    EXPECT_LE(double(*moved), 0.75 * width + double(*atRest) + 1);
}

TEST(SystemTextViewDrawing, CachesOfTheTwoKinds)
{
    RenderTestScreen screen({ 0, 0, 200, 100 });
    auto rotatable = textViewObject({ 120, 40 }, true);
    setText(rotatable.get(), u"Turn");
    auto view = textViewObject({ 120, 40 }, false);
    auto rotatableLayer = KXSystemTextViewRenderLayer::make(rotatable.get());
    auto viewLayer = KXSystemTextViewRenderLayer::make(view.get());
    ASSERT_TRUE(rotatableLayer && viewLayer);
    auto region = KXRegion::regionWithRect({ 0, 0, 120, 40 });
    const plat::AffineTransform turned = plat::transformMakeRotation(1.5707963267948966);

    struct Answer {
        float validness = 0;
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator;
        bool scaling = false, skewing = false, rotation = false, aligning = false;
    };
    auto ask = [&](KXRenderLayer* layer, const KXTransformationIntent* intent) {
        Answer a;
        layer->getRenderCacheValidness(
            &a.validness, &a.evaluator, &a.scaling, &a.skewing, &a.rotation, &a.aligning, region.get(), turned, intent);
        return a;
    };

    // A rotatable text keeps its cache under zoom, turns and offsets, as text
    // objects do.
    Answer text = ask(rotatableLayer.get(), nullptr);
    EXPECT_EQ(text.validness, 1.0f);
    EXPECT_TRUE(text.scaling && text.skewing && text.rotation && text.aligning);
    ASSERT_TRUE(text.evaluator);
    EXPECT_FALSE(plat::objectCast<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>(text.evaluator.get()));
    // While it is being turned continuously the cache stays unrotated.
    KXTransformationIntent turning;
    turning.rotation = 3;
    EXPECT_FALSE(ask(rotatableLayer.get(), &turning).rotation);

    // A text view's cache is valid only under integral scaling.
    Answer live = ask(viewLayer.get(), nullptr);
    EXPECT_TRUE(live.scaling);
    EXPECT_FALSE(live.skewing || live.rotation || live.aligning);
    ASSERT_TRUE(plat::objectCast<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>(live.evaluator.get()));

    // Forced without a place for the result: yes, and nothing made.
    EXPECT_TRUE(rotatableLayer->cacheRenderingInRegion(
        region.get(), plat::transformIdentity(), nullptr, 0, nullptr, true, false, nullptr));
    // A cache larger than the limit (1.21 × the 200 × 100 screen) is refused
    // unless forced.
    auto large = KXRegion::regionWithRect({ 0, 0, 120, 40 });
    const plat::AffineTransform enlarged = plat::transformMakeScale(6, 6);
    plat::Ref<KXRenderCache> cache;
    for (KXRenderLayer* layer : { (KXRenderLayer*)rotatableLayer.get(), (KXRenderLayer*)viewLayer.get() }) {
        cache = nullptr;
        EXPECT_FALSE(layer->cacheRenderingInRegion(large.get(), enlarged, nullptr, 0, nullptr, false, false, &cache));
        EXPECT_FALSE(cache);
        EXPECT_TRUE(layer->cacheRenderingInRegion(
            region.get(), plat::transformIdentity(), nullptr, 0, nullptr, false, false, &cache));
        EXPECT_TRUE(cache);
    }
}

namespace {

// Two paragraphs in two faces, with an underline, long enough to wrap in the sizes below.
plat::Ref<plat::AttributedString> wrappingText(const std::string& tail = {})
{
    auto text = plat::MutableAttributedString::create();
    text->appendAttributedString(*plat::AttributedString::createWithUTF8("Words that wrap over several lines\n",
        { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 14) } }));
    text->appendAttributedString(*plat::AttributedString::createWithUTF8("and a serif paragraph" + tail,
        { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSerif", 18) },
            { plat::UnderlineStyleAttributeName, plat::Value(int64_t(1)) } }));
    return text;
}

// The rotatable text's layer drawn into a card-sized bitmap under `transform`.
plat::Ref<plat::BitmapContext> drawLayerUnder(
    KXRenderLayer* layer, plat::Size size, const plat::AffineTransform& transform)
{
    auto bitmap = testsupport::flippedCardBitmap({ 320, 240 });
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    bitmap->concatCTM(transform);
    layer->drawRegionWithDelegate(KXRegion::regionWithRect({ { 0, 0 }, size }).get(), nullptr);
    return bitmap;
}

} // namespace

// A rotatable text draws from a layout of its own until its live view is made, and that drawing
// is the live view's, pixel for pixel, at whole and fractional sizes, turned and zoomed.
TEST(SystemTextViewDrawing, RotatableTextDrawsWithoutItsLiveViewAsWithIt)
{
    const plat::AffineTransform turned
        = plat::transformConcat(plat::transformMakeRotation(0.26), plat::transformMakeTranslation(60.5, 20.25));
    const struct {
        plat::Size size;
        plat::AffineTransform transform;
    } cases[] = {
        { { 150, 120 }, plat::transformMakeTranslation(10, 10) },
        { { 143.6, 97.3 }, plat::transformMakeTranslation(10.5, 3.25) },
        { { 143.6, 97.3 }, turned },
        { { 90.2, 40.7 }, plat::transformMakeScale(2.5, 2.5) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " × " << c.size.height);
        auto drawn = textViewObject(c.size, true);
        auto live = textViewObject(c.size, true);
        drawn->setQuorText(*wrappingText());
        live->setQuorText(*wrappingText());
        ASSERT_TRUE(live->systemTextView());
        auto drawnLayer = KXSystemTextViewRenderLayer::make(drawn.get());
        auto liveLayer = KXSystemTextViewRenderLayer::make(live.get());
        ASSERT_TRUE(drawnLayer && liveLayer);
        auto ours = drawLayerUnder(drawnLayer.get(), c.size, c.transform);
        auto theirs = drawLayerUnder(liveLayer.get(), c.size, c.transform);
        EXPECT_FALSE(drawn->hasLiveSystemView()) << "drawing makes no live view";
        EXPECT_GT(darkPixels(theirs.get()), 100u);
        EXPECT_EQ(testsupport::largestDifference(ours.get(), theirs.get()), 0);

        // Drawn again after a change of the text and of the size: the layout follows both.
        for (KXSystemTextView* object : { drawn.get(), live.get() }) {
            object->setQuorText(*wrappingText(" that grew longer"));
            plat::query<KXMutableGeometryAttributes>(object)->setSize({ c.size.width + 31.5, c.size.height });
        }
        const plat::Size grown { c.size.width + 31.5, c.size.height };
        EXPECT_EQ(testsupport::largestDifference(drawLayerUnder(drawnLayer.get(), grown, c.transform).get(),
                      drawLayerUnder(liveLayer.get(), grown, c.transform).get()),
            0);
        EXPECT_FALSE(drawn->hasLiveSystemView());
    }
}

// Once something needs the live view (editing, selecting, scrolling) the text draws from it, and
// the picture does not change.
TEST(SystemTextViewDrawing, RotatableTextDrawsFromItsLiveViewOnceMade)
{
    const plat::Size size { 143.6, 97.3 };
    auto object = textViewObject(size, true);
    object->setQuorText(*wrappingText());
    auto layer = KXSystemTextViewRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto before = drawLayerUnder(layer.get(), size, plat::transformMakeTranslation(5, 5));
    ASSERT_FALSE(object->hasLiveSystemView());
    EXPECT_TRUE(object->drawingLayout());

    object->setSelectedRange({ 2, 3 });
    ASSERT_TRUE(object->hasLiveSystemView());
    EXPECT_FALSE(object->drawingLayout()) << "the live view's own layout is the one drawn";
    EXPECT_EQ(testsupport::largestDifference(
                  before.get(), drawLayerUnder(layer.get(), size, plat::transformMakeTranslation(5, 5)).get()),
        0);
    // A new text goes into the live view, and draws as a text that never had one.
    object->setQuorText(*wrappingText(" that grew longer"));
    auto fresh = textViewObject(size, true);
    fresh->setQuorText(*wrappingText(" that grew longer"));
    auto freshLayer = KXSystemTextViewRenderLayer::make(fresh.get());
    auto after = drawLayerUnder(layer.get(), size, plat::transformMakeTranslation(5, 5));
    EXPECT_NE(testsupport::largestDifference(before.get(), after.get()), 0);
    EXPECT_EQ(testsupport::largestDifference(
                  after.get(), drawLayerUnder(freshLayer.get(), size, plat::transformMakeTranslation(5, 5)).get()),
        0);
}
