#include "deckcore/model/KXUserObjectActor.h"

QUOR_DEFINE_PROTOCOL(KXActionsAttribute, "KXActionsAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXActorOwner, "KXActorOwner")
QUOR_DEFINE_PROTOCOL(KXUserObjectActor, "KXActor")
QUOR_DEFINE_CLASS(KXUserObjectActor, "KXUserObjectActor")

plat::Ref<KXUserObjectActor> KXUserObjectActor::makeActor()
{
    // The actions engine stands above the model; its actor class registers itself by name when
    // the library loads.
    const plat::Class* actorClass = plat::Class::named("KXActor");
    if (!actorClass) return nullptr;
    plat::Ref<plat::Object> made = actorClass->make();
    return plat::Ref<KXUserObjectActor>(plat::objectCast<KXUserObjectActor>(made.get()));
}
