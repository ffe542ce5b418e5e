// Image regions, clipped images and restorators: the token that names a live region, the data a
// region gives for each of its types and only for them, the placed pictures, the even-odd clip
// of a lifted region, and the snapshots that put pixels back exactly.
#include "SelectionTestSupport.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTClippedCGImage.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/foundation/ProcessUnique.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>
using namespace plat;

namespace {

// An image of any size, even an empty one, that fills whatever rectangle it is drawn into.
class FillingImage : public Object, public virtual BTCGImage {
    QUOR_OBJECT(FillingImage, Object)
public:
    // Set directly by the test, and may have an empty side; the drawing below does not depend on
    // it when a rectangle is given.
    Size size;
    Size imageSize() const override { return size; }
    Ref<Image> coreGraphicsImage() override { return nullptr; }
    ColorSpace* coreGraphicsColorSpace() const override { return nullptr; }
    void drawInCGContextAtPoint(GraphicsContext& context, Point point) override
    {
        // Uses the image's own size, so an image with an empty side paints nothing by this route.
        drawInCGContextInRect(context, Rect(point, size));
    }
    void drawInCGContextInRect(GraphicsContext& context, const Rect& rect) override
    {
        // Opaque and unclipped by the image itself, so whatever stays transparent in the target
        // was kept out by the caller's clip.
        context.setRGBFillColor(1, 0, 0, 1);
        context.fillRect(rect);
    }
    Ref<Color> colorAtPoint(Point) override { return nullptr; }
};

} // namespace

// Adopts the image protocol at class level as well as through the C++ base. The anonymous
// namespace is closed before this definition and opened again after it.
QUOR_DEFINE_CLASS(FillingImage, "ImageRegionTestFillingImage", [](plat::Class& c) { c.adopt(BTCGImage::protocol()); })

namespace {

using Region = BTRegionEditingTool_BTImageRegion;

// The outline is the rectangle of the bounds with an identity path transform, so in these tests
// only the image transform moves or resizes anything.
Ref<Region> regionOver(Object* image, const Rect& bounds, const AffineTransform& transform = {})
{
    return Region::create(image, bounds, transform, Path::createWithRect(bounds).get(), {}, false);
}

// Which pixels of a working bitmap are not transparent.
seltest::Mask paintedMask(const BTCGBitmapLayer& layer)
{
    // The bits are stored row by row from y = 0, the order in which they are compared with the
    // masks made from paths. A pixel with any alpha counts as painted, so partly covered edges
    // would count too; the outlines used here lie on whole pixels.
    seltest::Mask mask { int(layer.imageSize().width), int(layer.imageSize().height), {} };
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.bits.push_back(seltest::pixelAt(layer, size_t(x), size_t(y)).a != 0 ? 1 : 0);
    return mask;
}

// The right and bottom edges are excluded: Rect(2, 3, 5, 4) gives x 2 to 6 and y 3 to 6, 20 pixels
// in row order. The rectangle must lie inside the layer, as nothing is clipped here.
std::vector<seltest::Pixel> pixelsIn(const BTCGBitmapLayer& layer, const Rect& rect)
{
    std::vector<seltest::Pixel> pixels;
    for (int y = int(rect.origin.y); y < int(rect.origin.y + rect.size.height); ++y)
        for (int x = int(rect.origin.x); x < int(rect.origin.x + rect.size.width); ++x)
            pixels.push_back(seltest::pixelAt(layer, size_t(x), size_t(y)));
    return pixels;
}

// Paints every pixel opaque in one gray, 0 for black and 1 for white. Drawing has to stand between
// beginCGEditing and endCGEditing.
void fill(BTCGBitmapLayer& layer, double gray)
{
    layer.beginCGEditing();
    layer.imageCGContext()->setRGBFillColor(gray, gray, gray, 1);
    layer.imageCGContext()->fillRect(Rect(Point(0, 0), layer.imageSize()));
    layer.endCGEditing();
}

// A pasteboard with a unique name, so tests do not share contents. It declares the region's types
// without an owner, which leaves the tests to call the provider themselves, one type at a time,
// and the destructor gives the pasteboard back.
struct Board {
    Pasteboard* pasteboard = Pasteboard::pasteboardWithUniqueName();
    Board() { pasteboard->declareTypes(Region::providedPasteboardTypes()); }
    ~Board() { pasteboard->releaseGlobally(); }
    // Calls the provider directly and then reads the type back. The result is empty when the
    // region put nothing on the pasteboard for it.
    std::optional<Data> provided(Region& region, const std::string& type)
    {
        region.pasteboardProvideDataForType(pasteboard, type);
        return pasteboard->dataForType(type);
    }
};

} // namespace

