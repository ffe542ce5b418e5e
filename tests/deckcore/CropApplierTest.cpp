// The crop applier on a picture object: cropping inside the frame (paths in the picture's pixels,
// each cutting what the ones before left), cropping with a changed frame as one undo step, the
// border outline traced from the visible pixels, and a bake with nothing to bake.
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageCropApplier.h"
#include "deckcore/pictures/KXImageObject.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// A PNG picture whose left `opaqueColumns` columns are opaque red, the rest fully transparent.
plat::Ref<KXNewMedia> pictureMedia(size_t width, size_t height, size_t opaqueColumns)
{
    auto bitmap = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            const std::array<uint8_t, 4> colour
                = x < opaqueColumns ? std::array<uint8_t, 4> { 255, 0, 0, 255 } : std::array<uint8_t, 4> { 0, 0, 0, 0 };
            std::copy(colour.begin(), colour.end(), p);
        }
    return KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(plat::BitmapImageFileType::PNG), "Picture.png", "png");
}

plat::Ref<plat::BezierPath> rectPath(plat::Rect rect) { return plat::BezierPath::bezierPathWithRect(rect); }

bool nearlyEqual(const plat::Rect& a, const plat::Rect& b, double tolerance = 1e-6)
{
    return std::abs(a.origin.x - b.origin.x) <= tolerance && std::abs(a.origin.y - b.origin.y) <= tolerance
        && std::abs(a.size.width - b.size.width) <= tolerance && std::abs(a.size.height - b.size.height) <= tolerance;
}

