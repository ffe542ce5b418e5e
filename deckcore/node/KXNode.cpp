// The node tree: children, parent and support, enumerators, hooks, creation and the end of a
// node. Node data and units, the interface query and the observation are in the KXNode+*.cpp
// files beside this one.
#include "deckcore/node/KXNode.h"

#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXVisualization.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

namespace {
// setParent hands this one selector to both the adding and the removing of the observation, so the
// two cannot drift apart. Its text must stay equal to the method name registered with the class
// below.
const plat::Sel& parentSupportChangeSelector()
{
    static const plat::Sel sel("parentSupportChange:");
    return sel;
}

plat::Array objectArray(const KXNode::NodeArray& nodes)
{
    plat::Array array;
    array.reserve(nodes.size());
    for (const auto& node : nodes) array.emplace_back(node);
    return array;
}

// Turns the half-open span from..end into a start and a length. An end at or below the start gives
// length 0, because the unsigned subtraction would otherwise wrap to a huge length.
plat::Value rangeValue(size_t from, size_t end)
{
    return plat::Value(plat::Range { from, end > from ? end - from : 0 });
}
} // namespace

QUOR_DEFINE_CLASS(KXNode, "KXNode", [](plat::Class& c) {
    // Made by name although its destructor is protected.
    c.setFactory([]() -> plat::Object* { return new KXNode(); });
    // This list follows the C++ bases of the class after KXObject, in the same order. A base added
    // to or taken from the class declaration needs the same change here.
    c.adopt(KXNodeContainer::protocol());
    c.adopt(KXNodeChild::protocol());
    c.adopt(KXNodeAttributes::protocol());
    c.adopt(KXAttributeObserving::protocol());
    c.adopt(KXNodeDataOwner::protocol());
    c.adopt(KXNodeSupport::protocol());
    c.adopt(KXImplementationAssociating::protocol());
    c.adopt(KXWeakReferencer::protocol());
    c.adopt(KXHTML5ExportSupport::protocol());
    c.adopt(KXObjectWeightBehaviors::protocol());
    c.adopt(EXKeyValueCoding::protocol());

    // The parent's notifications reach the node by this name, so it must match the selector
    // setParent registers.
    c.method("parentSupportChange:", &KXNode::parentSupportChange);

    // Stored keys.
    c.property(KXQuorOrderWeightKey, &KXNode::quorOrderWeight, &KXNode::setQuorOrderWeight);
    // The getters are not const because the first use of the node data may finish the node's
    // initialisation, hence the cast. Reading this key can therefore change the node.
    c.key<KXNode>(
        KXLocalNodeDataKey, [](const KXNode& n) { return const_cast<KXNode&>(n).localNodeData(); },
        [](KXNode& n, KXNodeData* data) { n.setLocalNodeData(data); });
    c.key<KXNode>(
        KXSharedNodeDataUIDKey, [](const KXNode& n) { return const_cast<KXNode&>(n).sharedNodeDataUID(); },
        [](KXNode& n, KXUID* uid) { n.setSharedNodeDataUID(uid); });

    // The getters of the node's attributes, by name.
    c.key<KXNode>("quorChildren", [](const KXNode& n) { return objectArray(const_cast<KXNode&>(n).quorChildren()); });
    // Counting may load the children from the file wrapper, so even this read needs a mutable
    // node.
    c.key<KXNode>("quorCount", [](const KXNode& n) { return uint64_t(const_cast<KXNode&>(n).quorCount()); });
    c.key<KXNode>("quorParent", [](const KXNode& n) { return n.quorParent(); });
    // KXNodeSupport is a separate interface, so the cast finds the object behind it; the key
    // answers null when there is no support.
    c.key<KXNode>("support", [](const KXNode& n) { return dynamic_cast<plat::Object*>(n.support()); });
    c.key<KXNode>("quorIndex", [](const KXNode& n) { return uint64_t(const_cast<KXNode&>(n).quorIndex()); });
})

KXNode::KXNode() = default;

// MARK: Creation and end

