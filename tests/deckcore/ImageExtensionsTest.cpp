/*
 * Checks how pictures are placed, drawn, created, measured and encoded. The placement tests
 * compare lists of destination rectangles worked out from an image size, a clip, a box, an
 * alignment and a scaling mode, without drawing. The drawing tests then read single pixels from
 * small bitmap contexts, where an image that is red on the left and blue on the right shows both
 * position and repetition. The remaining tests turn bytes, files and PDF pages into images, and
 * images back into pixel sizes, Quartz images and encoded data. Each test builds its own images
 * and contexts, so they can run in any order.
 */
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageConvert.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageDrawing.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "tests/deckcore/ImageTestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace plat;
using namespace imagetest;

namespace {

// An image of w × h pixels, the left half red and the right half blue (straight RGBA).
Ref<Image> halvesImage(size_t w, size_t h)
{
    // Rows are packed without padding, 4 bytes a pixel, which is why the row length passed below
    // is w * 4. With an odd width the blue half gets the extra column. Alpha is 255 throughout, so
    // straight and premultiplied colours have the same values.
    std::vector<uint8_t> bytes;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            bool left = x < w / 2;
            bytes.insert(bytes.end(), { uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255), 255 });
        }
    return Image::create(w, h, 8, 32, w * 4, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::Last),
        DataProvider::createWithData(Data(std::move(bytes))));
}

Ref<BitmapContext> canvas(size_t w, size_t h)
{
    // Each call gives a new canvas. The tests count on it being fully transparent, since they take
    // untouched pixels as proof that nothing was drawn there.
    return BitmapContext::create(nullptr, w, h, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
}

constexpr std::array<int, 4> kImageExtensionsRed { 255, 0, 0, 255 }, kImageExtensionsBlue { 0, 0, 255, 255 },
    kClear { 0, 0, 0, 0 };

// Used only in failure messages. std::to_string prints six decimals, so two rectangles that differ
// by less can look alike in the output.
std::string describe(const std::vector<Rect>& rects)
{
    std::string s;
    for (const Rect& r : rects)
        s += "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width)
            + ", " + std::to_string(r.size.height) + ") ";
    return s;
}

} // namespace

TEST(ImageExtensions, ScalingModesPlaceA40x20ImageInA100x100Box)
{
    const Rect box(0, 0, 100, 100);
    // The expected tiles go down each column before moving right, and the vectors are compared in
    // order. 100 / 40 needs three columns, the last reaching to 120, and 100 / 20 needs exactly
    // five rows, so there are 15.
    std::vector<Rect> tiles;
    for (double x : { 0, 40, 80 })
        for (double y : { 0, 20, 40, 60, 80 }) tiles.emplace_back(x, y, 40, 20);
    // Fit takes the smaller ratio, min(100/40, 100/20) = 2.5, giving 100 × 50 with 25 left above.
    // Fill takes the larger, 5, giving 200 × 100 that starts at (100 - 200) / 2 = -50. Larger y
    // values are lower in the box. Alignment 9 is not a known one and leaves the image at the
    // box's origin.
    struct Case {
        int64_t scaling, alignment;
        std::vector<Rect> want;
    } cases[] = {
        { KXImageScalingFit, KXImageAlignCenter, { Rect(0, 25, 100, 50) } },
        { KXImageScalingNone, KXImageAlignCenter, {} },
        { KXImageScalingFill, KXImageAlignCenter, { Rect(-50, 0, 200, 100) } },
        { KXImageScalingStretch, KXImageAlignCenter, { Rect(0, 0, 100, 100) } },
        { KXImageScalingOriginalSize, KXImageAlignCenter, { Rect(30, 40, 40, 20) } },
        { KXImageScalingTile, KXImageAlignCenter, tiles },
        // Alignments move what is smaller than the box, never the tiles.
        { KXImageScalingFit, KXImageAlignTopLeft, { Rect(0, 0, 100, 50) } },
        { KXImageScalingFit, KXImageAlignBottom, { Rect(0, 50, 100, 50) } },
        { KXImageScalingFill, KXImageAlignLeft, { Rect(0, 0, 200, 100) } },
        { KXImageScalingFill, KXImageAlignRight, { Rect(-100, 0, 200, 100) } },
        { KXImageScalingOriginalSize, KXImageAlignTopRight, { Rect(60, 0, 40, 20) } },
        { KXImageScalingOriginalSize, KXImageAlignBottomRight, { Rect(60, 80, 40, 20) } },
        { KXImageScalingOriginalSize, 9, { Rect(0, 0, 40, 20) } },
        { KXImageScalingTile, KXImageAlignBottomRight, tiles },
        // Unknown modes draw nothing.
        { 6, KXImageAlignCenter, {} },
        { -1, KXImageAlignCenter, {} },
    };
    for (const auto& c : cases) {
        // The box is passed both as the clip and as the bounds, so the clip removes none of the
        // expected rectangles.
        auto got = quorImageDrawingRects(Size(40, 20), box, box, c.alignment, c.scaling);
        EXPECT_EQ(got, c.want) << "mode " << c.scaling << " alignment " << c.alignment << ": " << describe(got);
    }
}

