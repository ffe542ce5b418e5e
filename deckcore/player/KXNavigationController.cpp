/*
 * Moves a presentation from card to card, within the open stack or into another one, by driving
 * one KXNavigationOperation at a time through numbered stages. A request is checked, turned into
 * an operation and handed to startNavigationOperation, which refuses it while operation_ is still
 * set. continueNavigationOperation then advances the stages until one has to wait for an answer or
 * the operation ends at 13 (done) or 14 (cancelled). Stage 11 makes the move: it records the old
 * card in the shared history, finds the destination and makes it current. For the running
 * operation both endings lead to recycleCurrentNavigationOperation, which frees operation_,
 * settles a pending history step and posts the notice.
 */
#include "deckcore/player/KXNavigationController.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationControllerInternal.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"

#include <filesystem>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXNavigationController, "KXNavigationController")

using kxnavigation::alertsText;
using kxnavigation::isReadableFile;

namespace {

// The folder is where findFile is told to look for a linked stack: "/decks/a.deck" gives "/decks".
// A document without a file gives an empty folder.
std::string folderOf(const std::string& path)
{
    return path.empty() ? std::string() : std::filesystem::path(path).parent_path().string();
}

} // namespace

plat::Ref<KXNavigationController> KXNavigationController::initWithDocument(KXDocument* document)
{
    auto controller = plat::make<KXNavigationController>();
    controller->setDocument(document);
    return controller;
}

KXNavigationController::~KXNavigationController() = default;

KXDocument* KXNavigationController::document() const { return document_.get(); }

void KXNavigationController::setDocument(KXDocument* document)
{
    if (document != document_.get()) document_ = document;
}

// Only stores the operation: the new one is not run and the old one is not cancelled. An operation
// replaced this way no longer equals operation_, so reaching stage 13 or 14 recycles nothing.
void KXNavigationController::setNavigationOperation(KXNavigationOperation* operation) { operation_ = operation; }

// MARK: Derived values

int64_t KXNavigationController::cardCount() const
{
    KXDocument* document = this->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    return stack ? int64_t(stack->quorCount()) : 0;
}

// Returns -1 when there is no stack, no current card, or a current card that is no longer a child
// of the stack. The step commands add or subtract 1 from this value, so "next" from -1 asks for
// card 0.
int64_t KXNavigationController::cardIndex() const
{
    KXDocument* document = this->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    KXCard* card = document ? document->currentCard() : nullptr;
    if (!stack || !card) return -1;
    // indexOfQuorChild answers with a value at or past the child count when the card is not found,
    // hence the range test instead of a comparison with -1.
    const size_t index = stack->indexOfQuorChild(card);
    return index < stack->quorCount() ? int64_t(index) : -1;
}

// Empty for a document without a file. An empty destination URL also means "this stack", so code
// comparing the two tests for emptiness first.
std::string KXNavigationController::documentURL() const
{
    KXDocument* document = this->document();
    return document && !document->filePath().empty() ? KXFileURLWithPath(document->filePath()) : std::string();
}

// MARK: The operation's life

bool KXNavigationController::startNavigationOperation(KXNavigationOperation* operation)
{
    // A second operation is dropped, not queued. The result true means that the operation was
    // accepted; it may already have been cancelled by the time this returns, since the stages run
    // inside the call.
    if (!operation || operation_) return false;
    plat::Ref<KXNavigationOperation> keep(operation);
    operation_ = operation;
    continueNavigationOperation(operation);
    return true;
}

