/*
 * Draws or writes known pixels into the paintkit image classes and reads them back, as raw bytes
 * or through colorAtPoint. Drawing and colorAtPoint count y from the bottom while rows in memory
 * run from the top, so byte offsets are flipped. Colours come either straight from the bytes,
 * which needs the working layout of alpha, red, green and blue, or by drawing the image where that
 * layout does not hold. Edits are bracketed by begin and end calls, which also decide when a
 * snapshot is renewed. The current graphics context is shared between tests, so it has to be left
 * as it was found.
 */
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTCGLayer.h"
#include "paintkit/core/BTCGRawMutableImage.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTNSImage.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "paintkit/core/NSImageRep+BTImage.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/CurrentContext.h"

#include <array>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

// The four bytes of pixel (x, y), y counted from the bottom.
std::array<uint8_t, 4> pixelAt(const BTCGBitmapLayer& layer, int x, int yUp)
{
    const uint8_t* bytes = layer.imageBytes();
    // Row 0 is the top one: in a layer four pixels high, yUp 0 is row 3. Nothing is checked
    // against the bounds, so x and yUp must lie inside the layer.
    size_t row = layer.CGContext()->height() - 1 - size_t(yUp);
    const uint8_t* p = bytes + row * layer.imageBytesPerRow() + size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Expects the components not premultiplied: half-transparent red is (1, 0, 0, 0.5). The asserts
// come first because the components are indexed afterwards, and a failed one leaves only this
// helper, not the calling test. The default tolerance suits values computed from exact bytes;
// callers pass 1/255 where drawing may round.
void expectColor(const Color* color, double r, double g, double b, double a, double tolerance = 1e-9)
{
    ASSERT_TRUE(color);
    ASSERT_EQ(color->numberOfComponents(), 4u);
    EXPECT_EQ(color->colorSpace()->model(), ColorSpaceModel::RGB);
    EXPECT_NEAR(color->components()[0], r, tolerance);
    EXPECT_NEAR(color->components()[1], g, tolerance);
    EXPECT_NEAR(color->components()[2], b, tolerance);
    EXPECT_NEAR(color->components()[3], a, tolerance);
}

} // namespace

TEST(PaintkitLibrary, BundleCarriesItsIdentifier)
{
    // The bundle is found from an address inside it, so the function used here has to be one that
    // lives in the library and not in the test program.
    Bundle* bundle = Bundle::bundleContainingAddress(reinterpret_cast<const void*>(&BTWorkingBitmapBytesPerRow));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.velmora.Paintkit");
}

TEST(WorkingBitmap, RowsArePaddedToSixteenBytes)
{
    for (size_t width : { 1, 3, 4, 5, 17, 100, 640 }) {
        auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(double(width), 2));
        ASSERT_TRUE(layer) << width;
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16: width 4 stays at
        // 16 bytes, while width 5 needs 20 and gets 32.
        EXPECT_EQ(layer->imageBytesPerRow(), (4 * width + 15) & ~size_t(15)) << width;
        EXPECT_EQ(layer->imageBytesPerRow() % 16, 0u);
        EXPECT_EQ(layer->imageFormat(), BTUndefinedValue);
        EXPECT_EQ(layer->imageColorProfile(), nullptr);
        EXPECT_EQ(layer->imageDecode(), nullptr);
    }
    // Sizes round up to whole pixels.
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(2.2, 3.01));
    ASSERT_TRUE(layer);
    // A fraction of a pixel still needs a whole one, so 2.2 becomes 3 and 3.01 becomes 4.
    EXPECT_EQ(layer->imageSize(), Size(3, 4));
}

