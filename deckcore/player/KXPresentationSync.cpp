#include "deckcore/player/KXPresentationSync.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

QUOR_DEFINE_CLASS(
    KXPresentationSync, "KXPresentationSync", [](plat::Class& c) { c.adopt(KXActionExecutionRequestor::protocol()); })

KXActionExecutionContext* KXPresentationSync::context() const
{
    auto* self = const_cast<KXPresentationSync*>(this);
    return dataSource_ ? dataSource_->actionExecutionContextForPresentationSync(self) : nullptr;
}

KXActionExecutionManager* KXPresentationSync::manager() const
{
    auto* self = const_cast<KXPresentationSync*>(this);
    return dataSource_ ? dataSource_->actionExecutionManagerForPresentationSync(self) : nullptr;
}

KXStack* KXPresentationSync::currentStack() const
{
    auto* self = const_cast<KXPresentationSync*>(this);
    return dataSource_ ? dataSource_->currentStackForPresentationSync(self) : nullptr;
}

KXCard* KXPresentationSync::currentCard() const
{
    auto* self = const_cast<KXPresentationSync*>(this);
    return dataSource_ ? dataSource_->currentCardForPresentationSync(self) : nullptr;
}

KXAutomaticTimerActionsExecutionManager* KXPresentationSync::timers() const
{
    KXActionExecutionManager* manager = this->manager();
    return manager ? manager->automaticTimerManager() : nullptr;
}

// MARK: Navigation

void KXPresentationSync::runLeaveActionsForObject(plat::Object* object)
{
    if (KXActionExecutionManager* manager = this->manager()) {
        manager->runActionsForObjectWithEventInContextForRequestor(object, KXActionEvent::leave(), context(), this);
        return;
    }
    // Nothing runs actions: they ended at once.
    actionsForObjectDidFinishForEventInActionExecutionManager(object, KXActionEvent::leave(), nullptr);
}

void KXPresentationSync::requestNavigationOperation()
{
    performing_ = true;
    ready_ = false;
    if (!willGoToCard_ || !dataSource_) return;
    leaving_ = true;
    plat::Ref<KXPresentationSync> keep(this);
    if (KXCard* card = currentCard())
        runLeaveActionsForObject(card);
    else
        actionsForObjectDidFinishForEventInActionExecutionManager(nullptr, KXActionEvent::leave(), manager());
}

void KXPresentationSync::actionsForObjectDidFinishForEventInActionExecutionManager(
    plat::Object* object, KXActionEvent* event, KXActionExecutionManager*)
{
    if (!event || event->eventType() != kKXLeaveActionEventType || !dataSource_) return;
    plat::Ref<KXPresentationSync> keep(this);
    if (willGoToCard_ && object == currentCard()) {
        willGoToCard_ = false;
        if (willGoToStack_)
            // The stack's leave actions run on the next pass, once the card's have let go.
            plat::RunLoop::current()->performBlock([keep] {
                if (keep->dataSource_ && keep->willGoToStack_) {
                    if (KXStack* stack = keep->currentStack())
                        keep->runLeaveActionsForObject(stack);
                    else
                        keep->willGoToStack_ = false;
                }
            });
    } else if (object && object == currentStack()) {
        willGoToStack_ = false;
    } else if (!object) {
        willGoToCard_ = false;
    }
    if (willGoToCard_ || willGoToStack_) return;
    if (!ready_) {
        leaving_ = false;
        ready_ = true;
        if (delegate_) delegate_->readyToPerformNavigationOperation(this);
    }
}

void KXPresentationSync::prepareForUserInitiatedNavigationOperation()
{
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopAllSounds();
}

// MARK: Card and stack notices

void KXPresentationSync::willLeaveCard(KXCard* card)
{
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers()) {
        timers->pauseAutomaticTimer();
        timers->stopAllAutomaticActionTimersForCard(card);
    }
}

void KXPresentationSync::didLeaveCard(KXCard*)
{
    // The card's playable objects, animations and temporary objects come with the player.
}

void KXPresentationSync::willArriveCard(KXCard* card)
{
    performPrimaryActionsSetupForCard(card);
    KXAutomaticTimerActionsExecutionManager* timers = this->timers();
    if (!timers || timers->isAutomaticTimerActionsForCardRunning()) return;
    timers->runAutomaticActionTimersForCardWithContextActionEvent(card, context(), KXActionEvent::arrive());
    timers->runAutomaticActionTimersForCardWithContextActionEvent(card, context(), KXActionEvent::click());
}

