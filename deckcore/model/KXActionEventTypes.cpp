#include "deckcore/model/KXActionEventTypes.h"

#include "platform/runtime/Class.h"

bool KXPageSupportsActionTypeForEvent(const std::string& actionType, const std::string& eventType)
{
    if (eventType == kKXDeprecatedMouseOverActionEventType || eventType == kKXDeprecatedDropOffActionEventType)
        return false;
    if (eventType == kKXLeaveActionEventType) {
        // The action classes are the engine's, above the model: asked by name.
        const plat::Class* cls = plat::Class::named(actionType);
        const plat::Class* takeaway = plat::Class::named("KXTakeawayAction");
        return !(cls && takeaway && cls->isSubclassOf(*takeaway));
    }
    return true;
}
