// The event an action runs on: a click, arriving at or leaving a card or stack, the default
// event (timers, keys, speech commands, board pins) and two old kinds kept for stored stacks.
//
// One instance per type string for the life of the process (`actionEventOfType`), so events
// compare by pointer where only identity matters. `isEqual` is the engine's equality: the
// default event equals every event but arrive and leave; every other event equals only itself.
// That relation is symmetric but not transitive (click = default = mouse-over, click !=
// mouse-over), and `hash` is the type's hash, so hashed containers tell click and default
// apart while list searches (`runsWithActionEvent`, removing an event) do not.
//
// Stored as {"_eventType": type}. Main thread only.
#pragma once

#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The event types (the texts documents store) are the model's: KXActionEventTypes.h.

class KXActionEvent : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXActionEvent, KXObject)
public:
    // The one instance for `type` (made on first use, never freed).
    static KXActionEvent* actionEventOfType(const std::string& type);
    static KXActionEvent* click() { return actionEventOfType(kKXClickActionEventType); }
    static KXActionEvent* arrive() { return actionEventOfType(kKXArriveActionEventType); }
    static KXActionEvent* leave() { return actionEventOfType(kKXLeaveActionEventType); }
    static KXActionEvent* defaultEvent() { return actionEventOfType(kKXDefaultActionEventType); }

    // For the loader's factory only; use `actionEventOfType`.
    KXActionEvent() = default;
    explicit KXActionEvent(std::string type)
        : eventType_(std::move(type))
    {
    }

    const std::string& eventType() const { return eventType_; }
    bool isArrive() const { return eventType_ == kKXArriveActionEventType; }
    bool isLeave() const { return eventType_ == kKXLeaveActionEventType; }
    bool isDefault() const { return eventType_ == kKXDefaultActionEventType; }
    // Arrive and leave as they are, every other event as the default event: the key under
    // which an actor caches the actions removed from it.
    const char* eventTypeForSave() const;

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    // Events are values: a copy is the event itself.
    plat::Ref<plat::Object> copyObject() const override
    {
        return plat::Ref<plat::Object>(const_cast<KXActionEvent*>(this));
    }
    std::string description() const override { return eventType_; }

    // Stored as "_eventType"; loading answers the interned instance for the stored type.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;

protected:
    ~KXActionEvent() override = default;

private:
    std::string eventType_;
};

// The engine's equality for possibly null events (null equals nothing).
bool KXActionEventsEqual(const KXActionEvent* a, const KXActionEvent* b);

// The interned events of the given types, in order.
std::vector<plat::Ref<KXActionEvent>> KXActionEventsOfTypes(std::initializer_list<std::string_view> types);
