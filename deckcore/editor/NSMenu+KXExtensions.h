// Menu operations of the editor: finding the items of a command anywhere in a menu tree, and a
// titled separator at the end of a menu.
//
// Main thread only.
#pragma once

#include "platform/ui/Menu.h"

#include <string>
#include <vector>

// Every item of the menu and of its submenus at any depth whose action is `action`, in menu
// order (an item before the items of its own submenu); none for the null action.
std::vector<plat::Ref<plat::MenuItem>> menuItemsForAction(const plat::Menu& menu, const plat::Sel& action);

// Appends a disabled item whose title is `title` put into the format under "Separator string"
// of the main bundle's "AssistantPanes" strings table (the title alone when the table has no
// such entry); answers it.
plat::Ref<plat::MenuItem> insertSeparatorWithTitle(plat::Menu& menu, const std::string& title);
