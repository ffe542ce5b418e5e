#include "deckcore/player/KXPlayerNavigationController.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(KXPlayerNavigationController, "KXPlayerNavigationController")

struct KXPlayerNavigationController::Impl {
    plat::Ref<KXPresentationSync> sync;
    // What stage 11 found out about the running operation, for its finishing or cancelling.
    bool goOnTheSameCard = false;
    bool leavesStack = false;
    // The card whose leave notice was sent (its timers are to go on when the operation is
    // cancelled after all).
    plat::Ref<KXCard> leftCard;
    // The stack left and its document's manager, kept from stage 11: after the move the old
    // document may have let go of both.
    plat::Ref<KXStack> sourceStack;
    plat::Ref<KXActionExecutionManager> sourceManager;
    // The history item stage 11 pushed for the card left: taken back when the change does not
    // happen, so that Back does not "go" to the card still shown.
    plat::Ref<KXHistoryItem> pushedItem;
    plat::Ref<KXCard> shownAtPush;
    // A start that came while an operation was finishing, run on the next pass.
    bool finishing = false;
    plat::Ref<KXNavigationOperation> deferred;
    bool deferredScheduled = false;

    void forgetOperation()
    {
        goOnTheSameCard = leavesStack = false;
        leftCard = nullptr;
        sourceStack = nullptr;
        sourceManager = nullptr;
        pushedItem = nullptr;
        shownAtPush = nullptr;
    }
};

namespace {

// Stops the window's flushing for the guard's life; the window is held weakly, and enabled again
// on every way out of the stage.
class FlushGuard {
public:
    explicit FlushGuard(plat::Window* window)
        : window_(window)
    {
        if (window) window->disableFlushWindow();
    }
    ~FlushGuard()
    {
        if (plat::Ref<plat::Window> window = window_.lock()) window->enableFlushWindow();
    }
    FlushGuard(const FlushGuard&) = delete;
    FlushGuard& operator=(const FlushGuard&) = delete;

private:
    plat::WeakRef<plat::Window> window_;
};

} // namespace

plat::Ref<KXPlayerNavigationController> KXPlayerNavigationController::initWithDocument(KXDocument* document)
{
    auto controller = plat::make<KXPlayerNavigationController>();
    controller->setDocument(document);
    return controller;
}

KXPlayerNavigationController::KXPlayerNavigationController()
    : impl_(std::make_unique<Impl>())
{
}

KXPlayerNavigationController::~KXPlayerNavigationController()
{
    if (impl_->sync) {
        impl_->sync->setDataSource(nullptr);
        impl_->sync->setDelegate(nullptr);
    }
}

KXPresentationSync* KXPlayerNavigationController::presentationSync() const
{
    if (!impl_->sync) {
        auto* self = const_cast<KXPlayerNavigationController*>(this);
        impl_->sync = plat::make<KXPresentationSync>();
        impl_->sync->setDataSource(self);
        impl_->sync->setDelegate(self);
    }
    return impl_->sync.get();
}

KXHistoryStack* KXPlayerNavigationController::historyStack() const { return KXHistoryStack::sharedHistoryStack(); }

KXActionExecutionContext* KXPlayerNavigationController::actionExecutionContext() const
{
    return document() ? document()->actionExecutionContext() : nullptr;
}

KXActionExecutionManager* KXPlayerNavigationController::actionExecutionManager() const
{
    return document() ? document()->actionExecutionManager() : nullptr;
}

KXStack* KXPlayerNavigationController::currentStack() const
{
    return document() ? document()->existingStack() : nullptr;
}

KXCard* KXPlayerNavigationController::currentCard() const { return document() ? document()->currentCard() : nullptr; }

bool KXPlayerNavigationController::leavesStack(KXNavigationOperation* operation) const
{
    if (!operation) return false;
    if (operation->shouldOpenUntitledDocument()) return true;
    KXStack* stack = currentStack();
    const std::string& url = operation->destinationStackURL();
    const bool stays = operation->destinationStack() == stack || (!url.empty() && url == documentURL())
        || (!operation->destinationStack() && url.empty());
    return !stays;
}

