// A card played in a real window: presses from the X server reach the objects' interactive items
// through the player's root canvas layer, a press on an object that does nothing with it reaches
// the object below, and a draggable object follows the pointer until the release.
#include "../deckcore/SavedStackScene.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/RecordingAction.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;
using namespace savedscene;

namespace {

// The player card view's part that this needs: the player's root, hits under the player's
// interface.
class PlayingCardView : public KXCardView {
    QUOR_OBJECT(PlayingCardView, KXCardView)
public:
    Ref<KXCanvasRootLayerMixin> createRootCanvasLayer() override { return make<KXPlayerRootCanvasLayer>(); }
};

class PlayerInteractionWindow : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = savedAndOpened(folder.path / "Scene.kxstack");
        ASSERT_TRUE(document);
        // The objects' flags and actions change here without an undo step.
        document->undoManager()->disableUndoRegistration();
        window = plat::Window::create(Rect(100, 100, kCardWidth, kCardHeight), WindowStyle::Borderless);
        view = make<PlayingCardView>();
        view->initWithFrame(Rect(0, 0, kCardWidth, kCardHeight));
        view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
        window->contentView()->addSubview(view.get());
        card = objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        view->setCard(card);
        ASSERT_TRUE(showAndWait(*window));
        view->activate();
        root = objectCast<KXPlayerRootCanvasLayer>(view->rootCanvasLayer());
        ASSERT_TRUE(root);
        const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
        root->setEnabledSublayerIdentifiers(&enabled);
        layer = root->interactiveObjectsLayer();
        ASSERT_TRUE(layer && layer->isRunning());
    }
    void TearDown() override
    {
        if (root) root->setEnabledSublayerIdentifiers(nullptr);
        if (view->isActive()) view->deactivate();
        view->setCard(nullptr);
        view->removeFromSuperview();
        window->orderOut();
        DocumentTestBase::TearDown();
    }

    KXConcreteCardObject* object(size_t index)
    {
        return objectCast<KXConcreteCardObject>(card->quorChildAtIndex(index));
    }
    void giveClickActions(KXConcreteCardObject* target)
    {
        target->actor()->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
    }

    // Presses at `from`, moves through `through` and releases at the last point, all sent at once:
    // the press is tracked inside its own dispatch, which takes the rest from the queue.
    void pressAndRelease(Point from, std::vector<Point> through)
    {
        Display* d = xDisplay();
        auto moveTo = [&](Point inView) {
            int x, y;
            rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
            XTestFakeMotionEvent(d, -1, x, y, 0);
        };
        moveTo(from);
        XTestFakeButtonEvent(d, 1, True, 0);
        for (Point p : through) moveTo(p);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }

    static const std::vector<interactiontest::RecordedRun>& ran()
    {
        return interactiontest::RecordingLog::shared().entries();
    }

    RenderTestScreen screen;
    interactiontest::RecordingLog::Scope logScope;
    Ref<KXDocumentStoring> document;
    Ref<plat::Window> window;
    Ref<PlayingCardView> view;
    KXCard* card = nullptr;
    KXPlayerRootCanvasLayer* root = nullptr;
    KXInteractiveObjectsLayer* layer = nullptr;
};

} // namespace

QUOR_DEFINE_CLASS(PlayingCardView, "PlayerInteractionWindowTestCardView")

TEST_F(PlayerInteractionWindow, AClickOnAnObjectThatDoesNothingRunsTheClickActionsOfTheObjectBelow)
{
    // The red oval (second) under the green rectangle (third), which has nothing to do.
    KXConcreteCardObject* oval = object(1);
    giveClickActions(oval);
    pressAndRelease(Point(330.5, 150.5), {});
    ASSERT_TRUE(runUntil([&] { return !ran().empty(); }));
    ASSERT_EQ(ran().size(), 1u);
    EXPECT_EQ(ran()[0].node.get(), oval);
    EXPECT_EQ(ran()[0].eventType, kKXClickActionEventType);
}

TEST_F(PlayerInteractionWindow, ADraggedObjectFollowsThePointerAndClicksWhereItIsReleased)
{
    KXConcreteCardObject* rectangle = object(2);
    giveClickActions(rectangle);
    rectangle->setDraggable(true);
    auto* geometry = query<KXGeometryAttributes>(rectangle);
    const Rect before = geometry->frameBoundingRect();
    pressAndRelease(Point(400.5, 200.5), { Point(420.5, 210.5), Point(450.5, 230.5) });
    ASSERT_TRUE(runUntil([&] { return !ran().empty(); }));
    EXPECT_EQ(ran()[0].node.get(), rectangle);
    const Rect after = geometry->frameBoundingRect();
    EXPECT_EQ(after.origin, Point(before.origin.x + 50, before.origin.y + 30));
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(plat::EventQueue::count(), 0u);
}
