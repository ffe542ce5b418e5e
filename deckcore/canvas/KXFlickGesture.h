// Throwing a card object off the card with a quick one-finger flick on a trackpad.
//
// `KXGestureRecognizer` is the base of recognizers that are handed the touch events of a view and
// call an action when they recognize their gesture. `KXFlickGestureRecognizer` recognizes a flick
// (one finger that covers 0.15 of the pad within 0.07 s) and measures its direction and speed in
// the view. `KXFlickAnimation` then moves card objects in a straight line from where they are to
// just beyond the card's edge, at that speed.
//
//   auto flick = plat::make<KXFlickAnimation>(objects, std::max(1400.0, recognizer->velocity()),
//       recognizer->direction());
//   if (flick->hasPath()) flick->startAnimation();   // it keeps itself alive while it runs
//
// Nothing in the player makes a recognizer yet: the interaction layer takes no touches.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KXGestureRecognizer : public plat::Object {
    QUOR_OBJECT(KXGestureRecognizer, plat::Object)
public:
    enum State : int32_t { Possible = 0, Recognized = 3, Failed = 5 };
    // There is no application-wide sending of actions here: the recognizer calls its action with
    // itself.
    using Action = std::function<void(KXGestureRecognizer*)>;

    // `target` and `view` are not retained. A recognizer starts possible.
    KXGestureRecognizer(plat::Object* target, Action action, plat::View* view);

    plat::Object* target() const { return target_.get(); }
    void setTarget(plat::Object* target);
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    plat::View* view() const { return view_.get(); }
    void setView(plat::View* view) { view_ = view; }
    int32_t state() const { return state_; }

    // Each answers whether the recognizer takes the event; the base takes none.
    virtual bool touchesBeganWithEvent(plat::Event*) { return false; }
    virtual bool touchesMovedWithEvent(plat::Event*) { return false; }
    virtual bool touchesEndedWithEvent(plat::Event*) { return false; }
    virtual bool touchesCancelledWithEvent(plat::Event*) { return false; }

protected:
    ~KXGestureRecognizer() override = default;
    void setState(int32_t state) { state_ = state; }
    // Calls the action, unless the target it was meant for has gone.
    void sendAction();

private:
    plat::WeakRef<plat::Object> target_;
    bool hasTarget_ = false;
    Action action_;
    int32_t state_ = Possible;
    plat::WeakRef<plat::View> view_;
};

class KXFlickGestureRecognizer : public KXGestureRecognizer {
    QUOR_OBJECT(KXFlickGestureRecognizer, KXGestureRecognizer)
public:
    // A flick covers this much of the pad (normalized distance) ...
    static constexpr double MinimumPadDistance = 0.15;
    // ... within this many seconds of the first touch.
    static constexpr double MaximumDuration = 0.07;

    using KXGestureRecognizer::KXGestureRecognizer;

    bool touchesBeganWithEvent(plat::Event* event) override;
    bool touchesMovedWithEvent(plat::Event* event) override;
    bool touchesEndedWithEvent(plat::Event* event) override;
    bool touchesCancelledWithEvent(plat::Event* event) override;

    // Once recognized: the flick's displacement in the view's points, and its speed (points a
    // second).
    plat::Size direction() const { return direction_; }
    double velocity() const { return velocity_; }
    const std::optional<plat::Touch>& initialTouch() const { return initialTouch_; }
    // Lets go of the touch and event that began the gesture.
    void invalidateTouches();

protected:
    ~KXFlickGestureRecognizer() override = default;

private:
    void fail();
    plat::Point locationInView(plat::Event* event) const;

    std::optional<plat::Touch> initialTouch_;
    plat::Ref<plat::Event> initialEvent_;
    plat::Size direction_;
    double velocity_ = 0;
};

class KXFlickAnimation : public plat::Animation {
    QUOR_OBJECT(KXFlickAnimation, plat::Animation)
public:
    // How far beyond the card's edge an object ends (beside half its size).
    static constexpr double EdgeMargin = 20;
    // A component of the direction at or below this counts as none.
    static constexpr double LeastComponent = 0.0001;

    // `objects`: card objects of one card (the first one's parent gives the card's size);
    // `velocity` in points a second; `direction` in card points (only its direction counts). The
    // path and the duration are worked out here, from where the objects are now.
    KXFlickAnimation(std::vector<plat::Ref<plat::Object>> objects, double velocity, plat::Size direction);

    const std::vector<plat::Ref<plat::Object>>& objects() const { return objects_; }
    const std::vector<plat::Point>& startPoints() const { return startPoints_; }
    const std::vector<plat::Size>& destinationDeltas() const { return destinationDeltas_; }
    double velocity() const { return velocity_; }
    // Whether the flick goes anywhere: a direction with a component above LeastComponent, a
    // finite positive velocity and an object with geometry. Without a path the deltas are zero
    // and a started animation ends at once without moving anything.
    bool hasPath() const { return hasPath_; }

    std::vector<std::string> runLoopModesForAnimating() const override;
    // Moves each object's centre to its start point plus its delta times the progress.
    void setCurrentProgress(double progress) override;

protected:
    ~KXFlickAnimation() override = default;

private:
    void prepareToStartAnimationInDirection(plat::Size direction);

    std::vector<plat::Ref<plat::Object>> objects_;
    std::vector<plat::Point> startPoints_;
    std::vector<plat::Size> destinationDeltas_;
    double velocity_ = 0;
    bool hasPath_ = false;
};
