// The interface query of a node: the cache, the subclasses' hook, then the units; and the
// cache of implementations (not retained, watched when they accept weak referencers).
#include "deckcore/node/KXNode.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

// Answers which object implements an interface for a node. A query takes the cached implementation
// first, then what queryNewQuorInterface gives, and last an object made from the unit mapped to
// the interface. Two tables that must change together hold the cache: interface to implementation,
// and implementation back to its interfaces. The second one lets every entry of an object be
// dropped when it announces its end through dereferenceObject.
plat::Object* KXNode::queryQuorInterface(const plat::Protocol& interface)
{
    if (plat::Object* cached = implementationAssociatedWithInterface(interface)) return cached;
    initializeNodeIfNeeded();
    plat::Object* answer = queryNewQuorInterface(interface);
    if (!answer) {
        auto it = interfaceToUnit_.find(&interface);
        if (it == interfaceToUnit_.end()) return nullptr;
        // Keep the proxy: making the implementation may replace tables.
        plat::Ref<KXObjectProxy> proxy = it->second;
        answer = plat::autoreleased(createQuorImplementationForQuorInterfaceWithUnit(interface, proxy.get()));
        if (!answer) return nullptr;
    }
    // Only what tells the node before it goes can be cached; the rest is made at every query.
    if (dynamic_cast<KXWeakReferencing*>(answer)) associateImplementationWithInterface(answer, interface);
    return answer;
}

// A non-null answer here wins over the unit mapped to the interface. The base version is named
// explicitly because the node's own queryQuorInterface calls this method and would recurse without
// end.
plat::Object* KXNode::queryNewQuorInterface(const plat::Protocol& interface)
{
    return KXObject::queryQuorInterface(interface);
}

plat::Ref<plat::Object> KXNode::createQuorImplementationForQuorInterfaceWithUnit(
    const plat::Protocol& interface, plat::Object* unitProxy)
{
    const plat::Class* cls = nullptr;
    auto overridden = interfaceToOverriddenImplementationClass_.find(&interface);
    // An override wins without the unit being asked for a class, yet the implementation is still
    // made with the unit's proxy.
    if (overridden != interfaceToOverriddenImplementationClass_.end()) {
        cls = overridden->second;
    } else if (auto* unit = plat::objectCast<KXNodeUnit>(KXProxiedObjectOf(unitProxy))) {
        cls = unit->quorImplementationClassForQuorInterface(interface);
    }
    if (!cls) return {};
    return KXQuorImplementationWithNodeUnit(*cls, this, unitProxy);
}

void KXNode::overrideUnitBasedQuorImplementationClassWithClassForQuorInterface(
    const plat::Class* cls, const plat::Protocol& interface)
{
    // A null class removes the override, so the unit chooses again. Implementations already cached
    // are left in place and are still answered.
    if (cls)
        interfaceToOverriddenImplementationClass_[&interface] = cls;
    else
        interfaceToOverriddenImplementationClass_.erase(&interface);
}

void KXNode::associateImplementationWithInterface(plat::Object* implementation, const plat::Protocol& interface)
{
    if (!implementation) return;
    auto it = implementationToInterfaces_.find(implementation);
    if (it == implementationToInterfaces_.end()) {
        it = implementationToInterfaces_.emplace(implementation, std::vector<const plat::Protocol*> {}).first;
        // The node registers once per implementation, not per interface: an object associated with
        // A and then B registers at A only, and its list becomes A, B.
        if (auto* watched = dynamic_cast<KXWeakReferencing*>(implementation)) watched->registerWeakReferencer(this);
    }
    interfaceToImplementation_[&interface] = implementation;
    auto& interfaces = it->second;
    // Duplicates are kept out because disassociateImplementationFromInterface reads the list's
    // size to tell when the last interface goes.
    if (std::none_of(interfaces.begin(), interfaces.end(),
            [&](const plat::Protocol* p) { return KXProtocolsEqual(p, &interface); }))
        interfaces.push_back(&interface);
}

plat::Object* KXNode::implementationAssociatedWithInterface(const plat::Protocol& interface) const
{
    if (interfaceToImplementation_.empty()) return nullptr;
    auto it = interfaceToImplementation_.find(&interface);
    return it == interfaceToImplementation_.end() ? nullptr : it->second;
}

void KXNode::disassociateImplementationFromInterface(plat::Object* implementation, const plat::Protocol& interface)
{
    interfaceToImplementation_.erase(&interface);
    auto it = implementationToInterfaces_.find(implementation);
    if (it == implementationToInterfaces_.end()) return;
    auto& interfaces = it->second;
    if (interfaces.size() < 2) {
        // The local reference to the list dangles after this erase, so it must not be used below.
        implementationToInterfaces_.erase(it);
        if (auto* watched = dynamic_cast<KXWeakReferencing*>(implementation)) watched->unregisterWeakReferencer(this);
    } else {
        std::erase_if(interfaces, [&](const plat::Protocol* p) { return KXProtocolsEqual(p, &interface); });
    }
}

// Drops an implementation from both tables at once, without unregistering the node. If X was
// listed for A and B and B now maps to Y, A loses its entry and B keeps Y.
void KXNode::rejectImplementation(plat::Object* implementation)
{
    auto it = implementationToInterfaces_.find(implementation);
    if (it == implementationToInterfaces_.end()) return;
    for (const plat::Protocol* interface : it->second) {
        // An interface remapped to another implementation since keeps that one.
        auto entry = interfaceToImplementation_.find(interface);
        if (entry != interfaceToImplementation_.end() && entry->second == implementation)
            interfaceToImplementation_.erase(entry);
    }
    // Erased last, since the loop above walks the list stored in this entry.
    implementationToInterfaces_.erase(it);
}

void KXNode::dereferenceObject(KXWeaklyReferencedObject* object) { rejectImplementation(object); }
