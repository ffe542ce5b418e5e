// Glides a card object's base point (its centre, or the origin of its frame bounding rectangle)
// in a straight line from a start point to a destination over a duration, 60 steps a second
// through KXPlaybackTicker, on the time of KXPlaybackClock. Each step puts the point where the
// elapsed time says, so a late step catches up; the last step puts it exactly on the destination
// and stops. Steps move the object through its geometry behaviour with undo registration off
// (a glide records nothing) and without snapping; while the glide runs the object's offsets are
// announced as changing continuously.
//
// The point is kept as a radius and an angle around the destination: a new destination
// (`updateDestinationPoint`) takes the object's current base point as the new start at the next
// step, keeping the start time, so a glide that follows a moving target still arrives when its
// duration is over. A duration that is not a positive number puts the object on the destination
// at the first step.
//
// Run it through KXInteractiveAnimationManager, which keeps it alive while it runs.
#pragma once

#include "deckcore/animation/KXInteractiveAnimationManager.h"
#include "platform/graphics/Geometry.h"

#include <optional>

class KXPlaybackTick;
class NSEProtocolSet;

class KXMovingCardObjectAnimation : public KXInteractiveAnimation {
    QUOR_OBJECT(KXMovingCardObjectAnimation, KXInteractiveAnimation)
public:
    // Points in the coordinates of the object's geometry; seconds.
    KXMovingCardObjectAnimation(plat::Point start, plat::Point destination, double duration);

    void start() override;
    void stop() override;
    void setAnimatedObject(KXNode* object) override { object_ = object; }
    void setOwner(KXInteractiveAnimationOwner* owner) override { owner_ = owner; }
    void setBasePointType(int type) override { basePointType_ = type; }

    KXNode* animatedObject() const { return object_.get(); }
    int basePointType() const { return basePointType_; }
    plat::Point destinationPoint() const { return destination_; }
    double duration() const { return duration_; }
    bool isRunning() const { return tick_ != nullptr; }

    // Takes effect at the next step.
    void updateDestinationPoint(plat::Point destination);

    static constexpr double timerPeriod() { return 1.0 / 60; }

    // One step (the tick's work).
    void timerFire();

protected:
    ~KXMovingCardObjectAnimation() override;

private:
    void setPolarParameters(plat::Point from);
    void recalculateAnimationParametersIfNeeded();
    void stopTimer();
    plat::Point basePointOfObject() const;

    plat::Ref<KXNode> object_;
    plat::Point destination_;
    double radius_ = 0;
    double angle_ = 0;
    double duration_ = 0;
    plat::Ref<KXPlaybackTick> tick_;
    std::optional<double> startTime_;
    KXInteractiveAnimationOwner* owner_ = nullptr;
    int basePointType_ = 0;
    bool needsUpdateAnimationParameters_ = false;
    // The object whose offsets were announced as changing, until the glide ends.
    plat::Ref<plat::Object> continuousChangeOwner_;
};
