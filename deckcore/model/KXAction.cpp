/*
 * Holds an action's event names and whatever other keys it was read with, so that both can be
 * written out again. Keys without a declared accessor go into a store in plain form and are listed
 * for storing together with the events. Copying relies on the same path: the action is turned into
 * its dictionary and a new one is built from that. A free function at the end decides which action
 * types a page accepts for an event.
 */
#include "deckcore/model/KXAction.h"

#include "deckcore/model/KXActor.h"
#include "platform/runtime/Exception.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXAction, "KXAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXAction(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXAction>(
        "events",
        [](const KXAction& a) {
            plat::Array events;
            for (const std::string& event : a.events()) events.emplace_back(event);
            return plat::Value(std::move(events));
        },
        [](KXAction& a, const plat::Value& value) {
            std::vector<std::string> events;
            // Elements that are not strings are skipped, and a value that is no array empties the
            // list.
            if (value.isArray())
                for (const plat::Value& event : value.asArray())
                    if (event.isString()) events.push_back(event.asString());
            a.setEvents(std::move(events));
        });
})

QUOR_DEFINE_CLASS(KXTakeawayAction, "KXTakeawayAction")

plat::Value KXStoredValueKeptAsRead(const plat::Value& value)
{
    // Objects become their dictionary form, and containers are walked to any depth. Nulls inside a
    // container are left out, so [1, null, 2] is kept as [1, 2]; a null passed in directly comes
    // back as null.
    if (value.isObject()) return extraDictionaryRepresentation(value.asObject());
    if (value.isArray()) {
        plat::Array items;
        for (const plat::Value& item : value.asArray())
            if (plat::Value kept = KXStoredValueKeptAsRead(item); !kept.isNull()) items.push_back(std::move(kept));
        return plat::Value(std::move(items));
    }
    if (value.isDictionary()) {
        plat::Dictionary entries;
        for (const auto& [key, item] : value.asDictionary())
            if (plat::Value kept = KXStoredValueKeptAsRead(item); !kept.isNull()) entries.set(key, std::move(kept));
        return plat::Value(std::move(entries));
    }
    return value;
}

plat::UndoManager* KXAction::undoManager() const
{
    // Null when the owner is not an actor, so callers must allow for an action without undo.
    auto* actor = plat::objectCast<KXActor>(owner());
    return actor ? actor->undoManager() : nullptr;
}

bool KXAction::isKindOfType(const std::string& type) const
{
    // A name that no class is known by gives false.
    const plat::Class* cls = plat::Class::named(type);
    return cls && isa().isSubclassOf(*cls);
}

plat::Ref<KXAction> KXAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>&, const std::vector<std::string>&, KXUID*) const
{
    // The arguments play no part here. A platform exception on the way through the dictionary ends
    // in null, which callers must check for.
    try {
        return plat::objectCast<KXAction>(
            objectWithExtraDictionary(KXAction::classObject(), extraDictionaryRepresentation(this)).get());
    } catch (const plat::Exception&) {
        return nullptr;
    }
}

bool KXAction::runsWithActionEvent(const std::string& event) const
{
    return std::find(events_.begin(), events_.end(), event) != events_.end();
}

void KXAction::addActionEvent(const std::string& event)
{
    // Adding a name twice keeps one entry, at its first position.
    if (!runsWithActionEvent(event)) events_.push_back(event);
}

// Removes each equal entry, as a list set as a whole may hold duplicates.
void KXAction::removeActionEvent(const std::string& event) { std::erase(events_, event); }

std::vector<std::string> KXAction::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Listing the stored keys is what lets unknown ones survive reading and writing.
    std::vector<std::string> keys = stored_.keys();
    keys.push_back("events");
    return keys;
}

bool KXAction::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // Each undeclared key is accepted; converting first means the store keeps no live objects.
    stored_.set(key, KXStoredValueKeptAsRead(value));
    return true;
}

std::optional<plat::Value> KXAction::extraValueForUndefinedKey(const std::string& key) const
{
    if (const plat::Value* value = stored_.find(key)) return *value;
    return std::nullopt;
}

bool KXPageSupportsActionTypeForEvent(const std::string& actionType, const std::string& event)
{
    // These two events are refused whatever the action type. The leave event is refused just for
    // takeaway actions, so an unknown type name is accepted there.
    if (event == kKXDeprecatedMouseOverActionEventType || event == kKXDeprecatedDropOffActionEventType) return false;
    if (event == kKXLeaveActionEventType) {
        const plat::Class* cls = plat::Class::named(actionType);
        return !(cls && cls->isSubclassOf(KXTakeawayAction::classObject()));
    }
    return true;
}
