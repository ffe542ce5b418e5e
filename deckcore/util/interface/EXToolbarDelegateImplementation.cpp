/*
 * Answers a toolbar's delegate questions from its description, looked up by the toolbar's
 * identifier on each query, with no copy kept here between calls. Items with other than standard
 * identifiers are made and set up in one step; standard ones are set up when the toolbar announces
 * them. Validation does not read the description and asks the application for a target instead.
 */
#include "deckcore/util/interface/EXToolbarDelegateImplementation.h"

#include "deckcore/util/interface/NSToolbar+EXToolbar.h"
#include "platform/ui/Application.h"

namespace {

std::vector<std::string> identifiers(plat::Toolbar* toolbar, const char* key)
{
    std::vector<std::string> list;
    if (!toolbar) return list;
    std::optional<plat::Dictionary> description = extraToolbarConfigurationNamed(toolbar->identifier());
    if (!description) return list;
    const plat::Value& array = (*description)[key];
    if (!array.isArray()) return list;
    // Entries that are not strings are dropped and the rest keep their order: "a", 3, "b" gives
    // "a", "b".
    for (const plat::Value& each : array.asArray())
        if (each.isString()) list.push_back(each.asString());
    return list;
}

plat::Value itemDescription(plat::Toolbar* toolbar, const std::string& identifier)
{
    if (!toolbar) return {};
    std::optional<plat::Dictionary> description = extraToolbarConfigurationNamed(toolbar->identifier());
    if (!description) return {};
    const plat::Value& found = (*description)["toolbarItemDescriptions"][identifier];
    // Returned as a value because `found` refers into the local description, which ends with this
    // call.
    return found.isDictionary() ? found : plat::Value();
}

} // namespace

plat::Ref<plat::ToolbarItem> extraToolbarItemForItemIdentifier(
    plat::Toolbar* toolbar, const std::string& identifier, bool willBeInserted)
{
    // Tested before the lookup, so a standard identifier makes no item here even when it has a
    // description; extraToolbarWillAddItem applies that one.
    if (extraIsStandardToolbarItemIdentifier(identifier)) return {};
    plat::Value info = itemDescription(toolbar, identifier);
    if (info.isNull()) return {};
    const plat::Value& className = info["EXClassName"];
    plat::Ref<plat::ToolbarItem> item
        = EXMakeToolbarItem(className.isString() ? className.asString() : std::string(), identifier);
    extraSetupToolbarItem(toolbar, *item, info, willBeInserted);
    return item;
}

std::vector<std::string> extraToolbarDefaultItemIdentifiers(plat::Toolbar* toolbar)
{
    return identifiers(toolbar, "defaultItemIdentifiers");
}

std::vector<std::string> extraToolbarAllowedItemIdentifiers(plat::Toolbar* toolbar)
{
    return identifiers(toolbar, "allowedItemIdentifiers");
}

std::vector<std::string> extraToolbarSelectableItemIdentifiers(plat::Toolbar* toolbar)
{
    return identifiers(toolbar, "selectableItemIdentifiers");
}

void extraToolbarWillAddItem(const plat::Notification& notification)
{
    auto* toolbar = plat::objectCast<plat::Toolbar>(notification.object());
    auto* item = notification.userInfo()["item"].asObject<plat::ToolbarItem>();
    // Other items were set up when they were made, so only standard ones are handled here.
    if (!toolbar || !item || !item->isStandardItem()) return;
    plat::Value info = itemDescription(toolbar, item->itemIdentifier());
    if (!info.isNull()) extraSetupToolbarItem(toolbar, *item, info, true);
}

bool extraValidateToolbarItem(plat::ToolbarItem* item)
{
    if (!item) return false;
    // Comes before the target lookup, so that items in the palette count as valid even when
    // nothing handles their action at the moment.
    if (item->toolbar() && item->toolbar()->isCustomizationPaletteRunning()) return true;
    plat::Application* app = plat::Application::sharedIfMade();
    // Without an application object there is nobody to find a target, and the item is invalid.
    return app && app->targetForAction(item->action(), item->target(), item) != nullptr;
}