// Each automatic stage sets its successor and calls this method again, so one call runs as far as
// it can. With nothing to save and a destination stack that is not open, a start goes 0, 2, 7, 11,
// 13 without returning in between. Whoever answers a waiting stage has to set the next stage and
// call this again.
void KXNavigationController::continueNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return;
    // Recycling posts a notice whose listeners may let go of the controller or the operation, so
    // both are held until the recursion has unwound.
    plat::Ref<KXNavigationController> keepSelf(this);
    plat::Ref<KXNavigationOperation> keep(operation);
    switch (operation->stage()) {
    case 0:
        operation->setStage(2);
        continueNavigationOperation(operation);
        break;
    case 2:
        // Stage 3 puts the question about unsaved changes to the user; 7 skips the question and
        // the saving stages with it.
        operation->setStage(shouldAskUserToSaveChangesForNavigationOperation(operation) ? 3 : 7);
        continueNavigationOperation(operation);
        break;
    case 3:
        askUserToSaveChangesForNavigationOperation(operation);
        break;
    case 5: {
        // The save panel answers within its run: stage 6 is set first, so that the answer's
        // stage (7 or 14) is the one that stays.
        operation->setStage(6);
        // Held by the callback as well, so that the document being saved outlives the panel even
        // if the controller is given another one meanwhile.
        plat::Ref<KXDocument> document(this->document());
        if (!document) {
            cancelNavigationOperation(operation);
            break;
        }
        // The callback holds the controller weakly but the document and operation strongly: a
        // pending panel does not keep the controller alive, and an answer that arrives after it is
        // gone is ignored.
        plat::WeakRef<KXNavigationController> weakSelf(this);
        document->runModalSavePanelForSaveOperation(
            plat::Document::SaveAsOperation, [weakSelf, document, keep](bool saved, const plat::Error&) {
                if (plat::Ref<KXNavigationController> self = weakSelf.lock())
                    self->documentDidSave(document.get(), saved, keep.get());
            });
        break;
    }
    case 7:
        // A destination that is already open goes through 8 and on to 10, where the opened stack
        // is used; any other goes straight to the move at 11.
        operation->setStage(isDestinationStackOpened(operation) ? 8 : 11);
        continueNavigationOperation(operation);
        break;
    case 8:
        notifyUserAboutOpenedStackForNavigationOperation(operation);
        break;
    case 10:
        prepareForNavigationToOpenedStack(operation);
        break;
    case 11:
        moveAtStage11(operation);
        break;
    case 13:
    case 14:
        // Only the running operation is recycled; one that ended without running (replaced)
        // has nothing to give back.
        if (operation == operation_.get()) recycleCurrentNavigationOperation(operation->stage() == 13);
        break;
    default:
        // 1, 4, 6, 9, 12: waiting for an answer from outside.
        break;
    }
}

// Accepts an operation that is not the running one: it is marked 14, but operation_, the history
// and the surface are left alone.
void KXNavigationController::cancelNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    operation->setStage(14);
    continueNavigationOperation(operation);
}

// Ends the running operation as completed, for a move whose end is reported from outside. An
// operation that has been replaced or already recycled is ignored, so a late call does no harm to
// its successor.
void KXNavigationController::finishNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation || operation != operation_.get()) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    enableOpenGLSurfaceIfNeeded();
    // The stage is set without its own notification and the change is bracketed by hand, so that
    // didChangeStage comes after recycling, when operation_ is free again. The local reference
    // keeps the operation alive for that last call.
    operation->willChangeStage();
    operation->setStagePostNotification(13, false);
    continueNavigationOperation(operation);
    operation->didChangeStage();
}

// The common end of completed and cancelled operations. History is concluded and the transition
// flag reset before the notice goes out, so a listener finds the controller ready for another
// move.
void KXNavigationController::recycleCurrentNavigationOperation(bool completed)
{
    plat::Ref<KXNavigationController> keepSelf(this);
    hideSpinIndicator();
    // A cancelled move switches the surface back on too, not only a finished one.
    enableOpenGLSurfaceIfNeeded();
    // Does nothing unless goInHistory began the step; otherwise completed tells the history
    // whether the Back or Forward really took place.
    concludeHistoryOperationIfNeeded(completed);
    if (KXPresentationSync* sync = presentationSync())
        if (KXPresentationSyncDataSource* source = sync->dataSource())
            if (KXActionExecutionContext* context = source->actionExecutionContextForPresentationSync(sync))
                context->setTransitionPlaying(false);
    // The field is cleared before the notice, so that a listener may start the next operation.
    plat::Ref<KXNavigationOperation> operation = std::move(operation_);
    // Makes the field null explicitly instead of relying on what the move leaves behind, because
    // startNavigationOperation tests it.
    operation_ = nullptr;
    // Stays empty when no operation was running; listeners must not count on finding
    // KXNavigationOperationKey.
    plat::Value info;
    if (operation) {
        plat::Dictionary dictionary;
        dictionary.set(KXNavigationOperationKey, plat::Value(plat::Ref<plat::Object>(operation)));
        info = plat::Value(std::move(dictionary));
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXNavigationControllerDidFinishNavigationOperationNotification, this, std::move(info));
}

