// Menu items that show their state in the title, menus built from descriptions (and what a bad
// description costs), and the retitling of menu trees.
#include "FolderFixture.h"
#include "deckcore/util/interface/EXWordStateMenuItem.h"
#include "deckcore/util/interface/NSMenu+EXMenu.h"
#include "deckcore/util/interface/NSMenuItem+EXRetitle.h"
#include "deckcore/util/interface/NSMenuItem+SelectedTag.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Event.h"

#include <gtest/gtest.h>
#include <stdexcept>

using plat::Value;

namespace {

// A menu item with a key whose setter throws something other than the platform's exception.
class ThrowingMenuItem : public plat::MenuItem {
    QUOR_OBJECT(ThrowingMenuItem, plat::MenuItem)
protected:
    // Being protected, it rules out instances on the stack and direct deletion; the item is held
    // through counted references.
    ~ThrowingMenuItem() override = default;
};

} // namespace

// Registers the class under the name that a description's "class" entry uses, which differs from
// the C++ name. Reading "explode" gives an empty string, while setting it throws a
// std::runtime_error, so a builder that caught only the platform's own exception would let it
// through.
QUOR_DEFINE_CLASS(ThrowingMenuItem, "MenuDescriptionTestThrowingItem", [](plat::Class& c) {
    c.key<ThrowingMenuItem>(
        "explode", [](const ThrowingMenuItem&) { return std::string(); },
        [](ThrowingMenuItem&, const std::string&) { throw std::runtime_error("explode"); });
})

namespace {

// The main bundle replaced by a folder holding the given strings tables.
class MenuBundleTest : public ::testing::Test {
protected:
    // Writes the tables and makes the folder the main bundle. An empty text writes no file and
    // leaves one from an earlier call in place; a second call with text replaces that table in the
    // same folder.
    void useBundle(const std::string& localizable, const std::string& infoPlist)
    {
        if (!localizable.empty()) folder_fixture::writeFile(folder / "Resources/Localizable.strings", localizable);
        if (!infoPlist.empty()) folder_fixture::writeFile(folder / "Resources/InfoPlist.strings", infoPlist);
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(folder.path.string()));
    }
    // Runs before the folder member is destroyed, so the main bundle does not stay set to a folder
    // that is gone.
    void TearDown() override { plat::Bundle::setMainBundle(nullptr); }

    folder_fixture::TemporaryFolder folder;
};

// Lists the items in order with "-" for each separator, so one comparison checks count, order and
// kind together.
std::vector<std::string> titles(const plat::Menu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items()) out.push_back(item->isSeparatorItem() ? "-" : item->title());
    return out;
}

// Builds an item description from a title and further attributes: item("Bad", {tag: "7"}) gives
// {attributes: {tag: "7", title: "Bad"}}. The title is set last and so wins over one in extra,
// which has to be a dictionary. Keys beside "attributes", such as "class", cannot be given this
// way.
Value item(const char* title, Value extra = Value::dict({}))
{
    plat::Dictionary attributes = extra.asDictionary();
    attributes.set("title", Value(title));
    return Value::dict({ { "attributes", Value(attributes) } });
}

} // namespace

