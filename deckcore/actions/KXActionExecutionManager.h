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

#include "platform/runtime/Class.h"

#include <memory>

class KXActionEvent;
class KXActionExecutionContext;
class KXActionExecutionManager;
class KXActionQueue;
class KXAutomaticTimerActionsExecutionManager;
class KXStack;

inline constexpr const char* KXActionsForObjectDidFinishNotification = "KXActionsForObjectDidFinishNotification";
inline constexpr const char* KXActionsForObjectDidFinishEventKey = "KXActionsForObjectDidFinishEventKey";
inline constexpr const char* KXActionExecutionManagerDidBecomeIdleNotification
    = "KXActionExecutionManagerDidBecomeIdleNotification";

// A requestor that wants to hear when the actions it asked for have finished.
class KXActionExecutionRequestor {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActionExecutionRequestor() = default;
    virtual void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager)
        = 0;
};

class KXActionExecutionManager : public plat::Object {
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

protected:
    ~KXActionExecutionManager() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool leaveActionsDisabled_ = false;
};
