/*
 * Moves card objects along straight lines over time and lists the animation that belongs to each
 * object. Starting one first stops the one already listed for that object, then lists and starts
 * the new one with the manager as its delegate. Each frame places the object by its share of the
 * current leg. A running animation can be given a new destination and goes on from where the
 * object is.
 */
#include "deckcore/canvas/KXInteractiveAnimationManager.h"

#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXMovingCardObjectAnimation, "KXMovingCardObjectAnimation")
QUOR_DEFINE_CLASS(KXInteractiveAnimationManager, "KXInteractiveAnimationManager")

// MARK: - KXMovingCardObjectAnimation

KXMovingCardObjectAnimation::KXMovingCardObjectAnimation(plat::Point start, plat::Point destination, double duration)
    : plat::Animation(duration)
    , start_(start)
    , destination_(destination)
{
}

KXMovingCardObjectAnimation::~KXMovingCardObjectAnimation() = default;

plat::Point KXMovingCardObjectAnimation::basePointOfObject() const
{
    auto* geometry = object_ ? plat::query<KXGeometryAttributes>(object_.get()) : nullptr;
    if (!geometry) return start_;
    const plat::Rect frame = geometry->frameBoundingRect();
    // Type 0 means the centre, other values the frame's origin. setCurrentProgress must move the
    // same point, or a new destination would make the object jump.
    return basePointType_ == 0 ? plat::Point(plat::rectMidX(frame), plat::rectMidY(frame)) : frame.origin;
}

void KXMovingCardObjectAnimation::updateDestinationPoint(plat::Point destination)
{
    // A running move starts a new leg at the object's present place and progress; the duration
    // stays as it was.
    if (isAnimating()) {
        start_ = basePointOfObject();
        startProgress_ = currentProgress();
    }
    destination_ = destination;
}

void KXMovingCardObjectAnimation::setCurrentProgress(double progress)
{
    plat::Animation::setCurrentProgress(progress);
    plat::Ref<KXNode> object = object_;
    if (!object) return;
    const double p = currentProgress();
    // After a new destination at progress 0.4, a progress of 0.7 is (0.7 - 0.4) / (1 - 0.4) = 0.5
    // of the new leg. A leg that starts at 1 has no length and counts as finished, which avoids
    // dividing by zero.
    const double leg = startProgress_ < 1 ? (p - startProgress_) / (1 - startProgress_) : 1;
    const double t = std::clamp(leg, 0.0, 1.0);
    const plat::Point to = t >= 1
        ? destination_
        : plat::Point(start_.x + (destination_.x - start_.x) * t, start_.y + (destination_.y - start_.y) * t);
    // Leaving here, before undo registration is disabled, keeps the disable and enable calls
    // paired.
    if (!plat::pointIsFinite(to)) return;
    plat::Ref<plat::UndoManager> undo(object->undoManager());
    if (undo) undo->disableUndoRegistration();
    if (basePointType_ == 0)
        KXMoveCardObjectCenterTo(object.get(), to);
    else
        KXMoveCardObjectFrameOriginTo(object.get(), to);
    if (undo) undo->enableUndoRegistration();
}

// MARK: - KXInteractiveAnimationManager

KXInteractiveAnimationManager* KXInteractiveAnimationManager::sharedAnimationManager()
{
    // The reference is given up on purpose: the shared manager is never destroyed, not even at
    // exit.
    static KXInteractiveAnimationManager* shared = plat::make<KXInteractiveAnimationManager>().leak();
    return shared;
}

void KXInteractiveAnimationManager::startAnimationForAnimatedObject(
    KXMovingCardObjectAnimation* animation, KXNode* object)
{
    if (!animation || !object) return;
    // The animation passed in may be the one already listed, and stopping that could drop its last
    // reference.
    plat::Ref<KXMovingCardObjectAnimation> keep(animation);
    stopAnimationForAnimatedObject(object);
    animation->setAnimatedObject(object);
    animation->setDelegate(this);
    // Listed before it starts, so an animation that ends at once already has an entry to remove.
    running_.emplace_back(object, animation);
    animation->startAnimation();
}

void KXInteractiveAnimationManager::stopAnimationForAnimatedObject(KXNode* object)
{
    plat::Ref<KXMovingCardObjectAnimation> animation(animationForAnimatedObject(object));
    if (!animation) return;
    // An animation that is not running has nothing to stop, so its entry is taken out directly.
    if (animation->isAnimating())
        animation->stopAnimation();
    else
        forget(animation.get());
}

bool KXInteractiveAnimationManager::hasCurrentlyPlayedAnimationForObject(KXNode* object) const
{
    KXMovingCardObjectAnimation* animation = animationForAnimatedObject(object);
    return animation && animation->isAnimating();
}

KXMovingCardObjectAnimation* KXInteractiveAnimationManager::animationForAnimatedObject(KXNode* object) const
{
    for (const auto& [node, animation] : running_)
        if (node == object) return animation.get();
    return nullptr;
}

// Stopping can change the list, so the front entry is read afresh each time. The loop ends only
// when the list is empty, so each stop has to lead to its entry being removed.
void KXInteractiveAnimationManager::stopAllAnimations()
{
    while (!running_.empty()) stopAnimationForAnimatedObject(running_.front().first);
}

void KXInteractiveAnimationManager::forget(plat::Animation* animation)
{
    // Kept until the end of this call: the animation may be reporting from inside its frame.
    plat::Ref<plat::Animation> keep(animation);
    // Matching by animation, not by object, leaves a newer entry for the same object in place.
    std::erase_if(running_, [animation](const auto& entry) { return entry.second.get() == animation; });
}