// Works on a copy of the reference, because cancelling clears operation_ on the way.
void KXNavigationController::interruptAllNavigationOperations()
{
    if (plat::Ref<KXNavigationOperation> operation = operation_) cancelNavigationOperation(operation.get());
}

double KXNavigationController::transitionDurationForCurrentNavigationOperation() const
{
    KXTransition* transition = operation_ ? operation_->transition() : nullptr;
    return transition ? transition->duration() : 0;
}

void KXNavigationController::willBeClosedWithDocument(KXDocument*)
{
    // Closing counts as leaving for another stack: a saved document has its current card pushed
    // for a later return, while one without a file has its stack removed from the history.
    pushCurrentCardInHistoryIfNeededWithTransitionIsGoingToAnotherStack(nullptr, true);
    // With an operation still running, the close may be part of a move to another stack, so the
    // presentation is left going.
    if (!operation_)
        if (KXPresentationSync* sync = presentationSync()) sync->endPresentation();
}

void KXNavigationController::moveAtStage11(KXNavigationOperation* operation)
{
    // Both ways out of this method set stage 13 or 14, and recycling the running operation
    // switches the surface back on.
    disableOpenGLSurfaceIfNeeded();
    hideSpinIndicator();
    // Taken back on every way out that leaves the card shown as it was.
    plat::Ref<KXHistoryItem> pushed(saveHistoryForNavigationOperationIfNeeded(operation));
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
    if (!moveToStackWithNavigationOperation(operation)) {
        history->removeItem(pushed.get());
        cancelNavigationOperation(operation);
        return;
    }
    // Read after moveToStackWithNavigationOperation, so that the card is looked up in whichever
    // document the controller holds once that call is done. The history item had to be made before
    // it, while the old card was still current.
    KXDocument* document = this->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    KXCard* card = destinationCardInStackFromNavigationOperation(stack, operation);
    if (!card) {
        // A card named by UID that is gone leaves the history too, so that Back does not lead to
        // it again.
        if (operation->destinationCardUID() && stack)
            history->removeCardWithUIDInStack(operation->destinationCardUID(), stack);
        history->removeItem(pushed.get());
        cancelNavigationOperation(operation);
        return;
    }
    // A card was found, so document is not null here. The operation gets its card before the
    // document switches, so code that reacts to the new current card can already read the
    // destination.
    operation->setDestinationCard(card);
    document->setCurrentCard(card);
    operation->setStage(13);
    continueNavigationOperation(operation);
}

// MARK: Going somewhere

void KXNavigationController::prepareSourceOfNavigationOperation(KXNavigationOperation* operation)
{
    // Records the card being left and its view transforms while that card is still on show; after
    // stage 11 the document's current card is the destination.
    KXDocument* document = this->document();
    if (!operation || !document) return;
    operation->setSourceCard(document->currentCard());
    if (KXCardView* view = document->playerCardView()) {
        operation->setSourceCardUserSpaceToViewSpaceTransform(view->userSpaceToViewSpaceCGAffineTransform());
        operation->setSourceCardViewTransform(view->transformToBase());
    }
}

// An empty url means the stack already open and skips the file search. The index is narrowed to 32
// unsigned bits, so callers have to settle negative values first, as
// goToCardAtIndexAllowGoToCurrent does.
void KXNavigationController::goToCardAtIndexInStackAtURLWithTransition(
    int64_t index, const std::string& url, KXTransition* transition)
{
    std::string destination = url;
    if (!url.empty())
        // A file that the search finds elsewhere is used; when it finds nothing the URL stays as
        // given (an empty URL would mean this stack), and the checks then refuse it.
        if (std::optional<std::string> found
            = findFile(KXPathOfFileURL(url), folderOf(document() ? document()->filePath() : std::string())))
            destination = KXFileURLWithPath(*found);
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
        destination, uint32_t(index), transition);
    prepareSourceOfNavigationOperation(operation.get());
    processUserInitiatedNavigationOperation(operation.get());
    startNavigationOperation(operation.get());
}

