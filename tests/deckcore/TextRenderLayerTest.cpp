// The text render layer: the text block placed at the top, centre or bottom of the text bounds,
// cut at the bottom, the shared layout manager let go after each drawing, and a layout walk that
// ends at a line fragment that does not move on.
#include "RenderTestSupport.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/pictures/KXVectorRenderLayers.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/text/KXGenericTextRenderLayer.h"
#include "deckcore/text/KXHeadlineObject.h"
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/text/KXTextObjectVisualizations.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <optional>

namespace {

// The text bounds, the alignment and the storage a text object would answer.
class TextLayerSource : public plat::Object,
                        public virtual KXTextLayoutAttributes,
                        public virtual KXCocoaTextStorageAccessing {
    QUOR_OBJECT(TextLayerSource, plat::Object)
public:
    TextLayerSource(plat::Ref<plat::TextStorage> storage, plat::Rect bounds, int32_t alignment)
        : storage_(std::move(storage))
        , bounds_(bounds)
        , alignment_(alignment)
    {
    }
    plat::Object* queryQuorInterface(const plat::Protocol&) override { return this; }
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    plat::Rect maximumVisibleBoundsForText() override { return bounds_; }
    int32_t textBlockVerticalAlignment() override { return alignment_; }
    plat::TextStorage* cocoaTextStorage() override { return storage_.get(); }

private:
    plat::Ref<plat::TextStorage> storage_;
    plat::Rect bounds_;
    int32_t alignment_;
};
QUOR_DEFINE_CLASS(TextLayerSource, "TextLayerSource")

// Answers a fragment without glyphs from the given index on, as a layout that stalls would.
class StallingTextRenderLayer : public KXGenericTextRenderLayer {
    QUOR_OBJECT(StallingTextRenderLayer, KXGenericTextRenderLayer)
public:
    using KXGenericTextRenderLayer::KXGenericTextRenderLayer;
    uint64_t stallFrom = 0;
    int questions = 0;

protected:
    plat::Rect lineFragmentRectForGlyphAtIndex(
        plat::LayoutManager* manager, uint64_t glyphIndex, plat::Range* range) override
    {
        ++questions;
        plat::Rect rect = KXGenericTextRenderLayer::lineFragmentRectForGlyphAtIndex(manager, glyphIndex, range);
        if (glyphIndex >= stallFrom && range) *range = { glyphIndex, 0 };
        return rect;
    }
};
QUOR_DEFINE_CLASS(StallingTextRenderLayer, "StallingTextRenderLayer")

plat::Ref<plat::TextStorage> storageOf(const std::u16string& text, double size = 20)
{
    auto font = plat::Font::createWithName("DejaVuSans", size);
    return plat::TextStorage::create(text, { { plat::FontAttributeName, font } });
}

template <typename Layer = KXGenericTextRenderLayer> plat::Ref<Layer> layerOver(TextLayerSource* source)
{
    // The layer's attribute sets name a card object (which it keeps); the source answers the
    // text questions.
    auto object = renderTestObject({ 100, 100 });
    return plat::make<Layer>(object.get(), KXRenderLayerCachingPolicyDefault, nullptr, source, source);
}

plat::Ref<plat::BitmapContext> drawLayer(KXGenericTextRenderLayer* layer, plat::Size size)
{
    auto bitmap = testsupport::flippedCardBitmap(size);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    auto region = KXRegion::regionWithRect({ { 0, 0 }, size });
    layer->predrawRegionWithDelegate(region.get(), nullptr);
    return bitmap;
}

// A text object of `size` showing `text` in DejaVu Sans 20.
template <typename Object = KXTextObject> plat::Ref<Object> textObject(plat::Size size, const std::u16string& text)
{
    auto object = KXUserObject::defaultObject<Object>();
    object->setQuorHeightSetByUser(true);
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size);
    object->setQuorAttributedStringValue(*storageOf(text));
    return object;
}

