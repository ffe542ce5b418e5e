// The root of a document's tree: its children are the cards, in order. It holds what belongs to
// the whole stack: the card size every card takes, the presentation settings the player follows,
// the editor's snapping flag, and the password lock (a KXStackProtection it owns and wires to its
// announcements and its document's change count).
//
// Stored as "Stack.kxstack"; the cards are "kxcard" folders below it.
#pragma once

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXStackProtection.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/util/graphics/KXGraphics.h"

#include <optional>
#include <string>
#include <unordered_set>

class KXCard;
class KXGridSettings;
class KXSmartGuidelinesSettings;
class KXNewMedia;
namespace plat {
class Pasteboard;
class Window;
}

// The pasteboard type of serialized cards, and the keys of the serialized form.
inline constexpr const char* KXCardPasteboardType = "KXCardPasteboardType";
inline constexpr const char* KXSerializedCardsKey = "KXSerializedCardsKey";
inline constexpr const char* KXSerializedCardsMediaUIDsKey = "KXSerializedCardsMediaUIDsKey";
inline constexpr const char* KXSerializedGroupObjectsUIDsKey = "KXSerializedGroupObjectsUIDsKey";
inline constexpr const char* KXSerializedUnrefreshingUIDs = "KXSerializedUnrefreshingUIDs";

class KXStack : public KXUserObject, public KXCardGroupControllerOwner, public KXBackgroundAttributesContainer {
    QUOR_OBJECT(KXStack, KXUserObject)
public:
    KXStack();

    // MARK: Storage and place in the tree

    std::string basename() const override { return "Stack"; }
    std::string wrapperExtension() const override { return "kxstack"; }
    std::string childWrapperExtension() const override { return "kxcard"; }
    // The links every text view of the stack can use: "HypertextLinks Container Unit" ->
    // KXHypertextLinksContainerNodeUnit (an empty one for stacks stored without it).
    plat::Dictionary defaultUnitClassNames() const override;
    KXNode* stack() override { return this; }
    // The card actions of the stack run on: the first card (the document's current card once the
    // document knows one).
    KXNode* card() override;
    std::string objectName() override { return {}; }
    void setObjectName(const std::string&) override { }
    // In the player the stack is hit wherever its card is (a KXInteractiveFlatObject).
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

    // MARK: Exchange XML (KXStack+Exchange.cpp)

