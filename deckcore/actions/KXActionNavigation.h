// The navigation the actions drive. The change-card actions make navigation operations and hand
// them to the navigation of the document they play in; other actions and the queues wait for a
// running operation or for the end of a card change. The document's navigation controller
// answers KXActionNavigator, the process's history of the cards left answers
// KXNavigationHistory; both are reached through what the player installs (KXActionPlayer.h).
//
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"

class KXHistoryItem;
class KXNavigationOperation;
class KXTransition;

// Posted (object = the object that plays the actions around card changes) when a card change
// has finished, its arrive actions started.
inline constexpr const char* KXPresentationSyncDidFinishNavigationNotification
    = "KXPresentationSyncDidFinishNavigationNotification";

class KXActionNavigator {
public:
    // The running operation, null when idle.
    virtual KXNavigationOperation* currentNavigationOperation() const = 0;
    virtual bool canPerformNavigationOperation(KXNavigationOperation* operation) = 0;
    // False when the operation was dropped (one already runs).
    virtual bool startNavigationOperation(KXNavigationOperation* operation) = 0;
    virtual bool canGoBack() = 0;
    // Whether this navigation runs the leave and arrive actions around a card change (the
    // player's): the change-card actions navigate only with such a navigation.
    virtual bool runsActionsAroundCardChanges() const = 0;
    // The object that plays the actions around card changes: it requests the runs of automatic
    // timers and posts KXPresentationSyncDidFinishNavigationNotification. Null where none does.
    virtual plat::Object* presentationSync() const = 0;
    // The sounds that actions started stop before a change the user asked for.
    virtual void prepareForUserInitiatedNavigationOperation() = 0;

protected:
    ~KXActionNavigator() = default;
};

// The back, forward and last-marked-card operations come from the history of the cards left.
class KXNavigationHistory {
public:
    // Null when there is nowhere to go.
    virtual plat::Ref<KXNavigationOperation> createBackNavigationOperationWithTransition(KXTransition* transition) = 0;
    virtual plat::Ref<KXNavigationOperation> createForwardNavigationOperationWithTransition(KXTransition* transition)
        = 0;
    virtual plat::Ref<KXNavigationOperation> createLastMarkedCardNavigationOperationWithTransition(
        KXTransition* transition)
        = 0;
    virtual KXHistoryItem* lastMarkedCard() const = 0;
    virtual void startBackOperation() = 0;
    virtual void startForwardOperation() = 0;
    virtual void concludeHistoryOperation(bool completed) = 0;

protected:
    ~KXNavigationHistory() = default;
};
