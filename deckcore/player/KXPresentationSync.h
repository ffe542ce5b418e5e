// Keeps what the player presents in step with a card change: runs the leave actions of the card
// (and stack) being left before the change, then, after it, the arrive actions and the
// automatic timers of the card arrived at, and posts
// "KXPresentationSyncDidFinishNavigationNotification" (object = the sync) when the change has
// finished. One per player navigation controller, which is its data source and delegate.
//
// Double until the player issue (Player I), which replaces it with the player's synchroniser:
// the order of the notices and of the actions' runs for stages 1, 11, 12 and 13 of an
// operation. The document's closing, the playable objects and animations of the cards, and the
// stack's testing information come with the player. Main thread only.
#pragma once

#include "deckcore/actions/KXActionExecutionManager.h"
#include "platform/runtime/Class.h"

#include <functional>

class KXActor;
class KXCard;
class KXNavigationOperation;

inline constexpr const char* KXPresentationSyncDidFinishNavigationNotification
    = "KXPresentationSyncDidFinishNavigationNotification";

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
    void didLeaveStack(KXStack* stack);
    void willArriveStack(KXStack* stack);
    void didArriveStack(KXStack* stack);
    void didFinishNavigation();

    // MARK: Closing (the document's)
    // The document closes: `readyToClose` runs once the leave actions have ended (at once when
    // leave actions already run for a navigation). A second call while closing does nothing.
    void documentWillCloseWithDelegate(std::function<void()> readyToClose);
    void forceCloseDocument();
    bool isDocumentClosing() const;
    // Ends the leave actions a replaced operation waits for (queues and sounds only).
    void stopLeaveActions();
    // An operation was cancelled after `willLeaveCard`: the timers of `card` go on.
    void resumeAfterCancel(KXCard* card);

    // MARK: Presentation
    // The stack's and the current card's timers and arrive actions start (the player window
    // loaded, the stack restored).
    void runAutomaticTimersAndArrivingActions();
    // Stops the queues, the sounds and every card's timers, and leaves the stack.
    void endPresentation();

    // MARK: Primary setup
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

    KXStack* currentStack() const;
    KXCard* currentCard() const;

    KXPresentationSyncDataSource* dataSource_ = nullptr;
    KXPresentationSyncDelegate* delegate_ = nullptr;
    bool willGoToStack_ = false;
    bool willGoToCard_ = false;
    bool ready_ = false;
    bool performing_ = false;
    bool leaving_ = false;
};
