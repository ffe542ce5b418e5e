// What the delegate of a described toolbar answers by default (NSToolbar+EXToolbar.h describes
// the descriptions). Each operation reads the description named by the toolbar's identifier.
// Any object can serve as such a delegate by inheriting EXToolbarDelegateDefaults beside its
// plat::Object base: the keys the descriptions name (custom views, targets, menu forms) are then
// asked of it through key-value coding, and access operations through its method table.
//
// Main thread only.
#pragma once

#include "platform/ui/Toolbar.h"

#include <string>
#include <vector>

// A new item for the identifier's description (of the class it names, set up with
// extraSetupToolbarItem); null when the identifier has no description, and for the standard
// items, which the toolbar makes itself.
plat::Ref<plat::ToolbarItem> extraToolbarItemForItemIdentifier(
    plat::Toolbar* toolbar, const std::string& identifier, bool willBeInserted);
std::vector<std::string> extraToolbarDefaultItemIdentifiers(plat::Toolbar* toolbar);
std::vector<std::string> extraToolbarAllowedItemIdentifiers(plat::Toolbar* toolbar);
std::vector<std::string> extraToolbarSelectableItemIdentifiers(plat::Toolbar* toolbar);
// A standard item about to join the toolbar is set up from its description, when there is one
// (localized labels and tool tips for the platform's own items).
void extraToolbarWillAddItem(const plat::Notification& notification);
// True when the application finds a target for the item's action (from the item's target through
// the responder chain), or while the customization palette is shown.
bool extraValidateToolbarItem(plat::ToolbarItem* item);

class EXToolbarDelegateDefaults : public plat::ToolbarDelegate, public plat::ToolbarItemValidation {
public:
    plat::Ref<plat::ToolbarItem> toolbarItemForItemIdentifier(
        plat::Toolbar* toolbar, const std::string& identifier, bool willBeInserted) override
    {
        return extraToolbarItemForItemIdentifier(toolbar, identifier, willBeInserted);
    }
    std::vector<std::string> toolbarDefaultItemIdentifiers(plat::Toolbar* toolbar) override
    {
        return extraToolbarDefaultItemIdentifiers(toolbar);
    }
    std::vector<std::string> toolbarAllowedItemIdentifiers(plat::Toolbar* toolbar) override
    {
        return extraToolbarAllowedItemIdentifiers(toolbar);
    }
    void toolbarWillAddItem(const plat::Notification& notification) override { extraToolbarWillAddItem(notification); }
    void toolbarDidRemoveItem(const plat::Notification&) override { }
    bool validateToolbarItem(plat::ToolbarItem* item) override { return extraValidateToolbarItem(item); }

protected:
    ~EXToolbarDelegateDefaults() = default;
};
