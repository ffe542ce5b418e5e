/*
 * Plays a card's animations on copies. A start copies the animation, inserts the copied object
 * among the card's children or takes over a first frame already there, records the copy in the
 * playing table, and then starts it. The playing copy reports back through notifications: a change
 * of leg restacks its object, and an end drops the table entry and either leaves the object at its
 * last frame or removes it. Starts, ends and cleanups share the table, the prepared and finished
 * maps, and the list of temporary objects. First frames must be prepared before the starts that
 * are to take them over.
 */
#include "deckcore/animation/KXAnimationController.h"

#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

// The card makes its controller by this name (the card is below the animation kind).
QUOR_DEFINE_CLASS(KXAnimationController, "KXAnimationController", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXAnimationController(); });
    c.adopt(KXAnimationControllerInterface::protocol());
})

namespace {

// Two sides are the same playing animation when both have no UID or both have equal ones.
bool sameUID(const KXUID* a, const KXUID* b) { return (!a && !b) || (a && b && a->isEqual(b)); }

// A missing animation and a missing UID give the same key, so animations without a UID share one
// map entry, just as sameUID counts two missing UIDs as equal.
std::string keyOf(const KXAnimation* animation)
{
    const KXUID* uid = animation ? animation->animationUID() : nullptr;
    return uid ? uid->stringValue() : std::string();
}

} // namespace

KXAnimationController::KXAnimationController() = default;

// The observer blocks capture a bare `this`, so every registration has to go before the controller
// does.
KXAnimationController::~KXAnimationController() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

// MARK: The playing table

namespace {

// Answers the first entry with an equal UID. The table type is a template parameter so that the
// const query gets a const iterator and the callers that erase get a mutable one.
template <class Table> auto findPlaying(Table& table, const KXUID* uid)
{
    return std::find_if(
        table.begin(), table.end(), [uid](const auto& entry) { return sameUID(entry.animation->animationUID(), uid); });
}

} // namespace

bool KXAnimationController::isPlayingAnimationWithUID(const KXUID* uid) const
{
    return findPlaying(playingAnimations_, uid) != playingAnimations_.end();
}

// The list is a copy holding strong references, so a caller can stop animations while looping over
// it although each stop erases from the table.
std::vector<plat::Ref<KXAnimation>> KXAnimationController::playingAnimations() const
{
    std::vector<plat::Ref<KXAnimation>> animations;
    animations.reserve(playingAnimations_.size());
    for (const Playing& entry : playingAnimations_) animations.push_back(entry.animation);
    return animations;
}

KXAnimation* KXAnimationController::playingAnimationAnimatingObject(const plat::Object* object) const
{
    // Without this check a null argument would match an entry whose animation has no object.
    if (!object) return nullptr;
    for (const Playing& entry : playingAnimations_)
        if (entry.animation->animatedObject() == object) return entry.animation.get();
    return nullptr;
}

std::vector<plat::Ref<KXConcreteCardObject>> KXAnimationController::animatedObjectsOfPlayingAnimations() const
{
    std::vector<plat::Ref<KXConcreteCardObject>> objects;
    for (const Playing& entry : playingAnimations_)
        if (KXConcreteCardObject* object = entry.animation->animatedObject()) objects.emplace_back(object);
    return objects;
}

// MARK: Starting and stopping

plat::Ref<KXAnimation> KXAnimationController::startAnimationForActingObject(
    KXAnimation* animation, plat::Object* actingObject)
{
    // Playback can call back into this controller, and those callbacks may drop the last outside
    // reference to it.
    plat::Ref<KXAnimationController> keep(this);
    plat::Ref<KXAnimation> copy = prepareToStartAnimationForActingObject(animation, actingObject);
    if (!copy) return nullptr;
    changeObjectIndexOnStartingAnimation(copy.get(), copy->options()->goingAbsoluteLayer(), actingObject);
    // The end observer is added here and not in prepareToStartAnimationForActingObject, so a
    // caller that only prepares gets no end handling. It must be in place before the start, or an
    // animation that ends inside its own start would stay in the table.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification& note) { animationPlaybackDidEnd(note); },
        KXAnimationPlaybackDidEndNotification, copy.get());
    copy->start();
    // Every start of one automatic-timer run waits for the run's end, so that they share a start.
    if (isInContiniousPlayAnimationActionsStarting() && isPlayingAnimationWithUID(copy->animationUID())) {
        // The start may already have run to its end and erased the entry; the check for playing
        // keeps such an animation out of the list to be resumed.
        copy->pause();
        pausedAnimations_.push_back(copy);
    }
    return copy;
}