// MARK: - Region

TEST(ImageRegion, TokenNamesTheRegionOnlyWhileItLives)
{
    auto image = seltest::photo(4, 4, 1);
    Ref<Region> first = regionOver(image.get(), Rect(0, 0, 4, 4));
    // Made from the same image and bounds as the first, so only identity can make the two tokens
    // differ.
    Ref<Region> second = regionOver(image.get(), Rect(0, 0, 4, 4));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->token().size(), 8u);
    EXPECT_NE(first->token(), second->token());
    EXPECT_EQ(Region::regionForToken(first->token()).get(), first.get());

    // Copied while the region lives, because the lookup is repeated after it has gone.
    Data token = first->token();
    std::vector<uint8_t> other(token.bytes(), token.bytes() + 8);
    // An exclusive or with a nonzero value is certain to change the byte, so this can no longer be
    // the first region's token.
    other[0] ^= 0x5A;
    EXPECT_FALSE(Region::regionForToken(Data(other.data(), other.size())));
    // A token of the wrong length names nothing, even when its bytes are the start of a valid one;
    // neither do eight zero bytes.
    EXPECT_FALSE(Region::regionForToken(Data(token.bytes(), 7)));
    EXPECT_FALSE(Region::regionForToken(Data(std::vector<uint8_t>(8, 0))));
    // Drops the last reference. The same token must now find nothing, so the lookup cannot keep
    // regions alive, while the second region stays reachable.
    first = nullptr;
    EXPECT_FALSE(Region::regionForToken(token));
    EXPECT_EQ(Region::regionForToken(second->token()).get(), second.get());
}

TEST(ImageRegion, PerProcessTypeCarriesThisProcessAlone)
{
    const std::string& type = Region::imageRegionPasteboardType();
    const std::string prefix = "BTRegionEditingTool_BTImageRegion@";
    ASSERT_EQ(type.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(type.substr(prefix.size()), processUniqueString());
    // The same string object comes back on each call, so holding a reference to it, as this test
    // does, is fine.
    EXPECT_EQ(&Region::imageRegionPasteboardType(), &type);
    // Vector equality checks the order of the types as well as their presence.
    EXPECT_EQ(Region::providedPasteboardTypes(),
        (std::vector<std::string> { type, BTArchivedImageRegionPboardType, PDFPasteboardType, PNGPasteboardType }));
}

TEST(ImageRegion, EachProvidedTypeGetsItsDataAndNoOtherTypeAny)
{
    auto image = seltest::photo(6, 5, 2);
    Ref<Region> region = regionOver(image.get(), Rect(2, 3, 6, 5));
    Board board;
    // The string type is declared here so that its missing data below can only be due to the
    // region not supplying it.
    board.pasteboard->addTypes({ StringPasteboardType });
    // The count belongs to the class and not to one region, so tests compare it with a starting
    // value and never with a fixed number.
    const uint64_t before = Region::providerCallCount();

    board.provided(*region, StringPasteboardType);
    EXPECT_FALSE(board.pasteboard->dataForType(StringPasteboardType));
    // A type the region does not provide is left without data and does not raise the count.
    EXPECT_EQ(Region::providerCallCount(), before);

    EXPECT_EQ(board.provided(*region, Region::imageRegionPasteboardType()), region->token());
    std::optional<Data> archive = board.provided(*region, BTArchivedImageRegionPboardType);
    ASSERT_TRUE(archive);
    // Reads the pasteboard data through the normal unarchiver, which shows that this type carries
    // a complete archive with its magic.
    auto unarchiver = BTRegionEditingTool_BTImageRegionUnarchiver::create(*archive);
    ASSERT_TRUE(unarchiver);
    Ref<Region> read = Region::createWithCoder(*unarchiver);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->imageBounds(), region->imageBounds());
    std::optional<Data> pdf = board.provided(*region, PDFPasteboardType);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(PDFDocument::hasPDFHeader(*pdf));
    std::optional<Data> png = board.provided(*region, PNGPasteboardType);
    ASSERT_TRUE(png);
    EXPECT_EQ(Image::fileTypeOfData(*png), ImageFileType::PNG);
    // One count for each of the four provided types; the refused string type adds none.
    EXPECT_EQ(Region::providerCallCount(), before + 4);
}

