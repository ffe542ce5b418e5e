// The tree node under every stored object of a stack: the stack is the root, its children are
// the cards, and a card's children are the objects placed on it (card objects are leaves). The
// model classes (KXStack, KXCard, the card objects) derive from KXNode.
//
// A node has
// - ordered children (retained), kept in order on disk by order weights (KXObjectWeightBehaviors);
// - a parent and a support (neither retained); the support (undo manager, script controller,
//   card-group controller, delegate) is the node's own or, when it has none, its parent's;
// - node data (the stored attributes of the object), local or shared by UID with the copies of a
//   group object on other cards;
// - node units under roles, components that store attributes and serve interfaces for the node;
// - an interface query answering from a cache, a hook of the subclasses, and the units;
// - attribute observers, for the node itself and for its children;
// - the file wrapper it was read from (children are read when first asked for).
//
// The implementation is split by concern:
//   KXNode.cpp               tree, parent and support, enumerators, hooks, creation and end
//   KXNode+Units.cpp         node data and units
//   KXNode+Query.cpp         interface query and the implementation cache
//   KXNode+Observation.cpp   observers, posting, linked attributes, change bookkeeping
//   KXNode+Storage.cpp       stored dictionary, file wrappers, names, copies
//   KXNode+Undoable.cpp      undoable child operations, temporary order, index moves
//
// A node finishes its initialisation (node data of `nodeDataClass`, default units of
// `defaultUnitClassNames`) on first use of its node data or units rather than in its constructor:
// a C++ constructor cannot ask the subclass being made for its classes. The factories finish it
// at once; `initWithExplicitNodeDataProviderSharedNodeDataUID` gives the shared node data to use
// before it happens.
//
// Main thread only; nothing is locked.
#pragma once

#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXHTML5ExportSupport.h"
#include "deckcore/node/KXNodeData.h"
#include "deckcore/node/KXNodeDataProvider.h"
#include "deckcore/node/KXNodeEnumerator.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXNodeSupport.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/node/KXObjectWeightBehaviors.h"
#include "deckcore/node/KXProtocolMap.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXObjectProxy.h"
#include "deckcore/util/objects/KXUID.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plat {
struct Error;
class FileWrapper;
class UndoManager;
} // namespace plat
class KXAttributeNotificationCenter;
class KXNodeStorageRecord;

// MARK: Keys

// User-info keys of the children-change notifications.
// The positions whose child changed, as a plat::Range (always one run of positions).
inline constexpr const char* KXAffectedNodeChildrenIndexesKey = "KXAffectedNodeChildrenIndexes";
// The added or removed nodes (an array of objects).
inline constexpr const char* KXNodeChildrenForAdditionKey = "KXNodeChildrenForAddition";
inline constexpr const char* KXNodeChildrenForRemovalKey = "KXNodeChildrenForRemoval";
// For visual children: an array of dictionaries, each holding the child under "KXVisualSubobject".
inline constexpr const char* KXVisualSubobjectChangeDescriptionsKey = "KXVisualSubobjectChangeDescriptions";
inline constexpr const char* KXVisualSubobjectKey = "KXVisualSubobject";

// Stored keys of a node.
inline constexpr const char* KXLocalNodeDataKey = "localNodeData";
inline constexpr const char* KXSharedNodeDataUIDKey = "sharedNodeDataUID";
inline constexpr const char* KXQuorOrderWeightKey = "quorOrderWeight";
inline constexpr const char* KXNodeUnitUIDsKey = "unitUIDs";
inline constexpr const char* KXNodeUnitsKey = "units";
inline constexpr const char* KXNodeChildrenKey = "children";
// Entry of a dictionary handed to creation (never stored): the node-data provider to use.
inline constexpr const char* KXExplicitNodeDataProviderKey = "KXExplicitNodeDataProviderKey";

// The priority at which a node observes its parent's support.
inline constexpr float KXNodeParentSupportObservingPriority = 0.75f;

