// The card's exchange element: its card group as the group of the element, the size as
// geometry, "behavior" and the painted background in the shared part, then the marked flag,
// names and the storable objects in child order.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/model/KXiPadImportContext.h"
#include "deckcore/model/KXiPadImporterHelper.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

namespace {

// True only when the context answers as a KXExportContext that asks to stop; with another kind of
// context the export runs to its end.
bool shouldTerminate(plat::Object* context)
{
    auto* exportContext = plat::query<KXExportContext>(context);
    return exportContext && exportContext->shouldTerminateExport();
}

} // namespace

KXUID* KXCard::groupUIDForXMLStoring() { return cardGroupUID(); }

std::optional<KXXMLElement> KXCard::XMLGeometryElementRepresentationInContext(plat::Object*)
{
    // "%.0f" writes whole numbers, so 1024.4 by 768 becomes "1024,768" and a fraction does not
    // survive a round trip. The import reads the parts by position: width first, then height.
    const plat::Size size = cardSize();
    return KXXMLElement { "geometry",
        { { "size", KXExchangeFormat("%.0f", size.width) + "," + KXExchangeFormat("%.0f", size.height) } }, {} };
}

void KXCard::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXUserObject::storeSharedPropertiesInXMLElementRepresentation(element, context);
    element.children.push_back({ "behavior", { { "wantsgroup", KXExchangeFlag(isGroupCard()) } }, {} });
    if (auto* background = plat::query<KXEditableImageMediaAttributes>(this))
        if (KXNewMedia* media = background->editableImageMedia()) {
            // The element holds only a reference to the media, so the media itself is handed to
            // the export context here. With another kind of context the reference is still
            // written.
            if (auto* exportContext = plat::query<KXExportContext>(context)) exportContext->addMedia(media);
            element.children.push_back(KXiPadExportContext::referenceElement("background", media));
        }
}

void KXCard::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXUserObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    element.children.push_back({ "cardState", { { "isMarked", KXExchangeFlag(isMarkedCard()) } }, {} });
    element.children.push_back(KXExchangeTextElement("name", quorName()));
    element.children.push_back(KXExchangeTextElement("comment", quorComments()));
    element.children.push_back(KXExchangeTextElement("title", quorTitle()));
    const NodeArray objects = quorChildren();
    for (const plat::Ref<KXNode>& child : objects) {
        // Asked before each child: a stop leaves the element with the children written so far, and
        // nothing here marks it as incomplete.
        if (shouldTerminate(context)) break;
        auto* object = plat::objectCast<KXUserObject>(child.get());
        // Temporary children, such as those added through insertTemporaryQuorChildAtIndex, stay
        // out of the exchange element.
        if (!object || !object->canBeStoredAsXMLElement() || object->isTemporary()) continue;
        element.children.push_back(object->XMLElementRepresentationInContext(context));
    }
}

void KXCard::importGeometryFromXMLElementRepresentation(const KXXMLElement* element, plat::Object*)
{
    if (!element) return;
    auto* size = plat::query<KXMutableSizeAttributes>(this);
    if (!size) return;
    const std::vector<double> parts = KXExchangeNumberList(element->attribute("size"));
    // A size with fewer than two numbers resets the card to a default Size, whereas a null element
    // leaves the present size alone.
    if (parts.size() < 2) {
        size->setSize(plat::Size());
        return;
    }
    // Each side is held within 0 to 100000: "-5,200000" gives 0 by 100000. Numbers after the
    // second are ignored.
    size->setSize(plat::Size(std::clamp(parts[0], 0.0, 1e5), std::clamp(parts[1], 0.0, 1e5)));
}

void KXCard::importSharedPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context)
{
    KXUserObject::importSharedPropertiesFromXMLElementRepresentation(element, context);
    // The first element read for a UID becomes its prototype; a later one with the same UID does
    // not replace it.
    if (KXExchangeBoolValue(KXExchangeChildAttribute(element, "behavior", "wantsgroup")))
        if (auto* importContext = plat::objectCast<KXiPadImportContext>(context))
            if (!importContext->prototypeObjectForUID(quorUID()))
                importContext->setPrototypeObjectForUID(element, quorUID());
    // A missing reference, media that cannot be found or a card without the background interface
    // each leave the present background in place.
    if (const std::string* refId = KXExchangeChildAttribute(element, "background", "refId"))
        if (plat::Ref<KXNewMedia> media = KXExchangeImportContext::mediaForReference(*refId, context))
            if (auto* background = plat::query<KXEditableImageMediaAttributes>(this))
                background->setEditableImageMedia(media.get());
}

void KXCard::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context)
{
    KXUserObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    // Stored directly, as the "markedCard" key does, because setMarkedCard would register an undo
    // step and announce the change.
    storeMarkedCard(KXExchangeBoolValue(KXExchangeChildAttribute(element, "cardState", "isMarked")));
    setQuorName(KXExchangeChildText(element, "name"));
    setQuorComments(KXExchangeChildText(element, "comment"));
    // Unlike the mark, the title goes through its undoable setter: a title equal to the one held
    // returns early, another is announced and, with an undo manager, registers a step.
    setQuorTitle(KXExchangeChildText(element, "title"));
    for (const KXXMLElement& child : element.children) {
        // One pool per child, so that autoreleased objects from a large card do not pile up until
        // the loop ends.
        plat::AutoreleasePool pool;
        const std::string className = KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(child.name);
        // The loop also meets elements that are not objects, such as "cardState"; a name that maps
        // to no class is passed over.
        if (className.empty()) continue;
        const plat::Class* cls = plat::Class::named(className);
        // The class must be registered and derive from KXUserObject before an instance is made
        // from it.
        if (!cls || !cls->isSubclassOf(KXUserObject::classObject())) continue;
        plat::Ref<KXNode> node = KXNode::rootNodeWithChildrenSupport(*cls, {}, nullptr);
        auto* object = plat::objectCast<KXUserObject>(node.get());
        // An object whose defaults failed to load is dropped before it joins the card, and its
        // element is not read.
        if (!object || object->didFailToLoadDefaults()) continue;
        // The identity first: placing a playable object makes its card's autoplay action,
        // which names the object by UID. The element read then names that same UID.
        plat::Ref<KXUID> uid
            = KXiPadImportContext::UIDForElement(child, plat::objectCast<KXiPadImportContext>(context));
        object->setQuorUID(uid.get());
        // Added before its element is read, so the object already has its card as parent during
        // the import. Appending keeps the children in element order.
        addQuorChild(object);
        // A copy takes the UID, since the element being read is const.
        KXXMLElement named = child;
        named.setAttribute("uid", uid->stringValue());
        object->importFromXMLElementRepresentationInContext(named, context);
    }
}
