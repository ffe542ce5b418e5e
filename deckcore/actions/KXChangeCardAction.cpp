#include "deckcore/actions/KXChangeCardAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cstdio>

QUOR_DEFINE_CLASS(KXChangeCardAction, "KXChangeCardAction", [](plat::Class& c) {
    c.property("transition", &KXChangeCardAction::transition, &KXChangeCardAction::setTransition);
})

namespace {

// The change-card actions navigating, in every document (main thread only).
int navigating = 0;

} // namespace

int KXChangeCardAction::navigatingCount() { return navigating; }

KXChangeCardAction::~KXChangeCardAction()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // An action let go while navigating gives its place back, so later actions can run.
    if (countRaised_) --navigating;
}

plat::Ref<KXNavigationOperation> KXChangeCardAction::createNavigationOperation()
{
    plat::Exception::raise(plat::InvalidArgumentException,
        plat::format("-[%@ createNavigationOperation]: unrecognized selector sent to instance", { className() }));
    return nullptr;
}

// MARK: The transition

KXTransition* KXChangeCardAction::transition() const
{
    if (!transition_) transition_ = plat::make<KXTransition>();
    return transition_.get();
}

void KXChangeCardAction::setTransition(KXTransition* transition)
{
    if (transition == transition_.get()) return;
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Transition"));
        undo->registerUndo(this, [this, old = transition_] { setTransition(old.get()); });
    }
    // Editors hear of the change through the transition's attribute once transitions announce
    // theirs.
    transition_ = transition;
}

std::vector<std::string> KXChangeCardAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = super::keysForExtraStoringWithCodingContext(context);
    keys.push_back("transition");
    return keys;
}

std::string KXChangeCardAction::cantChangeCardAlertTitle() const { return KXAlertsText("Cannot go to specified card"); }
std::string KXChangeCardAction::cantChangeCardAlertMessage() const
{
    return KXAlertsText("This card has been deleted.");
}

KXAlert* KXChangeCardAction::alert()
{
    if (!alert_) {
        alert_ = plat::make<KXAlert>();
        alert_->setMessageText(cantChangeCardAlertTitle());
        alert_->setInformativeText(cantChangeCardAlertMessage());
    }
    return alert_.get();
}

bool KXChangeCardAction::canRunInContext(KXActionExecutionContext* context)
{
    return navigating == 0 && super::canRunInContext(context);
}

bool KXChangeCardAction::isInOwnStack(KXActionExecutionContext* context)
{
    KXStackDocument* document = context ? context->document() : nullptr;
    KXStack* stack = document ? document->existingStack() : nullptr;
    return stack && stack == this->stack();
}

void KXChangeCardAction::startInContext(KXActionExecutionContext* context)
{
    context_ = context;
    if (canGoToQuorDestinationCard()) {
        KXCursor::clearCursor();
        const uint64_t generation = ++navigateGeneration_;
        pendingNavigate_ = generation;
        plat::Ref<KXChangeCardAction> self(this);
        plat::Ref<KXActionExecutionContext> held(context);
        plat::RunLoop::current()->performBlock([self, held, generation] {
            if (self->pendingNavigate_ != generation) return;
            self->pendingNavigate_ = 0;
            self->setAndPerformNavigationOperationInContext(held.get());
        });
        return;
    }
    context_ = nullptr;
    showAlertAndFinish(context, alert());
}

void KXChangeCardAction::showAlertAndFinish(KXActionExecutionContext* context, KXAlert* shown)
{
    plat::Ref<KXChangeCardAction> self(this);
    context->displayAlert(shown, [self](int) { self->finish(); });
}

void KXChangeCardAction::stop(plat::Object*)
{
    // While navigating the action cannot be stopped: its end comes with the operation's, and a
    // finish now would be followed by that one.
    if (isRunning_) return;
    // Stopped between the start and its deferred navigate: the navigate must not follow the
    // finish this stop reports.
    pendingNavigate_ = 0;
    finish();
}

void KXChangeCardAction::finish()
{
    context_ = nullptr;
    notifyDidFinish();
}

void KXChangeCardAction::setAndPerformNavigationOperationInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXChangeCardAction> keep(this);
    KXStackDocument* document = this->document();
    KXActionNavigator* navigator = context ? context->navigationController() : nullptr;
    if (navigator && !navigator->runsActionsAroundCardChanges()) navigator = nullptr;
    if (!document || !document->playerCardView() || !navigator) {
        // Nothing shows a card to leave, or nothing plays the change: the action ends here
        // rather than hold its queue for ever.
        std::fprintf(stderr, "%s: no player to change the card in\n", className().c_str());
        finish();
        return;
    }
    isRunning_ = true;
    countRaised_ = true;
    if (navigating++ > 0) {
        // Another change-card action navigates already.
        stopCurrentNavigationOperation();
        return;
    }
    navigationOperation_ = createNavigationOperation();
    if (!navigationOperation_) {
        // Nowhere to go (forward with nothing ahead, another card with no card named).
        stopCurrentNavigationOperation();
        return;
    }
    plat::Ref<KXNavigationOperation> operation = navigationOperation_;
    operation->setSourceCard(card());
    plat::Dictionary info;
    info.set(KXNavigationOperationActionKey, plat::Value(plat::Ref<plat::Object>(this)));
    operation->setUserInfo(std::move(info));
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification& notification) {
            if (auto* changed = plat::objectCast<KXNavigationOperation>(notification.object()))
                navigationOperationStageDidChange(changed);
        },
        KXNavigationOperationStageDidChangeNotification, operation.get());
    willStartNavigationOperation(operation.get());
    if (!navigator->canPerformNavigationOperation(operation.get())) {
        forgetNavigationOperation();
        stopCurrentNavigationOperation();
        return;
    }
    if (!navigator->startNavigationOperation(operation.get()) && navigationOperation_ == operation) {
        // Dropped unstarted (another operation runs): it would never report its end.
        forgetNavigationOperation();
        stopCurrentNavigationOperation();
    }
}

void KXChangeCardAction::navigationOperationStageDidChange(KXNavigationOperation* operation)
{
    if (operation != navigationOperation_.get()) return;
    const int stage = operation->stage();
    if (stage != 13 && stage != 14) return;
    plat::Ref<KXChangeCardAction> keep(this);
    willConcludeNavigationOperation(operation);
    forgetNavigationOperation();
    stopCurrentNavigationOperation();
}

void KXChangeCardAction::forgetNavigationOperation()
{
    if (navigationOperation_)
        plat::NotificationCenter::defaultCenter().removeObserver(
            this, "KXNavigationOperationStageDidChangeNotification", navigationOperation_.get());
    navigationOperation_ = nullptr;
}

void KXChangeCardAction::stopCurrentNavigationOperation()
{
    // The count goes down before the finish is told, so that what runs next can navigate.
    isRunning_ = false;
    if (countRaised_) {
        countRaised_ = false;
        --navigating;
    }
    finish();
}
