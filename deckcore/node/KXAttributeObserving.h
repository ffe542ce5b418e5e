// The interface of objects whose attribute changes can be observed (nodes and the objects that
// stand for nodes). Registrations go to the process-wide attribute notification centre with the
// object as the observed object; see KXAttributeNotificationCenter.h for priorities, kinds and
// delivery.
//
// Arguments: the observer (not retained) and the selector it is to receive (registered in its
// class record, taking the KXAttributeNotification* as its one argument), a mask of change kinds,
// then one attribute (null: any), a list of attributes, a set of attributes, or one or more
// interfaces whose attributes are meant (`KXCollectQuorInterfaceAttributes`), and a priority.
// Lists are spans (a C array or std::array converts), ending at their end or first null.
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/runtime/Sel.h"

#include <cstdint>

class KXAttributeObserving {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXAttributeObserving() = default;

    virtual void addObserverSelectorOfChangesOfAttributeWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesFromSetWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesOfQuorInterfacesWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority)
        = 0;

    virtual void removeObserverSelectorOfChangesOfAttribute(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributes(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributesFromSet(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributesOfQuorInterface(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributesOfQuorInterfaces(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces)
        = 0;
    // Every kind and attribute of this object, for the selector (null: every selector).
    virtual void removeAttributeObserverSelector(plat::Object* observer, plat::Sel selector) = 0;
    virtual void removeAttributeObserver(plat::Object* observer) = 0;

    // Kind 64 (will begin a continuous change) and kind 128 (did end it), told to every object
    // that shares the attribute's storage (the hosts of a shared node unit), each once.
    virtual void beginContinuousChangeOfAttribute(const plat::Protocol* attribute) = 0;
    virtual void endContinuousChangeOfAttribute(const plat::Protocol* attribute) = 0;
    virtual void beginContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes) = 0;
    virtual void endContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes) = 0;
    // Copies of the bookkeeping sets (empty sets when nothing is in such a change).
    virtual plat::Ref<NSEProtocolSet> attributesBeingChangedContinuously() const = 0;
    virtual plat::Ref<NSEProtocolSet> attributesChangedTemporary() const = 0;
};
