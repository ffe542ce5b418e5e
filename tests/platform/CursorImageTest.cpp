// What a cursor answers for its picture without a display: an image cursor its own, a standard
// shape nothing (its picture lives in the display's cursor theme).
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Toolkit.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(CursorImage, AnImageCursorAnswersItsOwnAndAStandardOneNothingWithoutADisplay)
{
    auto pixels = BitmapContext::create(nullptr, 9, 5, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    Ref<Image> picture = pixels->createImage();
    Ref<Cursor> cursor = Cursor::cursorWithImage(picture.get(), Point(4, 2));
    Ref<Image> image;
    Point hotSpot;
    ASSERT_TRUE(cursor->imageAndHotSpot(&image, &hotSpot));
    EXPECT_EQ(image.get(), picture.get());
    EXPECT_EQ(hotSpot, Point(4, 2));

    if (toolkitIsRunning()) GTEST_SKIP() << "the theme's pictures are checked in the window tests";
    Ref<Image> untouched = picture;
    Point spot(-7, -7);
    EXPECT_FALSE(Cursor::crosshairCursor()->imageAndHotSpot(&untouched, &spot));
    EXPECT_EQ(untouched.get(), picture.get());
    EXPECT_EQ(spot, Point(-7, -7));
}
