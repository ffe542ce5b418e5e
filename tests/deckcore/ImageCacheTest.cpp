// The cached rendering of a picture object: the picture with its border in one bitmap, built only
// for a bordered object within the bitmap limits, rebuilt once after a run of size changes, shared
// by the objects of a card group; and a colour removed from a picture.
#include "RenderTestSupport.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/render/KXRenderer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

// A PNG picture of `width` × `height`: the left half red, the right half green, opaque.
plat::Ref<KXNewMedia> halvesMedia(size_t width = 20, size_t height = 15)
{
    auto bitmap = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            const std::array<uint8_t, 4> colour
                = x < width / 2 ? std::array<uint8_t, 4> { 255, 0, 0, 255 } : std::array<uint8_t, 4> { 0, 255, 0, 255 };
            std::copy(colour.begin(), colour.end(), p);
        }
    return KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(plat::BitmapImageFileType::PNG), "Halves.png", "png");
}

// An image drawn into a native bitmap of its size (rows from the top as the image shows them).
plat::Ref<plat::BitmapContext> drawnImage(plat::PlatformImage* image)
{
    const plat::Size size = image->size();
    auto bitmap = renderTestBitmap(size_t(size.width), size_t(size.height));
    image->drawInRect(*bitmap, { 0, 0, size.width, size.height });
    return bitmap;
}

// Blue, green, red, alpha as a bitmap holds them.
using Pixel = std::array<int, 4>;
constexpr Pixel kRed { 0, 0, 255, 255 };
constexpr Pixel kGreen { 0, 255, 0, 255 };
constexpr Pixel kBlue { 255, 0, 0, 255 };

class ImageCache : public ::testing::Test {
protected:
    // The object as the player draws it, its top-left `width` × `height` units (rows from the top).
    static plat::Ref<plat::BitmapContext> drawnByPlayer(KXImageObject* object, size_t width, size_t height)
    {
        auto bitmap = renderTestBitmap(width, height);
        bitmap->concatCTM({ 1, 0, 0, -1, 0, double(height) });
        auto* visualization
            = plat::objectCast<KXGenericVisualization>(object->queryQuorInterface(KXPlayerVisualization::protocol()));
        if (!visualization) return bitmap;
        plat::Ref<KXGenericVisualization> keep(visualization);
        plat::Ref<KXGenericRenderer> renderer = visualization->queryRenderer();
        if (!renderer) return bitmap;
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, double(width), double(height) }).get(), nullptr);
        return bitmap;
    }

    plat::Ref<KXImageObject> picture(plat::Size size = { 40, 30 })
    {
        plat::Ref<KXImageObject> object = KXImageObject::initWithMedia(halvesMedia().get());
        if (object) plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size);
        return object;
    }
    // Bordered in blue, `width` wide.
    static void border(KXImageObject* object, float width = 3)
    {
        object->setQuorOutlineColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
        object->setQuorOutlineWidth(width);
        object->setQuorOutlineEnabled(true);
    }

    plat::AutoreleasePool pool;
};

} // namespace

