// Picture and vector objects made with the model, saved, read back and drawn through the card's
// player visualization, with a text object over them; objects that cannot draw are left out of the
// picture.
#include "DocumentTestSupport.h"
#include "RenderTestSupport.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXGroupVisualizations.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/text/Font.h"

#include <cmath>
#include <fstream>
#include <limits>

using namespace documenttest;

namespace {

constexpr size_t kRenderSavedObjectsCardWidth = 200, kRenderSavedObjectsCardHeight = 150;

class RenderSavedObjects : public DocumentTestBase {
protected:
    // A PNG of the size: opaque `rgb` in its left `opaqueColumns`, transparent to the right.
    plat::Ref<KXNewMedia> pictureMedia(
        const std::string& name, int64_t width, int64_t height, std::array<uint8_t, 3> rgb, int64_t opaqueColumns)
    {
        auto bitmap = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace);
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
                const bool opaque = x < opaqueColumns;
                p[0] = opaque ? rgb[0] : 0, p[1] = opaque ? rgb[1] : 0, p[2] = opaque ? rgb[2] : 0;
                p[3] = opaque ? 255 : 0;
            }
        return mediaOfFile(name, bitmap->representationUsingType(plat::BitmapImageFileType::PNG));
    }
    plat::Ref<KXNewMedia> mediaOfFile(const std::string& name, const plat::Data& bytes)
    {
        const std::filesystem::path path = folder.path / name;
        std::ofstream(path, std::ios::binary) << bytes.view();
        return KXNewMedia::initWithPathName(path.string(), name);
    }

    static void place(KXNode* object, plat::Rect frame)
    {
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
        ASSERT_TRUE(geometry);
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    }

    static plat::Ref<KXVectorGraphicsObject> rectangleShape(plat::Rect rect, KXGraphics* fill)
    {
        auto path = plat::BezierPath::bezierPathWithRect({ 0, 0, rect.size.width, rect.size.height });
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), rect.origin);
        EXPECT_TRUE(shape);
        if (!shape) return nullptr;
        EXPECT_TRUE(shape->isQuorShape());
        shape->setStrokeColor(nullptr);
        shape->setBackgroundGraphics(fill);
        return shape;
    }

    static plat::Ref<KXColor> solid(double r, double g, double b)
    {
        auto colour = plat::make<KXColor>();
        colour->setClear(false);
        colour->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1));
        return colour;
    }

    KXCard* firstCard(KXDocumentStoring* document)
    {
        return plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    }

    // The card drawn through its player visualization into a card-sized bitmap whose user space
    // is flipped, so that pixel (x, row) is the card's point (x, y).
    static plat::Ref<plat::BitmapContext> drawnCard(KXCard* card)
    {
        auto* player
            = plat::objectCast<KXCardVisualization>(card->queryQuorInterface(KXPlayerVisualization::protocol()));
        EXPECT_TRUE(player);
        auto bitmap = renderTestBitmap(kRenderSavedObjectsCardWidth, kRenderSavedObjectsCardHeight);
        if (!player) return bitmap;
        // Over white, whatever the card's background leaves clear.
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ 0, 0, double(kRenderSavedObjectsCardWidth), double(kRenderSavedObjectsCardHeight) });
        bitmap->concatCTM({ 1, 0, 0, -1, 0, double(kRenderSavedObjectsCardHeight) });
        auto renderer = player->queryRenderer();
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, double(kRenderSavedObjectsCardWidth),
                                                                      double(kRenderSavedObjectsCardHeight) })
                                             .get(),
            nullptr);
        return bitmap;
    }

    // Each channel (B, G, R, A) of the pixel within `tolerance` of `expected`.
    static void expectPixel(
        plat::BitmapContext* bitmap, size_t x, size_t y, std::array<int, 4> expected, int tolerance, const char* what)
    {
        const std::array<int, 4> actual = renderTestPixelAt(bitmap, x, y);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " at (" << x << ", " << y << "): " << actual[0]
                                                           << " " << actual[1] << " " << actual[2] << " " << actual[3];
    }

    RenderTestScreen screen;
};

} // namespace