TEST(ImageRegion, AsOwnerItEncodesNothingUntilReadAndLivesWhileItOwns)
{
    auto image = seltest::photo(6, 5, 2);
    Ref<Region> region = regionOver(image.get(), Rect(0, 0, 6, 5));
    const Data token = region->token();
    Pasteboard* pasteboard = Pasteboard::pasteboardWithUniqueName();
    const uint64_t before = Region::providerCallCount();
    // Here the region is passed as owner, so the pasteboard asks for data when a type is first
    // read.
    pasteboard->declareTypes(Region::providedPasteboardTypes(), region);
    region = nullptr; // the pasteboard keeps it
    // The token lookup is the test's way to see that the region still exists, now that it holds no
    // reference itself.
    EXPECT_TRUE(Region::regionForToken(token));
    EXPECT_EQ(Region::providerCallCount(), before);

    EXPECT_EQ(pasteboard->dataForType(Region::imageRegionPasteboardType()), token);
    EXPECT_EQ(pasteboard->dataForType(Region::imageRegionPasteboardType()), token);
    // Two reads raise the count by one: the first fetches the data and the second is served from
    // what the pasteboard already has.
    EXPECT_EQ(Region::providerCallCount(), before + 1);

    // A new declaration without an owner replaces the old one and releases the region, so its
    // token stops working.
    pasteboard->declareTypes({ StringPasteboardType });
    EXPECT_FALSE(Region::regionForToken(token));
    pasteboard->releaseGlobally();
}

TEST(ImageRegion, PNGShowsTheRegionAsPlaced)
{
    auto image = seltest::photo(10, 6, 3);
    struct Case {
        const char* name;
        AffineTransform transform;
        Size size;
    };
    // A 10 by 6 rectangle turned by 45 degrees is (10 + 6) * 0.7071 = 11.31 wide and high, which
    // rounds up to 12. Taking off 1e-9 keeps round-off just above a whole number from adding a
    // pixel.
    const double diagonal = std::ceil(16 * std::sqrt(0.5) - 1e-9);
    const std::vector<Case> cases {
        { "identity: the image at its size", {}, Size(10, 6) },
        { "moved: the same pixels", transformMakeTranslation(7, 3), Size(10, 6) },
        { "rotated 45 degrees: the rotated bounds rounded up", transformMakeRotation(M_PI / 4),
            Size(diagonal, diagonal) },
    };
    for (const Case& c : cases) {
        Ref<Region> region = regionOver(image.get(), Rect(0, 0, 10, 6), c.transform);
        // The last argument asks for the image transform to be applied; the translated case shows
        // that the picture starts at the placed bounds, so moving adds no margin.
        std::optional<Data> png
            = region->BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation(
                "public.png", true);
        ASSERT_TRUE(png) << c.name;
        Ref<Image> decoded = Image::createWithData(*png);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(Size(double(decoded->width()), double(decoded->height())), c.size) << c.name;
        // Pixels are compared only where the size is unchanged; the rotated picture is resampled
        // and has no pixel for pixel counterpart.
        if (c.size != Size(10, 6)) continue;
        // The decoded picture is drawn into a working bitmap first, so both sides are read in the
        // same pixel format.
        auto drawn = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(10, 6));
        drawn->beginCGEditing();
        drawn->imageCGContext()->drawImage(Rect(0, 0, 10, 6), *decoded);
        drawn->endCGEditing();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                seltest::Pixel got = seltest::pixelAt(*drawn, size_t(x), size_t(y));
                seltest::Pixel want = seltest::pixelAt(*image, size_t(x), size_t(y));
                // The three colour differences together may reach 3, which leaves room for
                // rounding on the way through encoding and drawing. Alpha is not compared.
                EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 3)
                    << c.name << " at " << x << ", " << y;
            }
    }
}

