// The actions of one user object (a stack, card, card object or hypertext link): one ordered
// list in which each action carries its own events. The actor answers which actions run on an
// event, makes the action queue for an event, edits the list with undo and attribute notices,
// keeps the object's two automatic timers (the default-event timer and the arrive timer) and
// stores itself in the object's property list. Its owner (the object's node data) answers the
// object; interface queries fall through to that object. Main thread only.
//
// Editing comes in two layers. The plain operations (`insertActionAtIndex`, `removeAction`...)
// change the list and tell the actions; loading and card groups use them. The user's operations
// (the `...QuorAction...` family and `setQuorActions`) register their undo with the object's undo
// manager under the system's undo names, announce KXActionsAttribute on the actor (kinds 1 and
// 2), tell the object (`actorDidChange`) and share the list with the other cards of a card group.
// An object has at most one navigation action and one library action (KXNBAAction) per event:
// adding another for an event replaces the one that runs with that event.
//
// Removed actions that want it (`wantsSaveAfterRemove`) are kept in memory under "Type_Event"
// (the event as `eventTypeForSave` gives it), so that adding an action of that type for that
// event again brings back the one the user had set up.
//
// Stored keys, in order: "quorActions-EXConformedCollection", the default-event timer flat
// ("runActionsAutomatically", "delayBeforeRunActionsAutomatically",
// "delayBetweenRepeatingActions"), "arriveAutomaticTimer" (nested, when there is one) and
// "repeating" (YES, only for a repeating default timer whose delays are equal). Read as well:
// "delay" (older documents; never written) and the older "actions-EXConformedCollection". Keys
// the actor does not know are kept as read and written back.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/model/KXUserObjectActor.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <map>
#include <string>
#include <vector>

class KXActionQueue;
class KXActor;
class KXAttributeNotification;
class KXNode;