plat::Ref<KXNode> KXNode::rootNodeWithChildrenSupport(
    const plat::Class& receiver, NodeArray children, KXNodeSupport* support)
{
    // The cast gives null when the class made nothing or made something other than a node, and the
    // caller gets null in turn.
    plat::Ref<KXNode> node = plat::objectCast<KXNode>(receiver.make());
    if (!node) return {};
    node->initializeNodeIfNeeded();
    // The children join while the new node has no support, so setParent finds no inherited support
    // to announce for them. setSupport afterwards tells the finished tree in one pass.
    node->setChildren(std::move(children));
    node->setSupport(support);
    return node;
}

void KXNode::lastRelease() const
{
    auto* self = const_cast<KXNode*>(this);
    // Children do not retain their parent: cut them loose while this node can still answer
    // them (they stop observing it and may hear of a support change).
    if (retainCount() == 1 && self->children_ && !self->children_->empty()) {
        // The loop walks a copy because setParent posts notifications, and an observer may change
        // children_ meanwhile.
        NodeArray children = *self->children_;
        for (const auto& child : children) child->setParent(nullptr);
    }
    KXObject::lastRelease();
}

KXNode::~KXNode()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // While it has a parent the node observes the parent's support. The parent would otherwise
    // keep calling a freed observer.
    if (parent_) parent_->removeAttributeObserver(this);
    // This runs before the map is cleared, while the centres registered with the children can
    // still be found.
    KXNode_unregisterChildrenAttributeNotificationCenters();
    childrenCenters_.clear();
    // Others may hold the local node data longer than this node lives, so its owner must not be
    // left pointing at freed memory.
    if (localNodeData_) localNodeData_->setOwner(nullptr);
    // A unit can have several host nodes and outlive this one, so each is told that this host is
    // going. Proxies that hold no unit are skipped.
    for (auto& [role, proxy] : units_)
        if (auto* unit = plat::objectCast<KXNodeUnit>(proxy->object())) unit->registerEjectionFromNode(this);
    // Stop watching the implementations still cached (the node itself was taken out of the
    // cache when its own referencers were told).
    for (auto& [implementation, interfaces] : implementationToInterfaces_)
        if (implementation != this)
            if (auto* watched = dynamic_cast<KXWeakReferencing*>(implementation))
                watched->unregisterWeakReferencer(this);
}

const plat::Class& KXNode::nodeDataClass() const { return KXNodeData::classObject(); }

plat::Dictionary KXNode::defaultUnitClassNames() const { return {}; }

std::vector<std::string> KXNode::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys { KXLocalNodeDataKey, KXSharedNodeDataUIDKey };
    // The weight orders siblings, so only the default operation stores it, and a missing context
    // counts as that operation. A node copied through its dictionary thus does not carry over its
    // place among the old siblings.
    if (!context || context->codingOperation() == EXDefaultCodingOperation) keys.push_back(KXQuorOrderWeightKey);
    return keys;
}

std::vector<std::string> KXNode::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    // Loading accepts everything that storing writes, and also units and children given as
    // collections. A new stored key is therefore added in the method above and reaches loading by
    // itself.
    std::vector<std::string> keys = keysForExtraStoringWithCodingContext(context);
    keys.push_back(extraKeyForCollection(KXNodeUnitsKey));
    keys.push_back(extraKeyForCollection(KXNodeChildrenKey));
    return keys;
}

// MARK: Children

KXNode::NodeArray& KXNode::loadedChildren()
{
    // Every read and change of the children comes through here (or through setChildren and
    // removeAllChildren): the place to catch a node touched off the main thread.
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    if (!children_) {
        // The array exists before the load starts, so code that asks for the children during the
        // load finds an array and does not start a second load.
        children_.emplace();
        // The tree does not depend on the storage: it reads stored children through the
        // storage's operation, registered by name with the node's class.
        static const plat::Sel loadSel("loadChildrenFromFileWrapper:");
        if (fileWrapper_ && respondsToSelector(loadSel)) {
            // The load runs code outside this method that may drop the last other reference to the
            // node.
            plat::Ref<KXNode> keep(this);
            perform(loadSel, plat::Value(fileWrapper_));
            // The load may have left the array dropped again, as setChildren does with
            // std::nullopt. The return below needs one that exists.
            if (!children_) children_.emplace();
        }
    }
    return *children_;
}

// This is the node's own array. Changing it directly skips the parent link, the weight and the
// notifications that insertChildAtIndex and removeChildren take care of. The reference must not be
// kept across a call that may drop the array.
KXNode::NodeArray& KXNode::children() { return loadedChildren(); }

