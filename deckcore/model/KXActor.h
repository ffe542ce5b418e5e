// Stand-in for the action engine's actor (the object's actions per event) with the least that
// the model needs of it: an owner to ask for its object, its actions (stored as
// "actions-EXConformedCollection"), its other stored keys kept as they were read (so that a
// stack read and saved again keeps them), and the document hooks. The action
// engine replaces this class with the real actor, under the same name and interfaces.
#pragma once

#include "deckcore/model/KXAction.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <string>
#include <vector>

class KXActor;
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

class KXActor : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXActor, KXObject)
public:
    // The interface by which a user object hands out its actor.
    QUOR_PROTOCOL_DECL()
    KXActor() = default;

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
    std::vector<plat::Ref<KXAction>> quorActionsForEvent(const std::string& event) const;
    // The actions whose class is the named one or a subclass, in order.
    std::vector<plat::Ref<KXAction>> quorActionsOfType(const std::string& type) const;
    // The user's removal of an action from one event: undoable "Remove Action"; an action left
    // with no event leaves the list.
    void removeQuorActionForEvent(KXAction* action, const std::string& event);
    // The owning object's undo manager (null without one).
    plat::UndoManager* undoManager();
    // The user's change: undoable "Set Actions" through the owning object's undo manager, and
    // announced on it. The actors of a card group hold the same action objects.
    void setQuorActions(std::vector<plat::Ref<KXAction>> actions);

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
    ~KXActor() override = default;

private:
    plat::Object* owner_ = nullptr; // not retained
    std::vector<plat::Ref<KXAction>> actions_;
    plat::Dictionary stored_;
    DocumentCalls documentCalls_;
};
