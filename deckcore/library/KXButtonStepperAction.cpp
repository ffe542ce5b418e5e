/*
 * Lets the user choose among a list of buttons by key or click and runs the actions of the
 * highlighted one. The base classes supply the list and the highlight; the code here decides which
 * events count as choosing, names the slot of the execution context that holds the running
 * stepper, and stores the button list. Keys and clicks both end in runActionsForActiveObject, and
 * only while activeObject gives a button.
 */
#include "deckcore/library/KXButtonStepperAction.h"

#include "platform/ui/Event.h"

QUOR_DEFINE_PROTOCOL(KXButtonStepperButtonsAttribute, "KXButtonStepperButtonsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonStepperActionAttributes, "KXButtonStepperActionAttributes",
    &KXSpecialAccessActionAttributes::protocol(), &KXButtonStepperButtonsAttribute::protocol())

namespace {
constexpr uint16_t kStepperReturnKeyCode = 36;
constexpr uint16_t kStepperEnterKeyCode = 76;
} // namespace

QUOR_DEFINE_CLASS(KXButtonStepperAction, "KXButtonStepperAction", [](plat::Class& c) {
    using A = KXButtonStepperAction;
    c.adopt(KXButtonStepperActionAttributes::protocol());
    c.adopt(KXMergeableAction::protocol());
    c.key<A>(
        "buttonUIDs", [](const A& a) { return a.storedButtonUIDs(); },
        [](A& a, const plat::Value& value) { a.loadButtonUIDs(value); });
})

void KXButtonStepperAction::setButtonUIDs(std::vector<plat::Ref<KXUID>> uids)
{
    // The member pointer names the base's function, but the function is virtual, so a call through
    // it on a stepper comes back to this override.
    setButtonUIDsUndoably(std::move(uids), &KXButtonListAction::setButtonUIDs, "KXButtonStepperSetTargetButtons",
        KXButtonStepperButtonsAttribute::protocol());
}

bool KXButtonStepperAction::isObjectActivationEvent(plat::Event* event)
{
    return event
        && (event->keyCode() == kStepperReturnKeyCode || event->keyCode() == kStepperEnterKeyCode
            || KXSpecialAccessKeyCharactersContain(event, "3"));
}

void KXButtonStepperAction::handleOtherKeyDown(plat::Event* event)
{
    if (isObjectActivationEvent(event) && activeObject()) runActionsForActiveObject();
}

bool KXButtonStepperAction::handleMouseDownEvent(plat::Event*)
{
    // A click returns true even when nothing is highlighted and nothing runs.
    if (activeObject()) runActionsForActiveObject();
    return true;
}

void KXButtonStepperAction::setRunningInContext(KXActionExecutionContext* context, KXAction* action)
{
    context->setButtonStepperAction(action);
}

bool KXButtonStepperAction::isRunningInContext(KXActionExecutionContext* context)
{
    // The slot holds one action, so a stepper counts as running only while it is itself the one
    // stored there.
    return context->buttonStepperAction() == this;
}

std::vector<std::string> KXButtonStepperAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSpecialAccessAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { extraKeyForCollection("buttonUIDs") });
    return keys;
}
