// The player view without a window: the card it shows, its share of the navigation stages (with
// and without a transition, refused, cancelled, with nowhere to play a transition), the
// presentation modes, card slideshows and their end, and the frames it hands to consumers.
#include "DocumentTestSupport.h"
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/effects/KXGraphicCompositionView.h"
#include "deckcore/effects/KXStarsGraphicComposition.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/library/KXStarFieldAction.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXBackgroundRendererView.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/MainLoopWaiting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

using namespace documenttest;
using plat::Rect;
using plat::Size;

namespace {

// A movie the stack hides and a play-movie action showed (hidden, but not in the player): drawn
// as the rectangle it covers.
class PlayerViewTestMovie : public KXVectorGraphicsObject, public KXMovieObjectAttributes {
    QUOR_OBJECT(PlayerViewTestMovie, KXVectorGraphicsObject)
public:
    KXNewMedia* media() override { return nullptr; }
};

// A navigation controller that moves each operation straight to the player view: stage 12 with
// the card at the asked index, then, when the view finishes it, stage 13 and the did-finish notice.
class RecordingController : public KXNavigationController {
    QUOR_OBJECT(RecordingController, KXNavigationController)
public:
    bool startNavigationOperation(KXNavigationOperation* operation) override
    {
        if (currentNavigationOperation()) return false;
        ++starts;
        setNavigationOperation(operation);
        KXStack* stack = document()->stack();
        const int64_t index = operation->destinationCardIndex();
        if (index < 0 || size_t(index) >= stack->quorCount()) return false;
        operation->setDestinationCard(plat::objectCast<KXCard>(stack->quorChildAtIndex(size_t(index))));
        operation->setDestinationStack(stack);
        operation->setStage(12);
        if (view) view->performNavigationOperation(operation);
        return true;
    }
    void finishNavigationOperation(KXNavigationOperation* operation) override
    {
        operation->setStage(13);
        finished.emplace_back(operation);
        if (operation->destinationCard()) document()->setCurrentCard(operation->destinationCard());
        setNavigationOperation(nullptr);
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXNavigationControllerDidFinishNavigationOperationNotification, this);
    }

    KXPlayerView* view = nullptr;
    std::vector<plat::Ref<KXNavigationOperation>> finished;
    int starts = 0;
};

// Records what the view tells its owner; refuses operations when asked to.
class RecordingDelegate : public KXPlayerViewDelegate {
public:
    virtual ~RecordingDelegate() = default;
    bool canPerformNavigationOperationInPlayerView(KXPlayerView*) override { return allows; }
    void navigationOperationDidFinishInPlayerView(KXPlayerView*) override { ++finishedOperations; }
    void cardViewInPlayerViewDidSetCard(KXPlayerCardView*, KXPlayerView* view, KXCard* card) override
    {
        if (card) shown.push_back(view->stack()->indexOfQuorChild(card));
    }
    bool allows = true;
    int finishedOperations = 0;
    std::vector<size_t> shown;
};

// Counts the frames it receives.
class FrameCounter : public plat::Object, public KXCapturingConsumer {
    QUOR_OBJECT(FrameCounter, plat::Object)
public:
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource*, CVEPixelBuffer* frame, double) override
    {
        ++frames;
        last = frame;
    }
    int frames = 0;
    plat::Ref<CVEPixelBuffer> last;
};

} // namespace

QUOR_DEFINE_CLASS(
    PlayerViewTestMovie, "PlayerViewTestMovie", [](plat::Class& c) { c.adopt(KXMovieObjectAttributes::protocol()); })
QUOR_DEFINE_CLASS(RecordingController, "PlayerViewTest_RecordingController")
QUOR_DEFINE_CLASS(
    FrameCounter, "PlayerViewTest_FrameCounter", [](plat::Class& c) { c.adopt(KXCapturingConsumer::protocol()); })

namespace {

// The transition views of the live players: their players tick from thread timers, in real time,
// and read the virtual clock at each tick.
std::vector<KXTransitionView*>& transitionViews()
{
    static std::vector<KXTransitionView*> views;
    return views;
}

bool isAnyTransitionPlaying()
{
    return std::any_of(transitionViews().begin(), transitionViews().end(),
        [](KXTransitionView* view) { return view->isTransitionPlaying(); });
}

// Runs the main loop, moving the virtual clock from one timer to the next, until `done` holds;
// false when nothing is left to run first. While a transition plays, the clock moves on by
// small steps, each waiting for the transition's next tick.
bool runUntil(const std::function<bool()>& done)
{
    constexpr double kTransitionStep = 0.05;
    plat::RunLoop* loop = plat::RunLoop::main();
    for (int step = 0; step < 10000; ++step) {
        if (done()) return true;
        loop->runInMode(plat::DefaultRunLoopMode, 0, false);
        if (done()) return true;
        double next = loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate;
        const double now = plat::Clock::now().sinceReferenceDate;
        if (isAnyTransitionPlaying()) {
            next = std::isfinite(next) ? std::min(next, now + kTransitionStep) : now + kTransitionStep;
            plat::Clock::shared()->advanceTo(plat::Date { next });
            quortest::runMainUntil(done, 2 * kTransitionStep);
            continue;
        }
        if (!std::isfinite(next) || next > 1e8) return done();
        if (now < next) plat::Clock::shared()->advanceTo(plat::Date { next });
    }
    return done();
}

plat::Ref<KXColor> solidFill(double r, double g, double b)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1).get());
    return fill;
}