void KXNavigationController::goToCardWithUIDInStackAtURLWithTransition(
    KXUID* uid, const std::string& url, KXTransition* transition)
{
    std::string destination = url;
    if (!url.empty())
        if (std::optional<std::string> found
            = findFile(KXPathOfFileURL(url), folderOf(document() ? document()->filePath() : std::string())))
            destination = KXFileURLWithPath(*found);
    auto operation
        = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(destination, uid, transition);
    prepareSourceOfNavigationOperation(operation.get());
    processUserInitiatedNavigationOperation(operation.get());
    // Checked only after the source has been recorded and the presentation prepared, so a refused
    // request has still had those effects.
    if (canPerformNavigationOperation(operation.get())) startNavigationOperation(operation.get());
}

void KXNavigationController::goToCardWithUID(KXUID* uid)
{
    KXDocument* document = this->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    if (!uid || !stack) return;
    KXNode* child = stack->childWithUID(uid);
    // A missing child gets an index past the accepted range of -1 to the count; the test of child
    // below refuses it as well.
    const size_t index = child ? stack->indexOfQuorChild(child) : stack->quorCount() + 1;
    if (child && canGoToCardAtIndex(int64_t(index))) goToCardWithUIDInStackAtURLWithTransition(uid, {}, nullptr);
}

// Lets a step run off either end and come round again. With 5 cards, index 5 becomes 0 and -1
// becomes 4. The comparison with the current card happens before the wrap, so in a one-card stack
// index 1 passes and then lands on card 0 again.
void KXNavigationController::goToCardAtIndexAllowGoToCurrent(int64_t index, bool allowGoToCurrent)
{
    if (!canGoToCardAtIndexAllowGoToCurrent(index, allowGoToCurrent)) return;
    // The check saw -1 and the count; the wrap comes after it.
    const int64_t count = cardCount();
    if (index == -1) index = count - 1;
    if (index == count) index = 0;
    // Without a current card the check lets through whatever index it is given, so a value such as
    // -2 is stopped here. One beyond the count goes on and is cancelled at stage 11, when no card
    // is found.
    if (index < 0) return;
    goToCardAtIndexInStackAtURLWithTransition(index, {}, nullptr);
}

void KXNavigationController::goToCardWithTransition(KXCard* card, KXTransition* transition)
{
    KXDocument* document = this->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    if (!card || !stack) return;
    const size_t index = stack->indexOfQuorChild(card);
    if (index >= stack->quorCount()) return;
    goToCardAtIndexInStackAtURLWithTransition(int64_t(index), {}, transition);
}

void KXNavigationController::goToHome(plat::Object*)
{
    if (delegate_ && !delegate_->canGoToHome(this)) return;
    goToHomeStackFromDocument(document());
}

void KXNavigationController::goToFirstCard(plat::Object*) { goToCardAtIndexAllowGoToCurrent(0, true); }
// In an empty stack this asks for -1, which the check refuses before it could wrap.
void KXNavigationController::goToLastCard(plat::Object*) { goToCardAtIndexAllowGoToCurrent(cardCount() - 1, true); }
void KXNavigationController::goToNextCard(plat::Object*) { goToCardAtIndex(cardIndex() + 1); }

void KXNavigationController::goToPreviousCard(plat::Object*)
{
    // Ignored during a running operation, whose end may change the card this step counts from.
    if (operation_) return;
    goToCardAtIndex(cardIndex() - 1);
}

void KXNavigationController::goToUntitledDocument(plat::Object*)
{
    auto operation = plat::make<KXNavigationOperation>();
    operation->setShouldOpenUntitledDocument(true);
    if (canPerformNavigationOperation(operation.get())) startNavigationOperation(operation.get());
}

void KXNavigationController::goBack(plat::Object* sender) { goInHistory(true, sender); }
void KXNavigationController::goForward(plat::Object* sender) { goInHistory(false, sender); }

