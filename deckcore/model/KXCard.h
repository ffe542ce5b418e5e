// One card of a stack: its parent is the stack, its children the objects placed on it. Besides
// what every user object has, a card has a title (the base of its name), a background that
// stands for "unpainted" until someone paints it, a marked flag, a menu-bar setting for
// presentation, the card group it belongs to, the number it had in a stack of the older format
// and a paste counter. It keeps these itself, not in node data: a card's node data is a plain
// KXUserObjectData.
//
// Stored as "Card.kxcard" folders whose children are "kxobject" files; its size lives in its
// size unit and follows the stack's card size, its painted background in its editable-image unit
// ("Editable Background"), which stores the picture as a media item.
#pragma once

#include "deckcore/model/KXAnimationControllerInterface.h"
#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXCardDefaultBackgroundImage.h"
#include "deckcore/model/KXEditableImageNodeUnit.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/model/KXVisualUserObject.h"
#include "deckcore/model/KXWebPageObjectAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class KXAction;
class KXAnimationController;
class KXCardGroupController;
namespace plat {
class Notification;
class PlatformImage;
}

// How a picture imported into the background is placed (see `importBackgroundFromImage`).
enum KXImageScalingOption : uint64_t {
    KXImageScalingFit = 0,
    KXImageScalingReducedFit = 1,
    KXImageScalingFill = 2,
    KXImageScalingStretch = 3,
    KXImageScalingCentre = 4,
    KXImageScalingTile = 5,
    KXImageScalingCentreShrinkingToFit = 6,
};

// The user default holding the eraser colour of the painting tools (an archived colour).
inline constexpr const char* KXToolEraserColorPreferencesKey = "KXToolEraserColor";

