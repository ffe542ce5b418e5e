/*
 * Carries out a card change as an action that ends later than it starts. Starting checks the
 * destination and defers the navigation to the run loop; the deferred step builds an operation,
 * watches its stages and finishes the action when an ending stage is reported. A count shared by
 * all actions of this kind lets one navigate at a time, and whoever raises it must lower it once,
 * through stopCurrentNavigationOperation or the destructor. Subclasses supply the operation. The
 * action also owns its transition, whose replacement is undoable and announced, and writes it to
 * XML and web export.
 */
#include "deckcore/actions/KXChangeCardAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

QUOR_DEFINE_PROTOCOL(KXTransitionAttribute, "KXTransitionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXChangeCardActionAttributes, "KXChangeCardActionAttributes", &KXTransitionAttribute::protocol())

QUOR_DEFINE_CLASS(KXChangeCardAction, "KXChangeCardAction", [](plat::Class& c) {
    c.adopt(KXChangeCardActionAttributes::protocol());
    c.property("transition", &KXChangeCardAction::transition, &KXChangeCardAction::setTransition);
})

namespace {

// The change-card actions navigating, in every document (main thread only).
int navigating = 0;

} // namespace

int KXChangeCardAction::navigatingCount() { return navigating; }

KXChangeCardAction::~KXChangeCardAction()
{
    // The stage observer captures a bare pointer to this action, so it must not outlive it.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // The transition may live on elsewhere, for instance in an undo step, and must not keep a
    // pointer to a dead delegate. If another action has become its delegate, that link is left
    // alone.
    if (transition_ && transition_->delegate() == this) transition_->setDelegate(nullptr);
    // An action let go while navigating gives its place back, so later actions can run.
    if (countRaised_) --navigating;
}

plat::Ref<KXNavigationOperation> KXChangeCardAction::createNavigationOperation()
{
    // Subclasses must override this. An override may return null for nowhere to go, which ends the
    // action quietly.
    plat::Exception::raise(plat::InvalidArgumentException,
        plat::format("-[%@ createNavigationOperation]: unrecognized selector sent to instance", { className() }));
    return nullptr;
}

// MARK: The transition

KXTransition* KXChangeCardAction::transition() const
{
    // Made on first read, without undo step or change notice, because a default is no edit.
    // Callers rely on the result never being null: even after setTransition(nullptr) the next read
    // makes a fresh one.
    if (!transition_) {
        transition_ = plat::make<KXTransition>();
        transition_->setDelegate(const_cast<KXChangeCardAction*>(this));
    }
    return transition_.get();
}

void KXChangeCardAction::setTransition(KXTransition* transition)
{
    // Setting the same object again leaves no undo step and sends no notices.
    if (transition == transition_.get()) return;
    plat::Ref<KXChangeCardAction> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Transition"));
        // Must be registered before the member changes, as it captures the old transition. Undoing
        // calls this setter again, which registers the opposite step and so provides redo. The old
        // value may be null if no transition was ever read.
        undo->registerUndo(this, [keep, old = transition_] { keep->setTransition(old.get()); });
    }
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXTransitionAttribute::protocol(), this);
    // The old transition is detached before the new one is attached, so only the current one
    // reports to this action. Both happen between the will-change and did-change notices.
    if (transition_ && transition_->delegate() == this) transition_->setDelegate(nullptr);
    transition_ = transition;
    if (transition_) transition_->setDelegate(this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &KXTransitionAttribute::protocol(), this);
}

KXAttributeNotificationCenter* KXChangeCardAction::attributeNotificationCenterForTransition(KXTransition*)
{
    return KXAttributeNotificationCenter::defaultCenter();
}

plat::Object* KXChangeCardAction::queryQuorInterface(const plat::Protocol& protocol)
{
    // An editor of the action's transition edits the action's own transition object.
    if (protocol.conformsTo(KXTransitionAttributes::protocol())) return transition();
    return super::queryQuorInterface(protocol);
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
    // The texts are asked for once, when the alert is made; a title or message that a subclass
    // changes later is not picked up.
    if (!alert_) {
        alert_ = plat::make<KXAlert>();
        alert_->setMessageText(cantChangeCardAlertTitle());
        alert_->setInformativeText(cantChangeCardAlertMessage());
    }
    return alert_.get();
}

