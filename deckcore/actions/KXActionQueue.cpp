/*
 * Runs the queue's groups through a synchronizer made afresh for each start, and keeps the
 * context's limited mode raised while the groups left call for it. A start raises the hold and
 * then hands the groups over. Each finish the synchronizer reports is a chance to drop the hold
 * early, and the end report drops it, lets the synchronizer and the context go and posts the
 * finish notification. The flag shouldDecreaseContextLimitedMode_ pairs an increase with its
 * decrease, so the context's counter is not moved twice for one hold.
 */
#include "deckcore/actions/KXActionQueue.h"

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionGroup.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXActionQueue, "KXActionQueue")

plat::Ref<KXActionQueue> KXActionQueue::initWithActionEventAndActorCallingObject(
    KXActionEvent* event, KXActor* actor, plat::Object* callingObject)
{
    auto queue = plat::make<KXActionQueue>();
    queue->actionEvent_ = event;
    queue->actor_ = actor;
    // buildGroups is passed only the calling object, so the event and the actor are stored first.
    queue->buildGroups(callingObject);
    return queue;
}

KXActionQueue::~KXActionQueue()
{
    if (synchronizer_) {
        // The queue goes before it ended (its document went): no end report reaches it, and its
        // running actions stop.
        synchronizer_->setDelegate(nullptr);
        if (synchronizer_->isRunning()) synchronizer_->stop(this);
    }
    // A hold that outlives its queue would keep the context limited for good.
    if (shouldDecreaseContextLimitedMode_ && context_) context_->decreaseLimitedMode();
}

bool KXActionQueue::isRunning() const { return synchronizer_ && synchronizer_->isRunning(); }

void KXActionQueue::insertActionGroupAtIndex(KXActionGroup* group, size_t index)
{
    // An index past the end appends: with two groups, index 5 becomes 2. A null group is ignored.
    if (group) groups_.insert(groups_.begin() + std::min(index, groups_.size()), plat::Ref<KXActionGroup>(group));
}

void KXActionQueue::addActionGroup(KXActionGroup* group) { insertActionGroupAtIndex(group, groups_.size()); }

void KXActionQueue::removeActionGroup(KXActionGroup* group) { std::erase(groups_, plat::Ref<KXActionGroup>(group)); }

// MARK: Running

void KXActionQueue::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXActionQueue> keep(this);
    // Comes before context_ is replaced, because the decrease goes to whichever context the field
    // holds at that moment.
    decreaseContextLimitedModeIfNeeded();
    plat::NotificationCenter::defaultCenter().postNotificationName(KXActionQueueWillStartNotification, this);
    context_ = context;
    // Raised before the synchronizer starts, so the first action already runs in limited mode.
    increaseContextLimitedModeIfNeeded();
    startSynchronizer();
}

void KXActionQueue::startSynchronizer()
{
    plat::Ref<KXActionQueue> keep(this);
    // A synchronizer from an earlier start must not report into the new run.
    if (synchronizer_) synchronizer_->setDelegate(nullptr);
    std::vector<plat::Ref<KXAction>> groups(groups_.begin(), groups_.end());
    synchronizer_ = KXActionSynchronizer::initWithActions(std::move(groups));
    synchronizer_->setDelegate(this);
    // With no groups the end is reported inside this start and clears synchronizer_, so a local
    // reference carries the call to its return.
    plat::Ref<KXActionSynchronizer> synchronizer = synchronizer_;
    synchronizer->startInContext(context_.get());
}

void KXActionQueue::stop(plat::Object*)
{
    plat::Ref<KXActionQueue> keep(this);
    if (plat::Ref<KXActionSynchronizer> synchronizer = synchronizer_; synchronizer && synchronizer->isRunning())
        synchronizer->stop(this);
}

void KXActionQueue::actionSynchronizerDidFinishAction(KXActionSynchronizer*, KXAction*)
{
    // The finished group has already left the running list, so only the groups still to finish are
    // judged.
    decreaseContextLimitedModeIfNeeded();
}

void KXActionQueue::actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer)
{
    // A report from a synchronizer that has been replaced must not end the current run.
    if (synchronizer != synchronizer_.get()) return;
    plat::Ref<KXActionQueue> keep(this); // the manager lets the queue go when it hears the end
    if (context_) decreaseContextLimitedModeIfNeeded();
    synchronizer_->setDelegate(nullptr);
    synchronizer_ = nullptr;
    context_ = nullptr;
    // Posted last, with the fields already cleared: an observer sees a queue that is not running,
    // and may start it again without its new state being wiped.
    plat::NotificationCenter::defaultCenter().postNotificationName(KXActionQueueDidFinishNotification, this);
}

// MARK: Limited mode

namespace {

// A group holding a navigation action (isKindOfType "KXTakeawayAction", without the name lookup).
bool takesThePlayerAway(KXAction* action)
{
    // Groups are searched to any depth, so a navigation action inside a nested group counts too.
    if (action->isKindOf<KXTakeawayAction>()) return true;
    if (auto* group = plat::objectCast<KXActionGroup>(action))
        for (const auto& sub : group->subActions())
            if (takesThePlayerAway(sub.get())) return true;
    return false;
}

} // namespace

bool KXActionQueue::shuldIncreaseContextLimitedModeCounter() const
{
    if (actionEvent_ && actionEvent_->isLeave()) return true;
    std::vector<plat::Ref<KXAction>> left;
    // Before the first start there is no synchronizer, so all the groups are judged; during a run
    // only the unfinished ones are.
    if (synchronizer_)
        left = synchronizer_->notFinishedActions();
    else
        left.assign(groups_.begin(), groups_.end());
    if (left.empty()) return false;
    for (const auto& group : left) {
        if (takesThePlayerAway(group.get())) return true;
        if (actor_) {
            KXAutomaticTimer* timer = actor_->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
            if (timer && timer->delayBetweenRepeatingActions() > 0) return true;
        }
        if (auto* actionGroup = plat::objectCast<KXActionGroup>(group.get()))
            for (const auto& action : actionGroup->subActions())
                if (KXActionQueueQuitsPlayer(action.get())) return true;
    }
    return false;
}

void KXActionQueue::increaseContextLimitedModeIfNeeded()
{
    if (!context_ || shouldDecreaseContextLimitedMode_ || !shuldIncreaseContextLimitedModeCounter()) return;
    context_->increaseLimitedMode();
    shouldDecreaseContextLimitedMode_ = true;
}

void KXActionQueue::decreaseContextLimitedModeIfNeeded()
{
    if (!shouldDecreaseContextLimitedMode_) return;
    // The running test matters at the end: a leave event keeps the second condition true for good,
    // and the hold could then not be released.
    if (isRunning() && shuldIncreaseContextLimitedModeCounter()) return;
    if (context_) context_->decreaseLimitedMode();
    shouldDecreaseContextLimitedMode_ = false;
}
