// The player card view in a real window: its interactive layer runs only there, under an
// interactive presentation; clicks through the X server reach the card object that draws under
// them (as the hit-testing scene's reference says), pass through an object that neither has click
// actions nor moves, never with Option held.
#include "../deckcore/HitTestScene.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXInteractivePlayerCanvasLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/render/KXPlayerCardView.h"
#include "deckcore/render/KXPresentationContext.h"
#include "tests/ui/UITestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
using namespace hittestscene;

namespace {

class PlayerCardViewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!startToolkit()) GTEST_SKIP() << "no display";
    }
    void TearDown() override
    {
        if (view) {
            if (view->isActive()) view->deactivate();
            view->setCard(nullptr);
            settle();
            view->removeFromSuperview();
        }
        if (window) window->orderOut();
    }

    // The scene's card in a borderless window at `zoom`, the view active.
    void show(KXCard* card, float zoom)
    {
        const Rect frame(0, 0, kCardWidth * zoom, kCardHeight * zoom);
        window = plat::Window::create(Rect(0, 0, frame.size.width, frame.size.height), WindowStyle::Borderless);
        view = KXPlayerCardView::create(frame);
        view->setZoomFactor(zoom);
        window->contentView()->addSubview(view.get());
        view->setCard(card);
        view->activate();
        ASSERT_TRUE(showAndWait(*window));
        runUntil([] { return false; }, 0.2);
        settle();
    }

    // Lets the cursor update a new card schedules run.
    void settle()
    {
        ASSERT_TRUE(runUntil([this] { return !view->isCursorInvalidationScheduled(); }));
    }

    KXInteractiveObjectsLayer* interaction() { return view->interactiveObjectsLayer(); }

    // Clicks at the pixel holding `inView` (view coordinates); with Option held when asked.
    void clickAt(Point inView, bool option = false)
    {
        Display* d = xDisplay();
        int x, y;
        rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
        XTestFakeMotionEvent(d, -1, x, y, 0);
        const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
        if (option) XTestFakeKeyEvent(d, alt, True, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        if (option) XTestFakeKeyEvent(d, alt, False, 0);
        XFlush(d);
    }

    // The objects whose click actions the interaction layer sent, in order.
    std::vector<Object*> clicked()
    {
        std::vector<Object*> nodes;
        for (const auto& sent : interaction()->sentActions()) nodes.push_back(sent.node.get());
        return nodes;
    }

    // Clicks at `inView` and waits until the press has been handled to the end: a marker click
    // on `marker` (a point of the view whose object is known) follows it, so that a click that
    // sends nothing is seen as such. Answers what the first click sent.
    std::vector<Object*> clickAndCollect(Point inView, Point marker, Object* markerObject, bool option = false)
    {
        interaction()->clearSentActions();
        clickAt(inView, option);
        clickAt(marker);
        EXPECT_TRUE(runUntil([&] {
            std::vector<Object*> nodes = clicked();
            return !nodes.empty() && nodes.back() == markerObject;
        }));
        std::vector<Object*> nodes = clicked();
        if (!nodes.empty()) nodes.pop_back();
        return nodes;
    }

    RenderTestScreen screen;
    Ref<plat::Window> window;
    Ref<KXPlayerCardView> view;
};

} // namespace

TEST_F(PlayerCardViewWindow, TheInteractiveLayerRunsOnlyInAWindowUnderAnInteractiveContext)
{
    Scene scene;
    window = plat::Window::create(Rect(0, 0, 320, 240), WindowStyle::Borderless);
    view = KXPlayerCardView::create(Rect(0, 0, 320, 240));
    view->setCard(scene.card.get());
    auto* root = objectCast<KXPlayerRootCanvasLayer>(view->rootCanvasLayer());
    ASSERT_TRUE(root);
    const KXNamedSublayersCanvasLayer::IdentifierSet none, interactive { KXInteractivePlayerCanvasLayerIdentifier };
    EXPECT_EQ(root->enabledSublayerIdentifiers(), none);

    window->contentView()->addSubview(view.get());
    EXPECT_EQ(root->enabledSublayerIdentifiers(), interactive);
    view->activate();
    EXPECT_TRUE(root->interactivePlayerCanvasLayer()->isRunning());
    EXPECT_FALSE(interaction()->isDisabled());

    // An editing presentation is not interactive; a slideshow neither; playback again is.
    view->setPresentationContext(KXEditingContext::presentationContext().get());
    EXPECT_EQ(root->enabledSublayerIdentifiers(), none);
    view->setPresentationContext(KXSlideshowContext::presentationContext().get());
    EXPECT_EQ(root->enabledSublayerIdentifiers(), none);
    view->setPresentationContext(nullptr);
    EXPECT_EQ(root->enabledSublayerIdentifiers(), interactive);

    // Deactivation turns the interaction layer off; leaving the window disables the layer.
    view->deactivate();
    EXPECT_TRUE(interaction()->isDisabled());
    view->removeFromSuperview();
    EXPECT_EQ(root->enabledSublayerIdentifiers(), none);
}
