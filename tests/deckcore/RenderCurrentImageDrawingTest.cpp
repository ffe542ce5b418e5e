// The off-screen drawing of a picture object as it currently looks: sizes, orientation and the
// renderings' failures.
#include "RenderTestSupport.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/pictures/KXCurrentImageDrawing.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>

namespace {

// Fills its frame blue, and the quarter of it with the smallest x and y red: any turn or mirror
// of the drawing shows.
class QuarterLayer : public RenderTestLayer {
    QUOR_OBJECT(QuarterLayer, RenderTestLayer)
public:
    using RenderTestLayer::RenderTestLayer;
    void predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        plat::Rect f = frame;
        context->setRGBFillColor(0, 0, 1, 1);
        context->fillRect(f);
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect({ f.origin.x, f.origin.y, f.size.width / 2, f.size.height / 2 });
    }
    plat::Ref<KXRegion> calculateBoundingRegion() override { return KXRegion::regionWithRect(frame); }
};

// A picture object of 100 × 50 points showing a 200 × 100-pixel picture over all of it; its
// drawing is one quarter layer over `drawn`.
class DrawingTestPicture : public KXConcreteCardObject, public KXImageObjectAttributes {
    QUOR_OBJECT(DrawingTestPicture, KXConcreteCardObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
    bool hasQuorImage() override { return picture != nullptr; }
    plat::PlatformImage* image() override { return picture.get(); }
    bool isEnabledCacheImage() override { return cacheImage; }
    plat::Rect relativeImageRect() override { return relative; }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (&interface != &KXVisualization::protocol()) return KXConcreteCardObject::queryNewQuorInterface(interface);
        auto visualization = plat::make<RenderTestVisualization>(this, &KXVisualization::protocol());
        plat::Rect frame = drawn;
        visualization->tree = [this, frame](const plat::Value&) -> plat::Ref<KXRenderLayer> {
            if (plat::rectIsEmpty(frame)) return nullptr;
            auto layer = plat::make<QuarterLayer>(this);
            layer->frame = frame;
            return layer;
        };
        return plat::autoreleased(visualization);
    }

    plat::Ref<plat::PlatformImage> picture;
    plat::Rect drawn { 0, 0, 100, 50 };
    plat::Rect relative { 0, 0, 1, 1 };
    bool cacheImage = false;
};

plat::Ref<DrawingTestPicture> drawingTestPicture(plat::Size size = { 100, 50 }, plat::Rect drawn = { 0, 0, 100, 50 })
{
    auto object = KXUserObject::defaultObject<DrawingTestPicture>();
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size);
    object->drawn = drawn;
    object->picture = plat::PlatformImage::create({ 100, 50 });
    object->picture->addRepresentation(
        plat::BitmapImageRep::create(200, 100, 8, 4, true, false, plat::DeviceRGBColorSpace));
    return object;
}

// The A, R, G, B bytes of a buffer's pixel, counted from its first row.
std::array<int, 4> pixelOf(CVEPixelBuffer* buffer, size_t x, size_t row)
{
    buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly);
    const auto* p = static_cast<const uint8_t*>(buffer->baseAddress()) + row * buffer->bytesPerRow() + x * 4;
    std::array<int, 4> pixel { p[0], p[1], p[2], p[3] };
    buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return pixel;
}

constexpr std::array<int, 4> kRed { 255, 255, 0, 0 };
constexpr std::array<int, 4> kBlue { 255, 0, 0, 255 };

struct RecordingDelegate : KXCurrentImageDrawingDelegate {
    void imageObjectDrawingWillDrawImageInContext(KXCurrentImageDrawing*, plat::GraphicsContext* context) override
    {
        contexts.push_back(context);
    }
    std::optional<plat::Rect> imageObjectDrawingImageBoundsForObjectBoundingRect(
        KXCurrentImageDrawing*, const plat::Rect& rect) override
    {
        asked = rect;
        return bounds;
    }
    std::vector<plat::GraphicsContext*> contexts;
    std::optional<plat::Rect> bounds;
    plat::Rect asked;
};

} // namespace

