/*
 * Implements the actions that move to another card by building a navigation operation for the
 * change-card base class to run. Next and previous compute an index from the card the action
 * belongs to; back, forward and last marked card get their operation from the installed player's
 * history; the home-stack action names a stack file and a card index. Back and forward also
 * bracket the run, starting the history operation before it and concluding it after. The
 * home-stack action checks its file first and may show an alert and reset the home stack before it
 * navigates.
 */
#include "deckcore/actions/KXNavigationActions.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXNextCardAction, "KXNextCardAction")
QUOR_DEFINE_CLASS(KXPreviousCardAction, "KXPreviousCardAction")
QUOR_DEFINE_CLASS(KXBackAction, "KXBackAction")
QUOR_DEFINE_CLASS(KXForwardAction, "KXForwardAction")
QUOR_DEFINE_CLASS(KXGoToLastMarkedCardAction, "KXGoToLastMarkedCardAction")
QUOR_DEFINE_CLASS(KXGoToHomeStackAction, "KXGoToHomeStackAction")

namespace {

// The action's card's index and the card count of its stack; the index is not found when the
// card is not one of the stack's.
void cardIndexAndCount(KXAction* action, uint32_t* index, uint32_t* count)
{
    *index = KXNavigationIndexNotFound;
    *count = 0;
    // Both out values are set before this point, so an action without a stack or card reports "not
    // found" and a count of 0.
    KXStack* stack = action->stack();
    KXCard* card = action->card();
    if (!stack || !card) return;
    *count = uint32_t(stack->quorCount());
    const size_t found = stack->indexOfQuorChild(card);
    // A result below the child count is what tells a found card from a missing one.
    if (found < stack->quorCount()) *index = uint32_t(found);
}

// The process's history of the cards left, as the player installs it.
KXNavigationHistory* historyStack()
{
    KXActionPlayer* player = KXInstalledActionPlayer();
    // Null while no player is installed.
    return player ? player->navigationHistory() : nullptr;
}

} // namespace

// MARK: Next and previous

plat::Ref<KXNextCardAction> KXNextCardAction::nextCardActionWithFadeTransition()
{
    constexpr double shortest = 0.5, longest = 2.0;
    auto action = plat::make<KXNextCardAction>();
    // Without a transition named "Fade" the action is still returned, with no transition set here.
    if (plat::Ref<KXTransition> fade = KXTransition::transitionWithName("Fade")) {
        fade->setDuration(0.75 * shortest + 0.25 * longest);
        action->setTransition(fade.get());
    }
    return action;
}

uint32_t KXNextCardAction::destinationCardIndex()
{
    uint32_t index, count;
    cardIndexAndCount(this, &index, &count);
    if (index == KXNavigationIndexNotFound) return index;
    // In a stack of 4 cards, index 3 gives 4 < 4, which is false, so the result is 0. In a stack
    // of one card the action leads back to the same card.
    return index + 1 < count ? index + 1 : 0;
}

bool KXNextCardAction::canRunInContext(KXActionExecutionContext* context)
{
    return super::canRunInContext(context) && isInOwnStack(context);
}

plat::Ref<KXNavigationOperation> KXNextCardAction::createNavigationOperation()
{
    // The empty URL means the current stack. An index that was not found has the same value as
    // KXNavigationOperationNotGiven, so the operation then carries no card index.
    return KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        std::string(), destinationCardIndex(), transition());
}

uint32_t KXPreviousCardAction::destinationCardIndex()
{
    uint32_t index, count;
    cardIndexAndCount(this, &index, &count);
    if (index == KXNavigationIndexNotFound) return index;
    // An index that was found lies below the count, so the count is at least 1 here and the
    // subtraction cannot wrap. In a stack of 4 cards, index 0 gives 3.
    return index > 0 ? index - 1 : count - 1;
}

bool KXPreviousCardAction::canRunInContext(KXActionExecutionContext* context)
{
    return super::canRunInContext(context) && isInOwnStack(context);
}

plat::Ref<KXNavigationOperation> KXPreviousCardAction::createNavigationOperation()
{
    return KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        std::string(), destinationCardIndex(), transition());
}

// MARK: Back and forward

bool KXBackAction::canGoToQuorDestinationCard()
{
    KXActionExecutionContext* context = runContext();
    KXActionNavigator* navigator = context ? context->navigationController() : nullptr;
    // Having a card to go back to is not enough: the navigator must also be one that runs actions
    // around card changes. Without a run context or a navigator the answer is no.
    return navigator && navigator->runsActionsAroundCardChanges() && navigator->canGoBack();
}

