#include "deckcore/util/interface/NSMenuItem+EXRetitle.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Bundle.h"

#include <string>

void extraReplaceStringInTitles(plat::MenuItem* item, std::string_view text, std::string_view replacement)
{
    if (!item || text.empty()) return;
    std::string title = quorStringByReplacingStringWithString(item->title(), text, replacement);
    if (title != item->title()) item->setTitle(title);
    if (plat::Menu* submenu = item->submenu()) {
        // A copy: retitling never adds or removes items, but the list must not move under us.
        std::vector<plat::Ref<plat::MenuItem>> items = submenu->items();
        for (const plat::Ref<plat::MenuItem>& child : items) extraReplaceStringInTitles(child.get(), text, replacement);
    }
}

void extraReplaceNewApplicationInTitles(plat::MenuItem* item)
{
    // A default no table holds tells a missing entry from any real name.
    static const std::string absent = std::string("\x01") + "absent";
    std::string name = plat::Bundle::mainBundle()->localizedStringForKey("CFBundleName", absent, "InfoPlist");
    if (name == absent) name.clear();
    extraReplaceStringInTitles(item, "NewApplication", name);
}
