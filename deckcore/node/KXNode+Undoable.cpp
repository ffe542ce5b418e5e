// The undoable child operations, temporary reordering and the index operations of a node.
//
// Each operation registers its inverse with the undo manager of the node's support (the node is
// the target) and names the action from the "UndoManager" strings table. A name set while undoing
// names the redo action, so an operation that runs as the inverse of another names the one it
// undoes: undoing "Add Item" leaves "Redo Add Item". Without a support the changes just happen.
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/util/system/KXMediaCommentsAndAttributionsProvider.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <algorithm>

namespace {

constexpr const char* kAddItem = "Add Item";
constexpr const char* kAddItems = "Add Items";
constexpr const char* kRemoveItem = "Remove Item";
constexpr const char* kRemoveItems = "Remove Items";
constexpr const char* kChangeOrder = "Change Order";

bool isUndoing(KXNode* node)
{
    plat::UndoManager* undo = node->undoManager();
    return undo && undo->isUndoing();
}

// Registers `action` with the node as target and names the action. The name is set after the
// registration: an undo manager that groups by event opens its group with the first
// registration, and a name set before it would name nothing.
void registerUndo(KXNode* node, const char* name, std::function<void()> action)
{
    plat::UndoManager* undo = node->undoManager();
    if (!undo) return;
    undo->registerUndo(node, std::move(action));
    if (name) undo->setActionName(KXLocalizedUndoActionName(name));
}

size_t identityIndex(KXNode* node, const KXNode* child)
{
    const KXNode::NodeArray& children = node->children();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == child) return i;
    return KXNotFound;
}

// Moves `child` to `to` with undo. The inverse moves it back and gives it back the weight it
// had, so undo and redo both restore index and weight (a child put back between unchanged
// neighbours keeps the weight it is given).
void moveQuorChildToIndexWithWeight(KXNode* node, KXNode* child, size_t to, std::optional<std::string> weight)
{
    plat::Ref<KXNode> keepNode(node), keepChild(child);
    node->handleTemporaryOrderChanges();
    const size_t count = node->quorCount();
    const size_t from = identityIndex(node, child);
    if (from == KXNotFound || to >= count || from == to) return;
    const std::string present = child->quorOrderWeight();
    registerUndo(node, kChangeOrder,
        [node, keepChild, from, present] { moveQuorChildToIndexWithWeight(node, keepChild.get(), from, present); });
    if (weight) child->setQuorOrderWeight(*weight);
    node->moveChildFromIndexToIndex(from, to);
}

// An object showing media of the built-in library takes over the media's comments and
// attributions (once: not when its comments hold them already).
void addCommentsOfLibraryMedia(KXNode* child)
{
    auto* comments = plat::query<KXCommentsAttributes>(child->queryQuorInterface(KXCommentsAttributes::protocol()));
    if (!comments) return;
    auto* media = plat::query<KXMediaUIDAttribute>(child->queryQuorInterface(KXMediaUIDAttribute::protocol()));
    KXUID* uid = media ? media->mediaUID() : nullptr;
    if (!uid) return;
    std::optional<std::string> text = KXMediaCommentsAndAttributionsProvider::commentsAndAttributionsForMediaUID(uid);
    if (!text || text->empty()) return;
    const std::string old = comments->quorComments();
    if (hasQuorSubstring(old, *text)) return;
    comments->setQuorComments(plat::format("%@%@%@", { old, old.empty() ? "" : "\n", *text }));
}

} // namespace

// MARK: Insertion and removal

void KXNode::insertQuorChildAtIndex(KXNode* child, size_t index)
{
    if (!child || indexOfQuorChild(child) != KXNotFound) return;
    addCommentsOfLibraryMedia(child);
    justInsertQuorChildrenAtIndexes({ plat::Ref<KXNode>(child) }, { std::min(index, quorCount()) });
}

void KXNode::addQuorChild(KXNode* child) { insertQuorChildAtIndex(child, quorCount()); }

