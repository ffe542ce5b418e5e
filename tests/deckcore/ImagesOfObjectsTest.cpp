// Stacks, cards and card objects turned into pictures: where the renderer's drawing lands in the
// picture, the export pictures and silhouettes, what is changed for a moment and put back, and
// how a card about to be exported waits for its movies and web elements (on a virtual clock).
#include "DocumentTestSupport.h"
#include "RenderTestSupport.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/render/KXUserObjectImageProvider.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace documenttest;
using Extensions = KXUserObjectVisualExtensions;

namespace {

// MARK: Objects that draw what a test says

// Draws with `paint` and reports `bounds` (an empty rectangle: no drawing at all).
class PaintedLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(PaintedLayer, KXGenericRenderLayer)
public:
    PaintedLayer(plat::Object* object, plat::Rect bounds, std::function<void(plat::GraphicsContext*)> paint)
        : KXGenericRenderLayer(object, KXRenderLayerCachingPolicyNeverCache)
        , bounds_(bounds)
        , paint_(std::move(paint))
    {
    }
    plat::Ref<KXRegion> calculateBoundingRegion() override
    {
        return bounds_.isEmpty() ? KXRegion::region() : KXRegion::regionWithRect(bounds_);
    }
    void predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override
    {
        if (plat::GraphicsContext* context = plat::currentGraphicsContext(); context && paint_) paint_(context);
    }

private:
    plat::Rect bounds_;
    std::function<void(plat::GraphicsContext*)> paint_;
};

// A card object whose plain and player visualizations are one PaintedLayer.
class PaintedObject : public KXConcreteCardObject {
    QUOR_OBJECT(PaintedObject, KXConcreteCardObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        for (const plat::Protocol* drawn : { &KXVisualization::protocol(), &KXPlayerVisualization::protocol() }) {
            if (!interface.isEqual(*drawn)) continue;
            auto visualization = plat::make<RenderTestVisualization>(this, drawn);
            visualization->tree = [this](const plat::Value&) -> plat::Ref<KXRenderLayer> {
                return plat::make<PaintedLayer>(this, bounds, paint);
            };
            return plat::autoreleased(std::move(visualization));
        }
        return KXConcreteCardObject::queryNewQuorInterface(interface);
    }

    plat::Rect bounds;
    std::function<void(plat::GraphicsContext*)> paint;
};

