/*
 * Recognizes a short, fast trackpad stroke by one finger, and moves objects off their card along
 * straight lines. The recognizer keeps the first touch and its event, and measures each moved
 * event against that pair until the stroke is long enough or fails. Velocity and direction are
 * stored before the action is sent, so the action can read them. The animation fixes start points,
 * deltas and duration in its constructor, and each progress step then interpolates between them.
 * The two share no state: a caller hands velocity and direction over.
 */
#include "deckcore/canvas/KXFlickGesture.h"

#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXGestureRecognizer, "KXGestureRecognizer")
QUOR_DEFINE_CLASS(KXFlickGestureRecognizer, "KXFlickGestureRecognizer")
QUOR_DEFINE_CLASS(KXFlickAnimation, "KXFlickAnimation")

namespace {

// A moved event with the first one's timestamp would make the speed infinite.
constexpr double kLeastElapsed = 0.001;

bool isFinite(plat::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

// MARK: - KXGestureRecognizer

KXGestureRecognizer::KXGestureRecognizer(plat::Object* target, Action action, plat::View* view)
    : action_(std::move(action))
    , view_(view)
{
    setTarget(target);
}

void KXGestureRecognizer::setTarget(plat::Object* target)
{
    target_ = target;
    // A weak reference reads null both when no target was given and when the target has gone. The
    // flag tells these apart, so that sendAction still calls the action of a recognizer made
    // without a target.
    hasTarget_ = target != nullptr;
}

void KXGestureRecognizer::sendAction()
{
    if (!action_) return;
    plat::Ref<plat::Object> target = target_.lock();
    if (hasTarget_ && !target) return;
    // The action may drop the last outside reference to this recognizer, which has to live until
    // the call returns.
    plat::Ref<KXGestureRecognizer> keep(this);
    Action action = action_; // the action may replace itself
    action(this);
}

// MARK: - KXFlickGestureRecognizer

void KXFlickGestureRecognizer::fail()
{
    setState(Failed);
    invalidateTouches();
}

void KXFlickGestureRecognizer::invalidateTouches()
{
    initialTouch_.reset();
    initialEvent_.reset();
}

plat::Point KXFlickGestureRecognizer::locationInView(plat::Event* event) const
{
    plat::View* v = view();
    // Without a view both ends of the stroke stay in window coordinates, so their difference is
    // still meaningful.
    return v ? v->convertPointFromView(event->locationInWindow(), nullptr) : event->locationInWindow();
}

bool KXFlickGestureRecognizer::touchesBeganWithEvent(plat::Event* event)
{
    if (state() == Failed || !event) return false;
    // A second finger: no flick.
    if (initialTouch_) {
        fail();
        return false;
    }
    std::vector<plat::Touch> began = event->touchesMatchingPhase(plat::TouchPhase::Began);
    // Two fingers landing in one event fail here; a second one landing later fails in the check
    // above.
    if (began.size() != 1) {
        fail();
        return false;
    }
    initialTouch_ = began.front();
    initialEvent_ = event;
    return true;
}

bool KXFlickGestureRecognizer::touchesMovedWithEvent(plat::Event* event)
{
    if (state() == Possible && event) {
        std::vector<plat::Touch> moved = event->touchesMatchingPhase(plat::TouchPhase::Moved);
        const double elapsed = initialEvent_ ? event->timestamp() - initialEvent_->timestamp() : 0;
        // The first touch and its event are set and reset together, so testing the touch first
        // also guards the event's use. The negated comparison makes a NaN time fail, which a plain
        // greater-than test would let through.
        if (!initialTouch_ || moved.size() != 1 || event->deviceID() != initialEvent_->deviceID()
            || !(elapsed <= MaximumDuration)) {
            fail();
            return false;
        }
        const plat::Point from = initialTouch_->normalizedPosition, to = moved.front().normalizedPosition;
        const plat::Point start = locationInView(initialEvent_.get()), end = locationInView(event);
        if (!isFinite(from) || !isFinite(to) || !isFinite(start) || !isFinite(end)) {
            fail();
            return false;
        }
        // Length is judged on the pad, speed in the view. A stroke from (0.4, 0.5) to (0.6, 0.5)
        // covers 0.2 and passes; one that is still too short stays possible and is measured again
        // from the first touch at the next move. Equal view points would give no direction.
        if (std::hypot(to.x - from.x, to.y - from.y) >= MinimumPadDistance && !(start == end)) {
            const double dx = end.x - start.x, dy = end.y - start.y;
            // A move of 30 by 40 points in 0.05 s gives 50 / 0.05 = 1000 points a second.
            velocity_ = std::hypot(dx, dy) / std::max(elapsed, kLeastElapsed);
            direction_ = plat::Size(dx, dy);
            // The state changes before the action runs, so the action sees a recognized gesture,
            // and further moves are accepted without being measured or sent again.
            setState(Recognized);
            sendAction();
        }
    }
    return state() == Possible || state() == Recognized;
}

bool KXFlickGestureRecognizer::touchesEndedWithEvent(plat::Event*)
{
    // Letting go of the touch leaves the state alone, so the answer is true just for a stroke that
    // a move has already recognized.
    invalidateTouches();
    return state() == Recognized;
}

bool KXFlickGestureRecognizer::touchesCancelledWithEvent(plat::Event*)
{
    fail();
    return false;
}

// MARK: - KXFlickAnimation

KXFlickAnimation::KXFlickAnimation(std::vector<plat::Ref<plat::Object>> objects, double velocity, plat::Size direction)
    : objects_(std::move(objects))
    , velocity_(velocity)
{
    // Nulls go before the path is worked out: the three vectors are matched by index, and later
    // code dereferences each object unchecked.
    std::erase(objects_, nullptr);
    prepareToStartAnimationInDirection(direction);
}

std::vector<std::string> KXFlickAnimation::runLoopModesForAnimating() const
{
    // The tracking and modal modes keep frames coming while the mouse is tracked or a modal panel
    // is open.
    return { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode };
}

void KXFlickAnimation::prepareToStartAnimationInDirection(plat::Size direction)
{
    const size_t count = objects_.size();
    // Objects skipped below keep a zero delta, which setCurrentProgress takes as a sign to leave
    // them where they are.
    startPoints_.assign(count, plat::Point());
    destinationDeltas_.assign(count, plat::Size());
    hasPath_ = false;
    setDuration(0);

    // The card: the first object's parent.
    plat::Size card;
    if (!objects_.empty())
        if (auto* child = plat::query<KXNodeParentAttribute>(objects_.front().get()))
            if (auto* size = plat::query<KXSizeAttributes>(child->quorParent())) card = size->size();

    const double a = direction.width, b = direction.height;
    const bool horizontal = std::isfinite(a) && std::fabs(a) > LeastComponent;
    const bool vertical = std::isfinite(b) && std::fabs(b) > LeastComponent;
    // One component that is not finite rejects the whole direction, even if the other is usable.
    const bool usableDirection = std::isfinite(a) && std::isfinite(b) && (horizontal || vertical);
    const bool usableVelocity = std::isfinite(velocity_) && velocity_ > 0;

    double travel = 0;
    bool anyObject = false;
    for (size_t i = 0; i < count; ++i) {
        auto* geometry = plat::query<KXGeometryAttributes>(objects_[i].get());
        if (!geometry) continue;
        const plat::Rect frame = geometry->frameBoundingRect();
        const plat::Point s(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
        startPoints_[i] = s;
        if (!usableDirection || !isFinite(s)) continue;
        // Targets are centre positions. On a card 1000 wide, an object 200 wide ends at 1000 + 100
        // + 20 = 1120 on the right or at -120 on the left. A target is used only if its component
        // of the direction counts.
        const double targetY
            = b > 0 ? card.height + (frame.size.height / 2 + EdgeMargin) : -(frame.size.height / 2 + EdgeMargin);
        const double targetX
            = a > 0 ? card.width + (frame.size.width / 2 + EdgeMargin) : -(frame.size.width / 2 + EdgeMargin);
        plat::Size delta;
        double distance = 0;
        if (horizontal && vertical) {
            // Where the line from the centre along the direction meets each target line: the
            // nearer one ends the flick.
            const double toY = (targetY - s.y) / b, toX = (targetX - s.x) / a;
            const plat::Size d1(a * toY, targetY - s.y), d2(targetX - s.x, b * toX);
            const double l1 = std::hypot(d1.width, d1.height), l2 = std::hypot(d2.width, d2.height);
            // For a 200 by 100 object centred at (500, 400) on a 1000 by 800 card and direction
            // (3, 4), the targets are x 1120 and y 870. The y line is met after (352.5, 470),
            // length 587.5, the x line after about 1033, so the first is taken.
            delta = l1 <= l2 ? d1 : d2;
            distance = std::min(l1, l2);
        } else if (horizontal) {
            delta = plat::Size(targetX - s.x, 0);
            distance = std::fabs(delta.width);
        } else {
            delta = plat::Size(0, targetY - s.y);
            distance = std::fabs(delta.height);
        }
        if (!std::isfinite(delta.width) || !std::isfinite(delta.height) || !std::isfinite(distance)) continue;
        destinationDeltas_[i] = delta;
        anyObject = true;
        // The furthest object sets the time, so that none moves faster than the flick.
        travel = std::max(travel, distance);
    }
    if (!anyObject || !usableVelocity) {
        std::fill(destinationDeltas_.begin(), destinationDeltas_.end(), plat::Size());
        return;
    }
    hasPath_ = true;
    // All objects share this duration, so nearer ones move more slowly. A travel of 587.5 at 1175
    // points a second takes 0.5 s.
    setDuration(travel / velocity_);
}

void KXFlickAnimation::setCurrentProgress(double progress)
{
    plat::Animation::setCurrentProgress(progress);
    // Without a path nothing is touched: a move to where the object already is would still be
    // an edit of the document.
    if (!hasPath_) return;
    const double p = currentProgress();
    for (size_t i = 0; i < objects_.size(); ++i) {
        const plat::Size delta = destinationDeltas_[i];
        if (delta.width == 0 && delta.height == 0) continue;
        auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            objects_[i]->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
        plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
        if (!applier) continue;
        // Each position is worked out from the fixed start point, not from the last position, so
        // rounding does not build up and repeating a progress gives the same place.
        const plat::Point s = startPoints_[i];
        applier->moveCenterTo(plat::Point(s.x + delta.width * p, s.y + delta.height * p));
    }
}
