// Menus and menu items made from descriptions held in property lists (the main menu of a program,
// the menu forms of toolbar items).
//
// A menu description is an array of item descriptions. An item description is a dictionary:
//   "class"            the name of a menu-item class (a plat::MenuItem or subclass); a plain item
//                      when absent
//   "isSeparatorItem"  a boolean; when true the item is a separator and nothing else is read
//   "attributes"       the item's properties by key-value name ("title", "keyEquivalent",
//                      "keyEquivalentModifierMask", "tag", "state", "enabled", "hidden"), plus
//                      "action" (the name of the command) and "menuItems" (a menu description,
//                      which becomes the item's submenu)
//
// Descriptions come from files, so each one is checked before anything is made of it: the kinds
// of the dictionaries and arrays, the class (a registered menu-item class that can be made), the
// kind of every value against its property, and the depth of submenus (at most
// kMaxMenuDescriptionDepth menus, the top one counted). A description that fails any check, or
// whose attributes raise while they are applied, gives no item: the menu just lacks it, and one
// log line per menu built names how many items were dropped and why the first one was.
//
// Main thread only.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/ui/Menu.h"

inline constexpr int kMaxMenuDescriptionDepth = 16;

// A menu with the empty title holding, in order, the items made from the descriptions of the
// array; descriptions that give no item are skipped. Null or any other value than an array gives
// an empty menu.
plat::Ref<plat::Menu> extraMenuWithItemArrayDescription(const plat::Value& description);

// The item made from one item description, or null (null description, or one that fails).
plat::Ref<plat::MenuItem> newExtraMenuItemWithDictionary(const plat::Value& description);
