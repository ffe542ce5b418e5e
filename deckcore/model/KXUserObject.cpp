/*
 * Implements what the objects of a document tree have in common: identity, comments, cursor,
 * actions, style copying, stored keys, media lists and document hooks. Many values live in a node
 * data object that a group can share; accessors ask for it and answer null or empty without it.
 * Plain setters such as setCursor just write, while setQuorCursor and setQuorComments register
 * undo and notify before and after writing. Joining a document reaches the actor, the node data,
 * the units and then the children; leaving it visits them the other way round.
 */
#include "deckcore/model/KXUserObject.h"

#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

namespace {

// The keys a user object accepts on loading for its node data: older documents and the class
// defaults carry them on the object itself. The object never stores them.
constexpr const char* kNodeDataKeysOnObject[]
    = { "UID", "actor", "cursor", KXUserObjectNameSerializationKey, "usingTemplateName", "comments" };

// The makers of the interfaces served above the model, by interface, in registration order.
std::vector<std::pair<const plat::Protocol*, KXUserObject::InterfaceMaker>>& interfaceMakers()
{
    // Never destroyed, so makers can be registered during static initialization and looked up
    // until the process ends.
    static auto* makers = new std::vector<std::pair<const plat::Protocol*, KXUserObject::InterfaceMaker>>;
    return *makers;
}

} // namespace

QUOR_DEFINE_CLASS(KXUserObject, "KXUserObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXUserObject(); });
    c.adopt(KXUserObjectSupport::protocol());
    c.adopt(KXUserObjectUIDBasedAccess::protocol());
    c.adopt(KXMutableObjectAttributes::protocol());
    c.adopt(KXSelectableObject::protocol());
    c.adopt(KXCursorAttributes::protocol());
    c.adopt(KXScriptableEntity::protocol());
    c.adopt(KXObjectStyleCopying::protocol());
    c.adopt(KXMediaCopySupport::protocol());
    c.adopt(KXCommentsAttributes::protocol());
    c.adopt(KXImportUserInfoContainer::protocol());
    c.adopt(KXActionCopySupport::protocol());
    c.adopt(KXObjectNaming::protocol());

    // Node-data values accepted on the object (loaded through the plain setters).
    c.key<KXUserObject>(
        "UID", [](const KXUserObject& o) { return const_cast<KXUserObject&>(o).UID(); },
        [](KXUserObject& o, KXUID* uid) { o.setUID(uid); });
    // The accessors are not const, which is why the getters of these keys cast the constness away.
    c.key<KXUserObject>(
        "actor", [](const KXUserObject& o) { return const_cast<KXUserObject&>(o).userObjectActor(); },
        [](KXUserObject& o, KXUserObjectActor* actor) { o.setActor(actor); });
    c.key<KXUserObject>(
        "cursor", [](const KXUserObject& o) { return const_cast<KXUserObject&>(o).cursor(); },
        [](KXUserObject& o, KXCursor* cursor) { o.setCursor(cursor); });
    // Loads through setName, so a stored name comes back exactly as written, without correction, a
    // search for a unique name or an undo step.
    c.key<KXUserObject>(
        KXUserObjectNameSerializationKey, [](const KXUserObject& o) { return const_cast<KXUserObject&>(o).quorName(); },
        [](KXUserObject& o, const std::string& name) { o.setName(name); });
    c.key<KXUserObject>(
        "usingTemplateName", [](const KXUserObject& o) { return const_cast<KXUserObject&>(o).isUsingTemplateName(); },
        [](KXUserObject& o, bool flag) { o.setUsingTemplateName(flag); });
    c.key<KXUserObject>(
        "comments", [](const KXUserObject& o) { return const_cast<KXUserObject&>(o).quorComments(); },
        [](KXUserObject& o, const std::string& comments) { o.setComments(comments); });
    // Import scratch values travel with the document.
    c.key<KXUserObject>(
        "userInfo", [](const KXUserObject& o) { return o.userInfo() ? plat::Value(*o.userInfo()) : plat::Value(); },
        [](KXUserObject& o, const plat::Value& value) {
            // The getter gives null when there are no scratch values, and loading that null clears
            // them again; any other value that is no dictionary does the same.
            if (value.isDictionary())
                o.setUserInfo(value.asDictionary());
            else
                o.setUserInfo(std::nullopt);
        });

    // By name, for the name generators and scripts.
    c.method("quorName", &KXUserObject::quorName);
})