QUOR_DEFINE_CLASS(QuarterLayer, "RenderCurrentImageQuarterLayer")
QUOR_DEFINE_CLASS(DrawingTestPicture, "RenderCurrentImageDrawingTestPicture", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new DrawingTestPicture(); });
    c.adopt(KXImageObjectAttributes::protocol());
})

TEST(RenderCurrentImageDrawing, SizesFollowThePictureTheObjectAndTheDrawing)
{
    plat::AutoreleasePool pool;
    auto object = drawingTestPicture();
    auto drawing = KXCurrentImageDrawing::drawingForImageObject(object.get());
    ASSERT_TRUE(drawing->renderer());
    EXPECT_EQ(drawing->objectBoundingRect(), (plat::Rect { 0, 0, 100, 50 }));
    EXPECT_EQ(drawing->currentImageAndObjectBoundsUnionRect(), (plat::Rect { 0, 0, 100, 50 }));
    EXPECT_EQ(drawing->currentEffectRelativeExtent(), (plat::Size { 1, 1 }));
    EXPECT_EQ(drawing->requiredSizeForNotOptimizedImage(), (plat::Size { 200, 100 }));
    EXPECT_EQ(drawing->requiredSizeForOptimizedImage(), (plat::Size { 100, 50 }));

    // A drawing twice the object's width (an effect's spread) needs twice the pixels that way.
    auto wide = drawingTestPicture({ 100, 50 }, { -50, 0, 200, 40 });
    auto wideDrawing = KXCurrentImageDrawing::drawingForImageObject(wide.get());
    EXPECT_EQ(wideDrawing->currentEffectRelativeExtent(), (plat::Size { 2, 1 }));
    EXPECT_EQ(wideDrawing->requiredSizeForNotOptimizedNotVectorImage(), (plat::Size { 400, 100 }));
    EXPECT_EQ(wideDrawing->currentImageAndObjectBoundsUnionRect(), (plat::Rect { -50, 0, 200, 50 }));

    // A picture over half the object's width shows at its resolution at twice the size; with
    // the image cache the picture fills the object whatever its place.
    object->relative = { 0, 0, 0.5, 1 };
    EXPECT_EQ(drawing->requiredSizeForNotOptimizedImage(), (plat::Size { 400, 100 }));
    object->cacheImage = true;
    EXPECT_EQ(drawing->requiredSizeForNotOptimizedImage(), (plat::Size { 200, 100 }));
    // No place at all gives no size, not a division by zero.
    object->cacheImage = false;
    object->relative = { 0, 0, 0, 0 };
    EXPECT_EQ(drawing->requiredSizeForNotOptimizedImage(), (plat::Size { 0, 0 }));
    EXPECT_FALSE(drawing->currentCVPixelBufferOfSize(nullptr));
}

