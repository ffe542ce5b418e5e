// The mutable protocol set. Every change follows copy on write: the storage is changed in place
// only when no other set shares it, else the set first takes a private copy (or, where the
// change leaves nothing or equals another set, simply shares or drops a storage).
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"

class NSEMutableProtocolSet : public NSEProtocolSet {
    QUOR_OBJECT(NSEMutableProtocolSet, NSEProtocolSet)
public:
    using NSEProtocolSet::NSEProtocolSet;
    NSEMutableProtocolSet() = default;

    // Class-side constructors: autoreleased mutable sets.
    static NSEMutableProtocolSet* protocolSet() { return autoreleased<NSEMutableProtocolSet>(); }
    static NSEMutableProtocolSet* protocolSetWithProtocol(const plat::Protocol* protocol)
    {
        return autoreleased<NSEMutableProtocolSet>(protocol);
    }
    static NSEMutableProtocolSet* protocolSetWithProtocols(NSEProtocolList protocols)
    {
        return autoreleased<NSEMutableProtocolSet>(protocols);
    }
    static NSEMutableProtocolSet* protocolSetWithProtocolsFromArray(NSEProtocolArray protocols)
    {
        return autoreleased<NSEMutableProtocolSet>(protocols);
    }
    static NSEMutableProtocolSet* protocolSetWithProtocolsAdoptedByProtocol(const plat::Protocol* protocol)
    {
        return autoreleased<NSEMutableProtocolSet>(adoptedBy, protocol);
    }
    static NSEMutableProtocolSet* protocolSetWithProtocolsAdoptedByProtocols(NSEProtocolList protocols)
    {
        return autoreleased<NSEMutableProtocolSet>(adoptedBy, protocols);
    }
    static NSEMutableProtocolSet* protocolSetWithProtocolsAdoptedByProtocolsFromArray(NSEProtocolArray protocols)
    {
        return autoreleased<NSEMutableProtocolSet>(adoptedBy, protocols);
    }

    void addProtocol(const plat::Protocol* protocol);
    void removeProtocol(const plat::Protocol* protocol);
    void removeAllProtocols();
    // Shares the other set's storage.
    void setProtocolSet(const NSEProtocolSet* other);
    void unionProtocolSet(const NSEProtocolSet* other);
    void minusProtocolSet(const NSEProtocolSet* other);
    void intersectProtocolSet(const NSEProtocolSet* other);
    // Adds (removes) the interface and every interface reachable from it through adoption.
    void addProtocolsAdoptedByProtocol(const plat::Protocol* protocol);
    void removeProtocolsAdoptedByProtocol(const plat::Protocol* protocol);
    // Adds every interface adopted by a member, directly or not. A branch ends at an interface
    // already in the set; the members are those before the call.
    void addAdoptedProtocols();

    // A new immutable set sharing the storage.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~NSEMutableProtocolSet() override = default;
};
