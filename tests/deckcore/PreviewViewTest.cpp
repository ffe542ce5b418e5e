// Preview views: the images their makers draw (previews, drag images, thumbnails), their sizes
// and offsets, the card preview's frame around a card, and the interfaces the subclasses draw.
#include "ImageTestSupport.h"
#include "RenderTestSupport.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXCardPreviewView.h"
#include "deckcore/render/KXObjectListPalettePreviewView.h"
#include "deckcore/render/KXUserObjectInEditorPreviewView.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

using Preview = KXUserObjectInPlayerPreviewView;

// A stack with one 640 × 480 card to put shapes on.
struct PreviewScene {
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();

    PreviewScene()
    {
        stack->setQuorCardSize({ 640, 480 });
        stack->addChild(card.get());
    }

    // A filled shape without stroke whose path is `rect`.
    KXVectorGraphicsObject* shape(Rect rect, std::array<double, 3> rgb = { 0.2, 0.4, 0.6 })
    {
        auto made = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            BezierPath::bezierPathWithRect(Rect({ 0, 0 }, rect.size)).get(), rect.origin);
        made->setStrokeColor(nullptr);
        auto fill = make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(Color::createDeviceRGB(rgb[0], rgb[1], rgb[2], 1));
        made->setBackgroundGraphics(fill.get());
        card->addChild(made.get());
        return made.get();
    }
    // A shape whose preview is exactly `drawn` (the whole points around its drawn bounds, which
    // take in the edge's antialiasing): the path is corrected until it is.
    KXVectorGraphicsObject* shapeDrawing(Rect drawn, std::array<double, 3> rgb = { 0.2, 0.4, 0.6 })
    {
        Rect path = drawn;
        for (int attempt = 0;; ++attempt) {
            KXVectorGraphicsObject* made = shape(path, rgb);
            const Rect measured = rectIntegral(drawnBounds(made));
            if (measured == drawn || attempt == 4) return made;
            card->removeChild(made);
            path = { path.origin.x + (drawn.origin.x - measured.origin.x),
                path.origin.y + (drawn.origin.y - measured.origin.y),
                path.size.width - (measured.size.width - drawn.size.width),
                path.size.height - (measured.size.height - drawn.size.height) };
        }
    }
    static Rect drawnBounds(KXNode* object)
    {
        auto view = Preview::create({});
        view->addUserObject(object);
        return view->renderersBoundingRect();
    }
};

// The image drawn into a native bitmap of its size.
Ref<BitmapContext> bitmapOf(const PlatformImage& image)
{
    auto bitmap = renderTestBitmap(size_t(std::ceil(image.size().width)), size_t(std::ceil(image.size().height)));
    image.drawInRect(*bitmap, Rect({ 0, 0 }, image.size()));
    return bitmap;
}

// The rectangle (image space, origin at the lower left) of the pixels with alpha above 128.
Rect opaqueBounds(BitmapContext* bitmap)
{
    long minX = LONG_MAX, minY = LONG_MAX, maxX = -1, maxY = -1;
    for (size_t y = 0; y < bitmap->height(); ++y)
        for (size_t x = 0; x < bitmap->width(); ++x)
            if (renderTestPixelAtPoint(bitmap, x, y)[3] > 128) {
                minX = std::min(minX, long(x));
                maxX = std::max(maxX, long(x));
                minY = std::min(minY, long(y));
                maxY = std::max(maxY, long(y));
            }
    if (maxX < 0) return {};
    return { double(minX), double(minY), double(maxX - minX + 1), double(maxY - minY + 1) };
}

} // namespace

TEST(PreviewViewImages, ObjectsDrawInStackingOrderWhateverOrderTheyAreGivenIn)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    // Two overlapping shapes: the later one in the card (red) covers the earlier (blue).
    KXNode* below = scene.shape({ 10, 10, 40, 40 }, { 0, 0, 1 });
    KXNode* above = scene.shape({ 30, 30, 40, 40 }, { 1, 0, 0 });
    Point origin;
    auto inOrder = Preview::previewImageForObjectsRenderingOrigin({ Ref<KXNode>(below), Ref<KXNode>(above) }, &origin);
    auto reversed = KXUserObjectPreviewView::previewImageForObjects<Preview>(
        { Ref<KXNode>(above), Ref<KXNode>(below) }, false, false, nullptr);
    ASSERT_TRUE(inOrder && reversed);
    ASSERT_EQ(inOrder->size(), reversed->size());
    auto a = bitmapOf(*inOrder), b = bitmapOf(*reversed);
    // The overlap, at card (40, 40), is red in both.
    const size_t x = size_t(40 - origin.x), row = size_t(40 - origin.y);
    EXPECT_EQ(renderTestPixelAt(a.get(), x, row), (std::array<int, 4> { 0, 0, 255, 255 }));
    EXPECT_EQ(renderTestPixelAt(b.get(), x, row), (std::array<int, 4> { 0, 0, 255, 255 }));
    EXPECT_EQ(std::memcmp(a->data(), b->data(), a->bytesPerRow() * a->height()), 0);

    // Given as sorted, the order given wins: blue over red.
    auto asGiven
        = KXUserObjectPreviewView::previewImageForSortedObjects<Preview>({ Ref<KXNode>(above), Ref<KXNode>(below) });
    ASSERT_TRUE(asGiven);
    EXPECT_EQ(renderTestPixelAt(bitmapOf(*asGiven).get(), x, row), (std::array<int, 4> { 255, 0, 0, 255 }));
}

