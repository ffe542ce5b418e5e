// The card-navigation commands of the menus and toolbar, handed to the navigation controller
// (which makes each a navigation operation), and the menu validation of the document's commands.

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/app/KXGoToCardSheetController.h"
#include "deckcore/app/KXRestrictionsManager.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXNavigationController.h"

#include <unordered_map>

namespace {

// The state of the leave-actions switch when the "go to card" sheet was opened.
class KXLeaveActionsDisabledContext : public plat::Object {
    QUOR_OBJECT(KXLeaveActionsDisabledContext, plat::Object)
public:
    KXLeaveActionsDisabledContext() = default;
    // Read back in goToSpecificCardControllerGoToCardAtIndexContext, which puts the switch to this
    // value for the length of the jump. The switch itself may have been put back between opening
    // the sheet and its answer.
    bool disabled = false;
};

using Command = void (KXDocument::*)(plat::Object*);

// Maps a selector name, trailing colon included, to the method that runs it. performCommand looks
// names up here and answers false for one that is absent, so a new command needs an entry before
// it can be reached by name.
const std::unordered_map<std::string, Command>& commands()
{
    static const std::unordered_map<std::string, Command> table = {
        { "goToHome:", &KXDocument::goToHome },
        { "goToFirstCard:", &KXDocument::goToFirstCard },
        { "goToLastCard:", &KXDocument::goToLastCard },
        { "goToNextCard:", &KXDocument::goToNextCard },
        { "goToPreviousCard:", &KXDocument::goToPreviousCard },
        { "goBack:", &KXDocument::goBack },
        { "goForward:", &KXDocument::goForward },
        { "goToHomeWithoutLeaveActions:", &KXDocument::goToHomeWithoutLeaveActions },
        { "goToFirstCardWithoutLeaveActions:", &KXDocument::goToFirstCardWithoutLeaveActions },
        { "goToLastCardWithoutLeaveActions:", &KXDocument::goToLastCardWithoutLeaveActions },
        { "goToNextCardWithoutLeaveActions:", &KXDocument::goToNextCardWithoutLeaveActions },
        { "goToPreviousCardWithoutLeaveActions:", &KXDocument::goToPreviousCardWithoutLeaveActions },
        { "goBackWithoutLeaveActions:", &KXDocument::goBackWithoutLeaveActions },
        { "goForwardWithoutLeaveActions:", &KXDocument::goForwardWithoutLeaveActions },
        { "advanceToNextCardWithoutLeaveActions:", &KXDocument::advanceToNextCardWithoutLeaveActions },
        { "goToSpecificCard:", &KXDocument::goToSpecificCard },
        { "goToSpecificCardWithoutLeaveActions:", &KXDocument::goToSpecificCardWithoutLeaveActions },
        { "printDocument:", &KXDocument::printDocument },
        { "printCard:", &KXDocument::printCard },
        { "printText:", &KXDocument::printText },
    };
    return table;
}

// The navigation commands the navigation controller validates, by the command it is asked about.
const std::unordered_map<std::string, std::string>& validatedNavigationCommands()
{
    // A variant that skips leave actions shares the validation of its plain command, so
    // "goBackWithoutLeaveActions:" is asked about as "goBack:". The two "goToHome" commands have
    // no entry and end at the platform's answer in validateUserInterfaceItem.
    static const std::unordered_map<std::string, std::string> table = {
        { "goBack:", "goBack:" },
        { "goForward:", "goForward:" },
        { "goBackWithoutLeaveActions:", "goBack:" },
        { "goForwardWithoutLeaveActions:", "goForward:" },
        { "goToNextCard:", "goToNextCard:" },
        { "goToPreviousCard:", "goToPreviousCard:" },
        { "goToNextCardWithoutLeaveActions:", "goToNextCard:" },
        { "goToPreviousCardWithoutLeaveActions:", "goToPreviousCard:" },
        { "goToLastCard:", "goToLastCard:" },
        { "goToFirstCard:", "goToFirstCard:" },
        { "goToLastCardWithoutLeaveActions:", "goToLastCard:" },
        { "goToFirstCardWithoutLeaveActions:", "goToFirstCard:" },
        { "goToSpecificCard:", "goToSpecificCard:" },
        { "goToSpecificCardWithoutLeaveActions:", "goToSpecificCard:" },
    };
    return table;
}

} // namespace