TEST(ImageRegion, LiftedRegionGivesOnlyThePixelsInsideItsOutline)
{
    // A lifted region's image is a clipped view with no pixels of its own: it is drawn out.
    auto photo = seltest::photo(12, 10, 7);
    // The inner rectangle lies inside the outer one, so under the even-odd rule it is a hole:
    // pixel (5, 4) is within both and must be transparent. That leaves 72 - 9 = 63 painted pixels.
    auto ring = MutablePath::create();
    ring->addRect(Rect(1, 1, 9, 8));
    ring->addRect(Rect(4, 3, 3, 3));
    auto clipped = BTRegionEditingTool_BTClippedCGImage::create(photo.get(), ring.get(), transformIdentity());
    Ref<Region> region = Region::create(clipped.get(), Rect(0, 0, 12, 10), {}, ring.get(), {}, false);
    // With false the picture is made untransformed, at the image's own 12 by 10 size, so the mask
    // can be compared in the outline's coordinates.
    std::optional<Data> png
        = region->BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation("public.png", false);
    ASSERT_TRUE(png);
    Ref<Image> decoded = Image::createWithData(*png);
    ASSERT_TRUE(decoded);
    auto drawn = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(12, 10));
    drawn->beginCGEditing();
    drawn->imageCGContext()->drawImage(Rect(0, 0, 12, 10), *decoded);
    drawn->endCGEditing();
    EXPECT_EQ(paintedMask(*drawn), seltest::maskOfPath(ring.get(), 12, 10, FillRule::EvenOdd));
}

TEST(ImageRegion, PicturesBeyondThePixelLimitOrOfOtherTypesAreNotMade)
{
    auto image = seltest::photo(100, 100, 4);
    // The scale turns 100 pixels a side into a million, 1e12 pixels in all, so the placed picture
    // must be refused instead of allocated.
    Ref<Region> huge = regionOver(image.get(), Rect(0, 0, 100, 100), transformMakeScale(1e4, 1e4));
    Board board;
    EXPECT_FALSE(board.provided(*huge, PNGPasteboardType));
    // The archive keeps the untransformed picture, so it can still be made.
    EXPECT_TRUE(board.provided(*huge, BTArchivedImageRegionPboardType));
    // This region is small and untransformed, so the refusal below depends on the type alone. PDF
    // data comes from the pasteboard provider and not from this method.
    Ref<Region> plain = regionOver(image.get(), Rect(0, 0, 100, 100));
    EXPECT_FALSE(
        plain->BTRegionEditingTool_BTImageRegion_createImageDataForTypeApplyingTransformation("com.adobe.pdf", false));
}

TEST(ImageRegion, PDFPageIsTheBoxOfThePlacedBounds)
{
    auto image = seltest::photo(10, 6, 5);
    // A quarter turn swaps the sides, so the 10 by 6 bounds become a page 6 wide and 10 high.
    Ref<Region> region = regionOver(image.get(), Rect(3, 4, 10, 6), transformMakeRotation(M_PI / 2));
    Board board;
    std::optional<Data> pdf = board.provided(*region, PDFPasteboardType);
    ASSERT_TRUE(pdf);
    Ref<PDFDocument> document = PDFDocument::createWithData(*pdf);
    ASSERT_TRUE(document);
    // Page numbers start at 1.
    Ref<PDFPage> page = document->page(1);
    ASSERT_TRUE(page);
    Rect box = page->boxRect(PDFBox::Media);
    // The tolerance is needed because the cosine of M_PI / 2 is not exactly zero in floating
    // point.
    EXPECT_NEAR(box.size.width, 6, 1e-6);
    EXPECT_NEAR(box.size.height, 10, 1e-6);
}

