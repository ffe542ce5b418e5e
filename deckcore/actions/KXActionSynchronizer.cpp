/*
 * Works through a list of actions by moving each from actionsToStart_ to currentlyRunningActions_
 * and out again when its finish notification arrives. runNextAction is the one place that starts
 * actions; it returns when a synchronous action holds the list or when it has to wait, and the
 * finish or the awaited notification calls it again. When both lists are empty,
 * finishRunningActions reports the end to the delegate. Finishes can arrive inside a start or a
 * stop, so state is updated before each outside call and the methods hold a reference to the
 * object.
 */
#include "deckcore/actions/KXActionSynchronizer.h"

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXActionSynchronizer, "KXActionSynchronizer")

namespace {

plat::NotificationCenter& center() { return plat::NotificationCenter::defaultCenter(); }

bool isChangeCardAction(const KXAction* action)
{
    // Looked up by name once and kept, so the class has to be registered before the first call.
    static const plat::Class* changeCard = plat::Class::named("KXChangeCardAction");
    return changeCard && action->isKindOf(*changeCard);
}

} // namespace

plat::Ref<KXActionSynchronizer> KXActionSynchronizer::initWithActions(std::vector<plat::Ref<KXAction>> actions)
{
    auto synchronizer = plat::make<KXActionSynchronizer>();
    synchronizer->actions_ = std::move(actions);
    return synchronizer;
}

// The observer blocks capture a plain pointer to this object, so they must not outlive it.
KXActionSynchronizer::~KXActionSynchronizer() { center().removeObserver(this); }

std::vector<plat::Ref<KXAction>> KXActionSynchronizer::notFinishedActions() const
{
    std::vector<plat::Ref<KXAction>> actions = currentlyRunningActions_;
    actions.insert(actions.end(), actionsToStart_.begin(), actionsToStart_.end());
    return actions;
}

void KXActionSynchronizer::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXActionSynchronizer> keep(this);
    context_ = context;
    // Arms the end report: finishRunningActions does nothing until this is set, and clears it.
    started_ = true;
    actionsToStart_.insert(actionsToStart_.end(), actions_.begin(), actions_.end());
    // Whether an action holds the list is decided once, here: an action that changes its flag
    // while it runs cannot make the list wait for a finish it was not waited for.
    synchronousAtStart_.clear();
    synchronousAtStart_.reserve(actions_.size());
    for (const auto& action : actions_) synchronousAtStart_.push_back(action->isSynchronous());
    // One registration for the finishes of all the actions of the list, sorted out here: a run
    // of many actions does not add and remove one registration per action.
    center().addObserver(
        this, [this](const plat::Notification& n) { someActionDidFinish(n.object()); },
        KXQuorActionDidFinishNotification);
    next_ = 0;
    enumerating_ = true;
    if (actions_.empty()) {
        finishRunningActions(); // nothing to wait for: a list that never ends would hold its queue
        return;
    }
    runNextAction();
}

KXAction* KXActionSynchronizer::nextAction()
{
    if (!enumerating_ || next_ >= actions_.size()) return nullptr;
    // The position moves on before the action starts, so a nested runNextAction takes the
    // following action and not the same one again.
    return actions_[next_++].get();
}

void KXActionSynchronizer::runNextAction()
{
    plat::Ref<KXActionSynchronizer> keep(this); // a finish inside a start may end the holder
    if (!canRunNextAction()) {
        waitForSheet();
        return;
    }
    if (needsToWaitForCardNavigationToFinish()) {
        waitForCardNavigationToFinish();
        return;
    }
    // Starts asynchronous actions in a row and stops after the first synchronous one. With async,
    // async, sync, async, one call starts three, and the fourth waits for the third to finish.
    while (KXAction* action = nextAction()) {
        const bool holds = synchronousAtStart_[next_ - 1]; // the flag its finish is heard with
        plat::Ref<KXAction> running(action);
        auto it = std::find(actionsToStart_.begin(), actionsToStart_.end(), running);
        if (it != actionsToStart_.end()) actionsToStart_.erase(it);
        plat::Ref<KXActionExecutionContext> context = context_.lock();
        if (context && context->canRunAction(action)) {
            // Listed as running before its start, because an action may finish inside
            // startInContext, and the finish of an unlisted action is ignored.
            currentlyRunningActions_.push_back(running);
            action->startInContext(context.get());
            // If the action has already finished inside its start, the nested call has gone on
            // with the list, so there is nothing left to do here.
            if (holds) return;
        } else {
            if (context) context->notifyUserAboutActionRunningFailureIfNeeded(action);
            // A refused action reports no finish, so a list whose last action is refused has to be
            // ended here. A context that has gone counts as a refusal, which lets the list drain.
            if (!isRunning()) finishRunningActions();
        }
    }
}

bool KXActionSynchronizer::canRunNextAction()
{
    plat::Ref<KXActionExecutionContext> context = context_.lock();
    return !context || !context->isAnySheetRunning();
}

void KXActionSynchronizer::waitForSheet()
{
    // One registration per wait: a second call while waiting adds no second observer.
    if (waitingForSheet_) return;
    plat::Ref<KXActionExecutionContext> context = context_.lock();
    sheetWindow_ = context ? context->currentWindowWithSheet() : nullptr;
    waitingForSheet_ = true;
    center().addObserver(
        this, [this](const plat::Notification& n) { sheetDidEnd(n); }, KXWindowDidEndSheetNotification,
        sheetWindow_.get());
}