// A document of `count` cards of 40 × 30, each covered by a rectangle of its own colour, shown by
// a player view of 200 × 150 whose controller is a RecordingController.
struct Player {
    explicit Player(size_t count)
    {
        stack->setQuorCardSize(Size(40, 30));
        for (size_t i = 0; i < count; ++i) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle("Card " + std::to_string(i));
            auto cover = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
                plat::BezierPath::bezierPathWithRect(Rect(0, 0, 40, 30)).get(), plat::Point());
            cover->setBackgroundGraphics(solidFill(0, 0.1 * double(i), 1).get());
            card->addChild(cover.get());
            stack->addChild(card.get());
        }
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        controller->setDocument(document.get());
        controller->view = view.get();
        document->setNavigationController(controller.get());
        view->setDelegate(&delegate);
        view->setStack(stack.get());
        transitionViews().push_back(view->transitionView());
    }
    ~Player()
    {
        std::erase(transitionViews(), view->transitionView());
        // No step of a slideshow outlives the test, and what the card view handed to the run
        // loop (its cursor update) runs now.
        plat::Thread::cancelPreviousPerformRequests(view.get());
        runUntil([] { return false; });
        view->setDelegate(nullptr);
        document->removeSlideshowCache();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    size_t shownIndex() { return view->activeCardIndex(); }
    // An operation at stage 12 to card `index`, with `transition`.
    plat::Ref<KXNavigationOperation> operationTo(size_t index, KXTransition* transition)
    {
        auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
            {}, uint32_t(index), transition);
        operation->setDestinationCard(card(index));
        operation->setDestinationStack(stack.get());
        operation->setStage(12);
        return operation;
    }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<RecordingController> controller = plat::make<RecordingController>();
    plat::Ref<KXPlayerView> view = KXPlayerView::initWithFrame(Rect(0, 0, 200, 150));
    RecordingDelegate delegate;
};

plat::Ref<KXTransition> timedTransition(double seconds)
{
    auto transition = plat::make<KXTransition>("Dissolve");
    transition->setDuration(seconds);
    return transition;
}

// What the transition view's Quartz pass draws now, in a buffer of the view's size.
plat::Ref<CVEPixelBuffer> frameOf(KXTransitionView* view)
{
    const Rect bounds = view->bounds();
    auto buffer = CVEPixelBuffer::create(
        size_t(std::ceil(bounds.size.width)), size_t(std::ceil(bounds.size.height)), CVEPixelFormatType32BGRA);
    if (!buffer) return nullptr;
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    {
        plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
        if (!context) return nullptr;
        plat::CurrentGraphicsContextScope scope(context.get());
        view->drawQuartzSurfaceRect(bounds);
        context->flush();
    }
    return buffer;
}

// Blue, green and red of the pixel at (x, y) counted from the buffer's first row.
std::array<int, 3> pixelAt(CVEPixelBuffer* buffer, size_t x, size_t y)
{
    EXPECT_TRUE(buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
    const auto* p = static_cast<const uint8_t*>(buffer->baseAddress()) + y * buffer->bytesPerRow() + x * 4;
    std::array<int, 3> bgr { p[0], p[1], p[2] };
    buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return bgr;
}

class PlayerView : public DocumentTestBase {
protected:
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        pool.drain();
        DocumentTestBase::TearDown();
    }
    // Counts the notices of that name about `object`.
    int& count(const char* name, plat::Object* object)
    {
        int& counter = counters.emplace_back(0);
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [&counter](const plat::Notification&) { ++counter; }, name, object);
        return counter;
    }
    plat::Ref<KXSlideshowAttributes> attributes(bool stopsAfterEnd, bool returnsToOriginal, double seconds)
    {
        auto made = plat::make<KXSlideshowAttributes>();
        made->setStopsAfterEnd(stopsAfterEnd);
        made->setReturnsToOriginalCard(returnsToOriginal);
        made->setDurationBetweenSlides(seconds);
        made->setStartsNextSlideAutomatically(true);
        return made;
    }
    void startCardSlideshow(Player& player, KXSlideshowAttributes* given)
    {
        plat::Dictionary options;
        options.set(KXCustomSlideshowAttributesKey, plat::Value(given));
        player.view->startSlideshowWithOptions(plat::Value(std::move(options)));
        ASSERT_TRUE(player.view->isSlideshow());
    }

    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock useClock { clock };
    std::deque<int> counters;
    plat::AutoreleasePool pool;
};

} // namespace