QUOR_DEFINE_CLASS(KXLeaveActionsDisabledContext, "KXLeaveActionsDisabledContext")

// MARK: Window, navigation controller and execution manager

KXMainWindowController* KXDocument::mainWindowController() const { return mainWindowController_.get(); }
void KXDocument::setMainWindowController(KXMainWindowController* controller) { mainWindowController_ = controller; }

KXNavigationController* KXDocument::navigationController()
{
    // Made on first use, so callers get a controller without setting one first. A controller
    // installed earlier through setNavigationController is kept and newNavigationController is not
    // called.
    if (!navigationController_) navigationController_ = newNavigationController();
    return static_cast<KXNavigationController*>(navigationController_.get());
}

// Setting null drops the present controller; the next call of navigationController() then builds a
// fresh one for this document.
void KXDocument::setNavigationController(KXNavigationController* controller) { navigationController_ = controller; }

plat::Ref<KXNavigationController> KXDocument::newNavigationController()
{
    return KXNavigationController::initWithDocument(this);
}

KXActionExecutionManager* KXDocument::actionExecutionManager()
{
    // The manager carries the leave-actions switch that the navigation commands below turn on and
    // back, so it has to stay the same object from one call to the next.
    if (!actionExecutionManager_) actionExecutionManager_ = plat::make<KXActionExecutionManager>();
    return actionExecutionManager_.get();
}

KXActionExecutionContext* KXDocument::actionExecutionContext()
{
    // A context taken over from another document counts as present, so a new one is made here just
    // when neither creation nor takeover has filled the field.
    if (!actionExecutionContext_) actionExecutionContext_ = newActionExecutionContext();
    return actionExecutionContext_.get();
}

plat::Ref<KXActionExecutionContext> KXDocument::newActionExecutionContext()
{
    return KXActionExecutionContext::initWithDocument(this);
}

// Makes this document use the other one's execution context and points that context here. The
// other document's own reference is not cleared, so afterwards both hold the same context object,
// whose document is this one.
void KXDocument::takeActionExecutionContextFromDocument(KXDocument* other)
{
    if (!other || other == this) return;
    plat::Ref<KXDocument> keep(this);
    // The old context is detached only while it still names this document; if it has been handed
    // on to another, that link must survive. When both documents already share one context, the
    // link cleared here is set again below.
    if (actionExecutionContext_ && actionExecutionContext_->document() == this)
        actionExecutionContext_->setDocument(nullptr);
    // The getter creates a context if the other document had none yet, so a takeover works even
    // from a document that never ran an action.
    actionExecutionContext_ = other->actionExecutionContext();
    if (actionExecutionContext_) actionExecutionContext_->setDocument(this);
}

std::vector<plat::Ref<KXCard>> KXDocument::selectedCards() const
{
    // The selection is the current card alone: one element, or an empty list without a current
    // card. Card printing and the validation of "printCard:" both rest on this.
    if (KXCard* card = currentCard()) return { plat::Ref<KXCard>(card) };
    return {};
}

plat::Object* KXDocument::windowForSheet() const
{
    // Null when the document has no main window controller; goToSpecificCard passes the result
    // straight on to the sheet.
    KXMainWindowController* controller = mainWindowController();
    return controller ? controller->window() : nullptr;
}

// MARK: Commands