TEST(ImageRegion, MadeOnlyWithAnImageAndAPath)
{
    auto image = seltest::photo(2, 2, 6);
    auto path = Path::createWithRect(Rect(0, 0, 2, 2));
    EXPECT_FALSE(Region::create(nullptr, Rect(0, 0, 2, 2), {}, path.get(), {}, false));
    // A path is an object but not an image, so the check has to ask for the image protocol; a null
    // test alone would let it through.
    EXPECT_FALSE(Region::create(path.get(), Rect(0, 0, 2, 2), {}, path.get(), {}, false));
    EXPECT_FALSE(Region::create(image.get(), Rect(0, 0, 2, 2), {}, nullptr, {}, false));
}

// MARK: - Clipped image

TEST(ClippedImage, DrawsOnlyInsideTheOutlineByTheEvenOddRule)
{
    auto red = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(12, 10));
    // An opaque source, so alpha in the target depends only on the clip and not on the picture.
    fill(*red, 0.5);
    // An 8 by 7 rectangle with a 3 by 2 hole: 56 - 6 = 50 pixels are painted in either case.
    auto ring = MutablePath::create();
    ring->addRect(Rect(1, 1, 8, 7));
    ring->addRect(Rect(3, 3, 3, 2));
    struct Case {
        const char* name;
        AffineTransform clip;
    };
    for (const Case& c :
        std::vector<Case> { { "in place", {} }, { "moved by the clip", transformMakeTranslation(2, 1) } }) {
        auto clipped = BTRegionEditingTool_BTClippedCGImage::create(red.get(), ring.get(), c.clip);
        ASSERT_TRUE(clipped);
        auto target = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(12, 10));
        target->beginCGEditing();
        clipped->drawInCGContextAtPoint(*target->imageCGContext(), { 0, 0 });
        target->endCGEditing();
        // The clip transform moves the outline and not the picture, so the expected mask comes
        // from the transformed path. The shifted outline spans x 3 to 10 and y 2 to 8, still
        // inside the 12 by 10 target.
        auto moved = ring->copyByTransformingPath(c.clip);
        EXPECT_EQ(paintedMask(*target), seltest::maskOfPath(moved.get(), 12, 10, FillRule::EvenOdd)) << c.name;
    }
}

TEST(ClippedImage, EmptyImageSideScalesTheOutlineByOne)
{
    auto empty = make<FillingImage>();
    // The zero width is the point of the test: target width over image width would divide by zero.
    empty->size = Size(0, 4);
    auto clipped = BTRegionEditingTool_BTClippedCGImage::create(
        empty.get(), Path::createWithRect(Rect(0, 0, 2, 2)).get(), transformIdentity());
    ASSERT_TRUE(clipped);
    auto target = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(8, 8));
    target->beginCGEditing();
    // The height factor is 8 / 4 = 2 and the width factor falls back to 1, so the 2 by 2 outline
    // clips to 2 by 4. The image would fill the whole 8 by 8 rectangle, which makes the painted
    // area equal to the clip.
    clipped->drawInCGContextInRect(*target->imageCGContext(), Rect(0, 0, 8, 8));
    target->endCGEditing();
    // Width: factor 1 (the image has none); height: 8 / 4.
    EXPECT_EQ(paintedMask(*target),
        seltest::maskOfPath(Path::createWithRect(Rect(0, 0, 2, 4)).get(), 8, 8, FillRule::EvenOdd));
}

TEST(ClippedImage, HasTheSizeAndSpaceOfItsImageButNoPixelsOfItsOwn)
{
    auto image = seltest::photo(7, 3, 8);
    auto clipped = BTRegionEditingTool_BTClippedCGImage::create(
        image.get(), Path::createWithRect(Rect(0, 0, 7, 3)).get(), transformIdentity());
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->imageSize(), Size(7, 3));
    // Compares pointers: the clipped image hands out the very colour space object of the image it
    // wraps.
    EXPECT_EQ(clipped->coreGraphicsColorSpace(), image->coreGraphicsColorSpace());
    // A caller that needs pixels has to draw the clipped image; there is no bitmap to fetch and no
    // colour to sample, even inside the outline.
    EXPECT_FALSE(clipped->coreGraphicsImage());
    EXPECT_FALSE(clipped->colorAtPoint({ 1, 1 }));
    EXPECT_FALSE(BTRegionEditingTool_BTClippedCGImage::create(image.get(), nullptr, transformIdentity()));
}