bool KXChangeCardAction::canRunInContext(KXActionExecutionContext* context)
{
    // The count spans all documents, so a change under way in one keeps actions in the others from
    // starting. It is tested again when the deferred navigation runs, since another action may
    // have begun by then.
    return navigating == 0 && super::canRunInContext(context);
}

bool KXChangeCardAction::isInOwnStack(KXActionExecutionContext* context)
{
    KXStackDocument* document = context ? context->document() : nullptr;
    KXStack* stack = document ? document->existingStack() : nullptr;
    // The first test keeps two missing stacks from comparing equal.
    return stack && stack == this->stack();
}

void KXChangeCardAction::startInContext(KXActionExecutionContext* context)
{
    context_ = context;
    if (canGoToQuorDestinationCard()) {
        KXCursor::clearCursor();
        // Tells apart blocks left over from earlier starts. Start sets pending to 1, a stop sets
        // it to 0, a second start sets it to 2: the first block finds 2 instead of 1 and returns,
        // and only the second navigates.
        const uint64_t generation = ++navigateGeneration_;
        pendingNavigate_ = generation;
        // The block holds the action and the context, as either may be let go before the run loop
        // gets to it.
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
    // The action finishes only when the alert calls back, whichever button was chosen. The context
    // must not be null on this path.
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
    // Cleared before the notice: a listener that starts the action again sets a new context, which
    // clearing afterwards would wipe out.
    context_ = nullptr;
    notifyDidFinish();
}

void KXChangeCardAction::setAndPerformNavigationOperationInContext(KXActionExecutionContext* context)
{
    // Finishing may release the last outside reference while this method is still running.
    plat::Ref<KXChangeCardAction> keep(this);
    KXStackDocument* document = this->document();
    KXActionNavigator* navigator = context ? context->navigationController() : nullptr;
    // A navigator that does not run actions around card changes counts as none.
    if (navigator && !navigator->runsActionsAroundCardChanges()) navigator = nullptr;
    if (!document || !document->playerCardView() || !navigator) {
        // Nothing shows a card to leave, or nothing plays the change: the action ends here
        // rather than hold its queue for ever.
        std::fprintf(stderr, "%s: no player to change the card in\n", className().c_str());
        finish();
        return;
    }
    // From here on stop() does nothing, and every way out has to pass through
    // stopCurrentNavigationOperation.
    isRunning_ = true;
    countRaised_ = true;
    // The test sees the count before it is raised. From 0 it goes to 1 and this action carries on;
    // from 1 it goes to 2, and the stop below brings it back to 1, which belongs to the action
    // already navigating.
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
    // A local reference, because the stage observer can clear the member during the calls below.
    plat::Ref<KXNavigationOperation> operation = navigationOperation_;
    operation->setSourceCard(card());
    plat::Dictionary info;
    info.set(KXNavigationOperationActionKey, plat::Value(plat::Ref<plat::Object>(this)));
    operation->setUserInfo(std::move(info));
    // Observing starts before the operation does, so that stages reported during the start itself
    // are not missed. Only notices from this one operation are delivered.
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
    // If the operation ran to its end inside the start call, the observer has already cleared the
    // member and finished the action. The second test prevents a second finish.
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
    // Stages 13 and 14 both end the action in the same way; all others are passed over.
    if (stage != 13 && stage != 14) return;
    plat::Ref<KXChangeCardAction> keep(this);
    // Called while the operation is still held and the count still raised, so no other change-card
    // action can begin during it.
    willConcludeNavigationOperation(operation);
    // Forgetting comes before finishing: should 14 follow 13, the check at the top no longer
    // matches and the action is not finished twice.
    forgetNavigationOperation();
    stopCurrentNavigationOperation();
}

void KXChangeCardAction::forgetNavigationOperation()
{
    // The operation is the key for removing the observer, so the member is cleared only
    // afterwards.
    if (navigationOperation_)
        plat::NotificationCenter::defaultCenter().removeObserver(
            this, "KXNavigationOperationStageDidChangeNotification", navigationOperation_.get());
    navigationOperation_ = nullptr;
}

void KXChangeCardAction::stopCurrentNavigationOperation()
{
    // The count goes down before the finish is told, so that what runs next can navigate.
    isRunning_ = false;
    // The flag pairs one lowering with each raise; once it is cleared, the destructor does not
    // lower the count again.
    if (countRaised_) {
        countRaised_ = false;
        --navigating;
    }
    finish();
}

// MARK: Exchange XML

KXXMLElement KXChangeCardAction::xmlTransitionElement() const
{
    KXTransition* shown = transition();
    KXXMLElement element;
    element.name = "transition";
    // Transitions carry no UID of their own: each export gives a new one.
    element.setAttribute("uid", KXUID::UID()->stringValue());
    element.setAttribute("name", shown->transitionName());
    // One decimal is kept, so a duration of 0.46 is written as 0.5 and one of 0.04 comes back from
    // an import as 0.
    element.setAttribute("duration", plat::format("%.1f", { shown->duration() }));
    return element;
}

KXXMLElement KXChangeCardAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = super::XMLElementRepresentationInContext(context);
    element.children.push_back(xmlTransitionElement());
    return element;
}

void KXChangeCardAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    super::importFromXMLElementRepresentationInContext(element, context);
    const KXXMLElement* stored = element.firstChild("transition");
    const std::string* name = stored ? stored->attribute("name") : nullptr;
    plat::Ref<KXTransition> read = name ? KXTransition::transitionWithName(*name) : nullptr;
    // A missing element, a missing name or a name that yields no transition all end in a default
    // transition.
    if (!read) read = plat::make<KXTransition>();
    double seconds = 0;
    if (const std::string* duration = stored ? stored->attribute("duration") : nullptr) {
        char* end = nullptr;
        seconds = std::strtod(duration->c_str(), &end);
        // A duration that is no number, or no finite one of zero or more, plays none.
        if (end == duration->c_str() || !std::isfinite(seconds) || seconds < 0) {
            std::fprintf(stderr, "%s: transition duration \"%s\" is no duration, 0 taken\n", className().c_str(),
                duration->substr(0, 64).c_str());
            seconds = 0;
        }
    }
    // Set even when no duration was stored, so a missing one means 0 and not the transition's own
    // initial value.
    read->setDuration(seconds);
    // Goes through the setter, so an import sends the change notices and, where there is an undo
    // manager, can be undone.
    setTransition(read.get());
}

// MARK: Web export

plat::Value KXChangeCardAction::changeCardHTML5Dictionary(plat::Object* context)
{
    // Names the superclass explicitly; the virtual call would lead back into this method without
    // end.
    plat::Value base = super::HTML5DictionaryRepresentationInContext(context);
    // When the superclass gives no dictionary, an empty value is returned, not one holding only
    // the transition's entries.
    if (!base.isDictionary()) return {};
    plat::Dictionary representation = base.asDictionary();
    KXTransition* shown = transition();
    // The web export maps name() to an export name, whereas the XML stores transitionName() as it
    // is.
    representation.set("effect", KXTransitionEffectProvider::exportTransitionNameForTransitionName(shown->name()));
    representation.set("duration", plat::format("%.1f", { shown->duration() }));
    return plat::Value(std::move(representation));
}

plat::Value KXChangeCardAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    return changeCardHTML5Dictionary(context);
}

bool KXChangeCardAction::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    // Either part is enough to make the action unsupported. The transition is asked only when the
    // superclass finds nothing, and asking may create the default one.
    return super::hasUnsupportedHTML5FeaturesForDocumentType(documentType)
        || transition()->hasUnsupportedHTML5FeaturesForDocumentType(documentType);
}

plat::Value KXChangeCardAction::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    return transition()->HTML5UnsupportedFeaturesForDocumentType(documentType);
}