::testing::AssertionResult rectsNear(const plat::Rect& actual, const plat::Rect& expected, double tolerance = 1e-6)
{
    if (nearlyEqual(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.origin.x << ", " << actual.origin.y << ", "
                                         << actual.size.width << ", " << actual.size.height << ") instead of ("
                                         << expected.origin.x << ", " << expected.origin.y << ", "
                                         << expected.size.width << ", " << expected.size.height << ")";
}

class CropApplier : public ::testing::Test {
protected:
    void SetUp() override
    {
        undo()->setGroupsByEvent(false);
        // Undo is registered only where a test asks for it (`step`).
        undo()->disableUndoRegistration();
        card->setSupport(document.get());
    }
    void TearDown() override { card->setSupport(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs `change` as one undoable step.
    void step(const std::function<void()>& change)
    {
        undo()->enableUndoRegistration();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        undo()->disableUndoRegistration();
    }

    // A picture object of `media` on the card, its frame at `origin` with `size`.
    plat::Ref<KXImageObject> picture(KXNewMedia* media, plat::Size size, plat::Point origin = { 0, 0 })
    {
        plat::Ref<KXImageObject> object = KXImageObject::initWithMedia(media);
        if (!object) return nullptr;
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize(size);
        geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
        card->addChild(object.get());
        return object;
    }
    static KXMutableClipPathsAttributes* clipPaths(KXImageObject* object)
    {
        return plat::query<KXMutableClipPathsAttributes>(
            object->queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
    }
    static plat::Rect imageRect(KXImageObject* object)
    {
        return plat::query<KXImageAttributes>(object->queryQuorInterface(KXImageAttributes::protocol()))->imageRect();
    }
    static plat::Rect frame(KXImageObject* object)
    {
        auto* geometry = plat::query<KXGeometryAttributes>(object);
        const plat::AffineTransform t = geometry->affineTransform();
        return { t.tx, t.ty, geometry->size().width, geometry->size().height };
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
};

} // namespace

TEST_F(CropApplier, AnObjectWithoutThePictureInterfacesGetsNoApplier)
{
    EXPECT_FALSE(KXImageCropApplier::cropApplierForImageObject(nullptr));
    EXPECT_FALSE(KXImageCropApplier::cropApplierForImageObject(card.get()));
}

// Each list crops a 320 × 240 picture in a frame of its size; a path whose box misses the picture
// crops nothing and does not move the paths after it.
TEST_F(CropApplier, CroppingInsideTheFrameStretchesTheCutOverTheFrame)
{
    struct Case {
        const char* what;
        std::vector<plat::Rect> paths;
        plat::Rect imageRect;
        size_t clipPaths;
    };
    const plat::Rect half { 0, 0, 160, 240 }, miss { 500, 500, 10, 10 };
    const Case cases[] = {
        { "half the width", { half }, { 0, 0, 640, 240 }, 1 },
        { "a miss first", { miss, half }, { 0, 0, 640, 240 }, 1 },
        { "a miss last", { half, miss }, { 0, 0, 640, 240 }, 1 },
        // The second path lies in what the first left: its x counts from 40.
        { "two cuts", { { 40, 0, 160, 240 }, { 40, 0, 80, 240 } }, { -320, 0, 1280, 240 }, 2 },
    };
    for (const Case& c : cases) {
        plat::Ref<KXImageObject> object = picture(pictureMedia(320, 240, 320).get(), { 320, 240 });
        ASSERT_TRUE(object) << c.what;
        plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(object.get());
        ASSERT_TRUE(applier) << c.what;
        std::vector<plat::Ref<plat::BezierPath>> paths;
        for (const plat::Rect& r : c.paths) paths.push_back(rectPath(r));
        applier->cropImageObjectWithPaths(paths);
        EXPECT_TRUE(rectsNear(imageRect(object.get()), c.imageRect)) << c.what;
        EXPECT_TRUE(plat::rectIsFinite(object->relativeImageRect())) << c.what;
        const auto clips = clipPaths(object.get())->clipPaths();
        ASSERT_EQ(clips.size(), c.clipPaths) << c.what;
        // The last cut covers the whole frame (relative coordinates).
        EXPECT_TRUE(rectsNear(clips.back()->bounds(), { 0, 0, 1, 1 })) << c.what;
    }
}

TEST_F(CropApplier, CroppingWithAChangedFrameKeepsThePictureInPlaceAndUndoesAsOneStep)
{
    plat::Ref<KXImageObject> object = picture(pictureMedia(320, 240, 320).get(), { 320, 240 }, { 100, 50 });
    ASSERT_TRUE(object);
    plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(object.get());
    const plat::Rect frameBefore = frame(object.get()), imageBefore = imageRect(object.get());
    const size_t clipsBefore = clipPaths(object.get())->clipPaths().size();

    step([&] {
        applier->cropImageObjectAndModifyGeometryWithPath(
            plat::BezierPath::bezierPathWithOvalInRect({ 40, 20, 160, 120 }).get());
    });
    EXPECT_EQ(undo()->undoActionName(), "Cropping");
    // The frame is the crop's box at the same place on the card; the picture did not move.
    EXPECT_TRUE(rectsNear(frame(object.get()), { 140, 70, 160, 120 }));
    EXPECT_TRUE(rectsNear(imageRect(object.get()), { -40, -20, 320, 240 }));
    EXPECT_FALSE(applier->cropPath());

    undo()->enableUndoRegistration();
    undo()->undo();
    undo()->disableUndoRegistration();
    EXPECT_TRUE(rectsNear(frame(object.get()), frameBefore));
    EXPECT_TRUE(rectsNear(imageRect(object.get()), imageBefore));
    EXPECT_EQ(clipPaths(object.get())->clipPaths().size(), clipsBefore);

    // Nothing to crop: an empty path or one beside the picture.
    step([&] {
        applier->cropImageObjectAndModifyGeometryWithPath(plat::BezierPath::bezierPath().get());
        applier->cropImageObjectAndModifyGeometryWithPath(rectPath({ 1000, 1000, 10, 10 }).get());
    });
    EXPECT_TRUE(rectsNear(frame(object.get()), frameBefore));
    EXPECT_TRUE(clipPaths(object.get())->clipPaths().empty());
}

TEST_F(CropApplier, TheBorderOutlineFollowsTheVisiblePixels)
{
    // The left quarter is visible: the outline covers it in the unit square.
    plat::Ref<KXImageObject> object = picture(pictureMedia(40, 20, 10).get(), { 40, 20 });
    ASSERT_TRUE(object);
    plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(object.get());
    plat::Ref<plat::BezierPath> outline = applier->calculateBorderPath();
    ASSERT_FALSE(outline->isEmpty());
    EXPECT_TRUE(rectsNear(outline->bounds(), { 0, 0, 0.25, 1 }, 0.03));
    // Set as the one non-initial clip path, flipped into relative coordinates.
    applier->updateCurrentBorderPath();
    const auto clips = clipPaths(object.get())->clipPaths();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(rectsNear(clips[0]->bounds(), { 0, 0, 0.25, 1 }, 0.03));

    // Nothing visible: no outline, and setting it only removes the non-initial paths.
    plat::Ref<KXImageObject> clear = picture(pictureMedia(40, 20, 0).get(), { 40, 20 });
    ASSERT_TRUE(clear);
    plat::Ref<KXImageCropApplier> clearApplier = KXImageCropApplier::cropApplierForImageObject(clear.get());
    EXPECT_TRUE(clearApplier->calculateBorderPath()->isEmpty());
    clearApplier->updateCurrentBorderPath();
    EXPECT_TRUE(clipPaths(clear.get())->clipPaths().empty());
}

TEST_F(CropApplier, WithoutAnEffectOrBakedPictureThereIsNothingToBake)
{
    plat::Ref<KXImageObject> object = picture(pictureMedia(40, 20, 10).get(), { 40, 20 }, { 5, 5 });
    ASSERT_TRUE(object);
    plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(object.get());
    EXPECT_FALSE(applier->canUpdateEffectedMedia());
    applier->updateEffectedImageObject();
    EXPECT_FALSE(object->quorEffectedMedia());
    EXPECT_TRUE(rectsNear(frame(object.get()), { 5, 5, 40, 20 }));
    EXPECT_TRUE(clipPaths(object.get())->clipPaths().empty());
}

// A picture with a baked look is baked again: the look becomes new PNG media, the frame shrinks to
// the visible pixels in place and their outline, filling the frame, becomes the clip path.
TEST_F(CropApplier, BakingFitsTheFrameToTheVisiblePixels)
{
    plat::Ref<KXNewMedia> media = pictureMedia(40, 20, 10);
    plat::Ref<KXImageObject> object = picture(media.get(), { 40, 20 }, { 5, 5 });
    ASSERT_TRUE(object);
    object->setQuorEffectedMediaRefreshName(pictureMedia(40, 20, 10).get(), false);
    KXNewMedia* before = object->quorEffectedMedia();
    ASSERT_TRUE(before);
    plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(object.get());
    ASSERT_TRUE(applier->canUpdateEffectedMedia());
    applier->updateEffectedImageObject();

    KXNewMedia* baked = object->quorEffectedMedia();
    ASSERT_TRUE(baked);
    EXPECT_NE(baked, before);
    EXPECT_EQ(baked->mediaType(), "png");
    EXPECT_TRUE(rectsNear(frame(object.get()), { 5, 5, 10, 20 }, 0.01));
    EXPECT_TRUE(rectsNear(object->relativeImageRect(), { 0, 0, 4, 1 }, 0.01));
    const auto clips = clipPaths(object.get())->clipPaths();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(rectsNear(clips[0]->bounds(), { 0, 0, 1, 1 }, 0.01));
}