plat::Ref<KXAnimation> KXAnimationController::prepareToStartAnimationForActingObject(
    KXAnimation* animation, plat::Object* actingObject)
{
    if (!animation || !animation->animatedObject()) return nullptr;
    const bool clones = animation->options()->useClones();
    // Without clones a second start is refused while the first still plays. With clones the check
    // is skipped, because copies that insert their own object get a fresh UID below.
    if (!clones && isPlayingAnimationWithUID(animation->animationUID())) return nullptr;
    plat::Ref<KXAnimation> copy = plat::objectCast<KXAnimation>(animation->copyObject());
    if (!copy || !copy->animatedObject()) return nullptr;

    // The lookup uses the UID the copy came with, so it must precede the assignment of a clone's
    // new UID, which would never be found in the map. The first clone therefore takes the prepared
    // object and keeps that UID; later ones get their own.
    const auto prepared = preparedObjects_.find(keyOf(copy.get()));
    if (prepared != preparedObjects_.end()) {
        plat::Ref<KXConcreteCardObject> object = prepared->second;
        // A first frame is handed over once; the next start has to insert an object of its own.
        preparedObjects_.erase(prepared);
        copy->setAnimatedObject(object.get());
    } else {
        if (clones) copy->setAnimationUID(KXUID::UID().get());
        KXConcreteCardObject* object = copy->animatedObject();
        // The inserted object gets an identity of its own, so that it does not share one with the
        // card object it stands for.
        object->setQuorUID(KXUID::UID().get());
        // No place among the children: nothing is inserted and nothing plays.
        if (!addAnimatedObjectToCardForAnimationForActingObject(object, copy.get(), actingObject)) return nullptr;
    }

    // Observed only once the object has its place, so a failed insertion leaves neither an
    // observer nor a table entry behind.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification& note) { animationDirectionDidChange(note); },
        KXAnimationDirectionDidChangeNotification, copy.get());
    playingAnimations_.push_back({ copy, plat::Ref<plat::Object>(actingObject) });
    return copy;
}

plat::Ref<KXAnimation> KXAnimationController::startAnimationWithoutCopyingAnimatedObject(KXAnimation* animation)
{
    if (!animation || !animation->animatedObject()) return nullptr;
    if (!animation->options()->useClones() && isPlayingAnimationWithUID(animation->animationUID())) return nullptr;
    plat::Ref<KXAnimation> copy = plat::objectCast<KXAnimation>(animation->copyObject());
    if (!copy) return nullptr;
    // Playback moves the caller's own object. The end handler takes only temporary objects off the
    // card, so an ordinary card object stays where it is.
    copy->setAnimatedObject(animation->animatedObject());
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::Notification& note) { animationDirectionDidChange(note); },
        KXAnimationDirectionDidChangeNotification, copy.get());
    center.addObserver(
        this, [this](const plat::Notification& note) { animationPlaybackDidEnd(note); },
        KXAnimationPlaybackDidEndNotification, copy.get());
    // Recorded before the start, because the end handler ignores an animation that has no entry.
    playingAnimations_.push_back({ copy, nullptr });
    copy->start();
    return copy;
}

void KXAnimationController::stopAnimation(KXAnimation* animation)
{
    if (!animation) return;
    plat::Ref<KXAnimationController> keep(this);
    // The end handling erases the table's reference, and the animation is still needed after its
    // stop returns.
    plat::Ref<KXAnimation> held(animation);
    // A running animation's end handling runs inside its stop.
    animation->stop();
    // An animation that was not running sends no end, so its observer and entry are removed here.
    // After an ordinary end the lookup finds nothing.
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXAnimationDirectionDidChangeNotification, animation);
    const auto found = findPlaying(playingAnimations_, animation->animationUID());
    if (found != playingAnimations_.end()) playingAnimations_.erase(found);
}

void KXAnimationController::stopAllPlayingAnimations()
{
    plat::Ref<KXAnimationController> keep(this);
    const std::vector<plat::Ref<KXAnimation>> snapshot = playingAnimations();
    for (const auto& animation : snapshot) stopAnimation(animation.get());
    playingAnimations_.clear();
}

void KXAnimationController::pauseAllPlayingAnimations()
{
    for (const auto& animation : playingAnimations()) animation->pause();
}

void KXAnimationController::resumeAllPlayingAnimations()
{
    for (const auto& animation : playingAnimations()) animation->resume();
}

// MARK: Runs of automatic starts

void KXAnimationController::beginContiniousPlayAnimationActionsStarting() { ++continiousActionsStartingCount_; }