TEST(WorkingBitmap, RefusesSizesThatMakeNoBitmap)
{
    // The sizes cover zero, negative, infinite and not-a-number sides, and products too large to
    // hold. 65536 × 65536 has an acceptable row length, but four bytes a pixel make 16 GiB.
    // SIZE_MAX as a double rounds up to a value that no size_t can hold, so it must be refused
    // before it is converted.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (Size size : { Size(0, 10), Size(10, 0), Size(-1, 10), Size(10, -5), Size(inf, 10), Size(10, nan),
             Size(1e300, 1e300), Size(65536, 65536), Size(double(SIZE_MAX), 1) })
        EXPECT_FALSE(BTCGBitmapLayer::workingBitmapLayerWithSize(size)) << size.width << " x " << size.height;
    // Four bytes for each of these pixels overflow size_t. The answer is 0, not a small wrapped
    // length that would pass for a real row.
    EXPECT_EQ(BTWorkingBitmapBytesPerRow(SIZE_MAX / 2), 0u);
}

TEST(WorkingBitmap, BytesAreAlphaRedGreenBlue)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(4, 4));
    layer->beginCGEditing();
    layer->imageCGContext()->setRGBFillColor(1, 0, 0, 1);
    layer->imageCGContext()->fillRect(Rect(0, 0, 1, 1));
    layer->imageCGContext()->setRGBFillColor(0, 0, 1, 0.5);
    layer->imageCGContext()->fillRect(Rect(3, 3, 1, 1));
    layer->endCGEditing();
    EXPECT_EQ(pixelAt(*layer, 0, 0), (std::array<uint8_t, 4> { 0xFF, 0xFF, 0x00, 0x00 }));
    // Premultiplied: half-transparent blue keeps half its blue.
    auto half = pixelAt(*layer, 3, 3);
    // Half of 255 is 127.5, which may be rounded either way, hence the tolerance of one.
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_NEAR(half[3], 128, 1);
    EXPECT_EQ(half[1], 0);
    EXPECT_EQ(pixelAt(*layer, 1, 0), (std::array<uint8_t, 4> { 0, 0, 0, 0 }));
}

