// The card-group controller's look-ups and building blocks.
#include "deckcore/model/KXCardGroupController.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/util/text/NSString+KXExtensions.h"

#include <algorithm>

namespace {

// A group object: a card object whose node data carries the group-object flag.
bool isGroupObject(KXNode* node)
{
    // A node without card object attributes counts as no group object.
    auto* object = plat::query<KXCardObjectAttributes>(node);
    return object && object->isGroupObject();
}

// Registration stays off for the duration of a scope.
class UndoRegistrationOff {
public:
    // Used by blocks that call into the owner or a card and register one inverse of their own. The
    // destructor turns registration on again however the scope is left, and a null manager is
    // accepted.
    explicit UndoRegistrationOff(plat::UndoManager* undo)
        : undo_(undo)
    {
        if (undo_) undo_->disableUndoRegistration();
    }
    ~UndoRegistrationOff()
    {
        if (undo_) undo_->enableUndoRegistration();
    }
    // A copy would turn registration on twice for a single turning off.
    UndoRegistrationOff(const UndoRegistrationOff&) = delete;
    UndoRegistrationOff& operator=(const UndoRegistrationOff&) = delete;

private:
    plat::UndoManager* undo_;
};

} // namespace

QUOR_DEFINE_PROTOCOL(KXCardGroupControllerOwner, "KXCardGroupControllerOwner")

QUOR_DEFINE_CLASS(KXCardGroupController, "KXCardGroupController", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXCardGroupController(); });
    c.adopt(KXNodeDataProvider::protocol());
    c.adopt(KXNodeDataOwner::protocol());
    c.adopt(KXCardGroupObjectsController::protocol());
})

KXCardGroupController::~KXCardGroupController()
{
    // Node data can outlive the controller, so its owner pointer is cleared here. Data that has
    // since got another owner is left alone.
    for (const auto& data : ownedNodeData_)
        if (data->owner() == this) data->setOwner(nullptr);
}

KXCardGroupControllerOwner* KXCardGroupController::ownerInterface() const
{
    // Null both without an owner and for an owner that does not offer this interface. The callers
    // test for it and then return empty results or do nothing.
    return dynamic_cast<KXCardGroupControllerOwner*>(owner_);
}

// Every inverse is registered through here with the controller as target. Nothing is recorded
// while registration is off, so blocks call it after their UndoRegistrationOff scope has ended. An
// inverse run by undo registers its own inverse in turn, which makes redo work.
void KXCardGroupController::registerInverse(std::function<void()> inverse)
{
    plat::UndoManager* undo = undoManager();
    if (undo && undo->isUndoRegistrationEnabled()) undo->registerUndo(this, std::move(inverse));
}

// MARK: Look-ups

std::vector<plat::Ref<KXCardGroup>> KXCardGroupController::groups()
{
    // Returns a copy of the owner's list, so callers may add or remove groups while looping. A
    // change to this copy does not reach the owner; addGroup and removeGroup work on the owner's
    // list directly.
    KXCardGroupControllerOwner* owner = ownerInterface();
    return owner ? owner->groupsForCardGroupController(this) : std::vector<plat::Ref<KXCardGroup>>();
}

plat::UndoManager* KXCardGroupController::undoManager()
{
    KXCardGroupControllerOwner* owner = ownerInterface();
    return owner ? owner->undoManagerForCardGroupController(this) : nullptr;
}

// Keeps the owner's order, and the commands pass positions in this list back to the owner as
// indexes. The references keep the cards alive while the caller works with the list.
std::vector<plat::Ref<KXCard>> KXCardGroupController::cards()
{
    std::vector<plat::Ref<KXCard>> cards;
    if (KXCardGroupControllerOwner* owner = ownerInterface())
        for (const auto& node : owner->cardsForCardGroupController(this))
            if (auto* card = plat::objectCast<KXCard>(node.get())) cards.emplace_back(card);
    return cards;
}

// The pointer is borrowed from the owner's list. A caller that may remove the group has to take a
// reference first, as the commands do.
KXCardGroup* KXCardGroupController::cardGroupWithUID(const KXUID* uid)
{
    for (const auto& group : groups())
        if (KXSameUID(group->groupUID(), uid)) return group.get();
    return nullptr;
}

// Asks the groups in the owner's order and takes the first match. Objects whose provider is this
// controller get their shared data this way, so data in a group the owner does not list cannot be
// found.
KXNodeData* KXCardGroupController::nodeDataWithUID(const KXUID* uid)
{
    for (const auto& group : groups())
        if (KXNodeData* data = group->nodeDataWithUID(uid)) return data;
    return nullptr;
}

