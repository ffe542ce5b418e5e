// The actions one object runs for one event: built by the actor, started by the execution
// manager. Invalid actions are left out; the last change-card, the last play-sound and one
// quit-type action are set aside; the rest are ordered by the pair rules of "ActionsOrder" with
// a depth-first topological sort (unrelated actions run in reverse stored order). Everything is
// packed into groups run one after another: the sound, the ordered actions, the card change,
// the quit. While it runs the queue holds the context's limited mode when its actions need it.
//
// Notices (default centre, object = the queue): "KXActionQueueWillStartNotification",
// "KXActionQueueDidFinishNotification". Main thread only.
#pragma once

#include "deckcore/actions/KXActionSynchronizer.h"
#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXAction;
class KXActionEvent;
class KXActionExecutionContext;
class KXActionGroup;
class KXActor;

inline constexpr const char* KXActionQueueWillStartNotification = "KXActionQueueWillStartNotification";
inline constexpr const char* KXActionQueueDidFinishNotification = "KXActionQueueDidFinishNotification";

class KXActionQueue : public plat::Object, public KXActionSynchronizerDelegate {
    QUOR_OBJECT(KXActionQueue, plat::Object)
public:
    static plat::Ref<KXActionQueue> initWithActionEventAndActorCallingObject(
        KXActionEvent* event, KXActor* actor, plat::Object* callingObject);

    KXActionEvent* actionEvent() const;
    KXActor* actor() const;
    const std::vector<plat::Ref<KXActionGroup>>& actionGroups() const;
    bool isEmpty() const { return actionGroups().empty(); }
    bool isRunning() const;

    void insertActionGroupAtIndex(KXActionGroup* group, size_t index);
    void addActionGroup(KXActionGroup* group);
    void removeActionGroup(KXActionGroup* group);

    void startInContext(KXActionExecutionContext* context);
    void stop(plat::Object* sender);

    void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer) override;
    void actionSynchronizerDidFinishAction(KXActionSynchronizer* synchronizer, KXAction* action) override;

    // The "ActionsOrder" entry for the pair (the most specific pair of the two class chains, in
    // either order; a reversed entry inverts "hasHigherPriority"), or null.
    static plat::Value orderForSourceActionDestinationAction(const KXAction* source, const KXAction* destination);
    // The action's type, then each base class's, "KXAction" last.
    static std::vector<std::string> allTypesForAction(const KXAction* action);
    // The process-wide "ActionsOrder" dictionary (read once from the resources).
    static const plat::Value& actionsOrderDictionary();

    KXActionQueue();

protected:
    ~KXActionQueue() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
