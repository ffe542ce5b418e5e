// The highlight of a pressed picture in the player: the image object's highlight attributes,
// the player tree that holds the highlight layer, and the tint the layer paints.
#include "NodeTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXImageObject.h"
#include "deckcore/render/KXHighlightRenderLayer.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/transition/KXTransitionRenderLayers.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ControlTint.h"

#include <cmath>

namespace {

constexpr size_t kWidth = 30, kHeight = 10;

// A picture of three bands of ten columns: opaque red, blue at half alpha, transparent.
plat::Ref<KXNewMedia> bandsMedia()
{
    auto bitmap = plat::BitmapImageRep::create(kWidth, kHeight, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            const std::array<uint8_t, 4> colour = x < 10 ? std::array<uint8_t, 4> { 255, 0, 0, 255 }
                : x < 20                                 ? std::array<uint8_t, 4> { 0, 0, 128, 128 }
                                                         : std::array<uint8_t, 4> { 0, 0, 0, 0 };
            std::copy(colour.begin(), colour.end(), p);
        }
    return KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(plat::BitmapImageFileType::PNG), "Bands.png", "png");
}

// An image object that offers no highlight: its player tree cannot be made.
class UnhighlightablePicture : public KXImageObject {
    QUOR_OBJECT(UnhighlightablePicture, KXImageObject)
public:
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override
    {
        if (protocol.conformsTo(KXHighlightAttributes::protocol())) return nullptr;
        return KXImageObject::queryQuorInterface(protocol);
    }
};

class Highlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        media = bandsMedia();
        ASSERT_TRUE(media);
        picture = KXImageObject::initWithMedia(media.get());
        ASSERT_TRUE(picture);
    }

    KXGenericRenderer* playerRenderer()
    {
        auto* visualization
            = plat::objectCast<KXGenericVisualization>(picture->queryQuorInterface(KXPlayerVisualization::protocol()));
        EXPECT_TRUE(visualization);
        if (!visualization) return nullptr;
        keptVisualization = visualization;
        keptRenderer = visualization->queryRenderer();
        return keptRenderer.get();
    }

    // The object's player tree drawn into a bitmap of its size, object space flipped.
    plat::Ref<plat::BitmapContext> drawnByPlayer()
    {
        auto bitmap = renderTestBitmap(kWidth, kHeight);
        bitmap->concatCTM({ 1, 0, 0, -1, 0, double(kHeight) });
        KXGenericRenderer* renderer = playerRenderer();
        if (!renderer) return bitmap;
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, double(kWidth), double(kHeight) }).get(), nullptr);
        return bitmap;
    }

    KXHighlightRenderLayer* highlightLayer()
    {
        return plat::objectCast<KXHighlightRenderLayer>(KXGenericVisualization::renderLayerForIdentifierForQuorObject(
            "KXHighlightRenderLayerIdentifier", picture.get())
                                                            .get());
    }

    RenderTestScreen screen;
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media;
    plat::Ref<KXImageObject> picture;
    plat::Ref<KXGenericVisualization> keptVisualization;
    plat::Ref<KXGenericRenderer> keptRenderer;
};

} // namespace

QUOR_DEFINE_CLASS(UnhighlightablePicture, "HighlightTestUnhighlightablePicture")

