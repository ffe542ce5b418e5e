/*
 * Moves a highlight by timer over the usable buttons of the action's card, from the last to the
 * first, and runs the highlighted one when a key is released or the mouse is pressed.
 * startInContext collects the buttons and schedules the first move; moveToNextButton then
 * schedules each following one through the single timer in pendingMove_. Choosing a button halts
 * the scan until the context reports that its actions have finished, which ends the run. context_
 * is set only while a run lasts, and isChildActionRunning_ tells scanning from waiting for the
 * chosen button. The remaining code handles undoable settings, storing, export and revalidation
 * when the observed stack changes.
 */
#include "deckcore/library/KXButtonScannerAction.h"

#include "deckcore/library/KXAccessCueSetters.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXSystemButtonHighlightAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

#include <cmath>
#include <cstdio>

QUOR_DEFINE_PROTOCOL(KXButtonScannerScanDelayAttribute, "KXButtonScannerScanDelayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonScannerResetDelayAttribute, "KXButtonScannerResetDelayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonScannerScanCyclesAttribute, "KXButtonScannerScanCyclesAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonScannerHidesCursorAttribute, "KXButtonScannerHidesCursorAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonScannerActionAttributes, "KXButtonScannerActionAttributes",
    &KXSpecialAccessActionAttributes::protocol(), &KXButtonScannerScanDelayAttribute::protocol(),
    &KXButtonScannerResetDelayAttribute::protocol(), &KXButtonScannerScanCyclesAttribute::protocol(),
    &KXButtonScannerHidesCursorAttribute::protocol())

namespace {

// These are compared with the event's key code, while the digits and the space bar are matched by
// the characters typed.
constexpr uint16_t kReturnKeyCode = 36;
constexpr uint16_t kEnterKeyCode = 76;
constexpr uint16_t kButtonScannerActionEscapeKeyCode = 53;
// Used both to register the method in configure and to add and remove the observer, so the three
// must agree.
constexpr const char* kContainerDidChangeSelector = "containerAttributeDidChange:";

std::string scannerFormatted(const char* format, double value)
{
    char text[64];
    // A value that is not finite is written as zero, so no "nan" or "inf" gets into an export.
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    return text;
}

// A stored or exchanged delay: a finite number, else nothing (with a line saying so).
std::optional<float> delayFrom(const plat::Value& value, const char* key)
{
    const double number = KXSpecialAccessNumber(value);
    // The bound is checked before the cast because a double beyond float's range cannot be
    // converted: 1e39 is finite yet refused.
    if (std::isfinite(number) && std::fabs(number) <= 3.4e38) return float(number);
    plat::logFormat("A button scanner's %@ is no finite number of seconds: left out.", { key });
    return std::nullopt;
}

std::optional<uint32_t> countFrom(const plat::Value& value)
{
    const double number = KXSpecialAccessNumber(value);
    // The range is checked before the cast, since converting a negative or too large double to
    // uint32_t is undefined. A fraction is cut off: 2.7 becomes 2, while -0.5 is refused.
    if (!std::isfinite(number) || number < 0 || number > UINT32_MAX) {
        plat::log("A button scanner's scanCyclesCount is no count: left out.");
        return std::nullopt;
    }
    return uint32_t(number);
}

} // namespace

