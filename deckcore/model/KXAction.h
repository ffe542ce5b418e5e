// Stand-in for the action engine's action base with the least that the model needs of it: the
// events the action runs with (their type texts, stored as "events"), its type (the class name),
// and its other stored keys kept as they were read. The action engine replaces this class with
// the real action base, under the same name.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"

#include <string>
#include <vector>

class KXUID;
namespace plat {
class UndoManager;
}

// Event types (the texts actions store).
inline constexpr const char* kKXClickActionEventType = "KXClickActionEventType";
inline constexpr const char* kKXArriveActionEventType = "KXArriveActionEventType";
inline constexpr const char* kKXLeaveActionEventType = "KXLeaveActionEventType";
inline constexpr const char* kKXDefaultActionEventType = "KXDefaultActionEventType";
inline constexpr const char* kKXDeprecatedMouseOverActionEventType = "KXMouseOverActionEventType";
inline constexpr const char* kKXDeprecatedDropOffActionEventType = "KXDropOffActionEventType";

// A stored value as a property list again: the loader makes stored objects of what it reads
// (under a collection marker too), and a key kept as read must be written as one.
plat::Value KXStoredValueKeptAsRead(const plat::Value& value);

class KXAction : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXAction, KXObject)
public:
    KXAction() = default;

    std::string actionType() const { return className(); }
    bool isKindOfType(const std::string& type) const;

    // The actor holding the action (not retained; set by the actor).
    plat::Object* owner() const { return owner_.get(); }
    void setOwner(plat::Object* owner) { owner_ = owner; }
    // The undo manager of the object whose actor holds the action (null without one).
    plat::UndoManager* undoManager() const;

    const std::vector<std::string>& events() const { return events_; }
    void setEvents(std::vector<std::string> events) { events_ = std::move(events); }
    bool runsWithActionEvent(const std::string& event) const;

    // Flattening objects into one image object (KXCard): a copy made for the image object, in
    // which an action that names one of the replaced objects (`replaced`; `byPriority` the same
    // UIDs in priority order) names the image object instead; null when no copy can be made.
    // The stand-in copies through the stored form and replaces nothing.
    virtual plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const;
    void addActionEvent(const std::string& event);
    void removeActionEvent(const std::string& event);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override { return {}; }
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;

protected:
    ~KXAction() override = default;

private:
    plat::WeakRef<plat::Object> owner_;
    std::vector<std::string> events_;
    plat::Dictionary stored_;
};

// Actions that take the player away from the card (going to another card, another stack...).
// Cards and stacks refuse them on their leave event: leaving would start another departure.
class KXTakeawayAction : public KXAction {
    QUOR_OBJECT(KXTakeawayAction, KXAction)
public:
    KXTakeawayAction() = default;

protected:
    ~KXTakeawayAction() override = default;
};

// What cards and stacks accept on their own events: no action on the events that moved to click
// on loading, and no takeaway action on leaving.
bool KXPageSupportsActionTypeForEvent(const std::string& actionType, const std::string& event);