KXNodeUnit* KXCardGroupController::nodeUnitWithUID(const KXUID* uid)
{
    for (const auto& group : groups())
        if (KXNodeUnit* unit = group->nodeUnitWithUID(uid)) return unit;
    return nullptr;
}

// Works in two steps: it finds the group that holds the data, then goes through the cards carrying
// that group's UID. A group of three cards with one instance on each gives three objects, in card
// order.
KXNode::NodeArray KXCardGroupController::objectsWithNodeDataUID(const KXUID* uid)
{
    KXNode::NodeArray objects;
    KXCardGroup* holder = nullptr;
    for (const auto& group : groups())
        if (group->nodeDataWithUID(uid)) {
            holder = group.get();
            break;
        }
    // Without a holding group the result is empty, even if some object still carries the UID.
    if (!holder) return objects;
    for (const auto& card : cards()) {
        if (!KXSameUID(card->cardGroupUID(), holder->groupUID())) continue;
        for (const auto& child : card->quorChildren())
            if (isGroupObject(child.get()) && KXSameUID(child->sharedNodeDataUID(), uid)) {
                objects.push_back(child);
                // A card has at most one instance of shared data, so the rest of its children need
                // no look.
                break;
            }
    }
    return objects;
}

KXNode* KXCardGroupController::anyOwningObjectForNodeData(const KXNodeData* nodeData)
{
    if (!nodeData) return nullptr;
    KXNode::NodeArray objects = objectsWithNodeDataUID(nodeData->nodeDataUID());
    // The instances share the same data, so the first in card order can stand for the others.
    return objects.empty() ? nullptr : objects.front().get();
}

size_t KXCardGroupController::cardCountInGroup(const KXCardGroup* group)
{
    if (!group) return 0;
    size_t count = 0;
    // Groups keep no list of their cards, so membership is counted from the UIDs on the cards.
    // Cards outside the owner's list do not count.
    for (const auto& card : cards())
        if (KXSameUID(card->cardGroupUID(), group->groupUID())) ++count;
    return count;
}

// Null tells the caller that no other card carries the group. The given card is told apart by
// identity and need not be in the stack.
KXCard* KXCardGroupController::anyCardWithSameGroupForCard(const KXCardGroup* group, const KXCard* card)
{
    if (!group) return nullptr;
    for (const auto& other : cards())
        if (other.get() != card && KXSameUID(other->cardGroupUID(), group->groupUID())) return other.get();
    return nullptr;
}

// Returns no value instead of an empty list, so a present result holds at least one card and
// callers may use its front without a further test.
std::optional<std::vector<plat::Ref<KXCard>>> KXCardGroupController::allCardsForGroupUID(const KXUID* uid)
{
    std::vector<plat::Ref<KXCard>> found;
    for (const auto& card : cards())
        if (KXSameUID(card->cardGroupUID(), uid)) found.push_back(card);
    if (found.empty()) return std::nullopt;
    return found;
}

std::optional<std::vector<plat::Ref<KXUserObjectActor>>> KXCardGroupController::allActorsForGroupUID(const KXUID* uid)
{
    std::vector<plat::Ref<KXUserObjectActor>> actors;
    // Cards without an actor are passed over, so the result can be shorter than the list of cards
    // and its positions do not match theirs.
    if (auto cards = allCardsForGroupUID(uid))
        for (const auto& card : *cards)
            if (KXUserObjectActor* actor = card->userObjectActor()) actors.emplace_back(actor);
    if (actors.empty()) return std::nullopt;
    return actors;
}

// One instance speaks for each shared data, so an object repeated on three cards adds at most one
// UID. Data without an object UID to report adds nothing.
std::set<std::string> KXCardGroupController::allGroupedObjectsUIDs()
{
    std::set<std::string> uids;
    for (const auto& group : groups())
        for (const auto& data : group->groupData())
            if (auto* object = plat::query<KXObjectAttributes>(anyOwningObjectForNodeData(data.get())))
                if (KXUID* uid = object->quorUID()) uids.insert(uid->stringValue());
    return uids;
}

void KXCardGroupController::setCardGroupCursorForCard(KXCursor* cursor, KXCard* card)
{
    // The group is found through the card's UID. A card outside any group leaves the cursor
    // unstored.
    if (KXCardGroup* group = card ? cardGroupWithUID(card->cardGroupUID()) : nullptr) group->setCursor(cursor);
}

