// The card object view: one object centred in the view over white, and presses reaching the
// view's own interaction layer through the X server.
#include "../deckcore/DocumentTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXCardObjectView.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "tests/support/RecordingAction.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// A red rectangle of `size` at `origin` (card space) with a click action.
Ref<KXVectorGraphicsObject> clickableShape(Size size, Point origin)
{
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        BezierPath::bezierPathWithRect(Rect(Point(), size)).get(), origin);
    auto fill = make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(Color::createDeviceRGB(1, 0, 0, 1));
    shape->setBackgroundGraphics(fill.get());
    shape->setStrokeColor(nullptr);
    auto actor = make<KXActor>();
    actor->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
    shape->setActor(actor.get());
    return shape;
}

// The objects whose click actions the action engine ran, in order.
std::vector<Object*> clickedObjects()
{
    std::vector<Object*> objects;
    for (const auto& run : interactiontest::RecordingLog::shared().entries())
        if (run.eventType == kKXClickActionEventType) objects.push_back(run.node.get());
    return objects;
}

class CardObjectViewWindow : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = documenttest::makeDocument<KXDocumentStoring>();
        card = objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_TRUE(card);
        window = plat::Window::create(Rect(100, 100, kWidth, kHeight), WindowStyle::Borderless);
        ASSERT_TRUE(window);
        // Black, so that the white the view shows is its own.
        window->setBackgroundColor(Color::black());
        view = KXCardObjectView::create(Rect(0, 0, kWidth, kHeight));
        window->contentView()->addSubview(view.get());
    }
    void TearDown() override
    {
        if (view) {
            view->setUserObject(nullptr);
            view->removeFromSuperview();
        }
        if (window) window->orderOut();
        DocumentTestBase::TearDown();
    }

    static constexpr double kWidth = 800, kHeight = 600;
    Ref<KXDocumentStoring> document;
    KXCard* card = nullptr;
    Ref<plat::Window> window;
    Ref<KXCardObjectView> view;
    interactiontest::RecordingLog::Scope logScope;
};

} // namespace

TEST_F(CardObjectViewWindow, TheObjectsSizeIsCentredExactly)
{
    auto shape = clickableShape(Size(100, 50), Point());
    card->addChild(shape.get());
    view->setUserObject(shape.get());
    EXPECT_TRUE(view->isFlipped());
    EXPECT_EQ(view->cardObjectSize(), Size(100, 50));
    EXPECT_EQ(view->userObjectBounds(), Rect(0, 0, 100, 50));
    // (800 − 100) / 2, (600 − 50) / 2, exactly, both ways.
    EXPECT_EQ(view->convertPointFromUserSpaceToViewSpace(Point(0, 0)), Point(350, 275));
    EXPECT_EQ(view->convertPointFromViewSpaceToUserSpace(Point(400, 300)), Point(50, 25));
    EXPECT_EQ(view->viewBoundingRectForUserRect(view->userObjectBounds()), Rect(350, 275, 100, 50));
    // Only the object's size places it; its place on its card is not subtracted.
    query<KXMutableGeometryAttributes>(shape.get())->setAffineTransform(transformMakeTranslation(30, 40));
    EXPECT_EQ(view->cardObjectOrigin(), Point(30, 40));
    query<KXMutableGeometryAttributes>(shape.get())->setSize(Size(200, 100));
    EXPECT_EQ(view->convertPointFromUserSpaceToViewSpace(Point(0, 0)), Point(300, 250));

    // Without an object nothing is centred.
    view->setUserObject(nullptr);
    EXPECT_EQ(view->cardObjectSize(), Size());
    EXPECT_EQ(view->convertPointFromUserSpaceToViewSpace(Point(0, 0)), Point(400, 300));
}

TEST_F(CardObjectViewWindow, TheObjectIsDrawnInTheMiddleOverWhite)
{
    // Away from the card's corner: the view draws the object in its own space, so its place on
    // the card does not move it off centre.
    auto shape = clickableShape(Size(100, 50), Point(30, 40));
    card->addChild(shape.get());
    view->setUserObject(shape.get());
    ASSERT_TRUE(showAndWait(*window));
    const Pixels shown = screenshot(*window);
    const uint32_t white = 0xFFFFFF;
    EXPECT_EQ(shown.at(5, 5), white);
    EXPECT_EQ(shown.at(int(kWidth) - 5, int(kHeight) - 5), white);
    // The red shape fills (350, 275)–(450, 325) and nothing outside it.
    EXPECT_EQ(shown.at(351, 276), 0xFF0000u);
    EXPECT_EQ(shown.at(449, 324), 0xFF0000u);
    EXPECT_EQ(shown.at(348, 273), white);
    EXPECT_EQ(shown.at(452, 327), white);
}

TEST_F(CardObjectViewWindow, APressReachesTheViewsOwnInteractionLayer)
{
    // The object is a card holding the shape, so that the shape is one of the layer's items.
    auto shape = clickableShape(Size(100, 50), Point(100, 100));
    card->addChild(shape.get());
    view->setUserObject(card);
    KXCanvasRootLayerMixin* root = view->rootCanvasLayer();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->numberOfSublayers(), 1u);
    ASSERT_TRUE(view->interactiveObjectsLayer());
    ASSERT_TRUE(root->isRunning());
    ASSERT_TRUE(showAndWait(*window));

    // The shape's centre, in the view: the card is centred, its objects with it.
    const Point centre = view->convertPointFromUserSpaceToViewSpace(Point(150, 125));
    Display* d = xDisplay();
    int x, y;
    rootPoint(window->convertBaseToScreen(view->convertPointToView(centre, nullptr)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return !clickedObjects().empty(); }));
    EXPECT_EQ(clickedObjects(), std::vector<Object*> { shape.get() });
}