template <typename Visualization>
plat::Ref<Visualization> visualizationOf(KXNode* object, const plat::Protocol& interface)
{
    return plat::Ref<Visualization>(plat::objectCast<Visualization>(object->queryQuorInterface(interface)));
}

// The first and last rows (from the top) holding ink, if any.
std::optional<std::pair<size_t, size_t>> inkedRows(plat::BitmapContext* bitmap)
{
    std::optional<std::pair<size_t, size_t>> rows;
    for (size_t y = 0; y < bitmap->height(); ++y)
        for (size_t x = 0; x < bitmap->width(); ++x)
            if (renderTestPixelAt(bitmap, x, y)[3] > 0) {
                if (!rows) rows = std::pair { y, y };
                rows->second = y;
                break;
            }
    return rows;
}

// The bottom of the last line fragment of `storage` laid out `width` wide by the shared manager.
double usedHeight(plat::TextStorage* storage, double width)
{
    KXLayoutManager* manager = nullptr;
    plat::TextContainer* container = nullptr;
    KXGenericTextRenderLayer::prepareForRenderingTextStorageEnclosedByRect(
        storage, { 0, 0, width, 1000 }, &manager, &container);
    const size_t glyphs = manager->numberOfGlyphs();
    const double height = glyphs ? manager->lineFragmentRectForGlyphAtIndex(glyphs - 1).maxY() : 0;
    KXGenericTextRenderLayer::didFinishRenderingTextStorage();
    return height;
}

} // namespace

TEST(TextRenderLayer, EmptyTextHasNoRegionAndDrawsNothing)
{
    auto source = plat::make<TextLayerSource>(storageOf(u""), plat::Rect { 0, 0, 100, 50 }, 0);
    auto layer = layerOver(source.get());
    EXPECT_TRUE(layer->isEmpty());
    EXPECT_FALSE(layer->requiresTransparencyLayer());
    EXPECT_TRUE(plat::rectIsEmpty(layer->calculateBoundingRegion()->boundingRect()));
    EXPECT_FALSE(inkedRows(drawLayer(layer.get(), { 100, 50 }).get()));

    // With text the region is the text bounds.
    auto filled = plat::make<TextLayerSource>(storageOf(u"a"), plat::Rect { 0, 0, 100, 50 }, 0);
    auto drawing = layerOver(filled.get());
    EXPECT_FALSE(drawing->isEmpty());
    EXPECT_TRUE(drawing->requiresTransparencyLayer());
    EXPECT_EQ(drawing->calculateBoundingRegion()->boundingRect(), (plat::Rect { 0, 0, 100, 50 }));
}

TEST(TextRenderLayer, ShortTextSitsAtTopCentreOrBottom)
{
    auto storage = storageOf(u"Ab\nCd");
    const double textHeight = usedHeight(storage.get(), 100);
    ASSERT_GT(textHeight, 20);
    ASSERT_LT(textHeight, 100);
    const double boxHeight = 200;
    struct Case {
        int32_t alignment;
        double expectedTop;
    } cases[] = {
        { 0, 0 }, { 1, (boxHeight - textHeight) / 2 }, { 2, boxHeight - textHeight },
        { 7, 0 }, // any other value is the top
    };
    std::optional<size_t> topInk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto source = plat::make<TextLayerSource>(storage, plat::Rect { 0, 0, 100, boxHeight }, c.alignment);
        auto layer = layerOver(source.get());
        KXLayoutManager* manager = nullptr;
        plat::TextContainer* container = nullptr;
        KXGenericTextRenderLayer::prepareForRenderingTextStorageEnclosedByRect(
            storage.get(), { 0, 0, 100, boxHeight }, &manager, &container);
        plat::Rect visible;
        plat::Range glyphs;
        layer->calculateLayoutInfoForTextContainer(container, { 0, 0, 100, boxHeight }, c.alignment, &visible, &glyphs);
        const uint64_t glyphCount = manager->numberOfGlyphs();
        KXGenericTextRenderLayer::didFinishRenderingTextStorage();
        EXPECT_NEAR(visible.origin.y, c.expectedTop, 1e-6);
        EXPECT_NEAR(visible.size.height, textHeight, 1e-6);
        EXPECT_EQ(glyphs, (plat::Range { 0, glyphCount }));

        // The drawing moves with the block: its first inked row lies the block's offset lower.
        auto rows = inkedRows(drawLayer(layer.get(), { 100, boxHeight }).get());
        ASSERT_TRUE(rows);
        if (!topInk) topInk = rows->first;
        EXPECT_NEAR(double(rows->first), double(*topInk) + c.expectedTop, 1.0);
    }
}