KXCursor* KXCardGroupController::cardGroupCursorForCard(KXCard* card)
{
    KXCardGroup* group = card ? cardGroupWithUID(card->cardGroupUID()) : nullptr;
    // Goes through cursor() rather than storedCursor(), so a cursor with just a picture gets its
    // media item on the way.
    return group ? group->cursor() : nullptr;
}

// Changes the owner and keeps ownedNodeData_ in step with it. That list holds the data owned by
// this controller once each, and the destructor uses it to clear the owner pointers, so ownership
// by the controller must be set through here.
void KXCardGroupController::setOwnerForNodeData(plat::Object* owner, KXNodeData* nodeData)
{
    if (!nodeData) return;
    nodeData->setOwner(owner);
    auto it = std::find_if(ownedNodeData_.begin(), ownedNodeData_.end(),
        [nodeData](const plat::Ref<KXNodeData>& item) { return item.get() == nodeData; });
    if (owner == this) {
        if (it == ownedNodeData_.end()) ownedNodeData_.emplace_back(nodeData);
    } else if (it != ownedNodeData_.end()) {
        // This can release the last reference to the data, so a caller that goes on using it must
        // hold one of its own.
        ownedNodeData_.erase(it);
    }
}

// MARK: Building blocks

void KXCardGroupController::addGroup(KXCardGroup* group)
{
    KXCardGroupControllerOwner* owner = ownerInterface();
    if (!owner || !group) return;
    plat::Ref<KXCardGroup> keep(group);
    // Appends to the owner's own list. Duplicates are not looked for, so callers add a group once.
    owner->groupsForCardGroupController(this).push_back(keep);
    registerInverse([this, keep] { removeGroup(keep.get()); });
}

void KXCardGroupController::removeGroup(KXCardGroup* group)
{
    KXCardGroupControllerOwner* owner = ownerInterface();
    if (!owner || !group) return;
    plat::Ref<KXCardGroup> keep(group);
    // Matches by identity, so another group with the same UID stays. makeGroupCardGroupUID depends
    // on this when it replaces a record under an unchanged UID.
    std::erase_if(owner->groupsForCardGroupController(this),
        [group](const plat::Ref<KXCardGroup>& item) { return item.get() == group; });
    registerInverse([this, keep] { addGroup(keep.get()); });
}

void KXCardGroupController::setCardGroupUIDForCard(KXUID* uid, KXCard* card)
{
    if (!card) return;
    // The old UID is read before it is replaced and goes into the inverse. Changing a card from A
    // to B registers the change to A; undoing that registers the change to B for redo.
    plat::Ref<KXUID> old = card->cardGroupUID();
    plat::Ref<KXCard> keep(card);
    card->setCardGroupUID(uid);
    registerInverse([this, old, keep] { setCardGroupUIDForCard(old.get(), keep.get()); });
}

// Writes nothing but the UID on the card, because that UID is the whole membership. Data, units
// and actions must be arranged by the caller.
void KXCardGroupController::addCardToGroup(KXCard* card, KXCardGroup* group)
{
    if (!card || !group) return;
    plat::Ref<KXCard> keepCard(card);
    plat::Ref<KXCardGroup> keepGroup(group);
    card->setCardGroupUID(group->groupUID());
    registerInverse([this, keepCard, keepGroup] { removeCardFromGroup(keepCard.get(), keepGroup.get()); });
}

// The group takes no part in the removal itself and is passed along for the inverse, which reads
// the UID from it.
void KXCardGroupController::removeCardFromGroup(KXCard* card, KXCardGroup* group)
{
    if (!card) return;
    plat::Ref<KXCard> keepCard(card);
    plat::Ref<KXCardGroup> keepGroup(group);
    card->setCardGroupUID(nullptr);
    registerInverse([this, keepCard, keepGroup] { addCardToGroup(keepCard.get(), keepGroup.get()); });
}

void KXCardGroupController::addCardsAtIndexes(
    const std::vector<plat::Ref<KXCard>>& cards, const std::vector<size_t>& indexes)
{
    KXCardGroupControllerOwner* owner = ownerInterface();
    if (!owner) return;
    {
        // The owner's insertion may record steps of its own, which would undo the change twice
        // together with the inverse below.
        UndoRegistrationOff off(undoManager());
        owner->cardGroupControllerAddCardsAtIndexes(this, KXNode::NodeArray(cards.begin(), cards.end()), indexes);
    }
    // The lists are captured by value, so undo and redo work with the same cards and positions
    // even after the caller's lists are gone.
    registerInverse([this, cards, indexes] { removeCardsAtIndexes(cards, indexes); });
}