// MARK: Creation

void KXUserObject::didInitializeNode()
{
    // The base class is set up first, then the user object's own state, and the defaults come last
    // because their setters write into that state. For an object with shared node data they would
    // overwrite the values of its whole group.
    KXConcreteVisualObjectProvider::didInitializeNode();
    initUserObject();
    // Shared node data holds the group's values already.
    if (sharedNodeDataUID()) return;
    const plat::Dictionary& defaults
        = KXUserObjectDefaultAttributesProvider::sharedInstance()->defaultAttributesForUserObjectClass(isa());
    if (defaults.empty()) return;
    // Defaults that cannot be loaded do not stop the object from being made: the failure is logged
    // and remembered in `defaultsFailed_`, and keys loaded before the exception keep their values.
    try {
        loadExtraDictionaryRepresentationWithCodingContext(
            plat::Value(defaults), EXCodingContext::defaultCodingContext());
    } catch (const plat::Exception& exception) {
        defaultsFailed_ = true;
        plat::logFormat("The default attributes of %@ could not be loaded: %@", { className(), exception.reason() });
    }
}

std::string KXUserObject::quorKindDisplayName()
{
    return KXUserObjectDefaultAttributesProvider::sharedInstance()->localizedKindNameForUserObjectClassKey(
        isa(), nonLocalizedObjectKindKey());
}

// MARK: Identity

KXUID* KXUserObject::UID()
{
    KXUserObjectData* data = userObjectData();
    return data ? data->UID() : nullptr;
}

void KXUserObject::setUID(KXUID* uid)
{
    // Without node data the identifier is dropped, as are the values given to the other plain
    // setters.
    if (KXUserObjectData* data = userObjectData()) data->setUID(uid);
}

KXNode* KXUserObject::childWithUID(const KXUID* uid)
{
    if (!uid) return nullptr;
    // Looks at direct children only and asks them through KXObjectAttributes, so a child need not
    // be a KXUserObject to be found. The first match wins.
    for (const auto& child : children())
        if (auto* attributes = plat::query<KXObjectAttributes>(child.get()))
            if (KXUID* childUID = attributes->quorUID(); childUID && childUID->isEqual(uid)) return child.get();
    return nullptr;
}

KXNode* KXUserObject::childInTreeWithUID(const KXUID* uid)
{
    if (!uid) return nullptr;
    // The object itself is checked first, then each child's subtree in turn, so the search goes
    // depth first and ends at the first match. The result is a plain pointer that the caller does
    // not own.
    if (KXUID* own = UID(); own && own->isEqual(uid)) return this;
    for (const auto& child : children()) {
        if (auto* access = plat::query<KXUserObjectUIDBasedAccess>(child.get())) {
            if (KXNode* found = access->childInTreeWithUID(uid)) return found;
        }
    }
    return nullptr;
}

// MARK: Comments

std::string KXUserObject::quorComments()
{
    KXUserObjectData* data = userObjectData();
    return data ? data->comments() : std::string();
}

void KXUserObject::setComments(const std::string& comments)
{
    if (KXUserObjectData* data = userObjectData()) data->setComments(comments);
}

