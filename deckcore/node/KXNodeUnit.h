// A node unit: a component that a node holds under a role name. A unit keeps part of an
// object's stored attributes (its size, geometry, behaviour, transparent colour...), is stored
// with the node, and serves attribute interfaces for the node: for each interface it names an
// implementation class, whose implementation the node's interface query makes for the node and
// the unit.
//
// One unit may be attached to several nodes at once (the objects of a card group share the units
// that allow it), so a unit knows its host nodes, takes its undo manager from them and announces
// each change through every one of them. Host nodes are not retained; a node ejects its units
// before it goes.
//
// `KXNodeUnit` is both the base class and the interface of units (the descriptor of the same
// name). Units are made by name with their default constructor: model classes list their default
// units as role -> class name (`KXNode::defaultUnitClassNames`).
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class UndoManager;
}
class KXNode;

class KXNodeUnit : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXNodeUnit, plat::Object)
public:
    // The interface of units (named "KXNodeUnit" like the class).
    QUOR_PROTOCOL_DECL()

    KXNodeUnit();

    // MARK: The unit interface
    KXUID* UID() const { return UID_.get(); }
    // Replaces the UID (loading).
    void setUID(KXUID* uid);
    // The media the unit uses (none in the base).
    virtual std::vector<plat::Ref<KXUID>> mediaUIDs() const { return {}; }
    // The attributes whose values the unit stores; the node announces them as changing (kinds 1
    // and 2) when the unit is attached or replaced. Empty in the base.
    virtual plat::Ref<NSEProtocolSet> attributes() const;
    // One entry per interface that the unit serves. Empty in the base.
    virtual plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const;
    // Whether the unit serves `interface` (compared by name and descriptor equality). This is the
    // unit's answer for the nodes it serves; it hides Object::implementsQuorInterface, which asks
    // an object about itself.
    virtual bool implementsQuorInterface(const plat::Protocol& interface) const;
    // The class (adopting KXNodeUnitBasedQuorImplementationCreating) whose implementation of
    // `interface` serves a node with this unit; null when the unit serves no such interface.
    virtual const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const;

    void registerInjectionIntoNode(KXNode* node);
    void registerEjectionFromNode(KXNode* node);
    // The host nodes in the order they took the unit.
    const std::vector<KXNode*>& hostNodes() const { return hostNodes_; }

    // A host node joins or leaves a document: the unit hears `didAddToDocument` when its first
    // host is in a document, `willRemoveFromDocument` when its last host leaves.
    void nodeWillRemoveFromDocument(KXNode* node);
    void nodeDidAddToDocument(KXNode* node);
    virtual void didAddToDocument() { }
    virtual void willRemoveFromDocument() { }

    // When true (the default), card groups share the unit between their objects instead of
    // copying it.
    virtual bool supportsSharingBetweenGroupObjects() const { return true; }

    // MARK: Changes
    // The undo manager of the first host node that has one; null without host nodes.
    plat::UndoManager* undoManager() const;
    // Each host node announces the change once, for itself: its group patch is suspended around
    // the call, since the other objects of its group are hosts too and hear it themselves.
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo = {});
    void notifyChangeOfAttributeSetWithUserInfo(
        uint32_t change, const NSEProtocolSet* attributes, const plat::Value& userInfo = {});

    // MARK: Storing and copying
    // {"UID"}; subclasses append their own keys.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Of the receiver's class (or a subclass) and with equal stored dictionaries once the UIDs
    // are left out.
    virtual bool isQuorEqual(const KXNodeUnit* other) const;
    // A unit of the same class loaded from the receiver's stored dictionary: it carries the
    // receiver's UID. Units whose copies must be new units override this.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXNodeUnit() override;

    // Whether `interface` is one of `served`, compared as `implementsQuorInterface` compares:
    // the answer of units that serve a fixed list.
    static bool isServedInterface(NSEProtocolArray served, const plat::Protocol& interface);

private:
    plat::Ref<KXUID> UID_;
    std::vector<KXNode*> hostNodes_; // not retained; identity
};

// MARK: Implementation classes of unit-based interfaces

// Adopted by the classes that units name for their interfaces. Such a class registers its
// class-side maker with KXRegisterQuorImplementationFactory in its class record.
class KXNodeUnitBasedQuorImplementationCreating {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXNodeUnitBasedQuorImplementationCreating() = default;
};

// The class-side `quorImplementationWithNode:unit:`: an implementation serving `node` with
// `unit`, or null when the unit is not of the kind the class serves. `unit` is what the node holds
// for the role (the proxy that stays in place when the role's unit is replaced), so an
// implementation that keeps it follows the replacement.
using KXQuorImplementationFactory = plat::Ref<plat::Object> (*)(KXNode* node, plat::Object* unit);

void KXRegisterQuorImplementationFactory(const plat::Class& cls, KXQuorImplementationFactory factory);

// The unit of class U that an implementation was made with: `unit` itself, or the unit the
// node's proxy for the role stands for now (followed as typed calls follow a proxy). Null when
// it leads to no such unit.
template <class U> U* KXNodeUnitBehind(plat::Object* unit)
{
    for (int hops = 0; unit && hops < 8; ++hops) {
        if (U* typed = plat::objectCast<U>(unit)) return typed;
        unit = unit->forwardingTargetForTypedCalls();
    }
    return nullptr;
}
// The implementation made by `cls`'s maker (or by the nearest superclass that has one); null when
// none is registered.
plat::Ref<plat::Object> KXQuorImplementationWithNodeUnit(const plat::Class& cls, KXNode* node, plat::Object* unit);