TEST(WordStateMenuItem, TitleFollowsTheStateAndStateReadsOff)
{
    struct Row {
        plat::Ref<EXWordStateMenuItem> item;
        const char* on;
        const char* off;
    };
    // The titles name what choosing the item would do, so the on state reads "Hide" and the off
    // state "Show". The lock item leaves its own title out, and the base class shows the title
    // unchanged in either state.
    const Row rows[] = {
        { plat::make<EXShowHideMenuItem>("Toolbar", plat::Sel(), ""), "Hide Toolbar", "Show Toolbar" },
        { plat::make<EXSetOnOffMenuItem>("Toolbar", plat::Sel(), ""), "Set Toolbar Off", "Set Toolbar On" },
        { plat::make<EXTurnOnOffMenuItem>("Toolbar", plat::Sel(), ""), "Turn Toolbar Off", "Turn Toolbar On" },
        { plat::make<EXLockUnlockMenuItem>("Toolbar", plat::Sel(), ""), "Unlock", "Lock" },
        { plat::make<EXEnterLeaveMenuItem>("Toolbar", plat::Sel(), ""), "Leave Toolbar", "Enter Toolbar" },
        { plat::make<EXEnterModeItem>("Toolbar", plat::Sel(), ""), "Enter Edit Toolbar", "Enter Browse Toolbar" },
        { plat::make<EXWordStateMenuItem>("Toolbar", plat::Sel(), ""), "Toolbar", "Toolbar" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item->className());
        EXPECT_EQ(row.item->title(), row.off); // made in the off state
        row.item->setState(1);
        EXPECT_EQ(row.item->title(), row.on);
        // The state is told by the title alone: state() reads 0 whatever was set, and the value
        // given is kept in storedState().
        EXPECT_EQ(row.item->state(), 0);
        row.item->setState(0);
        EXPECT_EQ(row.item->title(), row.off);
        EXPECT_EQ(row.item->state(), 0);
        // The mixed state has no wording of its own, so the plain captured title returns.
        row.item->setState(-1);
        EXPECT_EQ(row.item->title(), "Toolbar");
        EXPECT_EQ(row.item->state(), 0);
        EXPECT_EQ(row.item->storedState(), -1);
    }
}

TEST(WordStateMenuItem, TitleSetAfterCaptureKeepsTheStateTitle)
{
    auto item = plat::make<EXShowHideMenuItem>("Toolbar", plat::Sel(), "");
    item->setState(1);
    item->setTitle("Palette");
    // The title is composed from the one captured at creation, so "Palette" is dropped while the
    // item is on or off.
    EXPECT_EQ(item->title(), "Hide Toolbar");
    EXPECT_EQ(item->storedTitle(), "Toolbar");
    // Only in the mixed state does a new title stay.
    item->setState(-1);
    item->setTitle("Palette");
    EXPECT_EQ(item->title(), "Palette");

    // Made without a title (as from a description), the first title given is captured.
    auto fresh = plat::make<EXShowHideMenuItem>();
    // Set through the key, the way a description supplies its attributes, instead of by calling
    // the setter.
    fresh->setValueForKey(Value("Ruler"), "title");
    // A new item is in the off state, so the captured title is shown with "Show" straight away.
    EXPECT_EQ(fresh->title(), "Show Ruler");
    fresh->setValueForKey(Value(1), "state");
    EXPECT_EQ(fresh->title(), "Hide Ruler");
    EXPECT_EQ(fresh->valueForKey("state"), Value(0));
}

TEST_F(MenuBundleTest, StateTitlesComeFromTheDefaultStringsTable)
{
    // The lookup key is the whole English format including its placeholder, which lets a
    // translation put the title wherever its language needs it.
    useBundle("\"Hide %@\" = \"Masquer : %@\";\n\"Lock\" = \"Verrouiller\";\n", "");
    auto showHide = plat::make<EXShowHideMenuItem>("Règle", plat::Sel(), "");
    showHide->setState(1);
    EXPECT_EQ(showHide->title(), "Masquer : Règle");
    showHide->setState(0);
    EXPECT_EQ(showHide->title(), "Show Règle"); // no entry: the format itself
    auto lock = plat::make<EXLockUnlockMenuItem>("Object", plat::Sel(), "");
    // The title is looked up when the item is made, without any call to setState; off is the state
    // that reads "Lock".
    EXPECT_EQ(lock->title(), "Verrouiller");
}

