// The exchange XML of buttons: an element tree described by the input, a property list of
// elements { "name": text, "attributes": { text: text }, "children": [ element ] } (the exporter
// gives the tree its text form; the core reads trees), imported into a new button of the shared
// node support. That button is exported and its element imported into a second new button,
// which is exported in turn: no crash, and the two written elements are the same but for the
// UIDs of the buttons and of the media made for them (the first reading may round what the written form rounds, such as
// the tint's eight decimals, so the written form is the fixed point).
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "fuzz/ExchangeElements.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// The element without what names the button that wrote it: its UID, and the UIDs of the pictures
// and path media made for it (each writing makes new ones).
plat::Value comparable(const KXXMLElement& element)
{
    plat::Dictionary attributes;
    for (const auto& [key, value] : element.attributes)
        if (key != "uid" && (key != "refId" || element.name == "icon")) attributes.set(key, plat::Value(value));
    plat::Array children;
    for (const KXXMLElement& child : element.children) children.push_back(comparable(child));
    return plat::Value(plat::Dictionary { { "name", plat::Value(element.name) },
        { "attributes", plat::Value(std::move(attributes)) }, { "children", plat::Value(std::move(children)) } });
}

KXXMLElement roundTrip(const KXXMLElement& element)
{
    KXGenericNodeSupport* support = KXGenericNodeSupport::sharedNodeSupport();
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
    if (!button) fuzz::fail("no new button");
    support->addNode(button.get());
    button->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    KXXMLElement written { KXButtonObject::kXMLElementName, {}, {} };
    button->storeLocalPropertiesInXMLElementRepresentation(written, nullptr);
    (void)button->HTML5DictionaryRepresentationInContext(nullptr);
    support->removeNode(button.get());
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const plat::Value input = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!input.isDictionary()) return 0;
    plat::AutoreleasePool pool;
    const KXXMLElement element = fuzz::exchangeElementFrom(input);
    const KXXMLElement first = roundTrip(element);
    const KXXMLElement second = roundTrip(first);
    const plat::Value a = comparable(first);
    const plat::Value b = comparable(second);
    if (!fuzz::sameValue(a, b)) fuzz::failValues("a button's written element reads back as another", a, b);
    return 0;
}