TEST(ImageExtensions, PlacementEdgeCases)
{
    // Every alignment, and one past them, for a 40 × 40 destination in a 100 × 100 box.
    const Point origins[] = { { 30, 30 }, { 30, 0 }, { 0, 0 }, { 60, 0 }, { 0, 30 }, { 30, 60 }, { 0, 60 }, { 60, 60 },
        { 60, 30 }, { 7, 8 } };
    // The destination starts at (7, 8), which no alignment produces, so an alignment that left it
    // alone would show. Centring gives (100 - 40) / 2 = 30 and the far edge 100 - 40 = 60. Value 9
    // must keep (7, 8).
    for (int64_t a = 0; a < 10; ++a) {
        Rect d(7, 8, 40, 40);
        changeImageAlignmentWithBoundsDestination(a, Rect(0, 0, 100, 100), d);
        EXPECT_EQ(d, Rect(origins[a], Size(40, 40))) << "alignment " << a;
    }

    // A 100 × 50 image fitted and filled into (0, 0, 200, 200).
    const Rect box(0, 0, 200, 200);
    // Fit scales by min(200/100, 200/50) = 2 to 200 × 100, which leaves 50 above. Fill scales by 4
    // to 400 × 200, which sticks out by 100 on either side.
    EXPECT_EQ(quorImageDrawingRects(Size(100, 50), box, box, KXImageAlignCenter, KXImageScalingFit),
        std::vector<Rect> { Rect(0, 50, 200, 100) });
    EXPECT_EQ(quorImageDrawingRects(Size(100, 50), box, box, KXImageAlignCenter, KXImageScalingFill),
        std::vector<Rect> { Rect(-100, 0, 400, 200) });

    // 30 × 30 tiles over (0, 0, 100, 50): 4 by 2 copies, the last reaching beyond the bounds.
    auto tiles = quorImageDrawingRects(Size(30, 30), Rect(0, 0, 100, 50), Rect(0, 0, 100, 50), 0, KXImageScalingTile);
    // Stops the test on a wrong count, since back() on an empty vector is undefined. The last copy
    // starts at (90, 30) and ends at (120, 60).
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_EQ(tiles.back(), Rect(90, 30, 30, 30));
    // A smaller clip keeps only the tiles that meet it (touching is not meeting).
    tiles = quorImageDrawingRects(Size(30, 30), Rect(30, 0, 30, 10), Rect(0, 0, 100, 50), 0, KXImageScalingTile);
    // The clip spans x from 30 to 60. The neighbouring tiles end at 30 and start at 60, so they
    // share only an edge with it and are left out.
    EXPECT_EQ(tiles, std::vector<Rect> { Rect(30, 0, 30, 30) }) << describe(tiles);
    // A clip wholly outside the bounds leaves no tile, even though the image and the box are
    // valid.
    tiles = quorImageDrawingRects(Size(30, 30), Rect(-500, -500, 10, 10), Rect(0, 0, 100, 50), 0, KXImageScalingTile);
    EXPECT_TRUE(tiles.empty());

    // Nothing for an empty image or values that are not finite; no list for absurd tile counts.
    EXPECT_TRUE(quorImageDrawingRects(Size(0, 20), box, box, 0, KXImageScalingFit).empty());
    EXPECT_TRUE(quorImageDrawingRects(Size(40, 20), Rect(0, 0, NAN, 1), box, 0, KXImageScalingFit).empty());
    // Tiles this small would need 2e8 by 2e8 copies, so the list stays empty instead of using up
    // memory.
    EXPECT_TRUE(quorImageDrawingRects(Size(1e-6, 1e-6), box, box, 0, KXImageScalingTile).empty());
}