// MARK: The operation's life

bool KXPlayerNavigationController::startNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return false;
    plat::Ref<KXNavigationOperation> keep(operation);
    if (impl_->finishing) {
        // A listener of the finishing notices asks for the next card: it goes on the next pass,
        // so that the notices of the card just reached do not stop the new card's actions.
        if (plat::Ref<KXNavigationOperation> replaced = std::exchange(impl_->deferred, keep)) replaced->setStage(14);
        if (!impl_->deferredScheduled) {
            impl_->deferredScheduled = true;
            plat::Ref<KXPlayerNavigationController> self(this);
            plat::RunLoop::current()->performBlock([self] { self->startDeferredNavigationOperation(); });
        }
        return true;
    }
    plat::Ref<KXNavigationOperation> waiting(currentNavigationOperation());
    if (waiting && waiting->stage() == 1) {
        // Still waiting for the leave actions: the new request takes its place. The one replaced
        // ends at 14 so that whoever waits for it (a change-card action) hears its end; it never
        // ran, so no did-finish notification is posted for it.
        KXPresentationSync* sync = presentationSync();
        operation->setStage(1);
        setNavigationOperation(operation);
        waiting->setStage(14);
        // The stack's leave actions are the new operation's business: they run only when it
        // leaves the stack, whatever the one it replaces was going to do.
        if (leavesStack(operation))
            sync->willGoToStack();
        else
            sync->wontGoToStack();
        // Only the waiting leave actions stop (queues and sounds): ending the whole presentation
        // would stop the stack's timers, which nothing starts again when the new operation stays.
        sync->stopLeaveActions();
        return true;
    }
    return KXNavigationController::startNavigationOperation(operation);
}

void KXPlayerNavigationController::startDeferredNavigationOperation()
{
    impl_->deferredScheduled = false;
    plat::Ref<KXNavigationOperation> operation = std::move(impl_->deferred);
    impl_->deferred = nullptr;
    if (!operation) return;
    // Dropped after all (another operation started meanwhile): it ends, so that its starter does
    // not wait for ever.
    if (!startNavigationOperation(operation.get()) && operation->stage() != 14) operation->setStage(14);
}

void KXPlayerNavigationController::continueNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return;
    plat::Ref<KXPlayerNavigationController> keepSelf(this);
    plat::Ref<KXNavigationOperation> keep(operation);
    switch (operation->stage()) {
    case 0: {
        KXPresentationSync* sync = presentationSync();
        operation->setStage(1);
        if (leavesStack(operation)) sync->willGoToStack();
        sync->willGoToCard();
        sync->requestNavigationOperation();
        break;
    }
    case 11:
        performStage11(operation);
        break;
    case 14: {
        if (operation != currentNavigationOperation()) break;
        KXPresentationSync* sync = presentationSync();
        sync->navigationOperationCancelled();
        // The card was left for a change that did not happen: its timers go on, and the history
        // forgets the visit (unless the card shown has changed after all).
        if (plat::Ref<KXHistoryItem> pushed = std::move(impl_->pushedItem);
            pushed && currentCard() == impl_->shownAtPush.get())
            historyStack()->removeItem(pushed.get());
        if (plat::Ref<KXCard> left = std::move(impl_->leftCard)) sync->resumeAfterCancel(left.get());
        impl_->forgetOperation();
        KXNavigationController::continueNavigationOperation(operation);
        break;
    }
    default:
        KXNavigationController::continueNavigationOperation(operation);
        break;
    }
}