TEST(PreviewViewImages, TheRenderingOriginIsTheWholePointBelowTheDrawnBounds)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    KXNode* shape = scene.shape({ 10, 20.2, 30, 20 });
    const Rect drawn = PreviewScene::drawnBounds(shape);
    Point origin { -1, -1 };
    ASSERT_TRUE(Preview::previewImageForObjectsRenderingOrigin({ Ref<KXNode>(shape) }, &origin));
    EXPECT_EQ(origin, Point(std::floor(drawn.origin.x), std::floor(drawn.origin.y)));
    // The one-object form gives the same image size as the size question.
    auto one = KXUserObjectPreviewView::previewImageForObject<Preview>(shape);
    ASSERT_TRUE(one);
    Point offset { -1, -1 };
    EXPECT_EQ(KXUserObjectPreviewView::sizeOfPreviewImageForObject<Preview>(shape, &offset), one->size());
    EXPECT_EQ(KXUserObjectPreviewView::sizeOfPreviewImageForObject<Preview>(shape), one->size());
    // The offset from the frame: the drawn bounds' left edge, and how far their bottom lies
    // below the frame's.
    const Rect frame = rectIntegral(Rect(10, 20.2, 30, 20));
    const Rect R = rectIntegral(drawn);
    EXPECT_EQ(
        offset, Point(R.origin.x - frame.origin.x, frame.origin.y + frame.size.height - R.origin.y - R.size.height));

    // Nothing drawn, nothing to make: no objects, or the base view that asks no interface.
    Point untouched { 5, 5 };
    EXPECT_FALSE(Preview::previewImageForObjectsRenderingOrigin({}, &untouched));
    EXPECT_EQ(untouched, Point(0, 0));
    EXPECT_FALSE(KXUserObjectPreviewView::previewImageForObject<KXUserObjectPreviewView>(shape));
    EXPECT_EQ(KXUserObjectPreviewView::sizeOfPreviewImageForObject<KXUserObjectPreviewView>(shape, &offset), Size());
    EXPECT_FALSE(KXUserObjectPreviewView::previewImageForObject<Preview>(nullptr));
}

TEST(PreviewViewImages, ThumbnailsScaleDownIntoTheirSizeAndNeverUp)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    struct Case {
        Size preview, max, expected;
    };
    const Case cases[] = {
        { { 360, 90 }, { 180, 180 }, { 180, 45 } }, { { 90, 360 }, { 180, 180 }, { 45, 180 } },
        { { 100, 50 }, { 180, 180 }, { 100, 50 } }, { { 100, 50 }, { 0, 180 }, { 0, 0 } }, // no room: no thumbnail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preview.width << " × " << c.preview.height);
        PreviewScene scene;
        KXNode* shape = scene.shapeDrawing({ 5, 5, c.preview.width, c.preview.height });
        auto preview = KXUserObjectPreviewView::previewImageForObject<Preview>(shape);
        ASSERT_TRUE(preview);
        ASSERT_EQ(preview->size(), c.preview);
        auto thumbnail = KXUserObjectPreviewView::thumbnailPreviewImageWithMaxSize<Preview>(c.max, shape);
        if (c.expected.width == 0) {
            EXPECT_FALSE(thumbnail);
            continue;
        }
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), c.expected);
    }
}