struct KXButtonScannerActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXButtonScannerAction;
        c.adopt(KXButtonScannerActionAttributes::protocol());
        // As requestor the action is told when the chosen button's actions have finished; the
        // validation protocol goes with isValid.
        c.adopt(KXActionExecutionRequestor::protocol());
        c.adopt(KXActionValidation::protocol());
        c.method(kContainerDidChangeSelector, &A::containerAttributeDidChange);
        c.key<A>(
            "scanDelay", [](const A& a) { return plat::Value(double(a.scanDelay_)); },
            [](A& a, const plat::Value& value) {
                // This and the readers below set the fields directly, without an undo step, and
                // keep the old value when the stored one is refused.
                if (std::optional<float> delay = delayFrom(value, "scanDelay")) a.scanDelay_ = *delay;
            });
        c.key<A>(
            "resetDelay", [](const A& a) { return plat::Value(double(a.resetDelay_)); },
            [](A& a, const plat::Value& value) {
                if (std::optional<float> delay = delayFrom(value, "resetDelay")) a.resetDelay_ = *delay;
            });
        // Widened to 64 bits so that the whole unsigned range is stored without a change of sign.
        c.key<A>(
            "scanCyclesCount", [](const A& a) { return plat::Value(int64_t(a.scanCyclesCount_)); },
            [](A& a, const plat::Value& value) {
                if (std::optional<uint32_t> count = countFrom(value)) a.scanCyclesCount_ = *count;
            });
        c.key<A>(
            "hidesCursor", [](const A& a) { return plat::Value(a.hidesCursor_); },
            [](A& a, const plat::Value& value) {
                if (std::optional<bool> flag = KXSpecialAccessFlag(value)) a.hidesCursor_ = *flag;
            });
    }
};

QUOR_DEFINE_CLASS(KXButtonScannerAction, "KXButtonScannerAction", &KXButtonScannerActionStoring::configure)

KXButtonScannerAction::~KXButtonScannerAction()
{
    // The timer's callback and the observer registration both refer to this object, so both are
    // ended before it goes.
    cancelPendingMove();
    setCurrentStack(nullptr);
}

// MARK: Settings

void KXButtonScannerAction::setScanDelay(float seconds)
{
    if (!std::isfinite(seconds)) {
        plat::log("A button scanner's scan delay must be a finite number of seconds: left as it is.");
        return;
    }
    // The pause between two buttons. It is read each time a move is scheduled, so a move already
    // pending keeps its old delay.
    KXSpecialAccessSetUndoably(this, &KXButtonScannerAction::scanDelay_, seconds, &KXButtonScannerAction::setScanDelay,
        "KXButtonScannerSetScanDelay", KXButtonScannerScanDelayAttribute::protocol());
}

void KXButtonScannerAction::setResetDelay(float seconds)
{
    if (!std::isfinite(seconds)) {
        plat::log("A button scanner's reset delay must be a finite number of seconds: left as it is.");
        return;
    }
    // The wait between the start and the first highlight; it is read only in startInContext.
    KXSpecialAccessSetUndoably(this, &KXButtonScannerAction::resetDelay_, seconds,
        &KXButtonScannerAction::setResetDelay, "KXButtonScannerSetResetDelay",
        KXButtonScannerResetDelayAttribute::protocol());
}

void KXButtonScannerAction::setScanCyclesCount(uint32_t count)
{
    // The number of full passes before the scan ends by itself; 0 means no limit.
    KXSpecialAccessSetUndoably(this, &KXButtonScannerAction::scanCyclesCount_, count,
        &KXButtonScannerAction::setScanCyclesCount, "KXButtonScannerSetScanCyclesCount",
        KXButtonScannerScanCyclesAttribute::protocol());
}

void KXButtonScannerAction::setHidesCursor(bool flag)
{
    KXSpecialAccessSetUndoably(this, &KXButtonScannerAction::hidesCursor_, flag, &KXButtonScannerAction::setHidesCursor,
        "KXButtonScannerHideCursorChange", KXButtonScannerHidesCursorAttribute::protocol());
}

// MARK: Buttons

bool KXButtonScannerAction::canUseObject(plat::Object* object)
{
    // An object must offer both interfaces; one without the card object attributes cannot be asked
    // whether it is locked or hidden, and is left out.
    if (!plat::query<KXSystemButtonInteractiveModeAttributes>(object)) return false;
    auto* flags = plat::query<KXCardObjectAttributes>(object);
    // Hidden in the player: the stored flag, as the show and hide actions have changed it.
    return flags && !flags->isLocked() && !flags->isHiddenInPlayer();
}

