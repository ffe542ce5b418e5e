// The reward sound of a drop-off target: a dragged object that snaps onto its target plays the
// target's sound once through the action media player, and moving on while snapped plays nothing
// more. (The snapping itself is tested with the other trackers in deckcore_tests.)
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/animation/KXMovingCardObjectAnimation.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// The outline is a 100 by 50 rectangle at zero and only the affine transform moves it, so the
// shape's centre lands at origin plus (50, 25). The mouse points in the test are worked out from
// that centre.
plat::Ref<KXVectorGraphicsObject> rewardTestShape(plat::Point origin)
{
    auto outline = plat::BezierPath::bezierPathWithRect({ 0, 0, 100, 50 });
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
    plat::query<KXMutableGeometryAttributes>(shape.get())
        ->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    return shape;
}

plat::Ref<plat::Event> rewardTestMouse(plat::EventType type, plat::Point p)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = p;
    f.clickCount = 1;
    return plat::Event::create(f);
}

// The order matters: both shapes are on the card and carry their snap options before the tracker
// is given the dragged one, and the view, tracker and loop stay alive for the whole run of mouse
// events.
TEST(SnapRewardSound, ASnapPlaysTheTargetsSoundOnceOnItsCard)
{
    plat::AutoreleasePool pool;
    // The call returns the sink that was set before; it is kept so that the last line can put it
    // back for the tests that follow.
    const std::string previousSink = KXMovie::setDefaultAudioSink("fakesink");
    testsupport::TemporaryFolder folder { "quor-snap-reward" };
    const std::string path = (folder.path / "reward.wav").string();
    // The stream is a temporary, closed at the end of this statement, so the whole sound is on
    // disk before the media item is given its path.
    std::ofstream(path, std::ios::binary) << testsupport::wavTone(0.2);

    auto document = plat::make<KXDocument>();
    KXStack* stack = document->stack();
    stack->setQuorCardSize({ 640, 480 });
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    // Centres: the dragged shape starts at (250, 125), the target sits at (450, 325).
    auto dragged = rewardTestShape({ 200, 100 });
    auto target = rewardTestShape({ 400, 300 });
    card->addChild(dragged.get());
    card->addChild(target.get());
    auto targetOptions = plat::make<KXMutableSnapOptionsNodeUnit>();
    targetOptions->setIsDropOffSnappingEnabled(true);
    // The range is 20 points; both drags below leave the shape 5 points off in x and in y, well
    // inside it.
    targetOptions->setDropOffSnappingRange(20);
    targetOptions->setDropOffRewardSoundMedia(KXNewMedia::initWithPath(path).get());
    targetOptions->setPlayDropOffRewardSound(true);
    target->injectUnitForRole(targetOptions.get(), KXSnapOptionsUnitRole);
    auto draggedOptions = plat::make<KXMutableSnapOptionsNodeUnit>();
    // The link runs by UID from the dragged shape's options to the target, while the range and the
    // sound belong to the target's own options.
    draggedOptions->setDropOffTargetUID(target->UID());
    dragged->injectUnitForRole(draggedOptions.get(), KXSnapOptionsUnitRole);

    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    // The player is shared by the whole process, so the test counts from whatever is already
    // recorded instead of from zero.
    const size_t before = player->recordedSoundCount();
    auto view = KXView::create({ 0, 0, 640, 480 });
    auto tracker = plat::make<KXMoveSnappingCardObjectTracker>();
    tracker->setTrackingObject(dragged.get());
    auto loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), tracker.get());
    tracker->handleMouseDownInTrackingLoop(
        rewardTestMouse(plat::EventType::LeftMouseDown, { 250, 125 }).get(), loop.get());
    // From (250, 125) to (455, 330) is a move of (205, 205), which would put the origin at (405,
    // 305) against the target's (400, 300).
    tracker->handleMouseDraggedInTrackingLoop(
        rewardTestMouse(plat::EventType::LeftMouseDragged, { 455, 330 }).get(), loop.get());
    EXPECT_TRUE(tracker->isSnapped());
    EXPECT_EQ(player->recordedSoundCount(), before + 1);
    // Now the move is (195, 195), giving an origin of (395, 295): the pointer has crossed to the
    // other side of the target but is still in range, so the snap holds.
    tracker->handleMouseDraggedInTrackingLoop(
        rewardTestMouse(plat::EventType::LeftMouseDragged, { 445, 320 }).get(), loop.get());
    EXPECT_EQ(player->recordedSoundCount(), before + 1) << "no second reward while snapped";
    tracker->handleMouseUpInTrackingLoop(rewardTestMouse(plat::EventType::LeftMouseUp, { 445, 320 }).get(), loop.get());

    // The sound plays to its end and leaves no record.
    EXPECT_TRUE(quortest::runMainUntil([&] { return player->recordedSoundCount() == before; }));
    // Animations and the shared player outlive this test, so both are cleared before the sink is
    // restored.
    KXInteractiveAnimationManager::sharedAnimationManager()->stopAllRunningAnimations();
    player->resetForTesting();
    KXMovie::setDefaultAudioSink(previousSink);
}

} // namespace
