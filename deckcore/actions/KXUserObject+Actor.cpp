// A user object's actor as the actions engine's actor. The model holds it through what it is to
// the model (KXUserObjectActor); the engine and the floors above work with the whole actor.
#include "deckcore/actions/KXActor.h"
#include "deckcore/model/KXUserObject.h"

KXActor* KXUserObjectData::actor() const { return plat::objectCast<KXActor>(actor_.get()); }

KXActor* KXUserObject::actor() { return plat::objectCast<KXActor>(userObjectActor()); }

std::vector<plat::Ref<KXAction>> KXUserObject::allActionsOfType(const plat::Protocol* interface)
{
    std::vector<plat::Ref<KXAction>> actions;
    KXActor* a = actor();
    if (!interface || !a) return actions;
    for (const auto& action : a->quorActions())
        if (action->queryQuorInterface(*interface)) actions.push_back(action);
    return actions;
}