// The per-object delay of older documents.
class KXActionsDelayAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The actions attribute and the actor's owner (KXActorOwner) are the model's
// (deckcore/model/KXUserObjectActor.h), as is the interface descriptor a user object hands its
// actor out by: `KXActor::protocol()` is KXUserObjectActor's.
class KXActor : public KXUserObjectActor,
                public EXKeyValueCoding,
                public KXActionOwner,
                public KXAttributes,
                public KXForwardingAttributeObserving {
    QUOR_OBJECT(KXActor, KXUserObjectActor)
public:
    // The interface by which a user object hands out its actor (declared with the model's view).
    static const plat::Protocol& protocol() { return KXUserObjectActor::protocol(); }
    using Actions = std::vector<plat::Ref<KXAction>>;
    using Events = std::vector<plat::Ref<KXActionEvent>>;
    static constexpr size_t NotFound = size_t(-1);

    KXActor() = default;

    // MARK: Owner and object

    // Not retained; adopts KXActorOwner. Setting it makes the actor every action's owner again.
    plat::Object* owner() const override { return owner_; }
    void setOwner(plat::Object* owner) override;
    // The object the actions belong to (asked of the owner), or null.
    KXNode* ownerObject();
    KXNode* quorOwner() { return ownerObject(); }
    plat::Object* quorObject() override;
    plat::Object* quorObjectForAction(KXAction*) override;
    // The owning object's undo manager (null without one).
    plat::UndoManager* undoManager();
    bool isInDocument();

    // Told when the object enters or leaves a document; passed on to every action (and counted,
    // so that callers can see the order in which the object tells its parts).
    void didConnectToDocument() override;
    void willDisconnectFromDocument() override;
    void didAddToDocument() override;
    void willRemoveFromDocument() override;
    struct DocumentCalls {
        int connected = 0, disconnected = 0, added = 0, removed = 0;
    };
    const DocumentCalls& documentCalls() const { return documentCalls_; }

    // MARK: Reading

    // A copy of the list.
    Actions quorActions() const { return actions_; }
    bool hasQuorActions() const override { return !actions_.empty(); }
    bool hasQuorActionsForEventType(const std::string& eventType) const override;
    // The actions that run with `event` (the engine's event equality), in order.
    Actions quorActionsForEvent(const KXActionEvent* event) const;
    // The actions whose class is the named one or a subclass, in order; the first of them.
    Actions quorActionsOfType(const std::string& type) const;
    KXAction* quorActionOfType(const std::string& type) const;
    Actions quorActionsOfTypeForEvent(const std::string& type, const KXActionEvent* event) const;
    KXAction* quorActionOfTypeForEvent(const std::string& type, const KXActionEvent* event) const;
    // Whether some action answers the interface.
    bool hasActionsMatchingProtocol(const plat::Protocol& protocol) const;
    size_t indexOfQuorAction(const KXAction* action) const;
    // The first action of the list equal to `action`, or null.
    KXAction* actionEqualTo(const KXAction* action) const;
    double delay() const { return delay_; }
    void setDelay(double seconds);

    // MARK: Editing without undo

    KXAction* insertActionAtIndex(KXAction* action, size_t index);
    KXAction* insertActionAtIndexForEvent(KXAction* action, size_t index, KXActionEvent* event);
    KXAction* insertActionAtIndexForEvents(KXAction* action, size_t index, const Events& events);
    KXAction* addAction(KXAction* action) { return insertActionAtIndex(action, actions_.size()); }
    KXAction* addActionForEvent(KXAction* action, KXActionEvent* event)
    {
        return insertActionAtIndexForEvent(action, actions_.size(), event);
    }
    void removeAction(KXAction* action);
    void removeActionForEvent(KXAction* action, KXActionEvent* event);
    void removeActionForEvents(KXAction* action, const Events& events);
    // Replaces the list without undo or notices (loading, tests).
    void setActions(Actions actions);

    // MARK: Editing with undo

    // "Set Actions"; nothing when the list is the same. Used by card groups to share a list.
    void setQuorActions(Actions actions);
    // The same with the list of `other` (an actor; none for null).
    void setQuorActionsOf(KXUserObjectActor* other) override;
    // "Add Action" (or "Change Action" when it replaces the navigation or library action that
    // runs with the event). Answers the action now in the list.
    KXAction* insertQuorActionAtIndexForEvent(KXAction* action, size_t index, KXActionEvent* event);
    KXAction* addQuorActionForEvent(KXAction* action, KXActionEvent* event)
    {
        return insertQuorActionAtIndexForEvent(action, actions_.size(), event);
    }
    // A saved or new action of the type, added for the event; null for no such type.
    KXAction* addQuorActionOfTypeForEvent(const std::string& type, KXActionEvent* event);
    // "Remove Action": the action stops running with the event, and leaves the list (into the
    // saved-action cache) when no event is left. Nothing for an action not in the list.
    void removeQuorActionForEvent(KXAction* action, KXActionEvent* event);
    // The same for the first action of the type that runs with the event.
    void removeQuorActionOfTypeForEvent(const std::string& type, KXActionEvent* event);
    // "Change Action": `replaced` stops running with `events` and `action` takes its place for
    // them. Answers `action` (at once, changing nothing, when `replaced` is not in the list).
    KXAction* replaceQuorActionWithActionForEvents(KXAction* replaced, KXAction* action, const Events& events);
    // Every action that runs with the event gives way to `action`.
    void replaceQuorActionsForEventWithAction(KXActionEvent* event, KXAction* action);
    // "Set None Action".
    void addActions(const Actions& actions);
    void removeActions(const Actions& actions);
    void removeQuorActionsOfType(const std::string& type);
    void removeQuorActionsOfTypeForEvent(const std::string& type, KXActionEvent* event);

    // MARK: The saved-action cache

    // The saved action of the type for the event, else a new one of the type (null for no
    // such type). The saved action stays in the cache.
    plat::Ref<KXAction> createActionOfTypeForEvent(const std::string& type, const KXActionEvent* event);
    void saveActionForEvent(KXAction* action, const KXActionEvent* event);
    void saveActionForEvents(KXAction* action, const Events& events);
    const std::map<std::string, plat::Ref<KXAction>>& savedActions() const { return savedActions_; }
    void invalidateSavedActions() { savedActions_.clear(); }
    // "Type_EventForSave".
    static std::string savedActionKey(const std::string& type, const KXActionEvent* event);

    // MARK: Card groups

    // Gives the list to the actors of the other cards of the object's card group.
    void notifyActionsDidChange();
    // Takes the list of `other` (the same action objects).
    void actionsChanged(KXActor* other);

    // MARK: Running and timers

    // The queue of the actions that run on `event` for `callingObject` (the object on whose
    // behalf they run); null when none runs or the queue keeps none.
    plat::Ref<KXActionQueue> actionQueueForEventCallingObject(KXActionEvent* event, plat::Object* callingObject);
    // The default-event timer for the default event and every event equal to it (made on first
    // use, not running actions automatically), the arrive timer for arriving (made on first use,
    // running them automatically), null for leaving.
    KXAutomaticTimer* automaticTimerForActionEvent(KXActionEvent* event);
    // The timers made so far (null when not made).
    KXAutomaticTimer* existingAutomaticTimer() const { return automaticTimer_.get(); }
    KXAutomaticTimer* existingArriveAutomaticTimer() const { return arriveAutomaticTimer_.get(); }
    // The default-event timer's values (NO and 0 before it is made).
    bool runActionsAutomatically() const;
    double delayBeforeRunActionsAutomatically() const;
    double delayBetweenRepeatingActions() const;

    // The events an editor offers for an object: click for cards, stacks, card objects and
    // links; empty for anything else.
    static Events actionEventsForObject(plat::Object* object);

    // MARK: Validity, media, copying

    // No as soon as an action whose validity can change answers no.
    bool isValid() const;
    bool isAbleToStartInInvalidState() const { return false; }
    void updateActionValidationStatus();
    bool isQuorValid() const override;
    bool hasQuorWarnings() const override;
    // The media the actions own (counted: one entry per owning action), as a set, and the UIDs
    // of the objects they refer to.
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() const;
    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;
    std::vector<plat::Ref<KXUID>> unrefreshingUIDs() const override;
    // The old mouse-over and drop-off events of the actions become clicks. Compared by type: the
    // default event equals both, and an action stored with it keeps it.
    void replaceDeprecatedActionEvents() override;
    // A new actor made from the stored form.
    plat::Ref<plat::Object> copyObject() const override;

    // MARK: Web export

    // The dictionaries of the actions of `event` that can be exported to the context's document
    // type (`context` adopts KXHTML5ExportContext).
    plat::Array actionsHTML5RepresentationForEventInContext(const KXActionEvent* event, plat::Object* context);
    // The dictionaries of the objects the actions play or show although they are not on the
    // action's card (sounds of play-sound actions that do not stop all sounds).
    plat::Array nonCardObjectRepsInContext(plat::Object* context);

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;
    // The default-event timer loads from the actor's own dictionary once the keys are applied.
    void loadDefaultTimerFrom(const plat::Value& stored);
    // The arrive timer read from a document (linked to the actor).
    void setLoadedArriveAutomaticTimer(KXAutomaticTimer* timer);

    KXAttributeObserving* attributeObservingController() override { return this; }

    // Called by the attribute centre when an action's validity changed.
    void validateActorWithNotification(KXAttributeNotification* notification);

protected:
    ~KXActor() override;

private:
    plat::Object* attributeObservedObject() override { return this; }
    // Tells the object (`actorDidChange`) and the card group.
    void notifyUserObject();
    void postActionsChange(uint32_t kind);
    void observeValidationOf(KXAction* action);
    void stopObservingValidationOf(KXAction* action);
    // Runs `change` with the undo registrations of the actions themselves switched off: the
    // actor registers one undo of its own for the whole step.
    template <class F> void withoutActionUndo(F&& change);
    // Gives an event back to an action that stayed in the list (the undo of removing one of
    // several events).
    void restoreQuorActionEvent(KXAction* action, KXActionEvent* event);
    // The first action of the kind that runs with the event.
    KXAction* firstOfKindForEvent(const char* kind, const KXActionEvent* event) const;

    plat::Object* owner_ = nullptr; // not retained
    Actions actions_;
    std::map<std::string, plat::Ref<KXAction>> savedActions_;
    plat::Ref<KXAutomaticTimer> automaticTimer_, arriveAutomaticTimer_;
    double delay_ = 0;
    bool processingNotification_ = false;
    plat::Dictionary stored_;
    DocumentCalls documentCalls_;
};
