// Node data and node units: how a node gets, keeps and switches its node data, and how units
// are attached, replaced and found.
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

// MARK: Initialisation

void KXNode::KXNode_initialize()
{
    // Set first: injecting the default units asks the node for interfaces, which must not
    // start the initialisation again.
    initialized_ = true;
    // Shared data needs both a provider and a UID. If the provider does not serve node data or has
    // none for the UID, nodeData_ stays null and nodeData() asks again on a later call.
    if (explicitNodeDataProvider_ && sharedNodeDataUID_) {
        localNodeData_ = nullptr;
        auto* provider = dynamic_cast<KXNodeDataProvider*>(explicitNodeDataProvider_.get());
        nodeData_ = provider ? provider->nodeDataWithUID(sharedNodeDataUID_.get()) : nullptr;
    } else {
        // A UID that came without a provider is dropped, so the node starts on data of its own.
        // localNodeData_ and nodeData_ then point to the same object, which names this node as its
        // owner.
        sharedNodeDataUID_ = nullptr;
        plat::Ref<KXNodeData> data = plat::objectCast<KXNodeData>(nodeDataClass().make());
        if (data) data->setOwner(this);
        localNodeData_ = data;
        nodeData_ = data;
    }
    // A class name that cannot be resolved, or that names no KXNodeUnit subclass, is skipped
    // without an error, so a default role may end up without a unit.
    for (const auto& [role, className] : defaultUnitClassNames()) {
        const plat::Class* cls = plat::Class::named(className.asString());
        if (!cls || !cls->isSubclassOf(KXNodeUnit::classObject())) continue;
        if (plat::Ref<KXNodeUnit> unit = plat::objectCast<KXNodeUnit>(cls->make()))
            KXNode_injectUnitForRoleAsUndoableOperation(unit.get(), role, false);
    }
    didInitializeNode();
}

void KXNode::initWithExplicitNodeDataProviderSharedNodeDataUID(plat::Object* provider, KXUID* uid)
{
    if (!initialized_) {
        explicitNodeDataProvider_ = provider;
        sharedNodeDataUID_ = uid;
        KXNode_initialize();
        return;
    }
    // Made already: switch to the shared node data (fetched on next use).
    explicitNodeDataProvider_ = provider;
    // The local data is given up only when both arguments are present. Its owner is cleared while
    // the reference is still held, so data kept alive elsewhere no longer points to this node.
    if (provider && uid) {
        if (localNodeData_) localNodeData_->setOwner(nullptr);
        localNodeData_ = nullptr;
    }
    nodeData_ = nullptr;
    sharedNodeDataUID_ = uid;
}

// MARK: Node data

KXNodeData* KXNode::nodeData()
{
    initializeNodeIfNeeded();
    // The lookup result is cached, but a failed lookup is not: while nodeData_ is null, each call
    // tries again. Callers must therefore expect null.
    if (!nodeData_) {
        if (sharedNodeDataUID_) {
            if (auto* provider = dynamic_cast<KXNodeDataProvider*>(nodeDataProvider()))
                nodeData_ = provider->nodeDataWithUID(sharedNodeDataUID_.get());
        } else {
            // Dropped by a change of provider while the node owns its node data: the local one
            // is still the one in use.
            nodeData_ = localNodeData_;
        }
    }
    return nodeData_.get();
}

KXNodeData* KXNode::localNodeData()
{
    initializeNodeIfNeeded();
    return localNodeData_.get();
}

KXUID* KXNode::sharedNodeDataUID()
{
    initializeNodeIfNeeded();
    return sharedNodeDataUID_.get();
}

// Replaces only the data in use and leaves the local data, its owner and the shared UID alone.
// Passing null makes the next nodeData() call look the data up again.
void KXNode::setNodeData(KXNodeData* nodeData)
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    initializeNodeIfNeeded();
    nodeData_ = nodeData;
}

void KXNode::setLocalNodeData(KXNodeData* nodeData)
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    initializeNodeIfNeeded();
    if (localNodeData_ == nodeData) return;
    if (localNodeData_) localNodeData_->setOwner(nullptr);
    localNodeData_ = nodeData;
    // Null only takes the local data away: nodeData_ keeps pointing to what it held until another
    // call changes it.
    if (nodeData) {
        nodeData_ = nodeData;
        nodeData->setOwner(this);
    }
}