TEST(TextRenderLayer, TextEndingAtTheBottomStaysAtTheTop)
{
    auto storage = storageOf(u"Ab\nCd");
    const double textHeight = usedHeight(storage.get(), 100);
    // Within the tolerance of the bottom edge, on both sides: no room to spare.
    for (double boxHeight : { textHeight, textHeight * (1 + 0.0004), textHeight * (1 - 0.0004) }) {
        auto source = plat::make<TextLayerSource>(storage, plat::Rect { 10, 20, 100, boxHeight }, 2);
        auto layer = layerOver(source.get());
        plat::TextContainer* container = nullptr;
        KXGenericTextRenderLayer::prepareForRenderingTextStorageEnclosedByRect(
            storage.get(), { 10, 20, 100, boxHeight }, nullptr, &container);
        plat::Rect visible;
        plat::Range glyphs;
        layer->calculateLayoutInfoForTextContainer(container, { 10, 20, 100, boxHeight }, 2, &visible, &glyphs);
        KXGenericTextRenderLayer::didFinishRenderingTextStorage();
        EXPECT_EQ(visible.origin.y, 20) << boxHeight;
        EXPECT_EQ(visible.origin.x, 10) << boxHeight;
    }
}

TEST(TextRenderLayer, TallerTextIsCutAndItsPartlyVisibleLineClipped)
{
    auto storage = storageOf(u"One\nTwo\nThree\nFour\nFive\nSix");
    const double oneLine = usedHeight(storageOf(u"One").get(), 100);
    // Room for one and a half lines; bottom alignment is ignored once the text does not fit.
    const double boxHeight = oneLine * 1.5;
    auto source = plat::make<TextLayerSource>(storage, plat::Rect { 0, 0, 100, boxHeight }, 2);
    auto layer = layerOver(source.get());
    KXLayoutManager* manager = nullptr;
    plat::TextContainer* container = nullptr;
    KXGenericTextRenderLayer::prepareForRenderingTextStorageEnclosedByRect(
        storage.get(), { 0, 0, 100, boxHeight }, &manager, &container);
    plat::Rect visible;
    plat::Range glyphs;
    layer->calculateLayoutInfoForTextContainer(container, { 0, 0, 100, boxHeight }, 2, &visible, &glyphs);
    plat::Range secondLine;
    manager->lineFragmentRectForGlyphAtIndex(4, &secondLine);
    KXGenericTextRenderLayer::didFinishRenderingTextStorage();
    EXPECT_EQ(visible.origin.y, 0);
    EXPECT_NEAR(visible.size.height, boxHeight, 1e-9);
    // The line running past the bottom is included; the ones after it are not.
    EXPECT_EQ(glyphs, (plat::Range { 0, secondLine.location + secondLine.length }));

    // Drawn into a taller bitmap, nothing lands below the bounds, yet the cut line shows.
    auto bitmap = drawLayer(layer.get(), { 100, boxHeight * 3 });
    auto rows = inkedRows(bitmap.get());
    ASSERT_TRUE(rows);
    EXPECT_LE(double(rows->second), std::ceil(boxHeight));
    EXPECT_GT(double(rows->second), oneLine);
}

