/*
 * Moves a card object step by step towards a destination, and installs itself at program start as
 * the glide the snapping tracker uses. start() notes the time and sets up the repeating tick; each
 * timerFire() works out the place from the time elapsed, not from the previous step, and calls
 * stop() when no way is left. The place is held as a distance and an angle seen from the
 * destination, so a step only has to scale the distance. stop() takes everything down and tells
 * the owner last.
 */
#include "deckcore/animation/KXMovingCardObjectAnimation.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXMovingCardObjectAnimation, "KXMovingCardObjectAnimation")

namespace {

const NSEProtocolSet* offsetAttributes()
{
    // Built at the first call and shared, so that the beginning and the end of a continuous change
    // name the same set.
    static const plat::Ref<NSEProtocolSet> offsets = plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXHorizontalOffsetAttribute::protocol(), &KXVerticalOffsetAttribute::protocol() });
    return offsets.get();
}

// The glides of the snapping tracker are these animations, run by the shared manager.
[[maybe_unused]] const bool glidesInstalled = [] {
    KXCardObjectGlides glides;
    glides.stopGlide = [](KXNode* object) {
        KXInteractiveAnimationManager::sharedAnimationManager()->stopAnimationForAnimatedObject(object);
    };
    glides.startGlide = [](KXNode* object, plat::Point from, plat::Point to, double seconds, int basePointType) {
        auto glide = plat::make<KXMovingCardObjectAnimation>(from, to, seconds);
        glide->setBasePointType(basePointType);
        KXInteractiveAnimationManager::sharedAnimationManager()->startAnimationForAnimatedObject(glide.get(), object);
    };
    glides.retargetGlide = [](KXNode* object, plat::Point to) {
        auto* glide = plat::objectCast<KXMovingCardObjectAnimation>(
            KXInteractiveAnimationManager::sharedAnimationManager()->animationForAnimatedObject(object));
        // False tells the caller that there was no glide to redirect, also when the animation
        // filed for the object is of another class.
        if (!glide) return false;
        glide->updateDestinationPoint(to);
        return true;
    };
    KXSetCardObjectGlides(glides);
    return true;
}();

} // namespace

KXMovingCardObjectAnimation::KXMovingCardObjectAnimation(plat::Point start, plat::Point destination, double duration)
    : destination_(destination)
    , duration_(duration)
{
    // Needs destination_, which the initialiser list has set by now, as the angle and distance are
    // measured from it.
    setPolarParameters(start);
}

KXMovingCardObjectAnimation::~KXMovingCardObjectAnimation()
{
    // Does not go through stop(), which takes a reference to this object and calls the owner;
    // neither is possible during destruction. The tick and a still open announcement are ended
    // directly.
    stopTimer();
    if (plat::Ref<plat::Object> owner = std::move(continuousChangeOwner_))
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(owner.get()))
            controller->endContinuousChangeOfAttributeSet(offsetAttributes());
}

void KXMovingCardObjectAnimation::setPolarParameters(plat::Point from)
{
    // The vector runs from the destination to the start. For a start of (30, 40) and a destination
    // of (0, 0) the radius is 50 and the angle about 0.93 radians.
    const double dx = from.x - destination_.x, dy = from.y - destination_.y;
    radius_ = std::hypot(dx, dy);
    // A start on the destination (or a point that is not a number) stays on the destination.
    if (!std::isfinite(radius_)) radius_ = 0;
    angle_ = radius_ > 0 ? std::atan2(dy, dx) : 0;
}

plat::Point KXMovingCardObjectAnimation::basePointOfObject() const
{
    auto* geometry = object_ ? plat::query<KXGeometryAttributes>(object_.get()) : nullptr;
    // Without an object or its geometry the base point counts as arrived, which makes the radius
    // 0.
    if (!geometry) return destination_;
    const plat::Rect frame = geometry->frameBoundingRect();
    return basePointType_ == 0 ? plat::Point(plat::rectMidX(frame), plat::rectMidY(frame)) : frame.origin;
}

void KXMovingCardObjectAnimation::updateDestinationPoint(plat::Point destination)
{
    destination_ = destination;
    // Only marked here. The old radius and angle do not fit the new destination, but timerFire()
    // renews them before it uses them.
    needsUpdateAnimationParameters_ = true;
}

void KXMovingCardObjectAnimation::recalculateAnimationParametersIfNeeded()
{
    if (!needsUpdateAnimationParameters_) return;
    needsUpdateAnimationParameters_ = false;
    setPolarParameters(basePointOfObject());
}

void KXMovingCardObjectAnimation::start()
{
    // A start() during a running glide sets the time back to zero but keeps the existing tick.
    startTime_ = KXPlaybackClock::now();
    if (!tick_) {
        // The tick holds the animation weakly: the manager's entry keeps it alive while it runs,
        // and freeing it stops the tick.
        tick_ = KXPlaybackTicker::repeating(timerPeriod(), [this] { timerFire(); });
    }
    // Announced only when no announcement is open, so that a repeated start() does not leave a
    // beginning without its end.
    if (!continuousChangeOwner_ && object_)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(object_.get())) {
            continuousChangeOwner_ = object_;
            controller->beginContinuousChangeOfAttributeSet(offsetAttributes());
        }
}

void KXMovingCardObjectAnimation::timerFire()
{
    // A step that comes after stop() finds no start time and does nothing.
    if (!startTime_) return;
    plat::Ref<KXMovingCardObjectAnimation> keep(this); // the owner may let go of it when it stops
    recalculateAnimationParametersIfNeeded();
    const double elapsed = KXPlaybackClock::now() - *startTime_;
    // The part of the way still to go; a duration that is not a positive number arrives at once.
    double e = duration_ > 0 && std::isfinite(duration_) ? (duration_ - elapsed) / duration_ : 0;
    if (!(e > 0)) e = 0;
    // With radius 50, a duration of 0.1 s and 0.025 s elapsed, e is 0.75 and the object stands
    // 37.5 from the destination. At e = 0 the distance is 0, so the last step lands on the
    // destination itself.
    const double d = static_cast<float>(radius_ * e);
    const plat::Point point(destination_.x + d * std::cos(angle_), destination_.y + d * std::sin(angle_));
    // A point that is not finite moves nothing, but the time runs on and the glide still ends.
    if (plat::Ref<KXNode> object = object_; object && plat::pointIsFinite(point)) {
        KXUndoRegistrationPause off(object->undoManager());
        if (basePointType_ == 0)
            KXMoveCardObjectCenterTo(object.get(), point);
        else
            KXMoveCardObjectFrameOriginTo(object.get(), point);
    }
    if (e == 0) stop();
}

void KXMovingCardObjectAnimation::stopTimer()
{
    // Moved out before it is invalidated, so isRunning() is already false by then and a second
    // call finds nothing to do.
    if (plat::Ref<KXPlaybackTick> tick = std::move(tick_)) tick->invalidate();
}

void KXMovingCardObjectAnimation::stop()
{
    plat::Ref<KXMovingCardObjectAnimation> keep(this);
    stopTimer();
    startTime_.reset();
    // Ends the change on the object it was announced for, which need not be object_ any more if
    // another object has been set since.
    if (plat::Ref<plat::Object> owner = std::move(continuousChangeOwner_))
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(owner.get()))
            controller->endContinuousChangeOfAttributeSet(offsetAttributes());
    // Last: the owner may let go of the animation.
    if (KXInteractiveAnimationOwner* owner = owner_) owner->animationDidFinishForAnimatedObject(object_.get());
}