void KXPlayerNavigationController::performStage11(KXNavigationOperation* operation)
{
    plat::Ref<KXDocument> document(this->document());
    KXPresentationSync* sync = presentationSync();
    disableOpenGLSurfaceIfNeeded();
    if (KXCardView* view = document ? document->playerCardView() : nullptr) view->deactivate();
    if (KXActionExecutionContext* context = actionExecutionContext()) context->forceLeaveLimitedMode();
    if (!document) {
        cancelNavigationOperation(operation);
        return;
    }
    if (operation->shouldOpenUntitledDocument()) {
        plat::WeakRef<KXPlayerNavigationController> weakSelf(this);
        plat::Ref<KXNavigationOperation> keep(operation);
        document->canCloseDocumentWithCompletion([weakSelf, document, keep](bool shouldClose) {
            if (plat::Ref<KXPlayerNavigationController> self = weakSelf.lock())
                self->documentShouldClose(document.get(), shouldClose, keep.get());
        });
        return;
    }

    KXStack* stack = document->existingStack();
    const bool leaves = leavesStack(operation);
    const bool reopens = !leaves && operation->shouldReopenDocumentIfSoureIsDestination();
    impl_->leavesStack = leaves;
    if (leaves || reopens)
        if (KXPlayerView* view = document->playerView()) view->performNavigationOperation(operation);
    impl_->shownAtPush = currentCard();
    impl_->pushedItem = saveHistoryForNavigationOperationIfNeeded(operation);

    KXCard* source = operation->sourceCard() ? operation->sourceCard() : currentCard();
    impl_->goOnTheSameCard
        = !leaves && source && source == destinationCardInStackFromNavigationOperation(stack, operation);
    impl_->sourceStack = stack;
    impl_->sourceManager = actionExecutionManager();
    if (!impl_->goOnTheSameCard) {
        if (source) {
            sync->willLeaveCard(source);
            impl_->leftCard = source;
        }
        if (leaves && stack) sync->willLeaveStack(stack);
    }

    FlushGuard flush(document->playerWindow());
    KXMainWindowController* windowController = document->currentWindowController();
    if (!moveToStackWithNavigationOperation(operation)) {
        if (moveFoundNoCard()) showCannotFindCardAlert();
        cancelNavigationOperationForSameStack(operation);
        return;
    }
    plat::Ref<KXDocument> reachedDocument(this->document());
    if (reachedDocument->currentWindowController() != windowController)
        if (KXCardView* view = reachedDocument->playerCardView()) {
            operation->setSourceCardUserSpaceToViewSpaceTransform(view->userSpaceToViewSpaceCGAffineTransform());
            operation->setSourceCardViewTransform(view->transformToBase());
        }
    KXStack* reached = reachedDocument->existingStack();
    KXCard* card = destinationCardInStackFromNavigationOperation(reached, operation);
    if (!card && reached && reached != stack && reached->quorCount() > 0)
        // Another stack without that card: its first card.
        card = plat::objectCast<KXCard>(reached->quorChildAtIndex(0));
    if (!card) {
        // A card named by UID that is gone leaves the history, so that Back does not lead to it
        // for ever.
        if (operation->destinationCardUID() && reached)
            historyStack()->removeCardWithUIDInStack(operation->destinationCardUID(), reached);
        showCannotFindCardAlert();
        cancelNavigationOperationForSameStack(operation);
        return;
    }
    plat::Ref<KXCard> destination(card);
    plat::Ref<KXStack> reachedStack(reached);
    operation->setDestinationCard(destination.get());
    operation->setDestinationStack(reachedStack.get());
    if (KXActionExecutionContext* context = actionExecutionContext()) context->setTransitionPlaying(true);
    if (leaves) sync->willArriveStack(reachedStack.get());
    if (!impl_->goOnTheSameCard) sync->willArriveCard(destination.get());
    operation->setStage(12);
    if (KXPlayerView* view = reachedDocument->playerView()) {
        view->performNavigationOperation(operation);
    } else {
        // Nothing plays a transition: the card changes at once and the change has ended.
        reachedDocument->setCurrentCard(destination.get());
        finishNavigationOperation(operation);
    }
    if (leaves) sync->didArriveStack(reachedStack.get());
}