// Runs Back or Forward as an ordinary operation, with the history put in a special state around
// it. That state has to be concluded exactly once: here if nothing starts, otherwise when the
// operation is recycled.
void KXNavigationController::goInHistory(bool back, plat::Object* sender)
{
    if (back ? !canGoBack() : !canGoForward()) return;
    // One that runs past waiting for its leave actions would drop this one.
    if (operation_ && operation_->stage() != 1) return;
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
    // A sender that is a KXTransition is used for the move; with another kind of sender the
    // transition is null.
    auto* transition = plat::objectCast<KXTransition>(sender);
    // Set before anything starts, because a move can finish inside startNavigationOperation and
    // its recycling looks at this flag.
    performingHistoryOperation_ = true;
    if (back)
        history->startBackOperation();
    else
        history->startForwardOperation();
    plat::Ref<KXNavigationOperation> operation = back
        ? history->createBackNavigationOperationWithTransition(transition)
        : history->createForwardNavigationOperationWithTransition(transition);
    if (!operation) {
        concludeHistoryOperationIfNeeded(false);
        return;
    }
    prepareSourceOfNavigationOperation(operation.get());
    processUserInitiatedNavigationOperation(operation.get());
    if (!startNavigationOperation(operation.get()))
        // Dropped: the history goes back to normal rather than wait for an end that never comes.
        concludeHistoryOperationIfNeeded(false);
}

void KXNavigationController::advanceToNextCard(plat::Object* sender)
{
    if (operation_) return;
    KXDocument* document = this->document();
    KXCard* card = document ? document->currentCard() : nullptr;
    // The query gives null for a card that does not offer KXActor, and the plain step to the next
    // card is used.
    auto* actor = card ? plat::query<KXActor>(card) : nullptr;
    if (actor && actor->quorActionOfTypeForEvent("KXChangeCardAction", KXActionEvent::click())) {
        // The card's own change-card action decides where to go.
        document->actionExecutionManager()->runActionsForObjectWithEventInContextForRequestor(
            card, KXActionEvent::click(), document->actionExecutionContext(), nullptr);
        return;
    }
    goToNextCard(sender);
}

// Maps a command name, colon included, to its method. The result true means that the name was
// known, not that a move took place: the method may still decline.
bool KXNavigationController::performCommand(const plat::Sel& command, plat::Object* sender)
{
    using Command = void (KXNavigationController::*)(plat::Object*);
    static const std::pair<const char*, Command> table[] = {
        { "goToHome:", &KXNavigationController::goToHome },
        { "goToFirstCard:", &KXNavigationController::goToFirstCard },
        { "goToLastCard:", &KXNavigationController::goToLastCard },
        { "goToNextCard:", &KXNavigationController::goToNextCard },
        { "goToPreviousCard:", &KXNavigationController::goToPreviousCard },
        { "goBack:", &KXNavigationController::goBack },
        { "goForward:", &KXNavigationController::goForward },
        { "advanceToNextCard:", &KXNavigationController::advanceToNextCard },
        { "goToUntitledDocument:", &KXNavigationController::goToUntitledDocument },
    };
    // The command may end in a notice that releases this controller, so it is held until the
    // method has returned.
    plat::Ref<KXNavigationController> keep(this);
    for (const auto& [name, method] : table)
        if (command.name() == name) {
            (this->*method)(sender);
            return true;
        }
    return false;
}

void KXNavigationController::processUserInitiatedNavigationOperation(KXNavigationOperation*)
{
    prepareForUserInitiatedNavigationOperation();
}

void KXNavigationController::prepareForUserInitiatedNavigationOperation()
{
    if (KXPresentationSync* sync = presentationSync()) sync->prepareForUserInitiatedNavigationOperation();
}

// MARK: Checks

bool KXNavigationController::canGoToCardAtIndexAllowGoToCurrent(int64_t index, bool allowGoToCurrent) const
{
    // A stack without cards has nowhere to go, current card or not (-1 would wrap to -1).
    const int64_t count = cardCount();
    // Also keeps the wrap sound: cardCount() - 1 is a valid index only if there is a card.
    if (count == 0) return false;
    KXDocument* document = this->document();
    if (!document || !document->currentCard()) return true;
    // Both ends are inclusive because -1 and the count stand for the wrap. With 5 cards, -1 to 5
    // pass while -2 and 6 fail.
    return index <= count && index >= -1 && (allowGoToCurrent || index != cardIndex());
}

bool KXNavigationController::canGoToCardWithUID(KXUID* uid) const
{
    KXDocument* document = this->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    return uid && stack && stack->childWithUID(uid);
}

