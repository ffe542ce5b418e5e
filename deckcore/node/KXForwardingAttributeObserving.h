// Attribute observing for the engine's stored objects that are not nodes (actions and actors):
// every registration and removal goes to the shared attribute centre with the
// object itself as the observed object; the continuous-change kinds are posted for it; nothing is
// ever changed temporarily or continuously on its own, so the two bookkeeping sets are empty.
#pragma once

#include "deckcore/node/KXAttributeObserving.h"

class KXForwardingAttributeObserving : public KXAttributeObserving {
public:
    void addObserverSelectorOfChangesOfAttributeWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* attribute, float priority) override;
    void addObserverSelectorOfChangesOfAttributesWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolArray attributes, float priority) override;
    void addObserverSelectorOfChangesOfAttributesFromSetWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const NSEProtocolSet* attributes, float priority) override;
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* interface, float priority) override;
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfacesWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority) override;
    void removeObserverSelectorOfChangesOfAttribute(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute) override;
    void removeObserverSelectorOfChangesOfAttributes(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes) override;
    void removeObserverSelectorOfChangesOfAttributesFromSet(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes) override;
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterface(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface) override;
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterfaces(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces) override;
    void removeAttributeObserverSelector(plat::Object* observer, plat::Sel selector) override;
    void removeAttributeObserver(plat::Object* observer) override;
    void beginContinuousChangeOfAttribute(const plat::Protocol* attribute) override;
    void endContinuousChangeOfAttribute(const plat::Protocol* attribute) override;
    void beginContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes) override;
    void endContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes) override;
    plat::Ref<NSEProtocolSet> attributesBeingChangedContinuously() const override;
    plat::Ref<NSEProtocolSet> attributesChangedTemporary() const override;

protected:
    // The object observers register for (the action, the actor...).
    virtual plat::Object* attributeObservedObject() = 0;
};