TEST_F(ImageCache, ABorderedPictureIsDrawnOnceWithItsBorderInsideTheFrame)
{
    plat::Ref<KXImageObject> object = KXImageObject::initWithMedia(halvesMedia(40, 30).get());
    ASSERT_TRUE(object);
    border(object.get());
    ASSERT_TRUE(object->isEnabledCacheImage());
    plat::PlatformImage* cached = object->cachedImageWithAppliedBorderAndTransparentColor();
    ASSERT_TRUE(cached);
    EXPECT_EQ(object->cachedImage(), cached);
    EXPECT_EQ(cached->size(), plat::Size(40, 30));
    auto pixels = drawnImage(cached);
    // The stroke is 6 wide along the frame: 3 of it inside.
    for (auto [x, y] : { std::pair { 0, 0 }, { 2, 15 }, { 39, 29 }, { 20, 1 } })
        EXPECT_EQ(renderTestPixelAt(pixels.get(), x, y), kBlue) << x << ", " << y;
    EXPECT_EQ(renderTestPixelAt(pixels.get(), 4, 15), kRed);
    EXPECT_EQ(renderTestPixelAt(pixels.get(), 35, 15), kGreen);

    // Drawn, it looks as the object does with its border drawn live, except that the cached
    // border is not antialiased: the frame's four corner pixels differ a little.
    auto cachedLook = drawnByPlayer(object.get(), 40, 30);
    object->setEnabledCacheImage(false);
    auto liveLook = drawnByPlayer(object.get(), 40, 30);
    for (size_t y = 0; y < 30; ++y)
        for (size_t x = 0; x < 40; ++x) {
            const bool corner = (x == 0 || x == 39) && (y == 0 || y == 29);
            const Pixel a = renderTestPixelAt(cachedLook.get(), x, y), b = renderTestPixelAt(liveLook.get(), x, y);
            for (size_t i = 0; i < 4; ++i) EXPECT_LE(std::abs(a[i] - b[i]), corner ? 32 : 2) << x << ", " << y;
        }
    object->setEnabledCacheImage(true);

    // Switched off with the border: no image kept.
    object->setQuorOutlineEnabled(false);
    EXPECT_FALSE(object->isEnabledCacheImage());
    EXPECT_FALSE(object->cachedImageWithAppliedBorderAndTransparentColor());
}

TEST_F(ImageCache, WithoutAVisibleBorderOrBeyondTheBitmapLimitsNothingIsBuilt)
{
    struct Case {
        const char* what;
        plat::Size size;
        bool bordered;
        float width;
    };
    const Case cases[] = {
        { "borderless", { 40, 30 }, false, 3 },
        { "border width 0", { 40, 30 }, true, 0 },
        // The border layer draws these live.
        { "40,000 wide", { 40000, 10 }, true, 3 },
        { "rounds to no height", { 40, 0.4 }, true, 3 },
    };
    for (const Case& c : cases) {
        auto object = picture(c.size);
        ASSERT_TRUE(object) << c.what;
        object->setQuorOutlineWidth(c.width);
        object->setQuorOutlineEnabled(c.bordered);
        object->setEnabledCacheImage(true);
        EXPECT_FALSE(object->isEnabledCacheImage()) << c.what;
        EXPECT_FALSE(object->cachedImageWithAppliedBorderAndTransparentColor()) << c.what;
        EXPECT_EQ(object->cachedImageBuildCount(), 0u) << c.what;
        // The plain picture is drawn.
        EXPECT_NE(object->image(), nullptr) << c.what;
    }
    // Beyond the limits the border layer draws the border itself.
    auto wide = picture({ 40000, 10 });
    ASSERT_TRUE(wide);
    border(wide.get());
    ASSERT_FALSE(wide->isEnabledCacheImage());
    auto look = drawnByPlayer(wide.get(), 8, 10);
    EXPECT_EQ(renderTestPixelAt(look.get(), 1, 5), kBlue);
    EXPECT_EQ(renderTestPixelAt(look.get(), 5, 5), kRed);
}

TEST_F(ImageCache, OnlyARealChangeOfTheBorderRebuilds)
{
    auto object = picture();
    ASSERT_TRUE(object);
    border(object.get());
    ASSERT_EQ(object->cachedImageBuildCount(), 1u);
    plat::PlatformImage* first = object->cachedImageWithAppliedBorderAndTransparentColor();

    object->setQuorOutlineColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
    object->setQuorOutlineWidth(3);
    EXPECT_EQ(object->cachedImageBuildCount(), 1u);
    EXPECT_EQ(object->cachedImageWithAppliedBorderAndTransparentColor(), first);

    object->setQuorOutlineColor(plat::Color::createDeviceRGB(1, 1, 0, 1).get());
    EXPECT_EQ(object->cachedImageBuildCount(), 2u);
    object->setQuorOutlineWidth(5);
    EXPECT_EQ(object->cachedImageBuildCount(), 3u);
    auto pixels = drawnImage(object->cachedImageWithAppliedBorderAndTransparentColor());
    EXPECT_EQ(renderTestPixelAt(pixels.get(), 4, 15), (Pixel { 0, 255, 255, 255 }));
    // A width of 0 switches the cache off.
    object->setQuorOutlineWidth(0);
    EXPECT_FALSE(object->isEnabledCacheImage());
}

