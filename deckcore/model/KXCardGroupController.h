// The card groups of a stack: the controller finds shared node data and units in the groups
// (it is the node-data provider of the stack's tree and the owner of the shared data), answers
// which cards and objects belong to a group, and changes groups through building blocks that
// each register their own inverse, so that undo and redo replay the same blocks.
//
// The user's commands (making a card a group card or a plain card again, making an object a
// group object or a plain object again, removing a group object from every card, removing group
// cards) are composed of those blocks and named once for undo (KXCardGroupController+Commands.cpp).
//
// The groups themselves and the undo manager are the owner's (the stack); the owner is not
// retained.
#pragma once

#include "deckcore/model/KXCardGroup.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/UndoManager.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class KXUserObjectActor;
class KXCard;
class KXCardGroupController;
class KXConcreteCardObject;

// What the controller asks of the stack.
class KXCardGroupControllerOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXCardGroupControllerOwner() = default;
    virtual plat::UndoManager* undoManagerForCardGroupController(KXCardGroupController* controller) = 0;
    virtual std::vector<plat::Ref<KXCardGroup>>& groupsForCardGroupController(KXCardGroupController* controller) = 0;
    virtual KXNode::NodeArray cardsForCardGroupController(KXCardGroupController* controller) = 0;
    // Inserts the n-th card at the n-th index, one after the other (indexes in ascending order);
    // an index beyond the cards is skipped.
    virtual void cardGroupControllerAddCardsAtIndexes(
        KXCardGroupController* controller, const KXNode::NodeArray& cards, const std::vector<size_t>& indexes)
        = 0;
    virtual void cardGroupControllerRemoveCardsAtIndexes(
        KXCardGroupController* controller, const std::vector<size_t>& indexes)
        = 0;
};