void KXDocument::goToHome(plat::Object* sender) { navigationController()->performCommand("goToHome:", sender); }
void KXDocument::goToFirstCard(plat::Object* sender)
{
    navigationController()->performCommand("goToFirstCard:", sender);
}
void KXDocument::goToLastCard(plat::Object* sender) { navigationController()->performCommand("goToLastCard:", sender); }
void KXDocument::goToNextCard(plat::Object* sender) { navigationController()->performCommand("goToNextCard:", sender); }
void KXDocument::goToPreviousCard(plat::Object* sender)
{
    navigationController()->performCommand("goToPreviousCard:", sender);
}
void KXDocument::goBack(plat::Object* sender) { navigationController()->performCommand("goBack:", sender); }
void KXDocument::goForward(plat::Object* sender) { navigationController()->performCommand("goForward:", sender); }

void KXDocument::goToHomeWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goToHome:", sender);
}
void KXDocument::goToFirstCardWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goToFirstCard:", sender);
}
void KXDocument::goToLastCardWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goToLastCard:", sender);
}
void KXDocument::goToNextCardWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goToNextCard:", sender);
}
void KXDocument::goToPreviousCardWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goToPreviousCard:", sender);
}
void KXDocument::goBackWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goBack:", sender);
}
void KXDocument::goForwardWithoutLeaveActions(plat::Object* sender)
{
    performNavigationWithoutLeaveActions("goForward:", sender);
}
void KXDocument::advanceToNextCardWithoutLeaveActions(plat::Object* sender)
{
    // This command name differs from the "goToNextCard:" used above, and it has no plain
    // counterpart in the command table.
    performNavigationWithoutLeaveActions("advanceToNextCard:", sender);
}

void KXDocument::performNavigationWithoutLeaveActions(const plat::Sel& command, plat::Object* sender)
{
    // The navigation may close the document; it stays alive until the switch is back.
    plat::Ref<KXDocument> keep(this);
    // The manager is held for itself as well, since the switch is written once more after the
    // navigation has run.
    plat::Ref<KXActionExecutionManager> manager(actionExecutionManager());
    // The earlier state is put back rather than a plain false, so a call made while leave actions
    // are already disabled leaves them disabled: true, set to true, back to true.
    const bool earlier = manager->isLeaveActionsDisabled();
    manager->setLeaveActionsDisabled(true);
    navigationController()->performCommand(command, sender);
    manager->setLeaveActionsDisabled(earlier);
}

void KXDocument::goToSpecificCard(plat::Object*)
{
    KXStack* s = existingStack();
    // Without a stack the count is 0, and the sheet is still opened with card count 0 and index 0.
    const size_t count = s ? s->quorCount() : 0;
    size_t index = 0;
    // An answer outside the stack's range counts as not found and leaves index 0. With five cards
    // and the third one current, found is 2 and the sheet starts at index 2.
    if (KXCard* card = currentCard(); card && s)
        if (size_t found = s->indexOfQuorChild(card); found < count) index = found;
    // The switch is recorded at opening time and travels with the sheet, because the answer
    // arrives through a callback that cannot rely on the switch still being as it is now.
    auto context = plat::make<KXLeaveActionsDisabledContext>();
    context->disabled = actionExecutionManager()->isLeaveActionsDisabled();
    KXGoToSpecificCardController* sheet = goToSpecificCardController();
    if (!sheet) {
        // The sheet takes 32-bit numbers, so a larger count is cut to UINT32_MAX instead of
        // wrapping round to a small one.
        goToSpecificCardController_ = KXGoToSpecificCardController::initWithDelegateCardCountCardIndexContext(
            this, uint32_t(std::min<size_t>(count, UINT32_MAX)), uint32_t(index), context.get());
        sheet = goToSpecificCardController();
    } else {
        // The sheet is kept between uses, so all three values are renewed: its context was cleared
        // by the last answer, and the cards or the current card may have changed since.
        sheet->setContext(context.get());
        sheet->setCardCount(uint32_t(std::min<size_t>(count, UINT32_MAX)));
        sheet->setCardIndex(uint32_t(index));
    }
    sheet->runModalForWindow(windowForSheet());
}

