// The user's commands on card groups, each composed of the controller's building blocks (which
// register their own inverses) and named once for undo.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"

#include <algorithm>

namespace {

// Compares by identity. The commands use the result as the owner's index, so the list must be in
// the owner's order.
size_t indexOfCard(const std::vector<plat::Ref<KXCard>>& cards, const KXCard* card)
{
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i].get() == card) return i;
    return KXNotFound;
}

// Names the command's undo step before anything changes (so that undoing and redoing name it
// again) and once more at the end: the blocks' own node and actor operations name their steps
// as they go.
class CommandName {
public:
    // The undo manager may be null, as it is when the controller has no owner. The localized name
    // is kept so that the destructor can set the same text again.
    CommandName(plat::UndoManager* undo, const char* key)
        : undo_(undo)
        , name_(KXLocalizedUndoActionName(key))
    {
        setMultipleActionsName(undo_, name_);
    }
    // Runs when the command's scope ends, early returns included, and so after the building blocks
    // have set their names. It stays silent while registration is off, since no step is being
    // recorded then.
    ~CommandName()
    {
        if (undo_ && undo_->isUndoRegistrationEnabled()) undo_->setActionName(name_);
    }
    // A copy would set the name a second time from its own destructor.
    CommandName(const CommandName&) = delete;
    CommandName& operator=(const CommandName&) = delete;

private:
    plat::UndoManager* undo_;
    std::string name_;
};

} // namespace

// MARK: Group cards

void KXCardGroupController::makeNewGroupCard(KXCard* card)
{
    // Founds a group if the card has none, then in either case adds one more card behind it. For a
    // card that is already in a group the founding part is skipped and the group simply grows by
    // one.
    if (!card) return;
    plat::Ref<KXCard> keep(card);
    CommandName name(undoManager(), "Make Group Card");
    if (!card->cardGroupUID()) {
        card->notifyWillChangeCardGroupAttribute();
        auto group = plat::make<KXCardGroup>();
        // The group is registered with the owner before data moves into it, because the controller
        // finds shared data by UID through the owner's groups. Moved data would otherwise be out
        // of reach for the objects.
        addGroup(group.get());
        setCardGroupUIDForCard(group->groupUID(), card);
        shareUnitsOfNodeWithCardGroup(card, group.get());
        for (const auto& object : groupObjectsOfCard(card)) {
            moveDataToGroupFromObject(object.get(), group.get());
            shareUnitsOfNodeWithCardGroup(object.get(), group.get());
        }
        card->notifyDidChangeCardGroupAttribute();
    }
    // Must follow the founding: the new card takes over this card's group UID, and its objects are
    // built from shared data UIDs that exist only once the data has moved to the group.
    addGroupCardAfterCard(card);
    setCardGroupCursorForCard(card->quorCursor(), card);
}

void KXCardGroupController::addGroupCardAfterCard(KXCard* card)
{
    // The user's default card is preferred; a plain new one stands in when there is none.
    plat::Ref<KXCard> made = KXUserObject::defaultObject<KXCard>();
    if (!made) made = KXNode::node<KXCard>();
    KXNode::NodeArray objects;
    // The instances are new nodes on the same shared data, made in child order. One that cannot be
    // made is left out and the others still follow.
    for (const auto& object : groupObjectsOfCard(card))
        if (plat::Ref<KXNode> instance = makeInstanceOfGroupObject(object.get())) objects.push_back(instance);
    addGroupCardWithGroupObjectsAfterCard(made.get(), objects, card);
}

void KXCardGroupController::addGroupCardWithGroupObjectsAfterCard(
    KXCard* newCard, const KXNode::NodeArray& objects, KXCard* card)
{
    // Also serves as the redo of its counterpart below. The inverse holds the card and the
    // objects, so a redo puts the same instances back instead of making new ones.
    KXCardGroupControllerOwner* owner = ownerInterface();
    if (!owner || !newCard || !card) return;
    plat::Ref<KXCard> keepNew(newCard);
    plat::Ref<KXCard> keepCard(card);
    {
        // The steps up to the matching enable would otherwise record undo steps of their own,
        // beside the single inverse registered at the end.
        plat::UndoManager* undo = undoManager();
        if (undo) undo->disableUndoRegistration();
        // A default card can bring children of its own; the new card starts empty and receives
        // just the given objects.
        newCard->setChildren(KXNode::NodeArray());
        const size_t index = indexOfCard(cards(), card);
        // Units and group UID are in place before the owner gets the card, so it is already a
        // member of the group when it is inserted. A card at index 2 gets the new one at index 3.
        injectNodeUnitsFromTo(card, newCard);
        newCard->setCardGroupUID(card->cardGroupUID());
        // The editor's selection follows to the new card once there is an editor to ask.
        if (index != KXNotFound) owner->cardGroupControllerAddCardsAtIndexes(this, { keepNew }, { index + 1 });
        for (const auto& object : objects) newCard->addQuorChild(object.get());
        shareActionsOfActorWithActor(card->userObjectActor(), newCard->userObjectActor());
        if (undo) undo->enableUndoRegistration();
    }
    // Has to come after registration is back on, because registerInverse drops the inverse while
    // it is off.
    registerInverse([this, keepNew, objects, keepCard] {
        removeGroupCardWithGroupObjectsAfterCard(keepNew.get(), objects, keepCard.get());
    });
}