TEST(PreviewViewImages, AFixedSizeThumbnailCentresThePreviewInsideItsInset)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    KXNode* shape = scene.shapeDrawing({ 0, 0, 160, 40 });
    auto thumbnail = KXUserObjectPreviewView::thumbnailPreviewImageOfSizeForObjectBorderInset<Preview>(
        { 100, 100 }, shape, { 10, 10 });
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), Size(100, 100));
    // The 160 × 40 preview drawn 80 × 20 at (10, 40): what it paints lands there at half scale.
    auto preview = KXUserObjectPreviewView::previewImageForObject<Preview>(shape);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->size(), Size(160, 40));
    const Rect painted = opaqueBounds(bitmapOf(*preview).get());
    const Rect thumb = opaqueBounds(bitmapOf(*thumbnail).get());
    EXPECT_NEAR(thumb.origin.x, 10 + painted.origin.x / 2, 1);
    EXPECT_NEAR(thumb.origin.y, 40 + painted.origin.y / 2, 1);
    EXPECT_NEAR(thumb.size.width, painted.size.width / 2, 1);
    EXPECT_NEAR(thumb.size.height, painted.size.height / 2, 1);
    EXPECT_TRUE(rectContainsRect(Rect(10, 40, 80, 20), thumb));

    // An inset that leaves no room gives the clear canvas, not a mirrored drawing.
    auto clear = KXUserObjectPreviewView::thumbnailPreviewImageOfSizeForObjectBorderInset<Preview>(
        { 100, 100 }, shape, { 60, 60 });
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->size(), Size(100, 100));
    EXPECT_EQ(opaqueBounds(bitmapOf(*clear).get()), Rect());
    for (Size size : { Size(0, 100), Size(100, -1), Size(NAN, 100), Size(1e6, 100) })
        EXPECT_FALSE(
            KXUserObjectPreviewView::thumbnailPreviewImageOfSizeForObjectBorderInset<Preview>(size, shape, { 10, 10 }))
            << size.width << " × " << size.height;
}

TEST(PreviewViewImages, TheDragImageIsThePreviewAtHalfOpacity)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    KXNode* first = scene.shape({ 10, 10, 30, 30 }, { 1, 0, 0 });
    KXNode* second = scene.shape({ 50, 10, 30, 30 }, { 0, 1, 0 });
    const KXNode::NodeArray objects { Ref<KXNode>(first), Ref<KXNode>(second) };
    auto preview = KXUserObjectPreviewView::previewImageForSortedObjects<Preview>(objects);
    auto drag = KXUserObjectPreviewView::dragPreviewImageForSortedObjects<Preview>(objects);
    ASSERT_TRUE(preview && drag);
    ASSERT_EQ(drag->size(), preview->size());
    auto p = bitmapOf(*preview), d = bitmapOf(*drag);
    int checked = 0;
    for (size_t y = 0; y < p->height(); ++y)
        for (size_t x = 0; x < p->width(); ++x) {
            const auto full = renderTestPixelAt(p.get(), x, y), half = renderTestPixelAt(d.get(), x, y);
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(half[size_t(c)], full[size_t(c)] / 2.0, 1) << x << ", " << y;
            checked += full[3] == 255;
        }
    EXPECT_GT(checked, 1000);
    EXPECT_FALSE(KXUserObjectPreviewView::dragPreviewImageForSortedObjects<Preview>({}));
}

TEST(PreviewViewImages, ObjectsTooLargeForAnImageMakeNone)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    KXNode* huge = scene.shape({ 0, 0, 1e9, 10 });
    Point origin;
    EXPECT_FALSE(Preview::previewImageForObjectsRenderingOrigin({ Ref<KXNode>(huge) }, &origin));
    EXPECT_FALSE(KXUserObjectPreviewView::thumbnailPreviewImageWithMaxSize<Preview>({ 180, 180 }, huge));
    EXPECT_FALSE(KXUserObjectPreviewView::dragPreviewImageForSortedObjects<Preview>({ Ref<KXNode>(huge) }));
}

TEST(PreviewView, OffsetsAreTwoFloatsAnObjectFromThePoint)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    PreviewScene scene;
    auto view = Preview::create({});
    EXPECT_FALSE(view->offsetsFromPoint({ 0, 0 }));
    for (Rect rect : { Rect(10, 20, 5, 5), Rect(40, 8, 5, 5), Rect(0, 0, 5, 5) })
        view->addUserObject(scene.shape(rect));
    std::optional<Data> data = view->offsetsFromPoint({ 5, 10 });
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 24u);
    float offsets[6];
    std::memcpy(offsets, data->bytes(), sizeof(offsets));
    EXPECT_EQ(std::vector<float>(offsets, offsets + 6), (std::vector<float> { 5, 10, 35, -2, -5, -10 }));
}