TEST_F(PlayerView, ShowsThePosterCardAndCountsFromIt)
{
    auto alone = KXPlayerView::initWithFrame(Rect(0, 0, 100, 100));
    EXPECT_EQ(alone->activeCardIndex(), size_t(0x7fffffff));
    EXPECT_EQ(alone->nextCard(), nullptr);
    EXPECT_EQ(alone->cardCount(), 0u);

    Player player(3);
    EXPECT_EQ(player.view->activeCard(), player.card(0));
    EXPECT_EQ(player.view->nextCard(), player.card(1));
    player.view->setActiveCard(player.card(2));
    EXPECT_EQ(player.view->activeCardIndex(), 2u);
    EXPECT_EQ(player.view->nextCard(), nullptr);
    // The card view is the zoomed card's size, in the middle of the container.
    EXPECT_EQ(player.view->cardView()->frame().size, Size(40, 30));
    EXPECT_EQ(player.view->cardView()->superview(), player.view->cardContainerView());
    KXPlayerCardView* card = player.view->cardView();
    EXPECT_EQ(card->convertRectToView(card->bounds(), player.view.get()), Rect(80, 60, 40, 30));
    // It stays in the middle when the view grows.
    player.view->setFrame(Rect(0, 0, 300, 200));
    EXPECT_EQ(card->convertRectToView(card->bounds(), player.view.get()), Rect(130, 85, 40, 30));
}

TEST_F(PlayerView, AViewShrunkToTheCardShowsAllOfItWithoutScrollers)
{
    // A window made for a smaller card shrinks from its first size: no scroller may stay behind,
    // taking the card's last column and row.
    const struct {
        Size before, after;
    } cases[] = {
        { { 200, 150 }, { 40, 30 } }, // both axes
        { { 40, 150 }, { 40, 30 } }, // height only
        { { 200, 30 }, { 40, 30 } }, // width only
        { { 200, 150 }, { 60, 30 } }, // wider than the card
    };
    for (const auto& c : cases) {
        Player player(1);
        player.view->setFrame(Rect({}, c.before));
        player.view->setFrame(Rect({}, c.after));
        auto* scroll = dynamic_cast<plat::ScrollView*>(player.view->containerView());
        ASSERT_TRUE(scroll);
        const std::string label = std::to_string(int(c.after.width)) + " x " + std::to_string(int(c.after.height));
        EXPECT_EQ(scroll->contentSize(), c.after) << label;
        EXPECT_EQ(scroll->verticalScroller()->superview(), nullptr) << label;
        EXPECT_EQ(scroll->horizontalScroller()->superview(), nullptr) << label;
        KXPlayerCardView* card = player.view->cardView();
        const Rect shown = card->convertRectToView(card->bounds(), player.view.get());
        EXPECT_EQ(shown, Rect((c.after.width - 40) / 2, 0, 40, 30)) << label;
    }
}

TEST_F(PlayerView, StageTwelveWithoutATimedTransitionFinishesInTheSameCall)
{
    plat::Ref<KXTransition> none = plat::make<KXTransition>();
    for (KXTransition* transition : { static_cast<KXTransition*>(nullptr), none.get() }) {
        Player player(3);
        auto operation = player.operationTo(2, transition);
        player.view->performNavigationOperation(operation.get());
        EXPECT_EQ(player.shownIndex(), 2u);
        ASSERT_EQ(player.controller->finished.size(), 1u);
        EXPECT_EQ(player.controller->finished[0], operation);
        EXPECT_EQ(operation->stage(), 13);
        EXPECT_EQ(player.view->navigationOperation(), nullptr);
        EXPECT_EQ(player.delegate.finishedOperations, 1);
        EXPECT_TRUE(player.view->cardView()->isActive());
    }
}

TEST_F(PlayerView, RefusedOrCancelledOperationsAreNotFinished)
{
    {
        Player player(3);
        player.delegate.allows = false;
        player.view->performNavigationOperation(player.operationTo(2, nullptr).get());
        EXPECT_EQ(player.shownIndex(), 0u);
        EXPECT_TRUE(player.controller->finished.empty());
    }
    {
        // Held at stage 11, cancelled at 14: released, never finished, the card stays.
        Player player(3);
        auto operation = player.operationTo(2, timedTransition(1).get());
        operation->setStagePostNotification(11, false);
        player.view->performNavigationOperation(operation.get());
        EXPECT_EQ(player.view->navigationOperation(), operation.get());
        operation->setStagePostNotification(14, false);
        player.view->performNavigationOperation(operation.get());
        EXPECT_EQ(player.view->navigationOperation(), nullptr);
        EXPECT_TRUE(player.controller->finished.empty());
        EXPECT_EQ(player.shownIndex(), 0u);
        EXPECT_EQ(player.delegate.finishedOperations, 1);
    }
}