bool KXBackAction::canRunInContext(KXActionExecutionContext* context)
{
    return super::canRunInContext(context) && isInOwnStack(context);
}

plat::Ref<KXNavigationOperation> KXBackAction::createNavigationOperation()
{
    return historyStack()->createBackNavigationOperationWithTransition(transition());
}

// Opens the history step that willConcludeNavigationOperation closes; the two calls belong
// together.
void KXBackAction::willStartNavigationOperation(KXNavigationOperation*) { historyStack()->startBackOperation(); }

void KXBackAction::willConcludeNavigationOperation(KXNavigationOperation* operation)
{
    // Stage 13 is finished and 14 is cancelled, so the history is told true only for a change of
    // card that was carried out.
    historyStack()->concludeHistoryOperation(operation->stage() == 13);
}

std::string KXBackAction::cantChangeCardAlertTitle() const { return KXAlertsText("KXCannotGoBackAlertTitle"); }
std::string KXBackAction::cantChangeCardAlertMessage() const { return KXAlertsText("KXCannotGoBackAlertMessage"); }

bool KXForwardAction::canRunInContext(KXActionExecutionContext* context)
{
    return super::canRunInContext(context) && isInOwnStack(context);
}

plat::Ref<KXNavigationOperation> KXForwardAction::createNavigationOperation()
{
    return historyStack()->createForwardNavigationOperationWithTransition(transition());
}

void KXForwardAction::willStartNavigationOperation(KXNavigationOperation*) { historyStack()->startForwardOperation(); }

void KXForwardAction::willConcludeNavigationOperation(KXNavigationOperation* operation)
{
    // As for going back, a cancelled operation passes false.
    historyStack()->concludeHistoryOperation(operation->stage() == 13);
}

// MARK: Last marked card

bool KXGoToLastMarkedCardAction::canRunInContext(KXActionExecutionContext* context)
{
    return super::canRunInContext(context) && isInOwnStack(context);
}

KXAlert* KXGoToLastMarkedCardAction::noMarkedCardsAlert()
{
    // Built on first use and kept, so later runs show the same alert object.
    if (!noMarkedCardsAlert_) {
        noMarkedCardsAlert_ = plat::make<KXAlert>();
        noMarkedCardsAlert_->setMessageText(KXAlertsText("Cannot perform action"));
        noMarkedCardsAlert_->setInformativeText(KXAlertsText("KXNoMarkedCardsVisited"));
        noMarkedCardsAlert_->addButtonWithTitle(KXAlertsText("OK"));
        noMarkedCardsAlert_->setAlertStyle(KXAlert::ApplicationIconStyle);
    }
    return noMarkedCardsAlert_.get();
}

void KXGoToLastMarkedCardAction::startInContext(KXActionExecutionContext* context)
{
    // The history is asked before the base class starts, so that without a marked card no
    // navigation begins and the alert path ends the action instead.
    if (historyStack()->lastMarkedCard()) {
        super::startInContext(context);
        return;
    }
    showAlertAndFinish(context, noMarkedCardsAlert());
}

plat::Ref<KXNavigationOperation> KXGoToLastMarkedCardAction::createNavigationOperation()
{
    return historyStack()->createLastMarkedCardNavigationOperationWithTransition(transition());
}

// MARK: Home stack

namespace {

// A path that names a file this user can read (a folder is no stack file).
bool isReadableStackFile(const std::string& path)
{
    std::error_code error;
    // The read check alone would accept a readable folder, hence the second test. The error_code
    // form of is_directory reports a failure through its argument instead of throwing.
    return !path.empty() && ::access(path.c_str(), R_OK) == 0 && !std::filesystem::is_directory(path, error);
}

bool environmentKeepsAHomeStack()
{
    KXHomeStack* homes = KXSharedHomeStack();
    // A missing home stack object counts as an environment that keeps none.
    return homes && homes->supportsHomeStackInCurrentEnvironment();
}

std::string homeStackPath()
{
    KXHomeStack* homes = KXSharedHomeStack();
    // An empty path stands for "no home stack"; the readability check, the operation and the
    // export each handle it.
    return homes ? homes->homeStackPath() : std::string();
}

} // namespace

KXGoToHomeStackAction::~KXGoToHomeStackAction() = default;

