// Which action types exist, which of them an object takes for an event, and a fresh action of a
// type. The list is fixed in the program: the 52 offered types in their menu order. Kinds left
// out of it (forward, the bases, the script and text-processing kinds...) still load, run and can
// be made by type; they are only not offered. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXActionEvent;

class KXAvailableActionsProvider : public plat::Object {
    QUOR_OBJECT(KXAvailableActionsProvider, plat::Object)
public:
    KXAvailableActionsProvider() = default;

    // Made on first call, kept for the process.
    static KXAvailableActionsProvider* sharedAvailableActionsProvider();
    // The offered types in order (each a class name).
    static const std::vector<std::string>& actionTypes();

    // Every offered type for an object that has an actor; nullopt for a null object or one
    // without (only objects with an actor take actions).
    std::optional<std::vector<std::string>> allActionsForObject(plat::Object* object) const;
    // The same, less the types the object refuses for `event` (its `supportsActionTypeForEvent`).
    // A null event asks about no event in particular.
    std::optional<std::vector<std::string>> availableActionsForObjectForEvent(
        plat::Object* object, const KXActionEvent* event) const;
    bool canActionOfTypeBeAppliedToObject(const std::string& type, plat::Object* object) const;
    // The two lists reduced to the types whose class is `type` or a subclass, order kept.
    std::vector<std::string> allActionsOfTypeForObject(const std::string& type, plat::Object* object) const;
    std::vector<std::string> availableActionsOfTypeForObjectForEvent(
        const std::string& type, plat::Object* object, const KXActionEvent* event) const;

    // A new action of the type with its class's initial settings; null for no such class.
    plat::Ref<KXAction> createDefaultActionOfType(const std::string& type) const;

protected:
    ~KXAvailableActionsProvider() override = default;
};
