// The player card view outside windows: the card's clip and its rounded corners, the printed
// card, the scroll wheel over a card larger than its container, and the start of a drag of
// objects out of the player (the offsets it puts on the pasteboard, a click that is no drag).
#include "NodeTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXPasteboardDataProvider.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Pasteboard.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// A stack of one card of `size` whose background is a solid colour, holding `count` rectangles.
struct PlayerScene {
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    KXCard* card = nullptr;
    std::vector<KXNode*> objects;

    explicit PlayerScene(Size size, size_t count = 0)
    {
        stack->setQuorCardSize(size);
        auto made = KXUserObject::defaultObject<KXCard>();
        stack->addChild(made.get());
        card = made.get();
        for (size_t i = 0; i < count; ++i)
            addRectangle(
                Rect(20 + 50.0 * double(i), 20 + double(i), 40, 30), Color::createDeviceRGB(0.2, 0.4, 0.6, 1).get());
    }

    void addRectangle(Rect rect, Color* color)
    {
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            BezierPath::bezierPathWithRect(Rect({ 0, 0 }, rect.size)).get(), rect.origin);
        auto fill = make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(color);
        shape->setBackgroundGraphics(fill.get());
        card->addChild(shape.get());
        objects.push_back(shape.get());
    }
};

// A new card updates the cursor on the next turn of the run loop; the test lets it run, so that
// no perform keeps the view beyond the test.
void settle(KXPlayerCardView* view)
{
    // The update is due at once: each pass of the loop that does not wait may run it.
    for (int pass = 0; pass < 1000 && view->isCursorInvalidationScheduled(); ++pass)
        RunLoop::main()->runInMode(DefaultRunLoopMode, 0, false);
    EXPECT_FALSE(view->isCursorInvalidationScheduled());
}

class CountingPlayerView : public KXPlayerView {
    QUOR_OBJECT(CountingPlayerView, KXPlayerView)
public:
    void adjustCardViewSize() override { ++adjusted; }
    void centrateCardView() override { ++centred; }
    bool isInFullScreenMode() const override { return fullScreen; }
    int adjusted = 0, centred = 0;
    bool fullScreen = false;
};

} // namespace

QUOR_DEFINE_CLASS(CountingPlayerView, "PlayerCardViewTest_CountingPlayerView")

// Each test drains what it autoreleased and leaves no attribute observer behind.
class PlayerCardView : public NodeTestBase { };
class PlayerCardViewDrag : public NodeTestBase { };

TEST_F(PlayerCardView, PresentsForPlaybackUntilGivenAnotherContext)
{
    auto view = KXPlayerCardView::create(Rect(0, 0, 100, 100));
    ASSERT_TRUE(view->presentationContext());
    EXPECT_EQ(view->presentationContext()->contextIdentifier(), "KXPlaybackContext");
    view->setPresentationContext(KXSlideshowContext::presentationContext().get());
    EXPECT_EQ(view->presentationContext()->contextIdentifier(), "KXSlideshowContext");
    view->setPresentationContext(nullptr);
    ASSERT_TRUE(view->presentationContext());
    EXPECT_EQ(view->presentationContext()->contextIdentifier(), "KXPlaybackContext");
}

TEST_F(PlayerCardView, CornerRadiusIsHalfTheSmallerSideUpToSixteen)
{
    struct Case {
        Size size;
        double radius;
    };
    for (const Case& c : { Case { { 20, 100 }, 10 }, Case { { 640, 480 }, 16 }, Case { { 100, 20 }, 10 },
             Case { { 32, 32 }, 16 }, Case { { 0, 0 }, 0 } })
        EXPECT_EQ(KXPlayerCardView::KXPlayerInEditorCardView_cornerRoundingRadiusForCardSize(c.size), c.radius)
            << c.size.width << " x " << c.size.height;
}

TEST_F(PlayerCardView, TheClipRoundsTheCardsCornersOnlyWhenAsked)
{
    PlayerScene scene({ 20, 100 });
    auto view = KXPlayerCardView::create(Rect(0, 0, 20, 100));
    view->setCard(scene.card);
    auto fillThroughClip = [&](bool rounded) {
        view->setRoundsCardCorners(rounded);
        auto bitmap = renderTestBitmap(20, 100);
        CurrentGraphicsContextScope current(bitmap.get());
        bitmap->saveGState();
        view->KXPlayerCardView_clipToCardBounds();
        bitmap->setRGBFillColor(1, 0, 0, 1);
        bitmap->fillRect(Rect(0, 0, 20, 100));
        bitmap->restoreGState();
        return bitmap;
    };
    auto square = fillThroughClip(false);
    EXPECT_EQ(renderTestPixelAt(square.get(), 0, 0)[3], 255);
    EXPECT_EQ(renderTestPixelAt(square.get(), 19, 99)[3], 255);

    // Radius 10: the corner pixels lie outside the arcs; the middle of each side is inside.
    auto rounded = fillThroughClip(true);
    EXPECT_TRUE(view->roundsCardCorners());
    for (auto [x, y] : { std::pair<size_t, size_t> { 0, 0 }, { 19, 0 }, { 0, 99 }, { 19, 99 }, { 1, 1 } })
        EXPECT_EQ(renderTestPixelAt(rounded.get(), x, y)[3], 0) << x << ", " << y;
    for (auto [x, y] : { std::pair<size_t, size_t> { 10, 2 }, { 0, 50 }, { 19, 50 }, { 10, 97 }, { 10, 10 } })
        EXPECT_EQ(renderTestPixelAt(rounded.get(), x, y)[3], 255) << x << ", " << y;
    settle(view.get());
}

