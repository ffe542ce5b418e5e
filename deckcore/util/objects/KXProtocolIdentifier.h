// An interface as an immutable value usable as a key or set member: equal when the interfaces
// are the same or have the same name.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

// The hash of an interface by its name of n bytes: n | s[0] << 8 | s[n/2] << 16 | s[n-1] << 24;
// 0 for no interface or an empty name. Every interface table of the core hashes this way.
uint32_t KXProtocolNameHash(const plat::Protocol* protocol);
// Interface equality: the same descriptor, or both named and the names equal.
bool KXProtocolsEqual(const plat::Protocol* a, const plat::Protocol* b);

class KXProtocolIdentifier : public plat::Object {
    QUOR_OBJECT(KXProtocolIdentifier, plat::Object)
public:
    explicit KXProtocolIdentifier(const plat::Protocol& protocol)
        : protocol_(&protocol)
    {
    }
    static plat::Ref<KXProtocolIdentifier> identifierForProtocol(const plat::Protocol& protocol)
    {
        return plat::make<KXProtocolIdentifier>(protocol);
    }

    const plat::Protocol& protocol() const { return *protocol_; }

    size_t hash() const override { return KXProtocolNameHash(protocol_); }
    bool isEqual(const plat::Object* other) const override;
    // Identifiers are immutable: a copy is the identifier itself.
    plat::Ref<plat::Object> copyObject() const override
    {
        return plat::Ref<plat::Object>(const_cast<KXProtocolIdentifier*>(this));
    }
    std::string description() const override;

private:
    const plat::Protocol* protocol_; // interfaces live for the whole process
};
