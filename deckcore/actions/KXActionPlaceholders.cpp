/*
 * Loads, saves and copies an action of an unknown class so that its data survives the round trip.
 * Loading splits the stored dictionary in two: single values go under their normalized keys for
 * lookup, while the raw entries stay together in stored_. Saving starts from stored_ and puts the
 * action's current events in; copying goes through the stored form and loads it again.
 */
#include "deckcore/actions/KXActionPlaceholders.h"

#include "deckcore/actions/KXActor.h"

#define KX_DEFINE_PLACEHOLDER(Name) QUOR_DEFINE_CLASS(Name, #Name)
#define KX_DEFINE_MERGEABLE_PLACEHOLDER(Name)                                                                          \
    QUOR_DEFINE_CLASS(Name, #Name, [](plat::Class& c) { c.adopt(KXMergeableAction::protocol()); })

QUOR_DEFINE_CLASS(KXUnknownAction, "KXUnknownAction")

plat::Ref<KXUnknownAction> KXUnknownAction::actionWithStoredDictionary(const plat::Value& stored)
{
    if (!stored.isDictionary()) return nullptr;
    auto action = plat::make<KXUnknownAction>();
    action->storedClassName_ = stored[EXClassNameKey].asString();
    if (action->storedClassName_.empty()) action->storedClassName_ = "KXAction";
    KXActor::Events events;
    for (const auto& [key, value] : stored.asDictionary()) {
        if (key == EXClassNameKey || key == EXCodingVersionKey || key == "_synchronous") continue;
        if (extraNormalizedKey(key) == "events") {
            // Both stored forms: event dictionaries, or the older type strings.
            if (value.isArray())
                for (const plat::Value& item : value.asArray()) {
                    // The dictionary { _eventType: "X" } and the bare string "X" give the same
                    // event; an item without a non-empty type string is dropped.
                    const plat::Value& type = item.isDictionary() ? item["_eventType"] : item;
                    if (type.isString() && !type.asString().empty())
                        events.emplace_back(KXActionEvent::actionEventOfType(type.asString()));
                }
            continue;
        }
        action->setStoredValueKeptAsRead(value, extraNormalizedKey(key));
    }
    action->setEvents(std::move(events));
    plat::Dictionary kept;
    // Events are left out because saving writes them anew from the live list; the other keys stay
    // as stored, markers included.
    for (const auto& [key, value] : stored.asDictionary())
        if (key != "_synchronous" && key != EXCodingVersionKey && extraNormalizedKey(key) != "events")
            kept.set(key, value);
    action->stored_ = plat::Value(std::move(kept));
    return action;
}

std::optional<plat::Value> KXUnknownAction::extraDictionaryKeptAsRead(const EXCodingContext* context) const
{
    plat::Value written = stored_;
    // An action made without a stored dictionary has no raw form to give back.
    if (!written.isDictionary()) return std::nullopt;
    plat::Array events;
    for (const auto& event : this->events())
        if (plat::Value item = extraDictionaryRepresentationWithCodingContext(event.get(), context); !item.isNull())
            events.push_back(std::move(item));
    written.mutableDictionary().set(extraKeyForCollection("events"), plat::Value(std::move(events)));
    // A dictionary stored without a class name gets the fallback chosen at loading.
    if (written[EXClassNameKey].isNull()) written.mutableDictionary().set(EXClassNameKey, storedClassName_);
    return written;
}

plat::Ref<plat::Object> KXUnknownAction::copyObject() const
{
    plat::Ref<KXUnknownAction> copy = actionWithStoredDictionary(extraDictionaryRepresentation(this));
    // stored_ holds no _synchronous entry, so the flag is carried over by hand.
    if (copy) copy->setSynchronous(isSynchronous());
    return copy;
}