TEST(PreviewView, EachSubclassDrawsThroughItsOwnInterface)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    KXNode* shape = scene.shape({ 10, 10, 30, 30 });
    for (Ref<KXUserObjectPreviewView> view : { Ref<KXUserObjectPreviewView>(Preview::create({})),
             Ref<KXUserObjectPreviewView>(KXUserObjectInEditorPreviewView::create({})),
             Ref<KXUserObjectPreviewView>(KXObjectListPalettePreviewView::create({})) }) {
        SCOPED_TRACE(view->className());
        view->addUserObject(shape);
        ASSERT_EQ(view->renderers().size(), 1u);
        EXPECT_EQ(view->renderers().front(), view->retrieveRendererFromObject(shape));
        view->removeAllUserObjects();
        EXPECT_TRUE(view->renderers().empty());
    }
    // An object without a renderer for the interface is previewed as nothing.
    auto base = KXUserObjectPreviewView::create({});
    base->addUserObject(shape);
    EXPECT_EQ(base->userObjects().size(), 1u);
    EXPECT_TRUE(base->renderers().empty());
    EXPECT_EQ(base->renderersBoundingRect(), Rect());
}

TEST(CardPreviewView, TheFrameTakesTheCardAndTheLargerOverhangOnEachSide)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    auto view = KXCardPreviewView::create({});
    view->addUserObject(scene.shape({ 100, 100, 50, 50 }));
    EXPECT_EQ(view->userObject(), scene.card.get());
    EXPECT_EQ(view->cardSize(), Size(640, 480));
    view->setFrameSize({ 10, 10 });
    EXPECT_EQ(view->frame().size, Size(640, 480));

    // Overhanging the card about 10 points on the left only: twice that wider, so the card stays
    // centred; the bounds start where the drawing does.
    view->addUserObject(scene.shape({ -10, 200, 40, 40 }));
    const Rect drawn = view->renderersBoundingRect();
    ASSERT_LT(drawn.origin.x, -9);
    ASSERT_GT(drawn.origin.y, 0);
    view->setFrameSize({});
    EXPECT_DOUBLE_EQ(view->frame().size.width, 640 - 2 * drawn.origin.x);
    EXPECT_EQ(view->frame().size.height, 480);
    view->recalculateCentering();
    EXPECT_EQ(view->bounds().origin, Point(drawn.origin.x, 0));
}

TEST(CardPreviewView, DrawsTheCardBackgroundUnderTheObjectsAndReadsBackWholePixels)
{
    plat::AutoreleasePool pool; // drained after the objects the test made
    RenderTestScreen screen;
    PreviewScene scene;
    auto fill = make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(Color::createDeviceRGB(0, 1, 0, 1));
    scene.card->setBackgroundGraphics(fill.get());
    auto view = KXCardPreviewView::create({});
    view->setShouldPreserveOrigins(true);
    view->addUserObject(scene.shape({ 100, 100, 50, 50 }, { 1, 0, 0 }));
    view->setFrameSize({});

    auto bitmap = renderTestBitmap(640, 480);
    CurrentGraphicsContextScope current(bitmap.get());
    bitmap->concatCTM({ 1, 0, 0, -1, 0, 480 }); // the view's y down
    view->drawQuartzRect(view->bounds());
    EXPECT_EQ(renderTestPixelAt(bitmap.get(), 10, 10), (std::array<int, 4> { 0, 255, 0, 255 }));
    EXPECT_EQ(renderTestPixelAt(bitmap.get(), 120, 120), (std::array<int, 4> { 0, 0, 255, 255 }));

    // Reading back (card coordinates): cut to the card, widened to whole pixels.
    Rect rect { 90.5, 90.5, 20, 20 };
    Ref<BitmapImageRep> rep = view->quorBitmapImageRepresentationForRect(&rect);
    EXPECT_EQ(rect, Rect(90, 90, 21, 21));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->pixelsWide(), 21);
    EXPECT_EQ(rep->pixelsHigh(), 21);
    // Its top row is the card's row 90 (background only), its bottom row the card's row 110,
    // where the shape begins at column 100: rows flipped would put the shape on top.
    EXPECT_EQ(
        imagetest::rgbaAt(*rep, 20, 20), imagetest::rgbaAt(*rep, 0, 0)); // card (110, 90) and (90, 110): background
    EXPECT_NE(imagetest::rgbaAt(*rep, 20, 0), imagetest::rgbaAt(*rep, 0, 0)); // card (110, 110): the shape
    Rect outside { 700, 10, 20, 20 };
    EXPECT_FALSE(view->quorBitmapImageRepresentationForRect(&outside));
    EXPECT_EQ(outside, Rect());
}
