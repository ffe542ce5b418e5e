// Stored actors: an object's actor as a stack stores it (property-list bytes), with its actions
// of any class, their events in either stored form, the timers and keys it does not know. Any
// dictionary is made or refused without harm; a made actor answers the actions of every event
// (and makes their queues), stores, and its stored dictionary makes an actor that stores the same.
//
// Creation may raise (a value of the wrong kind for a nested object's key): callers that load
// stored objects catch the exception, and so does this target.
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

namespace {

plat::Ref<KXActor> make(const plat::Value& stored)
{
    try {
        return plat::objectCast<KXActor>(objectWithExtraDictionary(KXActor::classObject(), stored));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value stored = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!stored.isDictionary()) return 0;
    // Always an actor: the class name of the input is the actor's.
    stored.mutableDictionary().set(EXClassNameKey, "KXActor");
    plat::AutoreleasePool pool;
    plat::Ref<KXActor> actor = make(stored);
    if (!actor) return 0;

    for (const char* type : { kKXClickActionEventType, kKXArriveActionEventType, kKXLeaveActionEventType,
             kKXDefaultActionEventType, kKXDeprecatedMouseOverActionEventType }) {
        KXActionEvent* event = KXActionEvent::actionEventOfType(type);
        for (const auto& action : actor->quorActionsForEvent(event))
            if (!action->runsWithActionEvent(event)) fuzz::fail("an actor answers an action that does not run");
        plat::Ref<KXActionQueue> queue = actor->actionQueueForEventCallingObject(event, nullptr);
        (void)queue;
    }

    plat::Value written = extraDictionaryRepresentation(actor.get());
    if (!written.isDictionary()) fuzz::fail("a loaded actor cannot be stored");
    plat::Ref<KXActor> again = make(written);
    if (!again) fuzz::failValues("the stored dictionary of an actor makes no actor", stored, written);
    if (again->quorActions().size() != actor->quorActions().size())
        fuzz::failValues("an actor lost actions in a round trip", stored, written);
    plat::Value writtenAgain = extraDictionaryRepresentation(again.get());
    if (!fuzz::sameValue(written, writtenAgain))
        fuzz::failValues("a stored actor changed in a round trip", written, writtenAgain);
    return 0;
}