void KXUserObject::setQuorComments(const std::string& comments)
{
    const std::string old = quorComments();
    // Setting the same text again must leave no undo step and send no notification.
    if (comments == old) return;
    plat::Ref<KXUserObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // The old text is copied into the undo step. Undoing calls this setter again, which
        // registers the redo and notifies observers as any edit does.
        undo->registerUndo(this, [this, old] { setQuorComments(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Comments"));
    }
    const plat::Protocol& attribute = KXCommentsAttribute::protocol();
    // The first notification goes out while the old text is still readable, the second once the
    // new one is in place; observers rely on that order.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    setComments(comments);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

void KXUserObject::appendQuorComments(const std::string& comments)
{
    std::string text = quorComments();
    // The line break is a separator, so "a" followed by "b" gives "a\nb", while appending "b" to
    // empty comments gives just "b".
    if (!text.empty()) text += '\n';
    text += comments;
    setQuorComments(text);
}

void KXUserObject::appendQuorCommentsFromObjects(const plat::Array& objects)
{
    // Comments are added one object at a time in array order, each as a change of its own; values
    // without KXCommentsAttributes are passed over.
    for (const plat::Value& value : objects)
        if (auto* attributes = plat::query<KXCommentsAttributes>(value.asObject()))
            appendQuorComments(attributes->quorComments());
}

// MARK: Cursor

KXCursor* KXUserObject::quorCursor()
{
    KXUserObjectData* data = userObjectData();
    return data ? data->cursor() : nullptr;
}

void KXUserObject::setCursor(KXCursor* cursor)
{
    if (KXUserObjectData* data = userObjectData()) data->setCursor(cursor);
}

void KXUserObject::setQuorCursor(KXCursor* cursor)
{
    KXUserObjectData* data = userObjectData();
    // Compares with the cursor stored in the node data, not with the answer of quorCursor, so undo
    // puts back exactly what was stored, including none. The reference taken here also keeps the
    // old cursor alive inside the undo step.
    plat::Ref<KXCursor> old = data ? data->storedCursor() : nullptr;
    // Cursors are compared by identity: another cursor object with the same picture counts as a
    // change.
    if (old.get() == cursor) return;
    plat::Ref<KXUserObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, old] { setQuorCursor(old.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Change Cursor"));
    }
    const plat::Protocol& attribute = KXCursorAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    setCursor(cursor);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

// MARK: Actor

KXUserObjectActor* KXUserObject::userObjectActor()
{
    KXUserObjectData* data = userObjectData();
    return data ? data->userObjectActor() : nullptr;
}

void KXUserObject::setActor(KXUserObjectActor* actor)
{
    if (KXUserObjectData* data = userObjectData()) data->setActor(actor);
}

void KXUserObject::actorDidChange(KXUserObjectActor* actor)
{
    plat::Dictionary userInfo;
    // The actor travels with the notification so that observers know which one changed. There is
    // no will-change here, because the change has already happened when this is called.
    userInfo.set("actor", plat::Value(actor));
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXActionsAttribute::protocol(), plat::Value(userInfo));
}

plat::Object* KXUserObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // The actor is answered first, then the registered makers are tried, and the base class comes
    // last. The first match ends the search even when it gives null, so an object without an actor
    // answers null for the actor's interface.
    if (KXProtocolsEqual(&interface, &KXUserObjectActor::protocol())) return userObjectActor();
    for (const auto& [served, maker] : interfaceMakers())
        if (KXProtocolsEqual(&interface, served)) return maker(this);
    return KXConcreteVisualObjectProvider::queryNewQuorInterface(interface);
}

void KXUserObject::registerInterfaceMaker(const plat::Protocol& interface, InterfaceMaker maker)
{
    auto& makers = interfaceMakers();
    // Registering an interface again replaces its maker in place, so there is at most one per
    // interface and the lookup finds the latest.
    for (auto& [served, existing] : makers)
        if (KXProtocolsEqual(&interface, served)) {
            existing = maker;
            return;
        }
    // The table keeps the protocol's address, not a copy, so the protocol must live as long as the
    // table, which is never destroyed.
    makers.emplace_back(&interface, maker);
}

bool KXUserObject::isQuorValid()
{
    KXUserObjectActor* a = userObjectActor();
    // An object without an actor has nothing that could be invalid, so it counts as valid, and
    // likewise as free of warnings.
    return !a || a->isQuorValid();
}

bool KXUserObject::hasQuorWarnings()
{
    KXUserObjectActor* a = userObjectActor();
    return a && a->hasQuorWarnings();
}

bool KXUserObject::supportsActionTypeForEvent(const std::string&, const std::string& event)
{
    // Arriving and leaving are refused at this level whatever the action type, which is not looked
    // at here.
    if (event == kKXArriveActionEventType || event == kKXLeaveActionEventType) return false;
    if (event == kKXDeprecatedDropOffActionEventType) {
        auto* cardObject = plat::query<KXCardObjectAttributes>(this);
        // The deprecated drop-off event depends on the object itself: it must serve
        // KXCardObjectAttributes and be able to send actions on drop.
        return cardObject && cardObject->canSendActionsOnDrop();
    }
    return true;
}

KXNode* KXUserObject::cardForAction(plat::Object* action)
{
    if (KXNode* own = card()) return own;
    // support() gives an interface that is no plat::Object by type, so a cast across to the object
    // is needed before selectors can be sent to it.
    auto* supportObject = dynamic_cast<plat::Object*>(support());
    if (!supportObject) return nullptr;
    static const plat::Sel cardForActionOfObject("cardForAction:ofObject:"), currentCard("currentCard");
    // Only an object without a card gets here. The support is asked by selector because its class
    // is not known; the question that names the action and the object goes before the general one
    // for the current card.
    if (supportObject->respondsToSelector(cardForActionOfObject))
        return supportObject->perform(cardForActionOfObject, plat::Value(action), plat::Value(this)).asObject<KXNode>();
    if (supportObject->respondsToSelector(currentCard)) return supportObject->perform(currentCard).asObject<KXNode>();
    return nullptr;
}

KXNode* KXUserObject::stackForAction(plat::Object* action)
{
    // Goes through the card, so an object that lies on none gets the stack of the card its support
    // names.
    auto* support = plat::query<KXUserObjectSupport>(cardForAction(action));
    return support ? support->stack() : nullptr;
}

// MARK: Place in the tree

KXNode* KXUserObject::card()
{
    // Each parent asks its own parent in turn, so the question climbs until a node answers with a
    // card; a tree without one gives null.
    auto* support = plat::query<KXUserObjectSupport>(quorParent());
    return support ? support->card() : nullptr;
}

KXNode* KXUserObject::stack()
{
    // The card's parent, asked whether it is a stack: the stack class answers its own.
    KXNode* onCard = card();
    if (!onCard) return nullptr;
    KXNode* parent = onCard->quorParent();
    auto* support = plat::query<KXUserObjectSupport>(parent);
    // The comparison rejects a parent that merely lies inside a stack: its stack() would name a
    // node further up and not the parent itself.
    return support && support->stack() == parent ? parent : nullptr;
}

plat::Object* KXUserObject::document()
{
    // The support when it is the document of a stack (not the generic support, a thumbnail maker...).
    KXNodeSupport* own = support();
    // The first cast only tests the kind of support; the second turns the same object into the
    // plat::Object that callers get.
    return dynamic_cast<KXStackDocument*>(own) ? dynamic_cast<plat::Object*>(own) : nullptr;
}

// MARK: Scripting

size_t KXUserObject::countOfQuorScriptableEntities()
{
    size_t count = 0;
    // Must filter exactly as objectInQuorScriptableEntitiesAtIndex does, or a script's count and
    // its indexes would no longer agree.
    for (const auto& child : children())
        if (plat::query<KXScriptableEntity>(child.get())) ++count;
    return count;
}

plat::Object* KXUserObject::objectInQuorScriptableEntitiesAtIndex(size_t index)
{
    for (const auto& child : children())
        if (auto* entity = plat::query<KXScriptableEntity>(child.get())) {
            // The index counts scriptable children only. With A scriptable, B not and C
            // scriptable, index 1 drops to 0 at A, passes over B and gives C; an index past the
            // last one gives null.
            if (index == 0) return dynamic_cast<plat::Object*>(entity);
            --index;
        }
    return nullptr;
}

plat::Object* KXUserObject::parentQuorScriptableEntity()
{
    return dynamic_cast<plat::Object*>(plat::query<KXScriptableEntity>(quorParent()));
}

// MARK: Import scratch values

void KXUserObject::setUserInfoForKey(const plat::Value& value, const std::string& key)
{
    // Storing null removes the key and never creates the dictionary just for that.
    if (value.isNull()) {
        if (userInfo_) userInfo_->remove(key);
        return;
    }
    if (!userInfo_) userInfo_.emplace();
    userInfo_->set(key, value);
}

plat::Value KXUserObject::userInfoForKey(const std::string& key)
{
    return userInfo_ ? (*userInfo_)[key] : plat::Value();
}

void KXUserObject::cleanupUserInfo()
{
    userInfo_.reset();
    // Clears the whole subtree as far as children serve KXImportUserInfoContainer; the walk does
    // not go below a child that does not.
    for (const auto& child : children())
        if (auto* container = plat::query<KXImportUserInfoContainer>(child.get())) container->cleanupUserInfo();
}

// MARK: Style copying

bool KXUserObject::canLoadStyleFromDictionary(const plat::Dictionary& style)
{
    auto context = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    std::vector<std::string> keys = keysForExtraLoadingWithCodingContext(context.get());
    // Both sides are normalized before they are compared, so different spellings of one key still
    // match.
    for (std::string& key : keys) key = extraNormalizedKey(key);
    // One known key is enough: a style taken from another kind of object can be loaded even if
    // only part of it applies.
    for (const auto& [key, value] : style)
        if (std::find(keys.begin(), keys.end(), extraNormalizedKey(key)) != keys.end()) return true;
    return false;
}

plat::Value KXUserObject::objectStyleDictionaryRepresentation()
{
    auto context = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    return extraDictionaryRepresentationWithCodingContext(context.get());
}

void KXUserObject::loadObjectStyleDictionaryRepresentation(const plat::Value& style)
{
    plat::Ref<KXUserObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // The present style is captured while the undo step is registered, which has to happen
        // before the new one is loaded. Undoing runs this method again and so registers the redo.
        undo->registerUndo(this,
            [this, old = objectStyleDictionaryRepresentation()] { loadObjectStyleDictionaryRepresentation(old); });
        undo->setActionName(KXLocalizedUndoActionName("Paste Style"));
    }
    auto context = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    // No notification is sent here, because the loading method announces the changed attributes
    // itself.
    loadExtraDictionaryRepresentationWithCodingContext(style, context.get());
}

// MARK: Storing

std::vector<std::string> KXUserObject::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // Style copying stores no keys from this level, which also keeps import scratch values out of
    // a copied style.
    if (EXIsObjectStyleCoding(context)) return {};
    std::vector<std::string> keys = KXConcreteVisualObjectProvider::keysForExtraStoringWithCodingContext(context);
    keys.push_back("userInfo");
    return keys;
}

