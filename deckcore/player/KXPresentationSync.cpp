/*
 * Runs what has to happen when cards and stacks are left and arrived at: leave actions, automatic
 * timers, primary setup, and the stopping of sounds, playback and animations. The data source is
 * asked afresh for the context, manager, stack and card, so the answers change as navigation
 * proceeds. Leave actions run through the action manager, which reports their end to this object
 * as requestor. Flags record what is still awaited, first the card and then the stack, and once
 * both are done the delegate or the closing callback is told. willGoToCard_ must be set before a
 * navigation is requested, or no leave actions start.
 */
#include "deckcore/player/KXPresentationSync.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTestingFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

QUOR_DEFINE_CLASS(
    KXPresentationSync, "KXPresentationSync", [](plat::Class& c) { c.adopt(KXActionExecutionRequestor::protocol()); })

KXActionExecutionContext* KXPresentationSync::context() const
{
    // The data source takes a non-const sync, hence the cast in these const getters. Each gives
    // null without a data source, so callers must test the result.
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

namespace {

// The manager of the document the stack belongs to: the stack left may be another document's
// than the one the sync serves now.
KXActionExecutionManager* managerOfStack(KXStack* stack)
{
    // Null when the stack is null or its support is not a KXDocument; callers then fall back to
    // the manager the data source gives.
    auto* document = stack ? dynamic_cast<KXDocument*>(stack->support()) : nullptr;
    return document ? document->actionExecutionManager() : nullptr;
}

} // namespace

// MARK: Navigation

void KXPresentationSync::runLeaveActionsForObject(plat::Object* object)
{
    // With a manager, the end of the actions comes back through the requestor callback. Without
    // one, that callback is called directly, so a waiting navigation or close still moves on.
    if (KXActionExecutionManager* manager = this->manager()) {
        manager->runActionsForObjectWithEventInContextForRequestor(object, KXActionEvent::leave(), context(), this);
        return;
    }
    // Nothing runs actions: they ended at once.
    actionsForObjectDidFinishForEventInActionExecutionManager(object, KXActionEvent::leave(), nullptr);
}

void KXPresentationSync::runCardLeaveActions()
{
    // The delegate or the closing callback can run inside this call and drop the last other
    // reference to the sync.
    plat::Ref<KXPresentationSync> keep(this);
    // With no card the null object passed on equals the null currentCard() in the callback, so it
    // passes the same test as a real card.
    if (KXCard* card = currentCard())
        runLeaveActionsForObject(card);
    else
        // No card shown: there is nothing to leave, which counts as its leave actions ended.
        actionsForObjectDidFinishForEventInActionExecutionManager(nullptr, KXActionEvent::leave(), manager());
}

void KXPresentationSync::requestNavigationOperation()
{
    // Clearing ready_ allows one new readiness report for this request.
    performing_ = true;
    ready_ = false;
    if (!willGoToCard_ || !dataSource_) return;
    // Must be set before the actions run: they can end inside the call, as they do without a
    // manager, and an end that arrives while leaving_ is false is ignored.
    leaving_ = true;
    runCardLeaveActions();
}

// Advances the wait by one step for each leave end. With both flags set, the card's end clears
// willGoToCard_ and queues the stack's run, and the check on both flags returns. The stack's end
// then clears willGoToStack_, and the final report goes out. With only willGoToCard_ set, the
// card's end alone leads to that report.
void KXPresentationSync::actionsForObjectDidFinishForEventInActionExecutionManager(
    plat::Object* object, KXActionEvent* event, KXActionExecutionManager*)
{
    if (!event || event->eventType() != kKXLeaveActionEventType || !dataSource_) return;
    // Leave actions that end while nobody waits for them (a stray run, or after a closing was
    // let through) tell nobody anything.
    if (!leaving_) return;
    plat::Ref<KXPresentationSync> keep(this);
    KXStack* stack = currentStack();
    if (willGoToCard_ && object == currentCard()) {
        if (delegate_) delegate_->readyToPerformGoToCard(this);
        willGoToCard_ = false;
        if (willGoToStack_)
            // The stack's leave actions run on the next pass, once the card's have let go.
            plat::RunLoop::current()->performBlock([keep] {
                // Things can change before the next pass: forceCloseDocument clears
                // willGoToStack_, and a close during a navigation clears leaving_. Either one
                // makes this block do nothing. The captured reference keeps the sync alive until
                // then.
                if (!keep->dataSource_ || !keep->willGoToStack_ || !keep->leaving_) return;
                if (KXStack* stack = keep->currentStack())
                    keep->runLeaveActionsForObject(stack);
                else
                    keep->actionsForObjectDidFinishForEventInActionExecutionManager(
                        nullptr, KXActionEvent::leave(), keep->manager());
            });
    } else if (willGoToStack_ && !willGoToCard_ && object == stack) {
        // Reached only once the card's flag is cleared, so the stack's end cannot count before the
        // card's. A null object matches a null stack here too.
        if (delegate_) delegate_->readyToPerformGoToStack(this);
        willGoToStack_ = false;
    }
    if (willGoToCard_ || willGoToStack_) return;
    if (documentIsClosing_) {
        // The callback is moved out and the state reset before it is called, because it may start
        // another close, which would be dropped while documentIsClosing_ is set. The explicit null
        // is needed since a moved-from std::function has an unspecified value.
        std::function<void()> readyToClose = std::move(readyToClose_);
        readyToClose_ = nullptr;
        documentIsClosing_ = false;
        // Let through: a close the user then refuses must run the leave actions again.
        leaving_ = false;
        if (readyToClose) readyToClose();
        return;
    }
    // ready_ limits the report to one per request. Both flags are updated before the delegate is
    // called, so it can request the next navigation from inside the call.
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
        // Paired with the resume in didArriveCard, or in resumeAfterCancel when the card is not
        // left after all.
        timers->pauseAutomaticTimer();
        timers->stopAllAutomaticActionTimersForCard(card);
    }
    if (KXActionExecutionContext* context = this->context()) context->removeAllTemporaryPlayableObject();
}

