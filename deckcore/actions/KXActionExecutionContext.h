// The run context of one document: every action runs in it. The execution manager passes it on
// to the queues and synchronizers, which hand it to each action's `canRunInContext`,
// `startInContext` and `stop`; actions reach the document, the current card, the player window
// and the user only through it. It holds the run modes (limited mode, casting mode, the stored
// mode value, the card-change transition flag), offers run requests (objects' actions, the
// sequencer's requestor filter, the timer pass-throughs), the run checks and the notice that an
// action cannot be performed, tracks presentation changes for restore-stack, and offers the
// window, document, input and presentation services actions call.
//
// The document makes it on first request (`KXDocument::actionExecutionContext`); the player
// activates it at once. Tests make one with `initWithDocument` and `activate`. The document is
// not retained. Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KXAction;
class KXActionEvent;
class KXActionExecutionManager;
class KXAutomaticTimerActionsExecutionManager;
class KXAlert;
class KXCard;
class KXCardView;
class KXDocument;
class KXNavigationController;
class KXNode;
class KXStack;

inline constexpr const char* KXActionExecutionContextGraphicCompositionDidEndNotification
    = "KXActionExecutionContextGraphicCompositionDidEndNotification";

class KXActionExecutionContext : public plat::Object {
    QUOR_OBJECT(KXActionExecutionContext, plat::Object)
public:
    static plat::Ref<KXActionExecutionContext> initWithDocument(KXDocument* document);
    KXActionExecutionContext();

    // MARK: Document, activation, hand-over

    KXDocument* document() const;
    void setDocument(KXDocument* document);
    void activate();
    void deactivate();
    bool isActive() const;

    // Derived on every call: the document's player card view, its card, the card's stack, the
    // document's execution manager and navigation controller.
    KXCardView* cardView() const;
    KXCard* card() const;
    KXStack* stack() const;
    KXActionExecutionManager* actionExecutionManager() const;
    KXAutomaticTimerActionsExecutionManager* automaticTimerManager() const;
    KXNavigationController* navigationController() const;
    std::string documentURL() const;
    // The child of the current card with that UID string, or null.
    KXNode* objectWithUID(const std::string& uid) const;

    // MARK: Modes

    int32_t mode() const;
    void setActionExecutionContextMode(int32_t mode);
    void increaseLimitedMode();
    void decreaseLimitedMode();
    void forceLeaveLimitedMode();
    bool isInLimitedMode() const;
    void increaseQuorCastingMode();
    void decreaseQuorCastingMode();
    bool isInQuorCastingMode() const;
    void setTransitionPlaying(bool flag);
    bool isTransitionPlaying() const;

    // MARK: Run requests (the default event unless one is given)

    void runActionsForObject(plat::Object* object);
    void runActionsForObjectForRequestor(plat::Object* object, plat::Object* requestor);
    void runActionsForObjects(const std::vector<plat::Object*>& objects);
    void runActionsForObjectsForRequestorActionEvent(
        const std::vector<plat::Object*>& objects, plat::Object* requestor, KXActionEvent* event);
    void stopAllActionsForRequestor(plat::Object* requestor);
    void startSequencerActionForObjectsDelaysForRequestor(
        const std::vector<plat::Object*>& objects, const std::vector<double>& delays, plat::Object* requestor);
    void cancelIfPresentSequencerActionWithObject(plat::Object* object);
    void pauseAutomaticTimer();
    void resumeAutomaticTimer();

    // MARK: Run checks (the synchronizer's)

    bool isInWebPlayer() const;
    bool isInStackTakeaway() const;
    virtual bool canRunAction(KXAction* action);
    virtual void notifyUserAboutActionRunningFailureIfNeeded(KXAction* action);

    // MARK: Sheets and alerts

    // The document's window for sheets (null headless) and whether it shows one.
    virtual plat::Object* currentWindowWithSheet() const;
    virtual bool isAnySheetRunning() const;
    // Begins the alert as a sheet on the document's window (through the alert presenter);
    // `didEnd` gets the button code.
    void displayAlert(KXAlert* alert, std::function<void(int returnCode)> didEnd);

    // MARK: Presentation changes

    bool hasPresentationChanges() const;
    // Stops the card's timers and all sounds and movies, undoes what was changed while playing,
    // restores the objects' visibility and the movies' times, drops key mappings and watchers.
    void restoreStack();

protected:
    ~KXActionExecutionContext() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