std::vector<std::string> KXUserObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    // Under style copying the node's own keys: the node data loads its style keys in place.
    std::vector<std::string> keys = EXIsObjectStyleCoding(context)
        ? KXNode::keysForExtraStoringWithCodingContext(context)
        : keysForExtraStoringWithCodingContext(context);
    // Units and children are accepted whichever list was chosen above, so that a style can reach
    // the values they hold.
    keys.push_back(extraKeyForCollection(KXNodeUnitsKey));
    keys.push_back(extraKeyForCollection(KXNodeChildrenKey));
    // These keys are accepted on loading only. Adding one to the storing list would write a value
    // of the node data a second time on the object.
    keys.insert(keys.end(), std::begin(kNodeDataKeysOnObject), std::end(kNodeDataKeysOnObject));
    return keys;
}

void KXUserObject::loadExtraDictionaryRepresentationWithCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    plat::Ref<KXUserObject> keep(this);
    // Everything is loaded before the first notification, so an observer of one attribute already
    // sees the new values of the others.
    KXConcreteVisualObjectProvider::loadExtraDictionaryRepresentationWithCodingContext(dictionary, context);
    // The base class gets the context as it was given; the default is filled in only because the
    // operation's name is needed below.
    if (!context) context = EXCodingContext::defaultCodingContext();
    const plat::Dictionary map = attributeToNotificationMapForCodingOperation(context->codingOperation());
    if (map.empty() || !dictionary.isDictionary()) return;
    // Only keys present in the loaded dictionary and known to the map are announced, and only as
    // done changes.
    for (const auto& [key, value] : dictionary.asDictionary())
        if (auto* identifier = map[key].asObject<KXProtocolIdentifier>())
            notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &identifier->protocol());
}