TEST_F(PlayerCardView, ACardOfZeroSizeIsDrawnWithoutAClip)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize({ 0, 0 });
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    auto view = KXPlayerCardView::create(Rect(0, 0, 50, 50));
    view->setCard(card.get());
    view->setRoundsCardCorners(true);
    auto bitmap = renderTestBitmap(50, 50);
    {
        CurrentGraphicsContextScope current(bitmap.get());
        const Rect before = bitmap->getClipBoundingBox();
        view->KXPlayerCardView_clipToCardBounds();
        EXPECT_EQ(bitmap->getClipBoundingBox(), before);
    }
    settle(view.get());
}

TEST_F(PlayerCardView, PrintingReducesTheCardToFitCentredAndNeverEnlarges)
{
    struct Case {
        Size image;
        Rect page, expected;
    };
    for (const Case& c : {
             Case { { 640, 480 }, { 0, 0, 320, 480 }, { 0, 120, 320, 240 } },
             Case { { 640, 480 }, { 10, 20, 640, 240 }, { 170, 20, 320, 240 } }, // the height limits
             Case { { 100, 50 }, { 0, 0, 320, 480 }, { 110, 215, 100, 50 } },
             Case { { 0, 50 }, { 0, 0, 320, 480 }, {} },
         })
        EXPECT_EQ(KXPlayerCardView::printedImageRectForImageSizeInRect(c.image, c.page), c.expected)
            << c.image.width << " x " << c.image.height;
}

TEST_F(PlayerCardView, APrintedCardIsItsPictureAtHalfSizeOnWhite)
{
    RenderTestScreen screen;
    PlayerScene scene({ 640, 480 });
    // A red rectangle covers the card, so the picture is the whole card; a small one lies on it.
    scene.addRectangle(Rect(0, 0, 640, 480), Color::createDeviceRGB(1, 0, 0, 1).get());
    scene.addRectangle(Rect(20, 20, 40, 30), Color::createDeviceRGB(0.2, 0.4, 0.6, 1).get());
    auto view = KXPlayerCardView::create(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    view->setPresentationContext(KXPrintingContext::presentationContext().get());

    auto page = renderTestBitmap(320, 480);
    {
        CurrentGraphicsContextScope current(page.get());
        view->drawQuartzRect(Rect(0, 0, 320, 480));
    }
    const std::array<int, 4> white { 255, 255, 255, 255 }, red { 0, 0, 255, 255 };
    // Rows 0 ... 119 and 360 ... 479 of the page are white; the card lies between them.
    EXPECT_EQ(renderTestPixelAt(page.get(), 160, 60), white);
    EXPECT_EQ(renderTestPixelAt(page.get(), 160, 420), white);
    EXPECT_EQ(renderTestPixelAt(page.get(), 300, 350), red);
    EXPECT_EQ(renderTestPixelAt(page.get(), 300, 125), red);
    // The object at (20, 20) of the card, 40 × 30, lands at (10, 10) from the card's top left,
    // 20 × 15: the picture keeps the card's top at the top.
    EXPECT_EQ(renderTestPixelAt(page.get(), 20, 120 + 17), (std::array<int, 4> { 153, 102, 51, 255 }));
    settle(view.get());
}

TEST_F(PlayerCardView, TheScrollWheelNeverUncoversTheContainer)
{
    auto container = View::create(Rect(0, 0, 300, 200));
    auto view = KXPlayerCardView::create(Rect(0, 0, 640, 480));
    container->addSubview(view.get());
    auto player = make<CountingPlayerView>();
    view->setPlayerView(player.get());
    auto wheel = [&](double dx, double dy) {
        Event::Fields fields;
        fields.type = EventType::ScrollWheel;
        fields.deltaX = dx;
        fields.deltaY = dy;
        view->scrollWheel(Event::create(fields).get());
        return view->frame().origin;
    };
    struct Case {
        double dx, dy;
        Point origin;
    };
    // The card may move by -340 horizontally and -280 vertically, never further either way.
    for (const Case& c : {
             Case { 100, 50, { -100, -50 } },
             Case { 1000, 1000, { -340, -280 } },
             Case { -30, -20, { -310, -260 } },
             Case { -5000, -5000, { 0, 0 } },
             Case { std::numeric_limits<double>::quiet_NaN(), 0, { 0, 0 } },
         }) {
        const Point origin = wheel(c.dx, c.dy);
        EXPECT_EQ(origin, c.origin) << c.dx << ", " << c.dy;
        EXPECT_LE(view->frame().origin.x, 0);
        EXPECT_GE(view->frame().origin.x + 640, 300);
    }

    // Without a player view, or in full screen, the wheel leaves the card where it is.
    player->fullScreen = true;
    EXPECT_EQ(wheel(100, 100), Point(0, 0));
    view->setPlayerView(nullptr);
    EXPECT_EQ(wheel(100, 100), Point(0, 0));
}

TEST_F(PlayerCardView, ANewCardAsksThePlayerViewToSizeAndCentreIt)
{
    PlayerScene scene({ 200, 100 });
    auto view = KXPlayerCardView::create(Rect(0, 0, 200, 100));
    auto player = make<CountingPlayerView>();
    view->setPlayerView(player.get());
    view->setCard(scene.card);
    view->setCard(scene.card); // unchanged: nothing
    EXPECT_EQ(player->adjusted, 1);
    EXPECT_EQ(player->centred, 1);
    settle(view.get());
}

TEST_F(PlayerCardViewDrag, OffsetsAreTwoFloatsPerObjectFromThePoint)
{
    PlayerScene scene({ 640, 480 }, 3);
    std::vector<Ref<Object>> objects(scene.objects.begin(), scene.objects.end());
    std::optional<Data> data = KXPlayerCardView::originOffsetsDataForObjectsFromPoint(objects, Point(30, 25));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 24u);
    float offsets[6];
    std::memcpy(offsets, data->bytes(), sizeof offsets);
    const float expected[6] = { -10, -5, 40, -4, 90, -3 };
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(offsets[i], expected[i]) << i;
    EXPECT_FALSE(KXPlayerCardView::originOffsetsDataForObjectsFromPoint({}, Point(30, 25)));
}

