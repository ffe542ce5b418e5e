// One attribute named by its interface and its getter, immutable, for use as a dictionary key
// or set member (per-attribute tables of controllers and inspectors).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Protocol.h"
#include "platform/runtime/Sel.h"

#include <cstdint>

class KXAttributeIdentifier : public plat::Object {
    QUOR_OBJECT(KXAttributeIdentifier, plat::Object)
public:
    KXAttributeIdentifier(const plat::Protocol& interface, plat::Sel selector)
        : interface_(&interface)
        , selector_(selector)
    {
    }
    static plat::Ref<KXAttributeIdentifier> attributeIdentifierWithInterfaceSelector(
        const plat::Protocol& interface, plat::Sel selector)
    {
        return plat::make<KXAttributeIdentifier>(interface, selector);
    }

    const plat::Protocol& interface() const { return *interface_; }
    plat::Sel selector() const { return selector_; }

    // The hash of "<interface name>:<getter name>", computed once (a hash of 0 is recomputed).
    size_t hash() const override;
    // Equal when the interfaces are equal and the getters the same; a more derived class of
    // the other identifier decides.
    bool isEqual(const plat::Object* other) const override;
    // Immutable: a copy is the identifier itself.
    plat::Ref<plat::Object> copyObject() const override
    {
        return plat::Ref<plat::Object>(const_cast<KXAttributeIdentifier*>(this));
    }
    std::string description() const override;

private:
    const plat::Protocol* interface_; // interfaces live for the whole process
    plat::Sel selector_;
    mutable uint32_t hash_ = 0;
};