// The working bitmap draws through the graphics layer's conversion; what it holds must be what
// Cairo draws natively, each pixel's bytes in the other order.
TEST(WorkingBitmap, SceneMatchesCairoWithBytesReversed)
{
    const int w = 37, h = 29;
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(w, h));
    GraphicsContext* c = layer->imageCGContext();
    layer->beginCGEditing();
    c->setRGBFillColor(0.2, 0.6, 0.9, 1);
    c->fillRect(Rect(2, 3, 20, 11));
    c->setRGBFillColor(0.9, 0.1, 0.3, 0.6);
    c->fillEllipseInRect(Rect(8.5, 6.25, 22, 19));
    c->setRGBStrokeColor(0, 0.5, 0, 0.8);
    c->setLineWidth(2.5);
    c->moveToPoint(Point(1, 27));
    c->addLineToPoint(Point(35, 2));
    c->strokePath();
    layer->endCGEditing();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t flip;
    // Maps y to h - y, because Cairo counts y downwards by default. A point at y = 3 lands 26 rows
    // from the top of the 29.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, h); // y up, as the layer's device space
    cairo_set_matrix(cr, &flip);
    cairo_set_source_rgba(cr, 0.2, 0.6, 0.9, 1);
    cairo_rectangle(cr, 2, 3, 20, 11);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.9, 0.1, 0.3, 0.6);
    cairo_save(cr);
    // Cairo has no ellipse call, so a unit circle is moved to the centre of the rectangle (19.5,
    // 15.75) and scaled by the radii 11 and 9.5. The restore before the fill does not disturb it,
    // since points already added to a path keep their place when the matrix changes.
    cairo_translate(cr, 8.5 + 11, 6.25 + 9.5);
    cairo_scale(cr, 11, 9.5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0.5, 0, 0.8);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, 1, 27);
    cairo_line_to(cr, 35, 2);
    cairo_stroke(cr);
    // Cairo requires a flush before the surface's memory is read directly, so that pending drawing
    // has reached it.
    cairo_surface_flush(surface);

    const uint8_t* theirs = cairo_image_surface_get_data(surface);
    int theirStride = cairo_image_surface_get_stride(surface);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A Cairo ARGB32 pixel is one 32-bit word in the machine's byte order. Shifting the
            // word gives alpha, red, green and blue on any machine, while reading its bytes in
            // turn would not.
            uint32_t word;
            std::memcpy(&word, theirs + y * theirStride + x * 4, 4);
            const uint8_t* ours = layer->imageBytes() + size_t(y) * layer->imageBytesPerRow() + size_t(x) * 4;
            const int expected[4]
                = { int(word >> 24), int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF) };
            // Only the largest difference is kept, so a mismatch gives one failure instead of one
            // for each byte. A difference of 1 is allowed for rounding.
            for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(int(ours[i]) - expected[i]));
        }
    EXPECT_LE(worst, 1);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(ImageClasses, ColorAtPointCountsFromTheBottomLeftAndRefusesOutside)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(5, 4));
    layer->beginRawEditing();
    uint8_t* bytes = layer->mutableImageBytes();
    // The layer has four rows stored from the top, so the bottom one begins three rows in.
    uint8_t* bottomLeft = bytes + 3 * layer->imageBytesPerRow();
    // Red equals alpha here because the bytes are premultiplied. Reading divides by alpha, 128 /
    // 128, and gives full red at an alpha of 128/255.
    const uint8_t halfRed[4] = { 128, 128, 0, 0 };
    std::memcpy(bottomLeft, halfRed, 4);
    const uint8_t topRightBlue[4] = { 255, 0, 0, 255 };
    std::memcpy(bytes + 4 * 4, topRightBlue, 4);
    layer->endRawEditing();

    auto color = layer->colorAtPoint(Point(0, 0));
    expectColor(color.get(), 1, 0, 0, 128 / 255.0);
    EXPECT_NEAR(color->alpha(), 0.502, 0.001);
    // The point is taken down to its pixel, so (4.9, 3.9) is pixel (4, 3), the top right one
    // written above.
    expectColor(layer->colorAtPoint(Point(4.9, 3.9)).get(), 0, 0, 1, 1);
    // The width and the height themselves are already outside. -0.01 must not be cut to 0 and
    // accepted, and a value that is not a number fails every ordering comparison, so it needs
    // refusing too.
    for (Point outside : { Point(-0.01, 0), Point(0, -1), Point(5, 0), Point(0, 4), Point(std::nan(""), 1) })
        EXPECT_FALSE(layer->colorAtPoint(outside)) << outside.x << ", " << outside.y;
}

TEST(ImageClasses, SnapshotIsFreshDuringAnEditAndKeptBetweenEdits)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(3, 3));
    layer->beginCGEditing();
    layer->imageCGContext()->setRGBFillColor(0, 1, 0, 1);
    layer->imageCGContext()->fillRect(Rect(0, 0, 1, 1));
    auto first = layer->coreGraphicsImage();
    auto second = layer->coreGraphicsImage();
    ASSERT_TRUE(first && second);
    // During an edit the pixels can change between two calls, so a snapshot made for the first
    // call cannot serve the second.
    EXPECT_NE(first.get(), second.get());
    // Both show the pixels drawn so far.
    for (const auto& image : { first, second }) {
        auto pixels = image->copyPremultipliedPixels();
        // The image is three pixels wide, so index 6 is the start of the third and lowest row. The
        // word reads as alpha, red, green, blue: opaque green.
        EXPECT_EQ(pixels[6], 0xFF00FF00u); // bottom-left, rows top-down
    }
    layer->endCGEditing();
    auto kept = layer->coreGraphicsImage();
    EXPECT_EQ(kept.get(), layer->coreGraphicsImage().get());
    // Even an edit that draws nothing drops the kept snapshot, since ending the edit is what
    // counts and not a change in the pixels. `kept` still holds the old image, so the new one
    // cannot have the same address by chance.
    layer->beginCGEditing();
    layer->endCGEditing();
    EXPECT_NE(kept.get(), layer->coreGraphicsImage().get());
}