plat::Ref<PaintedObject> paintedObject(
    plat::Rect bounds, std::function<void(plat::GraphicsContext*)> paint, plat::Point origin = { 0, 0 })
{
    auto object = KXUserObject::defaultObject<PaintedObject>();
    object->bounds = bounds;
    object->paint = std::move(paint);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(bounds.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    return object;
}

void fill(plat::GraphicsContext* context, plat::Rect rect, double r, double g, double b, double a = 1)
{
    context->setRGBFillColor(r, g, b, a);
    context->fillRect(rect);
}

// (A, R, G, B) of a picture's pixel counted from its top-left corner; the pictures made here
// hold one bitmap, premultiplied with alpha first.
std::array<int, 4> pixelOf(plat::PlatformImage* image, size_t x, size_t y)
{
    EXPECT_EQ(image->representations().size(), 1u);
    auto* rep = plat::objectCast<plat::BitmapImageRep>(image->representations().front().get());
    EXPECT_TRUE(rep);
    if (!rep || int64_t(x) >= rep->pixelsWide() || int64_t(y) >= rep->pixelsHigh()) return { -1, -1, -1, -1 };
    const uint8_t* p = rep->bitmapData() + y * size_t(rep->bytesPerRow()) + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

constexpr std::array<int, 4> kTransparent { 0, 0, 0, 0 };
constexpr std::array<int, 4> kImagesOfObjectsRed { 255, 255, 0, 0 };
constexpr std::array<int, 4> kImagesOfObjectsBlue { 255, 0, 0, 255 };
// The silhouette colour (0.61, 0.76, 0.91) at full alpha, as bytes.
constexpr std::array<int, 4> kShape { 255, 156, 194, 232 };

bool allTransparent(plat::PlatformImage* image)
{
    auto* rep = plat::objectCast<plat::BitmapImageRep>(image->representations().front().get());
    for (int64_t y = 0; y < rep->pixelsHigh(); ++y)
        for (int64_t x = 0; x < rep->pixelsWide(); ++x)
            if (rep->bitmapData()[y * rep->bytesPerRow() + x * 4] != 0) return false;
    return true;
}

// MARK: Movies, live video and web elements that a test drives

// A movie: playing once started; shows its first frame `frameAfter` seconds later, or never.
class TestMovie : public KXConcreteCardObject,
                  public virtual KXVideoStreamAttributes,
                  public KXPlayableObjectAttributes {
    QUOR_OBJECT(TestMovie, KXConcreteCardObject)
public:
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object* requestor) override
    {
        ++starts;
        lastRequestor = requestor;
        playing = canPlay;
        if (!playing || frameAfter < 0) return;
        frameTimer = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + frameAfter }, 0,
            [this](plat::Timer*) { showFrame(); });
        plat::RunLoop::current()->addTimer(frameTimer.get(), plat::DefaultRunLoopMode);
    }
    void quorStop() override
    {
        ++stops;
        playing = false;
        if (frameTimer) frameTimer->invalidate();
    }
    void showFrame() { notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVideoFrameAttribute::protocol()); }

    double frameAfter = -1;
    bool canPlay = true;
    bool playing = false;
    int starts = 0, stops = 0;
    plat::Object* lastRequestor = nullptr;
    plat::Ref<plat::Timer> frameTimer;

protected:
    ~TestMovie() override
    {
        if (frameTimer) frameTimer->invalidate();
    }
};

class TestLiveVideo : public TestMovie, public KXLiveVideoAttributes {
    QUOR_OBJECT(TestLiveVideo, TestMovie)
};

// A web element whose page loads `loadAfter` seconds after it is made (never when negative).
class TestWebElement : public KXConcreteCardObject, public KXWebElementAttributes {
    QUOR_OBJECT(TestWebElement, KXConcreteCardObject)
public:
    plat::PlatformImage* previewImage() override { return preview.get(); }
    std::string HTMLCode() override { return {}; }
    float refreshRate() override { return 0; }
    void loadAfter(double seconds)
    {
        loadTimer = plat::Timer::make(
            plat::Date { plat::Clock::now().sinceReferenceDate + seconds }, 0, [this](plat::Timer*) {
                preview = plat::PlatformImage::create({ 4, 4 });
                notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXWebElementContentAttribute::protocol());
            });
        plat::RunLoop::current()->addTimer(loadTimer.get(), plat::DefaultRunLoopMode);
    }

    plat::Ref<plat::PlatformImage> preview;
    plat::Ref<plat::Timer> loadTimer;

protected:
    ~TestWebElement() override
    {
        if (loadTimer) loadTimer->invalidate();
    }
};

} // namespace

QUOR_DEFINE_CLASS(PaintedLayer, "ImagesTestPaintedLayer")
QUOR_DEFINE_CLASS(PaintedObject, "ImagesTestPaintedObject")
QUOR_DEFINE_CLASS(TestMovie, "ImagesTestMovie", [](plat::Class& c) {
    c.adopt(KXVideoStreamAttributes::protocol());
    c.adopt(KXPlayableObjectAttributes::protocol());
})
QUOR_DEFINE_CLASS(
    TestLiveVideo, "ImagesTestLiveVideo", [](plat::Class& c) { c.adopt(KXLiveVideoAttributes::protocol()); })
QUOR_DEFINE_CLASS(
    TestWebElement, "ImagesTestWebElement", [](plat::Class& c) { c.adopt(KXWebElementAttributes::protocol()); })