// Answers a copy, so a caller can walk it while the node's children change.
KXNode::NodeArray KXNode::quorChildren() { return loadedChildren(); }

size_t KXNode::quorCount() { return loadedChildren().size(); }

KXNode* KXNode::quorChildAtIndex(size_t index)
{
    NodeArray& children = loadedChildren();
    // The upper bound is printed as a signed number, so an empty node reports [0 .. -1] and not a
    // wrapped count.
    if (index >= children.size())
        plat::Exception::raise(plat::RangeException,
            plat::format("quorChildAtIndex: index %lu beyond bounds [0 .. %ld]",
                { uint64_t(index), int64_t(children.size()) - 1 }));
    return children[index].get();
}

KXNode::NodeArray KXNode::quorChildrenAtIndexes(const KXIndexSet& indexes)
{
    NodeArray answer;
    answer.reserve(indexes.size());
    // One index out of bounds raises for the whole request, and no partial answer is returned.
    for (size_t index : indexes) answer.emplace_back(quorChildAtIndex(index));
    return answer;
}

// A linear search for the first child that is the same object or reports itself equal. Null and
// unknown nodes answer KXNotFound, which callers must test before using the result as a position.
size_t KXNode::indexOfQuorChild(const KXNode* child)
{
    if (!child) return KXNotFound;
    NodeArray& children = loadedChildren();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == child || children[i]->isEqual(child)) return i;
    return KXNotFound;
}

void KXNode::connectToChildren()
{
    // Connecting never loads: without an array there is nobody to connect, and the hook at the end
    // does not run either.
    if (!children_) return;
    NodeArray children = *children_; // observers of the parent change may change the children
    for (const auto& child : children) {
        child->setParent(this);
        // The centres for observers of the children are attached child by child, so children that
        // arrive later are observed like those present when the observer was added.
        KXNode_registerChildrenAttributeNotificationCentersWithinChild(child.get());
    }
    didConnectToChildren();
}

void KXNode::disconnectFromChildren()
{
    // The hook runs first, while the children still have their parent, and also when no children
    // were loaded.
    willDisconnectFromChildren();
    if (!children_) return;
    NodeArray children = *children_;
    for (const auto& child : children) {
        // The reverse of connecting: the observers of the children are detached first, so they do
        // not hear the parent change that follows.
        KXNode_unregisterChildrenAttributeNotificationCentersWithinChild(child.get());
        child->setParent(nullptr);
    }
}

void KXNode::setChildren(std::optional<NodeArray> children)
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    plat::Ref<KXNode> keep(this);
    // The old children must be let go while the array still lists them. Replaced first, those that
    // others still hold would keep pointing at this node as their parent.
    disconnectFromChildren();
    if (!children) {
        children_.reset();
        return;
    }
    // Null entries go before anything else, since the loops over the children use each entry
    // without a check.
    std::erase_if(*children, [](const plat::Ref<KXNode>& child) { return !child; });
    children_ = std::move(*children);
    // Sorting comes before connecting, so an observer told of a child's new parent already sees
    // the final order.
    sortByQuorOrder(*children_);
    connectToChildren();
}

void KXNode::removeAllChildren()
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    plat::Ref<KXNode> keep(this);
    disconnectFromChildren();
    // An empty array, unlike an absent one, counts as loaded, so the next access does not bring
    // the removed children back from the file wrapper.
    children_.emplace();
}

KXNodeContainerDelegate* KXNode::supportDelegate()
{
    KXNodeSupport* s = support();
    // The delegate is typed as a plain object and need not take container messages. Callers get
    // null for a missing support, a missing delegate or one of another kind.
    return s ? dynamic_cast<KXNodeContainerDelegate*>(s->delegate()) : nullptr;
}