void KXPresentationSync::didArriveCard(KXCard*)
{
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers()) timers->resumeAutomaticTimer();
}

void KXPresentationSync::didFinishArrivingCard(KXCard* card)
{
    KXActionExecutionManager* manager = this->manager();
    if (!manager || !card) return;
    std::vector<plat::Object*> kept { card };
    for (const auto& child : card->quorChildren()) kept.push_back(child.get());
    manager->stopAllActionQueuesExceptForObjects(kept);
}

void KXPresentationSync::willLeaveStack(KXStack*)
{
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers()) timers->stopAllAutomaticActionTimers();
}

void KXPresentationSync::didLeaveStack(KXStack* stack)
{
    if (KXActionExecutionManager* manager = this->manager()) manager->stopAllActionQueuesForStack(stack);
}

void KXPresentationSync::willArriveStack(KXStack* stack)
{
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers();
        timers && !timers->isAutomaticTimerActionsForStackRunning()) {
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack, context(), KXActionEvent::arrive());
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack, context(), KXActionEvent::click());
    }
    performPrimaryActionsSetupForStack();
}

void KXPresentationSync::didArriveStack(KXStack* stack)
{
    if (KXActionExecutionManager* manager = this->manager())
        manager->runActionsForObjectWithEventInContextForRequestor(
            stack, KXActionEvent::defaultEvent(), context(), this);
}

void KXPresentationSync::didFinishNavigation()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXPresentationSyncDidFinishNavigationNotification, this);
}

// MARK: Presentation

void KXPresentationSync::runAutomaticTimersAndArrivingActions()
{
    if (!dataSource_) return;
    KXStack* stack = currentStack();
    KXCard* card = currentCard();
    KXAutomaticTimerActionsExecutionManager* timers = this->timers();
    if (timers && stack && !timers->isAutomaticTimerActionsForStackRunning()) {
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack, context(), KXActionEvent::arrive());
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack, context(), KXActionEvent::click());
    }
    performPrimaryActionsSetupForStack();
    if (timers && card && !timers->isAutomaticTimerActionsForCardRunning()) {
        timers->runAutomaticActionTimersForCardWithContextActionEvent(card, context(), KXActionEvent::arrive());
        timers->runAutomaticActionTimersForCardWithContextActionEvent(card, context(), KXActionEvent::click());
    }
    if (card) performPrimaryActionsSetupForCard(card);
}

void KXPresentationSync::endPresentation()
{
    plat::Ref<KXPresentationSync> keep(this);
    if (KXActionExecutionManager* manager = this->manager()) manager->stopAllActionQueues();
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopAllSounds();
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers())
        timers->stopAllAutomaticActionTimersForAllCards();
    if (dataSource_) willLeaveStack(currentStack());
}

// MARK: Primary setup

void KXPresentationSync::performPrimaryActionsSetupForActor(KXActor* actor)
{
    if (!actor || !dataSource_) return;
    KXCard* card = currentCard();
    for (const auto& action : actor->quorActions())
        action->performPrimarySetupOnCardActionExecutionContext(card, context());
}

void KXPresentationSync::performPrimaryActionsSetupForCard(KXCard* card)
{
    if (!card && dataSource_) card = currentCard();
    if (!card) return;
    const auto children = card->quorChildren();
    for (const auto& child : children) performPrimaryActionsSetupForActor(plat::query<KXActor>(child.get()));
    performPrimaryActionsSetupForActor(plat::query<KXActor>(card));
}

void KXPresentationSync::performPrimaryActionsSetupForStack()
{
    if (dataSource_) performPrimaryActionsSetupForActor(plat::query<KXActor>(currentStack()));
}

// First cut of the closing and cancel paths: the document closes at once.
void KXPresentationSync::documentWillCloseWithDelegate(std::function<void()> readyToClose)
{
    if (readyToClose) readyToClose();
}

void KXPresentationSync::forceCloseDocument() { willGoToCard_ = willGoToStack_ = false; }

bool KXPresentationSync::isDocumentClosing() const { return false; }

void KXPresentationSync::stopLeaveActions() { }

void KXPresentationSync::resumeAfterCancel(KXCard*) { }