// MARK: - Restorator

struct RestoratorFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 100, 100));
    Ref<BTRegionEditingTool> tool = make<BTRegionEditingTool>();
    Ref<BTCGBitmapLayer> image = seltest::photo(16, 16, 9);
    seltest::RecordingHost host;
    // Covers columns 2 to 6 and rows 3 to 6 of the 16 by 16 image, so there are pixels on every
    // side that a restore must leave alone.
    const Rect rect { 2, 3, 5, 4 };
    std::vector<seltest::Pixel> original;

    void SetUp() override
    {
        tool->setDefaults();
        host.tool = tool.get();
        // The fatal assertions stop the set-up here if activation or the work image fails, so a
        // test body does not run with a half-prepared tool.
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        // Read before a test paints over the image, as the reference for what a restore must bring
        // back.
        original = pixelsIn(*image, rect);
        // Forgets the calls recorded during activation and loading, so a test sees only those
        // caused by its own restores.
        host.clear();
    }
    // Ends the activation while the host and view still exist. Members are destroyed in reverse
    // order, which would take the host before the tool that was given its address.
    void TearDown() override { tool->deactivate(); }
};

TEST_F(RestoratorFixture, RestorePutsBackExactlyThePixelsOfItsRectangle)
{
    // The snapshot is taken on creation, so it must come before the fill that destroys the pixels.
    auto restorator = BTRegionEditingTool_BTImageRestorator::create(rect, image.get());
    ASSERT_TRUE(restorator);
    EXPECT_EQ(restorator->restorationRect(), rect);
    fill(*image, 0);
    restorator->restoreWorkImageForTool(tool.get());
    EXPECT_EQ(pixelsIn(*image, rect), original);
    // The pixel at (1, 3) is just left of the rectangle and (7, 6) just right of its last row.
    // Both must keep the opaque black of the fill, which shows that the restore does not spill
    // over its edges.
    EXPECT_EQ(seltest::pixelAt(*image, 1, 3), (seltest::Pixel { 255, 0, 0, 0 }));
    EXPECT_EQ(seltest::pixelAt(*image, 7, 6), (seltest::Pixel { 255, 0, 0, 0 }));
    const std::string r = seltest::RecordingHost::text(rect);
    // The order matters: the host hears of the coming change, then the undo step is registered,
    // then the change is reported, each time with exactly the restored rectangle.
    EXPECT_EQ(host.calls,
        (std::vector<std::string> {
            "will-change " + r, std::string("register ") + BTToolWorkImageUndoCategory, "did-change " + r }));
    EXPECT_TRUE(host.undo->canUndo());
}

TEST_F(RestoratorFixture, UnrestoreBringsBackWhatTheFirstRestoreCovered)
{
    auto restorator = BTRegionEditingTool_BTImageRestorator::create(rect, image.get());
    fill(*image, 0);
    // Black is what the first restore covers, and so what the later unrestore has to return.
    const std::vector<seltest::Pixel> black = pixelsIn(*image, rect);
    restorator->restoreWorkImageForTool(tool.get());
    // White stands for a change made after the first restore. If the second restore took a
    // snapshot again, the unrestore would give white instead of black.
    fill(*image, 1);
    restorator->restoreWorkImageForTool(tool.get()); // no new snapshot
    EXPECT_EQ(pixelsIn(*image, rect), original);
    restorator->unrestoreWorkImageForTool(tool.get());
    EXPECT_EQ(pixelsIn(*image, rect), black);
}

TEST_F(RestoratorFixture, NothingToSnapshotMakesNoRestorator)
{
    // Three ways to have nothing to keep: no image, a rectangle of 1e10 pixels that is far too
    // large to copy, and one with zero width.
    EXPECT_FALSE(BTRegionEditingTool_BTImageRestorator::create(rect, nullptr));
    EXPECT_FALSE(BTRegionEditingTool_BTImageRestorator::create(Rect(0, 0, 1e5, 1e5), image.get()));
    EXPECT_FALSE(BTRegionEditingTool_BTImageRestorator::create(Rect(0, 0, 0, 4), image.get()));
}