std::vector<plat::Ref<plat::Object>> KXButtonScannerAction::availableButtons()
{
    std::vector<plat::Ref<plat::Object>> buttons;
    KXCard* cardOfAction = card();
    if (!cardOfAction) return buttons;
    KXNodeEnumerator nodes = cardOfAction->quorDeepEnumerator();
    // The card is skipped in case the enumerator yields it too. The order found here becomes the
    // index order, which the scan walks backwards.
    while (KXNode* node = nodes.nextObject())
        if (node != static_cast<KXNode*>(cardOfAction) && canUseObject(node)) buttons.emplace_back(node);
    return buttons;
}

bool KXButtonScannerAction::isValid() const
{
    // The cast is needed because availableButtons is not const; it only builds a local list and
    // leaves the action unchanged. Each call walks the card until the end.
    return !const_cast<KXButtonScannerAction*>(this)->availableButtons().empty();
}

plat::Object* KXButtonScannerAction::activeObject()
{
    // The bounds check also covers notFound and the emptied list after a stop: both give null.
    return currentButtonIndex_ < availableObjects_.size() ? availableObjects_[currentButtonIndex_].get() : nullptr;
}

void KXButtonScannerAction::setCurentButtonIndex(uint32_t index)
{
    // Stored first, because activeObject reads it. The index is not wrapped or checked: one out of
    // range passes null to highlightObject, which is how stop ends the highlight.
    currentButtonIndex_ = index;
    highlightObject(activeObject());
}

// MARK: Running

void KXButtonScannerAction::startInContext(KXActionExecutionContext* context)
{
    // Kept alive because notifying the finish may release the last outside reference.
    plat::Ref<KXButtonScannerAction> keep(this);
    if (context_ || !context) {
        // Already scanning (the engine runs copies, so only a direct second start comes here).
        notifyDidFinish();
        return;
    }
    context_ = context;
    // With notFound no button is active, so keys and clicks choose nothing before the first move.
    currentButtonIndex_ = notFound;
    cyclesDoneCount_ = 0;
    isChildActionRunning_ = false;
    // Taken once per run: a button added, locked or hidden later does not change the list until
    // the next start.
    availableObjects_ = availableButtons();
    if (hidesCursor_) context->hideCursor();
    context->setButtonScannerAction(this);
    context->registerEventResponderAction(this);
    scheduleMove(resetDelay_);
}

void KXButtonScannerAction::scheduleMove(double seconds)
{
    // Cancelling first keeps at most one move pending, so two chains of moves can never run side
    // by side.
    cancelPendingMove();
    pendingMove_ = KXSpecialAccessScheduleAfterDelay(
        this, seconds, [](plat::Object* self) { static_cast<KXButtonScannerAction*>(self)->moveToNextButton(); });
}

void KXButtonScannerAction::cancelPendingMove()
{
    // The member is emptied before the timer is invalidated, and calling this with no move pending
    // does nothing.
    if (plat::Ref<plat::Timer> timer = std::move(pendingMove_)) timer->invalidate();
}

void KXButtonScannerAction::moveToNextButton()
{
    if (!context_) return;
    plat::Ref<KXButtonScannerAction> keep(this);
    // This timer has just fired; forgetting it keeps the scheduling below from cancelling it
    // again.
    pendingMove_ = nullptr;
    // Unsigned arithmetic does the wrapping. With three buttons the indexes run 2, 1, 0; then 0 -
    // 1 becomes 4294967295, which is beyond the list, so a new pass begins at 2.
    uint32_t index = currentButtonIndex_ - 1;
    if (index >= availableObjects_.size()) {
        ++cyclesDoneCount_;
        // The counter rises on entering a pass, the first one included, hence the strict
        // comparison. With a limit of 2 it is 1 and 2 during the two passes, and the third entry
        // makes it 3 and stops. With an empty list each timer tick counts as a pass, so the same
        // limit still ends the run.
        if (scanCyclesCount_ > 0 && cyclesDoneCount_ > scanCyclesCount_) {
            stop(this);
            return;
        }
        // A card without usable buttons highlights nothing, pass after pass, until stopped.
        index = availableObjects_.empty() ? notFound : uint32_t(availableObjects_.size() - 1);
    }
    setCurentButtonIndex(index);
    // Asked again in case changing the highlight led to a stop; a move scheduled then would
    // outlive the run.
    if (context_) scheduleMove(scanDelay_);
}