TEST_F(Highlight, TheFlagIsATemporaryChangeAndOnlyTheSupportIsStored)
{
    auto recorder = plat::make<NodeTestRecorder>();
    const plat::Protocol* watched[]
        = { &KXInteractiveHighlightAttribute::protocol(), &KXHighlightSupportAttribute::protocol() };
    picture->addObserverSelectorOfChangesOfAttributesWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, watched, 0);
    auto* attributes
        = plat::query<KXHighlightAttributes>(picture->queryQuorInterface(KXHighlightAttributes::protocol()));
    ASSERT_TRUE(attributes);

    // Set: will and did change temporarily; cleared: will and did restore; again: nothing.
    attributes->setHighlightedInInteractiveMode(true);
    EXPECT_TRUE(attributes->isHighlightedInInteractiveMode());
    attributes->setHighlightedInInteractiveMode(true);
    attributes->setHighlightedInInteractiveMode(false);
    attributes->setHighlightedInInteractiveMode(false);
    std::vector<uint32_t> kinds;
    for (const auto& entry : recorder->entries) kinds.push_back(entry.change);
    EXPECT_EQ(kinds,
        (std::vector<uint32_t> { KXAttributeWillChangeTemporarily, KXAttributeDidChangeTemporarily,
            KXAttributeWillRestore, KXAttributeDidRestore }));
    EXPECT_FALSE(attributes->isHighlightedInInteractiveMode());

    // The support flag is stored and read back; the highlight never is.
    EXPECT_FALSE(attributes->canBeHighlighted());
    recorder->clear();
    picture->setCanBeHighlighted(true);
    EXPECT_EQ(recorder->entries.size(), 2u);
    EXPECT_TRUE(attributes->canBeHighlighted());
    attributes->setHighlightedInInteractiveMode(true);
    plat::Value stored
        = extraDictionaryRepresentationWithCodingContext(picture->nodeData(), EXCodingContext::defaultCodingContext());
    attributes->setHighlightedInInteractiveMode(false);
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored["canBeHighlighted"], plat::Value(true));
    auto read = objectWithExtraDictionary<KXImageObjectData>(stored);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->canBeHighlighted());
    for (const auto& [key, value] : stored.asDictionary())
        EXPECT_EQ(key.find("ighlightedInInteractive"), std::string::npos) << key;
}

TEST_F(Highlight, ThePlayerTreeHoldsTheHighlightInsideTheShadowAroundTheEffect)
{
    KXGenericRenderer* renderer = playerRenderer();
    ASSERT_TRUE(renderer);
    auto* showHide = plat::objectCast<KXShowHideTransitionRenderLayer>(renderer->rootRenderLayer());
    ASSERT_TRUE(showHide);
    auto shadowLayer = KXGenericVisualization::renderLayerForIdentifierForQuorObject(
        "KXShadowAndOpacityRenderLayerIdentifier-KXPlayerVisualization", picture.get());
    auto* shadow = plat::objectCast<KXShadowAndOpacityRenderLayer>(shadowLayer.get());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(showHide->contentRenderLayer(), shadow);
    KXHighlightRenderLayer* highlight = highlightLayer();
    ASSERT_TRUE(highlight);
    EXPECT_EQ(shadow->contentRenderLayer(), highlight);
    ASSERT_EQ(highlight->renderSublayerCount(), 1u);
    EXPECT_EQ(highlight->roleOfRenderSublayerAtIndex(0), "KXEffectRenderLayerRole");
    auto effect = KXGenericVisualization::renderLayerForIdentifierForQuorObject(
        "KXEffectPlaceholderRenderLayerIdentifier", picture.get());
    EXPECT_EQ(highlight->renderSublayerAtIndex(0), effect.get());
    EXPECT_FALSE(highlight->rootFlagOfRenderSublayerAtIndex(0));
    EXPECT_TRUE(highlight->transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(0));

    // The other interfaces have no highlight layer: the editor's shadow holds the effect.
    auto* editor
        = plat::objectCast<KXGenericVisualization>(picture->queryQuorInterface(KXEditorVisualization::protocol()));
    ASSERT_TRUE(editor);
    auto* editorShadow = plat::objectCast<KXShadowAndOpacityRenderLayer>(editor->queryRenderer()->rootRenderLayer());
    ASSERT_TRUE(editorShadow);
    EXPECT_EQ(editorShadow->contentRenderLayer(), effect.get());

    // No highlight layer, no tree.
    auto other = KXUserObject::defaultObject<UnhighlightablePicture>();
    ASSERT_TRUE(other && other->initWithMediaError(media.get(), nullptr));
    auto player = plat::make<KXImageObjectPlayerVisualization>(other.get(), &KXPlayerVisualization::protocol());
    EXPECT_FALSE(player->buildRenderLayerTreeWithVisualizationOptions({}));
    EXPECT_FALSE(KXHighlightRenderLayer::make(other.get()));
}