void KXCardGroupController::removeCardsAtIndexes(
    const std::vector<plat::Ref<KXCard>>& cards, const std::vector<size_t>& indexes)
{
    KXCardGroupControllerOwner* owner = ownerInterface();
    if (!owner) return;
    // The notices enclose the removal for all cards together: each card hears of the change before
    // the first one leaves, and again when the last has gone.
    for (const auto& card : cards) card->notifyWillChangeCardGroupAttribute();
    {
        UndoRegistrationOff off(undoManager());
        owner->cardGroupControllerRemoveCardsAtIndexes(this, indexes);
    }
    for (const auto& card : cards) card->notifyDidChangeCardGroupAttribute();
    registerInverse([this, cards, indexes] { addCardsAtIndexes(cards, indexes); });
}

// The flag belongs to the data, so setting it on one object changes it for every object that uses
// the same data. An object without card object data is left alone and registers nothing.
void KXCardGroupController::setGroupObjectFlagForObject(bool flag, KXConcreteCardObject* object)
{
    KXConcreteCardObjectData* data = object ? object->cardObjectData() : nullptr;
    if (!data) return;
    const bool old = data->groupObjectFlag();
    data->setGroupObjectFlag(flag);
    plat::Ref<KXConcreteCardObject> keep(object);
    registerInverse([this, old, keep] { setGroupObjectFlagForObject(old, keep.get()); });
}

void KXCardGroupController::moveDataToGroupFromObject(KXNode* object, KXCardGroup* group)
{
    // An object that already uses shared data has no local data and is left as it is, without an
    // inverse. The reference keeps the data alive while it changes hands.
    plat::Ref<KXNodeData> data = object && group ? object->localNodeData() : nullptr;
    if (!data) return;
    plat::Ref<KXNode> keepObject(object);
    plat::Ref<KXCardGroup> keepGroup(group);
    // The group must hold the data before the object switches to the shared UID, since from then
    // on the object finds it by look-up alone.
    group->addData(data.get());
    // The shared UID is the data's own, so the object goes on using the very same data.
    object->setSharedNodeDataUID(data->nodeDataUID());
    object->setLocalNodeData(nullptr);
    // A provider the object already has is respected; one without any is pointed to this
    // controller, which searches the groups.
    if (!object->nodeDataProvider()) object->setExplicitNodeDataProvider(this);
    setOwnerForNodeData(this, data.get());
    registerInverse([this, keepObject, keepGroup] { moveDataFromGroupToObject(keepObject.get(), keepGroup.get()); });
}

// Hands the group's data itself to the object, not a copy. No other object may still depend on it,
// because its UID leads nowhere once the group has let go of it.
void KXCardGroupController::moveDataFromGroupToObject(KXNode* object, KXCardGroup* group)
{
    // Looks in this group only. If the object has no data here, nothing changes and no inverse is
    // registered.
    plat::Ref<KXNodeData> data = object && group ? group->nodeDataWithUID(object->sharedNodeDataUID()) : nullptr;
    if (!data) return;
    plat::Ref<KXNode> keepObject(object);
    plat::Ref<KXCardGroup> keepGroup(group);
    object->setSharedNodeDataUID(nullptr);
    object->setLocalNodeData(data.get());
    group->removeData(data.get());
    setOwnerForNodeData(object, data.get());
    registerInverse([this, keepObject, keepGroup] { moveDataToGroupFromObject(keepObject.get(), keepGroup.get()); });
}

void KXCardGroupController::makeObjectUseSharedData(KXNode* object, KXNodeData* nodeData)
{
    if (!object || !nodeData) return;
    plat::Ref<KXNode> keep(object);
    plat::Ref<KXNodeData> before = object->nodeData();
    // Registered before the switch, while the object's previous data is at hand. Undoing gives
    // that very data back as local data.
    registerInverse([this, keep, before] { makeObjectUseLocalData(keep.get(), before.get()); });
    // Just the UID is kept, so a group known to the provider has to hold the data for the object
    // to find it again.
    object->setSharedNodeDataUID(nodeData->nodeDataUID());
    object->setLocalNodeData(nullptr);
    if (!object->nodeDataProvider()) object->setExplicitNodeDataProvider(this);
    // The data is asked from the object again, now by way of the shared UID, so the owner is set
    // on what the look-up really yields. If it yields none, setOwnerForNodeData does nothing.
    setOwnerForNodeData(this, object->nodeData());
}

