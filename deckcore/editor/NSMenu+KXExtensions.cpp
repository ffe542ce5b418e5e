#include "deckcore/editor/NSMenu+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"

namespace {

// Menus from descriptions are at most a few levels deep; a cycle made by hand ends here.
constexpr int kMaxMenuDepth = 64;

void collectItemsForAction(
    const plat::Menu& menu, const plat::Sel& action, int depth, std::vector<plat::Ref<plat::MenuItem>>& found)
{
    if (depth > kMaxMenuDepth) return;
    for (const plat::Ref<plat::MenuItem>& item : menu.items()) {
        if (item->action() == action) found.push_back(item);
        if (plat::Menu* submenu = item->submenu()) collectItemsForAction(*submenu, action, depth + 1, found);
    }
}

} // namespace

std::vector<plat::Ref<plat::MenuItem>> menuItemsForAction(const plat::Menu& menu, const plat::Sel& action)
{
    std::vector<plat::Ref<plat::MenuItem>> found;
    if (action.isNull()) return found;
    collectItemsForAction(menu, action, 1, found);
    return found;
}

plat::Ref<plat::MenuItem> insertSeparatorWithTitle(plat::Menu& menu, const std::string& title)
{
    // Without the entry the title stands alone (rather than the key's own text).
    const std::string format
        = plat::Bundle::mainBundle()->localizedStringForKey("Separator string", "%@", "AssistantPanes");
    auto item = plat::make<plat::MenuItem>(plat::format(format, { plat::Value(title) }), plat::Sel(), std::string());
    item->setEnabled(false);
    menu.addItem(item.get());
    return item;
}