TEST_F(PlayerView, ATimedTransitionShowsBothCardsThenFinishes)
{
    Player player(3);
    auto operation = player.operationTo(1, timedTransition(2).get());
    player.view->performNavigationOperation(operation.get());
    KXTransitionView* transition = player.view->transitionView();
    ASSERT_TRUE(player.view->isTransitionPlaying());
    // During the transition the card view shows no card and the operation waits.
    EXPECT_EQ(player.view->activeCard(), nullptr);
    EXPECT_TRUE(player.controller->finished.empty());
    EXPECT_EQ(transition->superview(), player.view->cardView());
    plat::Ref<CVEPixelBuffer> shown = frameOf(transition);
    ASSERT_TRUE(shown);
    const size_t w = shown->width(), h = shown->height();
    EXPECT_EQ(pixelAt(shown.get(), w / 2, h / 2), (std::array<int, 3> { 255, 0, 0 }));

    ASSERT_TRUE(runUntil([&] { return !player.controller->finished.empty(); }));
    EXPECT_GE(clock->date().sinceReferenceDate, 1002);
    EXPECT_EQ(pixelAt(frameOf(transition).get(), w / 2, h / 2), (std::array<int, 3> { 255, 25, 0 }));
    EXPECT_EQ(player.shownIndex(), 1u);
    EXPECT_EQ(transition->superview(), nullptr);
    EXPECT_EQ(player.view->transitionSourceCard(), nullptr);
    EXPECT_TRUE(player.view->cardView()->isActive());
}

TEST_F(PlayerView, KeysDuringATransitionEndItAtOnce)
{
    // Escape on the transition view interrupts the presentation; another key reaches the player
    // view, which stops the transition. Either way the card changes and the operation finishes.
    for (uint16_t keyCode : { uint16_t(53), uint16_t(0) }) {
        Player player(3);
        player.view->performNavigationOperation(player.operationTo(2, timedTransition(50).get()).get());
        ASSERT_TRUE(player.view->isTransitionPlaying());
        plat::Event::Fields fields;
        fields.type = plat::EventType::KeyDown;
        fields.keyCode = keyCode;
        fields.characters = keyCode == 53 ? "\x1b" : "a";
        player.view->transitionView()->keyDown(plat::Event::create(fields).get());
        EXPECT_FALSE(player.view->isTransitionPlaying()) << keyCode;
        EXPECT_EQ(player.shownIndex(), 2u) << keyCode;
        EXPECT_EQ(player.controller->finished.size(), 1u) << keyCode;
        EXPECT_LT(clock->date().sinceReferenceDate, 1050);
    }
}

TEST_F(PlayerView, WithNowhereToPlayATransitionTheCardStillChangesAndTheOperationFinishes)
{
    {
        // The card view taken out of the tree.
        Player player(3);
        player.view->cardView()->removeFromSuperview();
        player.view->performNavigationOperation(player.operationTo(2, timedTransition(1).get()).get());
        EXPECT_EQ(player.shownIndex(), 2u);
        EXPECT_EQ(player.controller->finished.size(), 1u);
        EXPECT_FALSE(player.view->isTransitionPlaying());
    }
    {
        // A picture slideshow mounted in the card view's place.
        Player player(3);
        player.view->startSlideshowWithDataSourceOptions(player.view.get(), {});
        ASSERT_TRUE(player.view->isSlideshow());
        EXPECT_EQ(player.view->presentationView(), player.view->slideshow()->transitionView());
        player.view->performNavigationOperation(player.operationTo(1, timedTransition(1).get()).get());
        EXPECT_EQ(player.shownIndex(), 1u);
        EXPECT_EQ(player.controller->finished.size(), 1u);
        // Stopping unmounts it and puts the card view back.
        int& stops = count(KXPlayerViewSlideshowDidStopNotification, player.view.get());
        player.view->stopSlideshow();
        EXPECT_FALSE(player.view->isSlideshow());
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(player.view->presentationView(), player.view->cardView());
        EXPECT_EQ(player.view->cardView()->superview(), player.view->cardContainerView());
    }
}

