// What every kind of object on a card shares: the placement flags the player honours (drag,
// resize, rotate, click), visibility in the editor and the player, locking, the per-object
// effect, autoplay on arriving at the card, group objects (one object shown on every card of a
// card group, sharing its node data), the drop-off object it is linked to, local copies, and
// two animation flags. The flags and the effect live in the node data
// (KXConcreteCardObjectData); the autoplay event and the animation flags in the object.
//
// The user's setters are undoable under a name from the "UndoManager" table and announced
// will-then-did; kinds withdraw capabilities (`canBeDraggable`...) by overriding them. A change
// of a group object is announced first on the other objects that share its node data, then on
// the object itself.
//
// Linked objects: an object may name another object on its card as its drop-off target; removal
// and making a group object take that object along. A chain of such links may lead back to an
// object already met (an object linked to itself, two objects linked to each other): every
// object of the chain is visited once.
#pragma once

#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCardObject.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObjectData.h"

#include <set>

class KXConcreteCardObject : public KXCardObject, public KXMutableCardObjectAttributes {
    QUOR_OBJECT(KXConcreteCardObject, KXCardObject)
public:
    KXConcreteCardObject() = default;

    const plat::Class& nodeDataClass() const override { return KXConcreteCardObjectData::classObject(); }
    KXConcreteCardObjectData* cardObjectData() { return plat::objectCast<KXConcreteCardObjectData>(nodeData()); }

    // MARK: Capabilities (all granted here)

    virtual bool canBeGrouped() { return true; }
    bool canBeResizable() override { return true; }
    bool canBeRotatable() override { return true; }
    bool canBeDraggable() override { return true; }
    bool canBeHidden() override { return true; }
    bool canBeFlatten() override { return true; }
    bool canSendActionsOnDrop() override { return true; }

    // MARK: Flags

    // NO whenever the capability is withdrawn, whatever is stored.
    bool isResizable() override;
    bool isRotatable() override;
    bool isDraggable() override;
    bool isHidden() override;
    bool isHiddenInPlayer() override;
    bool isVisibleInEditor() override;
    bool isLocked() override;
    bool isNoClick() override;
    bool isDropOffOnly() override;
    bool isGroupObject() override;
    bool isQuorIgnoredInLayoutGuiding();
    bool isQuorInfluencingLayout() { return !isQuorIgnoredInLayoutGuiding(); }

    void setResizable(bool flag) override;
    void setRotatable(bool flag) override;
    void setDraggable(bool flag) override;
    // In an undo group of its own.
    void setHidden(bool flag) override;
    // The player's hiding (show and hide actions): announced, not undoable.
    void setHiddenInPlayer(bool flag) override;
    void setIsVisibleInEditor(bool flag) override;
    void setLocked(bool flag) override;
    // Turning drop-off only on turns no-click off first (undoable on its own), inside the
    // drop-off change's announcements.
    void setDropOffOnly(bool flag) override;
    void setNoClick(bool flag) override;
    void setQuorIgnoredInLayoutGuiding(bool flag);
    // The geometry layout guides take the object by: its bounding rectangle and transform, the
    // zero rectangle and the identity without geometry.
    plat::Rect quorLayoutInfluencingBoundingRect();
    plat::AffineTransform quorLayoutInfluencingTransform();
    // Hit testing is set up again (the stack asks when its card-objects visibility changes).
    void notifyDidChangeUserObjectHitTesterAttribute();

    // MARK: Hit testers and the interactive item (a new autoreleased instance per call)

