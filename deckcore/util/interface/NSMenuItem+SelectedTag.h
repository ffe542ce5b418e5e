// The tag of a menu item under the key-value name "selectedTag", for bindings that read the tag
// of the chosen item. The key is added to every menu item when the library loads.
#pragma once

#include "platform/ui/Menu.h"

inline int selectedTag(const plat::MenuItem& item) { return item.tag(); }