TEST_F(PlayerView, ATransitionOnOneCardLeavesHiddenMoviesOutOfItsEndImage)
{
    Player player(1);
    auto movie = KXUserObject::defaultObject<PlayerViewTestMovie>();
    movie->setBezierPath(plat::BezierPath::bezierPathWithRect(Rect(0, 0, 40, 30)).get());
    movie->setBackgroundGraphics(solidFill(1, 0, 0).get());
    player.card(0)->addChild(movie.get());
    auto* visibility = plat::query<KXMutableCardObjectAttributes>(movie.get());
    ASSERT_TRUE(visibility);
    visibility->setHidden(true);
    visibility->setHiddenInPlayer(false);
    // A temporary object (one an action put on the card), a stripe down the card's left quarter
    // over the movie: in the start image, and left out of the end image like the movie.
    auto temporary = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect(Rect(0, 0, 10, 30)).get(), plat::Point());
    temporary->setBackgroundGraphics(solidFill(0, 1, 0).get());
    player.card(0)->addChild(temporary.get());
    player.stack->registerTemporaryObject(temporary.get());

    player.view->showTransition(timedTransition(1).get());
    KXTransitionView* transition = player.view->transitionView();
    ASSERT_TRUE(player.view->isTransitionPlaying());
    plat::Ref<CVEPixelBuffer> startFrame = frameOf(transition);
    CVEPixelBuffer* start = startFrame.get();
    ASSERT_TRUE(start);
    const size_t w = start->width() / 2, h = start->height() / 2;
    const size_t left = start->width() / 8;
    EXPECT_EQ(pixelAt(start, w, h), (std::array<int, 3> { 0, 0, 255 })) << "the movie, as shown";
    EXPECT_EQ(pixelAt(start, left, h), (std::array<int, 3> { 0, 255, 0 })) << "the temporary object";
    ASSERT_TRUE(runUntil([&] { return !player.view->isTransitionPlaying(); }));
    plat::Ref<CVEPixelBuffer> endFrame = frameOf(transition);
    EXPECT_EQ(pixelAt(endFrame.get(), w, h), (std::array<int, 3> { 255, 0, 0 })) << "the card under it";
    EXPECT_EQ(pixelAt(endFrame.get(), left, h), (std::array<int, 3> { 255, 0, 0 })) << "no temporary object";
    player.stack->removeAllTemporaryObjects();
    // After the transition the movie is hidden in the player again, as the card has it.
    EXPECT_TRUE(visibility->isHiddenInPlayer());
    EXPECT_EQ(player.view->activeCard(), player.card(0));
}

TEST_F(PlayerView, ModeSwitchesMoveTheCardViewOnlyWhenTheModeChanges)
{
    Player player(2);
    KXPlayerView* view = player.view.get();
    plat::View* card = view->cardView();
    view->makeBorderlessWithFullScreen(true);
    ASSERT_TRUE(view->backgroundView());
    EXPECT_TRUE(view->isFullScreen());
    EXPECT_EQ(card->superview(), view->backgroundView());
    EXPECT_EQ(view->containerView()->superview(), nullptr);
    // Centred in the view.
    EXPECT_EQ(card->frame(), Rect(80, 60, 40, 30));
    view->makeBorderlessWithFullScreen(true);
    EXPECT_EQ(card->superview(), view->backgroundView());

    view->makeBorderlessWithFullScreen(false);
    EXPECT_TRUE(view->isBorderless());
    EXPECT_FALSE(view->isOpaque());
    EXPECT_EQ(card->superview(), view);
    EXPECT_EQ(view->backgroundView()->superview(), nullptr);
    view->makeBorderlessWithFullScreen(false);
    EXPECT_EQ(card->superview(), view);

    view->exitBorderlesMode();
    EXPECT_FALSE(view->isBorderless() || view->isFullScreen());
    EXPECT_EQ(card->superview(), view->cardContainerView());
    EXPECT_EQ(view->containerView()->superview(), view);
    EXPECT_EQ(view->containerView()->frame(), view->bounds());
}

TEST_F(PlayerView, ACardSlideshowThatStopsAfterTheEndStartedOnTheLastCardJumpsOnceToTheFirst)
{
    Player player(3);
    player.view->setActiveCard(player.card(2));
    player.delegate.shown.clear();
    int& stops = count(KXPlayerViewSlideshowDidStopNotification, player.view.get());
    startCardSlideshow(player, attributes(true, false, 5).get());
    ASSERT_TRUE(runUntil([&] { return !player.view->isSlideshow(); }));
    EXPECT_EQ(player.delegate.shown, (std::vector<size_t> { 0, 1, 2 }));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(player.document->currentCard(), player.card(2));
    EXPECT_GE(clock->date().sinceReferenceDate, 1015);
}

TEST_F(PlayerView, AClickInACardSlideshowAdvancesAtOnce)
{
    Player player(3);
    startCardSlideshow(player, attributes(false, false, 100).get());
    EXPECT_TRUE(player.view->handleMouseDownEvent(nullptr));
    ASSERT_TRUE(runUntil([&] { return player.shownIndex() == 1; }));
    EXPECT_LT(clock->date().sinceReferenceDate, 1100);
    EXPECT_TRUE(player.view->isSlideshow());
    player.view->stopSlideshow();
    EXPECT_FALSE(player.view->isSlideshow());
}