namespace {

// Inserts the k-th child at the k-th index (ascending: each child lands where it is meant to once
// those before it are in), with undo. When undoing a removal, `weights` are the weights the
// children had: each gets its own back where it still fits between its new neighbours, which
// an insertion alone does not give a child appended to a list emptied one by one.
void insertQuorChildrenAtIndexes(
    KXNode* node, const KXNode::NodeArray& children, const KXIndexSet& indexes, const std::vector<std::string>& weights)
{
    if (children.empty() || children.size() != indexes.size()) return;
    for (const auto& child : children)
        if (!child || identityIndex(node, child.get()) != KXNotFound) return;
    plat::Ref<KXNode> keep(node);
    node->handleTemporaryOrderChanges();
    const bool one = children.size() < 2;
    const char* name = isUndoing(node) ? (one ? kRemoveItem : kRemoveItems) : (one ? kAddItem : kAddItems);
    registerUndo(node, name, [node, children, indexes] { node->justRemoveQuorChildrenAtIndexes(children, indexes); });
    size_t k = 0;
    for (size_t index : indexes) {
        KXNode* child = children[k].get();
        node->insertChildAtIndex(child, index);
        if (k < weights.size() && weights[k] != child->quorOrderWeight()) {
            const KXNode::NodeArray& siblings = node->children();
            const size_t at = identityIndex(node, child);
            const bool fits = at != KXNotFound && weights[k] != "1"
                && (at == 0 || KXCompareQuorWeights(siblings[at - 1]->quorOrderWeight(), weights[k]) < 0)
                && (at + 1 == siblings.size()
                    || KXCompareQuorWeights(weights[k], siblings[at + 1]->quorOrderWeight()) < 0);
            if (fits) child->setQuorOrderWeight(weights[k]);
        }
        ++k;
    }
}

} // namespace

void KXNode::justInsertQuorChildrenAtIndexes(const NodeArray& children, const KXIndexSet& indexes)
{
    insertQuorChildrenAtIndexes(this, children, indexes, {});
}

void KXNode::justRemoveQuorChildrenAtIndexes(const NodeArray& children, const KXIndexSet& indexes)
{
    if (indexes.empty()) return;
    plat::Ref<KXNode> keep(this);
    const bool one = children.size() < 2;
    const char* name = isUndoing(this) ? (one ? kAddItem : kAddItems) : (one ? kRemoveItem : kRemoveItems);
    handleTemporaryOrderChanges();
    std::vector<std::string> weights;
    for (const auto& child : children) weights.push_back(child ? child->quorOrderWeight() : std::string());
    registerUndo(this, name,
        [this, children, indexes, weights] { insertQuorChildrenAtIndexes(this, children, indexes, weights); });
    removeChildren(children);
}

void KXNode::removeQuorChild(KXNode* child)
{
    if (child) removeQuorChildren({ plat::Ref<KXNode>(child) });
}

void KXNode::removeQuorChildren(const NodeArray& children)
{
    // Every element must be a child. They are put in the order of their positions, so that the
    // k-th child goes with the k-th position (ascending) when the removal is undone: given in
    // another order, undo would put them back in swapped places.
    std::vector<std::pair<size_t, plat::Ref<KXNode>>> found;
    for (const auto& child : children) {
        size_t index = child ? identityIndex(this, child.get()) : KXNotFound;
        if (index == KXNotFound) return;
        found.emplace_back(index, child);
    }
    if (found.empty()) return;
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    found.erase(
        std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        found.end());
    NodeArray ordered;
    KXIndexSet indexes;
    for (auto& [index, child] : found) {
        ordered.push_back(child);
        indexes.insert(index);
    }
    justRemoveQuorChildrenAtIndexes(ordered, indexes);
}

void KXNode::removeQuorAllChildren()
{
    plat::Ref<KXNode> keep(this);
    quorRemoveChildrenBeginGrouping();
    for (const auto& child : NodeArray(children())) child->removeFromQuorParent();
    quorRemoveChildrenEndGrouping();
}

// MARK: Groupings

void KXNode::quorAddChildrenBeginGrouping()
{
    registerUndo(this, isUndoing(this) ? kRemoveItems : kAddItems, [this] { quorRemoveChildrenEndGrouping(); });
    if (KXNodeContainerDelegate* delegate = supportDelegate()) delegate->nodeContainerAddChildrenBeginGrouping(this);
}

