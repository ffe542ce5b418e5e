// Menus made from descriptions in property lists (the main menu of a program, the menu forms of
// toolbar items): any bytes, in any property-list form, give a menu without harm. The menu built
// never nests deeper than the limit, items that show their state in the title still read the
// off state, and retitling the whole tree works on whatever was built.
#include "deckcore/util/interface/EXWordStateMenuItem.h"
#include "deckcore/util/interface/NSMenu+EXMenu.h"
#include "deckcore/util/interface/NSMenuItem+EXRetitle.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

void check(const plat::Menu& menu, int depth)
{
    if (depth >= kMaxMenuDescriptionDepth) fuzz::fail("a menu nests deeper than the limit");
    for (const plat::Ref<plat::MenuItem>& item : menu.items()) {
        if (item->isKindOf<EXWordStateMenuItem>() && item->state() != plat::MenuItem::OffState)
            fuzz::fail("a word-state item reads a state other than off");
        if (plat::Menu* submenu = item->submenu()) check(*submenu, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value description = plat::PropertyList::read(fuzz::bytes(data, size));
    plat::AutoreleasePool pool;
    plat::Ref<plat::Menu> menu;
    if (description.isDictionary()) {
        menu = plat::make<plat::Menu>();
        if (plat::Ref<plat::MenuItem> item = newExtraMenuItemWithDictionary(description)) menu->addItem(item.get());
    } else {
        menu = extraMenuWithItemArrayDescription(description);
    }
    check(*menu, 0);
    for (const plat::Ref<plat::MenuItem>& item : menu->items())
        extraReplaceStringInTitles(item.get(), "a", "NewApplication");
    check(*menu, 0);
    return 0;
}