// Looks only at the file; the UID is not used, so a true result does not promise that the card
// exists in that stack.
bool KXNavigationController::canGoToCardWithUIDInStackAtURL(KXUID*, const std::string& url) const
{
    KXDocument* document = this->document();
    std::optional<std::string> found
        = findFile(KXPathOfFileURL(url), folderOf(document ? document->filePath() : std::string()));
    return found && isReadableFile(*found);
}

bool KXNavigationController::canGoToCardAtIndexInStackAtURL(int64_t index, const std::string& url)
{
    if (!canGoToCardWithUIDInStackAtURL(nullptr, url)) return false;
    return !delegate_ || delegate_->canGoToCardAtIndexInStackAtURL(this, index, url);
}

// The branches run from the most specific destination to the least: this document's URL, another
// file, a stack object, an untitled document, then an index, UID or old id in the open stack. The
// first that applies decides, so an operation with a URL is not judged by the later ones.
bool KXNavigationController::canPerformNavigationOperation(KXNavigationOperation* operation)
{
    KXDocument* document = this->document();
    if (!operation || !document) return false;
    KXStack* stack = document->existingStack();
    KXCard* current = document->currentCard();
    const std::string& url = operation->destinationStackURL();
    const std::string own = documentURL();
    bool can = false;
    // The URL names the open document, so the question is whether the card differs from the
    // current one: by UID if there is one, then by index, then by old id.
    if (!url.empty() && url == own) {
        if (!current)
            can = true;
        else if (operation->destinationCardUID())
            can = !KXSameUID(operation->destinationCardUID(), current->quorUID());
        else if (operation->destinationCardIndex() != int64_t(current->quorIndex()))
            can = true;
        else
            can = operation->destinationCardIdOldFileFormat() != current->cardIdOldFileFormat();
    } else if (!url.empty()) {
        // The other stack is not opened for this check; whether it contains the card shows only at
        // stage 11.
        can = isReadableFile(KXPathOfFileURL(url));
    } else if (KXStack* destination = operation->destinationStack()) {
        // Only this document's own stack can be reached without a file: a history item of
        // another stack never saved would leave this stack and then find no card.
        can = destination == stack && operation->destinationCardUID()
            && destination->childWithUID(operation->destinationCardUID());
    } else if (operation->shouldOpenUntitledDocument()) {
        can = true;
    } else if (operation->destinationCardIndex() != KXNavigationOperationNotGiven
        && canGoToCardAtIndexAllowGoToCurrent(operation->destinationCardIndex(), true)) {
        can = true;
    } else if (operation->destinationCardUID() && stack && stack->childWithUID(operation->destinationCardUID())) {
        can = true;
    } else {
        const int64_t old = operation->destinationCardIdOldFileFormat();
        // An old id of 0 counts as no destination, just like one not given.
        can = old != 0 && old != KXNavigationOperationNotGiven;
    }
    // The delegate can veto but not permit: it is asked only once the checks above have passed.
    if (can && delegate_) can = delegate_->canPerformNavigationOperation(this, operation);
    return can;
}

bool KXNavigationController::canGoBack()
{
    // The operation is built only to be tested and is then dropped; goInHistory creates its own
    // after starting the history step.
    plat::Ref<KXNavigationOperation> operation
        = KXHistoryStack::sharedHistoryStack()->createBackNavigationOperationWithTransition(nullptr);
    return operation && canPerformNavigationOperation(operation.get());
}

bool KXNavigationController::canGoForward()
{
    plat::Ref<KXNavigationOperation> operation
        = KXHistoryStack::sharedHistoryStack()->createForwardNavigationOperationWithTransition(nullptr);
    return operation && canPerformNavigationOperation(operation.get());
}