bool KXGoToHomeStackAction::isValid() const
{
    if (!environmentKeepsAHomeStack()) return true;
    // The flag keeps repeated validity questions from adding more observers. It is mutable, and
    // the const is cast away below, because observing starts inside a const query.
    if (!observesHomeStack_) {
        observesHomeStack_ = true;
        auto* self = const_cast<KXGoToHomeStackAction*>(this);
        plat::NotificationCenter::defaultCenter().addObserver(
            self, [self](const plat::Notification&) { self->homeStackURLDidChange(); },
            KXHomeStackDidChangeNotificationName);
    }
    // The file is checked anew on each call, so a stack that was moved or deleted shows up even
    // without a change notification.
    return isReadableStackFile(homeStackPath());
}

void KXGoToHomeStackAction::homeStackURLDidChange()
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

void KXGoToHomeStackAction::showCantGoHomeStackAlertWithActionExecutionContext(KXActionExecutionContext* context)
{
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->setMessageText(KXAlertsText("CantGoToHomeStackAlertMessageText"));
    alert->setInformativeText(KXAlertsText("CantGoToHomeStackAlertInformativeText"));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    showAlertAndFinish(context, alert.get());
}

KXAlert* KXGoToHomeStackAction::cantFindHomeStackAlert()
{
    if (!cantFindAlert_) {
        cantFindAlert_ = plat::make<KXAlert>();
        cantFindAlert_->setMessageText(KXAlertsText("CannotOpenHomeStackAlertTitle"));
        cantFindAlert_->setInformativeText(KXAlertsText("CannotOpenHomeStackAlertMessage"));
    }
    return cantFindAlert_.get();
}

void KXGoToHomeStackAction::startInContext(KXActionExecutionContext* context)
{
    // This test must come before isValid(), which also answers true where no home stack is kept
    // and would let the action go on to navigate.
    if (!environmentKeepsAHomeStack()) {
        showCantGoHomeStackAlertWithActionExecutionContext(context);
        return;
    }
    if (isValid()) {
        // The navigator is prepared before the base class starts the navigation; the path through
        // the alert keeps the same order.
        if (KXActionNavigator* navigator = context->navigationController())
            navigator->prepareForUserInitiatedNavigationOperation();
        super::startInContext(context);
        return;
    }
    // The callback runs when the alert ends, possibly after this method has returned, so it holds
    // references that keep the action and its context alive until then.
    plat::Ref<KXGoToHomeStackAction> self(this);
    plat::Ref<KXActionExecutionContext> held(context);
    context->displayAlert(
        cantFindHomeStackAlert(), [self, held](int) { self->cantFindHomeStackAlertDidEnd(held.get()); });
}

void KXGoToHomeStackAction::cantFindHomeStackAlertDidEnd(KXActionExecutionContext* context)
{
    // Whatever the answer, the program's own home stack takes the place of the one not found.
    if (KXHomeStack* homes = KXSharedHomeStack()) homes->resetHomeStackURL();
    // The path is read again because the reset may have changed it, and the default stack can be
    // unreadable as well.
    if (!isReadableStackFile(homeStackPath())) {
        // No default home stack either: an operation without a stack would stay in this one.
        std::fprintf(stderr, "KXGoToHomeStackAction: no default home stack to go to\n");
        // The base class is not started on this path, so the action has to end itself here.
        finish();
        return;
    }
    if (KXActionNavigator* navigator = context->navigationController())
        navigator->prepareForUserInitiatedNavigationOperation();
    // Calls the base class directly: going through this class's own startInContext would check the
    // stack again and could show the alert a second time.
    super::startInContext(context);
}

plat::Ref<KXNavigationOperation> KXGoToHomeStackAction::createNavigationOperation()
{
    const std::string home = homeStackPath();
    // Without a path there is no operation, since an empty URL would mean a card of the current
    // stack.
    if (home.empty()) return nullptr;
    KXHomeStack* homes = KXSharedHomeStack();
    return KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        KXFileURLWithPath(home), homes ? homes->defaultCardIndex() : 0, transition());
}

plat::Value KXGoToHomeStackAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = changeCardHTML5Dictionary(context);
    if (!base.isDictionary()) return {};
    // The export needs a context that answers the HTML5 export protocol; with any other context
    // the result is null.
    auto* web = plat::query<KXHTML5ExportContext>(context);
    const std::string home = homeStackPath();
    if (!web || home.empty()) return {};
    plat::Dictionary representation = base.asDictionary();
    // An export name of "Home" gives "Home/stack.json". The empty name is told apart below by
    // whether the export takes linked stacks.
    const std::string name = web->nameForLinkedStackURL(KXFileURLWithPath(home));
    if (!name.empty())
        representation.set("goto", name + "/stack.json");
    else if (web->shouldAddLinkedStacks())
        representation.set("goto", std::string());
    else
        return {};
    return plat::Value(std::move(representation));
}