namespace {

class ImagesOfObjects : public DocumentTestBase {
protected:
    static KXCard* firstCard(KXDocumentStoring* document)
    {
        return plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    }

    static plat::Ref<KXVectorGraphicsObject> square(plat::Rect rect, double r, double g, double b)
    {
        auto path = plat::BezierPath::bezierPathWithRect({ 0, 0, rect.size.width, rect.size.height });
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), rect.origin);
        EXPECT_TRUE(shape);
        if (!shape) return nullptr;
        shape->setStrokeColor(nullptr);
        auto colour = plat::make<KXColor>();
        colour->setClear(false);
        colour->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1));
        shape->setBackgroundGraphics(colour.get());
        return shape;
    }

    // A sharp black shadow 10 points right and 10 down on the card.
    static void giveShadow(KXVectorGraphicsObject* shape)
    {
        shape->setShadow(plat::make<KXShadow>(plat::Size(10, -10), 0, plat::Color::createDeviceRGB(0, 0, 0, 1)).get());
        shape->setShadowEnabled(true);
    }

    // The virtual time a call takes.
    double secondsTaken(const std::function<void()>& call)
    {
        const double start = clock_->date().sinceReferenceDate;
        call();
        return clock_->date().sinceReferenceDate - start;
    }

    RenderTestScreen screen_;
    std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock useClock_ { clock_ };
};

} // namespace

// MARK: - Pictures by size

TEST_F(ImagesOfObjects, TheRendererBoundsLandAtTheOriginOrScaleOntoTheSizeWithoutMoving)
{
    // Blue over (−5, −5, 110, 110) with a red 10-point square at its top-left corner.
    auto object = paintedObject({ -5, -5, 110, 110 }, [](plat::GraphicsContext* context) {
        fill(context, { -5, -5, 110, 110 }, 0, 0, 1);
        fill(context, { -5, -5, 10, 10 }, 1, 0, 0);
    });

    auto natural = Extensions::imageWithVisualizationProtocol(object.get(), &KXVisualization::protocol());
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->size(), plat::Size(110, 110));
    EXPECT_EQ(pixelOf(natural.get(), 0, 0), kImagesOfObjectsRed); // the object's (−5, −5)
    EXPECT_EQ(pixelOf(natural.get(), 9, 9), kImagesOfObjectsRed);
    EXPECT_EQ(pixelOf(natural.get(), 10, 10), kImagesOfObjectsBlue);
    EXPECT_EQ(pixelOf(natural.get(), 109, 109), kImagesOfObjectsBlue);

    // Scaled by 2 with the object's (0, 0) at the origin: the red square's part below (0, 0)
    // becomes 10 pixels, and the drawing ends at 2 × 105.
    auto doubled = Extensions::imageOfSize(object.get(), { 220, 220 });
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->size(), plat::Size(220, 220));
    EXPECT_EQ(pixelOf(doubled.get(), 0, 0), kImagesOfObjectsRed);
    EXPECT_EQ(pixelOf(doubled.get(), 9, 9), kImagesOfObjectsRed);
    EXPECT_EQ(pixelOf(doubled.get(), 11, 11), kImagesOfObjectsBlue);
    EXPECT_EQ(pixelOf(doubled.get(), 208, 208), kImagesOfObjectsBlue);
    EXPECT_EQ(pixelOf(doubled.get(), 212, 212), kTransparent);

    // The interface that every user object answers serves the same pictures.
    auto* provider = plat::query<KXUserObjectImageProvider>(object.get());
    ASSERT_TRUE(provider);
    auto again = provider->imageOfSizeVisualizationProtocol({ 220, 220 }, &KXVisualization::protocol());
    ASSERT_TRUE(again);
    EXPECT_EQ(pixelOf(again.get(), 9, 9), kImagesOfObjectsRed);
    EXPECT_FALSE(provider->imageWithVisualizationProtocol(nullptr));
}

