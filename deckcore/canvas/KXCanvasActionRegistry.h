// Menu actions of canvas layers. Layers may implement action operations by name (a method
// "paste:" in their class's method table, taking the sender) that the interactive view does not
// implement itself; the view forwards them to its root canvas layer, which finds the layer that
// implements them. A selector takes part only once the hosting application registered it with the
// root; whether a registered one is available (some layer of the tree implements it) is worked out
// on demand and kept until the tree changes.
//
// Selectors are interned, so a selector is its own identity key in the registry's sets.
#pragma once

#include "platform/runtime/Class.h"

#include <unordered_set>

class KXCanvasActionRegistry;

// What works out whether an action is available (the root canvas layer).
class KXCanvasActionAvailabilitySource {
public:
    virtual bool canvasActionRegistryIsAvailableActionSelector(KXCanvasActionRegistry* registry, plat::Sel selector)
        = 0;

protected:
    virtual ~KXCanvasActionAvailabilitySource() = default;
};

class KXCanvasActionRegistry : public plat::Object {
    QUOR_OBJECT(KXCanvasActionRegistry, plat::Object)
public:
    KXCanvasActionRegistry() = default;

    // Not retained; the root clears it before it goes.
    void setAvailabilityInformationSource(KXCanvasActionAvailabilitySource* source) { source_ = source; }
    KXCanvasActionAvailabilitySource* availabilityInformationSource() const { return source_; }

    const std::unordered_set<plat::Sel>& registeredActionSelectors() const { return registered_; }
    const std::unordered_set<plat::Sel>& availableActionSelectors() const { return available_; }
    const std::unordered_set<plat::Sel>& availableActionSelectorsValidity() const { return known_; }

    void registerSupportedActionSelector(plat::Sel selector);
    // Registered, its availability known or worked out now, and available.
    bool isActionSelectorAvailable(plat::Sel selector);
    // For a registered selector only: its availability is known and is `available` until the
    // next invalidation.
    void setActionSelectorIsAvailable(plat::Sel selector, bool available);
    // Every availability is worked out again on next use.
    void invalidateActionSelectorAvailability() { known_.clear(); }

    bool isRegisteredAction(plat::Sel selector) const { return registered_.contains(selector); }
    bool isAvailabilityInformationValidForAction(plat::Sel selector) const { return known_.contains(selector); }
    bool isAvailableAction(plat::Sel selector) const { return available_.contains(selector); }
    // True when the availability is known, asking the source when it is not; false without one.
    bool ensureAvailabilityInformationIsValidForAction(plat::Sel selector);

protected:
    ~KXCanvasActionRegistry() override = default;

private:
    void setAvailabilityForAction(bool available, plat::Sel selector);

    std::unordered_set<plat::Sel> registered_;
    std::unordered_set<plat::Sel> available_;
    std::unordered_set<plat::Sel> known_;
    KXCanvasActionAvailabilitySource* source_ = nullptr;
};

// The common signature of action operations: no result, one object argument (the sender). The
// interactive view answers it for the actions it forwards to its root canvas layer.
class KXCanvasLayerActionSelectorSupport {
public:
    static const plat::MethodSignature& methodSignatureForActionSelector();
};
