// Toolbars from descriptions. A toolbar is described by a property-list resource of the main
// bundle named after the toolbar's identifier (found as extraDictionaryNamed finds it, so
// "Name.toolbar" or "Name.plist"):
//
//   "toolbar"                    the toolbar's own settings: "identifier", "displayMode",
//                                "sizeMode", "displayModeAsString", "sizeModeAsString",
//                                "allowsUserCustomization", "autosavesConfiguration", "visible"
//                                (other keys are passed over)
//   "toolbarItemDescriptions"    item identifier → item description
//   "allowedItemIdentifiers", "defaultItemIdentifiers", "selectableItemIdentifiers"
//   "stringsTable"               the main bundle's strings table for labels, palette labels and
//                                tool tips (the default table when absent)
//
// An item description:
//   "EXClassName"          the item class (EXRegisterToolbarItemClass); KXCustomValidationToolbarItem
//                          when absent or unknown
//   "label", "paletteLabel", "toolTip"   keys of the strings table
//   "imageName"            a named image, each representation sized to its pixels
//   "customView"           the key under which the toolbar's delegate answers the item's view, or
//                          a dictionary: "customViewAccessSelector" (an operation of the delegate
//                          taking this dictionary and answering the view), "minWidth",
//                          "maxWidth", "minHeight", "maxHeight" (whole numbers; each one absent
//                          is the view's frame size)
//   "tag", "action"
//   "target"               "NSApp" (the application) or "firstResponder" (the responder chain),
//                          without regard to case, or the key under which the delegate answers it
//   "menuRepresentation"   a menu-item description (NSMenu+EXMenu.h) or the key under which the
//                          delegate answers a menu item
//
// Descriptions are read once per name and kept for the process; a name without a resource is
// looked for again next time. Keys the delegate does not answer leave the property unset.
//
// Main thread only.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/ui/Toolbar.h"

#include <functional>
#include <optional>
#include <string>

// The description of that name, read and kept on first use; nothing when there is no such
// resource (nothing is kept then).
std::optional<plat::Dictionary> extraToolbarConfigurationNamed(const std::string& name);
// Forgets the descriptions read so far (for tests that lay out bundles of their own).
void extraForgetToolbarConfigurations();

// A toolbar made from the "toolbar" entry of the description `name` (its identifier the entry's
// "identifier", else `name`) with `delegate` set (which fills it with the default items); null
// without a description.
plat::Ref<plat::Toolbar> extraToolbarNamed(const std::string& name, plat::ToolbarDelegate* delegate);
// A toolbar made from a "toolbar" entry (no delegate set); `identifier` when the entry names none.
plat::Ref<plat::Toolbar> extraToolbarWithDictionary(const plat::Value& stored, const std::string& identifier);

// Whether the identifier names one of the platform's own items (it holds "NSToolbar").
bool extraIsStandardToolbarItemIdentifier(const std::string& identifier);

// The modes of their texts:
//   display: "NSToolbarDisplayModeDefault" or "0" → 0, "NSToolbarDisplayModeIconAndLabel" or
//            "1" → 1, "NSToolbarDisplayModeIconOnly" or "2" → 2, "NSToolbarDisplayModeLabelOnly"
//            or "3" → 3;
//   size:    "NSToolbarSizeModeDefault" or "0" → 0, "NSToolbarSizeModeRegular" or "1" → 1,
//            "NSToolbarSizeModeSmall" or "2" → 2;
// any other text → 0.
int EXToolbar_displayModeFromString(const std::string& text);
int EXToolbar_sizeModeFromString(const std::string& text);
void setDisplayModeAsString(plat::Toolbar& toolbar, const std::string& text);
void setSizeModeAsString(plat::Toolbar& toolbar, const std::string& text);

// Sets `item` up from its description (nothing without one) for `toolbar`, whose delegate
// answers the keys and whose description names the strings table. The tool tip, action, tag,
// target and menu form are set only when `willBeInserted`.
void extraSetupToolbarItem(
    plat::Toolbar* toolbar, plat::ToolbarItem& item, const plat::Value& itemInfo, bool willBeInserted);

// Lets descriptions name a toolbar-item class under "EXClassName": `make` answers a new item of
// that class for an identifier. "NSToolbarItem" (the plain item) and
// "KXCustomValidationToolbarItem" are known from the start.
void EXRegisterToolbarItemClass(
    const std::string& className, std::function<plat::Ref<plat::ToolbarItem>(const std::string&)> make);
// A new item of the class named (KXCustomValidationToolbarItem for an unknown name).
plat::Ref<plat::ToolbarItem> EXMakeToolbarItem(const std::string& className, const std::string& identifier);
