// The image and vector card (tests/support/ImageVectorScene.h): saved, read back by render_cards
// in a new process and compared with the straight drawing (within 2 per channel; at the arrows,
// librsvg's edges may differ more on a few pixels); at scale 2 the brush replays its touches; a
// crop with a changed frame undoes in one step.
#include "DocumentTestSupport.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageCropApplier.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Image.h"
#include "tests/support/CardRendering.h"
#include "tests/support/ImageVectorScene.h"
#include "tests/support/RunProgram.h"

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace imagevectorscene;

// Taken before any test moves the temporary folder into its own, so kept pictures outlive the test.
const fs::path kPicturesFolderBase = fs::temp_directory_path();

// Where two card pictures differ: the largest channel difference outside the loose regions, and
// inside them how many pixels differ by more than 2 and the largest difference.
struct CardDifference {
    // Taken over all four bytes of a pixel, so a difference in alpha counts as much as one in a
    // colour.
    int largest = 0;
    // In pixels of the bitmap, not card points, with row 0 first in memory; both stay 0 when the
    // pictures agree.
    size_t x = 0, y = 0; // where the largest is
    size_t beyond2 = 0;
    size_t looseBeyond2 = 0;
    int looseLargest = 0;
};

// Walks the pixels of `ours`, so `theirs` must be at least as wide and high; the tests compare
// sizes before they call. `loose` and `only` are in card points, and `scale` is the number of
// pixels per point. With `only` given, pixels outside it are left out of every count.
CardDifference compareCards(plat::BitmapContext& ours, plat::BitmapContext& theirs,
    const std::vector<plat::Rect>& loose, double scale, const plat::Rect* only = nullptr)
{
    CardDifference d;
    const auto* a = static_cast<const uint8_t*>(ours.data());
    const auto* b = static_cast<const uint8_t*>(theirs.data());
    // Tests the pixel's centre against a half-open rectangle, so that rectangles sharing an edge
    // never both claim a pixel. At scale 2 a rectangle from x = 10 with width 5 takes pixels 20
    // (centre 10.25) to 29 (centre 14.75), while pixel 30 (15.25) is out.
    auto inside = [&](const plat::Rect& r, size_t x, size_t y) {
        const double px = (double(x) + 0.5) / scale, py = (double(y) + 0.5) / scale;
        return px >= r.origin.x && px < r.origin.x + r.size.width && py >= r.origin.y
            && py < r.origin.y + r.size.height;
    };
    for (size_t y = 0; y < ours.height(); ++y)
        for (size_t x = 0; x < ours.width(); ++x) {
            if (only && !inside(*only, x, y)) continue;
            int largest = 0;
            for (size_t c = 0; c < 4; ++c) {
                // One index serves both buffers, so the two bitmaps must have the same row stride
                // as well as the same layout of four bytes per pixel.
                const size_t i = y * ours.bytesPerRow() + x * 4 + c;
                largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
            }
            // With an empty `loose` list this is false for every pixel, and all differences go
            // into the strict members.
            const bool isLoose
                = std::any_of(loose.begin(), loose.end(), [&](const plat::Rect& r) { return inside(r, x, y); });
            if (!isLoose) {
                // The strict comparison keeps the first pixel, in row order, that has the largest
                // difference. The commas make all three assignments depend on the condition.
                if (largest > d.largest) d.largest = largest, d.x = x, d.y = y;
                if (largest > 2) ++d.beyond2;
            } else {
                d.looseLargest = std::max(d.looseLargest, largest);
                if (largest > 2) ++d.looseBeyond2;
            }
        }
    return d;
}

class ImageVectorHeadline : public documenttest::DocumentTestBase {
protected:
    // Builds the scene, saves it and closes the document, so that only the file at the returned
    // path carries the card over to render_cards.
    fs::path saveScene()
    {
        const fs::path path = folder.path / "ImageVector.kxstack";
        // Declared before the document, so it is destroyed after the local reference to the
        // document.
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        buildImageVectorStack(document->stack());
        auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        std::vector<std::string> names;
        // Without a card the list stays empty and the comparison below fails, rather than a null
        // pointer being followed. The order of the children counts too.
        if (card)
            for (const auto& child : card->quorChildren())
                if (auto* object = plat::objectCast<KXUserObject>(child.get())) names.push_back(object->quorName());
        EXPECT_EQ(names, (std::vector<std::string> { kPictureName, kLineName, kShapeName, kBrushName }));
        plat::Error error;
        // An EXPECT, because ASSERT macros need a function returning void; after a failed save the
        // document is still closed and the path returned.
        EXPECT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
        return path;
    }