TEST_F(ImagesOfObjects, SizesThatCannotBePicturedAndObjectsThatDrawNothingGiveNoPicture)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto object = paintedObject({ 0, 0, 20, 10 }, [](plat::GraphicsContext* context) {
        fill(context, { 0, 0, 20, 10 }, 1, 0, 0);
    });
    for (plat::Size size :
        { plat::Size(nan, 10), plat::Size(inf, 10), plat::Size(-20, 10), plat::Size(1e6, 1e6), plat::Size(40000, 1) }) {
        EXPECT_FALSE(Extensions::imageOfSize(object.get(), size)) << size.width << " x " << size.height;
        EXPECT_FALSE(Extensions::shapeImageWithSize(object.get(), size)) << size.width << " x " << size.height;
    }
    EXPECT_FALSE(Extensions::shapeImageWithSize(object.get(), { 0, 10 }));

    // Empty bounds are never divided by: no picture at any size, no export picture, and a
    // silhouette with nothing in it.
    auto nothing = paintedObject({}, [](plat::GraphicsContext* context) { fill(context, { 0, 0, 5, 5 }, 1, 0, 0); });
    EXPECT_FALSE(Extensions::imageOfSize(nothing.get(), { 20, 20 }));
    EXPECT_FALSE(Extensions::imageWithVisualizationProtocol(nothing.get(), &KXVisualization::protocol()));
    EXPECT_FALSE(Extensions::image(nothing.get()));
    EXPECT_FALSE(Extensions::imageForHTML5Export(nothing.get()));
    auto silhouette = Extensions::shapeImageWithSize(nothing.get(), { 20, 20 });
    ASSERT_TRUE(silhouette);
    EXPECT_EQ(silhouette->size(), plat::Size(20, 20));
    EXPECT_TRUE(allTransparent(silhouette.get()));
}

// MARK: - Export pictures and silhouettes

TEST_F(ImagesOfObjects, TheSilhouetteIsOneColourExactlyWhereTheObjectIsOpaque)
{
    // Opaque red on the left, half-transparent red in the middle, nothing on the right.
    auto object = paintedObject({ 0, 0, 30, 10 },
        [](plat::GraphicsContext* context) {
            fill(context, { 0, 0, 10, 10 }, 1, 0, 0);
            fill(context, { 10, 0, 10, 10 }, 1, 0, 0, 0.5);
        },
        { 40, 50 });
    EXPECT_EQ(Extensions::affineFrameBoundingRectIncludingShadow(object.get()), plat::Rect(40, 50, 30, 10));
    EXPECT_EQ(Extensions::affineTransformIncludingShadowOffset(object.get()), plat::AffineTransform());

    auto silhouette = Extensions::shapeImageWithSize(object.get(), { 30, 10 });
    ASSERT_TRUE(silhouette);
    EXPECT_EQ(pixelOf(silhouette.get(), 5, 5), kShape);
    const std::array<int, 4> half = pixelOf(silhouette.get(), 15, 5);
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_NEAR(half[1], 78, 1);
    EXPECT_NEAR(half[3], 116, 1);
    EXPECT_EQ(pixelOf(silhouette.get(), 25, 5), kTransparent);

    // At another size the silhouette is the picture scaled onto it.
    auto wide = Extensions::shapeImageWithSize(object.get(), { 60, 10 });
    ASSERT_TRUE(wide);
    EXPECT_EQ(pixelOf(wide.get(), 15, 5), kShape);
    EXPECT_EQ(pixelOf(wide.get(), 55, 5), kTransparent);
}