void KXNode::quorAddChildrenEndGrouping()
{
    registerUndo(this, isUndoing(this) ? kRemoveItems : kAddItems, [this] { quorRemoveChildrenBeginGrouping(); });
    if (KXNodeContainerDelegate* delegate = supportDelegate()) delegate->nodeContainerAddChildrenEndGrouping(this);
}

void KXNode::quorRemoveChildrenBeginGrouping()
{
    registerUndo(this, isUndoing(this) ? kAddItems : kRemoveItems, [this] { quorAddChildrenEndGrouping(); });
    if (KXNodeContainerDelegate* delegate = supportDelegate()) delegate->nodeContainerRemoveChildrenBeginGrouping(this);
}

void KXNode::quorRemoveChildrenEndGrouping()
{
    registerUndo(this, isUndoing(this) ? kAddItems : kRemoveItems, [this] { quorAddChildrenBeginGrouping(); });
    if (KXNodeContainerDelegate* delegate = supportDelegate()) delegate->nodeContainerRemoveChildrenEndGrouping(this);
}

// MARK: Order

void KXNode::moveQuorChildFromIndexToIndex(size_t from, size_t to)
{
    if (from == to) return;
    plat::Ref<KXNode> keep(this);
    handleTemporaryOrderChanges();
    const size_t count = quorCount();
    if (from >= count || to >= count) return;
    moveQuorChildToIndexWithWeight(this, children()[from].get(), to, std::nullopt);
}

void KXNode::moveTemporarilyQuorChildFromIndexToIndex(size_t from, size_t to)
{
    const size_t count = quorCount();
    if (from == to || from >= count || to >= count) return;
    moveTemporarilyChildFromIndexToIndex(from, to);
}

void KXNode::setIndexOfQuorChild(size_t index, KXNode* child)
{
    if (!child) return;
    const size_t at = identityIndex(this, child);
    if (at == KXNotFound || at == index || index >= quorCount()) return;
    moveQuorChildToIndexWithWeight(this, child, index, std::nullopt);
}

void KXNode::handleTemporaryOrderChanges()
{
    if (!areChildrenInTemporaryOrder()) return;
    plat::UndoManager* undo = undoManager();
    // While undoing or redoing, the temporary order is dropped: what is replayed was recorded
    // against the committed order.
    if (undo && (undo->isUndoing() || undo->isRedoing()))
        restoreOriginalChildrenOrderWithUndo(false);
    else
        makeTemporaryOrderOriginal();
}

void KXNode::makeTemporaryOrderOriginal()
{
    plat::Ref<KXNode> keep(this);
    registerUndo(this, nullptr, [this] { restoreOriginalChildrenOrderWithUndo(true); });
    // Undone first (newest first): the old weights come back before the order is sorted by them.
    for (const auto& child : children())
        registerUndo(this, nullptr, [child, weight = child->quorOrderWeight()] { child->setQuorOrderWeight(weight); });
    normalizeQuorWeight(children());
    setChildrenInTemporaryOrder(false);
}

void KXNode::restoreOriginalChildrenOrderWithUndo(bool withUndo)
{
    plat::Ref<KXNode> keep(this);
    if (withUndo) {
        registerUndo(this, nullptr, [this] { makeTemporaryOrderOriginal(); });
        registerUndo(this, nullptr, [this, order = NodeArray(children())] {
            // The same children in the order they stood in (nothing when they are no longer the
            // same children).
            NodeArray& present = children();
            if (present.size() != order.size()) return;
            for (const auto& child : order)
                if (identityIndex(this, child.get()) == KXNotFound) return;
            notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXNodeContainerChildrenAttribute::protocol());
            children() = order;
            notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXNodeContainerChildrenAttribute::protocol());
        });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXNodeContainerChildrenAttribute::protocol());
    sortByQuorOrder(children());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXNodeContainerChildrenAttribute::protocol());
    setChildrenInTemporaryOrder(false);
}