void KXNode::setSharedNodeDataUID(KXUID* uid)
{
    initializeNodeIfNeeded();
    // Cached data with an equal UID is kept, which saves a lookup. Data with another UID or none
    // is dropped, and nodeData() fetches the right one later. A null uid leaves the cached data in
    // use.
    if (uid && nodeData_) {
        KXUID* inUse = nodeData_->nodeDataUID();
        if (!inUse || !uid->isEqual(inUse)) nodeData_ = nullptr;
    }
    sharedNodeDataUID_ = uid;
}

plat::Object* KXNode::nodeDataProvider()
{
    KXNodeSupport* s = support();
    // The explicit provider answers only while the node has no support. With a support but no
    // controller the result is null, yet the explicit provider is kept.
    if (!s) return explicitNodeDataProvider_.get();
    plat::Object* controller = s->cardGroupController();
    // Once in a document, the document's card groups answer for good.
    if (controller) explicitNodeDataProvider_ = nullptr;
    return controller;
}

void KXNode::setExplicitNodeDataProvider(plat::Object* provider)
{
    initializeNodeIfNeeded();
    explicitNodeDataProvider_ = provider;
    nodeData_ = nullptr;
}

KXNode* KXNode::previousGroupNode()
{
    if (!parent_) return nullptr;
    size_t index = quorIndex();
    if (index == KXNotFound) return nullptr;
    NodeArray& siblings = parent_->children();
    // The test runs before the decrement, so the unsigned index never wraps inside the body: from
    // index 3 the loop visits 2, 1 and 0, and from index 0 it visits nothing.
    for (size_t i = index; i-- > 0;)
        if (siblings[i]->sharedNodeDataUID()) return siblings[i].get();
    return nullptr;
}

// Mirror of previousGroupNode(). The last child gets null, which setQuorIndex() takes as having no
// upper neighbour when it works out a weight.
KXNode* KXNode::nextGroupNode()
{
    if (!parent_) return nullptr;
    size_t index = quorIndex();
    if (index == KXNotFound) return nullptr;
    NodeArray& siblings = parent_->children();
    for (size_t i = index + 1; i < siblings.size(); ++i)
        if (siblings[i]->sharedNodeDataUID()) return siblings[i].get();
    return nullptr;
}

// Compares by identity, not by UID: a copy in another group is found only if both nodes hold the
// same data object.
KXNode* KXNode::childNodeWithNodeData(const KXNodeData* nodeData)
{
    for (const auto& child : children())
        if (child->nodeData() == nodeData) return child.get();
    return nullptr;
}

// The UID is ignored. Local data has its node as owner, so for unshared data the node itself is
// the whole answer and moveToQuorEnd() moves nothing else.
KXNode::NodeArray KXNode::objectsWithNodeDataUID(const KXUID*) { return { plat::Ref<KXNode>(this) }; }

KXNode* KXNode::anyOwningObjectForNodeData(const KXNodeData*) { return this; }

// MARK: Units

KXObjectProxy* KXNode::unitProxyForRole(const std::string& role)
{
    initializeNodeIfNeeded();
    auto it = units_.find(role);
    return it == units_.end() ? nullptr : it->second.get();
}

KXNodeUnit* KXNode::unitForRole(const std::string& role)
{
    KXObjectProxy* proxy = unitProxyForRole(role);
    return proxy ? plat::objectCast<KXNodeUnit>(proxy->object()) : nullptr;
}

std::vector<std::string> KXNode::unitRoleEnumerator()
{
    initializeNodeIfNeeded();
    std::vector<std::string> roles;
    roles.reserve(units_.size());
    for (const auto& [role, proxy] : units_) roles.push_back(role);
    return roles;
}

// The result is a copy that holds its units, so a caller may inject units while walking it.
std::vector<plat::Ref<KXNodeUnit>> KXNode::unitEnumerator()
{
    initializeNodeIfNeeded();
    std::vector<plat::Ref<KXNodeUnit>> units;
    units.reserve(units_.size());
    for (const auto& [role, proxy] : units_)
        if (auto* unit = plat::objectCast<KXNodeUnit>(proxy->object())) units.emplace_back(unit);
    return units;
}

void KXNode::injectUnitForRole(KXNodeUnit* unit, const std::string& role)
{
    KXNode_injectUnitForRoleAsUndoableOperation(unit, role, true);
}