TEST_F(ImageCache, CroppingLeavesTheBorderOutWhenABuildWasSlowOrNeverTimedForAGroupObject)
{
    auto object = picture();
    ASSERT_TRUE(object);
    EXPECT_FALSE(object->needDisableBorderForCropping());
    object->cardObjectData()->setGroupObjectFlag(true);
    EXPECT_TRUE(object->needDisableBorderForCropping());
    border(object.get());
    // Timed now: a build of a 40 × 30 bitmap takes well under 0.05 s.
    EXPECT_GT(object->timeForRecache(), 0);
}

TEST_F(ImageCache, TwoSizeChangesWithinTheDelayRebuildOnce)
{
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock useClock(clock);
    auto object = picture();
    ASSERT_TRUE(object);
    border(object.get());
    ASSERT_EQ(object->cachedImageBuildCount(), 1u);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize({ 50, 30 });
    clock->advanceBy(0.01);
    geometry->setSize({ 60, 30 });
    // Past the delay after the first change, not after the second: nothing yet.
    plat::RunLoop* loop = plat::RunLoop::main();
    loop->runInMode(plat::DefaultRunLoopMode, 0.045, false);
    EXPECT_EQ(object->cachedImageBuildCount(), 1u);
    loop->runInMode(plat::DefaultRunLoopMode, 0.1, false);
    EXPECT_EQ(object->cachedImageBuildCount(), 2u);
    EXPECT_EQ(object->cachedImageWithAppliedBorderAndTransparentColor()->size(), plat::Size(60, 30));
    // And no second rebuild waits.
    loop->runInMode(plat::DefaultRunLoopMode, 1, false);
    EXPECT_EQ(object->cachedImageBuildCount(), 2u);

    // During a continuous change (a drag) nothing is scheduled; the tracker forces one at its end.
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillBeginChangeContinuously, &KXSizeAttribute::protocol());
    geometry->setSize({ 70, 30 });
    loop->runInMode(plat::DefaultRunLoopMode, 1, false);
    EXPECT_EQ(object->cachedImageBuildCount(), 2u);
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidEndChangeContinuously, &KXSizeAttribute::protocol());
    object->forceRecacheIfNeededForGroupObjectsOnly(false);
    EXPECT_EQ(object->cachedImageBuildCount(), 3u);
    EXPECT_EQ(object->cachedImageWithAppliedBorderAndTransparentColor()->size(), plat::Size(70, 30));
}

TEST_F(ImageCache, ALoadedBorderedObjectSwitchesItsCacheOnOnceLoadingHasSettled)
{
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock useClock(clock);
    auto object = picture();
    ASSERT_TRUE(object);
    // As loading leaves it: bordered, the cache off.
    object->setBorderWidth(2);
    object->setBordered(true);
    ASSERT_FALSE(object->isEnabledCacheImage());
    object->scheduleCacheImageEnablingAfterLoading();
    plat::RunLoop* loop = plat::RunLoop::main();
    loop->runInMode(plat::DefaultRunLoopMode, 0.9, false);
    EXPECT_FALSE(object->isEnabledCacheImage());
    loop->runInMode(plat::DefaultRunLoopMode, 0.2, false);
    EXPECT_TRUE(object->isEnabledCacheImage());
}