class KXNode : public KXObject,
               public KXNodeContainer,
               public KXNodeChild,
               public KXNodeAttributes,
               public KXAttributeObserving,
               public KXNodeDataOwner,
               public KXNodeSupport,
               public KXImplementationAssociating,
               public KXWeakReferencer,
               public KXHTML5ExportSupport,
               public KXObjectWeightBehaviors,
               public EXKeyValueCoding {
    QUOR_OBJECT(KXNode, KXObject)
public:
    KXNode();

    using NodeArray = std::vector<plat::Ref<KXNode>>;

    // MARK: Creation (KXNode.cpp)

    // A detached node of class T, initialised, with the children (set with `setChildren`) and
    // then the support.
    template <class T = KXNode>
    static plat::Ref<T> rootNodeWithChildrenSupport(NodeArray children, KXNodeSupport* support)
    {
        plat::Ref<T> node = plat::make<T>();
        node->initializeNodeIfNeeded();
        node->setChildren(std::move(children));
        node->setSupport(support);
        return node;
    }
    template <class T = KXNode> static plat::Ref<T> nodeWithChildren(NodeArray children)
    {
        return rootNodeWithChildrenSupport<T>(std::move(children), nullptr);
    }
    template <class T = KXNode> static plat::Ref<T> node() { return rootNodeWithChildrenSupport<T>({}, nullptr); }
    // The same by class record (null when the class cannot be made or is no node).
    static plat::Ref<KXNode> rootNodeWithChildrenSupport(
        const plat::Class& receiver, NodeArray children, KXNodeSupport* support);

    // The class operations of node classes, answered per class.
    // The class of new local node data (KXNodeData in the base).
    virtual const plat::Class& nodeDataClass() const;
    // Role -> unit class name of the units every new node of the class gets (none in the base).
    virtual plat::Dictionary defaultUnitClassNames() const;

    // Makes the node data and the default units unless that was done.
    void initializeNodeIfNeeded()
    {
        if (!initialized_) KXNode_initialize();
    }
    // Gives the node the shared node data `uid` of `provider` (both retained) and then initialises
    // it: with both given the node has no local node data. A node that was initialised already
    // switches to that node data.
    void initWithExplicitNodeDataProviderSharedNodeDataUID(plat::Object* provider, KXUID* uid);

    // MARK: Children (KXNode.cpp)
    //
    // Everything that reads the children loads them from the file wrapper on first use. None of
    // these operations registers undo (see the undoable operations below).

    // The mutable array itself (made empty on first use, or loaded).
    NodeArray& children();
    NodeArray quorChildren() override;
    size_t quorCount() override;
    KXNode* quorChildAtIndex(size_t index) override;
    NodeArray quorChildrenAtIndexes(const KXIndexSet& indexes) override;
    size_t indexOfQuorChild(const KXNode* child) override;
    // Whether the children were loaded (or set) since the node was made or last dropped them.
    bool areChildrenLoaded() const { return children_.has_value(); }

    // Replaces the children without any notification: the old ones are disconnected, the new
    // ones sorted by weight and connected. std::nullopt drops the array so that the next access
    // loads it again.
    void setChildren(std::optional<NodeArray> children) override;
    // Index clamped to the count. Announces the children attribute (and the visual subobjects
    // for a child that implements KXVisualization) with the affected positions before and after;
    // the child gets a weight between its new neighbours.
    void insertChildAtIndex(KXNode* child, size_t index) override;
    void addChild(KXNode* child);
    // The child at `from` moves to `to` (both below the count, else plat::RangeException);
    // announced with the positions between them. A move that is not temporary gives the child a
    // weight between its new neighbours; a temporary one keeps its weight and marks the order
    // temporary (`areChildrenInTemporaryOrder`).
    void moveChildFromIndexToIndex(size_t from, size_t to);
    void moveTemporarilyChildFromIndexToIndex(size_t from, size_t to);
    void moveChildFromIndexToIndexTemporarily(size_t from, size_t to, bool temporarily);
    void moveChildToIndex(KXNode* child, size_t index);
    void removeChild(KXNode* child) override;
    // Every element must be a child: positions are collected up to the first one that is not.
    void removeChildren(const NodeArray& children);
    // Disconnects and empties the children without notification.
    void removeAllChildren();
    void removeFromParent();

    // MARK: Parent and support (KXNode.cpp)

    KXNode* quorParent() const override { return parent_; }
    // The hooks willRemoveFromParent / didAddToParent around setParent.
    void setQuorParent(KXNode* parent) override;
    // Changes the parent: announces the parent attribute, and the support attribute when the
    // inherited support changes; moves the observation of the parent's support.
    void setParent(KXNode* parent);
    bool isRoot() const override { return parent_ == nullptr; }
    bool isBound() const { return parent_ != nullptr; }
    KXNode* rootNode();
    size_t depth() const;

    KXNodeSupport* support() const override;
    // The node's own support (null: the parent's applies).
    KXNodeSupport* ownSupport() const { return support_; }
    void setSupport(KXNodeSupport* support) override;
    // Observer of the parent's support attribute: a node without own support re-posts the change.
    void parentSupportChange(KXAttributeNotification* notification);

    // KXNodeSupport, answered by the effective support (null or false without one).
    plat::UndoManager* undoManager() override;
    plat::Object* scriptController() override;
    plat::Object* delegate() override;
    plat::Object* cardGroupController() override;
    bool isAttributesNotificationPostingDisabled() override;

    // MARK: Hooks (KXNode.cpp)

    void didAddToParent() override { }
    void willRemoveFromParent() override { }
    virtual void didConnectToParent() { }
    virtual void willDisconnectFromParent() { }
    virtual void didConnectToChildren() { }
    virtual void willDisconnectFromChildren() { }
    // Passed on to every loaded child that has no own support.
    virtual void didConnectToSupport();
    virtual void willDisconnectFromSupport();
    void approveDidConnectToSupport(KXNode* sender);
    void approveWillDisconnectFromSupport(KXNode* sender);

    bool isLeaf() const override { return false; }
    std::string basename() const override { return {}; }
    virtual plat::Array linkedObjects() const { return {}; }
    virtual bool hasLinkedObjects() const { return false; }
    bool isTemporary() const override { return isTemporary_; }
    void setTemporary(bool temporary) override { isTemporary_ = temporary; }
    bool dontErase() const override { return dontErase_; }
    void setDontErase(bool dontErase) override { dontErase_ = dontErase; }
    bool areChildrenInTemporaryOrder() const { return areChildrenInTemporaryOrder_; }
    void setChildrenInTemporaryOrder(bool flag) { areChildrenInTemporaryOrder_ = flag; }

    // Order weight among the siblings; "1" for a node never placed.
    const std::string& quorOrderWeight() const override { return quorOrderWeight_; }
    void setQuorOrderWeight(const std::string& weight) override { quorOrderWeight_ = weight; }
    std::string weight() const override { return quorOrderWeight_; }
    void setWeight(const std::string& weight) override { quorOrderWeight_ = weight; }

    size_t quorIndex() override;

    // MARK: Enumerators (KXNode.cpp)

    KXNodeEnumerator quorEnumerator() override;
    KXNodeEnumerator quorReverseEnumerator() override;
    KXNodeEnumerator quorDeepEnumerator() override;
    KXNodeEnumerator quorReverseDeepEnumerator() override;
    KXNodeEnumerator quorLoadedNodeEnumerator() override;
    KXNodeEnumerator quorDeepLoadedNodeEnumerator() override;

    // A leaf: the inherited description; others "<description>: (<loaded children>)".
    std::string description() const override;

    // MARK: Node data and units (KXNode+Units.cpp)

    // The node data in use: the local one, or the shared one (fetched from `nodeDataProvider`
    // on first use and kept). Null when the provider does not know the UID.
    KXNodeData* nodeData();
    KXNodeData* localNodeData();
    KXUID* sharedNodeDataUID();
    // Replaces the node data in use (the local and shared links stay as they are).
    void setNodeData(KXNodeData* nodeData);
    // The node owns `nodeData` from now on; the old local node data loses its owner.
    void setLocalNodeData(KXNodeData* nodeData);
    // Drops the node data in use when it has another UID, so that the next access fetches it.
    void setSharedNodeDataUID(KXUID* uid);
    // Adopts KXNodeDataProvider: without a support the explicit provider, with one the support's
    // card-group controller (the explicit provider is then given up for good).
    plat::Object* nodeDataProvider();
    plat::Object* explicitNodeDataProvider() const { return explicitNodeDataProvider_.get(); }
    void setExplicitNodeDataProvider(plat::Object* provider);

    // The nearest sibling before or after the node that uses shared node data.
    KXNode* previousGroupNode();
    KXNode* nextGroupNode();
    // The first child whose node data is `nodeData` (identity).
    KXNode* childNodeWithNodeData(const KXNodeData* nodeData);

    // KXNodeDataOwner: the node alone.
    NodeArray objectsWithNodeDataUID(const KXUID* uid) override;
    KXNode* anyOwningObjectForNodeData(const KXNodeData* nodeData) override;

    // The unit under `role`; null when the role is free.
    KXNodeUnit* unitForRole(const std::string& role);
    // The roles in key order, and the units in that order.
    std::vector<std::string> unitRoleEnumerator();
    std::vector<plat::Ref<KXNodeUnit>> unitEnumerator();
    // What the node holds for the role: the proxy that stays in place when the unit is replaced.
    KXObjectProxy* unitProxyForRole(const std::string& role);
    // Attaches `unit` under `role`, replacing (with undo) the role's unit. The unit's attributes
    // are announced as changing. Units are never taken off, only replaced.
    void injectUnitForRole(KXNodeUnit* unit, const std::string& role);
    void KXNode_injectUnitForRoleAsUndoableOperation(KXNodeUnit* unit, const std::string& role, bool undoable);

    // The patch by which an object with shared node data re-posts its notifications to the other
    // objects that share it (supplied by the card-object classes) is off while disabled.
    void disableGroupCardObjectsNotificationPatchForNodeData() { ++groupPatchDisablingCounter_; }
    void enableGroupCardObjectsNotificationPatchForNodeData()
    {
        if (groupPatchDisablingCounter_) --groupPatchDisablingCounter_;
    }
    bool isGroupCardObjectsNotificationPatchForNodeDataEnabled() const { return groupPatchDisablingCounter_ == 0; }

    // Attribute -> the proxy of the unit that stores it, made on first request. It holds the
    // proxy, so after a unit is replaced it leads to the new unit.
    const KXProtocolMap<plat::Ref<KXObjectProxy>>& KXNode_attributeToUnitMap();
    // The unit that stores `attribute` (through the table), or null.
    KXNodeUnit* unitForAttribute(const plat::Protocol* attribute);

    // MARK: Interface query (KXNode+Query.cpp)

    // From the cache, then `queryNewQuorInterface`, then the unit registered for the interface.
    // Answers that accept weak referencers are cached until they are freed. An implementation made
    // by a unit is autoreleased: whoever wants it beyond the current pool keeps a reference.
    plat::Object* queryQuorInterface(const plat::Protocol& interface) override;
    // The subclasses' hook for the implementations they make themselves; the base answers the
    // node when it conforms.
    virtual plat::Object* queryNewQuorInterface(const plat::Protocol& interface);
    // A new implementation from the override class for the interface, else the unit's class.
    plat::Ref<plat::Object> createQuorImplementationForQuorInterfaceWithUnit(
        const plat::Protocol& interface, plat::Object* unitProxy);
    // Implementations made from now on come from `cls` (adopting
    // KXNodeUnitBasedQuorImplementationCreating); a cached one stays until it leaves the cache.
    void overrideUnitBasedQuorImplementationClassWithClassForQuorInterface(
        const plat::Class* cls, const plat::Protocol& interface);

    void associateImplementationWithInterface(plat::Object* implementation, const plat::Protocol& interface) override;
    plat::Object* implementationAssociatedWithInterface(const plat::Protocol& interface) const override;
    void disassociateImplementationFromInterface(
        plat::Object* implementation, const plat::Protocol& interface) override;
    void rejectImplementation(plat::Object* implementation) override;
    // A cached implementation is about to be freed.
    void dereferenceObject(KXWeaklyReferencedObject* object) override;

    // MARK: Observation and notification (KXNode+Observation.cpp)

    KXAttributeObserving* attributeObservingController() override { return this; }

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

    void addObserverSelectorOfChangesOfChildrenAttributeWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* attribute, float priority) override;
    void addObserverSelectorOfChangesOfChildrenAttributesWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolArray attributes, float priority) override;
    void addObserverSelectorOfChangesOfChildrenAttributesFromSetWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const NSEProtocolSet* attributes, float priority) override;
    void addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaceWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, const plat::Protocol* interface, float priority) override;
    void addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfacesWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority) override;
    void removeObserverSelectorOfChangesOfChildrenAttribute(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute) override;
    void removeObserverSelectorOfChangesOfChildrenAttributes(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes) override;
    void removeObserverSelectorOfChangesOfChildrenAttributesFromSet(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes) override;
    void removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterface(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface) override;
    void removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaces(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces) override;
    void removeChildrenAttributeObserverSelector(plat::Object* observer, plat::Sel selector) override;
    void removeChildrenAttributeObserver(plat::Object* observer) override;

    void addObserverSelectorOfChangesOfAttributeOfChildrenInDepthRangeWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, plat::Range depthRange,
        float priority) override;
    void addObserverSelectorOfChangesOfAttributesOfChildrenInDepthRangeWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, plat::Range depthRange,
        float priority) override;
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfChildrenInDepthRangeWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface,
        plat::Range depthRange, float priority) override;
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRangeWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces,
        plat::Range depthRange, float priority) override;
    void removeObserverSelectorOfChangesOfAttributeOfChildrenInDepthRange(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* attribute, plat::Range depthRange) override;
    void removeObserverSelectorOfChangesOfAttributesOfChildrenInDepthRange(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolArray attributes, plat::Range depthRange) override;
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfChildrenInDepthRange(plat::Object* observer,
        plat::Sel selector, uint32_t changes, const plat::Protocol* interface, plat::Range depthRange) override;
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRange(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, plat::Range depthRange) override;
    void removeObserverSelectorOfAttributesOfChildrenInDepthRange(
        plat::Object* observer, plat::Sel selector, plat::Range depthRange) override;
    void removeObserverOfAttributesOfChildrenInDepthRange(plat::Object* observer, plat::Range depthRange) override;

    void beginContinuousChangeOfAttribute(const plat::Protocol* attribute) override;
    void endContinuousChangeOfAttribute(const plat::Protocol* attribute) override;
    void beginContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes) override;
    void endContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes) override;
    plat::Ref<NSEProtocolSet> attributesBeingChangedContinuously() const override;
    plat::Ref<NSEProtocolSet> attributesChangedTemporary() const override;

    // Posting: the attribute (or set) with its linked attributes, the node as object. Nothing is
    // posted while the support disables posting. The invocation and provider forms make the user
    // info only when an observer asks for it, and answer it (null when nobody asked).
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo = {});
    void notifyChangeOfAttributeSetWithUserInfo(
        uint32_t change, const NSEProtocolSet* attributes, const plat::Value& userInfo = {});
    plat::Value notifyChangeOfAttributeWithUserInfoInvocation(
        uint32_t change, const plat::Protocol* attribute, plat::Invocation userInfoInvocation);
    plat::Value notifyChangeOfAttributeSetWithUserInfoInvocation(
        uint32_t change, const NSEProtocolSet* attributes, plat::Invocation userInfoInvocation);
    plat::Value notifyChangeOfAttributeWithUserInfoProvider(
        uint32_t change, const plat::Protocol* attribute, KXAttributeNotification::UserInfoProvider provider);
    plat::Value notifyChangeOfAttributeSetWithUserInfoProvider(
        uint32_t change, const NSEProtocolSet* attributes, KXAttributeNotification::UserInfoProvider provider);
    // Posts `notification` as the node's own (re-made with the node as object when needed),
    // without the change bookkeeping.
    void renotifyFromSelf(KXAttributeNotification* notification);

    // Changes of `attribute` (or of an interface it adopts) also announce `linked`, transitively.
    void linkAttributeToAttribute(const plat::Protocol* linked, const plat::Protocol* attribute);
    void unlinkAttributeFromAttribute(const plat::Protocol* linked, const plat::Protocol* attribute);

    KXAttributeNotificationCenter* KXNode_attributeNotificationCenter() const;
    // The bookkeeping before, posting through the default centre, the bookkeeping after.
    // Subclasses re-post to the objects that share their node data.
    virtual void KXNode_postAttributeChangeNotification(KXAttributeNotification* notification);
    // Whether the post above may reach objects other than this node's observers (a subclass
    // that re-posts answers true while it would): a change nobody observes is then still made.
    virtual bool KXNode_mayPostBeyondOwnObservers() { return false; }
    // Kind `change` of the attributes told to every host node of the units that store them, each
    // once (the continuous-change operations go through here).
    void KXNode_sharedNotifyChangeOfAttributesAndAttribute(
        uint32_t change, const NSEProtocolSet* attributes, const plat::Protocol* attribute);
    // The attribute (or set) with every attribute linked to it.
    plat::Ref<NSEProtocolSet> KXNode_attributeSetWithConcreteAttributeAndLinkedAttributes(
        const plat::Protocol* attribute) const;
    plat::Ref<NSEProtocolSet> KXNode_expandConcreteAttributeSetWithLinkedAttributes(
        const NSEProtocolSet* attributes) const;
    // The centre of a priority for the observers of the children (made on first use and
    // registered with every loaded child).
    KXAttributeNotificationCenter* KXNode_childrenAttributeNotificationCenterForPriority(float priority);
    void KXNode_registerChildrenAttributeNotificationCentersWithinChild(KXNode* child);
    void KXNode_unregisterChildrenAttributeNotificationCentersWithinChild(KXNode* child);

    // MARK: Storage (KXNode+Storage.cpp)
    //
    // The stored dictionary holds "localNodeData", "sharedNodeDataUID", "quorOrderWeight" (file
    // storing only), "unitUIDs" and "units"; loading also accepts "units" and "children" as
    // collections. A node read from storage keeps its file wrapper and reads its children when
    // first asked for; saving rewrites only what changed below the nodes that were read.

    // The keys of the dictionary form (KXNode.cpp: they make the class storable).
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // Defined in KXNode+Storage.cpp. A kind that writes something only for the length of its own
    // writing (an older form for older readers) wraps this.
    virtual plat::Value extraDictionaryRepresentationWithCodingContext(const EXCodingContext* context) const;
    // Subclasses announce what loading changed after calling this.
    virtual void loadExtraDictionaryRepresentationWithCodingContext(
        const plat::Value& dictionary, const EXCodingContext* context);
    plat::Ref<plat::Object> initWithExtraDictionaryCodingContext(
        const plat::Value& dictionary, const EXCodingContext* context);
    plat::Value fullDictionaryRepresentation() const;
    plat::Value fullDictionaryRepresentationWithAllNodeUnits(bool allNodeUnits) const;

    // Factories, made of `receiver` (or of the class named under "EXClassName").
    static plat::Ref<KXNode> nodeWithDictionary(const plat::Class& receiver, const plat::Value& dictionary);
    static plat::Ref<KXNode> nodeWithDictionaryExplicitNodeDataProvider(
        const plat::Class& receiver, const plat::Value& dictionary, plat::Object* provider);
    static plat::Ref<KXNode> nodeWithDictionaryChildren(
        const plat::Class& receiver, const plat::Value& dictionary, std::optional<NodeArray> children);
    static plat::Ref<KXNode> nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
        const plat::Class& receiver, const plat::Value& dictionary, std::optional<NodeArray> children,
        plat::Object* provider, const EXCodingContext* context);
    static plat::Ref<KXNode> nodeWithFileWrapperExplicitNodeDataProvider(
        const plat::Class& receiver, plat::FileWrapper* wrapper, plat::Object* provider);
    [[nodiscard]] static plat::Ref<KXNode> rootNodeWithFileWrapperExplicitNodeDataProviderError(
        const plat::Class& receiver, plat::FileWrapper* wrapper, plat::Object* provider, plat::Error* error);

    // Files (defined in KXNode+Storage.cpp).
    plat::FileWrapper* fileWrapper() const { return fileWrapper_.get(); }
    void setFileWrapper(plat::FileWrapper* wrapper);
    void setFileWrapperRepresentation(plat::FileWrapper* wrapper);
    plat::FileWrapper* fileWrapperRepresentation();
    void loadChildrenFromFileWrapper(plat::FileWrapper* wrapper);
    uint32_t childrenCountFromWrapper();
    std::string filename() const;
    std::string preferredFilename();
    std::string defaultFilename();
    std::string uniqueBasename();
    void setUniqueBasename(const std::string& basename);
    std::string uniqueBasenameForChild(KXNode* child);
    std::string uniqueBasenameForGeneration();
    // The items among which `generator` looks for free names: the children in reverse order for
    // the node's own file-name generator (asked with null); the model's objects answer their
    // name generators.
    virtual KXNodeEnumerator enumeratorForGenerator(plat::Object* generator);
    plat::FileWrapper* originalWrapper() const { return fileWrapper_.get(); }
    plat::FileWrapper* originalAttributesWrapper();

    // Copies (defined in KXNode+Storage.cpp).
    virtual plat::Ref<KXNode> localCopyIncludingNodeUnits(bool includingNodeUnits);
    plat::Ref<KXNode> localCopyIncludingNodeUnitsCopiedLinkedObjects(
        bool includingNodeUnits, plat::Array* copiedLinkedObjects);

    // The extension of the node's wrapper ("kxstack", "kxcard", "kxobject" in the model
    // classes; "kxnode" in the base) and that of its children's entries (its own by default).
    virtual std::string wrapperExtension() const;
    virtual std::string childWrapperExtension() const;
    // Of the node's class (or a subclass), with pairwise equal loaded children and units and the
    // same temporary flag. Subclasses add their own attributes.
    virtual bool isQuorEqual(KXNode* other);
    // copyWithZone: made from the node's dictionary under the copying operation (so without a
    // weight), with copies of its children (loaded for it).
    plat::Ref<plat::Object> copyObject() const override;
    // What storage remembers of the node's files: entries kept as read, the problems met reading
    // the children, the dictionary as stored (KXNodeStorageRecord.h).
    KXNodeStorageRecord* storageRecord();
    KXNodeStorageRecord* storageRecordIfPresent() const;

    // MARK: Undoable child operations and ordering (KXNode+Undoable.cpp)
    //
    // Each registers its inverse with the support's undo manager under a name from the
    // "UndoManager" table ("Add Item", "Add Items", "Remove Item", "Remove Items", "Change
    // Order"); without a support the change just happens.

    void insertQuorChildAtIndex(KXNode* child, size_t index);
    void removeQuorChild(KXNode* child);
    void removeQuorChildren(const NodeArray& children);
    void addQuorChild(KXNode* child);
    void moveQuorChildFromIndexToIndex(size_t from, size_t to);
    void moveTemporarilyQuorChildFromIndexToIndex(size_t from, size_t to);
    void setIndexOfQuorChild(size_t index, KXNode* child);
    void removeQuorAllChildren();
    void quorAddChildrenBeginGrouping();
    void quorAddChildrenEndGrouping();
    void quorRemoveChildrenBeginGrouping();
    void quorRemoveChildrenEndGrouping();
    void justInsertQuorChildrenAtIndexes(const NodeArray& children, const KXIndexSet& indexes);
    void justRemoveQuorChildrenAtIndexes(const NodeArray& children, const KXIndexSet& indexes);
    void handleTemporaryOrderChanges();
    void makeTemporaryOrderOriginal();
    void restoreOriginalChildrenOrderWithUndo(bool withUndo);
    void discardTemporaryChildrenOrder();
    void setIndex(size_t index);
    void moveToEnd();
    void moveToBegin();
    NodeArray allNodesWithCurrentNodeData();

    // The index operations of KXNodeAttributes (with `quorIndex` above).
    bool canIncrementQuorIndex();
    bool canDecrementQuorIndex();
    // Card objects take their linked objects along and leave a card group through its controller.
    virtual void removeFromQuorParent();
    void setQuorIndex(size_t index);
    void incrementQuorIndex();
    void decrementQuorIndex();
    void moveToQuorEnd();
    void moveToQuorBegin();
    // The card group the node belongs to: the parent's answer (the card answers its own group).
    virtual KXUID* cardGroupUID();