// Undoes the method above step for step. The card after which the new one was inserted plays no
// part in the removal; it is carried along for the inverse, which needs it to find the place
// again.
void KXCardGroupController::removeGroupCardWithGroupObjectsAfterCard(
    KXCard* newCard, const KXNode::NodeArray& objects, KXCard* card)
{
    KXCardGroupControllerOwner* owner = ownerInterface();
    if (!owner || !newCard) return;
    plat::Ref<KXCard> keepNew(newCard);
    plat::Ref<KXCard> keepCard(card);
    {
        plat::UndoManager* undo = undoManager();
        if (undo) undo->disableUndoRegistration();
        newCard->setCardGroupUID(nullptr);
        // The card's own place rather than "after the card": the same card while nothing moved
        // them apart, and never another card when something did.
        const size_t index = indexOfCard(cards(), newCard);
        if (index != KXNotFound) owner->cardGroupControllerRemoveCardsAtIndexes(this, { index });
        // Detaches the group objects from the removed card, so that the inverse can add the same
        // instances to it again.
        newCard->removeQuorAllChildren();
        if (undo) undo->enableUndoRegistration();
    }
    registerInverse([this, keepNew, objects, keepCard] {
        addGroupCardWithGroupObjectsAfterCard(keepNew.get(), objects, keepCard.get());
    });
}

void KXCardGroupController::makeGroupCardGroupUID(KXCard* card, KXUID* groupUID)
{
    if (!card || !groupUID) return;
    plat::Ref<KXCard> keep(card);
    // The caller's UID may belong to the old group record that removeGroup drops below, so a
    // reference keeps it valid until it has been used.
    plat::Ref<KXUID> keepUID(groupUID);
    CommandName name(undoManager(), "Make Group Card");
    card->notifyWillChangeCardGroupAttribute();
    plat::Ref<KXCardGroup> group = cardGroupWithUID(groupUID);
    // The card itself is excluded. If it is the sole carrier of the UID, no other is found and the
    // group is founded anew in the second branch.
    KXCard* other = group ? anyCardWithSameGroupForCard(group.get(), card) : nullptr;
    if (other) {
        plat::Ref<KXCard> keepOther(other);
        injectNodeUnitsFromTo(other, card);
        // Text views keep the text they had here once text objects exist; every other attribute
        // comes from the group.
        for (const auto& object : groupObjectsOfCard(card)) card->removeQuorChildren({ object });
        // The card's former group objects are gone by now. The new instances come in the order of
        // the other card and use the group's data; what the old objects held locally is not merged
        // into it.
        for (const auto& object : groupObjectsOfCard(other))
            if (plat::Ref<KXNode> instance = makeInstanceOfGroupObject(object.get()))
                card->addQuorChild(instance.get());
        shareActionsOfActorWithActor(other->userObjectActor(), card->userObjectActor());
    } else {
        // No other card carries the group (its cards were cut and are being pasted back): the
        // card founds it anew from its own group objects. A record left from before holds data
        // nobody uses any more and gives way to a new one under the same UID.
        if (group) removeGroup(group.get());
        // The constructor gives the group a UID of its own. It is replaced before the group is
        // registered, so that look-ups find it under the UID the cards carry.
        group = plat::make<KXCardGroup>();
        group->setGroupUID(groupUID);
        addGroup(group.get());
        shareUnitsOfNodeWithCardGroup(card, group.get());
        for (const auto& object : groupObjectsOfCard(card)) {
            moveDataToGroupFromObject(object.get(), group.get());
            shareUnitsOfNodeWithCardGroup(object.get(), group.get());
        }
    }
    // Both branches meet here: the card gets the UID last, when the group's data and units are
    // ready, and the inverse for it is registered.
    addCardToGroup(card, group.get());
    card->notifyDidChangeCardGroupAttribute();
}

