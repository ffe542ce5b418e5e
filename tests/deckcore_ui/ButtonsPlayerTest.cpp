// A freehand shape button in a player card view in a real window (Xvfb): a press from the X server
// on a pixel of the button's frame that lies outside its border path reaches the object below (its
// click actions run once, the button's not at all), and a press inside the path runs the button's.
#include "../deckcore/DocumentTestSupport.h"
#include "../deckcore/RenderTestSupport.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXColor.h"
#include "tests/support/ButtonsScene.h"
#include "tests/support/RecordingAction.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;

namespace {

// The player card view's part that this needs: the player's root, hits under the player's
// interface.
class ButtonsPlayingCardView : public KXCardView {
    QUOR_OBJECT(ButtonsPlayingCardView, KXCardView)
public:
    Ref<KXCanvasRootLayerMixin> createRootCanvasLayer() override { return make<KXPlayerRootCanvasLayer>(); }
};

class ButtonsPlayer : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = documenttest::makeDocument<KXDocumentStoring>();
        document->undoManager()->disableUndoRegistration();
        card = objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_TRUE(card);
        // A filled rectangle under the whole frame of the freehand button of the buttons card.
        const buttonscene::SceneItem item = buttonscene::sceneItem("Freehand");
        frame = item.frame;
        below = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            quorBezierPathWithString("M 0 0 L 150 0 L 150 110 L 0 110 Z").get(),
            Point(frame.origin.x - 10, frame.origin.y - 10));
        ASSERT_TRUE(below);
        auto fill = make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(Color::createDeviceRGB(0.2, 0.7, 0.3, 1));
        below->setBackgroundGraphics(fill.get());
        card->addChild(below.get());
        button = objectCast<KXButtonObject>(buttonscene::makeSceneObject(item).get());
        ASSERT_TRUE(button);
        card->addChild(button.get());
        below->actor()->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
        button->actor()->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });

        window = plat::Window::create(
            Rect(100, 100, buttonscene::kCardWidth, buttonscene::kCardHeight), WindowStyle::Borderless);
        view = make<ButtonsPlayingCardView>();
        view->initWithFrame(Rect(0, 0, buttonscene::kCardWidth, buttonscene::kCardHeight));
        view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
        window->contentView()->addSubview(view.get());
        view->setCard(card);
        ASSERT_TRUE(showAndWait(*window));
        view->activate();
        root = objectCast<KXPlayerRootCanvasLayer>(view->rootCanvasLayer());
        ASSERT_TRUE(root);
        const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
        root->setEnabledSublayerIdentifiers(&enabled);
        ASSERT_TRUE(root->interactiveObjectsLayer() && root->interactiveObjectsLayer()->isRunning());
    }
    void TearDown() override
    {
        if (root) root->setEnabledSublayerIdentifiers(nullptr);
        if (view) {
            if (view->isActive()) view->deactivate();
            view->setCard(nullptr);
            view->removeFromSuperview();
        }
        if (window) window->orderOut();
        if (document) document->close();
        DocumentTestBase::TearDown();
    }

    void click(Point inView)
    {
        Display* d = xDisplay();
        int x, y;
        rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }

    static const interactiontest::RecordingLog& log() { return interactiontest::RecordingLog::shared(); }

    RenderTestScreen screen;
    interactiontest::RecordingLog::Scope logScope;
    Ref<KXDocumentStoring> document;
    KXCard* card = nullptr;
    Rect frame;
    Ref<KXVectorGraphicsObject> below;
    Ref<KXButtonObject> button;
    Ref<plat::Window> window;
    Ref<ButtonsPlayingCardView> view;
    KXPlayerRootCanvasLayer* root = nullptr;
};

} // namespace

QUOR_DEFINE_CLASS(ButtonsPlayingCardView, "ButtonsPlayerTestCardView")

TEST_F(ButtonsPlayer, AClickOnATransparentPixelOfAFreehandButtonReachesTheObjectBelow)
{
    // Two points in from the frame's top left corner: inside the frame, outside the outline
    // whichever way up the path is placed (the card view's points are y down).
    click(Point(frame.origin.x + 2.5, frame.origin.y + 2.5));
    ASSERT_TRUE(runUntil([&] { return !log().entries().empty(); }));
    EXPECT_EQ(log().countFor(below.get(), kKXClickActionEventType), 1u);
    EXPECT_EQ(log().countFor(button.get()), 0u);

    // Inside the outline: the button's click.
    interactiontest::RecordingLog::shared().clear();
    click(Point(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2));
    ASSERT_TRUE(runUntil([&] { return !log().entries().empty(); }));
    EXPECT_EQ(log().countFor(button.get(), kKXClickActionEventType), 1u);
    EXPECT_EQ(log().countFor(below.get()), 0u);
}
