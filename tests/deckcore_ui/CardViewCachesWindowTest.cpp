// The screens a card view's caches are sized by come from the window layer: with no list of
// screens installed by the test, a card shown in a window makes caches on its first pass and
// draws its second from them.
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScreenMetrics.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

// Shows one 320 by 240 card of six ovals in a real window twice and checks that the second showing
// works from the bitmaps of the first. The first display fills the card view's render cache
// controller, and its held count and a screenshot become the baseline. A requested redraw must
// then leave that count and the pixels unchanged. The cache area limit is shared state, so it is
// reset before the view exists and again at the end.
TEST(CardViewCachesInWindow, TheWindowLayersScreensLetASecondPassDrawFromCaches)
{
    // With no screens the window layer would have nothing to size the caches by, so the test stops
    // here instead of failing later on an empty cache count.
    ASSERT_FALSE(currentScreenMetrics().frames.empty());
    KXGenericRenderLayer::resetMaxBitmapCacheArea();
    AutoreleasePool pool;
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize({ 320, 240 });
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    for (int i = 0; i < 6; ++i) {
        // Each oval is 60 by 40 and moves 35 right and 20 down, so neighbours' rectangles overlap.
        // The last starts at (195, 130) and ends at (255, 170), still inside the card.
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            BezierPath::bezierPathWithOvalInRect(Rect(0, 0, 60, 40)).get(), Point(20 + 35.0 * i, 30 + 20.0 * i));
        auto fill = make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(Color::createDeviceRGB(0.1 * i, 0.5, 0.8, 1));
        shape->setBackgroundGraphics(fill.get());
        card->addChild(shape.get());
    }
    auto window = plat::Window::create(Rect(100, 100, 320, 240), WindowStyle::Borderless);
    auto view = KXCardView::create(Rect(0, 0, 320, 240));
    window->contentView()->addSubview(view.get());
    view->setCard(card.get());
    ASSERT_TRUE(showAndWait(*window));
    // The condition never holds, so this just keeps the loop running for the whole 0.2, letting
    // late drawing finish before the caches are counted.
    runUntil([] { return false; }, 0.2);
    auto* controller = objectCast<KXGenericRenderCacheController>(view->renderCacheController());
    ASSERT_TRUE(controller);
    const size_t held = controller->heldRenderCacheCount();
    EXPECT_GT(held, 0u);

    const Pixels first = screenshot(*window);
    // Read before the redraw is requested, so that the wait below cannot miss an update that comes
    // quickly.
    const uint64_t before = window->screenUpdateCount();
    view->setNeedsDisplayOpenGLSurface(true);
    ASSERT_TRUE(waitForScreenUpdate(*window, before));
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(controller->heldRenderCacheCount(), held);
    EXPECT_EQ(largestDifference(screenshot(*window), first), 0);
    view->removeFromSuperview();
    window->orderOut();
    KXGenericRenderLayer::resetMaxBitmapCacheArea();
}