    // A visual-bounds tester of the object's KXVisualization.
    virtual plat::Object* queryDefaultHitTester();
    // The player's: the default one here.
    virtual plat::Object* queryInteractiveHitTester() { return queryDefaultHitTester(); }
    // A visual-bounds tester of the object's KXEditorVisualization.
    virtual plat::Object* queryEditorHitTester();
    // The item through which the player's clicks reach the object: a plain interactive item
    // here; kinds that handle clicks their own way answer their own.
    virtual plat::Object* queryInteractivePlayerItem();
    // One per object kind: none here; each kind answers its own with its default tester.
    virtual plat::Object* queryVectorGraphicObjectHitTester() { return nullptr; }
    virtual plat::Object* queryTextObjectHitTester() { return nullptr; }
    virtual plat::Object* queryButtonObjectHitTester() { return nullptr; }
    virtual plat::Object* queryEffectObjectHitTester() { return nullptr; }
    virtual plat::Object* queryMovieObjectHitTester() { return nullptr; }
    virtual plat::Object* queryImageObjectHitTester() { return nullptr; }
    virtual plat::Object* queryTextViewObjectHitTester() { return nullptr; }
    virtual plat::Object* queryCameraObjectHitTester() { return nullptr; }
    virtual plat::Object* queryWebObjectHitTester() { return nullptr; }
    virtual plat::Object* queryImageWellObjectHitTester() { return nullptr; }
    virtual plat::Object* queryGroupBoxObjectHitTester() { return nullptr; }
    // No kind owns it.
    plat::Object* queryVectorBrushHitTester() { return nullptr; }

    // MARK: Effect per object

    bool supportsEffectPerObject() override;
    bool hasEffectPerObject() override { return effectPerObject() != nullptr; }
    KXEffect* effectPerObject() override;
    std::optional<plat::Dictionary> effectSettings();
    std::string quorEffectName();
    // Undoable "Change Object Effect", announced as a geometry, effect-visual and effect-name
    // change.
    virtual void setQuorEffectNameSettings(const std::string& name, std::optional<plat::Dictionary> settings);
    // The hit-testing interfaces: the interactive and editor ones from their queries, each kind's
    // from its kind query (none when the object is not of that kind), new at every query
    // (canvas/KXConcreteCardObject+HitTesting.cpp).
    // While the kind offers effects per object (its class adopts KXEffectPerObjectAttributes) and
    // an effect is set: KXEffectAttributes (no source area: the effect takes the object's own
    // drawing) and the accessing interface of the effect's kind, new at every query
    // (KXConcreteCardObject+Effect.cpp). So the optional-layers visualization puts the object's
    // drawing under an effect layer of its own.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

    // MARK: Autoplay

    // The arrive event until set otherwise.
    const std::string& autoPlayActionEvent() const { return autoPlayActionEvent_; }
    void setAutoPlayActionEvent(const std::string& event) { autoPlayActionEvent_ = event; }
    // The class name of the action that plays the object; none here (playable kinds answer).
    virtual std::string playSelfActionType() { return {}; }
    // Whether the object plays itself on the autoplay event: its card's play-self action for the
    // event plays it. Only playable kinds (adopting KXPlayableObjectAttributes) answer YES.
    bool isAutoplayed();
    // Announced as KXAutoplayAttribute; the action's own changes register the undo.
    void setAutoplayed(bool flag);
    bool isDefaultQuorPlayedOnActionEvent(const std::string& eventType);
    void setDefaultQuorPlayedOnActionEvent(bool flag, const std::string& eventType);
    // A playable object placed on a card (not a temporary one) plays on arriving there; taken
    // off, it no longer does. Loading a stored tree passes neither hook, so the stored state
    // stays.
    void didAddToParent() override;
    void willRemoveFromParent() override;

    // MARK: Group objects

    void makeGroupObject() override;
    void makeNonGroupObject() override;
    void makeGroupObjectIgnoringGroupObjectFlag();
    void notifyWillChangeCardObjectGroupAttribute();
    void notifyDidChangeCardObjectGroupAttribute();
    // Called on each copy the card-group controller makes of a group object.
    virtual void postProcessAfterCreationFromGroupObject(KXConcreteCardObject* source) { }
    // Announces the change on the other objects sharing the node data first.
    void KXNode_postAttributeChangeNotification(KXAttributeNotification* notification) override;
    bool KXNode_mayPostBeyondOwnObservers() override
    {
        return isGroupCardObjectsNotificationPatchForNodeDataEnabled() && sharedNodeDataUID() != nullptr;
    }

    // MARK: Linked objects