TEST(ImageClasses, CocoaEditingDrawsThroughTheCurrentContextAndRestoresIt)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(2, 2));
    auto other = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(2, 2));
    // Another context is made current first, so that the test can tell restoring the previous one
    // from merely clearing it.
    setCurrentGraphicsContext(other->CGContext());
    layer->beginCocoaEditing();
    ASSERT_EQ(currentGraphicsContext(), layer->CGContext());
    currentGraphicsContext()->setRGBFillColor(1, 1, 1, 1);
    currentGraphicsContext()->fillRect(Rect(1, 1, 1, 1));
    layer->endCocoaEditing();
    EXPECT_EQ(currentGraphicsContext(), other->CGContext());
    EXPECT_EQ(currentGraphicsStateDepth(), 0u);
    EXPECT_EQ(pixelAt(*layer, 1, 1), (std::array<uint8_t, 4> { 255, 255, 255, 255 }));
    // The layer's state is what it was: the fill colour set inside the edit is gone.
    EXPECT_EQ(layer->CGContext()->fillColor()->rgba(), (RGBA { 0, 0, 0, 1 }));
    // The current context outlives the test, while `other` does not. Later tests also expect to
    // start with none set.
    setCurrentGraphicsContext(nullptr);
}

TEST(ImageClasses, DecodeArrayKeepsTwoValuesPerComponent)
{
    auto context = BTWorkingBitmapContextCreate(Size(2, 2));
    // Two values, a low and a high, for each of four components make eight. The second pair is
    // reversed, so index 2 holds 1 and shows that the order is kept.
    const double decode[8] = { 0, 1, 1, 0, 0, 1, 0, 1 };
    auto layer = BTCGBitmapLayer::bitmapLayerWithCGContext(context.get(), decode, BTUndefinedValue, nullptr);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->imageDecodeCount(), 8u);
    EXPECT_EQ(layer->imageDecode()[2], 1);
    EXPECT_FALSE(BTCGBitmapLayer::bitmapLayerWithCGContext(nullptr, nullptr, BTUndefinedValue, nullptr));
}

TEST(ImageClasses, RawReadingNeedsTheWorkingLayoutElseTheImageIsDrawn)
{
    // A format code other than BTUndefinedValue: the bytes are not trusted, the pixel is drawn.
    auto context = BTWorkingBitmapContextCreate(Size(2, 2));
    context->setRGBFillColor(0, 0, 1, 1);
    context->fillRect(Rect(1, 0, 1, 1));
    auto layer = BTCGBitmapLayer::bitmapLayerWithCGContext(context.get(), nullptr, 42, nullptr);
    expectColor(layer->colorAtPoint(Point(1, 0)).get(), 0, 0, 1, 1, 1.0 / 255);
    // Nothing was drawn here, so alpha is 0. The colour must come back as plain zeros, although
    // there is no alpha to divide by.
    expectColor(layer->colorAtPoint(Point(0, 1)).get(), 0, 0, 0, 0);
}