    const char* XMLElementName() const override { return "stack"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    // "protected", "name", "comment", "title", "playerstyle", one "cardref" per card.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // "cardref": "refId", "target" ("card<index>.xml"), "title", "size".
    KXXMLElement XMLCardRefElementForCard(KXCard* card);
    // Name, comments, and the card size of the first "cardref" (when it has two numbers).
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;

    // MARK: Card size

    // The size stacks made afterwards start with (zero: the default card size).
    static plat::Size newStackCardSize();
    static void setNewStackCardSize(plat::Size size);

    // The card size; an unset (zero) size becomes 640 x 480, stored from then on.
    plat::Size quorCardSize();
    // Resizes every card (one undoable "Change Card Size", announced will-then-did) and scales
    // and moves their objects in proportion; objects sharing node data change once.
    void setQuorCardSize(plat::Size size);
    // The stored form, "{640, 480}"; the stored size as it is, zero included.
    std::string cardSizeAsString() const;
    // Text that is not a size reads as zero (unset); each number is brought to a whole number.
    void setCardSizeAsString(const std::string& text);
    // A card joining the stack takes the card size.
    void insertChildAtIndex(KXNode* child, size_t index) override;
    // The limits the value-constraint lookup finds for the number of cards: a stack keeps at
    // least one card, and counts them in a signed 32-bit number.
    static constexpr uint64_t CardCountMinimum = 1;
    static constexpr uint64_t CardCountMaximum = 2147483647;
    uint64_t quorCountMinValue() const { return CardCountMinimum; }
    uint64_t quorCountMaxValue() const { return CardCountMaximum; }

    // MARK: Card groups

    // The stack's own controller, made with the stack; it is also the node-data provider of the
    // stack's tree while the stack has no document.
    KXCardGroupController* groupController() const { return groupController_.get(); }
    plat::Object* cardGroupController() override { return groupController_.get(); }
    const std::vector<plat::Ref<KXCardGroup>>& cardGroups() const { return cardGroups_; }
    // The controller becomes the owner of every node data of every group.
    void setCardGroups(std::vector<plat::Ref<KXCardGroup>> groups);
    // The groups some card carries; the others are dropped from the list (a group whose cards
    // were all removed lives until the stack is stored).
    std::vector<plat::Ref<KXCardGroup>> cardGroupsInUse();

    // KXCardGroupControllerOwner
    plat::UndoManager* undoManagerForCardGroupController(KXCardGroupController*) override { return undoManager(); }
    std::vector<plat::Ref<KXCardGroup>>& groupsForCardGroupController(KXCardGroupController*) override
    {
        return cardGroups_;
    }
    KXNode::NodeArray cardsForCardGroupController(KXCardGroupController*) override { return quorChildren(); }
    void cardGroupControllerAddCardsAtIndexes(
        KXCardGroupController*, const KXNode::NodeArray& cards, const std::vector<size_t>& indexes) override;
    void cardGroupControllerRemoveCardsAtIndexes(KXCardGroupController*, const std::vector<size_t>& indexes) override;

    // MARK: Ready-made cards (KXStack+ReadyMadeCards.cpp)
    //
    // Cards made elsewhere (copied, or given as a serialized-cards dictionary) come in with new
    // UIDs, except the media's, the group objects' and those the writer names (never a card's own
    // node-data UID); each keeps its card group, founding it anew when two or more cards of a
    // group the stack does not know come in together.

    // The rebuilt cards: "cardsToAdd" (the cards in order) and "cardGroupsToAdd" (group UID text
    // -> the UID texts of the cards that belong to it).
    struct RetrievedCards {
        std::vector<plat::Ref<KXCard>> cardsToAdd;
        std::vector<std::pair<std::string, std::vector<std::string>>> cardGroupsToAdd;
        const std::vector<std::string>* cardsOfGroup(const std::string& groupUID) const;
    };
    // Inserts the cards of a serialized-cards dictionary at `index` (clamped to the cards there
    // are; negative: at the end) and answers them.
    std::vector<plat::Ref<KXCard>> insertCardsAtIndex(const plat::Value& serialized, int64_t index);
    // The same from the pasteboard's "KXCardPasteboardType"; a new, unchanged document first takes
    // the size of the first card.
    std::vector<plat::Ref<KXCard>> insertCardsFromPasteboardAtIndex(plat::Pasteboard* pasteboard, uint64_t index);
    // A new card whose background is the pasteboard's picture (covering the card when it is taller
    // in pixels, else centred at its own size), titled after its file; false when the pasteboard
    // holds no picture.
    bool insertNewCardWithBackgroundFromPasteboardAtIndex(plat::Pasteboard* pasteboard, uint64_t index);
    void insertCardsWithCardGroupsAtIndex(const RetrievedCards& cards, int64_t index);
    static RetrievedCards retrieveObjectsFromCardsDictionariesUIDsToIgnore(
        const plat::Array& cards, const std::unordered_set<std::string>& keep);
    static std::unordered_set<std::string> removeUIDsOfCopiedObjectsInCardsDictionariesFromUnrefreshingUIDs(
        const plat::Array& cards, std::unordered_set<std::string> unrefreshing);

    // MARK: Desktop cover

    // The graphics shown around the player window while the stack covers the desktop; changed
    // as one undoable "Change Filling" through the background container. No thumbnail and no
    // bounds of their own.
    KXGraphics* backgroundGraphics() const override { return backgroundGraphics_.get(); }
    plat::Rect backgroundBounds() const override { return {}; }
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override;
    plat::PlatformImage* backgroundThumbnail() const override { return nullptr; }
    void setBackgroundThumbnail(plat::PlatformImage*) override { }
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo = {}) override
    {
        KXUserObject::notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo);
    }
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    plat::UndoManager* undoManager() override { return KXUserObject::undoManager(); }

    // MARK: Protection

    KXStackProtection& protection() { return protection_; }
    // The user's change: announced on KXStackPasswordAttribute, counted as one change of the
    // document; no undo.
    void setQuorPassword(const std::optional<std::string>& password);
    bool isPasswordCorrect(const std::optional<std::string>& password)
    {
        return protection_.isPasswordCorrect(password);
    }
    bool isStackProtected() const { return protection_.isStackProtected(); }

    // How the player shows card objects: 0 as they are, 1 none of them, 2 without those marked
    // hidden. Card images follow it. Not stored. A change makes every object of every card
    // announce a hit-tester change, since what can be hit depends on it.
    int32_t cardObjectsVisibility() const { return cardObjectsVisibility_; }
    void setCardObjectsVisibility(int32_t visibility);
    std::optional<std::string> recentPassword() const { return protection_.recentPassword(); }

    // MARK: Presentation and editing

    bool shouldPlayInFullScreen() const { return presentationFlags_ & FullScreen; }
    void setShouldPlayInFullScreen(bool flag)
    {
        setPresentationFlag(FullScreen, flag, &KXStack::setShouldPlayInFullScreen);
    }
    bool isPresentationMenuVisible() const { return presentationFlags_ & MenuVisible; }
    void setPresentationMenuVisible(bool flag)
    {
        setPresentationFlag(MenuVisible, flag, &KXStack::setPresentationMenuVisible);
    }
    bool isPresentationPlaysWithoutTitleBar() const { return presentationFlags_ & WithoutTitleBar; }
    void setPresentationPlaysWithoutTitleBar(bool flag)
    {
        setPresentationFlag(WithoutTitleBar, flag, &KXStack::setPresentationPlaysWithoutTitleBar);
    }
    // The stored name of the title-bar flag.
    bool isPresentationPlaysInFullScreen() const { return isPresentationPlaysWithoutTitleBar(); }
    void setPresentationPlaysInFullScreen(bool flag) { setPresentationPlaysWithoutTitleBar(flag); }
    // Every stack plays in a plain window: always YES, and setting it does nothing.
    bool isPresentationBasicWindowMode() const { return true; }
    void setPresentationBasicWindowMode(bool) { }
    bool isPresentationCoveringDesktopMode() const { return presentationFlags_ & CoverDesktop; }
    void setPresentationCoveringDesktopMode(bool flag)
    {
        setPresentationFlag(CoverDesktop, flag, &KXStack::setPresentationCoveringDesktopMode);
    }
    bool isSnapToGridEnabled() const { return snapToGrid_; }
    void setSnapToGridEnabled(bool flag);

    // MARK: Editor settings (application-wide, in the user defaults; see KXGridSettings.h)
    // The boolean user default "KXSmartUntitledWindowLayout" (the stored flag is kept apart, for
    // files only); setting it here does nothing.
    bool isSnapToObjectsEnabled() const;
    void setSnapToObjectsEnabled(bool) { }
    // Made on first request; whenever one is made or set it gets the stack's undo manager, and a
    // replaced one gets none.
    KXGridSettings* gridSettings();
    void setGridSettings(KXGridSettings* settings);
    KXSmartGuidelinesSettings* guidelinesSettings();
    void setGuidelinesSettings(KXSmartGuidelinesSettings* settings);

    // MARK: Playing (KXStack+Player.cpp)

    // The first card; null without cards.
    KXCard* posterCard() const;

    // While suspended, the player window lets changes of the cover-desktop settings pass
    // unheeded; flushing ends the suspension with one will-change and did-change of the
    // presentation settings (no undo), so observers react once to everything changed meanwhile.
    void suspendPresentationNotifications() { presentationNotificationsSuspended_ = true; }
    bool arePresentationNotificationsSuspended() const { return presentationNotificationsSuspended_; }
    void flushPresentationNotifications();

    // Card objects whose player visibility changed while playing, in order (an object that
    // changed twice is there twice); the card objects add themselves.
    void addHiddenInPlayerObject(KXNode* object);
    const std::vector<plat::Ref<KXNode>>& hiddenInPlayerObjects() const { return hiddenInPlayerObjects_; }
    // Each object listed takes its stored visibility back as its player visibility, and the list
    // is forgotten; with visibility mode 2 nothing changes and the list stays for a later call.
    void restoreObjectsVisibility();

    // Where each movie stood when it was first played (by the object's UID; only the first time
    // of each object counts): the run context puts them back when it restores the stack. A movie
    // still playing after its time was set back keeps its entry.
    void addCurrentTimeForMovieObject(double time, KXNode* movieObject);
    void restoreMovieObjectsCurrentTime();
    void dropMovieObjectsCurrentTime() { movieObjectsCurrentTime_.clear(); }
    size_t movieObjectsCurrentTimeCount() const { return movieObjectsCurrentTime_.size(); }

    // No stack records live cameras of its own.
    bool containsWebCams() const { return false; }
    // The window of the document's card view; null when no window shows the stack
    // (canvas/KXStack+Window.cpp).
    plat::Window* currentWindow();

    // MARK: Sounds (document/KXStack+Sounds.cpp)

    // The media of a sound the stack plays whose file is at `path`, or whose name is `name`
    // (the first found; the sounds come in no defined order). Null or false for an empty argument.
    plat::Ref<KXNewMedia> soundMediaForPath(const std::string& path);
    bool stackContainsSoundMediaWithName(const std::string& name);

    // MARK: Comments

    // The cards' own comments in order, empty ones skipped, each after a line break unless the
    // text so far is empty or ends with one.
    std::string childrenComments() override;
    // The stack's own comments then its cards' (same rule), shown through the "Deckcore" table's
    // "KXStackCommentsFormat"; empty when there are none.
    std::string deepComments() override;

    // Objects added while playing that are not part of the stack (a card's temporary children):
    // removed when their card is left or the presentation ends, with undo registration off.
    void registerTemporaryObject(KXNode* object);
    void unregisterTemporaryObject(KXNode* object);
    std::vector<KXNode*> temporaryObjects() const;
    void removeAllTemporaryObjects();
    void removeAllTemporaryObjectsForCard(KXCard* card);

    // MARK: Actions

    // Nothing on the retired events; no departure (KXTakeawayAction and its subclasses) on
    // leaving; everything else.
    bool supportsActionTypeForEvent(const std::string& actionType, const std::string& event) override;

    // MARK: Web export (deckcore/document/KXStack+HTML5Export.cpp)

    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    // The user object's dictionary with "name" (the document's), "count", the card size, "cards"
    // and the hypertext links of the stack and of every object that has some ("links",
    // "linksActionObjects").
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The user object's features, the links' features, the player-window settings the web does
    // not have, and the stack's own actions on clicking, arriving and leaving.
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    // As the list, except that a stack whose only action is the clear-change-flag action on
    // leaving passes.
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // Plain forms for loading (no undo, no announcement).
    void storePresentationFlag(uint8_t bit, bool flag)
    {
        presentationFlags_ = flag ? uint8_t(presentationFlags_ | bit) : uint8_t(presentationFlags_ & ~bit);
    }
    void storeSnapToGrid(bool flag) { snapToGrid_ = flag; }
    void storeSnapToObjects(bool flag) { snapToObjects_ = flag; }
    bool snapToObjectsFlag() const { return snapToObjects_; }

    enum PresentationBits : uint8_t { WithoutTitleBar = 1, MenuVisible = 2, FullScreen = 4, CoverDesktop = 8 };