TEST_F(ImagesOfObjects, ExportPicturesPutBackWhatTheyChangeAndLeaveNoUndoStep)
{
    auto document = makeDocument();
    KXCard* card = firstCard(document.get());
    ASSERT_TRUE(card);
    auto shape = square({ 20, 30, 40, 40 }, 1, 0, 0);
    ASSERT_TRUE(shape);
    card->addChild(shape.get());
    giveShadow(shape.get());
    shape->cardObjectData()->setOpacity(0.5f);
    shape->setHiddenInPlayer(true);
    plat::UndoManager* undo = shape->undoManager();
    ASSERT_TRUE(undo);
    undo->removeAllActions();

    // The tablet picture: without the shadow and at full opacity, at the object's own bounds.
    // (The vector layer's bounds keep a point around its drawing for antialiasing.)
    const plat::Rect bounds = Extensions::boundsForIPadExport(shape.get());
    EXPECT_TRUE(plat::rectContainsRect(bounds, { 0, 0, 40, 40 }));
    EXPECT_LT(bounds.size.width, 43);
    auto tablet = Extensions::imageForIPadExport(shape.get());
    ASSERT_TRUE(tablet);
    EXPECT_EQ(tablet->size(), bounds.size);
    EXPECT_EQ(pixelOf(tablet.get(), 20, 20), kImagesOfObjectsRed);
    EXPECT_EQ(pixelOf(tablet.get(), size_t(39 - bounds.origin.x), size_t(39 - bounds.origin.y)), kImagesOfObjectsRed);

    // The HTML5 picture: with the shadow, at half opacity, though the object is hidden.
    const plat::Rect frame = Extensions::affineFrameBoundingRectIncludingShadow(shape.get());
    EXPECT_TRUE(plat::rectContainsRect(frame, { 20, 20, 50, 50 }) || plat::rectContainsRect(frame, { 20, 30, 50, 50 }));
    EXPECT_LT(frame.size.width, 53);
    auto html = Extensions::imageForHTML5Export(shape.get());
    ASSERT_TRUE(html);
    // The picture lies on whole points: the bounds rounded outwards.
    EXPECT_EQ(html->size(), plat::rectIntegral(frame).size);
    // A corner of the square that its shadow does not reach.
    const plat::Point origin
        = plat::pointApplyTransform({ 0, 0 }, Extensions::affineTransformIncludingShadowOffset(shape.get()));
    const std::array<int, 4> inside
        = pixelOf(html.get(), size_t(origin.x) + (origin.x < 5 ? 5 : 35), size_t(origin.y) + (origin.y < 5 ? 5 : 35));
    EXPECT_NEAR(inside[0], 128, 1);
    EXPECT_NEAR(inside[1], 128, 1);
    EXPECT_EQ(inside[2], 0);

    // Everything is as before, and there is nothing to undo.
    EXPECT_FLOAT_EQ(shape->cardObjectData()->opacity(), 0.5f);
    EXPECT_TRUE(shape->isQuorShadowEnabled());
    EXPECT_TRUE(shape->isHiddenInPlayer());
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
}

TEST_F(ImagesOfObjects, TheSilhouetteLeavesTheShadowOutAndPutsItsColourBack)
{
    auto shape = square({ 20, 30, 40, 40 }, 0, 1, 0);
    ASSERT_TRUE(shape);
    giveShadow(shape.get());
    auto html = Extensions::imageForHTML5Export(shape.get());
    ASSERT_TRUE(html);
    // The corner of the picture that only the shadow reaches.
    const plat::Point origin
        = plat::pointApplyTransform({ 0, 0 }, Extensions::affineTransformIncludingShadowOffset(shape.get()));
    const bool shadowRight = origin.x < 5, shadowBelow = origin.y < 5;
    const size_t shadowX = size_t(origin.x + (shadowRight ? 45 : -5));
    const size_t shadowY = size_t(origin.y + (shadowBelow ? 45 : -5));
    EXPECT_EQ(pixelOf(html.get(), shadowX, shadowY), (std::array<int, 4> { 255, 0, 0, 0 }));

    auto silhouette = Extensions::shapeImageWithSize(shape.get(), html->size());
    ASSERT_TRUE(silhouette);
    EXPECT_EQ(pixelOf(silhouette.get(), shadowX, shadowY), kTransparent);
    EXPECT_EQ(pixelOf(silhouette.get(), size_t(origin.x) + 20, size_t(origin.y) + 20), kShape);
    ASSERT_TRUE(shape->quorShadow()->shadowColor());
    EXPECT_DOUBLE_EQ(shape->quorShadow()->shadowColor()->alpha(), 1);
}

