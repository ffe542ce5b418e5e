/*
 * Runs a highlighted button's actions when a one-shot delay ends, on top of the highlight, key and
 * run handling of the shared list base. Each index change made during a run goes through
 * setCurentButtonIndex, which starts the delay again; when it ends, runActionsForActiveObject runs
 * the button and, if repeating, schedules the next run. pendingRun_ holds the one timer there may
 * be, so stopping, moving on and destruction all go through cancelPendingRun. The rest stores the
 * delay, the repeat flag and the button list.
 */
#include "deckcore/library/KXButtonListerAction.h"

#include "deckcore/library/KXAccessCueSetters.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdio>

// One protocol per setting, so a change can be announced for that setting alone: each setter below
// passes its own. The combined protocol is the one the class adopts.
QUOR_DEFINE_PROTOCOL(KXButtonListerRepeatAttribute, "KXButtonListerRepeatAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonListerDelayAttribute, "KXButtonListerDelayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonListerButtonsAttribute, "KXButtonListerButtonsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonListerActionAttributes, "KXButtonListerActionAttributes",
    &KXSpecialAccessActionAttributes::protocol(), &KXButtonListerRepeatAttribute::protocol(),
    &KXButtonListerDelayAttribute::protocol(), &KXButtonListerButtonsAttribute::protocol())

namespace {

std::string formatted(const char* format, double value)
{
    char text[64];
    // The largest float has 39 digits before the point, so with sign and two decimals it still
    // fits the 64 characters.
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    return text;
}

std::optional<float> delayFrom(const plat::Value& value)
{
    const double number = KXSpecialAccessNumber(value);
    // The bound keeps the cast within float's range: 1e39 is a finite double but would not fit.
    if (std::isfinite(number) && std::fabs(number) <= 3.4e38) return float(number);
    plat::log("A button lister's performDelay is no finite number of seconds: left out.");
    return std::nullopt;
}

} // namespace

struct KXButtonListerActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXButtonListerAction;
        c.adopt(KXButtonListerActionAttributes::protocol());
        // Adopted here because the registry places this class directly under
        // KXSpecialAccessAction, so the C++ base that implements merging has no entry of its own
        // to adopt it.
        c.adopt(KXMergeableAction::protocol());
        c.key<A>(
            "performDelay", [](const A& a) { return plat::Value(double(a.performDelay_)); },
            [](A& a, const plat::Value& value) {
                // Reading writes the field directly, not through the undoable setter; a value that
                // is refused leaves the field as it was.
                if (std::optional<float> delay = delayFrom(value)) a.performDelay_ = *delay;
            });
        c.key<A>(
            "shouldRepeat", [](const A& a) { return plat::Value(a.shouldRepeat_); },
            [](A& a, const plat::Value& value) {
                if (std::optional<bool> flag = KXSpecialAccessFlag(value)) a.shouldRepeat_ = *flag;
            });
        c.key<A>(
            "buttonUIDs", [](const A& a) { return a.storedButtonUIDs(); },
            [](A& a, const plat::Value& value) { a.loadButtonUIDs(value); });
    }
};

QUOR_DEFINE_CLASS(KXButtonListerAction, "KXButtonListerAction", &KXButtonListerActionStoring::configure)

KXButtonListerAction::~KXButtonListerAction() { cancelPendingRun(); }

void KXButtonListerAction::setButtonUIDs(std::vector<plat::Ref<KXUID>> uids)
{
    // The pointer names the base's virtual method, so a call through it still lands in this
    // override.
    setButtonUIDsUndoably(std::move(uids), &KXButtonListAction::setButtonUIDs, "KXButtonListerSetTargetButtons",
        KXButtonListerButtonsAttribute::protocol());
}

void KXButtonListerAction::setPerformDelay(float seconds)
{
    if (!std::isfinite(seconds)) {
        plat::log("A button lister's delay must be a finite number of seconds: left as it is.");
        return;
    }
    KXSpecialAccessSetUndoably(this, &KXButtonListerAction::performDelay_, seconds,
        &KXButtonListerAction::setPerformDelay, "KXButtonListerSetDelay", KXButtonListerDelayAttribute::protocol());
}