protected:
    ~KXStack() override;
    void initUserObject() override;
    // Both ways a stack is loaded (made from a dictionary, or loading one in place) rewrite older
    // files here.
    void willLoadExtraDictionaryRepresentation(plat::Dictionary& dictionary, const EXCodingContext* context) override;

private:
    void setPresentationFlag(uint8_t bit, bool flag, void (KXStack::*setter)(bool));
    void resizeCardsTo(plat::Size size);
    std::vector<plat::Ref<KXCard>> insertSerializedCards(const plat::Value& serialized, int64_t index, bool adoptSize);
    void resizeCardObjectsWithScaleFactor(double sx, double sy);

    plat::Ref<KXCardGroupController> groupController_;
    plat::Ref<KXGraphics> backgroundGraphics_;
    std::vector<plat::Ref<KXCardGroup>> cardGroups_;
    plat::Size cardSize_;
    KXStackProtection protection_;
    int32_t cardObjectsVisibility_ = 0;
    bool snapToGrid_ = false;
    bool snapToObjects_ = false;
    plat::Ref<KXGridSettings> gridSettings_;
    plat::Ref<KXSmartGuidelinesSettings> guidelinesSettings_;
    uint8_t presentationFlags_ = MenuVisible;
    bool presentationNotificationsSuspended_ = false;
    std::vector<plat::Ref<KXNode>> hiddenInPlayerObjects_;
    std::vector<plat::Ref<KXNode>> temporaryObjects_;
    std::vector<std::pair<plat::Ref<KXUID>, float>> movieObjectsCurrentTime_;
};