void KXNode::discardTemporaryChildrenOrder()
{
    if (areChildrenInTemporaryOrder()) restoreOriginalChildrenOrderWithUndo(false);
}

// MARK: Index operations

bool KXNode::canIncrementQuorIndex()
{
    const size_t index = quorIndex();
    return index != KXNotFound && quorParent() && index + 1 < quorParent()->quorCount();
}

bool KXNode::canDecrementQuorIndex()
{
    const size_t index = quorIndex();
    return index != KXNotFound && index > 0;
}

void KXNode::removeFromQuorParent()
{
    plat::Ref<KXNode> keep(this);
    if (KXNode* parent = quorParent()) parent->removeQuorChild(this);
}

void KXNode::incrementQuorIndex()
{
    const size_t index = quorIndex();
    if (index != KXNotFound) setQuorIndex(index + 1);
}

void KXNode::decrementQuorIndex()
{
    const size_t index = quorIndex();
    if (index != KXNotFound && index > 0) setQuorIndex(index - 1);
}

void KXNode::setIndex(size_t index)
{
    if (KXNode* parent = quorParent()) parent->setIndexOfQuorChild(index, this);
}

void KXNode::moveToEnd()
{
    if (KXNode* parent = quorParent(); parent && parent->quorCount() > 0) setIndex(parent->quorCount() - 1);
}

void KXNode::moveToBegin() { setIndex(0); }

KXNode::NodeArray KXNode::allNodesWithCurrentNodeData()
{
    KXNodeData* data = nodeData();
    if (data && data->nodeDataUID())
        if (auto* owner = dynamic_cast<KXNodeDataOwner*>(data->owner()))
            return owner->objectsWithNodeDataUID(data->nodeDataUID());
    return { plat::Ref<KXNode>(this) };
}

void KXNode::moveToQuorEnd()
{
    for (const auto& node : allNodesWithCurrentNodeData()) node->moveToEnd();
}

void KXNode::moveToQuorBegin()
{
    for (const auto& node : allNodesWithCurrentNodeData()) node->moveToBegin();
}

KXUID* KXNode::cardGroupUID()
{
    KXNode* parent = quorParent();
    return parent ? parent->cardGroupUID() : nullptr;
}

void KXNode::setQuorIndex(size_t index)
{
    KXNode* parent = quorParent();
    if (!parent || index == quorIndex()) return;
    plat::Ref<KXNode> keep(this);
    if (index == 0) {
        moveToQuorBegin();
        return;
    }
    if (index + 1 == parent->quorCount()) {
        moveToQuorEnd();
        return;
    }
    setIndex(index);
    if (!sharedNodeDataUID()) return;

    // The copies of a group object on other cards move to the matching place: as far between
    // the copies of the same group neighbours there as the node stands between its own.
    NodeArray others = allNodesWithCurrentNodeData();
    std::erase_if(others, [this](const plat::Ref<KXNode>& node) { return node.get() == this; });
    KXNode* previous = previousGroupNode();
    KXNode* next = nextGroupNode();
    auto weightOf = [](KXNode* node) -> std::optional<std::string> {
        if (!node) return std::nullopt;
        return node->quorOrderWeight();
    };
    const std::optional<std::string> low = weightOf(previous), high = weightOf(next);
    const double delta = deltaForWeightBetweenWeightAndWeight(quorOrderWeight(), low, high);
    for (const auto& other : others) {
        KXNode* group = other->quorParent();
        if (!group) continue;
        KXNode* lower = previous ? group->childNodeWithNodeData(previous->nodeData()) : nullptr;
        KXNode* upper = next ? group->childNodeWithNodeData(next->nodeData()) : nullptr;
        NodeArray siblings = group->children();
        std::erase_if(siblings, [&](const plat::Ref<KXNode>& node) { return node == other; });
        const std::optional<std::string> lowerWeight = weightOf(lower), upperWeight = weightOf(upper);
        const std::string weight = weightForDeltaBetweenWeightAndWeight(delta, lowerWeight, upperWeight);
        other->setIndex(quorIndexForWeight(siblings, weight));
    }
}