void KXAnimationController::endContiniousPlayAnimationActionsStarting()
{
    // An end without a begin is ignored. Runs nest: after two begins the first end lowers the
    // count from 2 to 1 and returns, and the second resumes the animations.
    if (continiousActionsStartingCount_ <= 0) return;
    if (--continiousActionsStartingCount_ > 0) return;
    plat::Ref<KXAnimationController> keep(this);
    // The list is taken out before the first resume, so a run begun from inside a resume collects
    // its animations in an empty list.
    const std::vector<plat::Ref<KXAnimation>> paused = std::move(pausedAnimations_);
    pausedAnimations_.clear();
    for (const auto& animation : paused) animation->resume();
}

// MARK: Presentation and first frames

void KXAnimationController::presentationIsStarting()
{
    plat::Ref<KXAnimationController> keep(this);
    // The old objects go first; after the first frames were added, this call would take them off
    // the card as well.
    removeAllTemporaryObjects();
    preparedObjects_.clear();
    addAllShowFirstFrameAnimatedObjectsToCard(true, true, true);
    // The end handler keeps a last frame only when its key is not in this map, so an entry from an
    // earlier presentation would make the next finish remove its object.
    finishedObjects_.clear();
}

void KXAnimationController::prepareForTryItAnimation(KXAnimation*)
{
    removeAllTemporaryObjects();
    preparedObjects_.clear();
    finishedObjects_.clear();
}

// Stopping comes first, because an end may leave its object on the card as a last frame, which the
// removal then takes too.
void KXAnimationController::cleanUpAfterTryIt()
{
    stopAllPlayingAnimations();
    removeAllTemporaryObjects();
    finishedObjects_.clear();
}

// Makes one copy for each action whose animation shows its first frame. With `toPreparedObjects`
// the copy is filed under the animation's UID, where prepareToStartAnimationForActingObject finds
// it, so playback moves the object already on view; with `toCard` it is inserted among the
// children.
void KXAnimationController::addAllShowFirstFrameAnimatedObjectsToCard(bool toCard, bool toPreparedObjects, bool)
{
    // Live objects would start here with the controller; they are not animated in this system.
    if ((!toCard && !toPreparedObjects) || !owner_) return;
    for (const auto& action : owner_->allPlayAnimationActionsForAnimationController(this)) {
        KXAnimation* animation = action->animation();
        if (!animation || !animation->animatedObject() || animation->options()->hideOnFirstFrame()) continue;
        plat::Ref<KXConcreteCardObject> copy
            = plat::objectCast<KXConcreteCardObject>(animation->animatedObject()->localCopyIncludingNodeUnits(true));
        if (!copy) continue;
        copy->setQuorUID(KXUID::UID().get());
        const std::string key = keyOf(animation);
        if (toPreparedObjects) preparedObjects_[key] = copy;
        // A first frame that finds no place is not waiting for its animation either.
        if (toCard && !addAnimatedObjectToCardForAnimationForActingObject(copy.get(), animation, action->quorObject()))
            preparedObjects_.erase(key);
    }
}

// MARK: Temporary objects

const std::vector<plat::Ref<KXNode>>& KXAnimationController::temporaryAnimationsObjects()
{
    // This is the live list; a caller that removes objects while looping needs a copy.
    return temporaryAnimationsObjects_;
}

void KXAnimationController::forgetObjectsOffTheCard()
{
    // Without an owner there is no card to ask, and the list stays as it is.
    if (!owner_) return;
    std::erase_if(temporaryAnimationsObjects_, [this](const plat::Ref<KXNode>& object) {
        return owner_->indexOfObjectForAnimationController(object.get(), this) == KXAnimationNotFound;
    });
}

void KXAnimationController::removeAllTemporaryObjects()
{
    if (owner_) {
        // The owner works from a copy, so the list it reads holds still even if a removal calls
        // back into the controller.
        const std::vector<plat::Ref<KXNode>> objects = temporaryAnimationsObjects_;
        owner_->removeTemporaryObjects(objects);
    }
    // With the temporary objects gone, both layers count their bottom animations from 0 again.
    bottomAnimationsCountOnAbsoluteLayerTop_ = 0;
    bottomAnimationsCountOnAbsoluteLayerBottom_ = 0;
    forgetObjectsOffTheCard();
}

void KXAnimationController::removeAllTemporaryButAnimationsObjects()
{
    if (owner_) owner_->removeAllTemporaryObjectsForAnimationControllerExceptObjects(this, temporaryAnimationsObjects_);
}