void KXButtonScannerAction::runActionsForActiveObject()
{
    plat::Ref<KXButtonScannerAction> keep(this);
    // Local references to the context and the button, because a stop during the call below clears
    // context_ and the list.
    plat::Ref<KXActionExecutionContext> context = context_;
    plat::Ref<plat::Object> chosen(activeObject());
    if (!context || !chosen) return;
    // Set before the actions start, so that a finish reported from within the call is already
    // recognised.
    isChildActionRunning_ = true;
    cancelPendingMove();
    context->showCursor();
    context->runActionsForObjectForRequestor(chosen.get(), this);
}

void KXButtonScannerAction::actionsForObjectDidFinishForEventInActionExecutionManager(
    plat::Object*, KXActionEvent*, KXActionExecutionManager*)
{
    // stop empties context_ before it stops the requested actions, so a finish reported from there
    // does not enter stop a second time through here.
    if (context_ && isChildActionRunning_) stop(this);
}

void KXButtonScannerAction::stop(plat::Object* sender)
{
    // Nothing to take down when no run is on, so only the base's stop is done.
    if (!context_) {
        KXSpecialAccessAction::stop(sender);
        return;
    }
    plat::Ref<KXButtonScannerAction> keep(this);
    // Moving the context out marks the run as ended before anything else happens: calls that come
    // back during the steps below find context_ empty and neither schedule a move nor repeat the
    // teardown.
    plat::Ref<KXActionExecutionContext> context = std::move(context_);
    context->unregisterEventResponderAction(this);
    context->stopAllActionsForRequestor(this);
    cancelPendingMove();
    if (hidesCursor_) context->showCursor();
    // Done while the list is still filled, though notFound is out of range either way; this takes
    // the highlight off the last button.
    setCurentButtonIndex(notFound);
    availableObjects_.clear();
    // The slot is cleared only if it still holds this action, so a scanner registered since then
    // keeps its place.
    if (context->buttonScannerAction() == this) context->setButtonScannerAction(nullptr);
    KXSpecialAccessAction::stop(sender);
}

bool KXButtonScannerAction::isButtonScannerEvent(plat::Event* event)
{
    // Without a highlighted object no key counts, so a press before the first move does not hold
    // up the scan.
    if (!event || !highlightedObject()) return false;
    return event->keyCode() == kReturnKeyCode || event->keyCode() == kEnterKeyCode
        || KXSpecialAccessKeyCharactersContain(event, "0123 ");
}

// A key going down only pauses the scan; the button runs on key-up. Every key-down is answered
// with true, whether or not it is a scanner key.
bool KXButtonScannerAction::handleKeyDownEvent(plat::Event* event)
{
    // Held: the highlight stays on the button until the key goes up.
    if (isButtonScannerEvent(event)) cancelPendingMove();
    return true;
}

bool KXButtonScannerAction::handleKeyUpEvent(plat::Event* event)
{
    // While the chosen button's actions run, every key-up is passed on, Escape included.
    if (isChildActionRunning_) return false;
    // Tested before the scanner keys and without asking for a highlight, so Escape also ends the
    // run before the first button is reached.
    if (event && event->keyCode() == kButtonScannerActionEscapeKeyCode) {
        stop(this);
        return false;
    }
    // What counts is the highlight at release: a key pressed before the first move and let go
    // after it runs the button highlighted by then.
    if (isButtonScannerEvent(event)) runActionsForActiveObject();
    return true;
}