TEST(ImageExtensions, DrawingInABoxWithAClip)
{
    auto image = quorImageWithCGImage(halvesImage(4, 2).get());
    ASSERT_TRUE(image);

    // Fitted into (0, 0, 40, 40): drawn into (0, 10, 40, 20), red left, blue right.
    auto context = canvas(40, 40);
    quorDrawInRectOfBoundsWithAlignmentScaling(
        *image, *context, Rect(0, 0, 40, 40), Rect(0, 0, 40, 40), KXImageAlignCenter, KXImageScalingFit);
    // The scale is 10, so the colours meet at x = 20 and the picture covers y from 10 to 30. The
    // samples lie well inside these areas, where smoothing at the edges cannot change them.
    EXPECT_EQ(rgbaAt(*context, 5, 20), kImageExtensionsRed);
    EXPECT_EQ(rgbaAt(*context, 35, 20), kImageExtensionsBlue);
    EXPECT_EQ(rgbaAt(*context, 20, 5), kClear);
    EXPECT_EQ(rgbaAt(*context, 20, 35), kClear);

    // Tiled under a clip: copies only inside the clip, and the state is given back.
    context = canvas(40, 40);
    quorDrawInRectOfBoundsWithAlignmentScaling(
        *image, *context, Rect(0, 0, 10, 40), Rect(0, 0, 40, 40), KXImageAlignCenter, KXImageScalingTile);
    // Tiles are 4 wide, red in their first two columns. x = 6 and 7 are columns 2 and 3 of the
    // second tile, so blue, and x = 9 is column 1 of the third, so red. x = 11 would be blue but
    // lies past the clip, which ends at 10.
    EXPECT_EQ(rgbaAt(*context, 1, 39), kImageExtensionsRed);
    EXPECT_EQ(rgbaAt(*context, 6, 0), kImageExtensionsBlue);
    EXPECT_EQ(rgbaAt(*context, 7, 20), kImageExtensionsBlue);
    EXPECT_EQ(rgbaAt(*context, 9, 20), kImageExtensionsRed);
    EXPECT_EQ(rgbaAt(*context, 11, 20), kClear);
    EXPECT_EQ(context->gStateDepth(), 0u);
    // This square is outside the clip used for tiling, so it can be painted only if that clip is
    // gone. Just the alpha is checked, as no fill colour was set.
    context->fillRect(Rect(30, 30, 10, 10));
    EXPECT_EQ(rgbaAt(*context, 35, 35)[3], 255) << "the clip was given back";

    // A tiny image tiles as a pattern instead of millions of copies.
    auto tiny = quorImageWithCGImageSize(halvesImage(2, 1).get(), { 2, 1 });
    // Shrinks the size after creation while the pixels stay 2 × 1. Covering 20 × 20 would take
    // 10,000 by 20,000 copies.
    tiny->setSize({ 0.002, 0.001 });
    context = canvas(20, 20);
    quorDrawInRectOfBoundsWithAlignmentScaling(
        *tiny, *context, Rect(0, 0, 20, 20), Rect(0, 0, 20, 20), KXImageAlignCenter, KXImageScalingTile);
    EXPECT_EQ(rgbaAt(*context, 10, 10)[3], 255);

    // Mode 1 draws nothing.
    context = canvas(10, 10);
    quorDrawInRectOfBoundsWithAlignmentScaling(
        *image, *context, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), KXImageAlignCenter, KXImageScalingNone);
    EXPECT_EQ(rgbaAt(*context, 5, 5), kClear);
}

