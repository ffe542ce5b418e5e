// The exchange-XML framework of every stored object: identity, group prototypes, the split into a
// shared and a local part, and the actor, hypertext-link and cursor children; the element-name
// table and the hooks the floors above fill; the features the tablet cannot carry.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/model/KXiPadImportContext.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <map>

// MARK: Element names and hooks

namespace {

// Two maps instead of one read both ways, because several element names may stand for the same
// class: reading takes the latest class given for an element, writing the first element given for
// a class.
struct ElementTable {
    std::map<std::string, std::string> classByElement;
    std::map<std::string, std::string> elementByClass;
};

ElementTable& elementTable()
{
    // Made on first use and never destroyed, so registrations run during static initialization
    // work in any order and lookups during exit still find the table.
    static ElementTable* table = new ElementTable;
    return *table;
}

} // namespace

void KXRegisterXMLElementClass(const std::string& elementName, const std::string& className)
{
    // Registering "a" and then "b" for class X lets both elements read as X, while X is written as
    // "a", since emplace leaves an existing entry alone.
    elementTable().classByElement[elementName] = className;
    elementTable().elementByClass.emplace(className, elementName);
}

std::string KXClassNameForXMLElementName(const std::string& elementName)
{
    auto it = elementTable().classByElement.find(elementName);
    // An empty string means that the element has no class registered.
    return it == elementTable().classByElement.end() ? std::string() : it->second;
}

std::string KXXMLElementNameForClassName(const std::string& className)
{
    auto it = elementTable().elementByClass.find(className);
    return it == elementTable().elementByClass.end() ? std::string() : it->second;
}

KXUserObjectExchangeHooks& KXSharedUserObjectExchangeHooks()
{
    // Handed out by reference so that other code can fill it in place; each use in the exchange
    // code tests the hook it needs and goes without when it is unset.
    static KXUserObjectExchangeHooks hooks;
    return hooks;
}

// MARK: Import context

const KXXMLElement* KXiPadImportContext::prototypeObjectForUID(const KXUID* uid) const
{
    if (!uid) return nullptr;
    auto it = prototypes_.find(uid->stringValue());
    // The pointer leads into the context's own table: recording another element for the same
    // identifier changes what it points to, so a caller that goes on importing must copy the
    // element first.
    return it == prototypes_.end() ? nullptr : &it->second;
}

void KXiPadImportContext::setPrototypeObjectForUID(const KXXMLElement& element, const KXUID* uid)
{
    // A later element for the same identifier replaces the earlier one, and an element without an
    // identifier is not recorded.
    if (uid) prototypes_.insert_or_assign(uid->stringValue(), element);
}

plat::Ref<KXUID> KXiPadImportContext::UIDForElement(const KXXMLElement& element, KXiPadImportContext* context)
{
    const std::string* uidText = element.attribute("uid");
    plat::Ref<KXUID> uid = uidText ? KXUID::UIDWithString(*uidText) : nullptr;
    // A refused claim drops the identifier and falls through to a new one. Without a context
    // nothing is claimed, so a readable identifier is taken even when it repeats.
    if (uid && context && !context->claimUID(uid->stringValue())) uid = nullptr;
    if (!uid) {
        uid = KXUID::UID();
        // A new identifier is claimed like one that was read, so the context knows of both kinds.
        if (context) context->claimUID(uid->stringValue());
    }
    return uid;
}

QUOR_DEFINE_CLASS(KXiPadImportContext, "KXiPadImportContext")

// MARK: Writing

KXXMLElement KXUserObject::XMLElementRepresentationInContext(plat::Object* context)
{
    plat::AutoreleasePool pool;
    // The steps below run overridable methods and hooks; the reference keeps the object alive
    // until its element is complete.
    plat::Ref<KXUserObject> keep(this);
    KXXMLElement element { XMLElementName(), {}, {} };
    auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
    bool writeShared = true;
    // The first object of a group written in an export carries the shared part in full and is
    // recorded as the prototype. With A, B and C in one group, A writes everything, while B and C
    // write a "prototypeRef" with A's identifier and their local part. Without an export context,
    // or without a group, the shared part is always written.
    if (KXUID* group = groupUIDForXMLStoring(); group && exportContext) {
        if (KXUID* prototype = exportContext->prototypeObjectUIDForGroupUID(group)) {
            element.children.push_back({ "prototypeRef", { { "uid", prototype->stringValue() } }, {} });
            writeShared = false;
        } else if (quorUID()) {
            exportContext->setPrototypeObjectUIDForGroupUID(quorUID(), group);
        }
    }
    element.attributes.insert(
        element.attributes.begin(), { "uid", quorUID() ? quorUID()->stringValue() : std::string() });
    // The local part is written for references too, so whatever differs between the members of a
    // group has to go there and not into the shared part.
    if (writeShared) storeSharedPropertiesInXMLElementRepresentation(element, context);
    storeLocalPropertiesInXMLElementRepresentation(element, context);
    return element;
}

