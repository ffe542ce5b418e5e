// The interaction layer's rule for windows with a sheet: while a sheet is attached to the window
// of the card, no item becomes active and moving over a no-click object runs nothing.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/render/KXView.h"
#include "tests/support/InteractionFixture.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
using interactiontest::InteractionFixture;

TEST(InteractionLayerWindow, WithASheetAttachedNothingBecomesActiveAndMouseOverRunsNothing)
{
    ASSERT_TRUE(startToolkit()) << "no display";
    InteractionFixture f;
    auto* n = f.addShape({ 100, 100, 100, 100 }, { .noClick = true });
    f.addActions(n, kKXDefaultActionEventType, "N");
    KXInteractiveObjectsLayer* layer = f.play();
    Ref<plat::Window> window = plat::Window::create(Rect(0, 0, 640, 480), WindowStyle::Borderless);
    window->contentView()->addSubview(f.view());
    ASSERT_TRUE(showAndWait(*window));
    Ref<plat::Window> sheet = plat::Window::create(Rect(0, 0, 200, 100), WindowStyle::Titled);
    window->beginSheet(sheet.get(), nullptr);
    ASSERT_EQ(window->attachedSheet(), sheet.get());

    plat::Object* item = layer->canvasItemForNode(n);
    layer->setActiveItem(item);
    EXPECT_EQ(layer->activeItem(), nullptr);
    EXPECT_TRUE(layer->handleMouseMovedAtPointInsideViewEvent({ 150, 150 }, true, nullptr));
    EXPECT_TRUE(f.log().entries().empty());

    // Without the sheet both work again (the move counts as entering, since the record is kept
    // only for the object under the mouse).
    window->endSheet(sheet.get(), 0);
    layer->setActiveItem(item);
    EXPECT_EQ(layer->activeItem(), item);
    layer->setActiveItem(nullptr);
    EXPECT_TRUE(layer->handleMouseMovedAtPointInsideViewEvent({ 10, 10 }, true, nullptr));
    EXPECT_TRUE(layer->handleMouseMovedAtPointInsideViewEvent({ 150, 150 }, true, nullptr));
    EXPECT_EQ(f.log().countFor(n, kKXDefaultActionEventType), 1u);

    f.view()->removeFromSuperview();
    window->orderOut();
}