// Builds what the notifications before and after a change share; the callers add the positions
// themselves. One visual child is enough to announce the visual subobjects too: three changed
// nodes of which one is visual give two attributes and one description.
void KXNode::childrenChangeAttributes(
    const NodeArray& changed, plat::Ref<NSEProtocolSet>& attributes, plat::Dictionary& userInfo)
{
    plat::Array visualDescriptions;
    for (const auto& child : changed)
        if (child && child->implementsQuorInterface(KXVisualization::protocol()))
            visualDescriptions.emplace_back(plat::Value::dict({ { KXVisualSubobjectKey, plat::Value(child) } }));
    if (visualDescriptions.empty()) {
        attributes = plat::make<NSEProtocolSet>(&KXNodeContainerChildrenAttribute::protocol());
    } else {
        attributes = plat::make<NSEProtocolSet>(NSEProtocolList {
            &KXNodeContainerChildrenAttribute::protocol(), &KXVisualSubobjectsAttribute::protocol() });
        userInfo.set(KXVisualSubobjectChangeDescriptionsKey, std::move(visualDescriptions));
    }
}

void KXNode::insertChildAtIndex(KXNode* child, size_t index)
{
    if (!child) plat::Exception::raise(plat::InvalidArgumentException, "insertChildAtIndex: a null child");
    // The child is held as well, because the observers told below may release it before it is in
    // the array.
    plat::Ref<KXNode> keep(this), inserted(child);
    const size_t count = loadedChildren().size();
    const size_t at = std::min(index, count);

    plat::Ref<NSEProtocolSet> attributes;
    plat::Dictionary userInfo;
    childrenChangeAttributes({ inserted }, attributes, userInfo);
    // Before the insertion the positions from the new place to the old end are affected. With 3
    // children and index 1 that is start 1, length 2, and after the insertion start 1, length 3.
    // Appending gives length 0 and then 1.
    userInfo.set(KXAffectedNodeChildrenIndexesKey, rangeValue(at, count));
    userInfo.set(KXNodeChildrenForAdditionKey, plat::Array { plat::Value(inserted) });
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get(), plat::Value(userInfo));

    // The array is fetched again and the index clamped again, because observers of the coming
    // change may have altered the children.
    NodeArray& children = loadedChildren();
    insertWeighedQuorObjectAtIndex(children, inserted, std::min(at, children.size()));
    // The child is already in the array when its parent changes, so an observer of the parent that
    // asks for its index finds it.
    child->setQuorParent(this);
    if (!childrenCenters_.empty()) KXNode_registerChildrenAttributeNotificationCentersWithinChild(child);

    userInfo.set(KXAffectedNodeChildrenIndexesKey, rangeValue(at, count + 1));
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get(), plat::Value(userInfo));
    if (KXNodeContainerDelegate* delegate = supportDelegate()) delegate->nodeContainerDidAddChild(this, child);
}

// The count is the position behind the last child. Asking for it loads the children, so the new
// one lands after the stored ones.
void KXNode::addChild(KXNode* child) { insertChildAtIndex(child, quorCount()); }

void KXNode::moveChildFromIndexToIndex(size_t from, size_t to)
{
    moveChildFromIndexToIndexTemporarily(from, to, false);
}

void KXNode::moveTemporarilyChildFromIndexToIndex(size_t from, size_t to)
{
    moveChildFromIndexToIndexTemporarily(from, to, true);
    // The flag is set after the move, so a move that raises leaves it as it was.
    areChildrenInTemporaryOrder_ = true;
}

void KXNode::moveChildFromIndexToIndexTemporarily(size_t from, size_t to, bool temporarily)
{
    plat::Ref<KXNode> keep(this);
    const size_t count = loadedChildren().size();
    // Unlike an insertion, a move does not clamp: `to` is the final position of a child that is
    // already there, so the count itself is out of bounds.
    if (from >= count || to >= count)
        plat::Exception::raise(plat::RangeException,
            plat::format("moveChildFromIndex:toIndex: %lu or %lu beyond bounds [0 .. %ld]",
                { uint64_t(from), uint64_t(to), int64_t(count) - 1 }));
    // This reference keeps the child alive between leaving the array and being put back.
    plat::Ref<KXNode> child = loadedChildren()[from];

    plat::Ref<NSEProtocolSet> attributes;
    plat::Dictionary userInfo;
    childrenChangeAttributes({ child }, attributes, userInfo);
    // Only the positions between the two places change, and they are the same before and after.
    // Moving from 1 to 3, or from 3 to 1, gives start 1, length 3.
    userInfo.set(KXAffectedNodeChildrenIndexesKey, rangeValue(std::min(from, to), std::max(from, to) + 1));
    plat::Value info(userInfo);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get(), info);

    // Observers may have changed the children: move the child from where it stands now.
    NodeArray& children = loadedChildren();
    auto it = std::find(children.begin(), children.end(), child);
    // A child that an observer took away is not put back. The notification after the change is
    // still posted, so each one before has its counterpart.
    if (it != children.end()) {
        children.erase(it);
        // The index applies to the array without the child. Moving B from 1 to 3 in A B C D first
        // leaves A C D, and inserting at 3 gives A C D B.
        size_t at = std::min(to, children.size());
        if (temporarily)
            children.insert(children.begin() + std::ptrdiff_t(at), child);
        else
            insertWeighedQuorObjectAtIndex(children, child, at);
    }

    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get(), info);
    if (KXNodeContainerDelegate* delegate = supportDelegate())
        delegate->nodeContainerDidChangeOrderForChild(this, child.get());
}

