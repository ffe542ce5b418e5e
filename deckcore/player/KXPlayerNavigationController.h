// The navigation controller of the player: the base controller's card changes, with the leave
// actions run before the change (stage 1), the card changed at stage 12 and the arrive actions
// and timers run after it, through its presentation sync.
//
// Double until the player issue (Player I), which replaces it with the player's controller over
// the base controller's full stage machine: this one walks stages 0, 1, 2, 7, 11, 12 and 13 (14
// when cancelled), asks nothing about saving, opens no other stack (an operation to another
// stack is cancelled at stage 11), and changes the card at once at stage 12 (no transition is
// shown, the headless card view shows the new card). Main thread only.
#pragma once

#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPresentationSync.h"

class KXActionExecutionContext;
class KXActionExecutionManager;
class KXCard;
class KXHistoryStack;
class KXNavigationOperation;
class KXStack;

inline constexpr const char* KXNavigationControllerDidFinishNavigationOperationNotification
    = "KXNavigationControllerDidFinishNavigationOperationNotification";
inline constexpr const char* KXNavigationOperationKey = "KXNavigationOperationKey";

class KXPlayerNavigationController : public KXNavigationController,
                                     public KXPresentationSyncDataSource,
                                     public KXPresentationSyncDelegate {
    QUOR_OBJECT(KXPlayerNavigationController, KXNavigationController)
public:
    static plat::Ref<KXPlayerNavigationController> initWithDocument(KXDocument* document);
    KXPlayerNavigationController();

    KXNavigationOperation* currentNavigationOperation() const override;
    KXPresentationSync* presentationSync() const override;
    KXHistoryStack* historyStack() const;

    // The run context the sync runs actions in: the one set, else none (documents make theirs
    // with the run context's issue). Not retained.
    KXActionExecutionContext* actionExecutionContext() const;
    void setActionExecutionContext(KXActionExecutionContext* context);
    KXActionExecutionManager* actionExecutionManager() const;
    KXStack* currentStack() const;
    KXCard* currentCard() const;

    // MARK: The operation's life
    // Starts the operation. One waiting for its leave actions (stage 1) is replaced by the new
    // one (released unannounced); one in any later stage keeps running and the new one is
    // dropped unstarted: answers false then.
    bool startNavigationOperation(KXNavigationOperation* operation) override;
    // The work of the operation's present stage.
    void continueNavigationOperation(KXNavigationOperation* operation) override;
    void cancelNavigationOperation(KXNavigationOperation* operation) override;
    // The card change of stage 12 has ended: stage 13, then the cards' leave and arrive notices.
    void finishNavigationOperation(KXNavigationOperation* operation) override;
    void interruptAllNavigationOperations() override;

    // MARK: Checks
    // The same stack: a card other than the current one. Another stack: an existing file, not a
    // folder. Otherwise an index the stack allows (current card included), or a card of the
    // stack by UID, or an old card id.
    bool canPerformNavigationOperation(KXNavigationOperation* operation);
    // The history has a card to go back (forward) to that can be navigated to.
    bool canGoBackInHistory();
    bool canGoForwardInHistory();
    // The card the operation leads to in `stack` (by UID, index, old card id), or null.
    KXCard* destinationCardInStackFromNavigationOperation(KXStack* stack, KXNavigationOperation* operation);

    // MARK: The sync's delegate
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

private:
    void moveAtStage11(KXNavigationOperation* operation);
    void recycleCurrentNavigationOperation(bool completed);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