    // The card render_cards writes at `scale`, over white as the reference is drawn.
    plat::Ref<plat::BitmapContext> renderedCard(const fs::path& stack, double scale)
    {
        // The scale is part of the folder name, so the pictures at 1 and 2 lie side by side. It is
        // cut to a whole number: 1.5 would share the folder of 1.
        const fs::path out = folder.path / ("Cards@" + std::to_string(int(scale)));
        std::vector<std::string> args { QUOR_RENDER_CARDS, stack.string(), out.string() };
        if (scale != 1) args.insert(args.end(), { "--scale", std::to_string(scale) });
        // A null result stands for a failed run or an unreadable picture; the caller has to assert
        // on it before comparing.
        if (!testsupport::runProgram(args)) return nullptr;
        plat::Ref<plat::Image> image = plat::Image::createWithFile((out / "0.png").string());
        if (!image) return nullptr;
        auto bitmap = testsupport::flippedCardBitmap({ double(image->width()), double(image->height()) });
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ 0, 0, double(image->width()), double(image->height()) });
        bitmap->saveGState();
        // Maps y to height - y for the image alone: in a picture 100 high, 0 goes to 100 and 100
        // to 0. Restoring the state afterwards keeps this flip out of the returned context.
        bitmap->concatCTM({ 1, 0, 0, -1, 0, double(image->height()) });
        bitmap->drawImage({ 0, 0, double(image->width()), double(image->height()) }, *image);
        bitmap->restoreGState();
        return bitmap;
    }

    // Both pictures kept for looking at when a comparison fails.
    std::string keep(plat::BitmapContext& ours, plat::BitmapContext& theirs, const std::string& name)
    {
        // mkdtemp writes the unique name over the X's in place, so the string must be writable and
        // afterwards holds the folder's path. The calls stand in failure messages, which are
        // evaluated only when an expectation fails, so a passing run leaves no folder.
        std::string pattern = (kPicturesFolderBase / "quor-image-vector-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return "(not kept)";
        (void)testsupport::writePNG(&ours, fs::path(pattern) / (name + "-pipeline.png"));
        (void)testsupport::writePNG(&theirs, fs::path(pattern) / (name + "-reference.png"));
        return pattern;
    }
};

} // namespace

TEST_F(ImageVectorHeadline, TheReopenedCardDrawsAsTheStraightDrawing)
{
    const fs::path stack = saveScene();
    const ImageVectorReference reference;

    plat::Ref<plat::BitmapContext> card = renderedCard(stack, 1);
    plat::Ref<plat::BitmapContext> expected = reference.drawCard(1);
    ASSERT_TRUE(card && expected);
    // Equal sizes are required, not just expected, because the comparison reads both buffers by
    // the dimensions of the first.
    ASSERT_EQ(card->width(), expected->width());
    ASSERT_EQ(card->height(), expected->height());
    // The brush's pads are painted once into a layer and drawn turned: resampled, they differ from
    // a straight drawing within a pixel of their edges. Its region is checked on its own.
    const plat::Rect brush = reference.brushRegion();
    std::vector<plat::Rect> loose = reference.arrowRegions();
    // Only the arrows are loose in this pass and only the loose members are checked; the brush's
    // differences fall into the strict members, which are ignored here.
    const CardDifference d = compareCards(*card, *expected, loose, 1);
    EXPECT_LE(d.looseBeyond2, 16u) << keep(*card, *expected, "arrows");
    EXPECT_LE(d.looseLargest, 8) << keep(*card, *expected, "arrows");
    loose.push_back(brush);
    // With the brush added to the loose regions, the strict members now cover the rest of the
    // card, which must agree within 2.
    const CardDifference strict = compareCards(*card, *expected, loose, 1);
    EXPECT_LE(strict.largest, 2) << "at " << strict.x << ", " << strict.y << " (" << strict.beyond2
                                 << " pixels beyond 2) " << keep(*card, *expected, "card");
    // Nothing is loose here, so the strict members describe just the pixels within the brush's
    // region.
    const CardDifference pads = compareCards(*card, *expected, {}, 1, &brush);
    EXPECT_LE(pads.beyond2, 16u) << keep(*card, *expected, "brush");
    EXPECT_LE(pads.largest, 8) << keep(*card, *expected, "brush");

    // Zoomed, the brush draws its touches again rather than its bitmap.
    plat::Ref<plat::BitmapContext> zoomed = renderedCard(stack, 2);
    plat::Ref<plat::BitmapContext> dabs = reference.drawBrush(2);
    ASSERT_TRUE(zoomed && dabs);
    ASSERT_EQ(zoomed->width(), dabs->width());
    // The region stays in card points; the scale of 2 brings the doubled pixel positions back to
    // it.
    const CardDifference z = compareCards(*zoomed, *dabs, {}, 2, &brush);
    EXPECT_LE(z.largest, 8) << "at " << z.x << ", " << z.y << " (" << z.beyond2 << " pixels beyond 2) "
                            << keep(*zoomed, *dabs, "brush-at-2");
    EXPECT_LE(z.beyond2, 64u) << keep(*zoomed, *dabs, "brush-at-2"); // 16 at twice the size
}

