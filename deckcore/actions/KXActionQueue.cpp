// Placeholder until the queue lands: keeps no action, so the actor answers no queue.
#include "deckcore/actions/KXActionQueue.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionGroup.h"
#include "deckcore/actions/KXActor.h"

QUOR_DEFINE_CLASS(KXActionQueue, "KXActionQueue")

struct KXActionQueue::Impl {
    plat::Ref<KXActionEvent> event;
    plat::Ref<KXActor> actor;
    std::vector<plat::Ref<KXActionGroup>> groups;
};

plat::Ref<KXActionQueue> KXActionQueue::initWithActionEventAndActorCallingObject(
    KXActionEvent* event, KXActor* actor, plat::Object*)
{
    auto queue = plat::make<KXActionQueue>();
    queue->impl_->event = event;
    queue->impl_->actor = actor;
    return queue;
}

KXActionQueue::KXActionQueue()
    : impl_(std::make_unique<Impl>())
{
}
KXActionQueue::~KXActionQueue() = default;
KXActionEvent* KXActionQueue::actionEvent() const { return impl_->event.get(); }
KXActor* KXActionQueue::actor() const { return impl_->actor.get(); }
const std::vector<plat::Ref<KXActionGroup>>& KXActionQueue::actionGroups() const { return impl_->groups; }
bool KXActionQueue::isRunning() const { return false; }
void KXActionQueue::insertActionGroupAtIndex(KXActionGroup*, size_t) { }
void KXActionQueue::addActionGroup(KXActionGroup*) { }
void KXActionQueue::removeActionGroup(KXActionGroup*) { }
void KXActionQueue::startInContext(KXActionExecutionContext*) { }
void KXActionQueue::stop(plat::Object*) { }
void KXActionQueue::actionSynchronizerDidFinishPerformActions(KXActionSynchronizer*) { }
void KXActionQueue::actionSynchronizerDidFinishAction(KXActionSynchronizer*, KXAction*) { }
plat::Value KXActionQueue::orderForSourceActionDestinationAction(const KXAction*, const KXAction*) { return {}; }
std::vector<std::string> KXActionQueue::allTypesForAction(const KXAction*) { return {}; }
const plat::Value& KXActionQueue::actionsOrderDictionary() { return plat::Value::null(); }
