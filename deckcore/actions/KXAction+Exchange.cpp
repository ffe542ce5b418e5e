#include "deckcore/actions/KXAction.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>

// MARK: Names

// The tables of the library that holds the action classes; a type without an entry is its own
// name.
std::string KXAction::localizedNameOfType(const std::string& type)
{
    return DeckcoreID::localizedStringFromTable(type, "ActionNames");
}

std::string KXAction::tooltipOfType(const std::string& type)
{
    return DeckcoreID::localizedStringFromTable(type, "ActionTooltips");
}

const std::vector<std::string>& KXAction::actionsNamedWithEllipsis()
{
    // Read once per process; an absent or malformed list names no action.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> read;
        plat::Bundle* bundle = DeckcoreID::bundle();
        const std::string path = bundle ? bundle->pathForResource("ActionsNamedWithEllipsis", "plist") : std::string();
        plat::Value list = path.empty() ? plat::Value() : plat::PropertyList::readFile(path);
        if (list.isArray())
            for (const plat::Value& item : list.asArray())
                if (item.isString()) read.push_back(item.asString());
        return read;
    }();
    return names;
}

std::string KXAction::localizedNameInInspectorOfType(const std::string& type)
{
    std::string name = localizedNameOfType(type);
    const auto& ellipsis = actionsNamedWithEllipsis();
    if (std::find(ellipsis.begin(), ellipsis.end(), type) != ellipsis.end()) name += "\u2026";
    return name;
}

// MARK: Exchange XML

KXXMLElement KXAction::XMLElementRepresentationInContext(plat::Object*) const
{
    KXXMLElement element;
    element.name = XMLElementName();
    // Actions carry no UID of their own: each element gets a new one.
    element.setAttribute("uid", KXUID::UID()->stringValue());
    const KXActionEvent* first = events_.empty() ? nullptr : events_.front().get();
    element.setAttribute("eventType",
        first && first->isArrive()      ? "arrive"
            : first && first->isLeave() ? "leave"
                                        : "click");
    return element;
}

void KXAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object*)
{
    const std::string* type = element.attribute("eventType");
    KXActionEvent* event = KXActionEvent::click();
    if (type && *type == "arrive")
        event = KXActionEvent::arrive();
    else if (type && *type == "leave")
        event = KXActionEvent::leave();
    addActionEvent(event);
}

// MARK: Web export

plat::Value KXAction::HTML5DictionaryRepresentationInContext(plat::Object*)
{
    if (!isValid()) return {};
    plat::Dictionary representation;
    representation.set("type", actionType());
    return plat::Value(std::move(representation));
}