void KXAnimationController::removeTemporaryObjects(const std::vector<plat::Ref<KXNode>>& objects)
{
    // Drops the objects without asking the card. The argument must not be the list
    // temporaryAnimationsObjects() returns, since that one is being erased from while it is
    // searched.
    std::erase_if(temporaryAnimationsObjects_, [&objects](const plat::Ref<KXNode>& held) {
        return std::any_of(objects.begin(), objects.end(), [&held](const auto& each) { return each == held; });
    });
    if (owner_) owner_->removeTemporaryObjects(objects);
}

// MARK: Notification handlers

void KXAnimationController::animationDirectionDidChange(const plat::Notification& notification)
{
    auto* animation = plat::objectCast<KXAnimation>(notification.object());
    if (!animation || !owner_) return;
    const auto found = findPlaying(playingAnimations_, animation->animationUID());
    if (found == playingAnimations_.end()) return;
    plat::Ref<plat::Object> actingObject = found->actingObject;
    KXAnimationOptions* options = animation->options();
    // Both legs run on one layer, so the object already has its place.
    if (options->goingAbsoluteLayer() == options->returningAbsoluteLayer()) return;
    bool returning = false;
    if (const plat::Value& info = notification.userInfo(); info.isDictionary())
        if (const plat::Value* flag = info.asDictionary().find(KXAnimationIsReturningKey)) returning = flag->asBool();
    // No ordinary child between the two runs: there is nothing to pass over or under.
    const KXAnimationChildRange below = owner_->rangeOfTemporaryObjectsBelowForAnimationController(this);
    const KXAnimationChildRange over = owner_->rangeOfTemporaryObjectsOverForAnimationController(this);
    // For example, with `below` at 0 and length 2, an `over` at 2 leaves no child between and the
    // handler returns, while an `over` at 5 leaves children 2 to 4 to move past.
    if (below.location + below.length >= over.location) return;
    // The count goes down on the layer of the leg just left, before the object is placed for the
    // new one. With going layer 1 and returning layer 0, a turn to returning lowers the top count
    // and then restacks on the bottom layer.
    if (options->layer() == 0)
        lowerBottomCountOnAbsoluteLayer(returning ? options->goingAbsoluteLayer() : options->returningAbsoluteLayer());
    changeObjectIndexOnStartingAnimation(
        animation, returning ? options->returningAbsoluteLayer() : options->goingAbsoluteLayer(), actingObject.get());
}

void KXAnimationController::animationPlaybackDidEnd(const plat::Notification& notification)
{
    // A strong reference, because erasing the table entry may release the last other one.
    plat::Ref<KXAnimation> animation(plat::objectCast<KXAnimation>(notification.object()));
    if (!animation) return;
    plat::Ref<KXAnimationController> keep(this);
    // An end for an animation no longer playing (stopped and ended already) changes nothing.
    const auto found = findPlaying(playingAnimations_, animation->animationUID());
    // Copies of one animation can share a UID, so the entry must also hold this very animation;
    // otherwise the end of one copy would erase another's entry.
    if (found == playingAnimations_.end() || found->animation != animation) return;
    playingAnimations_.erase(found);
    plat::Ref<KXConcreteCardObject> object(animation->animatedObject());
    if (object)
        if (KXAttributeObserving* observing = KXAttributeObservingControllerOf(object.get()))
            observing->endContinuousChangeOfAttributeSet(KXAnimation::continuouslyChangedAttributes());
    auto& center = plat::NotificationCenter::defaultCenter();
    center.removeObserver(this, KXAnimationPlaybackDidEndNotification, animation.get());
    center.removeObserver(this, KXAnimationDirectionDidChangeNotification, animation.get());
    if (!object || !object->isTemporary()) return;

    KXAnimationOptions* options = animation->options();
    const std::string key = keyOf(animation.get());
    if (!options->hideOnLastFrame()) {
        double duration = animation->playbackDuration();
        if (duration == -1) duration = animation->movieDuration();
        // A playbackDuration of -1 has been replaced by the movie's duration at this point. An
        // animation stopped at time 2 of 5 fails this test and loses its object; one that got to 5
        // keeps it.
        if (!finishedObjects_.contains(key) && animation->playbackTime() >= duration) {
            // Left at its last frame until the card's temporary objects go.
            finishedObjects_[key] = object;
            // The object still holds its place on the layer, so the bottom count is not lowered
            // and the object stays in the temporary list for a later cleanup.
            return;
        }
    }
    if (options->layer() == 0)
        lowerBottomCountOnAbsoluteLayer(
            animation->wasReturning() ? options->returningAbsoluteLayer() : options->goingAbsoluteLayer());
    if (owner_) owner_->animationControllerRemoveObject(this, object.get());
    // Must follow the removal: an object leaves the list only when the card no longer has an index
    // for it.
    forgetObjectsOffTheCard();
}
