// The running side of automatic timers, one per document (owned by the action execution
// manager): arriving at a stack or card turns the actors' timer settings into run-loop timers
// that run the objects' actions through the run context; leaving pauses and stops them; objects
// hidden in the player keep theirs parked. The sequencer action runs objects after delays
// through the same entries.
//
// Main thread only; timers run in the default mode of the main run loop.
#pragma once

#include "platform/runtime/Class.h"

#include <memory>

class KXActionEvent;
class KXActionExecutionContext;
class KXActionQueue;
class KXCard;
class KXStack;
namespace plat {
class Timer;
}

class KXAutomaticTimerActionsExecutionManager : public plat::Object {
    QUOR_OBJECT(KXAutomaticTimerActionsExecutionManager, plat::Object)
public:
    KXAutomaticTimerActionsExecutionManager();

    // Arriving at a stack / a card (the presentation synchroniser calls each with the arrive
    // event, then the click event).
    void runAutomaticTimerActionsForStackWithContextActionEvent(
        KXStack* stack, KXActionExecutionContext* context, KXActionEvent* event);
    void runAutomaticActionTimersForCardWithContextActionEvent(
        KXCard* card, KXActionExecutionContext* context, KXActionEvent* event);
    // One entry; the requestor defaults to the navigation controller's presentation sync.
    void startAutomaticTimerActionsForObjectWithContextDelayActionEvent(
        plat::Object* object, KXActionExecutionContext* context, double delay, KXActionEvent* event);
    void startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(plat::Object* object,
        KXActionExecutionContext* context, double delay, KXActionEvent* event, plat::Object* requestor);

    void pauseAutomaticTimer();
    void resumeAutomaticTimer();
    bool isPaused() const;

    // With a card: that card's entries and its objects'; with null: all but the stack's own.
    void stopAllAutomaticActionTimersForCard(KXCard* card);
    void stopAllAutomaticActionTimersForAllCards() { stopAllAutomaticActionTimersForCard(nullptr); }
    void stopAllAutomaticActionTimers();

    bool isAutomaticTimerActionsForCardRunning() const;
    bool isAutomaticTimerActionsForStackRunning() const;
    bool isRunningAutomaticTimer() const;

    // A queue that is to be stopped with all timers until it finishes.
    void actionQueueDidSetupDelayTimer(KXActionQueue* queue, plat::Timer* timer);

protected:
    ~KXAutomaticTimerActionsExecutionManager() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
