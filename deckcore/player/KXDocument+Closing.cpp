// How a document closes: in the player its leave actions run first (through the presentation
// sync of its navigation controller), the close check ends the presentation, and closing tells
// the history and the navigation controller and stops the timers. Also the run context taken
// over from a document this one replaces, and the player visibility of the card's movies.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/WindowController.h"

namespace {

// The navigation controller the document holds, without making one.
KXNavigationController* heldNavigationController(const plat::Ref<plat::Object>& held)
{
    return static_cast<KXNavigationController*>(held.get());
}

} // namespace

// MARK: Closing

void KXDocument::canCloseDocumentWithCompletion(std::function<void(bool shouldClose)> completion)
{
    plat::Ref<KXDocument> keep(this);
    plat::Ref<KXPresentationSync> sync;
    KXNavigationController* navigation = heldNavigationController(navigationController_);
    if (isInPlayerMode() && navigation) sync = navigation->presentationSync();
    if (sync) {
        // Leave actions of a navigation are not waited for: the user closes now.
        if (sync->isPerformingLeaveActions()) navigation->interruptAllNavigationOperations();
        sync->endPresentation();
    }
    KXDocumentUndoWorkaround::canCloseDocumentWithCompletion(
        [keep, sync, completion = std::move(completion)](bool shouldClose) {
            // The user kept the document (cancelled, or the save did not happen): it plays on
            // rather than stay stopped until the next card change.
            if (!shouldClose && sync && !keep->closing_) sync->runAutomaticTimersAndArrivingActions();
            if (completion) completion(shouldClose);
        });
}

void KXDocument::close()
{
    if (closing_) return;
    closing_ = true;
    plat::Ref<KXDocument> keep(this);
    // The last marked card is reached again through the file once this document is gone. Only
    // an item of this stack takes the path: one of another document keeps its own.
    if (KXHistoryItem* marked = KXHistoryStack::sharedHistoryStack()->lastMarkedCard();
        marked && stack_ && marked->cardStack() == stack_.get() && !filePath().empty())
        marked->setCardDocumentPath(filePath());
    if (KXNavigationController* navigation = heldNavigationController(navigationController_))
        navigation->willBeClosedWithDocument(this);
    if (actionExecutionManager_) actionExecutionManager_->automaticTimerManager()->stopAllAutomaticActionTimers();
    // The application's shared window controller outlives this document: it is taken back first
    // so that closing the document does not close its window.
    cleanupWindowControllers();
    KXDocumentUndoWorkaround::close();
    cleanupResources();
}

void KXDocument::closePlayer()
{
    if (closing_ || readyToCloseScheduled_) return;
    plat::Ref<KXDocument> keep(this);
    KXNavigationController* navigation = navigationController();
    if (navigation) navigation->interruptAllNavigationOperations();
    KXPresentationSync* sync = navigation ? navigation->presentationSync() : nullptr;
    if (!sync) {
        readyToCloseDocument();
        return;
    }
    plat::WeakRef<KXDocument> weak(this);
    sync->documentWillCloseWithDelegate([weak] {
        if (plat::Ref<KXDocument> document = weak.lock()) document->readyToCloseDocument();
    });
}

void KXDocument::readyToCloseDocument()
{
    if (closing_ || readyToCloseScheduled_) return;
    readyToCloseScheduled_ = true;
    // On the next turn: the sync may call from inside the end of an action run.
    plat::Ref<KXDocument> keep(this);
    plat::RunLoop::current()->performBlock([keep] {
        keep->readyToCloseScheduled_ = false;
        if (keep->closing_) return;
        keep->canCloseDocumentWithCompletion([keep](bool shouldClose) {
            if (!shouldClose) return;
            keep->close();
            // The player's window goes with it, as when its close button is used (the platform's
            // close leaves windows to their controllers): the last one ends the standalone player.
            // A window handed over to another document has left this one by now.
            const auto controllers = keep->windowControllers();
            for (const auto& controller : controllers) controller->close();
        });
    });
}

bool KXDocument::isDocumentClosing()
{
    KXNavigationController* navigation = heldNavigationController(navigationController_);
    KXPresentationSync* sync = navigation ? navigation->presentationSync() : nullptr;
    return sync && sync->isDocumentClosing();
}

// MARK: Run context and movies

void KXDocument::takeDataFromDocument(KXDocument* other)
{
    // Taking its own context would let it go before holding it again.
    if (!other || other == this) return;
    takeActionExecutionContextFromDocument(other);
}

void KXDocument::refreshMoviesHiddenStateForCard(KXCard* card)
{
    if (!card) return;
    plat::Ref<KXCard> keep(card);
    for (const plat::Ref<KXNode>& node : card->quorDeepEnumerator()) {
        if (!plat::query<KXMovieObjectAttributes>(node.get())) continue;
        if (auto* attributes = plat::query<KXMutableCardObjectAttributes>(node.get()))
            attributes->setHiddenInPlayer(attributes->isHidden());
    }
}