// Objects holding the same shared node data form a group, which is what lets one of them stand for
// the others; null means the object is written in full.
KXUID* KXUserObject::groupUIDForXMLStoring() { return sharedNodeDataUID(); }

void KXUserObject::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    // Reading finds these children by element name, so their order here does not matter to it; the
    // names do.
    if (auto actor = XMLActorElementForActor(this, context)) element.children.push_back(std::move(*actor));
    if (auto geometry = XMLGeometryElementRepresentationInContext(context))
        element.children.push_back(std::move(*geometry));
    // An empty list is left out, which reads back the same as no links at all: the reader does
    // nothing when the element is missing.
    if (auto links = XMLHypertextLinksElementForContext(context); links && !links->children.empty())
        element.children.push_back(std::move(*links));
    if (auto cursor = XMLCursorElementRepresentationInContext(context)) element.children.push_back(std::move(*cursor));
}

void KXUserObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }

std::optional<KXXMLElement> KXUserObject::XMLGeometryElementRepresentationInContext(plat::Object*)
{
    return std::nullopt;
}

std::optional<KXXMLElement> KXUserObject::XMLActorElementForActor(plat::Object* owner, plat::Object* context)
{
    auto make = KXSharedUserObjectExchangeHooks().actorElement;
    if (!make || !owner) return std::nullopt;
    // Arrive timers belong to cards and stacks, the objects without a card of their own.
    const bool arrive = owner == this && (card() == this || stack() == this);
    // For a card, card() is the card itself, so `arrive` is true; for an object lying on that
    // card, card() is another node and it is false. It is also false when the owner is not this
    // object.
    return make(owner, arrive, context);
}

std::optional<KXXMLElement> KXUserObject::XMLHypertextLinksElementForContext(plat::Object* context)
{
    auto make = KXSharedUserObjectExchangeHooks().hypertextLinksElement;
    return make ? make(this, context) : std::nullopt;
}

std::optional<KXXMLElement> KXUserObject::XMLCursorElementRepresentationInContext(plat::Object* context)
{
    KXCursor* cursor = quorCursor();
    if (!cursor) return std::nullopt;
    KXXMLElement element { "cursor",
        { { "name", cursor->name() }, { "hotSpot", KXStringFromPoint(cursor->hotSpot()) } }, {} };
    // A cursor of the registry (the pointing hand, the cursor types of the resources) is written
    // by its name alone, which reading resolves again: with a picture it would come back as a
    // nameless picture cursor, and with a new picture item on every export.
    if (!cursor->name().empty() && KXCursor::cursorNamed(cursor->name())) return element;
    plat::Ref<KXNewMedia> media = cursor->imageMedia();
    // The cursor's own media item comes first; only without one is a new PNG item made from its
    // image. When neither gives a picture, the element keeps just the name and the hot spot.
    if (!media)
        if (plat::PlatformImage* image = cursor->image())
            if (plat::Data png = quorPNGRepresentation(*image); !png.empty())
                media = KXNewMedia::initWithDataNameType(png, cursor->name(), "png");
    if (media) {
        // The media item has to join the export, or the reference written below would lead to
        // nothing in it.
        if (auto* exportContext = plat::query<KXExportContext>(context)) exportContext->addMedia(media.get());
        element.children.push_back(KXiPadExportContext::referenceElement("mediaRef", media.get()));
    }
    return element;
}

// MARK: Reading

void KXUserObject::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXUserObject> keep(this);
    auto* importContext = plat::objectCast<KXiPadImportContext>(context);

    // A missing, unreadable or repeated "uid" gives the object a new identifier: two objects of
    // one stack never share one. An object its card gave the element's identity before placing
    // it (so that what placing it makes refers to the right object) keeps it.
    const std::string* uidText = element.attribute("uid");
    plat::Ref<KXUID> given = uidText ? KXUID::UIDWithString(*uidText) : nullptr;
    // An object that already has the element's identifier must not go through UIDForElement: a
    // second claim of the same text may be refused, and the object would then get a new identifier
    // after others had referred to it.
    if (!(given && quorUID() && given->isEqual(quorUID())))
        setQuorUID(KXiPadImportContext::UIDForElement(element, importContext).get());

    // Unless a prototype is found, the shared part is read from the element itself. A reference
    // that cannot be resolved therefore just finds whatever shared children the element has,
    // perhaps none.
    const KXXMLElement* shared = &element;
    KXXMLElement prototypeCopy;
    if (const KXXMLElement* ref = element.firstChild("prototypeRef"); ref && importContext) {
        const std::string* refText = ref->attribute("uid");
        plat::Ref<KXUID> refUID = refText ? KXUID::UIDWithString(*refText) : nullptr;
        if (const KXXMLElement* prototype = importContext->prototypeObjectForUID(refUID.get())) {
            // The context may record more elements while the shared part is read.
            prototypeCopy = *prototype;
            shared = &prototypeCopy;
            // Recorded under this object's identifier as well, so that a reference to this object
            // leads straight to the full shared part. If B refers to A and C refers to B, C finds
            // A's content and not B's bare reference.
            importContext->setPrototypeObjectForUID(prototypeCopy, quorUID());
        }
    }
    // The local part is read last and from the object's own element, never from the prototype, so
    // it can settle what the shared part left open or set differently.
    importSharedPropertiesFromXMLElementRepresentation(*shared, context);
    importLocalPropertiesFromXMLElementRepresentation(element, context);
}

