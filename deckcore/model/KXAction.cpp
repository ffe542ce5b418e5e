#include "deckcore/model/KXAction.h"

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
            if (value.isArray())
                for (const plat::Value& event : value.asArray())
                    if (event.isString()) events.push_back(event.asString());
            a.setEvents(std::move(events));
        });
})

bool KXAction::isKindOfType(const std::string& type) const
{
    const plat::Class* cls = plat::Class::named(type);
    return cls && isa().isSubclassOf(*cls);
}

bool KXAction::runsWithActionEvent(const std::string& event) const
{
    return std::find(events_.begin(), events_.end(), event) != events_.end();
}

void KXAction::addActionEvent(const std::string& event)
{
    if (!runsWithActionEvent(event)) events_.push_back(event);
}

void KXAction::removeActionEvent(const std::string& event) { std::erase(events_, event); }

std::vector<std::string> KXAction::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys = stored_.keys();
    keys.push_back("events");
    return keys;
}

bool KXAction::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    stored_.set(key, value);
    return true;
}

std::optional<plat::Value> KXAction::extraValueForUndefinedKey(const std::string& key) const
{
    if (const plat::Value* value = stored_.find(key)) return *value;
    return std::nullopt;
}