plat::Dictionary KXUserObject::attributeToNotificationMapForCodingOperation(const std::string&)
{
    KXUserObjectData* data = userObjectData();
    if (!data) return {};
    // An empty map is stored when there is none yet, so without further entries loading announces
    // nothing. The operation's name makes no difference at this level.
    if (!data->attributeToNotificationMap()) data->setAttributeToNotificationMap(plat::Dictionary());
    return *data->attributeToNotificationMap();
}

// MARK: Media

std::vector<plat::Ref<KXUID>> KXUserObject::ownedMediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids;
    // Collects the object's own media, then that of its background graphics, its units and its
    // actor, but not of its children. An identifier used in two of these places is listed twice.
    if (auto* media = plat::query<KXMediaUIDAttribute>(this))
        if (KXUID* uid = media->mediaUID()) uids.emplace_back(uid);
    if (auto* background = plat::query<KXBackgroundAttributes>(this))
        if (auto* graphics = plat::query<KXMediaCopySupport>(background->backgroundGraphics()))
            for (auto& uid : graphics->mediaUIDs()) uids.push_back(std::move(uid));
    for (const auto& unit : unitEnumerator())
        for (auto& uid : unit->mediaUIDs()) uids.push_back(std::move(uid));
    if (KXUserObjectActor* a = userObjectActor())
        for (auto& uid : a->mediaUIDs()) uids.push_back(std::move(uid));
    return uids;
}