void KXUserObject::importSharedPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    // A missing child arrives at its reader as null, which leaves that property as it was.
    importGeometryFromXMLElementRepresentation(element.firstChild("geometry"), context);
    importHypertextLinksFromXMLElementRepresentation(element.firstChild("hypertextLinks"), context);
    importActorFromXMLElementRepresentation(element.firstChild("actor"), context);
    importCursorFromXMLElementRepresentation(element.firstChild("cursor"), context);
}

void KXUserObject::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }

void KXUserObject::importGeometryFromXMLElementRepresentation(const KXXMLElement*, plat::Object*) { }

void KXUserObject::importHypertextLinksFromXMLElementRepresentation(const KXXMLElement* links, plat::Object* context)
{
    auto read = KXSharedUserObjectExchangeHooks().importHypertextLinks;
    if (links && read) read(this, *links, context);
}

void KXUserObject::importActorFromXMLElementRepresentation(const KXXMLElement* actor, plat::Object* context)
{
    auto read = KXSharedUserObjectExchangeHooks().importActor;
    if (actor && read) read(*actor, this, context);
}

void KXUserObject::importCursorFromXMLElementRepresentation(const KXXMLElement* element, plat::Object* context)
{
    if (!element) return;
    const std::string* hotSpotText = element->attribute("hotSpot");
    const plat::Point hotSpot = hotSpotText ? KXPointFromString(*hotSpotText) : plat::Point();
    const KXXMLElement* mediaRef = element->firstChild("mediaRef");
    const std::string* refId = mediaRef ? mediaRef->attribute("refId") : nullptr;
    // A readable media reference settles the matter: when its media or picture cannot be loaded,
    // the object keeps its present cursor and the name is not tried.
    if (refId && KXUID::UIDWithString(*refId)) {
        plat::Ref<KXNewMedia> media = KXExchangeImportContext::mediaForReference(*refId, context);
        if (!media) return;
        std::optional<plat::Data> data = media->mediaData();
        plat::Ref<plat::PlatformImage> image = data ? plat::PlatformImage::createWithData(*data) : nullptr;
        if (!image) return;
        plat::Ref<KXCursor> cursor = KXCursor::initWithImageHotSpot(image.get(), hotSpot);
        // Keeping the media item on the cursor lets a later export write that same item instead of
        // making a new PNG from the image.
        cursor->setImageMedia(media.get());
        setQuorCursor(cursor.get());
        return;
    }
    const std::string* name = element->attribute("name");
    // Only registry cursors can be found by name; an unknown name leaves the cursor unchanged.
    if (KXCursor* named = name ? KXCursor::cursorNamed(*name) : nullptr) setQuorCursor(named);
}

// MARK: Unsupported functionality

namespace {

std::string exportText(const char* key) { return KXExportText(key); }

} // namespace

bool KXUserObject::hasiPadUnsupportedFunctionality()
{
    // Tests the same two conditions as iPadUnsupportedFunctionalityDescription, so a feature added
    // to one belongs in the other. The default cursor is told apart by identity, not by its name.
    if (KXCursor* cursor = quorCursor(); cursor && cursor != KXCursor::defaultCursor()) return true;
    auto count = KXSharedUserObjectExchangeHooks().liveVideoActionCount;
    return count && count(this) > 0;
}

std::optional<std::vector<std::string>> KXUserObject::iPadUnsupportedFunctionalityDescription()
{
    std::vector<std::string> texts;
    if (KXCursor* cursor = quorCursor(); cursor && cursor != KXCursor::defaultCursor())
        texts.push_back(exportText("KXiPadUnsupportedFeatureCustomCursors"));
    // One text is added per action, so an object with three live-video actions gives the same text
    // three times.
    if (auto count = KXSharedUserObjectExchangeHooks().liveVideoActionCount)
        for (size_t i = count(this); i > 0; --i) texts.push_back(exportText("KXiPadUnsupportedFeatureLiveVideo"));
    // An object with nothing to report answers nullopt, not an empty list.
    if (texts.empty()) return std::nullopt;
    return texts;
}