void KXNode::moveChildToIndex(KXNode* child, size_t index)
{
    // A node that is not a child is ignored here and does not raise.
    size_t from = indexOfQuorChild(child);
    if (from != KXNotFound) moveChildFromIndexToIndex(from, index);
}

void KXNode::removeChild(KXNode* child)
{
    if (child) removeChildren({ plat::Ref<KXNode>(child) });
}

void KXNode::removeChildren(const NodeArray& removed)
{
    plat::Ref<KXNode> keep(this);
    // The argument may be the node's own children array, which shrinks in the loop below, so the
    // method works on a copy.
    const NodeArray elements = removed; // held until the end
    const size_t count = loadedChildren().size();
    // Starting at the count makes an empty list announce an empty range at the end.
    size_t lowest = count;
    for (const auto& element : elements) {
        size_t index = indexOfQuorChild(element.get());
        if (index == KXNotFound) break;
        lowest = std::min(lowest, index);
    }

    plat::Ref<NSEProtocolSet> attributes;
    plat::Dictionary userInfo;
    childrenChangeAttributes(elements, attributes, userInfo);
    userInfo.set(KXAffectedNodeChildrenIndexesKey, rangeValue(lowest, count));
    userInfo.set(KXNodeChildrenForRemovalKey, objectArray(elements));
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get(), plat::Value(userInfo));
    // The delegate hears of the removal after the observers and while the elements are still
    // children of this node.
    KXNodeContainerDelegate* delegate = supportDelegate();
    if (delegate) delegate->nodeContainerWillRemoveChildren(this, elements);

    for (const auto& element : elements) {
        if (!element) continue;
        if (!childrenCenters_.empty()) KXNode_unregisterChildrenAttributeNotificationCentersWithinChild(element.get());
        // An observer may already have given the element to another parent, and that link must
        // stay.
        if (element->quorParent() == this) element->setQuorParent(nullptr);
        // Each round fetches the array and searches again, since the parent change just posted may
        // have led to other changes of the children.
        NodeArray& children = loadedChildren();
        auto it = std::find(children.begin(), children.end(), element);
        if (it != children.end()) children.erase(it);
    }

    // Removing the children at 1 and 3 out of 5 announces start 1, length 4 before and, with 3
    // remaining, start 1, length 2 after. The test keeps the unsigned subtraction from wrapping.
    const size_t remaining = count >= elements.size() ? count - elements.size() : 0;
    userInfo.set(KXAffectedNodeChildrenIndexesKey, rangeValue(lowest, remaining));
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get(), plat::Value(userInfo));
    // The support is asked again because those told so far may have changed it.
    if ((delegate = supportDelegate())) delegate->nodeContainerDidRemoveChildren(this, elements);
}

void KXNode::removeFromParent()
{
    // The parent's array may hold the last reference to this node.
    plat::Ref<KXNode> keep(this);
    if (parent_) parent_->removeChild(this);
}

size_t KXNode::quorIndex() { return parent_ ? parent_->indexOfQuorChild(this) : KXNotFound; }

// MARK: Parent

void KXNode::setQuorParent(KXNode* parent)
{
    if (parent == parent_) return;
    plat::Ref<KXNode> keep(this);
    // The hook before the change still sees the old parent and the one after it sees the new.
    // Moving straight from one parent to another runs both.
    if (parent_) willRemoveFromParent();
    setParent(parent);
    if (parent_) didAddToParent();
}

