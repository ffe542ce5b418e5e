// Cursors over a real window, read back from the X server through XFixes: the picture and hot
// spot shown, counted hiding and hiding until the mouse moves.
#include "ShownCursor.h"
#include "UITestSupport.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/ui/Cursor.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
// X11 names its cursor handle Cursor too.
using PlatformCursor = plat::Cursor;

namespace {

// An opaque square picture.
Ref<Image> squarePicture(size_t side)
{
    Ref<BitmapContext> context
        = BitmapContext::create(nullptr, side, side, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    context->setRGBFillColor(0.9, 0.2, 0.1, 1);
    context->fillRect(Rect(0, 0, double(side), double(side)));
    return context->createImage();
}

bool showsHotSpot(int x, int y)
{
    return runUntil([&] {
        ShownCursor shown = shownCursor();
        return !shown.blank && shown.xhot == x && shown.yhot == y;
    });
}

bool showsBlank()
{
    return runUntil([] { return shownCursor().blank; });
}

} // namespace

TEST(CursorWindow, APictureCursorShowsItsHotSpotAndHidesAsAskedOverOurWindow)
{
    Display* d = xDisplay();
    ASSERT_TRUE(serverHasXFixes()) << "the X server has no XFixes";
    int x, y;
    auto window = windowUnderPointer(x, y);
    ASSERT_TRUE(window);

    Ref<PlatformCursor> cursor = PlatformCursor::cursorWithImage(squarePicture(32).get(), Point(12, 6));
    const size_t depth = PlatformCursor::stackDepth();
    cursor->push();
    ASSERT_TRUE(showsHotSpot(12, 6));
    EXPECT_EQ(shownCursor().width, 32);

    // Hide requests nest: the pointer shows again only when each has been matched.
    const PlatformCursor::Requests before = PlatformCursor::requests();
    PlatformCursor::hide();
    PlatformCursor::hide();
    EXPECT_TRUE(showsBlank());
    PlatformCursor::unhide();
    EXPECT_TRUE(shownCursor().blank);
    PlatformCursor::unhide();
    EXPECT_TRUE(showsHotSpot(12, 6));
    PlatformCursor::unhide(); // none outstanding: not a request
    EXPECT_EQ(PlatformCursor::requests().hides - before.hides, 2u);
    EXPECT_EQ(PlatformCursor::requests().unhides - before.unhides, 2u);

    // Hidden until the mouse moves: the next motion over the window shows it again.
    PlatformCursor::setHiddenUntilMouseMoves(true);
    EXPECT_TRUE(showsBlank());
    XTestFakeMotionEvent(d, -1, x + 5, y + 5, 0);
    XFlush(d);
    EXPECT_TRUE(runUntil([] { return !PlatformCursor::isHiddenUntilMouseMoves(); }));
    EXPECT_TRUE(showsHotSpot(12, 6));

    PlatformCursor::pop();
    EXPECT_EQ(PlatformCursor::stackDepth(), depth);
    window->close();
}