std::vector<plat::Ref<KXUID>> KXUserObject::mediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids = ownedMediaUIDs();
    // Each child answers for its own subtree, so the result covers everything below the object
    // that serves KXMediaCopySupport.
    for (const auto& child : children()) {
        // A pool for each child frees its temporary objects before the next one is asked; the
        // collected identifiers survive because the list holds references to them.
        plat::AutoreleasePool pool;
        if (auto* media = plat::query<KXMediaCopySupport>(child.get()))
            for (auto& uid : media->mediaUIDs()) uids.push_back(std::move(uid));
    }
    return uids;
}

std::vector<plat::Ref<KXUID>> KXUserObject::unrefreshingUIDs()
{
    std::vector<plat::Ref<KXUID>> uids;
    if (KXUserObjectActor* a = userObjectActor()) uids = a->unrefreshingUIDs();
    // Goes one level down only: the actors of direct children are asked, not those of
    // grandchildren.
    for (const auto& child : children())
        if (auto* object = plat::objectCast<KXUserObject>(child.get()))
            if (KXUserObjectActor* a = object->userObjectActor())
                for (auto& uid : a->unrefreshingUIDs()) uids.push_back(std::move(uid));
    return uids;
}

std::vector<std::string> KXUserObject::supportedMDAttributes()
{
    // The media types attribute is offered only when the object or something below it uses media.
    if (mediaUIDs().empty()) return { "kMDItemTextContent" };
    return { "kMDItemTextContent", "kMDItemMediaTypes" };
}