void KXPresentationSync::stopPlayableChildrenOfCard(KXCard* card)
{
    if (!card) return;
    for (const auto& child : card->quorChildren())
        if (auto* playable = plat::query<KXPlayableObjectAttributes>(child.get())) playable->quorStop();
}

void KXPresentationSync::didLeaveCard(KXCard* card)
{
    if (!card) return;
    plat::Ref<KXCard> keep(card);
    // Playback and animations stop before the temporary objects are removed, so neither is still
    // running on an object being taken away.
    stopPlayableChildrenOfCard(card);
    card->animationController()->stopAllPlayingAnimations();
    if (auto* stack = plat::objectCast<KXStack>(card->stack())) stack->removeAllTemporaryObjectsForCard(card);
    card->animationController()->removeAllTemporaryButAnimationsObjects();
}

void KXPresentationSync::willArriveCard(KXCard* card)
{
    if (!card) return;
    plat::Ref<KXCard> keep(card);
    card->cardPresentationWillStart();
    performPrimaryActionsSetupForCard(card);
    performPrimaryNodesSetupForCard(card);
    KXAutomaticTimerActionsExecutionManager* timers = this->timers();
    // Timers already running for a card are left alone, so a repeated arrival does not start them
    // twice. Setup comes before this test and is done either way.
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
    // The card and its direct children keep their queues, so actions begun on arrival go on. For a
    // card with three children the list holds four objects; a queue of another object, such as one
    // on the card just left, stops.
    std::vector<plat::Object*> kept { card };
    for (const auto& child : card->quorChildren()) kept.push_back(child.get());
    manager->stopAllActionQueuesExceptForObjects(kept);
}

void KXPresentationSync::willLeaveStack(KXStack* stack)
{
    KXActionExecutionManager* manager = stack ? managerOfStack(stack) : this->manager();
    if (!manager) manager = this->manager();
    if (manager) manager->automaticTimerManager()->stopAllAutomaticActionTimers();
    // The quiz answers given in the stack go to its results file.
    if (auto* answers = plat::query<KXTestingFunctions>(stack)) answers->storeTestingInformation();
}