TEST(RenderCurrentImageDrawing, RenderingsMapTheBoundsOntoTheBuffer)
{
    plat::AutoreleasePool pool;
    auto object = drawingTestPicture();
    auto drawing = KXCurrentImageDrawing::drawingForImageObject(object.get());

    plat::Size cardSize;
    auto plain = drawing->currentCVPixelBufferOfSize(&cardSize);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width(), 200u);
    EXPECT_EQ(plain->height(), 100u);
    EXPECT_EQ(plain->pixelFormatType(), uint32_t(CVEPixelFormatType32ARGB));
    // The reference gets the drawing's size in points, not the buffer's.
    EXPECT_EQ(cardSize, (plat::Size { 100, 50 }));
    // The smallest x and y land in the first column and row.
    EXPECT_EQ(pixelOf(plain.get(), 10, 10), kRed);
    EXPECT_EQ(pixelOf(plain.get(), 190, 90), kBlue);

    // Both flips turn the picture by 180 degrees.
    auto turned = drawing->currentCVPixelBufferWithPixelSize({ 200, 100 }, true, true);
    ASSERT_TRUE(turned);
    for (size_t y : { 0u, 10u, 49u, 50u, 99u })
        for (size_t x : { 0u, 30u, 99u, 100u, 199u }) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_EQ(pixelOf(turned.get(), x, y), pixelOf(plain.get(), 199 - x, 99 - y));
        }
    auto mirrored = drawing->currentCVPixelBufferWithPixelSize({ 200, 100 }, true, false);
    EXPECT_EQ(pixelOf(mirrored.get(), 190, 10), kRed);
    auto upsideDown = drawing->currentCVPixelBufferWithPixelSize({ 200, 100 }, false, true);
    EXPECT_EQ(pixelOf(upsideDown.get(), 10, 90), kRed);

    // PNG data at the optimized size: the drawing's own size.
    plat::Size optimized;
    plat::Data png = drawing->optimizedCurrentImagePNGRepresentationOfSize(&optimized);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(optimized, (plat::Size { 100, 50 }));
    auto decoded = plat::Image::createWithData(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 100u);
    EXPECT_EQ(decoded->height(), 50u);
    EXPECT_TRUE(KXCurrentImageDrawing::pngRepresentationOfImage(nullptr).empty());
}

TEST(RenderCurrentImageDrawing, TheDelegateClipsAndReplacesTheBounds)
{
    plat::AutoreleasePool pool;
    auto object = drawingTestPicture();
    auto drawing = KXCurrentImageDrawing::drawingForImageObject(object.get());
    RecordingDelegate delegate;
    delegate.bounds = plat::Rect { 50, 25, 50, 25 };
    drawing->setDelegate(&delegate);
    auto buffer = drawing->currentCVPixelBufferWithPixelSize({ 50, 25 });
    ASSERT_TRUE(buffer);
    EXPECT_EQ(delegate.asked, (plat::Rect { 0, 0, 100, 50 }));
    EXPECT_EQ(delegate.contexts.size(), 1u);
    // Only the blue quarter lies in the replaced bounds.
    EXPECT_EQ(pixelOf(buffer.get(), 0, 0), kBlue);
    drawing->setDelegate(nullptr);
}

TEST(RenderCurrentImageDrawing, BadSizesAndEmptyDrawingsGiveNothing)
{
    plat::AutoreleasePool pool;
    auto object = drawingTestPicture();
    auto drawing = KXCurrentImageDrawing::drawingForImageObject(object.get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (plat::Size size :
        { plat::Size { nan, 10 }, plat::Size { 10, nan }, plat::Size { 40000, 10 }, plat::Size { 10, 32769 },
            plat::Size { 0, 10 }, plat::Size { -5, 10 }, plat::Size { std::numeric_limits<double>::infinity(), 1 } }) {
        SCOPED_TRACE(testing::Message() << size.width << " × " << size.height);
        EXPECT_FALSE(drawing->currentCVPixelBufferWithPixelSize(size));
        EXPECT_FALSE(drawing->currentCGImageWithPixelSize(size));
        EXPECT_TRUE(drawing->currentImagePNGRepresentationWithPixelSize(size).empty());
    }
    EXPECT_TRUE(drawing->currentCVPixelBufferWithPixelSize({ 0.5, 0.5 }));

    // An object that draws nothing and has no size renders nothing at all.
    auto empty = drawingTestPicture({ 0, 0 }, {});
    auto emptyDrawing = KXCurrentImageDrawing::drawingForImageObject(empty.get());
    plat::Size untouched { 7, 7 };
    EXPECT_FALSE(emptyDrawing->currentCVPixelBufferOfSize(&untouched));
    EXPECT_EQ(untouched, (plat::Size { 7, 7 }));
    EXPECT_TRUE(emptyDrawing->optimizedCurrentImagePNGRepresentationOfSize(nullptr).empty());
    EXPECT_FALSE(emptyDrawing->currentCGImageWithPixelSize({ 10, 10 }));
}
