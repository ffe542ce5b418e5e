// What a user object's actor is to the model. Every stack, card and card object holds one actor,
// the list of its actions (KXActor, deckcore/actions, is the one kind); the model makes it,
// stores it, tells it when the object enters or leaves a document, asks it for validity and the
// media its actions use, and shares its list between the cards of a card group. The engine's own
// operations on actions stay with KXActor.
//
// The interface descriptor is the one an object answers its actor for ("KXActor"): asking a user
// object for `KXUserObjectActor::protocol()` or `KXActor::protocol()` is the same question.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <string>
#include <vector>

class KXNode;
class KXUserObjectActor;

// The attribute announced when an object's actions change.
class KXActionsAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Who owns an actor (a user object's node data): the object the actions belong to.
class KXActorOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActorOwner() = default;
    virtual KXNode* quorObjectForActor(KXUserObjectActor* actor) = 0;
    // The actors of the other cards of the owner's card group, which share its actions.
    virtual std::vector<plat::Ref<KXUserObjectActor>> otherActorsFromGroup(KXUserObjectActor* actor) = 0;
};

class KXUserObjectActor : public KXObject {
    QUOR_OBJECT(KXUserObjectActor, KXObject)
public:
    // The interface by which a user object hands out its actor.
    QUOR_PROTOCOL_DECL()

    // A new empty actor (made by its class name); null only when the actions engine is missing.
    static plat::Ref<KXUserObjectActor> makeActor();

    // Not retained; adopts KXActorOwner.
    virtual plat::Object* owner() const = 0;
    virtual void setOwner(plat::Object* owner) = 0;

    // Told when the object enters or leaves a document.
    virtual void didConnectToDocument() = 0;
    virtual void willDisconnectFromDocument() = 0;
    virtual void didAddToDocument() = 0;
    virtual void willRemoveFromDocument() = 0;

    virtual bool isQuorValid() const = 0;
    virtual bool hasQuorWarnings() const = 0;
    // The media the actions own, and the identifiers of the objects they refer to that a copy
    // must keep.
    virtual std::vector<plat::Ref<KXUID>> mediaUIDs() const = 0;
    virtual std::vector<plat::Ref<KXUID>> unrefreshingUIDs() const = 0;

    // Whether the list holds any action; whether some action runs on the event of the type (by
    // the engine's event equality, so that the default event runs with a click).
    virtual bool hasQuorActions() const = 0;
    virtual bool hasQuorActionsForEventType(const std::string& eventType) const = 0;
    // "Set Actions" with the very action objects of `other` (none for null): how the cards of a
    // card group share one list.
    virtual void setQuorActionsOf(KXUserObjectActor* other) = 0;
    // Actions stored with the old mouse-over and drop-off events run on click instead (card
    // objects, on loading).
    virtual void replaceDeprecatedActionEvents() = 0;

protected:
    KXUserObjectActor() = default;
    ~KXUserObjectActor() override = default;
};
