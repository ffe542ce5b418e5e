#include "deckcore/actions/KXActionEvent.h"

#include "platform/runtime/Format.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace {

// The interned events, one per type string, for the life of the process. Held by raw pointers
// that are never released, so that no event is freed while a stored action still points to it.
std::unordered_map<std::string, KXActionEvent*>& internedEvents()
{
    static auto* events = new std::unordered_map<std::string, KXActionEvent*>();
    return *events;
}

} // namespace

QUOR_DEFINE_CLASS(KXActionEvent, "KXActionEvent", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXActionEvent(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXActionEvent>(
        "_eventType", [](const KXActionEvent& e) { return plat::Value(e.eventType()); },
        [](KXActionEvent&, const plat::Value&) {});
    // A stored event is the interned one for its type: events compare by identity where only
    // identity matters, and the loader would otherwise make one object per stored event.
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object&, std::span<const plat::Value> args) -> plat::Value {
            const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
            const plat::Value& type = stored["_eventType"];
            if (!type.isString() || type.asString().empty()) {
                plat::log("A stored action event without a type is left out.");
                return {};
            }
            return plat::Value(plat::Ref<plat::Object>(KXActionEvent::actionEventOfType(type.asString())));
        });
})

KXActionEvent* KXActionEvent::actionEventOfType(const std::string& type)
{
    auto& events = internedEvents();
    auto found = events.find(type);
    if (found != events.end()) return found->second;
    auto* event = new KXActionEvent(type);
    events.emplace(type, event);
    return event;
}

const char* KXActionEvent::eventTypeForSave() const
{
    if (isArrive()) return kKXArriveActionEventType;
    if (isLeave()) return kKXLeaveActionEventType;
    return kKXDefaultActionEventType;
}

bool KXActionEventsEqual(const KXActionEvent* a, const KXActionEvent* b)
{
    if (!a || !b) return false;
    if (a == b || a->eventType() == b->eventType()) return true;
    if (!a->isDefault() && !b->isDefault()) return false;
    // One of them is the default event: it stands for every event but arriving and leaving.
    return !(a->isArrive() || a->isLeave() || b->isArrive() || b->isLeave());
}

bool KXActionEvent::isEqual(const plat::Object* other) const
{
    return KXActionEventsEqual(this, plat::objectCast<KXActionEvent>(other));
}

size_t KXActionEvent::hash() const { return std::hash<std::string> {}(eventType_); }

std::vector<std::string> KXActionEvent::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "_eventType" };
}

std::vector<plat::Ref<KXActionEvent>> KXActionEventsOfTypes(std::initializer_list<std::string_view> types)
{
    std::vector<plat::Ref<KXActionEvent>> events;
    events.reserve(types.size());
    for (std::string_view type : types) events.emplace_back(KXActionEvent::actionEventOfType(std::string(type)));
    return events;
}
