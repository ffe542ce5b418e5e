// The interfaces a node adopts, besides attribute observation (KXAttributeObserving.h), its
// support (KXNodeSupport.h) and node data (KXNodeDataProvider.h).
//
// The three node attributes are interfaces of their own, announced when they change:
// the children (KXNodeContainerChildrenAttribute), the parent (KXNodeParentAttribute) and the
// support (KXNodeSupportAttribute). A parent is a KXNodeContainer, a child a KXNodeChild; in this
// system both are always nodes, so the operations name KXNode.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXNodeEnumerator.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Sel.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KXNode;
class KXNodeSupport;

// Positions of children, ascending.
using KXIndexSet = std::set<size_t>;

// MARK: Attributes of a node

// The children. Every getter loads the children from storage on first use, except the two
// "loaded" enumerators.
class KXNodeContainerChildrenAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // An immutable copy of the children, in order.
    virtual std::vector<plat::Ref<KXNode>> quorChildren() = 0;
    virtual size_t quorCount() = 0;
    // Raises plat::RangeException past the end.
    virtual KXNode* quorChildAtIndex(size_t index) = 0;
    // Raises plat::RangeException for a position past the end.
    virtual std::vector<plat::Ref<KXNode>> quorChildrenAtIndexes(const KXIndexSet& indexes) = 0;
    // KXNotFound (2147483647) when `child` is not a child.
    virtual size_t indexOfQuorChild(const KXNode* child) = 0;
    virtual KXNodeEnumerator quorEnumerator() = 0;
    virtual KXNodeEnumerator quorReverseEnumerator() = 0;
    // The node, then each child's deep enumeration in order (pre-order).
    virtual KXNodeEnumerator quorDeepEnumerator() = 0;
    // Each child's reverse deep enumeration, last child first, then the node (post-order).
    virtual KXNodeEnumerator quorReverseDeepEnumerator() = 0;
    // Only what is loaded; never loads.
    virtual KXNodeEnumerator quorLoadedNodeEnumerator() = 0;
    virtual KXNodeEnumerator quorDeepLoadedNodeEnumerator() = 0;
};

class KXNodeParentAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXNode* quorParent() const = 0;
};

class KXNodeSupportAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The own support, else the parent's (inherited down the tree); null for a root without one.
    virtual KXNodeSupport* support() const = 0;
};

// MARK: Child and container

class KXNodeChild : public virtual KXNodeParentAttribute, public virtual KXNodeSupportAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The position among the parent's children; KXNotFound without a parent.
    virtual size_t quorIndex() = 0;
    virtual void setQuorParent(KXNode* parent) = 0;
    virtual void setSupport(KXNodeSupport* support) = 0;
    virtual bool isRoot() const = 0;
    virtual bool isLeaf() const = 0;
    virtual const std::string& quorOrderWeight() const = 0;
    virtual void setQuorOrderWeight(const std::string& weight) = 0;
    virtual void didAddToParent() = 0;
    virtual void willRemoveFromParent() = 0;
    // The base of the node's file name ("Card"); empty for none.
    virtual std::string basename() const = 0;
    virtual bool isTemporary() const = 0;
    virtual void setTemporary(bool temporary) = 0;
    virtual bool dontErase() const = 0;
    virtual void setDontErase(bool dontErase) = 0;
};

// The plain child operations and the observation of the children's attributes. The undoable
// child operations and `uniqueBasenameForChild` are operations of KXNode (KXNode+Undoable.cpp,
// KXNode+Storage.cpp).
class KXNodeContainer : public virtual KXNodeContainerChildrenAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // std::nullopt drops the children, so that the next access loads them again from storage.
    virtual void setChildren(std::optional<std::vector<plat::Ref<KXNode>>> children) = 0;
    virtual void removeChild(KXNode* child) = 0;
    virtual void insertChildAtIndex(KXNode* child, size_t index) = 0;

    // Observers of the children's attributes: served by one private centre per priority, which
    // observes every loaded child (and children inserted later) and passes its notifications on.
    virtual void addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfChildrenAttributesWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfChildrenAttributesFromSetWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaceWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfacesWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority)
        = 0;
    virtual void removeObserverSelectorOfChangesOfChildrenAttribute(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute)
        = 0;
    virtual void removeObserverSelectorOfChangesOfChildrenAttributes(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes)
        = 0;
    virtual void removeObserverSelectorOfChangesOfChildrenAttributesFromSet(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes)
        = 0;
    virtual void removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterface(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface)
        = 0;
    virtual void removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaces(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces)
        = 0;
    // Null selector: every selector of the observer.
    virtual void removeChildrenAttributeObserverSelector(plat::Object* observer, plat::Sel selector) = 0;
    virtual void removeChildrenAttributeObserver(plat::Object* observer) = 0;

    // Depth ranges: location 0 is the children, 1 the grandchildren...; the length is the number
    // of levels, 0 meaning every level from the location down. Registrations are made on the
    // nodes that exist at the time (loading them); removals walk the loaded nodes only.
    virtual void addObserverSelectorOfChangesOfAttributeOfChildrenInDepthRangeWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, plat::Range depthRange, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesOfChildrenInDepthRangeWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, plat::Range depthRange, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfChildrenInDepthRangeWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface,
        plat::Range depthRange, float priority)
        = 0;
    virtual void addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRangeWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces,
        plat::Range depthRange, float priority)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributeOfChildrenInDepthRange(plat::Object* observer,
        plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, plat::Range depthRange)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributesOfChildrenInDepthRange(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, plat::Range depthRange)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfChildrenInDepthRange(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface,
        plat::Range depthRange)
        = 0;
    virtual void removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRange(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces,
        plat::Range depthRange)
        = 0;
    virtual void removeObserverSelectorOfAttributesOfChildrenInDepthRange(
        plat::Object* observer, plat::Sel selector, plat::Range depthRange)
        = 0;
    virtual void removeObserverOfAttributesOfChildrenInDepthRange(plat::Object* observer, plat::Range depthRange) = 0;
};

// The attribute group of a node's place among its siblings. Its operations (index moves that
// keep the copies of a group object on other cards in step, `cardGroupUID`) are the undoable
// ordering operations of KXNode (KXNode+Undoable.cpp).
class KXNodeAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
};

// MARK: Cached implementations

// The cache of interface implementations that an object keeps for its interface query.
// Implementations are not retained: one that accepts weak referencers is watched, and leaves the
// cache when it is freed.
class KXImplementationAssociating {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXImplementationAssociating() = default;
    virtual void associateImplementationWithInterface(plat::Object* implementation, const plat::Protocol& interface)
        = 0;
    virtual plat::Object* implementationAssociatedWithInterface(const plat::Protocol& interface) const = 0;
    virtual void disassociateImplementationFromInterface(plat::Object* implementation, const plat::Protocol& interface)
        = 0;
    // Removes every interface of `implementation` from the cache (it is going away).
    virtual void rejectImplementation(plat::Object* implementation) = 0;
};