TEST(TextRenderLayer, SharedManagerIsLetGoAfterEachDrawing)
{
    auto storage = storageOf(u"Shared");
    auto source = plat::make<TextLayerSource>(storage, plat::Rect { 0, 0, 100, 50 }, 0);
    auto layer = layerOver(source.get());
    KXLayoutManager* shared = KXGenericTextRenderLayer::sharedRenderingLayoutManager();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, KXGenericTextRenderLayer::sharedRenderingLayoutManager());
    ASSERT_TRUE(inkedRows(drawLayer(layer.get(), { 100, 50 }).get()));
    EXPECT_EQ(shared->textStorage(), nullptr);
    EXPECT_TRUE(storage->layoutManagers().empty());
    // A text bounds without room draws nothing and also lets go.
    auto flat = plat::make<TextLayerSource>(storage, plat::Rect { 0, 0, 0, 50 }, 0);
    EXPECT_FALSE(inkedRows(drawLayer(layerOver(flat.get()).get(), { 100, 50 }).get()));
    EXPECT_EQ(shared->textStorage(), nullptr);
}

TEST(TextRenderLayer, FragmentThatDoesNotMoveOnEndsTheWalk)
{
    auto storage = storageOf(u"One\nTwo\nThree");
    auto source = plat::make<TextLayerSource>(storage, plat::Rect { 0, 0, 100, 300 }, 0);
    for (uint64_t stallFrom : { uint64_t(0), uint64_t(4) }) {
        SCOPED_TRACE(stallFrom);
        auto layer = layerOver<StallingTextRenderLayer>(source.get());
        layer->stallFrom = stallFrom;
        plat::TextContainer* container = nullptr;
        KXGenericTextRenderLayer::prepareForRenderingTextStorageEnclosedByRect(
            storage.get(), { 0, 0, 100, 300 }, nullptr, &container);
        plat::Rect visible;
        plat::Range glyphs;
        layer->calculateLayoutInfoForTextContainer(container, { 0, 0, 100, 300 }, 1, &visible, &glyphs);
        KXGenericTextRenderLayer::didFinishRenderingTextStorage();
        // The walk asked once past what it had, and draws what it found: the first line or nothing.
        EXPECT_EQ(layer->questions, stallFrom == 0 ? 1 : 2);
        EXPECT_EQ(glyphs, (plat::Range { 0, stallFrom }));
        // Drawing ends too.
        auto rows = inkedRows(drawLayer(layer.get(), { 100, 300 }).get());
        EXPECT_EQ(rows.has_value(), stallFrom != 0);
    }
}

