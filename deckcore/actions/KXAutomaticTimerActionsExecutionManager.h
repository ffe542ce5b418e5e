// The running side of automatic timers, one per document (owned by the action execution
// manager): arriving at a stack or card turns the actors' timer settings into run-loop timers
// that run the objects' actions through the run context; leaving pauses and stops them; objects
// hidden in the player keep theirs parked. The sequencer action runs objects after delays
// through the same entries.
//
// Each entry is a run-loop timer: it fires first after the start delay and then every delay
// between repeats (at least 0.0001 s); an entry that does not repeat parks after its one firing
// (its next firing goes to the far future) until the next stop. A firing while the previous run
// of the object's actions has not finished is skipped. A second entry for an object already in
// the same table joins the first: pauses, resumes and stops reach both.
//
// Main thread only; timers run in the default mode of the main run loop.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <memory>

class KXActionEvent;
class KXActionExecutionContext;
class KXActionQueue;
class KXCard;
class KXStack;
namespace plat {
class Timer;
}

class KXAttributeNotification;

class KXAutomaticTimerActionsExecutionManager : public plat::Object {
    QUOR_OBJECT(KXAutomaticTimerActionsExecutionManager, plat::Object)
public:
    KXAutomaticTimerActionsExecutionManager();

    // The shortest time between two firings of a repeating entry.
    static constexpr double kMinimumInterval = 0.0001;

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

    // What an entry does when it fires: runs the object's actions for the event through the
    // context (`runActionsForObjectsForRequestorActionEvent`). The entry stays busy until
    // "KXActionsForObjectDidFinishNotification" of the object and event. Tests put a runner of
    // their own in place of the context's; null puts the context's back.
    using ActionsRunner = std::function<void(
        plat::Object* object, KXActionEvent* event, KXActionExecutionContext* context, plat::Object* requestor)>;
    void setActionsRunner(ActionsRunner runner);
    const ActionsRunner& actionsRunner() const;

    // The attribute notice of a card object whose hidden-in-player state changed (registered
    // by name as "KXAutomaticTimerActionsExecutionManager_objectVisibilityDidChange:").
    void KXAutomaticTimerActionsExecutionManager_objectVisibilityDidChange(KXAttributeNotification* notification);

protected:
    ~KXAutomaticTimerActionsExecutionManager() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
