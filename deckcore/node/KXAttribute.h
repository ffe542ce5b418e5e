// The two marker interfaces of the attribute model.
//
// An attribute is an interface that adopts `KXAttribute` (usually through a family interface
// such as a geometry attribute) and declares at most one getter. A group of attributes is an
// interface that adopts `QuorInterface` and the attributes it covers; mutable groups add the
// setters. Interfaces are compared by name and runtime equality, never by address alone.
#pragma once

#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "platform/runtime/Protocol.h"

#include <vector>

class KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXAttribute() = default;
};

class QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~QuorInterface() = default;
};

// Adds to `attributes` every attribute reachable from `interface`, the interface itself
// included. The adoption graph is walked depth-first: an interface that conforms to
// `QuorInterface` is a group and is descended into without being added; one that conforms to
// `KXAttribute` (and not to `QuorInterface`) is added and not descended into; any other
// interface is neither added nor descended into. A null interface or set adds nothing.
void KXCollectQuorInterfaceAttributes(const plat::Protocol* interface, NSEMutableProtocolSet* attributes);
// The attributes of the interfaces of a list (up to its end or first null), each once, as
// `KXCollectQuorInterfaceAttributes` finds them; empty when they have none. What registrations
// "of the attributes of interfaces" register and remove.
std::vector<const plat::Protocol*> KXAttributesOfQuorInterfaces(NSEProtocolArray interfaces);