TEST(TextRenderLayer, TextObjectsAndHeadlinesHandOutTheirVisualizations)
{
    // The visualizations handed out are autoreleased: all of them, their renderers and layers
    // (which observe the objects) go with this pool.
    plat::AutoreleasePool pool;
    auto text = textObject({ 200, 60 }, u"Visualized");
    // The text layer needs the object's three text interfaces.
    auto layer = KXGenericTextRenderLayer::make(text.get());
    ASSERT_TRUE(layer);
    EXPECT_FALSE(KXGenericTextRenderLayer::make(renderTestObject({ 10, 10 }).get()));

    auto editor = visualizationOf<KXTextObjectVisualization>(text.get(), KXEditorVisualization::protocol());
    auto palette = visualizationOf<KXTextObjectVisualization>(text.get(), KXObjectListPaletteVisualization::protocol());
    auto player = visualizationOf<KXTextObjectVisualization>(text.get(), KXPlayerVisualization::protocol());
    auto editorHits
        = visualizationOf<KXHitTestingTextObjectVisualization>(text.get(), KXEditorHitTestingVisualization::protocol());
    auto playerHits
        = visualizationOf<KXHitTestingTextObjectVisualization>(text.get(), KXPlayerHitTestingVisualization::protocol());
    ASSERT_TRUE(editor && palette && player && editorHits && playerHits);

    // Editor and palette: the shadow-and-opacity layer (plain identifier: the palette keeps the
    // opacity) around the text layer; the player adds its show/hide layer.
    auto editorRenderer = editor->queryRenderer();
    EXPECT_TRUE(plat::objectCast<KXShadowAndOpacityRenderLayer>(editorRenderer->rootRenderLayer()));
    auto paletteRenderer = palette->queryRenderer();
    EXPECT_TRUE(plat::objectCast<KXShadowAndOpacityRenderLayer>(paletteRenderer->rootRenderLayer()));
    EXPECT_TRUE(palette->renderLayerForIdentifier("KXShadowAndOpacityRenderLayerIdentifier"));
    EXPECT_TRUE(
        plat::objectCast<KXGenericTextRenderLayer>(palette->renderLayerForIdentifier("KXTextRenderLayerIdentifier")));
    auto playerRenderer = player->queryRenderer();
    EXPECT_TRUE(plat::objectCast<KXShowHideTransitionRenderLayer>(playerRenderer->rootRenderLayer()));

    // Hit testing: no shadow-and-opacity layer; a show/hide layer of its own only in the player.
    auto editorHitsRenderer = editorHits->queryRenderer();
    KXRenderLayer* editorHitsRoot = editorHitsRenderer->rootRenderLayer();
    ASSERT_TRUE(editorHitsRoot);
    EXPECT_FALSE(plat::objectCast<KXShowHideTransitionRenderLayer>(editorHitsRoot));
    EXPECT_FALSE(plat::objectCast<KXShadowAndOpacityRenderLayer>(editorHitsRoot));
    auto playerHitsRenderer = playerHits->queryRenderer();
    EXPECT_TRUE(plat::objectCast<KXShowHideTransitionRenderLayer>(playerHitsRenderer->rootRenderLayer()));
    EXPECT_TRUE(
        playerHits->renderLayerForIdentifier("KXShowHideTransitionRenderLayerIdentifier-KXHitTestingVisualization"));

    // The editor's tree draws the text.
    auto bitmap = testsupport::flippedCardBitmap({ 200, 60 });
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        editorRenderer->rootRenderLayer()->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, 200, 60 }).get(), nullptr);
    }
    EXPECT_TRUE(inkedRows(bitmap.get()));

    // A headline is vector art: its glyph path through the generic vector layer; it hit-tests as
    // a text object.
    auto headline = textObject<KXHeadlineObject>({ 200, 60 }, u"Head");
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(0, 0.6, 0, 1));
    headline->setQuorBackgroundGraphicsCopyObject(fill.get(), false);
    auto vector = visualizationOf<KXHeadlineObjectVisualization>(headline.get(), KXPlayerVisualization::protocol());
    ASSERT_TRUE(vector);
    auto vectorRenderer = vector->queryRenderer();
    ASSERT_TRUE(vectorRenderer->rootRenderLayer());
    EXPECT_TRUE(plat::objectCast<KXGenericVectorRenderLayer>(
        vector->renderLayerForIdentifier("KXVectorRenderLayerIdentifier")));
    EXPECT_TRUE(visualizationOf<KXHitTestingTextObjectVisualization>(
        headline.get(), KXEditorHitTestingVisualization::protocol()));
    auto drawn = testsupport::flippedCardBitmap({ 200, 60 });
    {
        plat::CurrentGraphicsContextScope scope(drawn.get());
        vectorRenderer->rootRenderLayer()->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, 200, 60 }).get(), nullptr);
    }
    // Green glyphs.
    size_t green = 0;
    for (size_t y = 0; y < 60; ++y)
        for (size_t x = 0; x < 200; ++x) {
            auto p = renderTestPixelAt(drawn.get(), x, y);
            green += p[3] > 200 && p[1] > 120 && p[0] < 60 && p[2] < 60;
        }
    EXPECT_GT(green, 20u);
}