TEST_F(ImagesOfObjects, APictureWithoutAPictureFileDrawsNothingWithoutFailing)
{
    auto pictureless = KXUserObject::defaultObject<KXImageObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(pictureless.get());
    geometry->setSize({ 50, 50 });
    for (auto picture : { Extensions::image(pictureless.get()), Extensions::imageForHTML5Export(pictureless.get()),
             Extensions::imageForIPadExport(pictureless.get()) })
        if (picture) {
            EXPECT_TRUE(allTransparent(picture.get()));
        }
    auto silhouette = Extensions::shapeImageWithSize(pictureless.get(), { 50, 50 });
    ASSERT_TRUE(silhouette);
    EXPECT_TRUE(allTransparent(silhouette.get()));
    EXPECT_EQ(Extensions::shapeRenderLayerClass(pictureless.get()), &KXGenericImageRenderLayer::classObject());

    // A picture file that cannot be decoded makes no picture object, or one that draws nothing.
    const std::filesystem::path broken = folder.path / "Broken.png";
    std::ofstream(broken, std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    auto media = KXNewMedia::initWithPathName(broken.string(), "Broken.png");
    if (auto undecodable = media ? KXImageObject::initWithMedia(media.get()) : nullptr) {
        for (auto picture :
            { Extensions::image(undecodable.get()), Extensions::imageForHTML5Export(undecodable.get()) })
            if (picture) {
                EXPECT_TRUE(allTransparent(picture.get()));
            }
    }
}

// MARK: - Cards, stacks and the export wait

TEST_F(ImagesOfObjects, CardsAndStacksArePicturedAtTheCardSize)
{
    auto document = makeDocument();
    document->stack()->setQuorCardSize({ 200, 150 });
    KXCard* card = firstCard(document.get());
    ASSERT_TRUE(card);
    card->addChild(square({ 20, 30, 40, 40 }, 0, 0, 1).get());

    for (KXUserObject* object : { static_cast<KXUserObject*>(card), static_cast<KXUserObject*>(document->stack()) }) {
        auto picture = Extensions::image(object);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size(), plat::Size(200, 150));
        EXPECT_EQ(pixelOf(picture.get(), 40, 50), kImagesOfObjectsBlue);
    }
    auto half = Extensions::imageOfSize(card, { 100, 75 });
    ASSERT_TRUE(half);
    EXPECT_EQ(pixelOf(half.get(), 20, 25), kImagesOfObjectsBlue);
    auto thumbnail = Extensions::imageForPresentationContext(card, KXThumbnailContext::presentationContext().get());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), plat::Size(200, 150));
    // In the player's contexts a card is drawn by a player card view; in others by its renderer.
    for (plat::Ref<KXPresentationContext> context :
        { plat::Ref<KXPresentationContext>(KXPlaybackContext::presentationContext()),
            plat::Ref<KXPresentationContext>(KXSlideshowContext::presentationContext()) }) {
        auto played = Extensions::imageForPresentationContext(card, context.get());
        ASSERT_TRUE(played) << context->contextIdentifier();
        EXPECT_EQ(played->size(), plat::Size(200, 150));
        EXPECT_EQ(pixelOf(played.get(), 40, 50), kImagesOfObjectsBlue);
        EXPECT_EQ(pixelOf(played.get(), 10, 10), pixelOf(thumbnail.get(), 10, 10));
    }
    EXPECT_FALSE(Extensions::imageForPlayerOfSize(card, { std::nan(""), 10 }));

    // Only cards have an HTML5 preview.
    EXPECT_FALSE(Extensions::previewForHTML5Export(plat::objectCast<KXUserObject>(card->quorChildAtIndex(0))));
}

