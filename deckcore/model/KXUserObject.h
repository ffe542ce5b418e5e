// The base of every stored object of a stack: the stack, its cards and the objects on cards.
// On top of the node (deckcore/node) it gives each object an identifier, a name that can follow
// its kind's template, comments, a cursor, an actor holding its actions, import scratch values,
// the class defaults applied when it is made, style copying ("Paste Style"), the media it uses,
// and the hooks run when it enters or leaves a document.
//
// Its stored attributes live in its node data (KXUserObjectData): the accessors here forward to
// it, so the objects of a card group that share one node data share these values. The setters
// the user reaches register their inverse with the support's undo manager under a name from the
// "UndoManager" table and announce the change will-then-did; the plain setters (`setName`,
// `setComments`...) only store, for loading.
//
// The implementation is split by concern:
//   KXUserObject.cpp           creation and defaults, identity, storing, style, hooks, media
//   KXUserObject+Naming.cpp    names, templates, unique names, scripting names
//   KXUserObject+Exchange.cpp  the exchange-XML element: framework, actor, links and cursor
#pragma once

#include "deckcore/model/KXConcreteVisualObjectProvider.h"
#include "deckcore/model/KXUserObjectData.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"

#include <optional>
#include <string>
#include <vector>

class KXAction;
class KXActor;
class KXDocument;