void KXPlayerNavigationController::finishNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation || operation != currentNavigationOperation() || impl_->finishing) return;
    plat::Ref<KXPlayerNavigationController> keepSelf(this);
    plat::Ref<KXNavigationOperation> keep(operation);
    plat::Ref<KXPresentationSync> sync(presentationSync());
    plat::Ref<KXCard> source(operation->sourceCard());
    plat::Ref<KXCard> destination(operation->destinationCard());
    plat::Ref<KXStack> sourceStack = impl_->sourceStack;
    if (!sourceStack && source) sourceStack = plat::objectCast<KXStack>(source->quorParent());
    plat::Ref<KXActionExecutionManager> sourceManager = impl_->sourceManager;
    const bool sameCard = impl_->goOnTheSameCard;
    impl_->forgetOperation();

    impl_->finishing = true;
    KXNavigationController::finishNavigationOperation(operation);
    sync->navigationOperationCompleted();
    if (sameCard && source) sync->willLeaveCard(source.get());
    if (source) sync->didLeaveCard(source.get());
    if (sameCard && destination) sync->willArriveCard(destination.get());
    if (destination) sync->didArriveCard(destination.get());
    const std::string& url = operation->destinationStackURL();
    if ((!url.empty() && documentURL() != operation->sourceStackURL()) || operation->shouldOpenUntitledDocument()) {
        // The stack left was played by its own document's manager, kept from stage 11: after the
        // move the sync's data source answers the new document's.
        sync->didLeaveStack(sourceStack.get(), sourceManager.get());
    } else if (destination) {
        sync->didFinishArrivingCard(destination.get());
    }
    sync->didFinishNavigation();
    impl_->finishing = false;
}

void KXPlayerNavigationController::goToHome(plat::Object* sender)
{
    if (KXDocument* document = this->document())
        if (KXPlayerView* view = document->playerView()) {
            view->interruptSlideshow();
            view->stopTransition();
        }
    KXNavigationController::goToHome(sender);
}

void KXPlayerNavigationController::willBeClosedWithDocument(KXDocument* document)
{
    KXNavigationOperation* operation = currentNavigationOperation();
    // Only a move into another stack goes on: it is why the document closes.
    if (!(operation && operation->stage() == 11 && impl_->leavesStack)) interruptAllNavigationOperations();
    KXNavigationController::willBeClosedWithDocument(document);
}

void KXPlayerNavigationController::cancelNavigationOperationForSameStack(KXNavigationOperation* operation)
{
    if (!operation) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    plat::Ref<KXDocument> document(this->document());
    if (KXCardView* view = document ? document->playerCardView() : nullptr) view->activate();
    cancelNavigationOperation(operation);
    if (KXPlayerView* view = document ? document->playerView() : nullptr) view->performNavigationOperation(operation);
}

void KXPlayerNavigationController::documentShouldClose(
    KXDocument* document, bool shouldClose, KXNavigationOperation* operation)
{
    if (!operation || operation != currentNavigationOperation()) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    if (!shouldClose || !document) {
        cancelNavigationOperationForSameStack(operation);
        return;
    }
    plat::Ref<KXDocument> closing(document);
    if (KXStack* stack = closing->existingStack()) KXStack::setNewStackCardSize(stack->quorCardSize());
    // The document goes, and this controller with its operation: the operation ends first.
    cancelNavigationOperation(operation);
    closing->close();
    plat::Error error;
    plat::DocumentController::sharedDocumentController()->openUntitledDocumentAndDisplay(true, &error);
}

void KXPlayerNavigationController::readyToPerformNavigationOperation(KXPresentationSync*)
{
    if (plat::Ref<KXNavigationOperation> operation { currentNavigationOperation() }) {
        if (operation->stage() != 1) return;
        operation->setStage(2);
        continueNavigationOperation(operation.get());
    }
}

KXCard* KXPlayerNavigationController::reachableCardInStackFromNavigationOperation(
    KXStack* stack, KXNavigationOperation* operation) const
{
    if (KXCard* card = destinationCardInStackFromNavigationOperation(stack, operation)) return card;
    // Another stack: its first card rather than nothing.
    if (stack && stack != currentStack() && stack->quorCount() > 0)
        return plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    return nullptr;
}
