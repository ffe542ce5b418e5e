// The types of the events actions run on, as documents store them, and what cards and stacks
// accept on their own events. The model reads them when it loads objects and answers which
// actions an object takes; the events themselves are the actions engine's (KXActionEvent).
#pragma once

#include <string>

// Event types (the texts documents store).
inline constexpr const char* kKXClickActionEventType = "KXClickActionEventType";
inline constexpr const char* kKXArriveActionEventType = "KXArriveActionEventType";
inline constexpr const char* kKXLeaveActionEventType = "KXLeaveActionEventType";
inline constexpr const char* kKXDefaultActionEventType = "KXDefaultActionEventType";
inline constexpr const char* kKXDeprecatedMouseOverActionEventType = "KXMouseOverActionEventType";
inline constexpr const char* kKXDeprecatedDropOffActionEventType = "KXDropOffActionEventType";

// What cards and stacks accept on their own events: no action on the events that moved to click
// on loading, and no takeaway action on leaving.
bool KXPageSupportsActionTypeForEvent(const std::string& actionType, const std::string& eventType);
