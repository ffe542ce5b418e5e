// Runs a list of actions one after another in a run context: a synchronous action holds the list
// until it reports its finish, an asynchronous one is started and the next follows at once. Two
// kinds of object use it: the action queue, over its groups, and each action group, over its
// copies of the actions.
//
// Before each start it waits while a sheet is open on the document window, and before a
// change-card action of the card a navigation is still arriving at, until that navigation has
// finished (so a card's own arrive navigation does not start while the arrival is half done).
// The context decides whether each action may run; a refused action is skipped. When nothing is
// left to start and nothing runs, the delegate hears of the end, once.
//
// A stopped synchronizer starts nothing more; its end comes from the finishes of the running
// actions it stopped. One that runs nothing when stopped (waiting for a sheet or a navigation)
// ends at once: its queue would otherwise never be released.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <vector>

class KXAction;
class KXActionExecutionContext;
class KXActionSynchronizer;
namespace plat {
class Notification;
}

// Posted by the window that ends a sheet (object = the window).
inline constexpr const char* KXWindowDidEndSheetNotification = "NSWindowDidEndSheetNotification";

class KXActionSynchronizerDelegate {
public:
    virtual ~KXActionSynchronizerDelegate() = default;
    // The list has ended: nothing left to start, nothing running.
    virtual void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer) = 0;
    // An action has reported its finish (it is already out of the running list).
    virtual void actionSynchronizerDidFinishAction(KXActionSynchronizer*, KXAction*) { }
};

class KXActionSynchronizer : public plat::Object {
    QUOR_OBJECT(KXActionSynchronizer, plat::Object)
public:
    static plat::Ref<KXActionSynchronizer> initWithActions(std::vector<plat::Ref<KXAction>> actions);
    KXActionSynchronizer() = default;

    // Not retained; the holder clears it before it lets the synchronizer go.
    KXActionSynchronizerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXActionSynchronizerDelegate* delegate) { delegate_ = delegate; }

    const std::vector<plat::Ref<KXAction>>& actions() const { return actions_; }
    void startInContext(KXActionExecutionContext* context);
    void stop(plat::Object* sender);

    // Something still runs or waits to start.
    bool isRunning() const { return !currentlyRunningActions_.empty() || !actionsToStart_.empty(); }
    std::vector<plat::Ref<KXAction>> currentlyRunningActions() const { return currentlyRunningActions_; }
    std::vector<plat::Ref<KXAction>> actionsToStart() const { return actionsToStart_; }
    // The running actions followed by those still to start.
    std::vector<plat::Ref<KXAction>> notFinishedActions() const;
    bool isWaitingForSheet() const { return waitingForSheet_; }
    bool isWaitingForNavigation() const { return waitedNavigation_ != nullptr; }

    // The steps (public for the context's and the tests' sake).
    void runNextAction();
    bool canRunNextAction();
    bool needsToWaitForCardNavigationToFinish();

protected:
    ~KXActionSynchronizer() override;

private:
    void waitForSheet();
    void sheetDidEnd(const plat::Notification& notification);
    void waitForCardNavigationToFinish();
    void presentationSyncDidFinishNavigation(const plat::Notification& notification);
    void stopWaiting();
    // "KXQuorActionDidFinish" of any action: one of the list goes on as it was at the start.
    void someActionDidFinish(plat::Object* object);
    void actionDidFinish(KXAction* action);
    void asynchronousActionDidFinish(KXAction* action);
    // False when the action was not running (a second finish of one start is ignored).
    bool removeActionFromCurrentlyRunningActions(KXAction* action);
    void finishRunningActions();
    KXAction* nextAction();

    std::vector<plat::Ref<KXAction>> actions_;
    std::vector<bool> synchronousAtStart_; // beside `actions_`
    // The position of the next action to start; the enumerator is gone once finished or stopped.
    size_t next_ = 0;
    bool enumerating_ = false;
    // Between the start and the end report.
    bool started_ = false;
    KXActionSynchronizerDelegate* delegate_ = nullptr;
    plat::WeakRef<KXActionExecutionContext> context_;
    bool waitingForSheet_ = false;
    plat::Ref<plat::Object> sheetWindow_;
    plat::Ref<plat::Object> waitedNavigation_; // the presentation sync observed
    std::vector<plat::Ref<KXAction>> currentlyRunningActions_;
    std::vector<plat::Ref<KXAction>> actionsToStart_;
};