TEST_F(Highlight, TheTintIsPaintedThroughThePicturesAlphaOnlyWhileHighlighted)
{
    // The picture drawn directly, upright as the player draws it.
    auto direct = renderTestBitmap(kWidth, kHeight);
    ASSERT_TRUE(media->image()->drawInRect(*direct, { 0, 0, double(kWidth), double(kHeight) }));
    // The bands are as meant: opaque, about half, clear.
    EXPECT_EQ(renderTestPixelAt(direct.get(), 5, 5)[3], 255);
    EXPECT_NEAR(renderTestPixelAt(direct.get(), 15, 5)[3], 128, 1);
    EXPECT_EQ(renderTestPixelAt(direct.get(), 25, 5)[3], 0);

    auto expectEqualTo = [&](plat::BitmapContext* drawn, auto expectedAt, const char* what) {
        for (size_t y = 0; y < kHeight; ++y)
            for (size_t x = 0; x < kWidth; ++x) {
                const std::array<int, 4> actual = renderTestPixelAt(drawn, x, y);
                const std::array<int, 4> expected = expectedAt(x, y);
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(actual[c], expected[c], 2)
                        << what << " at (" << x << ", " << y << ") channel " << c << ": " << actual[0] << " "
                        << actual[1] << " " << actual[2] << " " << actual[3];
            }
    };
    auto directAt = [&](size_t x, size_t y) { return renderTestPixelAt(direct.get(), x, y); };

    // Not highlighted: the picture as it is. The layer's ordinary bitmap of that drawing is kept
    // to see it become valid again.
    expectEqualTo(drawnByPlayer().get(), directAt, "before");
    KXHighlightRenderLayer* layer = highlightLayer();
    ASSERT_TRUE(layer);
    auto whole = KXRegion::regionWithRect({ 0, 0, double(kWidth), double(kHeight) });
    plat::Ref<KXRenderCache> ordinary;
    ASSERT_TRUE(layer->cacheRenderingInRegion(
        whole.get(), plat::transformIdentity(), nullptr, 1.0f, nullptr, true, true, &ordinary));
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->validness(), 1.0f);

    // Highlighted: the tint at alpha 0.5 over every pixel in proportion to its alpha (source
    // over, premultiplied): out = tint · 0.5a + pixel · (1 − 0.5a).
    picture->setHighlightedInInteractiveMode(true);
    EXPECT_EQ(ordinary->validness(), 0.0f);
    const plat::RGBA tint = plat::currentControlTintColor()->rgba();
    const double tintBGR[3] = { tint.blue, tint.green, tint.red };
    auto tintedAt = [&](size_t x, size_t y) {
        std::array<int, 4> pixel = directAt(x, y);
        const double a = pixel[3] / 255.0, cover = 0.5 * a;
        std::array<int, 4> out {};
        for (size_t c = 0; c < 3; ++c) out[c] = int(std::lround(tintBGR[c] * 255 * cover + pixel[c] * (1 - cover)));
        out[3] = int(std::lround(255 * cover + pixel[3] * (1 - cover)));
        return out;
    };
    expectEqualTo(drawnByPlayer().get(), tintedAt, "highlighted");
    // Transparent pixels stay untouched, opaque ones visibly change.
    EXPECT_EQ(renderTestPixelAt(drawnByPlayer().get(), 25, 5), (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_NE(renderTestPixelAt(drawnByPlayer().get(), 5, 5), directAt(5, 5));
    plat::Ref<KXRenderCache> tinted;
    ASSERT_TRUE(layer->cacheRenderingInRegion(
        whole.get(), plat::transformIdentity(), nullptr, 1.0f, nullptr, true, true, &tinted));
    ASSERT_TRUE(tinted);

    // Cleared: the ordinary bitmap is valid again, the tinted one never, and the drawing is the
    // picture as before.
    picture->setHighlightedInInteractiveMode(false);
    EXPECT_EQ(ordinary->validness(), 1.0f);
    EXPECT_EQ(tinted->validness(), 0.0f);
    EXPECT_EQ(tinted->persistentValidness(), 0.0f);
    expectEqualTo(drawnByPlayer().get(), directAt, "after");
}