void KXPresentationSync::didLeaveStack(KXStack* stack, KXActionExecutionManager* manager)
{
    // The manager handed in comes first, then the one of the stack's own document. The data
    // source's is the last resort, as it may already belong to the stack arrived at.
    if (!manager) manager = managerOfStack(stack);
    if (!manager) manager = this->manager();
    if (manager) manager->stopAllActionQueuesForStack(stack);
}

void KXPresentationSync::willArriveStack(KXStack* stack)
{
    // The running test is made once for both events, since starting the arrive timers may already
    // turn it true and would then block the click timers.
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers();
        timers && !timers->isAutomaticTimerActionsForStackRunning()) {
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack, context(), KXActionEvent::arrive());
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack, context(), KXActionEvent::click());
    }
    // Works on the data source's current stack, not on the argument, so the data source must
    // already answer with the arriving stack.
    performPrimaryActionsSetupForStack();
}

void KXPresentationSync::didArriveStack(KXStack* stack)
{
    // The end of these actions is reported to this object as well, but the callback drops events
    // other than leave.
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
    plat::Ref<KXPresentationSync> keep(this);
    plat::Ref<KXStack> stack(currentStack());
    plat::Ref<KXCard> card(currentCard());
    KXAutomaticTimerActionsExecutionManager* timers = this->timers();
    if (timers && stack && !timers->isAutomaticTimerActionsForStackRunning()) {
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack.get(), context(), KXActionEvent::arrive());
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(stack.get(), context(), KXActionEvent::click());
    }
    performPrimaryActionsSetupForStack();
    // Goes to every card of the stack, not just the one shown. willArriveCard makes the same call
    // on each arrival, so a card can receive it more than once.
    if (stack)
        for (const auto& child : stack->quorChildren())
            if (auto* each = plat::objectCast<KXCard>(child.get())) each->cardPresentationWillStart();
    if (timers && card && !timers->isAutomaticTimerActionsForCardRunning()) {
        timers->runAutomaticActionTimersForCardWithContextActionEvent(card.get(), context(), KXActionEvent::arrive());
        timers->runAutomaticActionTimersForCardWithContextActionEvent(card.get(), context(), KXActionEvent::click());
    }
    if (card) {
        performPrimaryActionsSetupForCard(card.get());
        performPrimaryNodesSetupForCard(card.get());
    }
}

void KXPresentationSync::endPresentation()
{
    plat::Ref<KXPresentationSync> keep(this);
    // Queues stop before the sounds, so no queued action can start a sound after the silence.
    if (KXActionExecutionManager* manager = this->manager()) manager->stopAllActionQueues();
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopAllSounds();
    if (KXAutomaticTimerActionsExecutionManager* timers = this->timers())
        timers->stopAllAutomaticActionTimersForAllCards();
    if (!dataSource_) return;
    stopPlayableChildrenOfCard(currentCard());
    if (KXCard* card = currentCard()) card->animationController()->stopAllPlayingAnimations();
    if (KXActionExecutionContext* context = this->context()) context->removeKeyMappings();
    // Shares the path of leaving a stack, which also stores the quiz answers.
    willLeaveStack(currentStack());
}

// MARK: Primary setup

void KXPresentationSync::performPrimaryNodesSetupForCard(KXCard* card)
{
    if (!card) return;
    for (const auto& child : card->quorChildren())
        if (auto* setup = plat::query<KXNodePrimarySetup>(child.get())) setup->performPrimarySetupOnCard(card);
}

void KXPresentationSync::performPrimaryActionsSetupForActor(KXActor* actor)
{
    // A null actor is accepted, so callers pass the result of a query straight in.
    if (!actor || !dataSource_) return;
    // The actions receive the data source's current card, even when the actor belongs to a card
    // passed by the caller. The two agree only if the data source already reports the arriving
    // card.
    KXCard* card = currentCard();
    for (const auto& action : actor->quorActions())
        action->performPrimarySetupOnCardActionExecutionContext(card, context());
}