TEST_F(PlayerCardViewDrag, AMouseUpOrAModifierChangeBeforeAnyMoveIsNoDrag)
{
    PlayerScene scene({ 640, 480 }, 2);
    auto view = KXPlayerCardView::create(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    std::vector<Ref<KXNode>> nodes(scene.objects.begin(), scene.objects.end());
    Event::Fields down;
    down.type = EventType::LeftMouseDown;
    down.locationInWindow = { 30, 30 };
    auto mouseDown = Event::create(down);
    Pasteboard* pasteboard = Pasteboard::pasteboardWithName(DragPasteboardName);
    const int64_t changes = pasteboard->changeCount();
    for (EventType first : { EventType::LeftMouseUp, EventType::FlagsChanged }) {
        Event::Fields fields;
        fields.type = first;
        EventQueue::postEvent(Event::create(fields).get(), false);
        EXPECT_FALSE(view->startDragWithNodesEvent(nodes, mouseDown.get()));
        EXPECT_FALSE(view->draggingPasteboardDataProvider());
        EXPECT_EQ(EventQueue::count(), 0u);
    }
    EXPECT_EQ(pasteboard->changeCount(), changes);
    EXPECT_FALSE(view->startDragWithNodesEvent(nodes, nullptr));
    settle(view.get());
}

TEST_F(PlayerCardViewDrag, AMovedMouseFillsTheDragPasteboardEvenWhereNoDragCanStart)
{
    PlayerScene scene({ 640, 480 }, 2);
    auto view = KXPlayerCardView::create(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    view->setZoomFactor(2);
    std::vector<Ref<KXNode>> nodes { Ref<KXNode>(scene.objects[1]), Ref<KXNode>(scene.objects[0]) };
    Event::Fields down;
    down.type = EventType::LeftMouseDown;
    // Base coordinates grow up; the view is flipped: (60, 50) in the view, (30, 25) on the card.
    down.locationInWindow = { 60, 430 };
    Event::Fields dragged;
    dragged.type = EventType::LeftMouseDragged;
    EventQueue::postEvent(Event::create(dragged).get(), false);
    // Outside a window the platform starts no drag: no drag, and no provider is kept.
    EXPECT_FALSE(view->startDragWithNodesEvent(nodes, Event::create(down).get()));
    EXPECT_FALSE(view->draggingPasteboardDataProvider());

    // The copies went on the pasteboard in stack order, with their offsets in card space.
    Pasteboard* pasteboard = Pasteboard::pasteboardWithName(DragPasteboardName);
    EXPECT_EQ(pasteboard->propertyListForType(KXObjectsPasteboardType).asArray().size(), 2u);
    std::optional<Data> data = pasteboard->dataForType(KXObjectsOriginOffsetsPasteboardType);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 16u);
    float offsets[4];
    std::memcpy(offsets, data->bytes(), sizeof offsets);
    const float expected[4] = { -10, -5, 40, -4 };
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(offsets[i], expected[i]) << i;
    // The originals stay on their card.
    EXPECT_EQ(scene.card->quorChildren().size(), 2u);
    pasteboard->clearContents();
    settle(view.get());
}

TEST_F(PlayerCardViewDrag, DragsCopyOutsideTheApplicationOnly)
{
    EXPECT_EQ(KXPlayerCardView::draggingSourceOperationMaskForLocal(false), DragOperation::Copy);
    EXPECT_EQ(KXPlayerCardView::draggingSourceOperationMaskForLocal(true), DragOperation::None);
}
