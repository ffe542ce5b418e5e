// The player card view in a real window: its interactive layer runs only there, under an
// interactive presentation; clicks through the X server reach the card object that draws under
// them (as the hit-testing scene's reference says), pass through an object that neither has click
// actions nor moves, never with Option held.
#include "../deckcore/HitTestScene.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXInteractivePlayerCanvasLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/render/KXPresentationContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/DragSource.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/RecordingAction.h"
#include "tests/ui/UITestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
using namespace hittestscene;

namespace {

class PlayerCardViewWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startToolkit()) << "no display"; }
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

    // The scene's card in a document whose action engine runs its objects' click actions, each
    // a recording action (what an object with an actor had, one click action, it keeps).
    void playable(Scene& scene)
    {
        scene.card->setSupport(document.get());
        for (const auto& object : scene.objects)
            if (KXActor* actor = object->actor())
                actor->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
    }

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
        for (const auto& sent : interactiontest::RecordingLog::shared().entries()) nodes.push_back(sent.node.get());
        return nodes;
    }

    // Clicks at `inView` and answers what the click sent once it has been handled to its end. A
    // marker click on `marker` (a point of the view whose object is known) follows and must be
    // the only thing sent afterwards, so that nothing of the first click comes late.
    std::vector<Object*> clickAndCollect(Point inView, Point marker, Object* markerObject, bool option = false)
    {
        interactiontest::RecordingLog::shared().clear();
        clickAt(inView, option);
        handleEverything();
        std::vector<Object*> sent = clicked();
        clickAt(marker);
        EXPECT_TRUE(runUntil([&] { return clicked().size() > sent.size(); }));
        std::vector<Object*> expected = sent;
        expected.push_back(markerObject);
        EXPECT_EQ(clicked(), expected) << "the marker click";
        return sent;
    }

    // Until the X server's events have all come in and been handled (each is handled whole,
    // tracking included, within one pass of the loop).
    static void handleEverything()
    {
        synchronizeWithDisplay();
        EXPECT_TRUE(runUntil([] { return !gdk_events_pending() && EventQueue::count() == 0; }));
    }

    RenderTestScreen screen;
    interactiontest::RecordingLog::Scope logScope;
    Ref<KXDocument> document = make<KXDocument>();
    Ref<plat::Window> window;
    Ref<KXPlayerCardView> view;
    // Last, so that it drains first: the items made for the card while the test ran go before
    // the document the card stands on.
    plat::AutoreleasePool pool;
};

} // namespace

