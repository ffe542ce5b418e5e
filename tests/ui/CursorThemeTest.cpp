// The pictures of the standard cursors from the cursor theme, against what the X server shows
// for the same cursor over one of our windows.
#include "ShownCursor.h"
#include "UITestSupport.h"
#include "platform/ui/Cursor.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
// X11 names its cursor handle Cursor too.
using PlatformCursor = plat::Cursor;

TEST(CursorTheme, TheCrosshairsPictureAndHotSpotAreTheOnesTheServerShows)
{
    Ref<Image> image;
    Point hotSpot(-1, -1);
    ASSERT_TRUE(PlatformCursor::crosshairCursor()->imageAndHotSpot(&image, &hotSpot));
    ASSERT_TRUE(image);
    ASSERT_GT(image->width(), 0u);
    ASSERT_GT(image->height(), 0u);
    EXPECT_GE(hotSpot.x, 0);
    EXPECT_GE(hotSpot.y, 0);
    EXPECT_LT(hotSpot.x, double(image->width()));
    EXPECT_LT(hotSpot.y, double(image->height()));
    const std::vector<uint32_t> ours = image->copyPremultipliedPixels();
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [](uint32_t p) { return p >> 24; })) << "a blank picture";

    // Asked again, the same picture (kept, not read again).
    Ref<Image> again;
    ASSERT_TRUE(PlatformCursor::crosshairCursor()->imageAndHotSpot(&again, nullptr));
    EXPECT_EQ(again.get(), image.get());

    ASSERT_TRUE(serverHasXFixes()) << "the X server has no XFixes";
    int x, y;
    auto window = windowUnderPointer(x, y);
    ASSERT_TRUE(window);
    PlatformCursor::crosshairCursor()->push();
    ShownCursor shown;
    const bool showsIt = runUntil([&] {
        shown = shownCursor();
        return size_t(shown.width) == image->width() && size_t(shown.height) == image->height();
    });
    PlatformCursor::pop();
    window->close();
    ASSERT_TRUE(showsIt) << "the server shows " << shown.width << " × " << shown.height;
    EXPECT_EQ(shown.xhot, int(hotSpot.x));
    EXPECT_EQ(shown.yhot, int(hotSpot.y));
    int largest = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest
                = std::max(largest, std::abs(int((ours[i] >> shift) & 0xFF) - int((shown.pixels[i] >> shift) & 0xFF)));
    EXPECT_LE(largest, 1);
}