// Leaves the group's list alone, so the other cards go on with the shared data. The previous data
// is captured for the inverse, which switches the object back to it by UID.
void KXCardGroupController::makeObjectUseLocalData(KXNode* object, KXNodeData* nodeData)
{
    if (!object || !nodeData) return;
    plat::Ref<KXNode> keep(object);
    plat::Ref<KXNodeData> before = object->nodeData();
    registerInverse([this, keep, before] { makeObjectUseSharedData(keep.get(), before.get()); });
    object->setSharedNodeDataUID(nullptr);
    object->setLocalNodeData(nodeData);
    setOwnerForNodeData(object, nodeData);
    // The actor is taken from the new data from now on.
    if (auto* data = plat::objectCast<KXUserObjectData>(before.get()))
        object->disassociateImplementationFromInterface(data->userObjectActor(), KXUserObjectActor::protocol());
}

void KXCardGroupController::addGroupObjectToCardAtIndex(KXNode* object, KXCard* card, size_t index)
{
    if (!object || !card) return;
    plat::Ref<KXNode> keepObject(object);
    plat::Ref<KXCard> keepCard(card);
    {
        UndoRegistrationOff off(undoManager());
        // The index is limited to the number of children, so index 7 on a card with four children
        // puts the object at the end. Such an index can come from an inverse when the card has
        // fewer children than before.
        card->insertQuorChildAtIndex(object, std::min(index, card->quorCount()));
    }
    registerInverse([this, keepObject, keepCard] { removeGroupObjectFromCard(keepObject.get(), keepCard.get()); });
}

void KXCardGroupController::removeGroupObjectFromCard(KXNode* object, KXCard* card)
{
    if (!object || !card) return;
    // The position is read before the removal, because the inverse needs it to put the object back
    // in its place. An object that is not a child of this card changes nothing and registers
    // nothing.
    const size_t index = card->indexOfQuorChild(object);
    if (index == KXNotFound) return;
    plat::Ref<KXNode> keepObject(object);
    plat::Ref<KXCard> keepCard(card);
    {
        UndoRegistrationOff off(undoManager());
        // The node's own removal: the object's removal would hand a group object back here.
        card->removeQuorChildren({ keepObject });
    }
    registerInverse(
        [this, keepObject, keepCard, index] { addGroupObjectToCardAtIndex(keepObject.get(), keepCard.get(), index); });
}

// Works on data alone, without touching an object. It serves as the inverse of the removal below,
// while moveDataToGroupFromObject also switches the object to the shared UID.
void KXCardGroupController::addNodeDataToCardGroup(KXNodeData* nodeData, KXCardGroup* group)
{
    if (!nodeData || !group) return;
    plat::Ref<KXNodeData> keepData(nodeData);
    plat::Ref<KXCardGroup> keepGroup(group);
    setOwnerForNodeData(this, nodeData);
    group->addData(nodeData);
    registerInverse([this, keepData, keepGroup] { removeNodeDataFromCardGroup(keepData.get(), keepGroup.get()); });
}

void KXCardGroupController::removeNodeDataFromCardGroup(KXNodeData* nodeData, KXCardGroup* group)
{
    if (!nodeData || !group) return;
    // The controller and the group may hold the last references, and both let go below; this one
    // keeps the data for the inverse.
    plat::Ref<KXNodeData> keepData(nodeData);
    plat::Ref<KXCardGroup> keepGroup(group);
    // Gives up ownership only where the controller has it, so data that belongs to an object keeps
    // its owner.
    if (nodeData->owner() == this) setOwnerForNodeData(nullptr, nodeData);
    group->removeData(nodeData);
    registerInverse([this, keepData, keepGroup] { addNodeDataToCardGroup(keepData.get(), keepGroup.get()); });
}

void KXCardGroupController::shareUnitsOfNodeWithCardGroup(KXNode* node, KXCardGroup* group)
{
    if (!node || !group) return;
    // The group refers to the node's own units and the node keeps them. Units that do not support
    // sharing stay private to the node.
    for (const std::string& role : node->unitRoleEnumerator())
        if (KXNodeUnit* unit = node->unitForRole(role); unit && unit->supportsSharingBetweenGroupObjects())
            group->addNodeUnitForRole(unit, role);
    plat::Ref<KXNode> keepNode(node);
    plat::Ref<KXCardGroup> keepGroup(group);
    registerInverse([this, keepNode, keepGroup] { unshareUnitsOfNodeWithCardGroup(keepNode.get(), keepGroup.get()); });
}