bool KXNavigationController::validateUserInterfaceItem(const plat::Sel& command)
{
    // Items stay disabled while an operation runs, since another start would be refused.
    if (operation_) return false;
    std::string name = command.name();
    // Reduces a variant to its base command, so "goToNextCardWithoutLeaveActions:" is judged as
    // "goToNextCard:". The suffix takes the colon with it, so one is put back.
    if (const std::string suffix = "WithoutLeaveActions:";
        name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name = name.substr(0, name.size() - suffix.size()) + ":";
    if (name == "goBack:") return canGoBack();
    if (name == "goForward:") return canGoForward();
    // Stepping past the end is valid because of the wrap: on the last of 5 cards this asks for 5,
    // which passes.
    if (name == "goToNextCard:") return canGoToCardAtIndex(cardIndex() + 1);
    if (name == "goToPreviousCard:") return canGoToCardAtIndex(cardIndex() - 1);
    if (name == "goToLastCard:" || name == "goToFirstCard:" || name == "goToSpecificCard:") return cardCount() != 0;
    return false;
}

// MARK: Finding the card

KXCard* KXNavigationController::destinationCardInStackFromNavigationOperation(
    KXStack* stack, KXNavigationOperation* operation) const
{
    if (!stack || !operation) return nullptr;
    // A UID decides alone: if no card has it, the result is null and the index is not tried, so a
    // removed card does not lead to whichever card now has its place.
    if (KXUID* uid = operation->destinationCardUID()) return plat::objectCast<KXCard>(stack->childWithUID(uid));
    if (operation->destinationCardIndex() != KXNavigationOperationNotGiven) {
        const int64_t index = operation->destinationCardIndex();
        if (index < 0 || uint64_t(index) >= stack->quorCount()) return nullptr;
        return plat::objectCast<KXCard>(stack->quorChildAtIndex(size_t(index)));
    }
    if (operation->destinationCardIdOldFileFormat() != KXNavigationOperationNotGiven)
        for (const auto& child : stack->quorChildren())
            if (auto* card = plat::objectCast<KXCard>(child.get());
                card && card->cardIdOldFileFormat() == operation->destinationCardIdOldFileFormat())
                return card;
    return nullptr;
}

void KXNavigationController::showCannotFindCardAlert()
{
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(alertsText("Cannot find card"));
    alert->setInformativeText(alertsText("The card this button should lead to may have been removed or renamed."));
    alert->runModal();
}

// MARK: History

KXHistoryItem* KXNavigationController::saveHistoryForNavigationOperationIfNeeded(KXNavigationOperation* operation)
{
    if (!operation) return nullptr;
    // Has to run before the move, while documentURL() still names the stack being left.
    const std::string source = documentURL();
    operation->setSourceStackURL(source);
    const std::string& url = operation->destinationStackURL();
    return pushCurrentCardInHistoryIfNeededWithTransitionIsGoingToAnotherStack(
        operation->transition(), !url.empty() && url != source);
}

// Records the current card so that Back can return to it, and returns the new item, or null when
// nothing was pushed; the caller needs it to undo the push if the move fails.
KXHistoryItem* KXNavigationController::pushCurrentCardInHistoryIfNeededWithTransitionIsGoingToAnotherStack(
    KXTransition* transition, bool another)
{
    KXDocument* document = this->document();
    if (!document) return nullptr;
    KXStack* stack = document->existingStack();
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
    const std::string& type = document->fileType();
    // Returning from another stack means opening this one again, which takes a file and one of the
    // two listed types. Moves inside the stack need neither, so they are recorded for an unsaved
    // document too.
    const bool canReturn = !document->filePath().empty() && (type == KXDocumentType || type == KXWebDocumentType);
    KXHistoryItem* pushed = nullptr;
    if (canReturn || !another) {
        if (KXCard* card = document->currentCard()) {
            if (card->quorParent())
                pushed = history->pushCardWithTransition(card, transition);
            else if (stack)
                history->removeCardWithUIDInStack(card->quorUID(), stack);
        }
        if (another && stack) history->removeAllLinksOnStack(stack);
    } else if (stack) {
        // Leaving a stack that cannot be opened again: its entries are dropped, or Back would lead
        // to a card out of reach.
        history->removeStack(stack);
    }
    return pushed;
}

void KXNavigationController::concludeHistoryOperationIfNeeded(bool completed)
{
    if (!performingHistoryOperation_) return;
    // Cleared before the call, so that a second conclusion of the same step does nothing.
    // goInHistory and recycling may both get here for one request.
    performingHistoryOperation_ = false;
    KXHistoryStack::sharedHistoryStack()->concludeHistoryOperation(completed);
}