TEST_F(ImagesOfObjects, ACardWithoutMoviesOrWebElementsIsExportedAtOnce)
{
    auto document = makeDocument();
    KXCard* card = firstCard(document.get());
    card->addChild(square({ 0, 0, 10, 10 }, 1, 0, 0).get());
    EXPECT_EQ(secondsTaken([&] { EXPECT_TRUE(Extensions::imageForExport(card)); }), 0);
}

TEST_F(ImagesOfObjects, TheExportWaitsForFirstFramesAndLoadedPagesAndStopsWhatItStarted)
{
    auto document = makeDocument();
    KXCard* card = firstCard(document.get());
    auto movie = KXUserObject::defaultObject<TestMovie>();
    movie->frameAfter = 1;
    auto web = KXUserObject::defaultObject<TestWebElement>();
    card->addChild(movie.get());
    card->addChild(web.get());
    web->loadAfter(3);

    EXPECT_NEAR(secondsTaken([&] { EXPECT_TRUE(Extensions::imageForExport(card)); }), 3, 0.11);
    EXPECT_EQ(movie->starts, 1);
    EXPECT_EQ(movie->lastRequestor, card);
    EXPECT_EQ(movie->stops, 1); // on its first frame
    EXPECT_FALSE(movie->isQuorPlaying());

    // Nothing listens any more: later frames and pages change nothing (and reach no freed
    // observer).
    movie->showFrame();
    web->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXWebElementContentAttribute::protocol());
    EXPECT_EQ(movie->stops, 1);

    // A loaded page and a movie that already plays are not waited for, and the movie keeps playing.
    movie->playing = true;
    EXPECT_EQ(secondsTaken([&] { EXPECT_TRUE(Extensions::imageForExport(card)); }), 0);
    EXPECT_EQ(movie->starts, 1);
    EXPECT_TRUE(movie->isQuorPlaying());
}

TEST_F(ImagesOfObjects, AMovieWithoutFramesEndsTheWaitAtTheDeadlineAndIsStopped)
{
    auto document = makeDocument();
    KXCard* card = firstCard(document.get());
    auto frameless = KXUserObject::defaultObject<TestMovie>();
    auto unplayable = KXUserObject::defaultObject<TestMovie>();
    unplayable->canPlay = false;
    card->addChild(frameless.get());
    card->addChild(unplayable.get());

    const double taken = secondsTaken([&] { EXPECT_TRUE(Extensions::imageForExport(card)); });
    EXPECT_GE(taken, 20);
    EXPECT_LE(taken, 20.2);
    EXPECT_EQ(frameless->starts, 1);
    EXPECT_FALSE(frameless->isQuorPlaying()); // not left playing after the deadline
    EXPECT_EQ(frameless->stops, 1);
    EXPECT_EQ(unplayable->starts, 1); // tried, not awaited
    EXPECT_EQ(unplayable->stops, 0);
}

TEST_F(ImagesOfObjects, TheHTML5PreviewLeavesLiveVideoOffAndTheExportStartsIt)
{
    auto document = makeDocument();
    KXCard* card = firstCard(document.get());
    auto camera = KXUserObject::defaultObject<TestLiveVideo>();
    camera->frameAfter = 0.5;
    card->addChild(camera.get());

    EXPECT_EQ(secondsTaken([&] { EXPECT_TRUE(Extensions::previewForHTML5Export(card)); }), 0);
    EXPECT_EQ(camera->starts, 0);

    EXPECT_NEAR(secondsTaken([&] { EXPECT_TRUE(Extensions::imageForExport(card)); }), 0.5, 0.11);
    EXPECT_EQ(camera->starts, 1);
    EXPECT_FALSE(camera->isQuorPlaying());
}