bool KXButtonScannerAction::handleMouseDownEvent(plat::Event*)
{
    // The event's position is not looked at: a click anywhere chooses the highlighted button.
    // False is returned when there is none or one is already running.
    if (isChildActionRunning_ || !activeObject()) return false;
    runActionsForActiveObject();
    return true;
}

// MARK: The stack observed for editors

void KXButtonScannerAction::setCurrentStack(KXNode* stack)
{
    plat::Ref<KXNode> previous = currentStack_.get();
    // Setting the same stack again must not register the observer twice.
    if (previous.get() == stack) return;
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    const plat::Sel selector(kContainerDidChangeSelector);
    // Removal names the same selector, change, attribute and object as the registration below;
    // they have to be changed together.
    if (previous)
        center->removeObserverSelectorOfChangesOfAttributeOfObject(
            this, selector, KXAttributeDidChange, &KXNodeContainerChildrenAttribute::protocol(), previous.get());
    currentStack_ = stack;
    if (stack)
        center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
            this, selector, KXAttributeDidChange, &KXNodeContainerChildrenAttribute::protocol(), stack, -0.25f);
}

// Adding or removing nodes can give the card its first usable button or take away its last, which
// decides isValid.
void KXButtonScannerAction::containerAttributeDidChange(plat::Object*) { updateActionValidationStatus(); }

// MARK: Exchange and web export

std::vector<std::string> KXButtonScannerAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSpecialAccessAction::keysForExtraStoringWithCodingContext(context);
    // The names must match the keys registered in configure.
    extraAppendKeys(keys, { "scanDelay", "resetDelay", "scanCyclesCount", "hidesCursor" });
    return keys;
}

KXXMLElement KXButtonScannerAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXSpecialAccessAction::XMLElementRepresentationInContext(context);
    // Delays are rounded to hundredths, so exporting and importing 1.234 gives 1.23.
    element.setAttribute("scanDelay", scannerFormatted("%.2f", scanDelay_));
    element.setAttribute("resetDelay", scannerFormatted("%.2f", resetDelay_));
    element.setAttribute("scanCyclesCount", std::to_string(scanCyclesCount_));
    element.setAttribute("hidesCursor", hidesCursor_ ? "1" : "0");
    return element;
}

void KXButtonScannerAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXSpecialAccessAction::importFromXMLElementRepresentationInContext(element, context);
    // Each setting is taken only if its attribute is there and readable, so a partial element
    // leaves the others as they were.
    if (const std::string* text = element.attribute("scanDelay"))
        if (std::optional<float> delay = delayFrom(plat::Value(*text), "scanDelay")) scanDelay_ = *delay;
    if (const std::string* text = element.attribute("resetDelay"))
        if (std::optional<float> delay = delayFrom(plat::Value(*text), "resetDelay")) resetDelay_ = *delay;
    if (const std::string* text = element.attribute("scanCyclesCount"))
        if (std::optional<uint32_t> count = countFrom(plat::Value(*text))) scanCyclesCount_ = *count;
    if (const std::string* text = element.attribute("hidesCursor")) hidesCursor_ = KXExchangeBoolValue(text);
}

bool KXButtonScannerAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    // Every document type is accepted except this one.
    return documentType != "KXiBooksAuthorDocumentType";
}

plat::Value KXButtonScannerAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXSpecialAccessAction::HTML5DictionaryRepresentationInContext(context);
    // When the base gives no dictionary there is nothing to add to, and an empty value is
    // returned.
    if (!representation.isDictionary()) return {};
    plat::Dictionary& dictionary = representation.mutableDictionary();
    // Numbers and the flag go out as text, the delays with one decimal: 1.234 becomes "1.2".
    dictionary.set("scanDelay", scannerFormatted("%.1f", scanDelay_));
    dictionary.set("resetDelay", scannerFormatted("%.1f", resetDelay_));
    dictionary.set("scanCyclesCount", plat::format("%i", { int64_t(int32_t(scanCyclesCount_)) }));
    dictionary.set("hidesCursor", hidesCursor_ ? "1" : "0");
    return representation;
}