void KXNode::notifyParentWillChange()
{
    // The hook comes before the notification here and after it in notifyParentDidChange, so the
    // subclass acts while the link stands, outside the announced change.
    if (parent_) willDisconnectFromParent();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXNodeParentAttribute::protocol());
}

void KXNode::notifyParentDidChange()
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXNodeParentAttribute::protocol());
    if (parent_) didConnectToParent();
}

void KXNode::setParent(KXNode* parent)
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    if (parent == parent_) return;
    plat::Ref<KXNode> keep(this);

    bool supportChanges = false;
    // A node with its own support keeps it under every parent, so only an inheriting node can see
    // its support change.
    if (!support_) {
        KXNodeSupport* present = support();
        KXNodeSupport* next = parent ? parent->support() : nullptr;
        // Moving between two parents with the same effective support stays silent about the
        // support. When it differs, the announcements nest: support will change, parent will
        // change, parent did change, support did change.
        if (present != next) {
            if (present) willDisconnectFromSupport();
            notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXNodeSupportAttribute::protocol());
            supportChanges = true;
        }
    }

    notifyParentWillChange();
    // The observation must be taken off before parent_ is overwritten, since the old parent cannot
    // be reached afterwards. Left in place, the node would go on passing on the support changes of
    // a tree it has left.
    if (parent_)
        parent_->attributeObservingController()->removeObserverSelectorOfChangesOfAttribute(
            this, parentSupportChangeSelector(), KXActualAttributeChanges, &KXNodeSupportAttribute::protocol());
    parent_ = parent;
    if (parent_)
        parent_->attributeObservingController()->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            parentSupportChangeSelector(), KXActualAttributeChanges, &KXNodeSupportAttribute::protocol(),
            KXNodeParentSupportObservingPriority);
    notifyParentDidChange();

    if (supportChanges) {
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXNodeSupportAttribute::protocol());
        // The support is looked up again, now through the new parent; a node that has just lost
        // its inherited support gets no connecting hook.
        if (support()) didConnectToSupport();
    }
}

KXNode* KXNode::rootNode()
{
    KXNode* node = this;
    while (!node->isRoot()) node = node->quorParent();
    return node;
}

// Counts the steps up to the root: the root is at 0, its child at 1 and a child of that at 2.
size_t KXNode::depth() const
{
    size_t steps = 0;
    for (const KXNode* node = this; !node->isRoot(); node = node->quorParent()) ++steps;
    return steps;
}

// MARK: Support

KXNodeSupport* KXNode::support() const
{
    // The node's own support wins, then that of the nearest ancestor that has one.
    if (support_) return support_;
    // A long chain of inheriting ancestors is climbed without recursion.
    for (const KXNode* node = parent_; node; node = node->parent_)
        if (node->support_) return node->support_;
    return nullptr;
}

void KXNode::notifySupportWillChange()
{
    if (support_) willDisconnectFromSupport();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXNodeSupportAttribute::protocol());
}

void KXNode::notifySupportDidChange()
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXNodeSupportAttribute::protocol());
    if (support_) didConnectToSupport();
}

void KXNode::setSupport(KXNodeSupport* support)
{
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    // The comparison is with the effective support, so setting the one already inherited changes
    // nothing and the node goes on inheriting. Passing null to a node with its own support returns
    // it to inheriting.
    if (support == this->support()) return;
    plat::Ref<KXNode> keep(this);
    notifySupportWillChange();
    support_ = support;
    notifySupportDidChange();
}

void KXNode::parentSupportChange(KXAttributeNotification* notification)
{
    // A node with its own support ends the chain here, and nothing below it hears of the
    // ancestor's change.
    if (support_ || !notification) return;
    // Leaving out a post nobody here or below would hear saves a notification per node when
    // a whole tree changes support.
    if (!KXNode_isSupportChangeHeardHereOrBelow(notification)) return;
    // The same kind, attributes and user info go out again with this node as the object. The
    // children observe this node in the same way, so the change travels down one level at a time.
    notifyChangeOfAttributeSetWithUserInfo(
        notification->attributeChange(), notification->attributeProtocolSet(), notification->userInfo());
}

