// Placeholder until the manager lands: every request reports at once that nothing ran.
#include "deckcore/actions/KXActionExecutionManager.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_PROTOCOL(KXActionExecutionRequestor, "KXActionExecutionRequestor")
QUOR_DEFINE_CLASS(KXActionExecutionManager, "KXActionExecutionManager",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXActionExecutionManager(); }); })

struct KXActionExecutionManager::Impl {
    plat::Ref<KXAutomaticTimerActionsExecutionManager> timers;
};

KXActionExecutionManager::KXActionExecutionManager()
    : impl_(std::make_unique<Impl>())
{
}
KXActionExecutionManager::~KXActionExecutionManager() = default;

void KXActionExecutionManager::runActionsForObjectWithEventInContextForRequestor(
    plat::Object* object, KXActionEvent* event, KXActionExecutionContext*, plat::Object* requestor)
{
    notifyRequestorActionsForObjectDidFinishForEvent(requestor, object, event);
}

void KXActionExecutionManager::notifyRequestorActionsForObjectDidFinishForEvent(
    plat::Object* requestor, plat::Object* object, KXActionEvent* event)
{
    plat::Dictionary info;
    info.set(KXActionsForObjectDidFinishEventKey, plat::Value(plat::Ref<plat::Object>(event)));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXActionsForObjectDidFinishNotification, object, plat::Value(std::move(info)));
    if (auto* told = dynamic_cast<KXActionExecutionRequestor*>(requestor))
        told->actionsForObjectDidFinishForEventInActionExecutionManager(object, event, this);
}

bool KXActionExecutionManager::areAnyActionsRunning() const { return false; }
bool KXActionExecutionManager::areAnyActionsRunningForEvent(const KXActionEvent*) const { return false; }
void KXActionExecutionManager::stopAllActionQueues() { }
void KXActionExecutionManager::stopAllActionQueuesForStack(KXStack*) { }
void KXActionExecutionManager::stopAllActionsQueuesForRequestor(plat::Object*) { }
void KXActionExecutionManager::stopAllActionQueuesExceptForObjects(const std::vector<plat::Object*>&) { }
plat::Object* KXActionExecutionManager::requestorForObject(plat::Object*) const { return nullptr; }

KXAutomaticTimerActionsExecutionManager* KXActionExecutionManager::automaticTimerManager()
{
    if (!impl_->timers) impl_->timers = plat::make<KXAutomaticTimerActionsExecutionManager>();
    return impl_->timers.get();
}
