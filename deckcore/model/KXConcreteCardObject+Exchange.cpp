// The card object's exchange element: geometry (size and the transform to the card's downward
// space), name, comment and behaviour flags in the shared part, the title and, for a generic
// object, its media in the local part.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/model/KXiPadImportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/objects/KXUID.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Import holds each side of the size to 0 through 1,000,000 and each of the six transform parts to
// the same limit in both directions.
constexpr double kMaxExchangeLength = 1e6;

// Gives 0 for a node that is not a stack. The vertical flip then comes down to a change of sign,
// since H - Y is just -Y.
double cardHeightOf(KXNode* stackNode)
{
    auto* stack = plat::objectCast<KXStack>(stackNode);
    return stack ? double(stack->quorCardSize().height) : 0;
}

// The card height the written transform is measured against: the exported document's stack,
// else the object's own.
double exportCardHeight(KXConcreteCardObject* object, plat::Object* context)
{
    // A context of another kind, or an export document without a stack yet, falls through to the
    // object's own stack.
    if (auto* exportContext = plat::objectCast<KXiPadExportContext>(context))
        if (KXStackDocument* document = exportContext->document())
            if (KXStack* stack = document->existingStack()) return double(stack->quorCardSize().height);
    return cardHeightOf(object->stack());
}

// The object's own stack, else the stack the import goes into.
double importCardHeight(KXConcreteCardObject* object, plat::Object* context)
{
    // The order is the reverse of the export's: the object's own stack wins, and the context's
    // stack serves an object that is not in a stack yet.
    if (object->stack()) return cardHeightOf(object->stack());
    if (auto* importContext = plat::objectCast<KXExchangeImportContext>(context))
        return importContext->stack() ? double(importContext->stack()->quorCardSize().height) : 0;
    return 0;
}

} // namespace

// Under any other element name the local part stored by this class ends with the title and has no
// media reference.
bool KXConcreteCardObject::isGenericCardObjectForXMLStoring() const
{
    return std::strcmp(XMLElementName(), "objImage") == 0;
}

plat::Rect KXConcreteCardObject::boundsForXMLStoring()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    return geometry ? geometry->boundingRect() : plat::Rect();
}

std::optional<KXXMLElement> KXConcreteCardObject::XMLGeometryElementRepresentationInContext(plat::Object* context)
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    if (!geometry) return std::nullopt;
    const plat::Rect bounds = boundsForXMLStoring();
    const plat::AffineTransform t = geometry->affineTransform();
    // The upper-left corner of the bounds, the model's y axis pointing up.
    const double px = bounds.origin.x, py = bounds.origin.y + bounds.size.height;
    // The model measures y up from the bottom of the card, the element down from its top, so the
    // element stores where the upper-left corner lands. For bounds at 0,0 sized 200 by 100, a
    // translation of 50,300 and a card 768 high, the corner is 0,100, X is 50 and Y is 400; the
    // last two numbers written are 50 and 768 - 400 = 368.
    const double X = t.a * px + t.c * py + t.tx;
    const double Y = t.b * px + t.d * py + t.ty;
    const double H = exportCardHeight(this, context);
    const plat::Size size = geometry->size();

    KXXMLElement element { "geometry", {}, {} };
    element.setAttribute("size", KXExchangeFormat("%.1f", size.width) + "," + KXExchangeFormat("%.1f", size.height));
    // Turning the y axis over on both sides of the transform changes the sign of the mixed terms b
    // and c and leaves a and d alone. The import negates the same two again.
    const double parts[6] = { t.a, -t.b, -t.c, t.d, X, H - Y };
    std::string transform;
    // The parts need more decimals than the size because they are factors: an error of 0.05 in one
    // of them would move the far edge of an object 1000 wide by 50.
    for (double part : parts) {
        if (!transform.empty()) transform += ",";
        transform += KXExchangeFormat("%.8f", part);
    }
    element.setAttribute("affineTransform", transform);
    return element;
}

void KXConcreteCardObject::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXUserObject::storeSharedPropertiesInXMLElementRepresentation(element, context);
    element.children.push_back(KXExchangeTextElement("name", quorName()));
    element.children.push_back(KXExchangeTextElement("comment", quorComments()));
    KXXMLElement behavior { "behavior", {}, {} };
    behavior.setAttribute("draggable", KXExchangeFlag(isDraggable()));
    // Without the hook, or when it returns no value for this object, the element has no enabled
    // attribute at all.
    if (auto enabled = KXSharedUserObjectExchangeHooks().enabled)
        if (std::optional<bool> flag = enabled(this)) behavior.setAttribute("enabled", KXExchangeFlag(*flag));
    behavior.setAttribute("visible", KXExchangeFlag(!isHidden()));
    behavior.setAttribute("locked", KXExchangeFlag(isLocked()));
    behavior.setAttribute("dropoffonly", KXExchangeFlag(isDropOffOnly()));
    behavior.setAttribute("mouseover", KXExchangeFlag(isNoClick()));
    behavior.setAttribute("wantsgroup", KXExchangeFlag(isGroupObject()));
    // An object without data is written as fully opaque.
    const float opacity = cardObjectData() ? cardObjectData()->opacity() : 1.0f;
    behavior.setAttribute("opacity", KXExchangeFormat("%.3f", opacity));
    element.children.push_back(std::move(behavior));
}

void KXConcreteCardObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXUserObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    std::optional<std::string> title;
    if (auto titleOf = KXSharedUserObjectExchangeHooks().title) title = titleOf(this);
    element.children.push_back(KXExchangeTextElement("title", title ? *title : quorName()));
    if (!isGenericCardObjectForXMLStoring()) return;

    auto* exportContext = plat::query<KXExportContext>(context);
    plat::Ref<KXNewMedia> referenced;
    // Each owned medium the accessor finds goes to the export context, but the element can refer
    // to only one, the last found. With three UIDs of which the second is unknown, the first and
    // third are added and the third is referenced.
    for (const plat::Ref<KXUID>& uid : ownedMediaUIDs())
        if (plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get())) {
            if (exportContext) exportContext->addMedia(media.get());
            referenced = media;
        }
    // Only when no owned medium was found is the hook asked for a picture. Its PNG becomes a new
    // medium named after the object's UID, or object.png without one.
    if (!referenced)
        if (auto picture = KXSharedUserObjectExchangeHooks().exportImagePNG)
            if (std::optional<plat::Data> png = picture(this)) {
                const std::string name = (quorUID() ? quorUID()->stringValue() : std::string("object")) + ".png";
                referenced = KXNewMedia::initWithDataNameType(*png, name, "png");
                if (exportContext) exportContext->addMedia(referenced.get());
            }
    element.children.push_back(KXiPadExportContext::referenceElement("mediaRef", referenced.get()));
}

void KXConcreteCardObject::importGeometryFromXMLElementRepresentation(
    const KXXMLElement* element, plat::Object* context)
{
    if (!element) return;
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    if (!geometry) return;
    // Numbers beyond any card are held to bounds, so a hostile element cannot place an object
    // where drawing and hit testing overflow.
    std::vector<double> size = KXExchangeNumberList(element->attribute("size"));
    const double w = size.size() >= 2 ? std::clamp(size[0], 0.0, kMaxExchangeLength) : 0;
    const double h = size.size() >= 2 ? std::clamp(size[1], 0.0, kMaxExchangeLength) : 0;
    std::vector<double> t = KXExchangeNumberList(element->attribute("affineTransform"));
    // Any count but six is read as the identity, which puts the object's upper-left corner on the
    // card's: for a height of 100 on a card 768 high, ty becomes 768 - 0 - 100 = 668.
    if (t.size() != 6) t = { 1, 0, 0, 1, 0, 0 };
    for (double& part : t) part = std::clamp(part, -kMaxExchangeLength, kMaxExchangeLength);
    const double H = importCardHeight(this, context);
    plat::AffineTransform transform;
    transform.a = t[0];
    transform.b = -t[1];
    transform.c = -t[2];
    transform.d = t[3];
    // The stored corner is turned back into a translation by taking off what the matrix does to
    // the point 0,h. With 50 and 368 stored, no rotation, a height of 100 and a card 768 high, tx
    // is 50 and ty is (768 - 368) - 100 = 300, the values the export started from.
    transform.tx = t[4] + t[2] * h;
    transform.ty = (H - t[5]) - t[3] * h;
    geometry->setSizeAffineTransformFlippedHorizontally(plat::Size(w, h), transform, false);
}

void KXConcreteCardObject::importSharedPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXUserObject::importSharedPropertiesFromXMLElementRepresentation(element, context);
    setQuorName(KXExchangeChildText(element, "name"));
    setQuorComments(KXExchangeChildText(element, "comment"));
    // A missing behavior element is read as one without attributes, so the flags below are still
    // set, from absent values.
    static const KXXMLElement none { "behavior", {}, {} };
    const KXXMLElement* found = element.firstChild("behavior");
    const KXXMLElement& behavior = found ? *found : none;
    setDraggable(KXExchangeBoolValue(behavior.attribute("draggable")));
    if (auto setEnabled = KXSharedUserObjectExchangeHooks().setEnabled)
        setEnabled(this, KXExchangeBoolValue(behavior.attribute("enabled")));
    setHidden(!KXExchangeBoolValue(behavior.attribute("visible")));
    setLocked(KXExchangeBoolValue(behavior.attribute("locked")));
    setDropOffOnly(KXExchangeBoolValue(behavior.attribute("dropoffonly")));
    setNoClick(KXExchangeBoolValue(behavior.attribute("mouseover")));
    // Grouping is only switched on here; a false value leaves the object as it is. The first
    // element imported for a UID stays its prototype, and later ones with that UID do not replace
    // it.
    if (KXExchangeBoolValue(behavior.attribute("wantsgroup"))) {
        if (auto* importContext = plat::objectCast<KXiPadImportContext>(context))
            if (!importContext->prototypeObjectForUID(quorUID()))
                importContext->setPrototypeObjectForUID(element, quorUID());
        makeGroupObject();
        // Outside a stack's document there is no group controller to set the flag: it is set
        // on the data, and waits for the card to join a group as a flag set by hand does.
        if (!isGroupObject())
            if (KXConcreteCardObjectData* data = cardObjectData()) data->setGroupObjectFlag(true);
    }
    if (KXConcreteCardObjectData* data = cardObjectData())
        data->setOpacity(float(std::clamp(KXExchangeNumber(behavior.attribute("opacity")), 0.0, 1.0)));
}

void KXConcreteCardObject::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXUserObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    // The title reaches the object only through the hook; without one it is dropped.
    if (auto setTitle = KXSharedUserObjectExchangeHooks().setTitle)
        setTitle(this, KXExchangeChildText(element, "title"));
}