// The raw reader assumes A, R, G, B bytes; a layer over a context of another layout whose format
// code says "the context's own" would read its colours scrambled.
TEST(ImageClasses, LayersOverOtherLayoutsReadTheirColoursByDrawing)
{
    // The null data and the row length of 0 leave both the memory and the padding to the context.
    // The native layout is what sets this context apart from a working bitmap.
    auto native = BitmapContext::create(nullptr, 2, 2, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
    native->setRGBFillColor(1, 0.5, 0, 1);
    native->fillRect(Rect(0, 0, 1, 1));
    auto layer = BTCGBitmapLayer::bitmapLayerWithCGContext(native.get(), nullptr, BTUndefinedValue, nullptr);
    expectColor(layer->colorAtPoint(Point(0, 0)).get(), 1, 128 / 255.0, 0, 1, 1.0 / 255);
}

TEST(ImageClasses, MutableImageAnswersANewImageAfterEachEdit)
{
    auto context = BTWorkingBitmapContextCreate(Size(3, 2));
    // The image is built over the context's own rows, two of them, so its size, row length and
    // layout have to be those of the context.
    auto provider = DataProvider::createWithBytes(context->data(), context->bytesPerRow() * 2);
    auto image
        = Image::create(3, 2, 8, 32, context->bytesPerRow(), ColorSpace::deviceRGB(), BTWorkingBitmapInfo, provider);
    auto mutableImage = BTCGMutableImageObject::imageWithCGImageContext(image.get(), context.get());
    ASSERT_TRUE(mutableImage);
    auto before = mutableImage->coreGraphicsImage();
    EXPECT_EQ(before.get(), mutableImage->coreGraphicsImage().get());
    mutableImage->beginCGEditing();
    mutableImage->imageCGContext()->setRGBFillColor(1, 0, 0, 1);
    mutableImage->imageCGContext()->fillRect(Rect(2, 1, 1, 1));
    // Taken after the drawing but before the edit ends. The next call must still give another
    // image, as more drawing could follow.
    auto during = mutableImage->coreGraphicsImage();
    EXPECT_NE(during.get(), mutableImage->coreGraphicsImage().get());
    mutableImage->endCGEditing();
    auto after = mutableImage->coreGraphicsImage();
    // `before` is still held, so a differing address really means a new image. Once the edit is
    // over the new one is kept and handed out again.
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after.get(), mutableImage->coreGraphicsImage().get());
    expectColor(mutableImage->colorAtPoint(Point(2, 1)).get(), 1, 0, 0, 1);
    EXPECT_FALSE(mutableImage->colorAtPoint(Point(3, 1)));
    EXPECT_FALSE(BTCGMutableImageObject::imageWithCGImageContext(nullptr, context.get()));

    // This image is given a pointer into the context's memory, so the context has to live as long
    // as the image is used. The red pixel from the edit above is already in those bytes.
    auto raw = BTCGRawMutableImage::imageWithCGImageContextMutableBytes(
        image.get(), context.get(), static_cast<uint8_t*>(context->data()), BTUndefinedValue, nullptr);
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->createImageUndoerWithDelegate(nullptr));
    // Three pixels take 12 bytes, padded to 16.
    EXPECT_EQ(raw->imageBytesPerRow(), 16u);
    expectColor(raw->colorAtPoint(Point(2, 1)).get(), 1, 0, 0, 1);
}

TEST(ImageClasses, PlatformImageReadsColoursByDrawing)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(4, 4));
    layer->CGContext()->setRGBFillColor(0, 1, 0, 1);
    layer->CGContext()->fillRect(Rect(0, 0, 2, 2));
    auto platformImage = BT_imageWithBTCGImage(layer.get());
    ASSERT_TRUE(platformImage);
    EXPECT_EQ(platformImage->size(), Size(4, 4));

    auto image = BTNSImage::imageWithNSImage(platformImage.get());
    // An image that wraps a platform image has no Core Graphics image to offer, so its colours can
    // only be found by drawing it.
    EXPECT_FALSE(image->coreGraphicsImage());
    expectColor(image->colorAtPoint(Point(1, 1)).get(), 0, 1, 0, 1);
    expectColor(image->colorAtPoint(Point(3, 3)).get(), 0, 0, 0, 0);
    EXPECT_FALSE(image->colorAtPoint(Point(4, 0)));

    // An edit draws into the platform image, which then holds a bitmap of the result.
    image->beginCGEditing();
    ASSERT_TRUE(image->imageCGContext());
    image->imageCGContext()->setRGBFillColor(1, 0, 0, 1);
    image->imageCGContext()->fillRect(Rect(3, 3, 1, 1));
    image->endCGEditing();
    // The edit must add to the picture and not replace it: the new red pixel is there and the
    // green square from before is still in its corner.
    expectColor(image->colorAtPoint(Point(3, 3)).get(), 1, 0, 0, 1);
    expectColor(image->colorAtPoint(Point(0, 0)).get(), 0, 1, 0, 1);
    EXPECT_EQ(currentGraphicsStateDepth(), 0u);
}