class KXCard : public KXVisualUserObject,
               public KXSizeAdditionalAttributes,
               public KXActorOwner,
               public KXBackgroundAttributesContainer,
               public KXImageRectSubattributes,
               public KXAnimationControllerOwner,
               public KXWebPageObjectRegistry,
               public KXGenericSolidColorAttributes {
    QUOR_OBJECT(KXCard, KXVisualUserObject)
public:
    KXCard();

    // MARK: Storage and place in the tree

    // A card read from a copied card tree (the serialized form of its folder of node files, as
    // the pasteboard carries it), with no node-data provider; null for bytes that are not a
    // card tree. The pasteboard is not consulted.
    static plat::Ref<KXCard> cardWithDataPasteboard(std::span<const uint8_t> data, plat::Object* pasteboard = nullptr);

    std::string basename() const override { return "Card"; }
    std::string wrapperExtension() const override { return "kxcard"; }
    std::string childWrapperExtension() const override { return "kxobject"; }
    plat::Dictionary defaultUnitClassNames() const override;
    bool isIntegralSize() const override { return true; }
    bool isItemProxy() const { return false; }

    KXNode* card() override { return this; }
    // The parent when it is a stack; null while the card has none.
    KXNode* stack() override;
    // The card has no name of its own beside its title.
    std::string objectName() override { return {}; }
    void setObjectName(const std::string&) override { }

    // The card's size (its size unit); zero without one.
    plat::Size cardSize();

    // MARK: Visualizations (canvas/KXCard+Visualization.cpp)

    // A new card visualization for the plain, player, editor and palette interfaces (the editor's
    // and the palette's adopt the editor interface).
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

    // MARK: Exchange XML (KXCard+Exchange.cpp)

    const char* XMLElementName() const override { return "card"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    // The card group's UID: the second card of a group writes only a reference to the first.
    KXUID* groupUIDForXMLStoring() override;
    // "geometry" with the card size, "%.0f,%.0f".
    std::optional<KXXMLElement> XMLGeometryElementRepresentationInContext(plat::Object* context) override;
    // "behavior" ("wantsgroup"), "background" (the painted background's media).
    void storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // "cardState", "name", "comment", "title", then each storable, non-temporary object.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    void importGeometryFromXMLElementRepresentation(const KXXMLElement* geometry, plat::Object* context) override;
    // A card read from a group's element is not put into a card group.
    void importSharedPropertiesFromXMLElementRepresentation(
        const KXXMLElement& element, plat::Object* context) override;
    // Objects are made for the children whose element names a card-object class.
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;

    // MARK: Title

    const std::optional<std::string>& title() const { return title_; }
    // Stores without undo or notification; a template-named card takes its name from the title.
    void setTitle(std::optional<std::string> title);
    std::string quorTitle() const { return title_.value_or(std::string()); }
    // The user's setter: the current title changes nothing; else one undoable "Change Title",
    // announced by a did-change of KXCardTitleAttribute only.
    void setQuorTitle(const std::string& title);
    // Makes the title unique among the stack's cards ("Card" -> "Card 2"), as one undoable step;
    // a unique title stays and registers nothing.
    void quorRefreshTitle();
    std::vector<std::string> nameBaseTemplates() override;

    // MARK: Older format, marking, menu bar

    int32_t cardIdOldFileFormat() const { return cardIdOldFileFormat_; }
    void setCardIdOldFileFormat(int32_t id) { cardIdOldFileFormat_ = id; }
    std::string cardIdOldFileFormatAsString() const { return std::to_string(cardIdOldFileFormat_); }
    void setCardIdOldFileFormatAsString(const std::string& text);

    bool isMarkedCard() const { return markedCard_; }
    // Undoable "Set Marked Card", announced will-then-did.
    void setMarkedCard(bool marked);
    // Loading: no undo, no announcement.
    void storeMarkedCard(bool marked) { markedCard_ = marked; }
    bool isMenuBarVisible() const { return menuBarVisible_; }
    void setMenuBarVisible(bool visible) { menuBarVisible_ = visible; }

    // MARK: Background (KXCard+Background.cpp)

    // The solid colour of the background graphics (null for a gradient, a picture or none). A
    // colour well sets nothing on a card; a colour dropped on it becomes its background: the
    // graphics become a colour fill when they are something else, then take the colour (one
    // undoable "Change Filling" each).
    plat::Ref<plat::Color> quorSolidColor() override;
    void setQuorSolidColor(plat::Color*) override { }
    void setQuorDroppedSolidColor(plat::Color* color) override;

    // The unit that holds the painted background (null only when a stored card replaced it by
    // a unit of another kind).
    KXEditableImageNodeUnit* editableBackground();
    // The picture of the background: the placeholder, at the card's size, until something else
    // is put there (painting, importing, flattening, a stored picture). Every picture here
    // adopts BTCGImage.
    plat::Object* backgroundImage();
    // Stores without undo or announcement (loading, tests).
    void setBackgroundImage(plat::Object* image);
    // No objects, no actions and a background nobody painted.
    bool isEmpty();

    // The placeholder of the card's size when the card has no picture.
    void KXCard_setDefaultBackgroundIfNeeded();
    // Keeps the picture at the card's size: the placeholder only takes the size, a painted
    // picture is stretched into a new bitmap of the new size (no change when the bitmap cannot be
    // made). The stack calls it whenever it gives a card a size.
    void KXCard_cardSizeDidChange(plat::Size size);

    // Fills the whole background with the colour, as one edit of the editable image.
    void fillBackgroundWithColor(const plat::Color* color);
    // The same with white for no colour.
    void eraseBackgroundWithColor(const plat::Color* color);
    // Fills with the user's eraser colour ("KXToolEraserColor") unless it is unset or white
    // (red, green and blue nearly 1, whatever the alpha). The document calls it on the first card
    // of a new stack.
    void fillBackgroundWithEraserColorIfNeeded();
    // The eraser colour of the user defaults: nothing when unset; a null colour when the stored
    // bytes hold no colour.
    static std::optional<plat::Ref<plat::Color>> toolEraserColor();

    // Draws the picture into the background, placed by the option (KXImageScalingOption; any
    // other value places nothing), after filling the background with the eraser colour (white
    // when unset) when `erase` says so. One edit of the editable image.
    void importBackgroundFromImageImageScalingOptionEraseBackground(
        plat::PlatformImage* image, uint64_t option, bool erase);
    // The same with the picture at its own size, its lower left corner at `point`.
    void importBackgroundFromImageToPointEraseBackground(plat::PlatformImage* image, plat::Point point, bool erase);
    void KXCard_importBackgroundFromImageToPointImageScalingOptionEraseBackground(
        plat::PlatformImage* image, plat::Point point, uint64_t option, bool erase);
    // Where a picture of `picture` size lands in a background of `background` size: x and y
    // rounded, width and height as computed; the zero rectangle for an unknown option (and for
    // tiling, which covers the background by repetition).
    static plat::Rect importDestinationRect(plat::Size background, plat::Size picture, uint64_t option);

    // The edits of the editable background (KXEditableImageAttributes.h), through its unit; the
    // placeholder is put in first when the unit has no picture.
    bool hasImage();
    plat::Object* queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*> required);
    void beginEditImageInRect(plat::Object* image, const plat::Rect& rect);
    void beginEditImage(plat::Object* image);
    void endEditImage();
    // The objects drawn into the painted background over what it holds, each through the
    // renderer of its editor visualization and placed by its own transform, as one edit of the
    // pixels they cover; the objects stay on the card. Nothing happens without an editable
    // picture or when they cover no pixel of it (render/KXCard+BackgroundDrawing.cpp).
    void drawObjectsOnBackground(const KXNode::NodeArray& objects);
    // From card coordinates (y growing downwards) to those of a background picture of
    // `pictureSize` (y growing upwards from its bottom edge), which covers `imageRect`.
    plat::AffineTransform KXCard_cardToBackgroundPicture(plat::Size pictureSize);
    // KXImageRectSubattributes: the background covers the card.
    plat::Rect imageRect() override { return plat::Rect(plat::Point(), cardSize()); }

    // The fill below the painted background (a colour, a gradient or a picture), changed as one
    // undoable "Change Filling" through the background container.
    KXGraphics* backgroundGraphics() const override { return backgroundGraphics_.get(); }
    // At the origin, with the stack's card size; zero outside a stack.
    plat::Rect backgroundBounds() const override;
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override;
    plat::PlatformImage* backgroundThumbnail() const override { return backgroundThumbnail_.get(); }
    void setBackgroundThumbnail(plat::PlatformImage* thumbnail) override { backgroundThumbnail_ = thumbnail; }
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo = {}) override
    {
        KXVisualUserObject::notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo);
    }
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    plat::UndoManager* undoManager() override { return KXVisualUserObject::undoManager(); }

    // MARK: Flattening (document/KXCard+Flattening.cpp)

    // Several objects become one image object (`flatObjectsToImageObjectAddToCard`): the objects on
    // this card are rendered as the player shows them, removed, and replaced by an object for
    // the picture, which takes their comments, their merged actions and the flags they all share.
    // Actions that are neither taken nor merged are handed back in `dropped` (and logged). Null,
    // with the objects left on the card, when nothing was rendered or no object could be made.
    // Named "Flat to Image" for undo.
    plat::Ref<KXNode> flatObjectsToImageObjectAddToCard(
        const KXNode::NodeArray& objects, bool addToCard, std::vector<plat::Ref<KXAction>>* dropped = nullptr);
    void flatObjectsToImage(const KXNode::NodeArray& objects, std::vector<plat::Ref<KXAction>>* dropped = nullptr)
    {
        (void)flatObjectsToImageObjectAddToCard(objects, true, dropped);
    }
    // One object becomes an image object keeping its name, actor, cursor, comments and group
    // flag ("Convert to Image").
    plat::Ref<KXNode> convertObjectToImage(KXNode* object);
    // The objects on this card are removed and drawn into the background ("Flat To
    // Background"): handed to the editor's card view when one is registered, else drawn into the
    // editable background as one edit; their actions are not kept.
    void flatObjectsToBackground(const KXNode::NodeArray& objects);
    // The editor's card view taking a picture into the background as a bitmap selection (an
    // editing application registers it; the player has none).
    using BackgroundImagePlacer = std::function<void(KXCard*, plat::PlatformImage*, plat::Rect)>;
    static void setBackgroundImagePlacer(BackgroundImagePlacer placer);
    void KXCard_setBackgroundImageInRectDraw(plat::PlatformImage* image, plat::Rect rect, bool draw);
    // Merges the objects' actions (taken in name order) into the image object's actor; answers
    // the actions dropped, and the first name in `firstName`.
    std::vector<plat::Ref<KXAction>> KXCard_mergeActionsFromObjectsToObjectFirstName(
        const KXNode::NodeArray& objects, KXNode* imageObject, std::string* firstName);

    // MARK: Pasting

    // 0 for the first paste of the general pasteboard's contents onto the card, then 1, 2...;
    // a change of the pasteboard starts again at 0.
    int32_t incrementPasteCount();
    void resetPasteCount() { pasteboardChangeCount_ = -1; }

    // MARK: Card groups

    KXUID* cardGroupUID() const { return cardGroupUID_.get(); }
    KXUID* cardGroupUID() override { return cardGroupUID_.get(); }
    void setCardGroupUID(KXUID* uid) { cardGroupUID_ = uid; }
    bool isGroupCard() const { return cardGroupUID_ != nullptr; }
    // The controller of the card's stack (through the support; while the card has none, the
    // provider it was read with); null outside a stack, and then the commands do nothing.
    KXCardGroupController* groupController();
    void makeNewGroupCard();
    void makeGroupCardWithGroupUID(KXUID* uid);
    void makeNonGroupCard();
    // Kind 1, respectively 2, of KXCardGroupAttribute; each registers the other as its undo.
    void notifyWillChangeCardGroupAttribute();
    void notifyDidChangeCardGroupAttribute();
    // KXActorOwner: the actors of the other cards of the card's group (none outside a group).
    KXNode* quorObjectForActor(KXUserObjectActor*) override { return this; }
    std::vector<plat::Ref<KXUserObjectActor>> otherActorsFromGroup(KXUserObjectActor* actor) override;
    // A group card's cursor is its group's when the group has one.
    KXCursor* quorCursor() override;
    void setCursor(KXCursor* cursor) override;
    // A group card leaves through the controller, which keeps its group in order.
    void removeFromQuorParent() override;

    // MARK: Playing (KXCard+Player.cpp)

    // Objects shown on the card while playing and never stored (movies a play-movie entry shows,
    // animations): marked temporary, inserted and registered with the stack, which removes them
    // when the card is left.
    void insertTemporaryQuorChildAtIndex(KXNode* child, size_t index);
    void addTemporaryQuorChild(KXNode* child);
    // The node's undoable removal, with a temporary child unregistered from the stack first. (The
    // node's operation is not virtual: a removal through a KXNode pointer leaves the stack's
    // registry to drop the object when the card is left.)
    void removeQuorChild(KXNode* child);
    // Whoever starts a presentation of the card tells it so: its path animations start over
    // (the controller's `presentationIsStarting`).
    void cardPresentationWillStart();
    // The controller that plays the card's path animations (one per card, made when first asked
    // for). The card and the floors below the animation kind see it through its interface; the
    // controller itself is made by its class name.
    KXAnimationControllerInterface* animationControllerInterface();
    // The same controller, for those who know the animation kind (KXCard+AnimationController.cpp,
    // with the controller).
    KXAnimationController* animationController();

    // MARK: Owner of the animation controller (animation/KXCard+AnimationControllerOwner.cpp)
    //
    // Every change is made with undo registration off.
    size_t objectCountForAnimationController(KXAnimationController* controller) override;
    size_t indexOfObjectForAnimationController(KXNode* object, KXAnimationController* controller) override;
    bool isAnimatedObject(KXNode* object) override;
    KXAnimationChildRange rangeOfTemporaryObjectsBelowForAnimationController(KXAnimationController* c) override;
    KXAnimationChildRange rangeOfTemporaryObjectsOverForAnimationController(KXAnimationController* c) override;
    KXAnimationChildRange rangeOfTemporaryObjectsOverActingObjectForAnimationController(
        plat::Object* actingObject, KXAnimationController* controller) override;
    void animationControllerAddTemporaryObjectAtIndex(
        KXAnimationController* controller, KXNode* object, size_t index) override;
    void animationControllerRemoveObject(KXAnimationController* controller, KXNode* object) override;
    void animationControllerMoveObjectToIndex(KXAnimationController* controller, KXNode* object, size_t index) override;
    void removeAllTemporaryObjectsForAnimationControllerExceptObjects(
        KXAnimationController* controller, const std::vector<plat::Ref<KXNode>>& kept) override;
    void removeTemporaryObjects(const std::vector<plat::Ref<KXNode>>& objects) override;
    std::vector<plat::Ref<KXPlayAnimationAction>> allPlayAnimationActionsForAnimationController(
        KXAnimationController* controller) override;
    plat::UndoManager* undoManagerForAnimationController(KXAnimationController* controller) override;
    // While the card is in a stack it hears every card view change cards
    // ("KXCurrentCardInCardViewWillChange" / "...DidChange", any card view): its web pages stop
    // before any change and load again once a card view shows this card.
    void currentCardInCardViewWillChange(const plat::Notification& notification);
    void currentCardInCardViewDidChange(const plat::Notification& notification);

    // MARK: Web page objects (KXCard+WebPageObjects.cpp)

    void addWebPageObject(plat::Object* object) override;
    void removeWebPageObject(plat::Object* object) override;
    // Each registered object in order, through its KXWebPageAttributes.
    void startLoadingWebPageObjects() override;
    void stopLoadingWebPageObjects() override;
    const std::vector<plat::Ref<plat::Object>>& webPageObjects() const { return webPageObjects_; }

    // MARK: Actions

    // Nothing on the retired events; no departure (KXTakeawayAction and its subclasses) on
    // leaving; everything else, arriving and leaving included.
    bool supportsActionTypeForEvent(const std::string& actionType, const std::string& event) override;

    // MARK: Comments

    std::string childrenComments() override;

    // MARK: Web export (deckcore/actions/KXUserObject+HTML5Export.cpp)

    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    // The user object's dictionary with "name", "id", the card flags, "images" (the names of the
    // background and preview pictures the export writes) and "objects": the exportable children's
    // dictionaries, then what the actors of the card and of those children play off the card.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXCard() override;
    void didLoadChildrenFromFileWrapper() override;
    // A card read without a picture gets the white placeholder a new card has.
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;
    void didConnectToParent() override;
    void willDisconnectFromParent() override;

private:
    std::optional<std::string> title_;
    int64_t pasteboardChangeCount_ = 0;
    int32_t pasteCount_ = 0;
    int32_t cardIdOldFileFormat_ = 0;
    plat::Ref<KXUID> cardGroupUID_;
    bool markedCard_ = false;
    bool menuBarVisible_ = true;
    plat::Ref<KXGraphics> backgroundGraphics_;
    plat::Ref<plat::PlatformImage> backgroundThumbnail_;
    bool observesCardViews_ = false;
    std::vector<plat::Ref<plat::Object>> webPageObjects_;
    plat::Ref<plat::Object> animationController_;
    KXAnimationControllerInterface* animationControllerInterface_ = nullptr;
};
