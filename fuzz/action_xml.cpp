// The exchange XML of actions: an "action" element read into an action of a class named by the
// input (the object's XML reader makes the action by class and has it import the element). The
// input is a property list: "class" (an action type), "attributes" (a dictionary of texts) and
// "children" (element descriptions as fuzz/ExchangeElements.h reads them; the base ignores
// them). Any element is read without harm; the action runs with the event the element names
// (click for anything but "arrive" and "leave"), and its own element names that event again
// (unless the action writes nothing, an element without a name, as a map placemark without its
// place file does).
#include "deckcore/actions/KXAction.h"
#include "fuzz/ExchangeElements.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value input = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!input.isDictionary()) return 0;
    plat::AutoreleasePool pool;
    plat::Ref<KXAction> action = KXAction::actionOfType(input["class"].asString());
    if (!action) action = plat::make<KXAction>();

    KXXMLElement element;
    element.name = "action";
    if (input["attributes"].isDictionary())
        for (const auto& [key, value] : input["attributes"].asDictionary())
            if (value.isString()) element.setAttribute(key, value.asString());
    if (input["children"].isArray())
        for (const plat::Value& child : input["children"].asArray())
            if (element.children.size() < 64) element.children.push_back(fuzz::exchangeElementFrom(child, 1));
    action->importFromXMLElementRepresentationInContext(element, nullptr);
    if (action->events().size() != 1) fuzz::fail("an imported action element gives one event");

    const std::string* read = element.attribute("eventType");
    const std::string expected = read && (*read == "arrive" || *read == "leave") ? *read : "click";
    KXXMLElement written = action->XMLElementRepresentationInContext(nullptr);
    if (written.name.empty()) return 0;
    const std::string* eventType = written.attribute("eventType");
    if (!eventType || *eventType != expected)
        fuzz::failTexts("an action's element names another event", expected, eventType ? *eventType : "");
    if (!written.attribute("uid") || written.attribute("uid")->empty()) fuzz::fail("an action's element has no UID");
    return 0;
}
