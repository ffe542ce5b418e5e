// Keeps what the player presents in step with card changes and with the closing of the document:
// runs the leave actions of the card (and then of the stack) being left before a change may
// proceed and tells its delegate when they have all ended; prepares a card before it is shown
// (primary setup of its objects and actions, arrive actions and automatic timers), cleans a card
// up after it was left (playable objects stopped, temporary objects removed), starts the whole
// presentation when the player window has loaded and ends it. When the document closes, the
// leave actions run first and the document closes when they have ended. Posts
// "KXPresentationSyncDidFinishNavigationNotification" (object = the sync) when a change has
// finished.
//
// One per player navigation controller, which makes it and is its data source and delegate.
// Runs of actions go through the data source's action execution manager with the sync as
// requestor, so that the manager reports their end. Main thread only.
#pragma once

#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/model/KXNodePrimarySetup.h"
#include "platform/runtime/Class.h"

#include <functional>

class KXActor;
class KXCard;
class KXNavigationOperation;

class KXActionExecutionContext;
class KXPresentationSync;
class KXStack;

// What the sync asks of its owner (the player's navigation controller).
class KXPresentationSyncDataSource {
public:
    virtual KXStack* currentStackForPresentationSync(KXPresentationSync*) = 0;
    virtual KXCard* currentCardForPresentationSync(KXPresentationSync*) = 0;
    virtual KXActionExecutionManager* actionExecutionManagerForPresentationSync(KXPresentationSync*) = 0;
    virtual KXActionExecutionContext* actionExecutionContextForPresentationSync(KXPresentationSync*) = 0;

protected:
    ~KXPresentationSyncDataSource() = default;
};

// What the sync tells its owner when leave actions have ended.
class KXPresentationSyncDelegate {
public:
    virtual void readyToPerformGoToStack(KXPresentationSync*) { }
    virtual void readyToPerformGoToCard(KXPresentationSync*) { }
    virtual void readyToPerformNavigationOperation(KXPresentationSync*) { }

protected:
    ~KXPresentationSyncDelegate() = default;
};

class KXPresentationSync : public plat::Object, public KXActionExecutionRequestor {
    QUOR_OBJECT(KXPresentationSync, plat::Object)
public:
    KXPresentationSync() = default;

    // Neither is retained: the owner (the player's navigation controller) owns the sync and
    // clears both before it goes.
    KXPresentationSyncDataSource* dataSource() const { return dataSource_; }
    void setDataSource(KXPresentationSyncDataSource* dataSource) { dataSource_ = dataSource; }
    KXPresentationSyncDelegate* delegate() const { return delegate_; }
    void setDelegate(KXPresentationSyncDelegate* delegate) { delegate_ = delegate; }

    // MARK: Navigation (the controller's)
    void willGoToCard() { willGoToCard_ = true; }
    void willGoToStack() { willGoToStack_ = true; }
    // The operation that now waits stays in the stack (it replaced one that left it): the stack's
    // leave actions are not to run.
    void wontGoToStack() { willGoToStack_ = false; }
    // Runs the current card's leave actions; the controller hears `readyToPerformNavigationOperation`
    // when they (and the stack's, when the stack is left) have ended, at once when there are none.
    void requestNavigationOperation();
    void navigationOperationCompleted() { performing_ = false; }
    void navigationOperationCancelled() { performing_ = false; }
    bool isPerformingNavigationOperation() const { return performing_; }
    bool isPerformingLeaveActions() const { return leaving_; }
    // The sounds that actions started stop before a change the user asked for.
    void prepareForUserInitiatedNavigationOperation();

    // MARK: Card and stack notices
    void willLeaveCard(KXCard* card);
    void didLeaveCard(KXCard* card);
    void willArriveCard(KXCard* card);
    void didArriveCard(KXCard* card);
    // The actions of every object but the card and its children stop.
    void didFinishArrivingCard(KXCard* card);
    void willLeaveStack(KXStack* stack);
    // `manager` is the one that played the stack when the caller kept it (after a move the stack's
    // document may have let go of it); else the stack's own document's, else the data source's.
    void didLeaveStack(KXStack* stack, KXActionExecutionManager* manager = nullptr);
    void willArriveStack(KXStack* stack);
    void didArriveStack(KXStack* stack);
    void didFinishNavigation();

    // MARK: Closing (the document's)
    // The document closes: the card's, then the stack's leave actions run and `readyToClose` is
    // called once they have ended; at once when leave actions already run for a navigation (the
    // navigation was interrupted: nothing is left to wait for). A second call while closing does
    // nothing.
    void documentWillCloseWithDelegate(std::function<void()> readyToClose);
    // Nothing more is waited for: the flags clear and every action queue stops (whose end then
    // lets a waiting closing through).
    void forceCloseDocument();
    bool isDocumentClosing() const { return documentIsClosing_; }

    // MARK: Replacing and cancelling (the controller's)
    // Ends the leave actions a replaced operation waits for: the action queues and the sounds,
    // nothing else, so the timers of a stack the new operation stays in keep going.
    void stopLeaveActions();
    // An operation was cancelled after `willLeaveCard`: the timers resume and the card's own and
    // its objects' timers start again, except the card's arrive-event timer (its arrive actions
    // ran when the card was reached and must not run twice).
    void resumeAfterCancel(KXCard* card);

    // MARK: Presentation
    // The stack's and the current card's timers and arrive actions start (the player window
    // loaded, the stack restored).
    void runAutomaticTimersAndArrivingActions();
    // Stops the queues, the sounds and every card's timers, and leaves the stack.
    void endPresentation();

    // MARK: Primary setup
    // Every child of the card that adopts KXNodePrimarySetup.
    void performPrimaryNodesSetupForCard(KXCard* card);
    void performPrimaryActionsSetupForActor(KXActor* actor);
    void performPrimaryActionsSetupForCard(KXCard* card);
    void performPrimaryActionsSetupForStack();

    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager) override;

protected:
    ~KXPresentationSync() override = default;

private:
    KXActionExecutionContext* context() const;
    KXActionExecutionManager* manager() const;
    KXAutomaticTimerActionsExecutionManager* timers() const;
    void runLeaveActionsForObject(plat::Object* object);
    // The leave actions of the current card, then (on the next pass) of the stack.
    void runCardLeaveActions();
    void stopPlayableChildrenOfCard(KXCard* card);

    KXStack* currentStack() const;
    KXCard* currentCard() const;

    KXPresentationSyncDataSource* dataSource_ = nullptr;
    KXPresentationSyncDelegate* delegate_ = nullptr;
    bool willGoToStack_ = false;
    bool willGoToCard_ = false;
    bool ready_ = false;
    bool performing_ = false;
    bool leaving_ = false;
    bool documentIsClosing_ = false;
    std::function<void()> readyToClose_;
};