TEST_F(PlayerView, TheEndOfASlideshowReturnsToTheOriginalCardOnceUnlessItWasRemoved)
{
    {
        Player player(3);
        player.view->setActiveCard(player.card(1));
        player.delegate.shown.clear();
        startCardSlideshow(player, attributes(true, true, 1).get());
        ASSERT_TRUE(runUntil([&] { return !player.view->isSlideshow(); }));
        runUntil([] { return false; }); // what is left to run
        EXPECT_EQ(player.delegate.shown, (std::vector<size_t> { 2, 1 }));
        ASSERT_EQ(player.controller->finished.size(), 2u);
        EXPECT_TRUE(player.controller->finished[1]->ignoresSlideshow());
    }
    {
        // The card the show began on is gone by its end: the show ends where it is.
        Player player(3);
        player.view->setActiveCard(player.card(1));
        startCardSlideshow(player, attributes(true, true, 1).get());
        plat::Ref<KXCard> last(player.card(2));
        ASSERT_TRUE(runUntil([&] { return player.view->activeCard() == last.get(); }));
        player.stack->removeChild(player.card(1));
        ASSERT_TRUE(runUntil([&] { return !player.view->isSlideshow(); }));
        runUntil([] { return false; }); // what is left to run
        EXPECT_EQ(player.controller->starts, 1);
        EXPECT_EQ(player.view->activeCard(), last.get());
    }
}

TEST_F(PlayerView, ConsumersAreCountedAndGetTheCardViewsFramesAlsoDuringACardSlideshow)
{
    Player player(2);
    auto consumer = plat::make<FrameCounter>();
    player.view->startCapturingForConsumer(consumer.get());
    player.view->startCapturingForConsumer(consumer.get());
    // The card view sends a frame as soon as someone captures.
    EXPECT_GE(consumer->frames, 1);
    auto frame = CVEPixelBuffer::create(40, 30, CVEPixelFormatType32BGRA);
    KXCapturingDataSource* cardView = player.view->cardView();

    const int before = consumer->frames;
    startCardSlideshow(player, attributes(false, false, 100).get());
    player.view->capturingDataSourceDidOutputFrameAtTime(cardView, frame.get(), 1);
    EXPECT_EQ(consumer->frames, before + 1);
    EXPECT_EQ(consumer->last, frame);
    player.view->stopSlideshow();

    player.view->stopCapturingForConsumer(consumer.get());
    player.view->capturingDataSourceDidOutputFrameAtTime(cardView, frame.get(), 2);
    EXPECT_EQ(consumer->frames, before + 2);
    player.view->stopCapturingForConsumer(consumer.get());
    player.view->capturingDataSourceDidOutputFrameAtTime(cardView, frame.get(), 3);
    EXPECT_EQ(consumer->frames, before + 2);
}

TEST_F(PlayerView, ACompositeKeepsTheBaseSizeWhateverItsRowPadding)
{
    // A base with rows far longer than its pixels, as a source may hand over.
    auto base = CVEPixelBuffer::create(10, 4, CVEPixelFormatType32BGRA, 256);
    auto overlay = CVEPixelBuffer::create(3, 2, CVEPixelFormatType32BGRA);
    ASSERT_TRUE(base && overlay);
    overlay->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    for (auto [buffer, b, r] : { std::tuple { base.get(), 200, 0 }, std::tuple { overlay.get(), 0, 200 } }) {
        ASSERT_TRUE(buffer->lockBaseAddress(0));
        for (size_t y = 0; y < buffer->height(); ++y)
            for (size_t x = 0; x < buffer->width(); ++x) {
                uint8_t* p = static_cast<uint8_t*>(buffer->baseAddress()) + y * buffer->bytesPerRow() + x * 4;
                p[0] = uint8_t(b), p[1] = 0, p[2] = uint8_t(r), p[3] = 255;
            }
        buffer->unlockBaseAddress(0);
    }
    plat::Ref<CVEPixelBufferPool> pool;
    plat::Ref<CVEPixelBuffer> mixed = KXPlayerView::createMixedFrame(base.get(), overlay.get(), pool);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->width(), 10u);
    EXPECT_EQ(mixed->height(), 4u);
    // The overlay at the origin (the lower left: the last rows), at its own size.
    EXPECT_EQ(pixelAt(mixed.get(), 0, 3), (std::array<int, 3> { 0, 0, 200 }));
    EXPECT_EQ(pixelAt(mixed.get(), 2, 2), (std::array<int, 3> { 0, 0, 200 }));
    EXPECT_EQ(pixelAt(mixed.get(), 3, 3), (std::array<int, 3> { 200, 0, 0 }));
    EXPECT_EQ(pixelAt(mixed.get(), 9, 0), (std::array<int, 3> { 200, 0, 0 }));
    EXPECT_FALSE(KXPlayerView::createMixedFrame(base.get(), nullptr, pool));
}