void KXActionSynchronizer::sheetDidEnd(const plat::Notification&)
{
    plat::Ref<KXActionSynchronizer> keep(this);
    center().removeObserver(this, KXWindowDidEndSheetNotification, sheetWindow_.get());
    sheetWindow_ = nullptr;
    // Cleared before going on, since another sheet may be open by now and waitForSheet returns
    // early while this is set.
    waitingForSheet_ = false;
    runNextAction();
}

bool KXActionSynchronizer::needsToWaitForCardNavigationToFinish()
{
    if (actionsToStart_.empty()) return false;
    // Looks at the front of the list instead of calling nextAction, which would use up the
    // position. While a navigation goes from card 2 to card 3, a change-card action of card 3
    // waits and one of card 2 does not.
    KXAction* first = actionsToStart_.front().get();
    if (!isChangeCardAction(first)) return false;
    plat::Ref<KXActionExecutionContext> context = context_.lock();
    KXActionNavigator* navigation = context ? context->navigationController() : nullptr;
    KXNavigationOperation* operation = navigation ? navigation->currentNavigationOperation() : nullptr;
    if (!operation) return false;
    KXCard* card = first->card();
    return card && card == operation->destinationCard();
}

void KXActionSynchronizer::waitForCardNavigationToFinish()
{
    if (waitedNavigation_) return;
    plat::Ref<KXActionExecutionContext> context = context_.lock();
    KXActionNavigator* navigation = context ? context->navigationController() : nullptr;
    plat::Object* sync = navigation ? navigation->presentationSync() : nullptr;
    if (!sync) return;
    waitedNavigation_ = sync;
    center().addObserver(
        this, [this](const plat::Notification& n) { presentationSyncDidFinishNavigation(n); },
        KXPresentationSyncDidFinishNavigationNotification, sync);
}

void KXActionSynchronizer::presentationSyncDidFinishNavigation(const plat::Notification&)
{
    plat::Ref<KXActionSynchronizer> keep(this);
    center().removeObserver(this, KXPresentationSyncDidFinishNavigationNotification, waitedNavigation_.get());
    waitedNavigation_ = nullptr;
    // Goes through the checks from the start again, so a sheet opened during the navigation is
    // still waited for.
    runNextAction();
}

// Removes whichever waits are pending, so a sheet or navigation that ends later does not wake a
// finished or stopped list.
void KXActionSynchronizer::stopWaiting()
{
    if (waitingForSheet_) {
        center().removeObserver(this, KXWindowDidEndSheetNotification, sheetWindow_.get());
        sheetWindow_ = nullptr;
        waitingForSheet_ = false;
    }
    if (waitedNavigation_) {
        center().removeObserver(this, KXPresentationSyncDidFinishNavigationNotification, waitedNavigation_.get());
        waitedNavigation_ = nullptr;
    }
}

void KXActionSynchronizer::someActionDidFinish(plat::Object* object)
{
    // The observer hears the finish of actions from anywhere, so an object that is not in this
    // list falls through and is ignored.
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].get() == object) {
            if (synchronousAtStart_[i])
                actionDidFinish(actions_[i].get());
            else
                asynchronousActionDidFinish(actions_[i].get());
            return;
        }
}

void KXActionSynchronizer::actionDidFinish(KXAction* action)
{
    plat::Ref<KXActionSynchronizer> keep(this);
    if (!removeActionFromCurrentlyRunningActions(action)) return;
    // This is also true when only asynchronous actions are still running; runNextAction then finds
    // nothing to start, and the last of their finishes ends the list.
    if (isRunning())
        runNextAction();
    else
        finishRunningActions();
}

void KXActionSynchronizer::asynchronousActionDidFinish(KXAction* action)
{
    plat::Ref<KXActionSynchronizer> keep(this);
    if (!removeActionFromCurrentlyRunningActions(action)) return;
    // Starts nothing: the loop went on right after this action's start, so at most the end is due.
    if (!isRunning()) finishRunningActions();
}

bool KXActionSynchronizer::removeActionFromCurrentlyRunningActions(KXAction* action)
{
    // Keeps the action alive for the delegate call after its entry is erased.
    plat::Ref<KXAction> finished(action);
    auto it = std::find(currentlyRunningActions_.begin(), currentlyRunningActions_.end(), finished);
    if (it == currentlyRunningActions_.end()) return false;
    currentlyRunningActions_.erase(it);
    if (delegate_) delegate_->actionSynchronizerDidFinishAction(this, action);
    return true;
}

void KXActionSynchronizer::finishRunningActions()
{
    if (!started_) return;
    // Cleared first, so the end is reported once. When the last action finishes inside stop, this
    // method is reached from that finish and again from stop, and the second call returns above.
    started_ = false;
    center().removeObserver(this, KXQuorActionDidFinishNotification);
    stopWaiting();
    enumerating_ = false;
    // The delegate usually lets go of the synchronizer here: every way in holds a reference
    // until it returns.
    if (delegate_) delegate_->actionSynchronizerDidFinishPerformActions(this);
}

void KXActionSynchronizer::stop(plat::Object*)
{
    plat::Ref<KXActionSynchronizer> keep(this);
    enumerating_ = false;
    // Emptied before the actions are stopped, so a finish reported during the stop finds nothing
    // more to start.
    actionsToStart_.clear();
    stopWaiting();
    // A copy, because an action that finishes inside its stop is erased from the member list
    // during the loop.
    const std::vector<plat::Ref<KXAction>> running = currentlyRunningActions_;
    // An action that cannot be stopped runs on, and the list ends with its finish.
    for (const auto& action : running)
        if (action->canBeStopped()) action->stop(this);
    // Nothing ran (the list waited for a sheet or a navigation): nothing will report, so the
    // end is reported now.
    if (currentlyRunningActions_.empty()) finishRunningActions();
}
