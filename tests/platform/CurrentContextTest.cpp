/*
 * Checks, by calling the API and reading pixels back, how the thread's current graphics context is
 * set, saved and restored, and how drawing reaches an image or a layer. The current context and
 * its stack of saves are per-thread state that outlives a test. The first two tests therefore end
 * by setting the context to null, before the canvases that own the contexts go away.
 */
#include "platform/graphics/CurrentContext.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/GraphicsLayer.h"
#include "platform/graphics/PlatformImage.h"
#include "tests/support/NativeCanvas.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace plat;

TEST(CurrentContext, SavesNestAndRestoreTheContextAndItsState)
{
    testsupport::NativeCanvas a(2, 2), b(2, 2);
    setCurrentGraphicsContext(a.ctx.get());
    a.ctx->setAlpha(0.5);
    // This save records both a's context and its alpha of 0.5. The alpha of 0.25 and the switch to
    // b come after it, so the one restore below has to undo both.
    saveCurrentGraphicsState();
    a.ctx->setAlpha(0.25);
    setCurrentGraphicsContext(b.ctx.get());
    {
        // The scope swaps only the pointer: the depth stays 2 inside it, and b is current again
        // when the block ends.
        CurrentGraphicsContextScope scope(nullptr);
        EXPECT_EQ(currentGraphicsContext(), nullptr);
        EXPECT_EQ(currentGraphicsStateDepth(), 2u);
    }
    EXPECT_EQ(currentGraphicsContext(), b.ctx.get());
    restoreCurrentGraphicsState();
    EXPECT_EQ(currentGraphicsContext(), a.ctx.get());
    EXPECT_EQ(a.ctx->alpha(), 0.5); // the state saved with the context comes back
    restoreCurrentGraphicsState(); // without a save: nothing
    EXPECT_EQ(currentGraphicsContext(), a.ctx.get());
    // Each thread has a context of its own.
    GraphicsContext* seen = a.ctx.get();
    // The join makes it correct to read seen afterwards. It starts out non-null, so a null result
    // must have come from the new thread.
    std::thread([&] { seen = currentGraphicsContext(); }).join();
    EXPECT_EQ(seen, nullptr);
    setCurrentGraphicsContext(nullptr);
}

TEST(ImageFocus, DrawingGoesIntoABitmapOfTheImage)
{
    testsupport::NativeCanvas outside(1, 1);
    setCurrentGraphicsContext(outside.ctx.get());
    auto image = PlatformImage::create(Size(3, 2.5));
    ASSERT_TRUE(image->lockFocus());
    EXPECT_FALSE(image->lockFocus()); // already locked
    ASSERT_EQ(currentGraphicsContext(), image->focusContext());
    currentGraphicsContext()->setRGBFillColor(0, 0, 1, 1);
    currentGraphicsContext()->fillRect(Rect(0, 0, 1, 1));
    image->unlockFocus();
    EXPECT_EQ(currentGraphicsContext(), outside.ctx.get());
    EXPECT_EQ(image->focusContext(), nullptr);
    ASSERT_EQ(image->representations().size(), 1u);
    auto* bitmap = dynamic_cast<BitmapImageRep*>(image->representations()[0].get());
    ASSERT_TRUE(bitmap);
    // The height of 2.5 becomes three whole pixel rows.
    EXPECT_EQ(bitmap->pixelsWide(), 3);
    EXPECT_EQ(bitmap->pixelsHigh(), 3);
    // Bytes alpha, red, green, blue; (0, 0) is the first pixel of the last row.
    const uint8_t* bottomLeft = bitmap->bitmapData() + 2 * bitmap->bytesPerRow();
    // The unit square was filled at the drawing origin, bottom left, so it lies in the third row
    // of memory, two rows of bytes in.
    EXPECT_EQ(bottomLeft[0], 255);
    EXPECT_EQ(bottomLeft[3], 255);
    EXPECT_EQ(bottomLeft[1], 0);

    // Locking again starts from what the image shows.
    ASSERT_TRUE(image->lockFocus());
    image->unlockFocus();
    // The representation is looked up again because the second lock and unlock may have put
    // another in its place.
    bitmap = dynamic_cast<BitmapImageRep*>(image->representations()[0].get());
    EXPECT_EQ(bitmap->bitmapData()[2 * bitmap->bytesPerRow() + 3], 255);

    // Empty, negative, non-finite and oversized images refuse the lock, and a refusal must leave
    // no saved state behind, as the depth of 0 below shows.
    for (Size size : { Size(0, 1), Size(-2, 3), Size(NAN, 1), Size(INFINITY, 1), Size(1e7, 1e7) })
        EXPECT_FALSE(PlatformImage::create(size)->lockFocus()) << size.width << " x " << size.height;
    EXPECT_EQ(currentGraphicsStateDepth(), 0u);
    setCurrentGraphicsContext(nullptr);
}

TEST(GraphicsLayer, DrawsWhatItsContextHoldsAtTheTime)
{
    testsupport::NativeCanvas canvas(6, 6);
    auto layer = GraphicsLayer::create(*canvas.ctx, Size(2, 2));
    ASSERT_TRUE(layer);
    layer->context()->setRGBFillColor(1, 0, 0, 1);
    layer->context()->fillRect(Rect(0, 0, 1, 1));
    layer->drawAtPoint(*canvas.ctx, Point(3, 3));
    EXPECT_EQ(canvas.at(3, 3), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(4, 4), 0u);
    // The fill colour set earlier still holds in the layer's context, so this square is red too.
    // The layer's (1, 1) was still clear at the first draw, which left (4, 4) at 0.
    layer->context()->fillRect(Rect(1, 1, 1, 1));
    layer->drawInRect(*canvas.ctx, Rect(0, 0, 2, 2));
    EXPECT_EQ(canvas.at(1, 1), 0xFFFF0000u);
    for (Size size : { Size(0, 2), Size(2, -1), Size(NAN, 2), Size(1e9, 1) })
        EXPECT_FALSE(GraphicsLayer::create(*canvas.ctx, size));
}
