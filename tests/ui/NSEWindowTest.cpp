/*
 * Runs against a real window server and checks two groups of behaviour. The first test switches a
 * window's shadow child on, then orders, resizes, restyles and hides the window, comparing the
 * child with it after each step. The second uses a plain window for the functions that report its
 * colour space, copy its contents and find a view's screen. Both order their windows out, so later
 * tests meet a clean stacking order.
 */
#include "basekit/views/NSEWindow.h"

#include "UITestSupport.h"
#include "basekit/views/NSView+NSEViewPartial.h"
#include "basekit/views/NSWindow+NSEWindowPartial.h"

#include <algorithm>

using namespace quortest;

namespace {

// The list runs from the bottom window up, so a child right below its window has an index one
// lower. A window that isn't listed gives the list's size, which the check after ordering out
// relies on.
size_t indexIn(const std::vector<unsigned long>& order, const plat::Window& w)
{
    return size_t(std::find(order.begin(), order.end(), w.windowSystemID()) - order.begin());
}

} // namespace

TEST(NSEWindow, TheShadowChildStaysRightBelowWithTheWindowsFrame)
{
    auto window
        = NSEWindow::create(plat::Rect(100, 100, 200, 150), plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    auto other = plat::Window::create(plat::Rect(150, 150, 200, 150), plat::WindowStyle::Borderless);
    ASSERT_TRUE(window && other);
    window->setHasOpaqueShapeShadow(false); // nothing to turn off
    EXPECT_FALSE(window->hasOpaqueShapeShadow());
    window->setHasOpaqueShapeShadow(true);
    plat::Window* child = window->shadowChild();
    ASSERT_TRUE(child);
    // Asking again while the shadow is on must keep the same child, hence the pointer comparison.
    window->setHasOpaqueShapeShadow(true);
    EXPECT_EQ(window->shadowChild(), child);
    EXPECT_EQ(window->childWindows(), std::vector<plat::Window*> { child });
    // The child takes the titled style but not the close button.
    EXPECT_EQ(child->styleMask(), plat::WindowStyle::Titled);
    EXPECT_TRUE(child->ignoresMouseEvents());
    EXPECT_EQ(child->frame(), window->frame());

    // Ordering in, above or below another window, puts the child right below.
    other->orderFront();
    window->orderFront();
    auto order = stackingOrder();
    EXPECT_EQ(indexIn(order, *child) + 1, indexIn(order, *window));
    window->orderWindow(plat::WindowOrderingMode::Below, other->windowNumber());
    order = stackingOrder();
    EXPECT_EQ(indexIn(order, *child) + 1, indexIn(order, *window));
    EXPECT_LT(indexIn(order, *window), indexIn(order, *other));

    // The frame follows, whatever the child itself is asked to take.
    window->setFrame(plat::Rect(300, 200, 250, 180), true);
    EXPECT_EQ(child->frame(), window->frame());
    child->setFrame(plat::Rect(0, 0, 10, 10), false);
    EXPECT_EQ(child->frame(), window->frame());
    window->setStyleMask(plat::WindowStyle::Borderless);
    EXPECT_EQ(child->styleMask(), plat::WindowStyle::Borderless);

    window->orderOut();
    EXPECT_FALSE(child->isVisible());
    EXPECT_EQ(indexIn(stackingOrder(), *child), stackingOrder().size());
    // Re-parenting to nothing keeps the child.
    window->setParentWindow(nullptr);
    EXPECT_EQ(window->childWindows(), std::vector<plat::Window*> { child });
    window->setHasOpaqueShapeShadow(false);
    EXPECT_FALSE(window->hasOpaqueShapeShadow());
    EXPECT_TRUE(window->childWindows().empty());
    other->orderOut();
}

TEST(NSEWindow, DisplayColourSpaceAndContentCopies)
{
    auto window = plat::Window::create(plat::Rect(10, 10, 64, 32), plat::WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto srgb = plat::ColorSpace::sRGB()->copyICCData();
    // The version is an argument, so one run can go through several values; each must give the
    // same sRGB profile.
    for (double version : { NSEAppKitVersionNumber, 1100.0, 1000.0 }) {
        plat::Ref<plat::ColorSpace> cs, cg, profile;
        NSEWindowGetDisplayColorSpace(*window, &cs, &cg, &profile, version);
        ASSERT_TRUE(cs && cg && profile) << version;
        EXPECT_EQ(profile->copyICCData(), srgb) << version;
    }
    EXPECT_TRUE(NSEWindowDisplayColorSyncProfile(*window));
    // Off every screen there is no display to ask.
    window->setFrameOrigin(plat::Point(-5000, -5000));
    EXPECT_FALSE(NSEWindowDisplayColorSpace(*window));
    window->setFrameOrigin(plat::Point(10, 10));

    ASSERT_TRUE(showAndWait(*window));
    // An empty rectangle yields no image, even for a window that is on the screen.
    EXPECT_FALSE(NSEWindowCopyImageFromRect(*window, plat::Rect()));
    auto image = NSEWindowCopyImageFromRect(*window, plat::Rect(0, 0, 64, 32));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 64u);

    auto view = plat::View::create(plat::Rect(0, 0, 64, 32));
    // The view's screen is found through its window, so it has to be added first; hiding it takes
    // the screen away again.
    window->contentView()->addSubview(view.get());
    auto screen = NSEViewScreen(*view);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->screenNumber(), 1u);
    view->setHidden(true);
    EXPECT_FALSE(NSEViewScreen(*view));
    window->orderOut();
}