protected:
    ~KXNode() override;
    // Runs once, at the end of the initialisation (node data and default units made): the model's
    // objects take their class defaults here.
    virtual void didInitializeNode() { }
    // Runs before a stored dictionary's keys are loaded into the node, whether it is made from
    // the dictionary (package reading, copies) or loads it in place, with the keys still to load
    // (units already taken out): a kind that reads older files rewrites them here, and resets
    // what only a file may turn on.
    virtual void willLoadExtraDictionaryRepresentation(plat::Dictionary& dictionary, const EXCodingContext* context) { }
    // Runs after a stored dictionary was loaded into the node, whether it was made from it or
    // loaded it in place: card objects convert what older documents stored.
    virtual void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) { }
    // Runs after the children were read from the node's folder (the storage record holds the
    // problems met): cards check what their objects could not find.
    virtual void didLoadChildrenFromFileWrapper() { }
    // While the count is 1: every loaded child loses its parent, then the weak referencers are
    // told.
    void lastRelease() const override;

private:
    // The attributes in a continuous or temporary change, and how many further nested changes
    // of each are under way.
    struct ChangeBookkeeping {
        plat::Ref<NSEMutableProtocolSet> continuous;
        plat::Ref<NSEMutableProtocolSet> temporary;
        KXProtocolMap<uint32_t> extraContinuous;
        KXProtocolMap<uint32_t> extraTemporary;
    };

    void KXNode_initialize();
    // The children loaded from the file wrapper when needed.
    NodeArray& loadedChildren();
    void connectToChildren();
    void disconnectFromChildren();
    void notifySupportWillChange();
    void notifySupportDidChange();
    void notifyParentWillChange();
    void notifyParentDidChange();
    // The attribute set and user info of a children change, the visual subobjects included.
    void childrenChangeAttributes(
        const NodeArray& changed, plat::Ref<NSEProtocolSet>& attributes, plat::Dictionary& userInfo);
    KXNodeContainerDelegate* supportDelegate();

    // Makes the notification of the attributes with their linked attributes and posts it.
    plat::Ref<KXAttributeNotification> KXNode_notifyChange(uint32_t change, const plat::Ref<NSEProtocolSet>& attributes,
        plat::Value userInfo, KXAttributeNotification::UserInfoProvider provider);
    // Whether a change of kind `change` could reach anyone or needs its bookkeeping.
    bool KXNode_mayBeHeard(uint32_t change);
    // Whether passing on the parent's support change would call anyone in this subtree.
    bool KXNode_isSupportChangeHeardHereOrBelow(KXAttributeNotification* notification);
    void KXNode_prenotifyChangeOfAttributeSet(uint32_t change, const NSEProtocolSet* attributes);
    void KXNode_postnotifyChangeOfAttributeSet(uint32_t change, const NSEProtocolSet* attributes);
    void KXNode_unregisterChildrenAttributeNotificationCenters();
    void KXNode_removeChildrenAttributeObserver(
        plat::Object* observer, plat::Sel selector, uint32_t changes, std::optional<NSEProtocolArray> attributes);
    static std::vector<const plat::Protocol*> KXNode_attributesOfQuorInterfaces(NSEProtocolArray interfaces);

    // Storage fields (KXNode+Storage.cpp).
    plat::Ref<plat::FileWrapper> fileWrapper_;
    uint32_t childrenCountFromWrapper_ = 0;
    std::string quorOrderWeight_ = "1";
    plat::Ref<plat::Object> filenameGenerator_; // a KXUniqueNameGenerator, made when first needed
    std::optional<std::string> uniqueBasename_;
    plat::Ref<plat::Object> storageRecord_; // a KXNodeStorageRecord, made when first needed

    // Units by role, each behind a proxy that stays in place when the role's unit is replaced.
    std::map<std::string, plat::Ref<KXObjectProxy>> units_;

    // Tree.
    KXNode* parent_ = nullptr; // not retained
    KXNodeSupport* support_ = nullptr; // not retained; null: the parent's applies
    std::optional<NodeArray> children_; // absent until first asked for

    // Observation.
    std::map<int32_t, plat::Ref<KXAttributeNotificationCenter>> childrenCenters_; // priority key ->
    std::unique_ptr<ChangeBookkeeping> bookkeeping_; // continuous and temporary changes
    KXProtocolMap<std::vector<const plat::Protocol*>> linkedAttributes_; // attribute -> linked to it

    // Interface cache: implementations are not retained (weakly referenced ones are watched).
    KXProtocolMap<plat::Object*> interfaceToImplementation_;
    std::map<plat::Object*, std::vector<const plat::Protocol*>> implementationToInterfaces_;
    KXProtocolMap<plat::Ref<KXObjectProxy>> interfaceToUnit_;
    KXProtocolMap<const plat::Class*> interfaceToOverriddenImplementationClass_;
    std::optional<KXProtocolMap<plat::Ref<KXObjectProxy>>> attributeToUnit_;

    // Node data.
    uint32_t groupPatchDisablingCounter_ = 0;
    plat::Ref<KXNodeData> nodeData_;
    plat::Ref<KXNodeData> localNodeData_;
    plat::Ref<KXUID> sharedNodeDataUID_;
    plat::Ref<plat::Object> explicitNodeDataProvider_;

    bool initialized_ : 1 = false;
    bool childCountWasCalculated_ : 1 = false;
    bool isTemporary_ : 1 = false;
    bool dontErase_ : 1 = false;
    bool areChildrenInTemporaryOrder_ : 1 = false;
};