TEST_F(ImageCache, TheObjectsOfACardGroupShareOneCachedImage)
{
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto first = KXUserObject::defaultObject<KXCard>();
    stack->addChild(first.get());
    stack->setSupport(document.get());
    document->setCardGroupController(stack->groupController());
    auto object = picture();
    ASSERT_TRUE(object);
    object->cardObjectData()->setGroupObjectFlag(true);
    first->addChild(object.get());
    first->makeNewGroupCard();
    first->makeNewGroupCard();
    ASSERT_EQ(stack->quorCount(), 3u);
    std::vector<KXImageObject*> members;
    for (size_t i = 0; i < 3; ++i)
        members.push_back(
            plat::objectCast<KXImageObject>(plat::objectCast<KXCard>(stack->quorChildAtIndex(i))->quorChildAtIndex(0)));
    for (KXImageObject* member : members) ASSERT_TRUE(member);

    border(members[1]);
    plat::PlatformImage* shared = members[1]->cachedImageWithAppliedBorderAndTransparentColor();
    ASSERT_TRUE(shared);
    for (KXImageObject* member : members) {
        EXPECT_TRUE(member->isEnabledCacheImage());
        EXPECT_EQ(member->cachedImageWithAppliedBorderAndTransparentColor(), shared);
    }
    // One build for the whole group.
    uint64_t builds = 0;
    for (KXImageObject* member : members) builds += member->cachedImageBuildCount();
    EXPECT_EQ(builds, 1u);
    stack->setSupport(nullptr);
}

TEST_F(ImageCache, RemovingAColourClearsItsPixelsAndKeepsTheRest)
{
    plat::Ref<plat::PlatformImage> halves = halvesMedia()->image();
    ASSERT_TRUE(halves);
    plat::Ref<plat::Color> red = plat::Color::createDeviceRGB(1, 0, 0, 1);
    // Nothing to remove: the picture itself.
    EXPECT_EQ(KXImageCopyRemovingColor(nullptr, halves.get(), 0, 0, 0).get(), halves.get());
    plat::Ref<plat::PlatformImage> empty = plat::PlatformImage::create({ 0, 0 });
    EXPECT_EQ(KXImageCopyRemovingColor(red.get(), empty.get(), 0, 0, 0).get(), empty.get());

    plat::Ref<plat::PlatformImage> removed = KXImageCopyRemovingColor(red.get(), halves.get(), 0.05, 0.05, 0.05);
    ASSERT_TRUE(removed);
    ASSERT_NE(removed.get(), halves.get());
    auto pixels = drawnImage(removed.get());
    EXPECT_EQ(renderTestPixelAt(pixels.get(), 2, 7), (Pixel { 0, 0, 0, 0 }));
    EXPECT_EQ(renderTestPixelAt(pixels.get(), 17, 7), kGreen);
}

// The object answers its picture without the transparent colour (made with the unit's tolerances)
// and the picture layer draws that one: a colour near red but not equal to it, with no tolerance,
// keeps the red half (the layer's own removal, looser, would clear it).
TEST_F(ImageCache, ThePictureLayerDrawsTheObjectsOwnPictureWithoutTheColour)
{
    plat::Ref<KXImageObject> object = picture();
    ASSERT_TRUE(object);
    auto* colour = plat::query<KXTransparentColorAttributes>(
        object->queryQuorInterface(KXTransparentColorAttributes::protocol()));
    ASSERT_TRUE(colour);
    colour->setTransparentColorEnabled(true);
    colour->setHueTolerance(0);
    colour->setChromaTolerance(0);
    colour->setLightnessTolerance(0);

    auto* cached = plat::query<KXTransparentColorCachedImageAttribute>(
        object->queryQuorInterface(KXTransparentColorCachedImageAttribute::protocol()));
    ASSERT_EQ(cached, static_cast<KXTransparentColorCachedImageAttribute*>(object.get()));

    struct Case {
        plat::RGBA key;
        Pixel left;
    } cases[] = { { { 1, 0, 0, 1 }, { 0, 0, 0, 0 } }, { { 0.9, 0, 0, 1 }, kRed } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.red);
        colour->setTransparentColor(plat::Color::createDeviceRGB(c.key.red, 0, 0, 1).get());
        plat::PlatformImage* removed = cached->cachedImage();
        ASSERT_TRUE(removed);
        EXPECT_EQ(cached->cachedImage(), removed) << "made once";
        auto drawn = drawnByPlayer(object.get(), 40, 30);
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 15), c.left);
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 35, 15), kGreen);
    }
}
