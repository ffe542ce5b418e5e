// The actions of one user object (a stack, card, card object or hypertext link): one ordered
// list in which each action carries its own events. The actor answers which actions run on an
// event, makes the action queue for an event, edits the list with undo and attribute notices,
// keeps the object's two automatic timers (the default-event timer and the arrive timer) and
// stores itself in the object's property list. Its owner (the object's node data) answers the
// object. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <string>
#include <vector>

class KXActionQueue;
class KXActor;
class KXAutomaticTimer;
class KXNode;

// The attribute announced when an object's actions change.
class KXActionsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Who owns an actor (a user object's node data): the object the actions belong to.
class KXActorOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActorOwner() = default;
    virtual KXNode* quorObjectForActor(KXActor* actor) = 0;
    // The actors of the other cards of the owner's card group, which share its actions.
    virtual std::vector<plat::Ref<KXActor>> otherActorsFromGroup(KXActor* actor) = 0;
};

class KXActor : public KXObject, public EXKeyValueCoding, public KXActionOwner {
    QUOR_OBJECT(KXActor, KXObject)
public:
    // The interface by which a user object hands out its actor.
    QUOR_PROTOCOL_DECL()
    KXActor();

    // Not retained; adopts KXActorOwner.
    plat::Object* owner() const { return owner_; }
    void setOwner(plat::Object* owner) { owner_ = owner; }
    // The object the actions belong to (asked of the owner), or null.
    KXNode* ownerObject();

    // A copy of the list. Replacing it makes the actor the new actions' owner and the old ones
    // lose it.
    std::vector<plat::Ref<KXAction>> quorActions() const { return actions_; }
    void setActions(std::vector<plat::Ref<KXAction>> actions);
    // The actions that run on `event`, in order: those stored for it and, except on arriving and
    // leaving, those stored for the default event.
    std::vector<plat::Ref<KXAction>> quorActionsForEvent(const KXActionEvent* event) const;
    // The actions whose class is the named one or a subclass, in order.
    std::vector<plat::Ref<KXAction>> quorActionsOfType(const std::string& type) const;
    // The user's removal of an action from one event: undoable "Remove Action"; an action left
    // with no event leaves the list.
    void removeQuorActionForEvent(KXAction* action, KXActionEvent* event);
    // The owning object's undo manager (null without one).
    plat::UndoManager* undoManager();
    // The user's change: undoable "Set Actions" through the owning object's undo manager, and
    // announced on it. The actors of a card group hold the same action objects.
    void setQuorActions(std::vector<plat::Ref<KXAction>> actions);

    // The queue of the actions that run on `event` for `callingObject` (the object on whose
    // behalf they run); null when none runs or the queue keeps none.
    plat::Ref<KXActionQueue> actionQueueForEventCallingObject(KXActionEvent* event, plat::Object* callingObject);
    // The default-event timer for the default event and every event equal to it (made on first
    // use, not running actions automatically), the arrive timer for arriving (made on first use,
    // running them automatically), null for leaving.
    KXAutomaticTimer* automaticTimerForActionEvent(KXActionEvent* event);

    plat::Object* quorObjectForAction(KXAction* action) override;

    std::vector<plat::Ref<KXUID>> mediaUIDs() const { return {}; }
    std::vector<plat::Ref<KXUID>> unrefreshingUIDs() const { return {}; }
    bool isQuorValid() const { return true; }
    bool hasQuorWarnings() const { return false; }

    // Told when the object enters or leaves a document; counted, so that callers can see the
    // order in which the object tells its parts.
    void didConnectToDocument() { ++documentCalls_.connected; }
    void willDisconnectFromDocument() { ++documentCalls_.disconnected; }
    void didAddToDocument() { ++documentCalls_.added; }
    void willRemoveFromDocument() { ++documentCalls_.removed; }
    struct DocumentCalls {
        int connected = 0, disconnected = 0, added = 0, removed = 0;
    };
    const DocumentCalls& documentCalls() const { return documentCalls_; }

    // The stored keys, each kept with the value it was read with.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Without kept keys every actor stores the same keys (its actions), so the storing plan is
    // reused without asking for the list; one with kept keys is asked as before.
    const plat::Class* extraClassWithFixedStoringKeys() const override
    {
        return stored_.empty() ? &classObject() : nullptr;
    }
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override { return {}; }
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;

protected:
    ~KXActor() override;

private:
    plat::Object* owner_ = nullptr; // not retained
    std::vector<plat::Ref<KXAction>> actions_;
    plat::Dictionary stored_;
    plat::Ref<KXAutomaticTimer> automaticTimer_, arriveAutomaticTimer_;
    DocumentCalls documentCalls_;
};