void KXPresentationSync::performPrimaryActionsSetupForCard(KXCard* card)
{
    if (!card && dataSource_) card = currentCard();
    if (!card) return;
    // Iterates over a copy, so the loop stays valid if an action's setup changes the card's
    // children.
    const auto children = card->quorChildren();
    for (const auto& child : children) performPrimaryActionsSetupForActor(plat::query<KXActor>(child.get()));
    performPrimaryActionsSetupForActor(plat::query<KXActor>(card));
}

void KXPresentationSync::performPrimaryActionsSetupForStack()
{
    if (dataSource_) performPrimaryActionsSetupForActor(plat::query<KXActor>(currentStack()));
}

// MARK: Closing

void KXPresentationSync::documentWillCloseWithDelegate(std::function<void()> readyToClose)
{
    // While one close is waiting, a second request is dropped together with its callback.
    if (documentIsClosing_) return;
    plat::Ref<KXPresentationSync> keep(this);
    if (leaving_ || !dataSource_) {
        // Leave actions of an interrupted navigation run already (or nothing can run any): the
        // document does not wait for them.
        leaving_ = false;
        if (readyToClose) readyToClose();
        return;
    }
    documentIsClosing_ = true;
    readyToClose_ = std::move(readyToClose);
    // Both halves are awaited, even with no card or stack. The stack's half is queued on the run
    // loop, so on this path the callback comes on a later pass, whereas the branch above calls it
    // before returning.
    willGoToCard_ = willGoToStack_ = true;
    leaving_ = true;
    runCardLeaveActions();
}

void KXPresentationSync::forceCloseDocument()
{
    plat::Ref<KXPresentationSync> keep(this);
    // Cleared before the queues stop: if stopping them reports a leave end, nothing is left to
    // wait for and a pending close goes through.
    willGoToCard_ = willGoToStack_ = false;
    if (KXActionExecutionManager* manager = this->manager()) manager->stopAllActionQueues();
}

// MARK: Replacing and cancelling

void KXPresentationSync::stopLeaveActions()
{
    plat::Ref<KXPresentationSync> keep(this);
    // Unlike forceCloseDocument this leaves the awaited flags set, so a leave end reported by the
    // stop still passes through the card and stack steps.
    if (KXActionExecutionManager* manager = this->manager()) manager->stopAllActionQueues();
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopAllSounds();
}

void KXPresentationSync::resumeAfterCancel(KXCard* card)
{
    plat::Ref<KXPresentationSync> keep(this);
    KXAutomaticTimerActionsExecutionManager* timers = this->timers();
    if (!timers) return;
    timers->resumeAutomaticTimer();
    // If the card's timers are still running, the resume is enough. Otherwise willLeaveCard has
    // stopped them and they are started again below.
    if (!card || timers->isAutomaticTimerActionsForCardRunning()) return;
    plat::Ref<KXCard> held(card);
    KXActionExecutionContext* context = this->context();
    // The objects' timers, as arriving starts them (default event), without the card's own
    // arrive-event timer.
    for (const auto& child : card->quorChildren()) {
        auto* object = plat::objectCast<KXUserObject>(child.get());
        KXActor* actor = object ? object->actor() : nullptr;
        KXAutomaticTimer* settings
            = actor ? actor->automaticTimerForActionEvent(KXActionEvent::defaultEvent()) : nullptr;
        if (!settings || !settings->runActionsAutomatically()) continue;
        auto* attributes = plat::query<KXCardObjectAttributes>(child.get());
        if (attributes && attributes->isHiddenInPlayer()) continue;
        // The whole configured delay is passed, not what remained of it: an object set to 5 that
        // had already waited 3 waits 5 again.
        timers->startAutomaticTimerActionsForObjectWithContextDelayActionEvent(
            child.get(), context, settings->delayBeforeRunActionsAutomatically(), KXActionEvent::defaultEvent());
    }
    timers->runAutomaticActionTimersForCardWithContextActionEvent(card, context, KXActionEvent::click());
}