TEST_F(PlayerCardViewWindow, TheInteractiveLayerRunsOnlyInAWindowUnderAnInteractiveContext)
{
    Scene scene;
    playable(scene);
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
TEST_F(PlayerCardViewWindow, ClicksReachTheObjectThatDrawsUnderThem)
{
    Scene scene;
    playable(scene);
    const Reference reference(scene.items, scene.keysTransparentColor());
    const std::vector<Point> points = scenePoints(scene.items);
    // A point inside the flipped rectangle's middle, away from every other object: the marker.
    const int markerIndex = 2;
    const Point markerInCard
        = pointApplyTransform(Point(scene.items[markerIndex].size.width / 2, scene.items[markerIndex].size.height / 2),
            scene.items[markerIndex].transform);
    ASSERT_EQ(reference.expectedHit(markerInCard), markerIndex);

    for (float zoom : { 1.0f, 2.0f }) {
        SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
        show(scene.card.get(), zoom);
        const Point marker(std::floor(markerInCard.x * zoom) + 0.5, std::floor(markerInCard.y * zoom) + 0.5);
        int mismatches = 0;
        for (size_t i = 0; i < points.size(); i += points.size() / 200) {
            // The press arrives at the pixel's corner; the reference is asked at that point.
            const Point pixel(std::floor(points[i].x * zoom), std::floor(points[i].y * zoom));
            const Point inCard(pixel.x / zoom, pixel.y / zoom);
            if (!rectContainsPoint(view->bounds(), Point(pixel.x + 0.5, pixel.y + 0.5))) continue;
            const int expected = reference.expectedHit(inCard);
            std::vector<Object*> sent
                = clickAndCollect(Point(pixel.x + 0.5, pixel.y + 0.5), marker, scene.objects[markerIndex].get());
            std::vector<Object*> wanted;
            if (expected >= 0) wanted.push_back(scene.objects[size_t(expected)].get());
            if (sent != wanted) ++mismatches;
            EXPECT_EQ(sent, wanted) << "at " << inCard.x << ", " << inCard.y;
            if (mismatches > 5) break;
        }
        TearDown();
        view = nullptr;
        window = nullptr;
    }
}

TEST_F(PlayerCardViewWindow, AnObjectWithoutClickActionsThatCannotMoveLetsClicksThroughNotWithOption)
{
    Scene scene;
    playable(scene);
    // The thin bar (index 5) loses its click action: a click on it where the picture (index 3)
    // lies below reaches the picture.
    const size_t bar = 5;
    scene.objects[bar]->setActor(nullptr);
    const Reference reference(scene.items, scene.keysTransparentColor());
    std::vector<SceneItem> belowBar(scene.items.begin(), scene.items.begin() + bar);
    const Reference below(belowBar, scene.keysTransparentColor());
    Point onBar;
    bool found = false;
    for (double u = 0.05; u < 1 && !found; u += 0.01) {
        onBar = pointApplyTransform(Point(320 * u, 2.5), scene.items[bar].transform);
        onBar = Point(std::floor(onBar.x), std::floor(onBar.y));
        found = reference.expectedHit(onBar) == int(bar) && below.expectedHit(onBar) >= 0;
    }
    ASSERT_TRUE(found);
    const int under = below.expectedHit(onBar);
    const size_t markerIndex = 2;
    const Point markerInCard
        = pointApplyTransform(Point(scene.items[markerIndex].size.width / 2, scene.items[markerIndex].size.height / 2),
            scene.items[markerIndex].transform);

    show(scene.card.get(), 1);
    const Point marker(std::floor(markerInCard.x) + 0.5, std::floor(markerInCard.y) + 0.5);
    const Point at(onBar.x + 0.5, onBar.y + 0.5);
    EXPECT_EQ(clickAndCollect(at, marker, scene.objects[markerIndex].get()),
        std::vector<Object*> { scene.objects[size_t(under)].get() });
    // With Option the bar takes the press (a drag out of the player that never starts): nothing.
    EXPECT_EQ(clickAndCollect(at, marker, scene.objects[markerIndex].get(), true), std::vector<Object*> {});
}

TEST_F(PlayerCardViewWindow, ADragOutOfThePlayerStartsAndEndsWithTheButton)
{
    Scene scene;
    playable(scene);
    const Rect frame(0, 0, kCardWidth, kCardHeight);
    window = plat::Window::create(frame, WindowStyle::Borderless);
    view = KXPlayerCardView::create(frame);
    window->contentView()->addSubview(view.get());
    view->setCard(scene.card.get());
    ASSERT_TRUE(showAndWait(*window));
    settle();
    runUntil([] { return false; }, 0.2);
    const Pixels shown = screenshot(*window);

    // The button goes down over the first object (the view is not active: nothing tracks it).
    const Point inView(150.5, 120.5);
    Display* d = xDisplay();
    int x, y;
    rootPoint(window->convertBaseToScreen(view->convertPointToView(inView, nullptr)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    handleEverything();

    Event::Fields down;
    down.type = EventType::LeftMouseDown;
    down.window = window.get();
    down.locationInWindow = view->convertPointToView(inView, nullptr);
    Event::Fields dragged = down;
    dragged.type = EventType::LeftMouseDragged;
    EventQueue::postEvent(Event::create(dragged).get(), false);
    EXPECT_TRUE(view->startDragWithNodesEvent({ Ref<KXNode>(scene.objects[0].get()) }, Event::create(down).get()));
    EXPECT_TRUE(view->draggingPasteboardDataProvider());
    EXPECT_TRUE(DragSource::isDragging());

    // Released over nothing that takes it: the drag ends refused and the provider goes.
    XTestFakeMotionEvent(d, -1, x + 40, y + 40, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    EXPECT_TRUE(runUntil([&] { return !view->draggingPasteboardDataProvider(); }));
    EXPECT_FALSE(DragSource::isDragging());
    // The picture under the pointer has gone again.
    EXPECT_TRUE(runUntil([&] { return largestDifference(screenshot(*window), shown) == 0; }));
    Pasteboard::pasteboardWithName(DragPasteboardName)->clearContents();
}