KXGoToSpecificCardController* KXDocument::goToSpecificCardController() const
{
    return static_cast<KXGoToSpecificCardController*>(goToSpecificCardController_.get());
}

void KXDocument::goToSpecificCardWithoutLeaveActions(plat::Object* sender)
{
    // Disabling the switch around the opening is enough to affect the later jump. Starting from
    // false, it goes to true, goToSpecificCard records true in the context, and it returns to
    // false; the callback then applies the recorded true while it navigates.
    KXActionExecutionManager* manager = actionExecutionManager();
    const bool earlier = manager->isLeaveActionsDisabled();
    manager->setLeaveActionsDisabled(true);
    goToSpecificCard(sender);
    manager->setLeaveActionsDisabled(earlier);
}

void KXDocument::goToSpecificCardControllerGoToCardAtIndexContext(
    KXGoToSpecificCardController* controller, size_t index, plat::Object* context)
{
    // The controller's reference to the context is dropped on the next line, and the context is
    // still read further down, so it is held here until the method ends.
    plat::Ref<plat::Object> keepContext(context);
    if (controller) controller->setContext(nullptr);
    // No card was chosen. The context has already been cleared by now, and neither the switch nor
    // the current card is touched.
    if (index == KXGoToSpecificCardController::NotFound) return;
    plat::Ref<KXDocument> keep(this);
    KXActionExecutionManager* manager = actionExecutionManager();
    const bool earlier = manager->isLeaveActionsDisabled();
    auto* asked = plat::objectCast<KXLeaveActionsDisabledContext>(context);
    // With a context of another kind, or none, the switch keeps its present state. Otherwise it
    // takes the recorded one, and the earlier state returns after the jump.
    manager->setLeaveActionsDisabled(asked ? asked->disabled : earlier);
    navigationController()->goToCardAtIndexAllowGoToCurrent(int64_t(index), true);
    manager->setLeaveActionsDisabled(earlier);
}

bool KXDocument::performCommand(const plat::Sel& command, plat::Object* sender)
{
    // The answer tells whether the name was known, not whether the navigation led anywhere; an
    // unknown name has no effect.
    auto found = commands().find(command.name());
    if (found == commands().end()) return false;
    (this->*found->second)(sender);
    return true;
}

// MARK: Validation

bool KXDocument::validateUserInterfaceItem(const plat::Sel& action)
{
    // Asked first, but returned only for names that none of the branches below decides.
    const bool platformAnswer = KXDocumentUndoWorkaround::validateUserInterfaceItem(action);
    const std::string& name = action.name();
    KXMainWindowController* window = currentWindowController();
    const bool sheetRunning = window && window->isSheetRunning();
    // Both conditions must hold: the controller accepts the plain command, and the stack is not
    // protected. A protected stack thus disables these menu items whatever the controller answers.
    if (auto navigation = validatedNavigationCommands().find(name); navigation != validatedNavigationCommands().end())
        return navigationController()->validateUserInterfaceItem(plat::Sel(navigation->second)) && !isStackProtected();
    // This command is missing from the table above, so it is decided here, from the sheet and the
    // protection alone.
    if (name == "advanceToNextCardWithoutLeaveActions:") return !sheetRunning && !isStackProtected();
    if (name == "runPageLayout:") return !sheetRunning;
    const bool printingAllowed = !KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled);
    if (name == "printDocument:") return printingAllowed;
    // Needs a current card as well, since selectedCards() is empty without one. "printDocument:"
    // above depends on the restriction alone.
    if (name == "printCard:") return printingAllowed && !selectedCards().empty();
    if (name == "printText:") {
        if (!printingAllowed || !window) return false;
        // A selection counts when it is exactly one object that has text. With two objects
        // selected, the answer depends on whether a text field is active.
        if (window->isSelectionAccessor() && window->selectedObjectText() && window->countOfSelectedObjects() == 1)
            return true;
        return window->activeTextFieldText().has_value();
    }
    return platformAnswer;
}