// Takes the card out and dissolves the group if a single card would remain. With cards A and B,
// the call for A counts 2 and gives A local copies; B is then alone, so the method calls itself
// for B, counts 1, moves the group's data to B and removes the group.
void KXCardGroupController::makeNonGroupCard(KXCard* card)
{
    if (!card || !card->cardGroupUID()) return;
    plat::Ref<KXCard> keep(card);
    // The card's own UID is cleared further down, but this one is still needed afterwards to find
    // the cards that remain.
    plat::Ref<KXUID> uid = card->cardGroupUID();
    plat::Ref<KXCardGroup> group = cardGroupWithUID(uid.get());
    CommandName name(undoManager(), "Make Non-Group Card");
    card->notifyWillChangeCardGroupAttribute();
    // The count includes this card, so it must be taken before the card leaves the group.
    const size_t count = group ? cardCountInGroup(group.get()) : 0;
    for (const auto& object : groupObjectsOfCard(card)) {
        // The last card takes over the group's data itself. While others still use that data, this
        // card gets a local copy and the group's stays untouched.
        if (count < 2) {
            moveDataFromGroupToObject(object.get(), group.get());
        } else if (KXNodeData* shared = object->nodeData()) {
            makeObjectUseLocalData(object.get(), shared->localCopy().get());
        }
        copyUnitsOfNode(object.get());
    }
    // The last card keeps the units it has, since no other card of the group uses them any more.
    if (count > 1) copyUnitsOfNode(card);
    KXUserObjectActor* actor = card->userObjectActor();
    // Collected while the card still carries its group UID, which the next step clears.
    std::vector<plat::Ref<KXUserObjectActor>> others = card->otherActorsFromGroup(actor);
    removeCardFromGroup(card, group.get());
    auto remaining = allCardsForGroupUID(uid.get());
    // Actions are detached only while other cards keep them; the last card of a group retains its
    // own.
    if (remaining) unshareActionsOfActorWithActors(actor, others);
    card->notifyDidChangeCardGroupAttribute();
    // With no card left, the group record goes too. With one left, the nested call ends in this
    // branch and removes it, so the nesting goes one level deep.
    if (!remaining) {
        if (group) removeGroup(group.get());
    } else if (remaining->size() == 1) {
        // A group never keeps a single card.
        makeNonGroupCard(remaining->front().get());
    }
}

void KXCardGroupController::removeGroupCard(KXCard* card)
{
    if (card) removeGroupCards({ plat::Ref<KXCard>(card) });
}

void KXCardGroupController::removeGroupCards(const std::vector<plat::Ref<KXCard>>& cardsToRemove)
{
    // Positions are read from one snapshot taken before anything is removed, as the owner expects
    // indexes into the unchanged list.
    const std::vector<plat::Ref<KXCard>> all = cards();
    std::vector<std::pair<size_t, plat::Ref<KXCard>>> found;
    std::vector<plat::Ref<KXUID>> uids;
    for (const auto& card : cardsToRemove) {
        // A card that is not in the stack is skipped entirely and keeps its group UID.
        const size_t index = indexOfCard(all, card.get());
        if (index == KXNotFound) continue;
        found.emplace_back(index, card);
        plat::Ref<KXUID> uid = card->cardGroupUID();
        // Two removed cards of the same group give one entry, so the group is looked at once in
        // the final loop.
        if (uid && std::none_of(uids.begin(), uids.end(), [&](const auto& u) { return KXSameUID(u.get(), uid.get()); }))
            uids.push_back(uid);
        KXUserObjectActor* actor = card->userObjectActor();
        std::vector<plat::Ref<KXUserObjectActor>> others = card->otherActorsFromGroup(actor);
        // Clears the UID with an inverse, so that undoing returns the card to its group. The UID
        // noted above lets the final loop find the group's other cards.
        setCardGroupUIDForCard(nullptr, card.get());
        unshareActionsOfActorWithActors(actor, others);
    }
    // Ascending, each card with its own index, as the owner pairs them.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> indexes;
    std::vector<plat::Ref<KXCard>> removed;
    // Cards given at positions 4 and 1 are sorted by now and come out as indexes 1 and 4, with the
    // cards in the same order.
    for (const auto& [index, card] : found) {
        indexes.push_back(index);
        removed.push_back(card);
    }
    if (!removed.empty()) removeCardsAtIndexes(removed, indexes);
    // Runs after the removal, so the cards counted are those that stay. One survivor becomes a
    // plain card; where none is left, the group record remains and makeGroupCardGroupUID replaces
    // it if the UID comes back.
    for (const auto& uid : uids)
        if (auto remaining = allCardsForGroupUID(uid.get()); remaining && remaining->size() == 1)
            makeNonGroupCard(remaining->front().get());
}

// MARK: Group objects

