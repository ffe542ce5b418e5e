// Keeps what the player presents in step with a card change: runs the leave actions of the card
// (and stack) being left before the change, then, after it, the arrive actions and the
// automatic timers of the card arrived at, and posts
// "KXPresentationSyncDidFinishNavigationNotification" (object = the sync) when the change has
// finished. One per player navigation controller.
//
// Double until the player issue (Player I): the order of the notices and of the actions' runs
// for stages 1, 11, 12 and 13 of an operation; the player view's work comes with the player.
// Main thread only.
#pragma once

#include "deckcore/actions/KXActionExecutionManager.h"
#include "platform/runtime/Class.h"

class KXNavigationOperation;
class KXPlayerNavigationController;

inline constexpr const char* KXPresentationSyncDidFinishNavigationNotification
    = "KXPresentationSyncDidFinishNavigationNotification";

class KXPresentationSync : public plat::Object, public KXActionExecutionRequestor {
    QUOR_OBJECT(KXPresentationSync, plat::Object)
public:
    static plat::Ref<KXPresentationSync> initWithController(KXPlayerNavigationController* controller);
    KXPresentationSync() = default;

    KXPlayerNavigationController* controller() const { return controller_; }

    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager) override;

protected:
    ~KXPresentationSync() override = default;

private:
    KXPlayerNavigationController* controller_ = nullptr; // not retained: the controller owns the sync
};