TEST(ImageExtensions, CreationFromImagesDataAndFiles)
{
    // A 64 × 64 pixel image with a 32 × 32 size: the image is 64 × 64, the representation 32 × 32.
    auto pixels = halvesImage(64, 64);
    auto image = quorImageWithCGImageSize(pixels.get(), { 32, 32 });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), Size(64, 64));
    ASSERT_EQ(image->representations().size(), 1u);
    EXPECT_EQ(image->representations()[0]->size(), Size(32, 32));
    // Pointers are compared: the representation holds the given Quartz image itself. It is not a
    // bitmap representation, which decides the path taken later when such an image is encoded.
    EXPECT_EQ(quorImageRepOfClass<plat::GraphicsImageRep>(*image)->cgImage(), pixels.get());
    EXPECT_FALSE(quorImageRepOfClass<plat::BitmapImageRep>(*image));
    EXPECT_FALSE(quorImageWithCGImage(nullptr));
    EXPECT_FALSE(quorImageWithCGImageSize(nullptr, { 1, 1 }));

    // PDF data: its first page's art box; other data: a bitmap; neither: an error.
    auto pdf = quorImageWithData(handWrittenPDF("/MediaBox [0 0 300 200] /ArtBox [0 0 150 100]", ""));
    ASSERT_TRUE(pdf);
    // The art box is half the media box each way, so this size shows which of the two boxes was
    // used.
    EXPECT_EQ(pdf->size(), Size(150, 100));
    EXPECT_TRUE(isQuorVectorImage(*pdf));
    EXPECT_TRUE(quorImageRepOfClass<KXPDFArtBoxImageRep>(*pdf));
    // A PDF image is handed back as the same object, not wrapped or copied.
    EXPECT_EQ(quorImageWithNSImage(pdf.get()).get(), pdf.get());

    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    auto jpeg = quorImageWithContentsOfFile(fixture("3x2.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), Size(3, 2));
    EXPECT_FALSE(isQuorVectorImage(*jpeg));
    // The same error object serves both failing calls, so the second has to overwrite the first
    // code.
    Error error;
    EXPECT_FALSE(quorImageWithData(Data(std::string_view("neither picture nor document")), &error));
    EXPECT_EQ(error.code, FileReadCorruptFileError);
    EXPECT_FALSE(quorImageWithContentsOfFile(folder / "missing.png", &error));
    EXPECT_EQ(error.code, FileNoSuchFileError);

    // One image per page of a PDF file.
    std::string path = folder / "three.pdf";
    ASSERT_TRUE(writeFile(path, drawnPDF({ { 30, 40 }, { 50, 60 }, { 70, 80 } })));
    auto pages = quorImagesWithContentsOfPDFFile(path);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Both sides grow by 20 from page to page: 30 × 40, 50 × 60, 70 × 80. A page in the wrong
        // place would have the wrong size. Page numbers start at 1, hence i + 1.
        EXPECT_EQ(pages[i]->size(), Size(30 + 20.0 * i, 40 + 20.0 * i));
        EXPECT_EQ(quorImageRepOfClass<KXPDFArtBoxImageRep>(*pages[i])->page()->pageNumber(), i + 1);
    }
    // A readable file that is no PDF gives an empty list, just as a file that does not exist does.
    EXPECT_TRUE(quorImagesWithContentsOfPDFFile(fixture("3x2.gif")).empty());
    EXPECT_TRUE(quorImagesWithContentsOfPDFFile(folder / "missing.pdf").empty());
}

TEST(ImageExtensions, PixelSizeAndQuartzImage)
{
    // A 300 × 200 pixel bitmap shown at 150 × 100 points: 300 × 200 pixels.
    auto bitmap = plat::BitmapImageRep::create(300, 200, 8, 4, true, false, plat::DeviceRGBColorSpace);
    auto image = plat::PlatformImage::create({ 150, 100 });
    image->addRepresentation(bitmap);
    EXPECT_EQ(quorPixelsSize(*image), Size(300, 200));
    // The widest representation counts (the first of equals).
    image->addRepresentation(plat::BitmapImageRep::create(600, 10, 8, 4, true, false, plat::DeviceRGBColorSpace));
    // Only widths are compared. 600 × 10 wins over 300 × 200 although it has fewer pixels, and the
    // later 600 × 20 does not replace it.
    image->addRepresentation(plat::BitmapImageRep::create(600, 20, 8, 4, true, false, plat::DeviceRGBColorSpace));
    EXPECT_EQ(quorPixelsSize(*image), Size(600, 10));
    // Without pixels: the image's size.
    auto empty = plat::PlatformImage::create({ 12, 34 });
    EXPECT_EQ(quorPixelsSize(*empty), Size(12, 34));
    empty->addRepresentation(plat::GraphicsImageRep::create(nullptr));
    EXPECT_EQ(quorPixelsSize(*empty), Size(12, 34));
    // A PDF image: its point size.
    auto pdf = quorImageWithData(handWrittenPDF("/MediaBox [0 0 30.4 20.6]", "1 0 0 rg 0 0 10 10 re f"));
    ASSERT_TRUE(pdf);
    // Resizing the image changes the answer, so the pixel size of a PDF image follows its current
    // size and not its media box.
    pdf->setSize({ 90, 60 });
    EXPECT_EQ(quorPixelsSize(*pdf), Size(90, 60));

    // A bitmap's Quartz image is over its bytes.
    auto quartz = quorQuartzImage(*image);
    ASSERT_TRUE(quartz);
    // The image also holds bitmaps 600 wide, so a width of 300 shows that the first bitmap is
    // used, not the widest. The same byte pointer below means that no pixels were copied.
    EXPECT_EQ(quartz->width(), 300u);
    EXPECT_EQ(quartz->dataProvider()->access().bytes(), bitmap->bitmapData());
    // Other representations are drawn at their pixel size.
    auto cg = quorImageWithCGImage(halvesImage(6, 2).get());
    auto drawn = quorQuartzImage(*cg);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width(), 6u);
    EXPECT_EQ(drawn->alphaInfo(), ImageAlphaInfo::PremultipliedFirst);
    // The source has straight alpha last and the result premultiplied alpha first, so both are
    // converted to one form before they are compared.
    EXPECT_EQ(drawn->copyPremultipliedPixels(), halvesImage(6, 2)->copyPremultipliedPixels());
    auto page = quorQuartzImage(*pdf);
    ASSERT_TRUE(page);
    // The page is drawn at its own 30.4 × 20.6, rounded to the nearest pixel, not at the 90 × 60
    // set on the image.
    EXPECT_EQ(page->width(), 30u);
    EXPECT_EQ(page->height(), 21u);
    // Rows are counted from the top, while PDF's y axis points up. The 10 × 10 square at the
    // page's origin is therefore in the last rows, and row 18, column 5 falls inside it.
    EXPECT_EQ(page->copyPremultipliedPixels()[size_t(18) * 30 + 5], 0xFFFF0000u) << "red in the lower left";
    EXPECT_EQ(page->copyPremultipliedPixels()[size_t(2) * 30 + 25], 0u) << "nothing in the upper right";
    EXPECT_FALSE(quorQuartzImage(*plat::PlatformImage::create({ 5, 5 })));
}