class KXUserObject : public KXConcreteVisualObjectProvider,
                     public KXUserObjectSupport,
                     public KXUserObjectUIDBasedAccess,
                     public KXMutableObjectAttributes,
                     public KXSelectableObject,
                     public KXCursorAttributes,
                     public KXScriptableEntity,
                     public KXObjectStyleCopying,
                     public KXMediaCopySupport,
                     public KXCommentsAttributes,
                     public KXImportUserInfoContainer,
                     public KXActionCopySupport,
                     public KXObjectNaming {
    QUOR_OBJECT(KXUserObject, KXConcreteVisualObjectProvider)
public:
    KXUserObject() = default;

    // MARK: Creation and class facts

    // A new object of class T with its class defaults, or null when the defaults could not be
    // loaded (a node made otherwise keeps what loaded; `didFailToLoadDefaults` tells).
    template <class T = KXUserObject> static plat::Ref<T> defaultObject()
    {
        plat::Ref<T> object = KXNode::node<T>();
        return object->didFailToLoadDefaults() ? nullptr : object;
    }
    bool didFailToLoadDefaults() const { return defaultsFailed_; }

    const plat::Class& nodeDataClass() const override { return KXUserObjectData::classObject(); }
    bool canHaveExtraInitializer() const override { return false; }
    KXUserObjectData* userObjectData() { return plat::objectCast<KXUserObjectData>(nodeData()); }

    // The key of the object's kind when its content names it (vector graphics: "Polygon"...);
    // empty for the class's own kind.
    std::string nonLocalizedObjectKindKey() override { return {}; }
    std::string nonLocalizedKindName() const { return className(); }
    std::string quorKindDisplayName() override;

    virtual void objectDidAddToCardView() { }
    virtual void objectWillRemoveFromCardView() { }

    // MARK: Identity

    KXUID* UID();
    void setUID(KXUID* uid);
    KXUID* quorUID() override { return UID(); }
    void setQuorUID(KXUID* uid) { setUID(uid); }
    KXNode* childWithUID(const KXUID* uid) override;
    KXNode* childInTreeWithUID(const KXUID* uid) override;

    // MARK: Naming (KXUserObject+Naming.cpp)

    std::string quorName() override;
    std::string name() { return quorName(); }
    // Stores without undo or notification (loading).
    void setName(const std::string& name);
    // The user's setter: the current name changes nothing; an empty name, one that corrects to
    // nothing or the template text itself makes the object template-named; other names are
    // corrected and made unique. One undoable "Change Name".
    void setQuorName(const std::string& name) override;
    // The undoable primitive: name and template flag together.
    void setQuorNameUsingTemplateName(const std::string& name, bool usingTemplateName);
    bool isUsingTemplateName();
    bool usingTemplateName() { return isUsingTemplateName(); }
    void setUsingTemplateName(bool flag);
    std::string objectName() override { return quorName(); }
    void setObjectName(const std::string& name) override { setQuorName(name); }

    // The kind's candidates for the template, best first (card: its title; a text object: its
    // text...). None in the base.
    virtual std::vector<std::string> nameBaseTemplates() { return {}; }
    std::string defaultIdentifierTemplate();
    // The first acceptable non-empty candidate, else the default identifier template; cached in
    // the node data.
    std::string preferredNameTemplate();
    // Kinds call it when what `nameBaseTemplates` answers changed: a template-named object takes
    // the new template.
    void userObjectNameBaseTemplateDidChange();
    void resetQuorName();
    void validateUniqueNames();

    // Null in the base: names are made unique only where a kind or its support supplies one.
    KXUniqueNameGenerator* uniqueNameGenerator() override { return nullptr; }
    std::string uniqueName(const std::string& name);
    bool needsOwnUniqueNameGenerator();
    // The generator kept in the node data, made on first use: names unique among every object
    // of the stack (or card) of the objects that use the node data, with " " as separator. For
    // kinds that need a generator of their own (the stack).
    KXUniqueNameGenerator* ownUniqueNameGenerator();
    // For the node data's own generator, every object below the object; else the node's answer.
    KXNodeEnumerator enumeratorForGenerator(plat::Object* generator) override;

    std::string quorScriptName() override;
    std::string quorScriptDisplayName() override;
    // The kind's word from the core's "ClassToScriptKind" (KXScriptKindOfObject).
    std::string quorScriptKind() override;

    // MARK: Comments

    std::string quorComments() override;
    std::string comments() { return quorComments(); }
    void setComments(const std::string& comments);
    void setQuorComments(const std::string& comments) override;
    void appendQuorComments(const std::string& comments) override;
    void appendQuorCommentsFromObjects(const plat::Array& objects) override;
    std::string deepComments() override { return quorComments(); }
    std::string childrenComments() override { return {}; }

    // MARK: Cursor

    KXCursor* quorCursor() override;
    KXCursor* cursor() { return quorCursor(); }
    virtual void setCursor(KXCursor* cursor);
    void setQuorCursor(KXCursor* cursor) override;

    // MARK: Actor

    // The actor as the model holds it; `actor` answers it as the actions engine's actor, and with
    // `allActionsOfType` is defined with the engine (KXUserObject+Actor.cpp, in deckcore/actions).
    KXUserObjectActor* userObjectActor();
    KXActor* actor();
    void setActor(KXUserObjectActor* actor);
    // Announces the actions as changed (kind 2 of KXActionsAttribute, {"actor": actor}).
    void actorDidChange(KXUserObjectActor* actor);
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    // Interfaces every user object answers through an object of a floor above the model (the
    // pictures of the object): asked for `interface`, the object answers what `maker` makes for
    // it (autoreleased). The serving floor registers its maker when the library loads; a later
    // registration of the same interface replaces the earlier one.
    using InterfaceMaker = plat::Object* (*)(KXUserObject* object);
    static void registerInterfaceMaker(const plat::Protocol& interface, InterfaceMaker maker);
    bool isQuorValid();
    bool hasQuorWarnings();
    // Every action of the object's actor that answers the interface (the actions of hypertext
    // links join when the text layer brings them); none without an interface.
    std::vector<plat::Ref<KXAction>> allActionsOfType(const plat::Protocol* interface);
    // Arriving and leaving belong to cards and stacks; the retired drop-off event only to card
    // objects that can send actions on drop. The type is not consulted here.
    virtual bool supportsActionTypeForEvent(const std::string& actionType, const std::string& event);
    // The object's card; else the support's answer to "cardForAction:ofObject:", else its
    // "currentCard"; else null.
    KXNode* cardForAction(plat::Object* action);
    KXNode* stackForAction(plat::Object* action);

    // MARK: Place in the tree (KXUserObjectSupport)

    KXNode* stack() override;
    KXNode* card() override;
    plat::Object* document() override;
    bool isInDocument() { return support() != nullptr; }

    // MARK: Scripting (KXScriptableEntity)

    size_t countOfQuorScriptableEntities() override;
    plat::Object* objectInQuorScriptableEntitiesAtIndex(size_t index) override;
    plat::Object* parentQuorScriptableEntity() override;

    // MARK: Import scratch values

    const std::optional<plat::Dictionary>& userInfo() const { return userInfo_; }
    void setUserInfo(std::optional<plat::Dictionary> userInfo) { userInfo_ = std::move(userInfo); }
    void setUserInfoForKey(const plat::Value& value, const std::string& key) override;
    plat::Value userInfoForKey(const std::string& key) override;
    void cleanupUserInfo() override;

    // MARK: Style copying

    bool canLoadStyleFromDictionary(const plat::Dictionary& style) override;
    plat::Value objectStyleDictionaryRepresentation() override;
    // Undoable "Paste Style": undo loads the style the object had.
    void loadObjectStyleDictionaryRepresentation(const plat::Value& style) override;

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The node's loading, then a did-change of each attribute that the coding operation's map
    // names for a loaded key.
    void loadExtraDictionaryRepresentationWithCodingContext(
        const plat::Value& dictionary, const EXCodingContext* context) override;
    // Stored key -> KXProtocolIdentifier of the attribute to announce when it was loaded.
    virtual plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation);

    // MARK: Media

    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override;
    std::vector<plat::Ref<KXUID>> mediaUIDs() override;
    std::vector<plat::Ref<KXUID>> unrefreshingUIDs() override;
    // What a metadata index learns of the object: "kMDItemTextContent" (its name, when it has
    // one; the names of its media join with the media registry) and, while it uses media,
    // "kMDItemMediaTypes" (filled with the media registry).
    // Kinds that know more of themselves (a text's characters) add it in their overrides.
    virtual std::vector<std::string> supportedMDAttributes();
    virtual plat::Array valuesForMDAttribute(const std::string& attribute);
    // The media types whose entry in the core's "UserClassesForMediaTypes" list names the class.
    static std::vector<std::string> typesForUserObjectClassName(const std::string& className);

    // MARK: Exchange XML (KXUserObject+Exchange.cpp)
    //
    // Every stored object writes itself as one element and reads itself back from one. The
    // element carries "uid", then either a "prototypeRef" (a later object of a group whose first
    // object was written in full) or the shared part, then the local part. Kinds override single
    // steps; each override calls the inherited one first so the inherited children come first.
    // `context` is the export's (KXiPadExportContext) or the import's (KXiPadImportContext, or
    // only its media part, KXExchangeImportContext), or null.

    virtual const char* XMLElementName() const { return "node"; }
    virtual bool canBeStoredAsXMLElement() const { return false; }
    virtual KXXMLElement XMLElementRepresentationInContext(plat::Object* context);
    // The UID that links the copies of one group object (the shared node data's), or null.
    virtual KXUID* groupUIDForXMLStoring();
    // Base: the actor, geometry, hypertext links (when any) and cursor elements.
    virtual void storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context);
    // Base: nothing.
    virtual void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context);
    virtual std::optional<KXXMLElement> XMLGeometryElementRepresentationInContext(plat::Object* context);
    // The "actor" of `owner` (the object or one of its hypertext links), nothing without one.
    std::optional<KXXMLElement> XMLActorElementForActor(plat::Object* owner, plat::Object* context);
    std::optional<KXXMLElement> XMLHypertextLinksElementForContext(plat::Object* context);
    std::optional<KXXMLElement> XMLCursorElementRepresentationInContext(plat::Object* context);

    // The UID from "uid" (a missing, unreadable or already used one gives a new UID), then the
    // shared part from the element or the group's prototype element, then the local part.
    virtual void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context);
    virtual void importSharedPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context);
    virtual void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context);
    // With the "geometry" child, or null. Base: nothing.
    virtual void importGeometryFromXMLElementRepresentation(const KXXMLElement* geometry, plat::Object* context);
    void importHypertextLinksFromXMLElementRepresentation(const KXXMLElement* links, plat::Object* context);
    void importCursorFromXMLElementRepresentation(const KXXMLElement* cursor, plat::Object* context);
    void importActorFromXMLElementRepresentation(const KXXMLElement* actor, plat::Object* context);

    // Features the tablet cannot carry: a cursor other than the default, live video in a
    // play-movie action (once per such action). The texts come from the core's "Export" table;
    // nothing when there is none.
    virtual bool hasiPadUnsupportedFunctionality();
    virtual std::optional<std::vector<std::string>> iPadUnsupportedFunctionalityDescription();

    // MARK: Web export (deckcore/actions/KXUserObject+HTML5Export.cpp)

    // The dictionary every other one starts from: "cursor" (and its hot spot), "comments", the
    // default timer's "timer" and "interval", "actions" with the click list (and, for cards and
    // stacks, the arrive and leave lists with the arrive timer), and for objects exported as a
    // picture "type" "image", "src", "isHighlight" and "shapeFile". `context` adopts
    // KXHTML5ExportContext.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The electronic book shows no cursor but the hand: "KXiPadUnsupportedFeatureCustomCursors"
    // for any other; nothing for other targets.
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;

    // MARK: Document hooks

    void didConnectToSupport() override;
    void willDisconnectFromSupport() override;
    void didAddToParent() override;
    void willRemoveFromParent() override;
    virtual void didConnectToDocument();
    virtual void willDisconnectFromDocument();
    virtual void didAddToDocument();
    virtual void willRemoveFromDocument();

protected:
    ~KXUserObject() override = default;
    // The kinds' set-up, run once when the node is initialised, before the class defaults.
    virtual void initUserObject() { }
    void didInitializeNode() override;

private:
    std::optional<plat::Dictionary> userInfo_;
    bool defaultsFailed_ = false;
};

// The word the script editor shows for an object's kind: for the object's class and then each of
// its superclasses, the entry under the class's name in the core's property list
// "ClassToScriptKind"; the first that is a non-empty text. Empty when no class up to the root has
// one.
std::string KXScriptKindOfObject(const plat::Object* object);
std::string KXScriptKindOfClass(const plat::Class* cls);
