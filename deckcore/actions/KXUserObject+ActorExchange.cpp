// The actor's part of the exchange XML: "actor" with "defaultTimer", "arriveTimer" (cards and
// stacks) and the element of each action the tablet plays, and its reading. The model reaches
// it through its exchange hooks, installed when the library loads; the table of the action
// elements this system writes is registered here too.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadImporterHelper.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

namespace {

// Delays are bounded so that a hostile element cannot set a timer that overflows its clock.
constexpr double kMaxDelay = 86400.0 * 365;

// Both timers write "autoExecutionIsLooped" from the delay between repetitions, the value the
// reader restores: a delayed arrive timer that does not repeat reads back as not repeating.
KXXMLElement timerElement(const char* name, KXAutomaticTimer* timer)
{
    KXXMLElement element { name, {}, {} };
    element.setAttribute("executeActionsAutomatically", KXExchangeFlag(timer->runActionsAutomatically()));
    element.setAttribute("autoExecutionIsLooped", KXExchangeFlag(timer->delayBetweenRepeatingActions() > 0));
    element.setAttribute("autoExecutionDelay", KXExchangeFormat("%.1f", timer->delayBeforeRunActionsAutomatically()));
    return element;
}

void applyTimer(const KXXMLElement* element, KXAutomaticTimer* timer)
{
    if (!element || !timer) return;
    timer->setRunActionsAutomatically(KXExchangeBoolValue(element->attribute("executeActionsAutomatically")));
    const double delay = std::clamp(KXExchangeNumber(element->attribute("autoExecutionDelay")), 0.0, kMaxDelay);
    timer->setDelayBeforeRunActionsAutomatically(delay);
    if (KXExchangeBoolValue(element->attribute("autoExecutionIsLooped"))) timer->setDelayBetweenRepeatingActions(delay);
}

// Whether the element, read into a new timer (an arrive timer is made active), would leave it
// as it is.
bool holdsWhatANewTimerHolds(const KXXMLElement& element, bool active)
{
    plat::Ref<KXAutomaticTimer> fresh = active ? KXAutomaticTimer::initActive(true) : plat::make<KXAutomaticTimer>();
    const double delay = std::clamp(KXExchangeNumber(element.attribute("autoExecutionDelay")), 0.0, kMaxDelay);
    const bool looped = KXExchangeBoolValue(element.attribute("autoExecutionIsLooped"));
    return KXExchangeBoolValue(element.attribute("executeActionsAutomatically")) == fresh->runActionsAutomatically()
        && delay == fresh->delayBeforeRunActionsAutomatically()
        && (!looped || delay == fresh->delayBetweenRepeatingActions());
}

std::optional<KXXMLElement> actorElement(plat::Object* owner, bool withArriveTimer, plat::Object* context)
{
    KXActor* actor = plat::query<KXActor>(owner);
    if (!actor) return std::nullopt;
    KXXMLElement element { "actor", {}, {} };
    if (KXAutomaticTimer* timer = actor->automaticTimerForActionEvent(KXActionEvent::defaultEvent()))
        element.children.push_back(timerElement("defaultTimer", timer));
    if (withArriveTimer)
        if (KXAutomaticTimer* timer = actor->automaticTimerForActionEvent(KXActionEvent::arrive()))
            element.children.push_back(timerElement("arriveTimer", timer));
    auto* exportContext = plat::query<KXExportContext>(context);
    const auto actions = actor->quorActions();
    for (const plat::Ref<KXAction>& action : actions) {
        if (exportContext && exportContext->shouldTerminateExport()) break;
        if (action->supportedInIPad() && action->canBeStoredAsXMLElement())
            element.children.push_back(action->XMLElementRepresentationInContext(context));
    }
    return element;
}

void importActor(const KXXMLElement& element, plat::Object* owner, plat::Object* context)
{
    KXActor* actor = plat::query<KXActor>(owner);
    if (!actor) return;
    applyTimer(element.firstChild("defaultTimer"), actor->automaticTimerForActionEvent(KXActionEvent::defaultEvent()));
    // Every card writes an arrive timer, made on the first request if it had none; one that says
    // only what a new timer holds makes none, so the card comes back as it was.
    if (const KXXMLElement* arrive = element.firstChild("arriveTimer");
        arrive && (actor->existingArriveAutomaticTimer() || !holdsWhatANewTimerHolds(*arrive, true)))
        applyTimer(arrive, actor->automaticTimerForActionEvent(KXActionEvent::arrive()));
    for (const KXXMLElement& child : element.children) {
        plat::AutoreleasePool pool;
        const std::string className = KXiPadImporterHelper::actionClassNameForIPadActionName(child.name);
        if (className.empty()) continue;
        const plat::Class* cls = plat::Class::named(className);
        if (!cls || !cls->isSubclassOf(KXAction::classObject())) continue;
        plat::Ref<KXAction> action = plat::objectCast<KXAction>(cls->make());
        if (!action) continue;
        action->importFromXMLElementRepresentationInContext(child, context);
        actor->addActions({ action });
    }
}

constexpr std::pair<const char*, const char*> kActionElements[] = {
    { "actAnotherStack", "KXOpenStackAction" },
    { "actBack", "KXBackAction" },
    { "actButtonLister", "KXButtonListerAction" },
    { "actButtonScanner", "KXButtonScannerAction" },
    { "actButtonStepper", "KXButtonStepperAction" },
    { "actCardShuffler", "KXCardShufflerAction" },
    { "actGoToHomeStack", "KXGoToHomeStackAction" },
    { "actGoogleEarth", "KXGoogleEarthAction" },
    { "actLastMarkedCard", "KXGoToLastMarkedCardAction" },
    { "actMakeHomeStack", "KXMakeHomeStackAction" },
    { "actMoveText", "KXMoveTextAction" },
    { "actMoveToFront", "KXMoveToFrontAction" },
    { "actMovieController", "KXMovieControllerAction" },
    { "actNextCard", "KXNextCardAction" },
    { "actOpenStack", "KXRunCommandAction" },
    { "actOpenWebPage", "KXGoToURLAction" },
    { "actOtherCard", "KXOtherCardAction" },
    { "actPause", "KXPauseAction" },
    { "actPictureShow", "KXPictureShowAction" },
    { "actPlayAnimation", "KXPlayAnimationAction" },
    { "actPlayMovie", "KXPlayMovieAction" },
    { "actPlaySound", "KXPlaySoundAction" },
    { "actPreviousCard", "KXPreviousCardAction" },
    { "actPrintCard", "KXPrintCardAction" },
    { "actRestoreStack", "KXRestoreStackAction" },
    { "actScrollCard", "KXScrollCardAction" },
    { "actSequencer", "KXSequencerAction" },
    { "actShowHideObject", "KXShowHideObjectAction" },
    { "actShowMessage", "KXShowMessageAction" },
    { "actStarField", "KXStarFieldAction" },
};

[[maybe_unused]] const bool installed = [] {
    KXUserObjectExchangeHooks& hooks = KXSharedUserObjectExchangeHooks();
    hooks.actorElement = actorElement;
    hooks.importActor = importActor;
    for (const auto& [element, className] : kActionElements) KXRegisterXMLActionElementClass(element, className);
    return true;
}();

} // namespace