TEST_F(RenderSavedObjects, PicturesAndShapesOfAReopenedStackDrawInPlace)
{
    auto document = makeDocument();
    document->stack()->setCardSizeAsString("{200, 150}");
    KXCard* card = firstCard(document.get());
    ASSERT_TRUE(card);

    // A 40 × 40 picture, blue on its left half and transparent on its right, at opacity 0.5 with
    // a sharp shadow of opacity 0.6 moved 8 points right and 8 down.
    auto picture = KXImageObject::initWithMedia(pictureMedia("Half.png", 40, 40, { 0, 0, 255 }, 20).get());
    ASSERT_TRUE(picture);
    place(picture.get(), { 20, 20, 40, 40 });
    picture->setQuorOpacity(0.5f);
    picture->setQuorShadowEnabled(true);
    picture->setQuorShadowOffset({ 8, -8 });
    picture->setQuorShadowBlurRadius(0);
    picture->setQuorShadowOpacity(0.6f);
    card->addChild(picture.get());

    // Two overlapping shapes: a red-to-blue gradient from left to right under a green square.
    auto gradient = solid(1, 0, 0);
    gradient->setEndColor(plat::Color::createDeviceRGB(0, 0, 1, 1));
    ASSERT_TRUE(gradient->isQuorGradient());
    auto under = rectangleShape({ 80, 20, 80, 40 }, gradient.get());
    auto over = rectangleShape({ 140, 40, 40, 40 }, solid(0, 1, 0).get());
    card->addChild(under.get());
    card->addChild(over.get());

    // A red picture inverted by an effect of its own.
    auto inverted = KXImageObject::initWithMedia(pictureMedia("Red.png", 20, 20, { 255, 0, 0 }, 20).get());
    ASSERT_TRUE(inverted);
    place(inverted.get(), { 100, 100, 20, 20 });
    inverted->setQuorEffectNameSettings("CIColorInvert", std::nullopt);
    ASSERT_TRUE(inverted->hasEffectPerObject());
    card->addChild(inverted.get());

    const std::filesystem::path path = folder.path / "Drawn.kxstack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    plat::Ref<KXDocumentStoring> reopened = openDocument(path, &error);
    ASSERT_TRUE(reopened) << error.description();
    KXCard* read = firstCard(reopened.get());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->quorChildren().size(), 4u);
    auto* readPicture = plat::objectCast<KXImageObject>(read->quorChildAtIndex(0));
    auto* readOver = plat::objectCast<KXVectorGraphicsObject>(read->quorChildAtIndex(2));
    ASSERT_TRUE(readPicture && readOver);
    EXPECT_FLOAT_EQ(readPicture->quorOpacity(), 0.5f);
    EXPECT_TRUE(readOver->isQuorShape());
    EXPECT_EQ(readOver->bezierPath()->bounds(), (plat::Rect { 0, 0, 40, 40 }));
    EXPECT_TRUE(plat::objectCast<KXImageObject>(read->quorChildAtIndex(3))->hasEffectPerObject());

    // A text object over everything draws its line of text and hides nothing else.
    auto text = KXUserObject::defaultObject<KXTextObject>();
    text->setQuorHeightSetByUser(true);
    place(text.get(), { 0, 0, 200, 150 });
    text->setQuorAttributedStringValue(*plat::AttributedString::create(
        u"Text over the card", { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 12) } }));
    read->addChild(text.get());

    auto drawn = drawnCard(read);
    size_t glyphPixels = 0;
    for (size_t y = 0; y < 18; ++y)
        for (size_t x = 0; x < kRenderSavedObjectsCardWidth; ++x) {
            const std::array<int, 4> p = renderTestPixelAt(drawn.get(), x, y);
            glyphPixels += p[0] < 90 && p[1] < 90 && p[2] < 90;
        }
    EXPECT_GT(glyphPixels, 40u) << "the text's glyphs";
    const std::array<int, 4> white { 255, 255, 255, 255 };
    // The picture's opaque half at half opacity over white, its transparent half showing white.
    expectPixel(drawn.get(), 24, 24, { 255, 128, 128, 255 }, 2, "picture");
    expectPixel(drawn.get(), 55, 24, white, 2, "transparent part");
    // Only the opaque half casts a shadow, at 0.6 × 0.5; under the picture it shows through.
    expectPixel(drawn.get(), 44, 64, { 178, 178, 178, 255 }, 2, "shadow");
    expectPixel(drawn.get(), 55, 64, white, 2, "no shadow of the transparent part");
    expectPixel(drawn.get(), 32, 32, { 217, 89, 89, 255 }, 3, "picture over its shadow");
    // The gradient runs from red to blue; the green square lies over it.
    const std::array<int, 4> left = renderTestPixelAt(drawn.get(), 82, 30);
    const std::array<int, 4> right = renderTestPixelAt(drawn.get(), 138, 30);
    EXPECT_GT(left[2], 220);
    EXPECT_LT(left[0], 40);
    EXPECT_GT(right[0], 150);
    EXPECT_LT(right[2], 100);
    expectPixel(drawn.get(), 150, 50, { 0, 255, 0, 255 }, 0, "overlap");
    expectPixel(drawn.get(), 170, 70, { 0, 255, 0, 255 }, 0, "square");
    expectPixel(drawn.get(), 170, 30, white, 0, "beside the shapes");
    // Red inverted is cyan.
    expectPixel(drawn.get(), 110, 110, { 255, 255, 0, 255 }, 2, "inverted picture");
    expectPixel(drawn.get(), 125, 110, white, 0, "beside the inverted picture");
}