TEST(ImageClasses, CocoaRepresentationDrawsThroughTheContextItIsGiven)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(2, 2));
    layer->CGContext()->setRGBFillColor(0, 0, 1, 1);
    layer->CGContext()->fillRect(Rect(0, 0, 1, 1));
    auto platformImage = BT_imageWithBTCocoaImage(layer.get());
    ASSERT_TRUE(platformImage);
    auto target = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(4, 4));
    // The two by two layer is drawn at its own size with its corner at (1, 1). Its blue pixel (0,
    // 0) lands on (1, 1) and its empty pixel (1, 1) on (2, 2), while (0, 0) lies outside the
    // rectangle.
    platformImage->drawInRect(*target->CGContext(), Rect(1, 1, 2, 2));
    expectColor(target->colorAtPoint(Point(1, 1)).get(), 0, 0, 1, 1);
    expectColor(target->colorAtPoint(Point(2, 2)).get(), 0, 0, 0, 0);
    expectColor(target->colorAtPoint(Point(0, 0)).get(), 0, 0, 0, 0);
    // No context was current before the drawing, so none may be left current after it.
    EXPECT_EQ(currentGraphicsContext(), nullptr);
    EXPECT_FALSE(BT_imageWithBTCGImage(platformImage.get())); // a platform image is no BTCGImage
}

TEST(ImageClasses, LayerImageDrawsWhatItsContextHolds)
{
    auto destination = BTWorkingBitmapContextCreate(Size(8, 8));
    auto graphicsLayer = GraphicsLayer::create(*destination, Size(3, 2));
    auto layer = BTCGLayer::layerWithCGLayer(graphicsLayer.get());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->imageSize(), Size(3, 2));
    // What a graphics layer holds is not available as an image, so the colours below are read by
    // drawing the layer.
    EXPECT_FALSE(layer->coreGraphicsImage());
    layer->beginCGEditing();
    layer->imageCGContext()->setRGBFillColor(1, 0, 1, 1);
    layer->imageCGContext()->fillRect(Rect(2, 1, 1, 1));
    layer->endCGEditing();
    expectColor(layer->colorAtPoint(Point(2, 1)).get(), 1, 0, 1, 1);
    expectColor(layer->colorAtPoint(Point(0, 0)).get(), 0, 0, 0, 0);
    // Drawing at (4, 4) moves the layer's pixel (2, 1) to (6, 5) and its empty pixel (1, 1) to (5,
    // 5).
    layer->drawInCGContextAtPoint(*destination, Point(4, 4));
    // Wraps the destination context in a bitmap layer only so that its pixels can be read with
    // colorAtPoint.
    auto target = BTCGBitmapLayer::bitmapLayerWithCGContext(destination.get(), nullptr, BTUndefinedValue, nullptr);
    expectColor(target->colorAtPoint(Point(6, 5)).get(), 1, 0, 1, 1);
    expectColor(target->colorAtPoint(Point(5, 5)).get(), 0, 0, 0, 0);
    EXPECT_FALSE(BTCGLayer::layerWithCGLayer(nullptr));
    // A side of zero or one that is not a number makes no layer, as with working bitmaps.
    EXPECT_FALSE(GraphicsLayer::create(*destination, Size(0, 3)));
    EXPECT_FALSE(GraphicsLayer::create(*destination, Size(std::nan(""), 3)));
}
