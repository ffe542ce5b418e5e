// Placeholder until the context lands: the document, its current card and the modes.
#include "deckcore/actions/KXActionExecutionContext.h"

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"

QUOR_DEFINE_CLASS(KXActionExecutionContext, "KXActionExecutionContext")

struct KXActionExecutionContext::Impl {
    plat::WeakRef<KXDocument> document;
    uint32_t limited = 0, casting = 0;
    int32_t mode = 0;
    bool transitionPlaying = false, active = false;
};

plat::Ref<KXActionExecutionContext> KXActionExecutionContext::initWithDocument(KXDocument* document)
{
    auto context = plat::make<KXActionExecutionContext>();
    context->impl_->document = document;
    return context;
}

KXActionExecutionContext::KXActionExecutionContext()
    : impl_(std::make_unique<Impl>())
{
}
KXActionExecutionContext::~KXActionExecutionContext() = default;

KXDocument* KXActionExecutionContext::document() const { return impl_->document.get(); }
void KXActionExecutionContext::setDocument(KXDocument* document) { impl_->document = document; }
void KXActionExecutionContext::activate() { impl_->active = true; }
void KXActionExecutionContext::deactivate() { impl_->active = false; }
bool KXActionExecutionContext::isActive() const { return impl_->active; }
KXCardView* KXActionExecutionContext::cardView() const { return nullptr; }
KXCard* KXActionExecutionContext::card() const { return document() ? document()->currentCard() : nullptr; }
KXStack* KXActionExecutionContext::stack() const { return document() ? document()->stack() : nullptr; }
KXActionExecutionManager* KXActionExecutionContext::actionExecutionManager() const
{
    return document() ? document()->actionExecutionManager() : nullptr;
}
KXAutomaticTimerActionsExecutionManager* KXActionExecutionContext::automaticTimerManager() const
{
    KXActionExecutionManager* manager = actionExecutionManager();
    return manager ? manager->automaticTimerManager() : nullptr;
}
KXNavigationController* KXActionExecutionContext::navigationController() const
{
    return document() ? document()->navigationController() : nullptr;
}
std::string KXActionExecutionContext::documentURL() const { return {}; }
KXNode* KXActionExecutionContext::objectWithUID(const std::string&) const { return nullptr; }
int32_t KXActionExecutionContext::mode() const { return impl_->mode; }
void KXActionExecutionContext::setActionExecutionContextMode(int32_t mode) { impl_->mode = mode; }
void KXActionExecutionContext::increaseLimitedMode() { ++impl_->limited; }
void KXActionExecutionContext::decreaseLimitedMode()
{
    if (impl_->limited > 0) --impl_->limited;
}
void KXActionExecutionContext::forceLeaveLimitedMode() { impl_->limited = 0; }
bool KXActionExecutionContext::isInLimitedMode() const { return impl_->limited > 0; }
void KXActionExecutionContext::increaseQuorCastingMode() { ++impl_->casting; }
void KXActionExecutionContext::decreaseQuorCastingMode()
{
    if (impl_->casting > 0) --impl_->casting;
}
bool KXActionExecutionContext::isInQuorCastingMode() const { return impl_->casting > 0; }
void KXActionExecutionContext::setTransitionPlaying(bool flag) { impl_->transitionPlaying = flag; }
bool KXActionExecutionContext::isTransitionPlaying() const { return impl_->transitionPlaying; }
void KXActionExecutionContext::runActionsForObject(plat::Object* object)
{
    runActionsForObjectForRequestor(object, nullptr);
}
void KXActionExecutionContext::runActionsForObjectForRequestor(plat::Object* object, plat::Object* requestor)
{
    runActionsForObjectsForRequestorActionEvent({ object }, requestor, KXActionEvent::defaultEvent());
}
void KXActionExecutionContext::runActionsForObjects(const std::vector<plat::Object*>& objects)
{
    runActionsForObjectsForRequestorActionEvent(objects, nullptr, KXActionEvent::defaultEvent());
}
void KXActionExecutionContext::runActionsForObjectsForRequestorActionEvent(
    const std::vector<plat::Object*>& objects, plat::Object* requestor, KXActionEvent* event)
{
    plat::Ref<KXActionExecutionContext> keep(this);
    for (plat::Object* object : objects)
        if (KXActionExecutionManager* manager = actionExecutionManager())
            manager->runActionsForObjectWithEventInContextForRequestor(object, event, this, requestor);
}
void KXActionExecutionContext::stopAllActionsForRequestor(plat::Object*) { }
void KXActionExecutionContext::startSequencerActionForObjectsDelaysForRequestor(
    const std::vector<plat::Object*>&, const std::vector<double>&, plat::Object*)
{
}
void KXActionExecutionContext::cancelIfPresentSequencerActionWithObject(plat::Object*) { }
void KXActionExecutionContext::pauseAutomaticTimer() { }
void KXActionExecutionContext::resumeAutomaticTimer() { }
bool KXActionExecutionContext::isInWebPlayer() const { return false; }
bool KXActionExecutionContext::isInStackTakeaway() const { return false; }
bool KXActionExecutionContext::canRunAction(KXAction* action) { return action && action->canRunInContext(this); }
void KXActionExecutionContext::notifyUserAboutActionRunningFailureIfNeeded(KXAction*) { }
plat::Object* KXActionExecutionContext::currentWindowWithSheet() const { return nullptr; }
bool KXActionExecutionContext::isAnySheetRunning() const { return false; }
void KXActionExecutionContext::displayAlert(KXAlert*, std::function<void(int)> didEnd)
{
    if (didEnd) didEnd(1000);
}
bool KXActionExecutionContext::hasPresentationChanges() const { return false; }
void KXActionExecutionContext::restoreStack() { }