TEST_F(ImageVectorHeadline, OneUndoTakesBackTheCrop)
{
    plat::AutoreleasePool pool;
    auto document = documenttest::makeDocument<KXDocumentStoring>();
    plat::UndoManager* undo = document->undoManager();
    // Groups are then opened and closed by the test itself, which decides what a single undo
    // covers.
    undo->setGroupsByEvent(false);
    document->stack()->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    ASSERT_TRUE(card);
    auto media = KXNewMedia::initWithDataNameType(picturePNG(), "Gradient.png", "png");
    auto picture = KXImageObject::initWithMedia(media.get());
    ASSERT_TRUE(picture);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(picture.get());
    ASSERT_TRUE(geometry);
    geometry->setSize(kPictureFrame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(kPictureFrame.origin.x, kPictureFrame.origin.y));
    undo->beginUndoGrouping();
    card->addChild(picture.get());
    auto* clips = plat::query<KXMutableClipPathsAttributes>(
        picture->queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
    ASSERT_TRUE(clips);
    // Gives the picture a clip before the crop, so undo has to bring back an existing path and not
    // merely an empty list.
    clips->addObjectClipPath(plat::BezierPath::bezierPathWithRect({ 10, 10, 100, 100 }).get());
    undo->endUndoGrouping();

    // Drops the setup steps, leaving the crop as the only thing to undo.
    undo->removeAllActions();
    // Reads the current paths at each call and turns them into text, so the comparison is by shape
    // and not by object identity.
    auto clipTexts = [&] {
        std::vector<std::string> texts;
        for (const auto& path : clips->clipPaths()) texts.push_back(extraPathString(*path));
        return texts;
    };
    const plat::Rect frameBefore = geometry->frameBoundingRect();
    const plat::Rect imageRectBefore = picture->relativeImageRect();
    const std::vector<std::string> clipsBefore = clipTexts();

    undo->beginUndoGrouping();
    KXImageCropApplier::cropApplierForImageObject(picture.get())
        ->cropImageObjectAndModifyGeometryWithPath(plat::BezierPath::bezierPathWithOvalInRect(kCropEllipse).get());
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Cropping");
    // Shows that the crop really changed the frame and the clips; otherwise the equalities after
    // undo would hold even if undo did nothing.
    EXPECT_NE(geometry->frameBoundingRect(), frameBefore);
    EXPECT_NE(clipTexts(), clipsBefore);

    // Called once: frame, image rectangle and clips must all return together.
    undo->undo();
    EXPECT_EQ(geometry->frameBoundingRect(), frameBefore);
    EXPECT_EQ(picture->relativeImageRect(), imageRectBefore);
    EXPECT_EQ(clipTexts(), clipsBefore);
    document->close();
}
