// The resources the Stackrunner bundle ships, read as the program reads them: its main menu
// description builds every item (a typo in it would only drop the item, with a log line nobody
// reads), with the commands and key equivalents the README promises, and "NewApplication" becomes
// the program's name from its InfoPlist strings table; every strings table parses.
#include "deckcore/util/interface/NSMenu+EXMenu.h"
#include "deckcore/util/interface/NSMenuItem+EXRetitle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Sel.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The folder comes from a macro that the build has to define, so the test reads the resources
// without looking for an installed bundle.
const fs::path kResources = QUOR_STACKRUNNER_RESOURCES;

plat::Value readTable(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The whole file goes into one string as raw bytes. The parentheses around the first argument
    // keep this line from being read as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::Error error;
    plat::Value table = plat::PropertyList::readStringsTable(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &error);
    // EXPECT, since ASSERT can't be used in a function that returns a value. A failed table is
    // still returned and the caller's own checks run on it.
    EXPECT_TRUE(table.isDictionary()) << path << ": " << error.description();
    return table;
}

// Every item of the description, submenus included.
size_t describedItems(const plat::Value& description)
{
    size_t count = 0;
    for (const plat::Value& item : description.asArray()) {
        ++count;
        // An item without a submenu has no array here and counts as one. A description of two
        // items, one of them with a submenu of three, gives 5.
        const plat::Value& submenu = item["attributes"]["menuItems"];
        if (submenu.isArray()) count += describedItems(submenu);
    }
    return count;
}

// Counts by the same rule as describedItems, so that the two totals can be compared.
size_t builtItems(const plat::Menu* menu)
{
    size_t count = 0;
    for (const auto& item : menu->items()) count += 1 + (item->submenu() ? builtItems(item->submenu()) : 0);
    return count;
}

TEST(StackrunnerResources, TheMainMenuBuildsEveryItemWithItsCommandAndKey)
{
    plat::Error error;
    const plat::Value description
        = plat::PropertyList::readFile((kResources / "MainMenu.plist").string(), nullptr, &error);
    ASSERT_TRUE(description.isArray()) << error.description();
    plat::Ref<plat::Menu> menu = extraMenuWithItemArrayDescription(description);
    ASSERT_TRUE(menu);
    EXPECT_EQ(builtItems(menu.get()), describedItems(description));

    const std::string name = readTable(kResources / "en.lproj/InfoPlist.strings")["CFBundleName"].asString();
    EXPECT_EQ(name, "Stackrunner");
    // Renaming comes before the lookups below, which ask for the final titles. It is called on the
    // top items alone, yet "About Stackrunner" sits in a submenu, so the replacement has to reach
    // down.
    for (const auto& item : menu->items()) extraReplaceStringInTitles(item.get(), "NewApplication", name);

    constexpr uint64_t kCommand = uint64_t(1) << 20;
    const struct {
        const char* menu;
        const char* item;
        const char* action;
        // Empty means no shortcut. Home has a capital "H", while its mask is still expected to be
        // Command alone.
        const char* key;
    } expected[] = {
        { "Stackrunner", "About Stackrunner", "showQuorAboutBox:", "" },
        { "Stackrunner", "Quit Stackrunner", "terminate:", "q" },
        { "File", "Close", "performClose:", "w" },
        { "Go", "First Card", "goToFirstCard:", "" },
        { "Go", "Previous Card", "goToPreviousCard:", "" },
        { "Go", "Next Card", "goToNextCard:", "" },
        { "Go", "Last Card", "goToLastCard:", "" },
        { "Go", "Home", "goToHome:", "H" },
        { "Window", "Minimize", "performMiniaturize:", "m" },
        { "Help", "Stackrunner Support", "techSupportForQuorvane:", "" },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.menu) + " > " + e.item);
        plat::MenuItem* top = menu->itemWithTitle(e.menu);
        ASSERT_TRUE(top && top->submenu());
        plat::MenuItem* item = top->submenu()->itemWithTitle(e.item);
        // Ends the whole test at the first missing item, as the checks after it use the pointer.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->action(), plat::Sel(e.action));
        EXPECT_EQ(item->keyEquivalent(), e.key);
        EXPECT_EQ(item->keyEquivalentModifierMask(), kCommand);
    }
}

TEST(StackrunnerResources, EveryStringsTableParses)
{
    for (const char* table : { "Alerts", "InfoPlist", "Localizable" }) {
        SCOPED_TRACE(table);
        // A file that can't be opened reads as zero bytes, so the table must have entries as well
        // as be a dictionary.
        EXPECT_FALSE(readTable(kResources / "en.lproj" / (std::string(table) + ".strings")).asDictionary().empty());
    }
}

} // namespace