TEST(ImageExtensions, PNGRepresentations)
{
    // The first bitmap, as it is.
    auto bitmap = plat::BitmapImageRep::create(
        3, 2, 8, 4, true, false, plat::DeviceRGBColorSpace, plat::AlphaNonpremultipliedBitmapFormat);
    // Gives neighbouring bytes different values, starting 3, 12, 21, 30. The colours are not
    // premultiplied, as PNG stores them, so the round trip can be compared byte for byte.
    for (size_t i = 0; i < bitmap->byteCount(); ++i) bitmap->bitmapData()[i] = uint8_t(i * 9 + 3);
    auto image = plat::PlatformImage::create({ 3, 2 });
    // A larger representation that is not a bitmap is added first. The 3 × 2 result shows that a
    // bitmap is preferred whatever its place in the list.
    image->addRepresentation(plat::GraphicsImageRep::create(halvesImage(8, 8).get()));
    image->addRepresentation(bitmap);
    Error error;
    Data png = quorPNGRepresentation(*image, &error);
    ASSERT_FALSE(png.empty()) << error.description();
    auto back = plat::BitmapImageRep::createWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->byteCount(), bitmap->byteCount());
    EXPECT_EQ(0, std::memcmp(back->bitmapData(), bitmap->bitmapData(), bitmap->byteCount()));

    // Without a bitmap: the best representation redrawn, at its size or at the size asked.
    auto cg = quorImageWithCGImage(halvesImage(8, 4).get());
    back = plat::BitmapImageRep::createWithData(quorPNGRepresentation(*cg));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelsWide(), 8);
    EXPECT_EQ(rgbaAt(*back, 1, 1), kImageExtensionsRed);
    EXPECT_EQ(rgbaAt(*back, 6, 1), kImageExtensionsBlue);
    back = plat::BitmapImageRep::createWithData(quorPNGRepresentationWithWideHigh(*cg, 20, 10));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelsWide(), 20);
    EXPECT_EQ(back->pixelsHigh(), 10);
    // At 20 pixels wide the colours meet at x = 10, so a blue pixel at 18 shows that the picture
    // was stretched and not just placed in a corner.
    EXPECT_EQ(rgbaAt(*back, 18, 9), kImageExtensionsBlue);
    Data jpeg = quorRepresentationUsingTypeProperties(*cg, plat::BitmapImageFileType::JPEG, Dictionary());
    // The type is read from the encoded bytes themselves, so a PNG returned by mistake would be
    // noticed.
    EXPECT_EQ(Image::fileTypeOfData(jpeg), ImageFileType::JPEG);

    // Nothing to encode: an error, no bytes.
    EXPECT_TRUE(quorPNGRepresentation(*plat::PlatformImage::create({ 4, 4 }), &error).empty());
    EXPECT_EQ(error.code, FileWriteUnknownError);
    // A width of 0 gives no bytes, even though the image itself can be encoded.
    EXPECT_TRUE(quorPNGRepresentationWithWideHigh(*cg, 0, 10).empty());
}
