// A path animation played from a saved stack in a real window (Xvfb) on hand-driven playback
// time: card 1's arrive action moves a copy of a 20 × 20 picture along move (100, 100), line
// (130, 100), line (130, 220) (key frames 0.01, 0.51, 2.51). The copy's centre follows the path
// from its first point, forward and back and forth, read at the playback timer's ticks; half-way
// down the window shows what render_cards draws of a stack with the picture placed where the copy
// is; a return leg turns once; and a copy leaves trails only on the leg that asks for them.
#include "../deckcore/FolderFixture.h"
#include "../deckcore/MediaTestSupport.h"
#include "PlayerPackageTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Path.h"
#include "tests/support/CardRendering.h"

#include <cmath>
#include <optional>

// Last: the fixture brings in X11.
#include "PlayedPackageFixture.h"

namespace {

namespace fs = std::filesystem;
using plat::Point;

// A 20 × 20 picture centred on `centre`.
plat::Ref<KXImageObject> picture(Point centre)
{
    auto media = KXNewMedia::initWithDataNameType(mediatest::pngBytes(20, 20), std::string("Dot.png"), "png");
    plat::Ref<KXImageObject> object = KXImageObject::initWithMedia(media.get());
    if (object)
        plat::query<KXMutableGeometryAttributes>(object.get())
            ->setAffineTransform(plat::transformMakeTranslation(centre.x - 10, centre.y - 10));
    return object;
}

// One 640 × 480 card. With an animation, its arrive action plays the picture along the path;
// without one, the picture is an ordinary child centred on `placed`.
plat::Ref<KXStack> headlineStack(std::optional<bool> backAndForth, Point placed = {}, bool trails = false)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize({ 640, 480 });
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    if (!backAndForth) {
        card->addChild(picture(placed).get());
        return stack;
    }
    auto animation = plat::make<KXAnimation>();
    animation->setAnimatedObject(picture({ 0, 0 }).get());
    auto path = plat::make<plat::BezierPath>();
    path->moveToPoint({ 100, 100 });
    path->lineToPoint({ 130, 100 });
    path->lineToPoint({ 130, 220 });
    animation->setPathKeyFrames(path.get(), { 0.01, 0.51, 2.51 });
    animation->options()->setSpeedMultiplier(1);
    animation->options()->setPlayBackAndForth(*backAndForth);
    animation->options()->setDontEraseGoing(trails);
    auto action = plat::make<KXPlayAnimationAction>();
    action->setAnimation(animation.get());
    plat::query<KXActor>(card.get())->addQuorActionForEvent(action.get(), KXActionEvent::arrive());
    return stack;
}

class AnimationHeadline : public playertest::PlayedPackageTest {
protected:
    KXCardView* cardView() const { return playerController() ? playerController()->cardView() : nullptr; }
    KXAnimationController* controller() const
    {
        auto* card = plat::objectCast<KXCard>(document->currentCard());
        return card ? card->animationController() : nullptr;
    }
    // The moving copy: the one object the controller put on the card.
    KXNode* copy() const
    {
        KXAnimationController* c = controller();
        return c && c->temporaryAnimationsObjects().size() == 1 ? c->temporaryAnimationsObjects().front().get()
                                                                : nullptr;
    }

    // Opens the stack and waits until its arrive action plays (the time stands still meanwhile).
    void openPlaying(const fs::path& path)
    {
        ASSERT_NO_FATAL_FAILURE(open(path));
        playerController()->runAutomaticTimersAndArrivingActions();
        ASSERT_TRUE(quortest::runUntil([&] { return controller() && !controller()->playingAnimations().empty(); }));
        ASSERT_TRUE(copy());
    }

    plat::Ref<plat::BitmapContext> shownCard() { return playertest::shownCardOf(cardView()); }

    // Moves the playback time to the first tick of the 30-a-second playback timer at or after
    // `seconds` from the start: the copy is where that tick put it, at most one tick's travel
    // (2 points at 60 points a second) past the path point of `seconds`.
    void advanceTo(double seconds)
    {
        const double tick = std::ceil(seconds * 30 - 1e-9) / 30;
        ticks.advance(tick - now);
        now = tick;
    }

    KXPlaybackClock::ManualTicks ticks { 1000.0 };
    double now = 0;
};

} // namespace

TEST_F(AnimationHeadline, TheCopyFollowsThePathFromItsFirstPointForwardAndBackAndForth)
{
    struct Row {
        bool backAndForth;
        std::vector<std::pair<double, Point>> centres;
        int turns;
    };
    const Row rows[] = {
        { false,
            { { 0, { 100, 100 } }, { 0.26, { 115, 100 } }, { 0.51, { 130, 100 } }, { 1.51, { 130, 160 } },
                { 2.51, { 130, 220 } }, { 3.51, { 130, 220 } } },
            0 },
        { true,
            { { 0, { 100, 100 } }, { 0.26, { 115, 100 } }, { 0.51, { 130, 100 } }, { 1.51, { 130, 160 } },
                { 2.51, { 130, 220 } }, { 3.51, { 130, 160 } }, { 5.02, { 100, 100 } } },
            1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.backAndForth ? "back and forth" : "forward");
        int turns = 0;
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [&turns](const plat::Notification&) { ++turns; }, KXAnimationDirectionDidChangeNotification);
        const fs::path path
            = save(headlineStack(row.backAndForth).get(), row.backAndForth ? "Both.stack" : "Once.stack");
        ASSERT_NO_FATAL_FAILURE(openPlaying(path));
        plat::Ref<KXNode> moving(copy());
        now = 0;
        for (const auto& [time, centre] : row.centres) {
            SCOPED_TRACE(time);
            advanceTo(time);
            const Point at = KXAnimationPositioning::positionOfObject(moving.get());
            EXPECT_NEAR(at.x, centre.x, 2.0);
            EXPECT_NEAR(at.y, centre.y, 2.0);
            if (time == 1.51 && !row.backAndForth) {
                // The card shows the copy as render_cards draws the picture placed there.
                auto shown = shownCard();
                const fs::path placedPath = save(headlineStack(std::nullopt, at).get(), "Placed.stack");
                const auto placed = playertest::renderedCards(placedPath, folder.path);
                ASSERT_TRUE(shown && placed.size() == 1 && placed[0]);
                EXPECT_LE(testsupport::largestDifference(shown.get(), placed[0].get()), 1);
            }
        }
        // Ended, and without hide on the last frame the copy stays on the card.
        EXPECT_TRUE(controller()->playingAnimations().empty());
        EXPECT_EQ(moving->quorParent(), document->currentCard());
        EXPECT_EQ(turns, row.turns);
        plat::NotificationCenter::defaultCenter().removeObserver(this, KXAnimationDirectionDidChangeNotification);
        TearDown();
        SetUp();
    }
}

TEST_F(AnimationHeadline, ACopyLeavesTrailsOnlyOnTheLegThatAsksForThem)
{
    const fs::path path = save(headlineStack(true, {}, true).get(), "Trails.stack");
    ASSERT_NO_FATAL_FAILURE(openPlaying(path));
    plat::Ref<KXNode> moving(copy());
    advanceTo(0.26);
    EXPECT_TRUE(moving->dontErase());
    advanceTo(3.51);
    EXPECT_FALSE(moving->dontErase());
}
