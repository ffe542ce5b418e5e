// Replacing a word in every title of a menu tree: an item's title and, recursively, the titles of
// the items of its submenu. Menus made from descriptions carry the placeholder "NewApplication"
// where the program's name goes.
//
// Main thread only.
#pragma once

#include "platform/ui/Menu.h"

#include <string_view>

// Replaces every occurrence of `text` in the item's title and in the titles below it; an empty
// `text` changes nothing.
void extraReplaceStringInTitles(plat::MenuItem* item, std::string_view text, std::string_view replacement);

// Replaces "NewApplication" by the program's name: "CFBundleName" of the main bundle's
// "InfoPlist" strings table, the empty text when the table lacks it.
void extraReplaceNewApplicationInTitles(plat::MenuItem* item);