void KXNode::didConnectToSupport()
{
    // Children not yet loaded are not loaded just to be told. When they are read later, setParent
    // finds the inherited support and runs the same hook.
    if (!children_) return;
    NodeArray children = *children_;
    for (const auto& child : children) child->approveDidConnectToSupport(this);
}

void KXNode::willDisconnectFromSupport()
{
    if (!children_) return;
    NodeArray children = *children_;
    for (const auto& child : children) child->approveWillDisconnectFromSupport(this);
}

void KXNode::approveDidConnectToSupport(KXNode*)
{
    // A child with its own support is unaffected, and since the passing on happens in the hook,
    // its whole subtree is skipped too.
    if (!support_) didConnectToSupport();
}

void KXNode::approveWillDisconnectFromSupport(KXNode*)
{
    if (!support_) willDisconnectFromSupport();
}

plat::UndoManager* KXNode::undoManager()
{
    KXNodeSupport* s = support();
    return s ? s->undoManager() : nullptr;
}

plat::Object* KXNode::scriptController()
{
    KXNodeSupport* s = support();
    return s ? s->scriptController() : nullptr;
}

plat::Object* KXNode::delegate()
{
    KXNodeSupport* s = support();
    return s ? s->delegate() : nullptr;
}

plat::Object* KXNode::cardGroupController()
{
    KXNodeSupport* s = support();
    return s ? s->cardGroupController() : nullptr;
}

bool KXNode::isAttributesNotificationPostingDisabled()
{
    KXNodeSupport* s = support();
    // Without a support the answer is false, so a detached node does post.
    return s && s->isAttributesNotificationPostingDisabled();
}

// MARK: Enumerators

namespace {
// Gathers a node before its children, depth first. With loadedOnly it stops at nodes whose
// children were not read; otherwise it loads the whole subtree.
void collectDeep(KXNode* node, KXNode::NodeArray& into, bool loadedOnly)
{
    into.emplace_back(node);
    if (loadedOnly && !node->areChildrenLoaded()) return;
    KXNode::NodeArray children = loadedOnly ? node->quorLoadedNodeEnumerator().allObjects() : node->quorChildren();
    for (const auto& child : children) collectDeep(child.get(), into, loadedOnly);
}

// Gives exactly the opposite of the deep order. For a root R with children A and B, where A holds
// a1 and a2, the deep order is R A a1 a2 B and this one is B a2 a1 A R.
void collectReverseDeep(KXNode* node, KXNode::NodeArray& into)
{
    KXNode::NodeArray children = node->quorChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) collectReverseDeep(it->get(), into);
    into.emplace_back(node);
}
} // namespace

KXNodeEnumerator KXNode::quorEnumerator() { return KXNodeEnumerator(loadedChildren()); }

KXNodeEnumerator KXNode::quorReverseEnumerator()
{
    // A copy is reversed, so the node's own order stays as it is.
    NodeArray children = loadedChildren();
    std::reverse(children.begin(), children.end());
    return KXNodeEnumerator(std::move(children));
}

KXNodeEnumerator KXNode::quorDeepEnumerator()
{
    NodeArray all;
    collectDeep(this, all, false);
    return KXNodeEnumerator(std::move(all));
}

KXNodeEnumerator KXNode::quorReverseDeepEnumerator()
{
    NodeArray all;
    collectReverseDeep(this, all);
    return KXNodeEnumerator(std::move(all));
}

KXNodeEnumerator KXNode::quorLoadedNodeEnumerator()
{
    // Children not yet loaded give an empty enumerator and no file is read.
    return children_ ? KXNodeEnumerator(*children_) : KXNodeEnumerator();
}

KXNodeEnumerator KXNode::quorDeepLoadedNodeEnumerator()
{
    NodeArray all;
    collectDeep(this, all, true);
    return KXNodeEnumerator(std::move(all));
}

std::string KXNode::description() const
{
    std::string inherited = KXObject::description();
    if (isLeaf()) return inherited;
    // Describing a node must not load anything, so absent children appear as a null value, while a
    // loaded node without children shows an empty array.
    plat::Value children = children_ ? plat::Value(objectArray(*children_)) : plat::Value();
    return plat::format("%@: %@", { inherited, children });
}