TEST(MenuDescription, BuildsSeparatorsItemsAndSubmenus)
{
    Value description = Value::array({
        Value::dict({ { "isSeparatorItem", Value(true) }, { "attributes", Value::dict({ { "title", Value("x") } }) } }),
        item("Open",
            Value::dict({ { "keyEquivalent", Value("o") }, { "action", Value("openDocument:") }, { "tag", Value(7) },
                { "keyEquivalentModifierMask",
                    Value(uint64_t(plat::EventModifier::Command | plat::EventModifier::Shift)) },
                { "enabled", Value(false) } })),
        item("View",
            Value::dict({ { "menuItems",
                Value::array({ Value::dict({ { "class", Value("EXShowHideMenuItem") },
                    { "attributes", Value::dict({ { "title", Value("Toolbar") }, { "state", Value(1) } }) } }) }) } })),
    });
    plat::Ref<plat::Menu> menu = extraMenuWithItemArrayDescription(description);
    // An ASSERT, because the lines below reach into the menu by index.
    ASSERT_EQ(titles(*menu), (std::vector<std::string> { "-", "Open", "View" }));
    EXPECT_EQ(menu->title(), "");

    plat::MenuItem* open = menu->itemAtIndex(1);
    EXPECT_EQ(open->keyEquivalent(), "o");
    EXPECT_EQ(open->action(), plat::Sel("openDocument:"));
    EXPECT_EQ(open->tag(), 7);
    // The "selectedTag" key reads the item's own tag.
    EXPECT_EQ(open->valueForKey("selectedTag"), Value(7));
    EXPECT_EQ(open->keyEquivalentModifierMask(), plat::EventModifier::Command | plat::EventModifier::Shift);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(menu->itemAtIndex(1)->hasSubmenu());

    plat::Menu* view = menu->itemAtIndex(2)->submenu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->supermenu(), menu.get());
    ASSERT_EQ(titles(*view), (std::vector<std::string> { "Hide Toolbar" }));
    EXPECT_TRUE(view->itemAtIndex(0)->isKindOf<EXShowHideMenuItem>());
    // The description's state of 1 shows in the title "Hide Toolbar", while state() still reads 0.
    EXPECT_EQ(view->itemAtIndex(0)->state(), 0);

    // A null description gives no item at all, but a null list of items gives an empty menu, so
    // the menu can be used without a check.
    EXPECT_EQ(newExtraMenuItemWithDictionary(Value()), nullptr);
    EXPECT_EQ(extraMenuWithItemArrayDescription(Value())->numberOfItems(), 0u);
}

