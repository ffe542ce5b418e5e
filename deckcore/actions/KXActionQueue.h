// The actions of one object for one event, packed into groups that run one after another: the
// sound first (not waited for), then the other actions in the order the "ActionsOrder" rules give,
// then the card change, then the quit. The actor makes a queue when its object's event happens;
// the execution manager starts it and hears of its end.
//
// Building: an invalid action is left out (unless it can start invalid); of the change-card,
// play-sound and quit kinds only the last action of each kind runs, and only when valid. The
// other actions become vertices of an oriented graph with an edge for each pair an "ActionsOrder"
// rule orders, and run in the graph's depth-first topological order: unrelated actions run in
// the reverse of their stored order.
//
// "ActionsOrder" (a dictionary read once per process from the core's resources): order[A][B] =
// {"synchronous": YES when the pair has a fixed order, "hasHigherPriority": YES when A runs
// first}. The most specific pair of the two class chains wins; a rule written for the pair the
// other way round applies with its priority inverted; rules for "KXAction" are defaults.
//
// While it runs, the queue holds the context's limited mode when it is a leave queue, when a
// group still to finish takes the player away or quits, or when the object's timer repeats.
//
// Notices (object = the queue): "KXActionQueueWillStartNotification" at the start,
// "KXActionQueueDidFinishNotification" at the end.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXActionSynchronizer.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

class KXAction;
class KXActionEvent;
class KXActionExecutionContext;
class KXActionGroup;
class KXActor;

inline constexpr const char* KXActionQueueWillStartNotification = "KXActionQueueWillStartNotification";
inline constexpr const char* KXActionQueueDidFinishNotification = "KXActionQueueDidFinishNotification";

// Whether the action ends the player: a map placemark or open-location action set to quit after
// its launch, or a quit action. Such an action runs in the queue's last group.
bool KXActionQueueQuitsPlayer(const KXAction* action);

class KXActionQueue : public plat::Object, public KXActionSynchronizerDelegate {
    QUOR_OBJECT(KXActionQueue, plat::Object)
public:
    // Builds the groups of the actor's actions for the event, run for `callingObject`.
    static plat::Ref<KXActionQueue> initWithActionEventAndActorCallingObject(
        KXActionEvent* event, KXActor* actor, plat::Object* callingObject);
    KXActionQueue() = default;

    KXActionEvent* actionEvent() const { return actionEvent_.get(); }
    KXActor* actor() const { return actor_.get(); }
    const std::vector<plat::Ref<KXActionGroup>>& actionGroups() const { return groups_; }
    bool isEmpty() const { return groups_.empty(); }
    bool isRunning() const;

    void insertActionGroupAtIndex(KXActionGroup* group, size_t index);
    void addActionGroup(KXActionGroup* group);
    void removeActionGroup(KXActionGroup* group);

    void startInContext(KXActionExecutionContext* context);
    // Stops the running groups; the queue ends when they have reported their finish.
    void stop(plat::Object* sender);

    // MARK: Ordering

    // The rule for running `source` relative to `destination`, found along both class chains
    // (inverted when written the other way round); null when no rule names the pair.
    static plat::Value orderForSourceActionDestinationAction(const KXAction* source, const KXAction* destination);
    // The action's type, then each base's, "KXAction" last; empty for no action.
    static std::vector<std::string> allTypesForAction(const KXAction* action);
    // The rules (read once; an empty dictionary when the resource is missing or unreadable).
    static const plat::Value& actionsOrderDictionary();

    // For tests: the queue uses `rules` in place of the resource while the override lives.
    class ScopedActionsOrder {
    public:
        explicit ScopedActionsOrder(plat::Dictionary rules);
        ~ScopedActionsOrder();
        ScopedActionsOrder(const ScopedActionsOrder&) = delete;
        ScopedActionsOrder& operator=(const ScopedActionsOrder&) = delete;

    private:
        const plat::Value* previous_;
        plat::Value rules_;
    };

    // MARK: Limited mode

    bool shuldIncreaseContextLimitedModeCounter() const;
    void increaseContextLimitedModeIfNeeded();
    void decreaseContextLimitedModeIfNeeded();
    bool holdsContextLimitedMode() const { return shouldDecreaseContextLimitedMode_; }

    // MARK: Synchronizer delegate

    void actionSynchronizerDidFinishAction(KXActionSynchronizer* synchronizer, KXAction* action) override;
    void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer) override;

protected:
    ~KXActionQueue() override;

private:
    void buildGroups(plat::Object* callingObject);
    void addSynchronousGroupWithAction(KXAction* action, plat::Object* callingObject);
    void startSynchronizer();

    plat::Ref<KXActionEvent> actionEvent_;
    plat::Ref<KXActor> actor_;
    std::vector<plat::Ref<KXActionGroup>> groups_;
    plat::Ref<KXActionExecutionContext> context_;
    plat::Ref<KXActionSynchronizer> synchronizer_;
    bool shouldDecreaseContextLimitedMode_ = false;
};
