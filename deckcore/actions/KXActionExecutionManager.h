// The door through which everything in a document runs actions: the interaction layer for
// clicks, the presentation synchroniser for leave and arrive actions, the run context for
// timers, keys and special access, the navigation controller. Each request names an object, an
// event, the run context and optionally a requestor to be told when the actions have finished.
// The manager asks the object's actor for a queue, keeps at most one running queue per object
// and event (a second replaces the first, unreported), starts it and reports its end.
//
// Notices (default centre): "KXActionsForObjectDidFinishNotification" (object = the object,
// user info {"KXActionsForObjectDidFinishEventKey": the event}) when an object's actions have
// finished or had nothing to run; "KXActionExecutionManagerDidBecomeIdleNotification" (object =
// the manager) when the last running queue has gone.
//
// One per document (the document makes it). Main thread only.
#pragma once

#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <vector>

class KXActionEvent;
class KXActionExecutionContext;
class KXActionExecutionManager;
class KXActionQueue;
class KXAutomaticTimerActionsExecutionManager;
class KXStack;
namespace plat {
class Notification;
}

inline constexpr const char* KXActionsForObjectDidFinishNotification = "KXActionsForObjectDidFinishNotification";
inline constexpr const char* KXActionsForObjectDidFinishEventKey = "KXActionsForObjectDidFinishEventKey";
inline constexpr const char* KXActionExecutionManagerDidBecomeIdleNotification
    = "KXActionExecutionManagerDidBecomeIdleNotification";

// The requestor interface (KXActionExecutionRequestor) is declared with what the canvas asks of
// the engine: the interaction layer is a requestor.
class KXActionExecutionManager : public plat::Object, public KXCanvasActionExecutionManager {
    QUOR_OBJECT(KXActionExecutionManager, plat::Object)
public:
    KXActionExecutionManager();

    // `requestor` may be null (the object's earlier requestor is then kept); it is retained
    // until the object's next request with another one.
    void runActionsForObjectWithEventInContextForRequestor(
        plat::Object* object, KXActionEvent* event, KXActionExecutionContext* context, plat::Object* requestor);
    void notifyRequestorActionsForObjectDidFinishForEvent(
        plat::Object* requestor, plat::Object* object, KXActionEvent* event);

    bool areAnyActionsRunning() const;
    bool areAnyActionsRunningForEvent(const KXActionEvent* event) const;
    void stopAllActionQueues();
    void stopAllActionQueuesForStack(KXStack* stack);
    void stopAllActionsQueuesForRequestor(plat::Object* requestor);
    void stopAllActionQueuesExceptForObjects(const std::vector<plat::Object*>& objects);
    plat::Object* requestorForObject(plat::Object* object) const;

    bool isLeaveActionsDisabled() const { return leaveActionsDisabled_; }
    void setLeaveActionsDisabled(bool flag) { leaveActionsDisabled_ = flag; }

    KXAutomaticTimerActionsExecutionManager* automaticTimerManager();

    // MARK: KXCanvasActionExecutionManager
    void runActionsForObjectWithEventTypeInContextForRequestor(
        plat::Object* object, const char* eventType, plat::Object* context, plat::Object* requestor) override;
    void stopAllAutomaticActionTimers() override;

protected:
    ~KXActionExecutionManager() override;

private:
    struct EventQueue {
        plat::Ref<KXActionEvent> event; // the interned event: click and default are two keys
        plat::Ref<KXActionQueue> queue;
    };
    struct ObjectQueues {
        plat::Ref<plat::Object> object;
        std::vector<EventQueue> queues;
    };
    struct RequestorEntry {
        plat::WeakRef<plat::Object> object; // an object that goes takes its requestor along
        plat::Ref<plat::Object> requestor;
    };

    ObjectQueues* entryForObject(const plat::Object* object);
    void rememberRequestor(plat::Object* object, plat::Object* requestor);
    // A queue has ended: its object's requestor is told, and the manager may become idle.
    void removeActionQueue(KXActionQueue* queue);
    void stopQueuesWhere(const std::function<bool(plat::Object*)>& matches);

    std::vector<ObjectQueues> running_; // in the order the objects first ran
    std::vector<RequestorEntry> requestors_;
    plat::Ref<KXAutomaticTimerActionsExecutionManager> automaticTimerManager_;
    bool leaveActionsDisabled_ = false;
};