void KXCardGroupController::unshareUnitsOfNodeWithCardGroup(KXNode* node, KXCardGroup* group)
{
    if (!node || !group) return;
    // Goes through all units of the node, since removing one the group does not have changes
    // nothing. The units stay on the node; the group merely forgets them.
    for (const auto& unit : node->unitEnumerator()) group->removeNodeUnit(unit.get());
    plat::Ref<KXNode> keepNode(node);
    plat::Ref<KXCardGroup> keepGroup(group);
    registerInverse([this, keepNode, keepGroup] { shareUnitsOfNodeWithCardGroup(keepNode.get(), keepGroup.get()); });
}

// Passes the source's own units, not copies, under the same roles, so both nodes work with the
// same ones. It registers no inverse itself.
void KXCardGroupController::injectNodeUnitsFromTo(KXNode* source, KXNode* target)
{
    if (!source || !target) return;
    for (const std::string& role : source->unitRoleEnumerator())
        if (KXNodeUnit* unit = source->unitForRole(role); unit && unit->supportsSharingBetweenGroupObjects())
            target->injectUnitForRole(unit, role);
}

// Gives the node units of its own when it leaves a group. All roles are covered, including units
// that do not support sharing. A unit that cannot be copied stays in place.
void KXCardGroupController::copyUnitsOfNode(KXNode* node)
{
    if (!node) return;
    for (const std::string& role : node->unitRoleEnumerator()) {
        KXNodeUnit* unit = node->unitForRole(role);
        plat::Ref<KXNodeUnit> copy = unit ? plat::objectCast<KXNodeUnit>(unit->copyObject().get()) : nullptr;
        if (!copy) continue;
        // A copy keeps its original's UID, and a unit whose UID the groups know is stored by
        // reference only: the node's own copy needs a UID of its own, or it would be read back
        // as the group's unit.
        copy->setUID(KXUID::UID().get());
        node->injectUnitForRole(copy.get(), role);
    }
}

void KXCardGroupController::shareActionsOfActorWithActor(KXUserObjectActor* source, KXUserObjectActor* target)
{
    // Does nothing unless both actors exist, so a card without an actor can be passed without a
    // test.
    if (source && target) target->setQuorActionsOf(source);
}

void KXCardGroupController::unshareActionsOfActorWithActors(
    KXUserObjectActor* actor, const std::vector<plat::Ref<KXUserObjectActor>>&)
{
    // The actions stay with the other actors, which hold the same action objects already.
    if (actor) actor->setQuorActionsOf(nullptr);
}

void KXCardGroupController::postProcessObjectCreatedFrom(KXNode* object, KXNode* source)
{
    // Only card objects have this step; other nodes pass through unchanged.
    auto* made = plat::objectCast<KXConcreteCardObject>(object);
    if (made) made->postProcessAfterCreationFromGroupObject(plat::objectCast<KXConcreteCardObject>(source));
}

KXNode::NodeArray KXCardGroupController::groupObjectsOfCard(KXCard* card)
{
    // Direct children alone are considered, in child order. The result is a list of its own, so
    // callers may remove children from the card while going through it; the card itself must not
    // be null.
    KXNode::NodeArray objects;
    for (const auto& child : card->quorChildren())
        if (isGroupObject(child.get())) objects.push_back(child);
    return objects;
}

plat::Ref<KXNode> KXCardGroupController::makeInstanceOfGroupObject(KXNode* source)
{
    // Makes a node of the same class as the source, which can fail; callers test for the empty
    // result.
    plat::Ref<KXNode> made = plat::objectCast<KXNode>(source->isa().make());
    if (!made) return {};
    // The instance gets no data of its own, just this controller as provider and the source's
    // shared UID. The source's data must therefore be in a group already, or the instance would
    // have nothing to find.
    made->initWithExplicitNodeDataProviderSharedNodeDataUID(this, source->sharedNodeDataUID());
    // The shared units are injected before the final step, so the instance has them when it is
    // adjusted to its source.
    injectNodeUnitsFromTo(source, made.get());
    postProcessObjectCreatedFrom(made.get(), source);
    return made;
}