// Every bad description costs its own item only; the items around it are built.
TEST(MenuDescription, BadItemDescriptionDropsOnlyThatItem)
{
    struct Row {
        const char* name;
        Value description;
    };
    // Several rows are near misses that a lenient conversion would accept: the text "7" is refused
    // as a tag although the number 7 is taken, and "YES" is refused as a separator flag. Others
    // name a class that does not exist or one that is no menu item.
    const Row rows[] = {
        { "unknown attribute", item("Bad", Value::dict({ { "frobnicate", Value(1) } })) },
        { "class that is no menu item",
            Value::dict({ { "class", Value("KXStack") }, { "attributes", Value::dict({}) } }) },
        { "separator of a class that is no menu item",
            Value::dict({ { "class", Value("KXStack") }, { "isSeparatorItem", Value(true) } }) },
        { "class of no name", Value::dict({ { "class", Value("NoSuchMenuItemClass") } }) },
        { "class a number", Value::dict({ { "class", Value(3) } }) },
        { "menu as item class", Value::dict({ { "class", Value("NSMenu") } }) },
        { "tag a text", item("Bad", Value::dict({ { "tag", Value("seven") } })) },
        { "tag numeric text", item("Bad", Value::dict({ { "tag", Value("7") } })) },
        { "title a number", Value::dict({ { "attributes", Value::dict({ { "title", Value(3) } }) } }) },
        { "enabled a dictionary", item("Bad", Value::dict({ { "enabled", Value::dict({}) } })) },
        { "attributes an array", Value::dict({ { "attributes", Value::array({ Value("title") }) } }) },
        { "menuItems a number", item("Bad", Value::dict({ { "menuItems", Value(4) } })) },
        { "action a number", item("Bad", Value::dict({ { "action", Value(4) } })) },
        { "separator flag a text", Value::dict({ { "isSeparatorItem", Value("YES") } }) },
        { "description an array", Value::array({ Value("title") }) },
        { "description a text", Value("Open") },
        { "setter throwing another exception",
            Value::dict({ { "class", Value("MenuDescriptionTestThrowingItem") },
                { "attributes", Value::dict({ { "explode", Value("now") } }) } }) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each description is tried alone, where it must give null, and then between two good
        // items, where both neighbours must survive in order.
        EXPECT_EQ(newExtraMenuItemWithDictionary(row.description), nullptr);
        plat::Ref<plat::Menu> menu
            = extraMenuWithItemArrayDescription(Value::array({ item("Before"), row.description, item("After") }));
        EXPECT_EQ(titles(*menu), (std::vector<std::string> { "Before", "After" }));
    }
    // Nested in a submenu, a bad item leaves its menu and the item holding it.
    plat::Ref<plat::Menu> nested = extraMenuWithItemArrayDescription(Value::array(
        { item("Edit", Value::dict({ { "menuItems", Value::array({ rows[0].description, item("Copy") }) } })) }));
    // Has to hold before the next line, which follows the first item's submenu.
    ASSERT_EQ(titles(*nested), (std::vector<std::string> { "Edit" }));
    EXPECT_EQ(titles(*nested->itemAtIndex(0)->submenu()), (std::vector<std::string> { "Copy" }));
    // The whole description of the wrong kind gives an empty menu.
    EXPECT_EQ(extraMenuWithItemArrayDescription(Value::dict({ { "title", Value("x") } }))->numberOfItems(), 0u);
}

TEST(MenuDescription, NestingStopsAtTheDepthLimit)
{
    // An item description 40 menus deep, each level also holding a sibling.
    Value level = item("Leaf");
    // Built from the inside out: 40 passes each wrap the previous level in a new item's menu. The
    // nested level comes first and the sibling second, so following index 0 leads to the deepest
    // menu.
    for (int depth = 39; depth >= 0; --depth)
        level = item("Level", Value::dict({ { "menuItems", Value::array({ level, item("Sibling") }) } }));
    plat::Ref<plat::Menu> menu = extraMenuWithItemArrayDescription(Value::array({ level, item("After") }));
    ASSERT_EQ(titles(*menu), (std::vector<std::string> { "Level", "After" }));

    // Starts at 1 to count the top menu. Built in full, the tree would have 41 menus, the top one
    // and 40 nested, so the test only has meaning while the limit is lower than that.
    int menus = 1;
    plat::Menu* deepest = menu.get();
    // Stops at the first menu whose first item has no submenu. Where the limit cut the tree, that
    // item is the sibling, moved up into the place of the dropped level.
    while (deepest->itemAtIndex(0) && deepest->itemAtIndex(0)->hasSubmenu()) {
        deepest = deepest->itemAtIndex(0)->submenu();
        ++menus;
    }
    EXPECT_EQ(menus, kMaxMenuDescriptionDepth);
    // The item that would have nested deeper is dropped; its sibling stays.
    EXPECT_EQ(titles(*deepest), (std::vector<std::string> { "Sibling" }));
}

TEST_F(MenuBundleTest, NewApplicationBecomesTheProgramNameInTheWholeTree)
{
    // The program's name is taken from the bundle's InfoPlist.strings table, under CFBundleName.
    useBundle("", "\"CFBundleName\" = \"Stackrunner\";\n");
    plat::Ref<plat::Menu> menu = extraMenuWithItemArrayDescription(Value::array({ item("NewApplication",
        Value::dict({ { "menuItems",
            Value::array({ item("About NewApplication"),
                item("More",
                    Value::dict({ { "menuItems", Value::array({ item("Hide NewApplication") }) } })) }) } })) }));
    plat::MenuItem* top = menu->itemAtIndex(0);
    // Given only the top item, the call goes down through its submenus; a title that is nothing
    // but the placeholder becomes the bare name.
    extraReplaceNewApplicationInTitles(top);
    EXPECT_EQ(top->title(), "Stackrunner");
    EXPECT_EQ(titles(*top->submenu()), (std::vector<std::string> { "About Stackrunner", "More" }));
    EXPECT_EQ(top->submenu()->itemAtIndex(1)->submenu()->itemAtIndex(0)->title(), "Hide Stackrunner");

    // Without the entry the placeholder goes, leaving the rest of the title.
    auto about = plat::make<plat::MenuItem>("About NewApplication", plat::Sel(), "");
    // Rewrites the table in the same folder, now without CFBundleName. The display name it holds
    // instead is not used as a substitute.
    useBundle("", "\"CFBundleDisplayName\" = \"Other\";\n");
    // Has to come after the table is rewritten and before the titles are replaced, or strings
    // already read from this bundle could still supply "Stackrunner".
    plat::Bundle::mainBundle()->flushCaches();
    extraReplaceNewApplicationInTitles(about.get());
    // Only the placeholder itself is removed, so the space before it stays.
    EXPECT_EQ(about->title(), "About ");
}