class KXCardGroupController : public plat::Object,
                              public KXNodeDataProvider,
                              public KXNodeDataOwner,
                              public KXCardGroupObjectsController {
    QUOR_OBJECT(KXCardGroupController, plat::Object)
public:
    KXCardGroupController() = default;

    // Adopts KXCardGroupControllerOwner; not retained.
    plat::Object* owner() const { return owner_; }
    void setOwner(plat::Object* owner) { owner_ = owner; }

    // MARK: Look-ups

    // The owner's groups (empty without an owner) and undo manager.
    std::vector<plat::Ref<KXCardGroup>> groups();
    plat::UndoManager* undoManager();
    std::vector<plat::Ref<KXCard>> cards();

    KXCardGroup* cardGroupWithUID(const KXUID* uid);
    // The first answer of the groups, in order.
    KXNodeData* nodeDataWithUID(const KXUID* uid) override;
    KXNodeUnit* nodeUnitWithUID(const KXUID* uid) override;
    // The group objects that use the node data: on each card of the first group that holds it,
    // in card order, the first group object with that shared UID (at most one per card); empty
    // when no group holds it, whatever the cards carry.
    KXNode::NodeArray objectsWithNodeDataUID(const KXUID* uid) override;
    KXNode* anyOwningObjectForNodeData(const KXNodeData* nodeData) override;

    size_t cardCountInGroup(const KXCardGroup* group);
    KXCard* anyCardWithSameGroupForCard(const KXCardGroup* group, const KXCard* card);
    // None (not an empty list) when no card carries the UID, respectively no such card has an
    // actor.
    std::optional<std::vector<plat::Ref<KXCard>>> allCardsForGroupUID(const KXUID* uid);
    std::optional<std::vector<plat::Ref<KXUserObjectActor>>> allActorsForGroupUID(const KXUID* uid);
    std::set<std::string> allGroupedObjectsUIDs();

    void setCardGroupCursorForCard(KXCursor* cursor, KXCard* card);
    KXCursor* cardGroupCursorForCard(KXCard* card);

    std::map<std::string, std::string>& oldUIDsToNewUIDsMap() { return oldToNewUIDs_; }
    const std::vector<plat::Ref<KXNodeData>>& ownedNodeDataArray() const { return ownedNodeData_; }
    // The owner becomes the node data's owner; the controller keeps the data it owns in a list.
    void setOwnerForNodeData(plat::Object* owner, KXNodeData* nodeData);

    // MARK: Building blocks (each registers its inverse)

    void addGroup(KXCardGroup* group);
    void removeGroup(KXCardGroup* group);
    void setCardGroupUIDForCard(KXUID* uid, KXCard* card);
    void addCardToGroup(KXCard* card, KXCardGroup* group);
    void removeCardFromGroup(KXCard* card, KXCardGroup* group);
    void addCardsAtIndexes(const std::vector<plat::Ref<KXCard>>& cards, const std::vector<size_t>& indexes);
    void removeCardsAtIndexes(const std::vector<plat::Ref<KXCard>>& cards, const std::vector<size_t>& indexes);
    void setGroupObjectFlagForObject(bool flag, KXConcreteCardObject* object);
    void moveDataToGroupFromObject(KXNode* object, KXCardGroup* group);
    void moveDataFromGroupToObject(KXNode* object, KXCardGroup* group);
    void makeObjectUseSharedData(KXNode* object, KXNodeData* nodeData);
    void makeObjectUseLocalData(KXNode* object, KXNodeData* nodeData);
    void addGroupObjectToCardAtIndex(KXNode* object, KXCard* card, size_t index);
    void removeGroupObjectFromCard(KXNode* object, KXCard* card);
    void addNodeDataToCardGroup(KXNodeData* nodeData, KXCardGroup* group);
    void removeNodeDataFromCardGroup(KXNodeData* nodeData, KXCardGroup* group);
    void shareUnitsOfNodeWithCardGroup(KXNode* node, KXCardGroup* group);
    void unshareUnitsOfNodeWithCardGroup(KXNode* node, KXCardGroup* group);

    // Blocks without an inverse of their own (the node and actor operations they call are
    // undoable).
    void injectNodeUnitsFromTo(KXNode* source, KXNode* target);
    void copyUnitsOfNode(KXNode* node);
    void shareActionsOfActorWithActor(KXUserObjectActor* source, KXUserObjectActor* target);
    void unshareActionsOfActorWithActors(
        KXUserObjectActor* actor, const std::vector<plat::Ref<KXUserObjectActor>>& others);
    void postProcessObjectCreatedFrom(KXNode* object, KXNode* source);

    // MARK: Commands (KXCardGroupController+Commands.cpp), each one undoable step

    // "Make Group Card": the card founds a group when it has none, and a new card of the group
    // follows it.
    void makeNewGroupCard(KXCard* card);
    // "Make Group Card": the card joins the group of that UID, taking its group objects from
    // another card of it; with no such group, or no other card carrying it, the card founds the
    // group anew from its own group objects.
    void makeGroupCardGroupUID(KXCard* card, KXUID* groupUID);
    // "Make Non-Group Card": a group never keeps a single card.
    void makeNonGroupCard(KXCard* card);
    void addGroupCardAfterCard(KXCard* card);
    void addGroupCardWithGroupObjectsAfterCard(KXCard* newCard, const KXNode::NodeArray& objects, KXCard* card);
    void removeGroupCardWithGroupObjectsAfterCard(KXCard* newCard, const KXNode::NodeArray& objects, KXCard* card);
    // KXCardGroupObjectsController: "Make Group Object", "Make Non-Group Object", "Remove Item".
    void makeGroupObject(plat::Object* object) override;
    void makeNonGroupObject(plat::Object* object) override;
    void removeGroupObject(plat::Object* object) override;
    void removeGroupCard(KXCard* card);
    void removeGroupCards(const std::vector<plat::Ref<KXCard>>& cards);

protected:
    ~KXCardGroupController() override;

private:
    KXCardGroupControllerOwner* ownerInterface() const;
    // Registers `inverse` with the owner's undo manager (nothing while registration is off).
    void registerInverse(std::function<void()> inverse);
    // The card's group objects, in child order.
    static KXNode::NodeArray groupObjectsOfCard(KXCard* card);
    // A new object of the class of `source` using its shared node data and units.
    plat::Ref<KXNode> makeInstanceOfGroupObject(KXNode* source);

    plat::Object* owner_ = nullptr; // not retained
    std::map<std::string, std::string> oldToNewUIDs_;
    std::vector<plat::Ref<KXNodeData>> ownedNodeData_;
};
