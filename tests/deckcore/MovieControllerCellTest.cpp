// The controller bar cells: where the bar goes in a movie's frame, and the panorama bar's
// measures and drawing.
#include "deckcore/movie/KXQTVRMovieControllerCell.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/View.h"
#include "tests/support/NativeCanvas.h"

#include <gtest/gtest.h>

namespace {

using plat::Rect;
using testsupport::NativeCanvas;

// A cell with a bar of 10, to see the geometry apart from any drawing.
class TenHighCell : public KXControllerCell {
public:
    float controllerHeight() const override { return 10; }
};

class FlippedView : public plat::View {
public:
    bool isFlipped() const override { return true; }
};

void expectRect(Rect actual, Rect expected)
{
    EXPECT_EQ(actual.origin.x, expected.origin.x);
    EXPECT_EQ(actual.origin.y, expected.origin.y);
    EXPECT_EQ(actual.size.width, expected.size.width);
    EXPECT_EQ(actual.size.height, expected.size.height);
}

TEST(MovieControllerCell, BarSitsAtTheBottomOfTheMovieFrame)
{
    auto cell = plat::make<TenHighCell>();
    const Rect area(20, 30, 160, 120);
    const struct {
        bool flipped;
        Rect frame, bar;
    } cases[] = {
        // y up: the frame reaches 10 below the picture, and the bar fills that.
        { false, { 20, 20, 160, 130 }, { 20, 20, 160, 10 } },
        // y down: the frame reaches 10 past the picture's bottom edge.
        { true, { 20, 30, 160, 130 }, { 20, 150, 160, 10 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flipped ? "flipped" : "unflipped");
        Rect frame = cell->movieFrameForMovieAreaIsFlipped(area, c.flipped);
        expectRect(frame, c.frame);
        expectRect(cell->movieAreaForMovieFrameIsFlipped(frame, c.flipped), area);
        Rect bar = cell->controllerAreaForMovieFrameIsFlipped(frame, c.flipped);
        expectRect(bar, c.bar);
        // The bar and the picture share the frame without overlapping.
        EXPECT_TRUE(plat::rectContainsRect(frame, bar));
        EXPECT_FALSE(plat::rectIntersectsRect(bar, area));
    }

    // The base cell has no bar: every rectangle is the one given, the bar empty.
    auto base = plat::make<KXControllerCell>();
    EXPECT_EQ(base->controllerHeight(), 0);
    EXPECT_EQ(base->minControllerWidth(), 0);
    expectRect(base->movieFrameForMovieAreaIsFlipped(area, false), area);
    expectRect(base->movieAreaForMovieFrameIsFlipped(area, true), area);
    EXPECT_EQ(base->controllerAreaForMovieFrameIsFlipped(area, false).size.height, 0);
}

// The pixels a picture draws at its own size (y counted from the bottom).
NativeCanvas pixelsOf(plat::PlatformImage* image)
{
    NativeCanvas canvas(int(image->size().width), int(image->size().height));
    image->drawInRect(*canvas.ctx, { { 0, 0 }, image->size() });
    return canvas;
}

TEST(MovieControllerCell, PanoramaBarMeasures)
{
    plat::AutoreleasePool pool;
    plat::PlatformImage* controls = KXQTVRMovieControllerCell::disabledQTVRControlsImage();
    plat::PlatformImage* emptyBar = KXQTVRMovieControllerCell::disabledQTVREmptyBarImage();
    ASSERT_TRUE(controls && emptyBar);
    // Loaded once and kept.
    EXPECT_EQ(controls, KXQTVRMovieControllerCell::disabledQTVRControlsImage());

    auto cell = plat::make<KXQTVRMovieControllerCell>();
    EXPECT_EQ(cell->controllerHeight(), 16);
    EXPECT_GT(controls->size().width, 0);
    EXPECT_GT(emptyBar->size().width, 0);
    EXPECT_EQ(cell->minControllerWidth(), float(controls->size().width + emptyBar->size().width));
    expectRect(cell->controllerAreaForMovieFrameIsFlipped({ 0, 0, 200, 116 }, true), { 0, 100, 200, 16 });
}

TEST(MovieControllerCell, PanoramaBarDrawsControlsThenStretchedEmptyBar)
{
    plat::AutoreleasePool pool;
    NativeCanvas controls = pixelsOf(KXQTVRMovieControllerCell::disabledQTVRControlsImage());
    NativeCanvas emptyBar = pixelsOf(KXQTVRMovieControllerCell::disabledQTVREmptyBarImage());
    ASSERT_EQ(controls.h, 16);
    ASSERT_EQ(emptyBar.h, 16);
    // What the pixel checks rely on: the empty bar is the same in every column and differs from
    // row to row, so that a bar drawn upside down or stretched the wrong way shows.
    for (int y = 0; y < emptyBar.h; ++y)
        for (int x = 1; x < emptyBar.w; ++x) ASSERT_EQ(emptyBar.at(x, y), emptyBar.at(0, y));
    ASSERT_NE(emptyBar.at(0, 0), emptyBar.at(0, 15));

    auto cell = plat::make<KXQTVRMovieControllerCell>();
    auto flippedView = plat::make<FlippedView>();
    // The bar at (10, 4) in a canvas larger than it; a flipped view must give the same picture.
    const int width = 150, left = 10, bottom = 4;
    for (plat::View* view : { static_cast<plat::View*>(nullptr), static_cast<plat::View*>(flippedView.get()) }) {
        SCOPED_TRACE(view ? "flipped" : "unflipped");
        NativeCanvas canvas(width + 2 * left, 16 + 2 * bottom);
        {
            plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
            Rect frame(left, bottom, width, 16);
            if (view) {
                // Flipped user space: y down from the canvas's top edge.
                canvas.ctx->translateCTM(0, canvas.h);
                canvas.ctx->scaleCTM(1, -1);
                frame.origin.y = canvas.h - bottom - 16;
            }
            cell->drawWithFrameInView(frame, view);
        }
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t expected = x < controls.w ? controls.at(x, y) : emptyBar.at(0, y);
                ASSERT_EQ(canvas.at(left + x, bottom + y), expected) << "bar pixel " << x << ", " << y;
            }
        }
        // Nothing outside the frame.
        for (int x = 0; x < canvas.w; ++x) {
            EXPECT_EQ(canvas.at(x, bottom - 1), 0u);
            EXPECT_EQ(canvas.at(x, bottom + 16), 0u);
        }
        EXPECT_EQ(canvas.at(left - 1, bottom + 8), 0u);
        EXPECT_EQ(canvas.at(left + width, bottom + 8), 0u);
    }

    // An empty frame draws nothing.
    NativeCanvas untouched(20, 20);
    plat::CurrentGraphicsContextScope scope(untouched.ctx.get());
    cell->drawWithFrameInView({ 0, 0, 0, 16 }, nullptr);
    for (uint32_t pixel : untouched.px) ASSERT_EQ(pixel, 0u);
}

} // namespace