void KXButtonListerAction::setShouldRepeat(bool flag)
{
    KXSpecialAccessSetUndoably(this, &KXButtonListerAction::shouldRepeat_, flag, &KXButtonListerAction::setShouldRepeat,
        "KXButtonListerSetRepeat", KXButtonListerRepeatAttribute::protocol());
}

// MARK: Running

void KXButtonListerAction::cancelPendingRun()
{
    if (plat::Ref<plat::Timer> timer = std::move(pendingRun_)) timer->invalidate();
}

void KXButtonListerAction::scheduleRun()
{
    cancelPendingRun();
    // The callback clears pendingRun_ before running, so hasPendingRun is false during the run and
    // a repeat does not cancel the timer that has just fired.
    pendingRun_ = KXSpecialAccessScheduleAfterDelay(this, performDelay_, [](plat::Object* self) {
        auto* lister = static_cast<KXButtonListerAction*>(self);
        lister->pendingRun_ = nullptr;
        lister->runActionsForActiveObject();
    });
}

void KXButtonListerAction::setCurentButtonIndex(int64_t index)
{
    KXButtonListAction::setCurentButtonIndex(index);
    // Also reached when the index wraps to the same button: with a single button, moving forward
    // just restarts its delay. Outside a run nothing is scheduled.
    if (isRunning() && activeObject()) scheduleRun();
}

void KXButtonListerAction::runActionsForActiveObject()
{
    // The button's actions may stop this action and drop the last reference to it, so it is kept
    // alive here and its running state is asked again before repeating.
    plat::Ref<KXButtonListerAction> keep(this);
    KXButtonListAction::runActionsForActiveObject();
    if (shouldRepeat_ && isRunning() && activeObject()) scheduleRun();
}

bool KXButtonListerAction::handleMouseDownEvent(plat::Event*)
{
    // Wrapping is left to the base: with three buttons, index 2 gives 3, which becomes 0.
    setCurentButtonIndex(int64_t(currentButtonIndex()) + 1);
    return true;
}

void KXButtonListerAction::stop(plat::Object* sender)
{
    cancelPendingRun();
    KXButtonListAction::stop(sender);
}

void KXButtonListerAction::setRunningInContext(KXActionExecutionContext* context, KXAction* action)
{
    context->setButtonListerAction(action);
}

bool KXButtonListerAction::isRunningInContext(KXActionExecutionContext* context)
{
    // Compared with this, so another lister in the slot does not count as this one running.
    return context->buttonListerAction() == this;
}

// MARK: Stored form, exchange and web export

std::vector<std::string> KXButtonListerAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSpecialAccessAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "performDelay", "shouldRepeat", extraKeyForCollection("buttonUIDs") });
    return keys;
}

KXXMLElement KXButtonListerAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXButtonListAction::XMLElementRepresentationInContext(context);
    element.setAttribute("performDelay", formatted("%.2f", performDelay_));
    element.setAttribute("shouldRepeat", shouldRepeat_ ? "1" : "0");
    return element;
}

void KXButtonListerAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXButtonListAction::importFromXMLElementRepresentationInContext(element, context);
    // A missing attribute or an unusable delay keeps the present value.
    if (const std::string* text = element.attribute("performDelay"))
        if (std::optional<float> delay = delayFrom(plat::Value(*text))) performDelay_ = *delay;
    if (const std::string* text = element.attribute("shouldRepeat")) shouldRepeat_ = KXExchangeBoolValue(text);
}

plat::Value KXButtonListerAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXButtonListAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return {};
    plat::Dictionary& dictionary = representation.mutableDictionary();
    // One decimal here, two in the exchange XML: 1.234 seconds gives "1.2" here and "1.23" there.
    dictionary.set("timer", formatted("%.1f", performDelay_));
    dictionary.set("isLooped", shouldRepeat_ ? "1" : "0");
    return representation;
}
