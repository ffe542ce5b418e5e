// The navigation controller of the player document. It keeps the base controller's stages,
// history, saving and stack opening, and adds what playback needs around a card change:
// - first the leave actions of the current card (and of the stack when it is left) run and end
//   (stage 1, through its presentation sync);
// - an operation that comes while the current one still waits for its leave actions takes its
//   place;
// - at stage 11 the card and stack are left, the destination is reached and prepared (its arrive
//   actions and timers start), and the player view performs the change (stage 12);
// - when the player view reports the end, the card left is cleaned up and the actions of other
//   objects stop.
// Without a player view (no player window, as in headless runs) stage 12 makes the destination
// card current and finishes at once.
//
// It is its presentation sync's data source and delegate. Main thread only.
#pragma once

#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPresentationSync.h"

#include <memory>

class KXActionExecutionContext;
class KXActionExecutionManager;
class KXCard;
class KXHistoryStack;
class KXNavigationOperation;
class KXStack;

class KXPlayerNavigationController : public KXNavigationController,
                                     public KXPresentationSyncDataSource,
                                     public KXPresentationSyncDelegate {
    QUOR_OBJECT(KXPlayerNavigationController, KXNavigationController)
public:
    static plat::Ref<KXPlayerNavigationController> initWithDocument(KXDocument* document);
    KXPlayerNavigationController();

    // Made on first use, with this controller as data source and delegate.
    KXPresentationSync* presentationSync() const override;
    bool runsActionsAroundCardChanges() const override { return true; }
    KXHistoryStack* historyStack() const;

    // The document's run context, manager, stack and card (null without a document).
    KXActionExecutionContext* actionExecutionContext() const;
    KXActionExecutionManager* actionExecutionManager() const;
    KXStack* currentStack() const;
    KXCard* currentCard() const;

    // MARK: The operation's life
    // One waiting for its leave actions (stage 1) is replaced by the new one: the waiting one
    // ends at stage 14 (its notices, no did-finish notification) and its leave actions are
    // stopped. While an operation is finishing, a new start is kept for the next run-loop pass
    // (answers true). Otherwise as the base: dropped while one runs.
    bool startNavigationOperation(KXNavigationOperation* operation) override;
    // Stages 0, 11 and 14 are the player's; the others the base's.
    void continueNavigationOperation(KXNavigationOperation* operation) override;
    // The player view's report that the change of stage 12 has ended: stage 13, then the cards'
    // leave and arrive notices and the end of the navigation.
    void finishNavigationOperation(KXNavigationOperation* operation) override;
    // The player view's slideshow and transition stop first.
    void goToHome(plat::Object* sender) override;
    // An operation at stage 11 that leaves the stack goes on (the document closes because the
    // move replaces it); any other is interrupted.
    void willBeClosedWithDocument(KXDocument* document) override;

    // The card view comes back, the operation is cancelled and handed to the player view.
    void cancelNavigationOperationForSameStack(KXNavigationOperation* operation);
    // The document's answer to the untitled-document operation's closing question.
    void documentShouldClose(KXDocument* document, bool shouldClose, KXNavigationOperation* operation);

    // MARK: The sync's data source and delegate
    KXStack* currentStackForPresentationSync(KXPresentationSync*) override { return currentStack(); }
    KXCard* currentCardForPresentationSync(KXPresentationSync*) override { return currentCard(); }
    KXActionExecutionManager* actionExecutionManagerForPresentationSync(KXPresentationSync*) override
    {
        return actionExecutionManager();
    }
    KXActionExecutionContext* actionExecutionContextForPresentationSync(KXPresentationSync*) override
    {
        return actionExecutionContext();
    }
    void readyToPerformNavigationOperation(KXPresentationSync* sync) override;

protected:
    ~KXPlayerNavigationController() override;
    // Another stack without the card: its first card.
    KXCard* reachableCardInStackFromNavigationOperation(
        KXStack* stack, KXNavigationOperation* operation) const override;

private:
    void performStage11(KXNavigationOperation* operation);
    // Whether the operation leaves the document's stack (reopening stays).
    bool leavesStack(KXNavigationOperation* operation) const;
    void startDeferredNavigationOperation();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