    // The object on the card named as drop-off target, or null.
    KXConcreteCardObject* dropOffObject();
    bool hasLinkedObjects() const override;
    plat::Array linkedObjects() const override;
    // The drop-off object first (each object of a chain of links once); a group object of a card
    // group leaves through the group's controller.
    void removeFromQuorParent() override;

    // MARK: Copies

    // A copy that owns a local copy of the node data (so no group member), with its own UID.
    plat::Ref<KXNode> localCopyIncludingNodeUnits(bool includingNodeUnits) override;
    // Copies the drop-off object along (once for each object of the chain); the copies made
    // along go to `copiedLinkedObjects`.
    plat::Ref<KXNode> localCopyIncludingNodeUnitsCopiedLinkedObjects(
        bool includingNodeUnits, plat::Array* copiedLinkedObjects);

    // MARK: Animation flags (the object's own, not undoable)

    bool isAnimatedObject() const { return animatedObject_; }
    void setAnimatedObject(bool flag);
    bool isInteractiveInAnimation() const { return interactiveInAnimation_; }
    void setInteractiveInAnimation(bool flag);

    bool isQuorEqual(KXNode* other) override;

    // MARK: Exchange XML (KXConcreteCardObject+Exchange.cpp)

    // "objImage": an object of a kind that names no element of its own is written as a generic
    // object, its picture standing for it; a kind that names its own element answers
    // `canBeStoredAsXMLElement` itself.
    const char* XMLElementName() const override { return "objImage"; }
    bool isGenericCardObjectForXMLStoring() const;
    bool canBeStoredAsXMLElement() const override { return isGenericCardObjectForXMLStoring(); }
    // The rectangle the written transform places: the untransformed frame here.
    virtual plat::Rect boundsForXMLStoring();
    // "geometry": "size" "%.1f,%.1f" and "affineTransform", the transform from the object's own
    // space (origin at its upper-left corner, y down) to the card's, "%.8f" × 6.
    std::optional<KXXMLElement> XMLGeometryElementRepresentationInContext(plat::Object* context) override;
    // "name", "comment", "behavior" (flags and "opacity").
    void storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // "title"; a generic object also "mediaRef", its owned media or its picture as PNG.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // Size and transform back from "geometry"; a transform of other than six numbers is taken
    // as the identity.
    void importGeometryFromXMLElementRepresentation(const KXXMLElement* geometry, plat::Object* context) override;
    void importSharedPropertiesFromXMLElementRepresentation(
        const KXXMLElement& element, plat::Object* context) override;
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;

    // MARK: Web export (deckcore/actions/KXUserObject+HTML5Export.cpp)

    // The user object's dictionary with the flags, the drag cursor and drop-off snapping, "id",
    // "order", "opacity" and the geometry ("xCoord", "yCoord", "xSize", "ySize" of the unrotated
    // frame on the same centre, "rotationAngle" in degrees; the bounds with shadow for objects
    // exported as a picture).
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The user object's features, then rotating, resizing and (for the electronic book) no-click.
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // Actions of older documents that ran on the mouse-over or drop-off events run on click.
    void postprocessDeprecatedActionEvents();

protected:
    ~KXConcreteCardObject() override = default;
    void initUserObject() override;
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;

    // Registers the inverse and names the step, posts will, stores, posts did.
    void changeUndoably(const char* actionName, const plat::Protocol& attribute, const std::function<void()>& inverse,
        const std::function<void()>& store);

private:
    // Each answers whether the interface is one of its own, with the answer in `answer`.
    bool queryNewHitTestingInterface(const plat::Protocol& interface, plat::Object** answer);
    bool queryNewEffectInterface(const plat::Protocol& interface, plat::Object** answer);
    void removeFromQuorParentVisiting(std::set<const KXNode*>& visited);
    void makeGroupObjectVisiting(std::set<const KXNode*>& visited, bool group);
    plat::Ref<KXNode> localCopyVisiting(
        bool includingNodeUnits, plat::Array* copiedLinkedObjects, std::set<const KXNode*>& visited);

    std::string autoPlayActionEvent_ = kKXArriveActionEventType;
    bool animatedObject_ = false;
    bool interactiveInAnimation_ = false;
};
