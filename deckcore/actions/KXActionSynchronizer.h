// Runs a list of actions one after another in a run context: a synchronous action holds the
// list until it reports its finish; an asynchronous one is started and the next follows at
// once. Before each start it waits while a sheet is open on the document window, and before a
// change-card action of the card a navigation is still arriving at, until that navigation has
// finished. When nothing is left to start and nothing runs, it tells its delegate (once).
//
// The queue runs one over its groups; each group runs one over its copies. Main thread only.
// An action that reports its finish inside its own start makes the synchronizer go on (or end)
// within that call.
#pragma once

#include "platform/runtime/Class.h"

#include <memory>
#include <vector>

class KXAction;
class KXActionExecutionContext;
class KXActionSynchronizer;

class KXActionSynchronizerDelegate {
public:
    virtual ~KXActionSynchronizerDelegate() = default;
    virtual void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer) = 0;
    virtual void actionSynchronizerDidFinishAction(KXActionSynchronizer*, KXAction*) { }
};

class KXActionSynchronizer : public plat::Object {
    QUOR_OBJECT(KXActionSynchronizer, plat::Object)
public:
    static plat::Ref<KXActionSynchronizer> initWithActions(std::vector<plat::Ref<KXAction>> actions);

    // Not retained.
    KXActionSynchronizerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXActionSynchronizerDelegate* delegate) { delegate_ = delegate; }

    void startInContext(KXActionExecutionContext* context);
    // Empties what is left and stops the running actions that can be stopped; the end comes from
    // their finishes (at once when it was waiting with nothing running).
    void stop(plat::Object* sender);

    bool isRunning() const;
    std::vector<plat::Ref<KXAction>> currentlyRunningActions() const;
    std::vector<plat::Ref<KXAction>> actionsToStart() const;
    // The running actions followed by those still to start.
    std::vector<plat::Ref<KXAction>> notFinishedActions() const;

    KXActionSynchronizer();

protected:
    ~KXActionSynchronizer() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    KXActionSynchronizerDelegate* delegate_ = nullptr; // not retained
};
