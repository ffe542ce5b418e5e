/*
 * Puts windows on the display and compares what appears there, and what the backing store holds,
 * with the same scene drawn directly by the 2D layer. FillView supplies known content and keeps
 * the rectangles it was asked to draw, so a test can tell what was redrawn as well as how it
 * looks. The usual path is to create a window, give it a content view, wait until it shows, change
 * something and wait for a screen update counted from a value read before the change. One test
 * invalidates from worker threads while the loop runs here, and the last one sends unusable
 * geometry through the same calls.
 */
#include "UITestSupport.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace plat;
using namespace quortest;

namespace {

// Fills a rectangle of its own coordinates in a colour; records what it was asked to draw.
class FillView : public View {
public:
    FillView(bool flipped, Rect fill, double red)
        : flipped_(flipped)
        , fill_(fill)
        , red_(red)
    {
    }
    bool isFlipped() const override { return flipped_; }
    void drawRect(Rect dirty) override
    {
        // One entry for each call, so a test that clears the list first can count passes as well
        // as read their areas.
        drawn.push_back(dirty);
        // Sampled here because the test looks at it after the pass, when this view's context need
        // no longer be current.
        flippedWhileDrawing = currentGraphicsContextIsFlipped();
        GraphicsContext* c = currentGraphicsContext();
        c->setRGBFillColor(red_, 0, 0, 1);
        // The whole rectangle is painted whatever dirty says. Pixels that stay unchanged outside
        // the dirty area are therefore the work of clipping, not of restraint here.
        c->fillRect(fill_);
    }
    void setRed(double red) { red_ = red; }
    std::vector<Rect> drawn;
    bool flippedWhileDrawing = false;

private:
    bool flipped_;
    Rect fill_;
    double red_;
};

// What the 2D layer draws for the same scene: white, the rectangle in red, in a bitmap of the
// window's size (y up, so a flipped view's rectangle is turned over by hand).
Pixels expectedScene(int width, int height, Rect fill, bool flipped)
{
    auto bitmap
        = BitmapContext::create(nullptr, size_t(width), size_t(height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    bitmap->setRGBFillColor(1, 1, 1, 1);
    // White covers everything first, because the area outside the rectangle is compared too.
    bitmap->fillRect(Rect(0, 0, width, height));
    bitmap->setRGBFillColor(1, 0, 0, 1);
    // For (10, 10, 40, 20) in a height of 240, maxY is 30 and the origin becomes 210: the
    // rectangle covers y 210 to 230 and ends ten below the top edge.
    if (flipped) fill.origin.y = height - fill.maxY();
    bitmap->fillRect(fill);
    return pixelsOf(*bitmap);
}

} // namespace

TEST(WindowDisplay, PlainAndFlippedViewsLandWhereTheOriginalPutsThem)
{
    const Rect fill(10, 10, 40, 20);
    for (bool flipped : { false, true }) {
        SCOPED_TRACE(flipped ? "flipped" : "plain");
        auto window = plat::Window::create(Rect(100, 100, 320, 240), WindowStyle::Borderless);
        ASSERT_TRUE(window);
        auto view = make<FillView>(flipped, fill, 1.0);
        window->setContentView(view.get());
        ASSERT_TRUE(showAndWait(*window));
        Pixels expected = expectedScene(320, 240, fill, flipped);
        Pixels shown = screenshot(*window);
        // Screen and backing store are compared separately, so a failure tells whether drawing or
        // showing went wrong.
        EXPECT_LE(largestDifference(shown, expected), 1);
        EXPECT_LE(largestDifference(pixelsOf(*window->backingStore()), expected), 1);
        // Rows from the top: the plain view's rectangle ends 10 pixels above the bottom, the
        // flipped one's starts 10 below the top.
        int top = flipped ? 10 : 240 - 30;
        // The four samples sit on both sides of both edges. For the plain view top is 210, so rows
        // 210 and 229 are red while 209 and 230 are white.
        EXPECT_EQ(shown.at(20, top), 0xFF0000u);
        EXPECT_EQ(shown.at(20, top - 1), 0xFFFFFFu);
        EXPECT_EQ(shown.at(20, top + 19), 0xFF0000u);
        EXPECT_EQ(shown.at(20, top + 20), 0xFFFFFFu);
        EXPECT_EQ(view->flippedWhileDrawing, flipped);

        auto copy = window->copyImageFromRect(Rect(0, 0, 320, 240));
        ASSERT_TRUE(copy);
        auto again = BitmapContext::create(nullptr, 320, 240, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        // Drawing the copy into a bitmap of the same size gives it the form that pixelsOf reads.
        again->drawImage(Rect(0, 0, 320, 240), *copy);
        EXPECT_LE(largestDifference(pixelsOf(*again), expected), 1);
        auto part = window->copyImageFromRect(Rect(10, 10, 40, 20));
        ASSERT_TRUE(part);
        EXPECT_EQ(part->width(), 40u);
        EXPECT_EQ(part->height(), 20u);
        // Where there is nothing to copy the answer is null, not an empty image: no size at all,
        // no width, a place wholly outside the window, or a width that is not a number.
        for (Rect empty : { Rect(), Rect(5, 5, 0, 10), Rect(400, 400, 10, 10), Rect(0, 0, NAN, 5) })
            EXPECT_FALSE(window->copyImageFromRect(empty));
        window->orderOut();
    }
}

TEST(WindowDisplay, OnlyInvalidatedRectanglesAreRedrawn)
{
    auto window = plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<FillView>(false, Rect(0, 0, 200, 100), 1.0);
    window->setContentView(view.get());
    ASSERT_TRUE(showAndWait(*window));
    // Showing the window has already drawn the view; forgetting that leaves just the pass under
    // test.
    view->drawn.clear();
    // This changes the stored colour and invalidates nothing, so black can appear only where a
    // redraw takes place.
    view->setRed(0);
    // Read before the invalidation. Read after it, the count could already include the update, and
    // the wait would be for one that never comes.
    uint64_t before = window->screenUpdateCount();
    view->setNeedsDisplayInRect(Rect(20, 30, 10, 10));
    ASSERT_TRUE(waitForScreenUpdate(*window, before));
    ASSERT_EQ(view->drawn.size(), 1u);
    EXPECT_TRUE(rectContainsRect(Rect(20, 30, 10, 10), view->drawn[0]));
    Pixels shown = screenshot(*window);
    // Black inside the rectangle (rows from the top: 100 - 40 = 60 to 69), red everywhere else.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            bool inside = x >= 20 && x < 30 && y >= 60 && y < 70;
            // An assertion stops at the first wrong pixel, where an expectation could report 20000
            // of them.
            ASSERT_EQ(shown.at(x, y), inside ? 0u : 0xFF0000u) << x << "," << y;
        }
}

TEST(WindowDisplay, InvalidationsFromEightThreadsDuringPassesAreNeverLost)
{
    // 8 threads × 40 cells of 10 × 10; a cell is "wanted" from just before its invalidation until
    // a pass draws it. Whatever the interleaving, no cell may stay wanted.
    constexpr int kThreads = 8, kCells = 40;
    // Paints nothing; a pass just clears the marks of the cells it covers.
    class CellView : public View {
    public:
        // Set by the worker threads and cleared by drawing, hence atomic.
        std::atomic<bool> wanted[kThreads * kCells] = {};
        std::atomic<int> passes { 0 };
        void drawRect(Rect) override
        {
            ++passes;
            // The list is used and not the argument, which may be no more than the bounds of
            // several areas. Clearing a cell inside the bounds but outside the list would hide a
            // lost invalidation.
            for (const Rect& r : rectsBeingDrawn())
                for (int i = 0; i < kThreads * kCells; ++i)
                    if (rectContainsRect(r, cell(i))) wanted[i] = false;
        }
        // Cell 85 is column 5 of row 2, so (50, 20, 10, 10). Each thread works on a row of its
        // own.
        static Rect cell(int i) { return Rect((i % kCells) * 10, (i / kCells) * 10, 10, 10); }
    };
    auto window = plat::Window::create(Rect(0, 0, kCells * 10, kThreads * 10), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<CellView>();
    window->setContentView(view.get());
    ASSERT_TRUE(showAndWait(*window));
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (int c = 0; c < kCells; ++c) {
                    int i = t * kCells + c;
                    // Marked before the invalidation. In the other order a pass could draw the
                    // cell between the two steps, and the mark set afterwards would stay with
                    // nothing left to clear it.
                    view->wanted[i] = true;
                    view->setNeedsDisplayInRect(CellView::cell(i));
                }
            ++finished;
        });
    // The marks count only once the threads have finished, since a cleared cell can be marked
    // again until then.
    bool done = runUntil([&] {
        if (finished < kThreads) return false;
        for (auto& w : view->wanted)
            if (w) return false;
        return true;
    });
    // Joined after a timeout as well: destroying a thread that is still joinable ends the program.
    for (auto& t : threads) t.join();
    EXPECT_TRUE(done);
    EXPECT_GT(view->passes.load(), 1);
}

TEST(WindowDisplay, ScreenUpdatesWaitForTheFlush)
{
    auto window = plat::Window::create(Rect(100, 100, 50, 50), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<FillView>(false, Rect(0, 0, 50, 50), 1.0);
    window->setContentView(view.get());
    ASSERT_TRUE(showAndWait(*window));
    window->disableScreenUpdatesUntilFlush();
    view->setRed(0);
    view->setNeedsDisplay(true);
    window->displayIfNeeded();
    // The black is in the backing store already, although the screen is still held.
    EXPECT_EQ(pixelsOf(*window->backingStore()).at(5, 5), 0u);
    // The condition is never true, so this runs the loop for 0.2 seconds and gives an update that
    // should have waited the time to show itself.
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(screenshot(*window).at(5, 5), 0xFF0000u);
    uint64_t before = window->screenUpdateCount();
    window->flushWindow();
    ASSERT_TRUE(waitForScreenUpdate(*window, before));
    EXPECT_EQ(screenshot(*window).at(5, 5), 0u);
}

TEST(WindowDisplay, BadGeometryDoesNoHarm)
{
    auto window = plat::Window::create(Rect(NAN, INFINITY, -50, 1e300), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    // Unusable sizes are repaired, not refused: -50 becomes 50, and 1e300 is cut down to MaxSide.
    EXPECT_EQ(window->frame().size.width, 50);
    EXPECT_EQ(window->frame().size.height, plat::Window::MaxSide);
    auto view = make<FillView>(false, Rect(0, 0, 10, 10), 1.0);
    window->contentView()->addSubview(view.get());
    const Rect bad[] = { Rect(), Rect(-10, -10, -20, -20), Rect(0, 0, 1e308, 1e308), Rect(NAN, 0, 5, 5),
        Rect(0, 0, INFINITY, 1), Rect(-1e300, -1e300, 1e300, 1e300) };
    // There is no result to compare in this loop; getting through all the calls is the test.
    for (const Rect& r : bad) {
        view->setFrame(r);
        view->setNeedsDisplayInRect(r);
        view->setBounds(r);
        (void)view->visibleRect();
        (void)window->copyImageFromRect(r);
    }
    // A frame without area has no backing store, and display has to cope with that both before and
    // after the window is ordered in.
    window->setFrame(Rect(10, 10, 0, 0), false);
    window->display();
    EXPECT_FALSE(window->backingStore());
    window->orderFront();
    window->display();
    window->setFrame(Rect(10, 10, 20, 0), true);
    // A view cannot take itself or an ancestor as a subview.
    view->addSubview(view.get());
    view->addSubview(window->contentView());
    EXPECT_EQ(view->superview(), window->contentView());
    // Events outside every view reach nobody.
    Event::Fields f;
    f.type = EventType::LeftMouseDown;
    f.locationInWindow = Point(-100, -100);
    f.window = window.get();
    window->sendEvent(Event::create(f).get());
    window->sendEvent(nullptr);
    window->orderOut();
}