plat::Array KXUserObject::valuesForMDAttribute(const std::string& attribute)
{
    plat::Array values;
    // At this level only the text content has a value, the object's name; an empty name or another
    // attribute gives an empty array.
    if (attribute == "kMDItemTextContent")
        if (std::string name = quorName(); !name.empty()) values.emplace_back(name);
    return values;
}

std::vector<std::string> KXUserObject::typesForUserObjectClassName(const std::string& className)
{
    std::vector<std::string> types;
    const plat::Value table = DeckcoreID::extraDictionaryNamed("UserClassesForMediaTypes");
    if (!table.isDictionary()) return types;
    // The table leads from a type to class names and is searched backwards here. With "x" listing
    // A and B, and "y" listing B, class B gives "x" and "y". Names must match exactly;
    // superclasses are not tried.
    for (const auto& [type, classNames] : table.asDictionary()) {
        if (!classNames.isArray()) continue;
        for (const plat::Value& name : classNames.asArray())
            if (name.isString() && name.asString() == className) {
                // Leaving the inner loop at the first match keeps a type from being added twice
                // when its list repeats the class.
                types.push_back(type);
                break;
            }
    }
    return types;
}

// MARK: Document hooks

void KXUserObject::didConnectToSupport()
{
    // The base class connects first here and disconnects last below, so both document hooks run
    // while the support is still connected.
    KXConcreteVisualObjectProvider::didConnectToSupport();
    didConnectToDocument();
}

void KXUserObject::willDisconnectFromSupport()
{
    willDisconnectFromDocument();
    KXConcreteVisualObjectProvider::willDisconnectFromSupport();
}

void KXUserObject::didAddToParent()
{
    KXConcreteVisualObjectProvider::didAddToParent();
    // A subtree put together outside a document hears nothing while it is built; once its root
    // joins one, didAddToDocument walks down and tells every user object reached.
    if (isInDocument()) didAddToDocument();
}

void KXUserObject::willRemoveFromParent()
{
    KXConcreteVisualObjectProvider::willRemoveFromParent();
    // Asked before the parent is gone, while the object can still tell that it is in a document.
    if (isInDocument()) willRemoveFromDocument();
}

void KXUserObject::didConnectToDocument()
{
    if (KXUserObjectActor* a = userObjectActor()) a->didConnectToDocument();
}

void KXUserObject::willDisconnectFromDocument()
{
    if (KXUserObjectActor* a = userObjectActor()) a->willDisconnectFromDocument();
}

void KXUserObject::didAddToDocument()
{
    // The actor, the data and the units run code of their own, so the reference keeps the object
    // alive until the last child has been told.
    plat::Ref<KXUserObject> keep(this);
    if (KXUserObjectActor* a = userObjectActor()) a->didAddToDocument();
    if (KXUserObjectData* data = userObjectData()) data->didAddOwningObjectToDocument(this);
    for (const auto& unit : unitEnumerator()) unit->nodeDidAddToDocument(this);
    // Children come after their parent, so they join when its actor, data and units already have.
    // Children of other classes are not told, nor is anything below them.
    for (const auto& child : children())
        if (auto* object = plat::objectCast<KXUserObject>(child.get())) object->didAddToDocument();
}

void KXUserObject::willRemoveFromDocument()
{
    plat::Ref<KXUserObject> keep(this);
    // Children leave first, while their parent's units, data and actor are still in the document;
    // this mirrors didAddToDocument, and a step added to one needs its counterpart at the mirrored
    // place in the other.
    for (const auto& child : children())
        if (auto* object = plat::objectCast<KXUserObject>(child.get())) object->willRemoveFromDocument();
    for (const auto& unit : unitEnumerator()) unit->nodeWillRemoveFromDocument(this);
    if (KXUserObjectData* data = userObjectData()) data->willRemoveOwningObjectFromDocument(this);
    if (KXUserObjectActor* a = userObjectActor()) a->willRemoveFromDocument();
}