void KXCardGroupController::makeGroupObject(plat::Object* target)
{
    auto* object = plat::objectCast<KXConcreteCardObject>(target);
    if (!object) return;
    plat::Ref<KXConcreteCardObject> keep(object);
    CommandName name(undoManager(), "Make Group Object");
    // Set before the data moves, because the other instances read the flag from that same data and
    // are recognized as group objects by it.
    setGroupObjectFlagForObject(true, object);
    auto* card = plat::objectCast<KXCard>(object->quorParent());
    KXCardGroup* group = card ? cardGroupWithUID(card->cardGroupUID()) : nullptr;
    // Without a group the flag waits: the object's data moves when the card becomes a group card.
    if (!group) return;
    plat::Ref<KXCardGroup> keepGroup(group);
    moveDataToGroupFromObject(object, group);
    shareUnitsOfNodeWithCardGroup(object, group);
    // The data of the following group object serves as a position mark, since all instances of
    // that object share it across the cards.
    KXNode* next = object->nextGroupNode();
    KXNodeData* nextData = next ? next->nodeData() : nullptr;
    // Taken once, after data and units have moved to the group, and reused for every other card of
    // the group.
    const plat::Value stored
        = object->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    for (const auto& other : cards()) {
        if (other.get() == card || !KXSameUID(other->cardGroupUID(), group->groupUID())) continue;
        plat::Ref<KXNode> copy
            = KXNode::nodeWithDictionaryExplicitNodeDataProvider(object->isa(), stored, object->nodeDataProvider());
        if (!copy) continue;
        postProcessObjectCreatedFrom(copy.get(), object);
        // Before the next group object, as on this card; at the end of a card that lacks it.
        size_t index = other->quorCount();
        // If the other card has five children and the following group object is at index 2, the
        // copy goes to 2 and pushes that object to 3. Without such an object the index stays 5 and
        // the copy goes last.
        if (KXNode* before = nextData ? other->childNodeWithNodeData(nextData) : nullptr) {
            const size_t found = other->indexOfQuorChild(before);
            if (found != KXNotFound) index = found;
        }
        addGroupObjectToCardAtIndex(copy.get(), other.get(), index);
    }
}

void KXCardGroupController::makeNonGroupObject(plat::Object* target)
{
    auto* object = plat::objectCast<KXConcreteCardObject>(target);
    if (!object) return;
    plat::Ref<KXConcreteCardObject> keep(object);
    CommandName name(undoManager(), "Make Non-Group Object");
    auto* card = plat::objectCast<KXCard>(object->quorParent());
    KXCardGroup* group = card ? cardGroupWithUID(card->cardGroupUID()) : nullptr;
    if (group) {
        plat::Ref<KXCardGroup> keepGroup(group);
        // Read before the data moves back, as that step clears the object's shared UID and the
        // other instances could no longer be matched.
        plat::Ref<KXUID> shared = object->sharedNodeDataUID();
        for (const auto& other : cards()) {
            if (other.get() == card || !KXSameUID(other->cardGroupUID(), group->groupUID())) continue;
            for (const auto& child : groupObjectsOfCard(other.get()))
                if (KXSameUID(child->sharedNodeDataUID(), shared.get())) {
                    removeGroupObjectFromCard(child.get(), other.get());
                    break;
                }
        }
        // The other instances have left their cards by now. They could not find this data any more
        // once it is out of the group.
        moveDataFromGroupToObject(object, group);
        unshareUnitsOfNodeWithCardGroup(object, group);
    }
    // The flag goes last: it sits in the shared data, and groupObjectsOfCard would no longer find
    // the instances on the other cards if it were cleared first.
    setGroupObjectFlagForObject(false, object);
}

void KXCardGroupController::removeGroupObject(plat::Object* target)
{
    auto* object = plat::objectCast<KXConcreteCardObject>(target);
    if (!object) return;
    plat::Ref<KXConcreteCardObject> keep(object);
    CommandName name(undoManager(), "Remove Item");
    // Data and card are held by reference, because the steps below detach the object from its card
    // and drop the data from the group.
    plat::Ref<KXNodeData> data = object->nodeData();
    plat::Ref<KXCard> card = plat::objectCast<KXCard>(object->quorParent());
    KXCardGroup* group = card ? cardGroupWithUID(card->cardGroupUID()) : nullptr;
    // The object is normally among the sharers itself. The result is a separate list, so taking
    // children off the cards does not disturb the loop.
    if (data)
        for (const auto& sharer : objectsWithNodeDataUID(data->nodeDataUID()))
            if (auto* holder = plat::objectCast<KXCard>(sharer->quorParent()))
                removeGroupObjectFromCard(sharer.get(), holder);
    // Data that no group holds finds no sharers: the object still leaves its own card.
    if (card && object->quorParent() == card.get()) removeGroupObjectFromCard(object, card.get());
    // The group gives up the data after the instances are gone, since objectsWithNodeDataUID
    // starts from the group that holds it and would find nothing otherwise.
    if (group && data) {
        plat::Ref<KXCardGroup> keepGroup(group);
        removeNodeDataFromCardGroup(data.get(), group);
        unshareUnitsOfNodeWithCardGroup(object, group);
    }
}