TEST_F(RenderSavedObjects, ObjectsThatCannotDrawAreLeftOut)
{
    // Media that holds no picture makes no image object.
    EXPECT_FALSE(
        KXImageObject::initWithMedia(mediaOfFile("Notes.txt", plat::Data(std::string_view("not a picture"))).get()));

    // Paths without extent or with numbers that are none make no vector object.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto empty = plat::BezierPath::bezierPath();
    auto point = plat::BezierPath::bezierPath();
    point->moveToPoint({ 5, 5 });
    point->lineToPoint({ 5, 5 });
    auto infinite = plat::BezierPath::bezierPath();
    infinite->moveToPoint({ 0, 0 });
    infinite->lineToPoint({ nan, 10 });
    infinite->lineToPoint({ 10, 10 });
    infinite->closePath();
    for (auto* path : { empty.get(), point.get(), infinite.get() })
        EXPECT_FALSE(KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path, { 10, 10 }));
    auto square = plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 });
    EXPECT_FALSE(KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(square.get(), { nan, 10 }));

    // On a card: an image object without a picture, and shapes whose stored paths went bad, draw
    // nothing; the square after them draws.
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setCardSizeAsString("{200, 150}");
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    auto pictureless = KXUserObject::defaultObject<KXImageObject>();
    place(pictureless.get(), { 0, 0, 50, 50 });
    card->addChild(pictureless.get());
    for (plat::BezierPath* bad : { infinite.get(), point.get() }) {
        auto shape = rectangleShape({ 0, 0, 50, 50 }, solid(1, 0, 0).get());
        shape->setStrokeColor(plat::Color::createDeviceRGB(0, 0, 0, 1).get());
        // A stored path is read into a new model, which refuses points that are not numbers.
        auto model = plat::make<KXVectorGraphics>();
        model->setBezierPath(bad);
        EXPECT_EQ(model->path() == nullptr, bad == infinite.get());
        shape->setVg(model.get());
        card->addChild(shape.get());
    }
    card->addChild(rectangleShape({ 60, 60, 10, 10 }, solid(0, 0, 1).get()).get());

    auto drawn = drawnCard(card.get());
    expectPixel(drawn.get(), 25, 25, { 255, 255, 255, 255 }, 0, "left-out objects");
    expectPixel(drawn.get(), 65, 65, { 255, 0, 0, 255 }, 0, "square");
}

TEST_F(RenderSavedObjects, AShapesChangesReachItsLayers)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setCardSizeAsString("{200, 150}");
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    // A horizontal line from (20, 30) to (70, 30).
    auto line = plat::BezierPath::bezierPath();
    line->moveToPoint({ 0, 0 });
    line->lineToPoint({ 50, 0 });
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(line.get(), { 20, 30 });
    ASSERT_TRUE(object);
    EXPECT_FALSE(object->isQuorShape());
    EXPECT_FALSE(object->queryQuorInterface(KXBackgroundAttributes::protocol()));
    object->setStrokeColor(plat::Color::createDeviceRGB(0, 0, 0, 1).get());
    card->addChild(object.get());

    auto* player = plat::objectCast<KXCardVisualization>(card->queryQuorInterface(KXPlayerVisualization::protocol()));
    ASSERT_TRUE(player);
    auto renderer = player->queryRenderer();
    KXRenderLayer* objects = renderer->rootRenderLayer()->renderSublayerAtIndex(1);
    ASSERT_TRUE(objects);
    const plat::Rect thin = objects->boundingRegion()->boundingRect();
    EXPECT_NEAR(thin.size.width, 50, 2);
    EXPECT_LE(thin.size.height, 2);

    // A wider stroke reaches further.
    object->setLineWidth(10);
    const plat::Rect wide = objects->boundingRegion()->boundingRect();
    EXPECT_GE(wide.size.height, 10);
    EXPECT_NEAR(wide.origin.y, 25, 1);

    // A closed path makes a shape with a fill, whose bounds follow the new path stroked as
    // wide as before.
    object->vg()->setQuorBezierPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 80, 60 }).get());
    EXPECT_TRUE(object->isQuorShape());
    EXPECT_TRUE(object->queryQuorInterface(KXBackgroundAttributes::protocol()));
    EXPECT_EQ(object->lineWidth(), 10);
    const plat::Rect shape = objects->boundingRegion()->boundingRect();
    EXPECT_GE(shape.size.width, 90);
    EXPECT_LE(shape.size.width, 100);
    EXPECT_GE(shape.size.height, 70);
    EXPECT_LE(shape.size.height, 80);
}
