/*
 * Keeps an object's list of actions and publishes it under the stored key "actions". Loading goes
 * through the key's setter into setActions, while the user's change goes through setQuorActions,
 * which finds the undo manager by asking the owner for its object. Stored keys that the actor
 * doesn't know are held in stored_ and handed back on saving.
 */
#include "deckcore/model/KXActor.h"

#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

QUOR_DEFINE_PROTOCOL(KXActionsAttribute, "KXActionsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXActorOwner, "KXActorOwner")
QUOR_DEFINE_PROTOCOL(KXActor, "KXActor")

QUOR_DEFINE_CLASS(KXActor, "KXActor", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXActor(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXActor::protocol());
    c.key<KXActor>(
        "actions",
        [](const KXActor& a) {
            plat::Array actions;
            for (const auto& action : a.quorActions()) actions.emplace_back(action);
            // An actor without actions answers a null value, not an empty array.
            return actions.empty() ? plat::Value() : plat::Value(std::move(actions));
        },
        [](KXActor& a, const plat::Value& value) {
            std::vector<plat::Ref<KXAction>> actions;
            // A value that is no array clears the list, and items that are not actions are dropped
            // while the others keep their order.
            if (value.isArray())
                for (const plat::Value& item : value.asArray())
                    if (auto* action = item.asObject<KXAction>()) actions.emplace_back(action);
            a.setActions(std::move(actions));
        });
})

KXNode* KXActor::ownerObject()
{
    auto* owner = dynamic_cast<KXActorOwner*>(owner_);
    return owner ? owner->quorObjectForActor(this) : nullptr;
}

void KXActor::setQuorActions(std::vector<plat::Ref<KXAction>> actions)
{
    plat::Ref<KXActor> keep(this);
    KXNode* object = ownerObject();
    if (plat::UndoManager* undo = object ? object->undoManager() : nullptr) {
        // Undo calls this same method with the old list, so undoing registers the redo in turn.
        undo->registerUndo(this, [this, old = actions_] { setQuorActions(old); });
        undo->setActionName(KXLocalizedUndoActionName("Set Actions"));
    }
    actions_ = std::move(actions);
    if (auto* user = plat::objectCast<KXUserObject>(object)) user->actorDidChange(this);
}

std::vector<std::string> KXActor::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // The kept keys come first, then the actions under their collection key.
    std::vector<std::string> keys = stored_.keys();
    keys.push_back(extraKeyForCollection("actions"));
    return keys;
}

bool KXActor::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    stored_.set(key, KXStoredValueKeptAsRead(value));
    return true;
}

std::optional<plat::Value> KXActor::extraValueForUndefinedKey(const std::string& key) const
{
    if (const plat::Value* value = stored_.find(key)) return *value;
    return std::nullopt;
}