TEST_F(PlayerView, ACompositionShowWithNothingToShowEndsAtOnceAndSaysSo)
{
    Player player(1);
    int& ends = count(KXPlayerViewGraphicCompositionDidEndNotification, player.view.get());
    const bool wasActive = player.view->cardView()->isActive();
    auto notAComposition = plat::make<plat::Object>();
    player.view->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(notAComposition.get(), 5, true);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player.view->isGraphicCompositionPlaying());
    EXPECT_EQ(player.view->graphicCompositionView()->superview(), nullptr);
    EXPECT_EQ(player.view->graphicCompositionView()->graphicComposition(), nullptr);
    EXPECT_EQ(player.view->cardView()->isActive(), wasActive);
    // Also with nowhere to show it: whoever waits for the end is told.
    auto stars = KXGraphicComposition::compositionNamed("Stars");
    player.view->cardView()->removeFromSuperview();
    player.view->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(stars.get(), 5, true);
    EXPECT_EQ(ends, 2);
}

TEST_F(PlayerView, TheStarsPlayOverTheCardUntilTheirTimeIsUpOrAClickEndsThem)
{
    KXPlaybackClock::ManualTicks ticks(50);
    Player player(1);
    int& ends = count(KXPlayerViewGraphicCompositionDidEndNotification, player.view.get());
    auto stars = KXGraphicComposition::compositionNamed("Stars");
    KXGraphicCompositionView* shown = player.view->graphicCompositionView();

    // Limited: clicks do nothing, the time ends it.
    player.view->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(stars.get(), 2, false);
    ASSERT_TRUE(player.view->isGraphicCompositionPlaying());
    EXPECT_EQ(shown->superview(), player.view->cardView());
    EXPECT_EQ(shown->frame(), player.view->cardView()->cardViewingRect());
    EXPECT_FALSE(player.view->cardView()->isActive());
    shown->mouseDown(nullptr);
    ticks.advance(1);
    EXPECT_TRUE(player.view->isGraphicCompositionPlaying());
    EXPECT_EQ(ends, 0);
    ticks.advance(1.5);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(shown->superview(), nullptr);
    EXPECT_TRUE(player.view->cardView()->isActive());

    // Until a click (the largest finite time), and a new show while one plays ends the first.
    player.view->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(
        stars.get(), std::numeric_limits<double>::max(), true);
    player.view->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(
        stars.get(), std::numeric_limits<double>::max(), true);
    EXPECT_EQ(ends, 2);
    ticks.advance(3600);
    ASSERT_TRUE(player.view->isGraphicCompositionPlaying());
    shown->mouseDown(nullptr);
    EXPECT_EQ(ends, 3);
    EXPECT_FALSE(player.view->isGraphicCompositionPlaying());
    EXPECT_EQ(shown->superview(), nullptr);
    EXPECT_TRUE(player.view->cardView()->isActive());
}

namespace {
// The run context of the player's card view, as the document's context is while it shows.
class PlayerCardViewContext : public KXActionExecutionContext {
    QUOR_OBJECT(PlayerCardViewContext, KXActionExecutionContext)
public:
    KXCardView* cardView() const override { return view.get(); }
    plat::Ref<KXCardView> view;
};
} // namespace
QUOR_DEFINE_CLASS(PlayerCardViewContext, "PlayerViewTest_PlayerCardViewContext")