// Attaches a unit under a role. A known role has its proxy pointed at the new unit; a new role
// gets a proxy that is entered in the tables. Only a replacement registers undo, and a null unit
// is ignored, so this cannot empty a role.
void KXNode::KXNode_injectUnitForRoleAsUndoableOperation(KXNodeUnit* unit, const std::string& role, bool undoable)
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    initializeNodeIfNeeded();
    if (!unit) return;
    plat::Ref<KXNode> keep(this);
    plat::Ref<KXNodeUnit> injected(unit);

    // Hosts with whole-number sizes (cards) never hold a fractional size.
    if (auto* storage = dynamic_cast<KXSizeNodeStorage*>(unit))
        if (auto* additional = plat::query<KXSizeAdditionalAttributes>(this);
            additional && additional->isIntegralSize()) {
            plat::Size size = storage->size();
            plat::Size rounded = KXIntegralSize(size);
            // Done before the unit is attached, so observers told of the injection do not meet the
            // fractional size.
            if (!(rounded == size)) storage->setSize(rounded);
        }

    plat::Ref<NSEProtocolSet> attributes = unit->attributes();
    // An empty set is treated like none, so one null test below decides whether observers are
    // notified.
    if (attributes && attributes->count() == 0) attributes = nullptr;

    auto existing = units_.find(role);
    if (existing != units_.end()) {
        plat::Ref<KXObjectProxy> proxy = existing->second;
        // Held here because the proxy is about to let go of it. The undo action holds it too and
        // puts it back through injectUnitForRole(), which registers the opposite swap for redo.
        plat::Ref<KXNodeUnit> old(plat::objectCast<KXNodeUnit>(proxy->object()));
        if (undoable && old)
            if (plat::UndoManager* undo = undoManager())
                undo->registerUndo(this, [this, old, role] { injectUnitForRole(old.get(), role); });
        // Sent while the proxy still leads to the old unit, so an observer can read the old
        // values.
        if (attributes) notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get());
        if (old) old->registerEjectionFromNode(this);
        // Every table holds the proxy: they all lead to the new unit from now on.
        proxy->setObject(unit);
    } else {
        // Conflicts are checked before the first notification or table entry, so an exception
        // leaves the tables as they were.
        plat::Ref<NSEProtocolSet> interfaces = unit->implementedQuorInterfaces();
        if (interfaces)
            for (const plat::Protocol* interface : *interfaces)
                if (interfaceToUnit_.contains(interface))
                    plat::Exception::raise(plat::InternalInconsistencyException,
                        plat::format("A unit of %@ for the role \"%@\" serves %@, which another unit of the node "
                                     "serves already.",
                            { unit->className(), role, interface->name() }));
        auto proxy = plat::make<KXObjectProxy>(unit);
        if (attributes) notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get());
        units_[role] = proxy;
        if (interfaces)
            for (const plat::Protocol* interface : *interfaces) interfaceToUnit_.emplace(interface, proxy);
        // Needed only once the attribute table exists; before that, KXNode_attributeToUnitMap()
        // will pick the unit up from units_. emplace leaves an existing entry with its earlier
        // unit.
        if (attributeToUnit_ && attributes)
            for (const plat::Protocol* attribute : *attributes) attributeToUnit_->emplace(attribute, proxy);
    }

    // Runs after the tables lead to the unit, so the unit can be found through the node during the
    // call, and before observers hear that the change is complete.
    unit->registerInjectionIntoNode(this);
    if (attributes) notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get());
}

const KXProtocolMap<plat::Ref<KXObjectProxy>>& KXNode::KXNode_attributeToUnitMap()
{
    initializeNodeIfNeeded();
    if (!attributeToUnit_) {
        attributeToUnit_.emplace();
        for (const auto& [role, proxy] : units_) {
            auto* unit = plat::objectCast<KXNodeUnit>(proxy->object());
            if (!unit) continue;
            // An attribute that two units claim stays with the first.
            plat::Ref<NSEProtocolSet> attributes = unit->attributes();
            for (const plat::Protocol* attribute : *attributes) attributeToUnit_->emplace(attribute, proxy);
        }
    }
    return *attributeToUnit_;
}

// The unit is read from the proxy at call time, so the cached table gives the current unit even
// after a replacement. Null means no unit claims the attribute.
KXNodeUnit* KXNode::unitForAttribute(const plat::Protocol* attribute)
{
    const auto& table = KXNode_attributeToUnitMap();
    auto it = table.find(attribute);
    return it == table.end() ? nullptr : plat::objectCast<KXNodeUnit>(it->second->object());
}