TEST_F(PlayerView, TheStarFieldActionShowsTheStarsAndFinishesOnceWhenTheyEnd)
{
    KXPlaybackClock::ManualTicks ticks(80);
    Player player(1);
    auto context = plat::make<PlayerCardViewContext>();
    context->setDocument(player.document.get());
    context->view = player.view->cardView();
    std::map<plat::Object*, int> finishes;
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&finishes](const plat::Notification& n) { ++finishes[n.object()]; }, KXQuorActionDidFinishNotification);
    auto action = [](std::optional<int32_t> mode, std::optional<double> seconds) {
        auto made = plat::objectCast<KXStarFieldAction>(KXAction::actionOfType("KXStarFieldAction"));
        EXPECT_TRUE(made);
        if (mode) made->setStarFieldDurationMode(*mode);
        if (seconds) made->setStarFieldDuration(*seconds);
        return made;
    };
    KXGraphicCompositionView* shown = player.view->graphicCompositionView();

    // Limited to 5 s: a click does nothing, the time ends it.
    plat::Ref<KXStarFieldAction> limited = action(1, 5);
    limited->startInContext(context.get());
    ASSERT_TRUE(player.view->isGraphicCompositionPlaying());
    EXPECT_TRUE(shown->graphicComposition()->isKindOf<KXStarsGraphicComposition>());
    shown->mouseDown(nullptr);
    ticks.advance(4.9);
    EXPECT_EQ(finishes[limited.get()], 0);
    ticks.advance(0.2);
    EXPECT_EQ(finishes[limited.get()], 1);
    EXPECT_FALSE(player.view->isGraphicCompositionPlaying());

    // Unlimited (nothing stored): a click ends it; an unlimited one taking the place of another
    // finishes that one.
    plat::Ref<KXStarFieldAction> first = action({}, {}), second = action(0, {});
    EXPECT_EQ(first->starFieldDuration(), 5);
    first->startInContext(context.get());
    second->startInContext(context.get());
    EXPECT_EQ(finishes[first.get()], 1);
    ticks.advance(600);
    EXPECT_EQ(finishes[second.get()], 0);
    shown->mouseDown(nullptr);
    EXPECT_EQ(finishes[second.get()], 1);

    // A stop ends the stars and posts the finish once; another mode shows one frame and ends.
    plat::Ref<KXStarFieldAction> stopped = action(1, 30);
    stopped->startInContext(context.get());
    stopped->stop(nullptr);
    EXPECT_EQ(finishes[stopped.get()], 1);
    EXPECT_FALSE(player.view->isGraphicCompositionPlaying());
    for (int32_t bad : { 7, 3, -1 }) {
        plat::Ref<KXStarFieldAction> odd = action(bad, std::numeric_limits<double>::quiet_NaN());
        odd->startInContext(context.get());
        EXPECT_EQ(finishes[odd.get()], 1);
    }
    plat::Ref<KXStarFieldAction> nan = action(1, std::numeric_limits<double>::quiet_NaN());
    nan->startInContext(context.get());
    EXPECT_EQ(finishes[nan.get()], 1) << "a time that is no number shows nothing";

    // During a card transition: nothing shows, the run finishes.
    context->setTransitionPlaying(true);
    plat::Ref<KXStarFieldAction> duringTransition = action(0, {});
    duringTransition->startInContext(context.get());
    EXPECT_EQ(finishes[duringTransition.get()], 1);
    EXPECT_FALSE(player.view->isGraphicCompositionPlaying());
    context->setTransitionPlaying(false);

    // Without the "Stars" composition nothing shows and the run finishes.
    KXGraphicComposition::registerCompositionNamed("Stars", {});
    plat::Ref<KXStarFieldAction> starless = action(0, {});
    starless->startInContext(context.get());
    KXGraphicComposition::registerCompositionNamed(
        "Stars", [] { return plat::Ref<KXGraphicComposition>(plat::make<KXStarsGraphicComposition>()); });
    EXPECT_EQ(finishes[starless.get()], 1);
    EXPECT_FALSE(player.view->isGraphicCompositionPlaying());

    // With nowhere to show them the run still finishes.
    context->view = nullptr;
    plat::Ref<KXStarFieldAction> nowhere = action(0, {});
    nowhere->startInContext(context.get());
    EXPECT_EQ(finishes[nowhere.get()], 1);
    ticks.advance(1);
    for (const auto& [object, count] : finishes) EXPECT_EQ(count, 1);
}

TEST_F(PlayerView, AZeroSizeCardInFullScreenKeepsZoomOne)
{
    // Nothing to render: the transition runs without pictures, then the card changes, at a zoom
    // that still maps the card somewhere.
    Player player(2);
    player.stack->setQuorCardSize(Size(0, 0));
    player.view->makeBorderlessWithFullScreen(true);
    player.view->performNavigationOperation(player.operationTo(1, timedTransition(1).get()).get());
    ASSERT_TRUE(runUntil([&] { return !player.controller->finished.empty(); }));
    EXPECT_EQ(player.shownIndex(), 1u);
    EXPECT_EQ(player.view->cardView()->zoomFactor(), 1.0f);
}

TEST_F(PlayerView, TheHomeStackOpensAtItsDefaultCardOtherStacksAndBadIndexesAtThePosterCard)
{
    KXHomeStackController* home = KXHomeStackController::sharedHomeStackController();
    plat::Ref<KXURL> before = home->homeStackURL();
    Player player(3);
    player.document->setFilePath("/nowhere/Home.stack");
    home->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath("/nowhere/Home.stack").get(), false);
    home->updateDefaultCardIndexUsingCurrentCard(player.card(2));
    ASSERT_EQ(home->defaultCardIndex(), 2u);
    auto shownOnOpening = [&] {
        player.view->setStack(nullptr);
        player.view->setStack(player.stack.get());
        return player.view->activeCardIndex();
    };
    EXPECT_EQ(shownOnOpening(), 2u);

    home->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath("/nowhere/Other.stack").get(), false);
    EXPECT_EQ(shownOnOpening(), 0u) << "another file";

    // The remembered card is gone: its index is past the end.
    home->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath("/nowhere/Home.stack").get(), false);
    plat::Ref<KXCard> last(player.card(2));
    last->removeFromQuorParent();
    EXPECT_EQ(shownOnOpening(), 0u) << "past the end";

    // As the test found it.
    home->updateDefaultCardIndexUsingCurrentCard(player.card(0));
    home->setHomeStackURLStoreInDefaults(before.get(), false);
}
