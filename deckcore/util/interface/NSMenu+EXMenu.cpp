#include "deckcore/util/interface/NSMenu+EXMenu.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <exception>
#include <string>

namespace {

// Keys that are no properties of a menu item but that descriptions use: handled here, as the
// item's own handling of undefined keys would.
constexpr const char* kActionKey = "action";
constexpr const char* kMenuItemsKey = "menuItems";

// Why a description gave no item.
struct Refusal {
    std::string reason;
};

// One menu built from a description, with the submenus below it: counts the items dropped and
// keeps the first reason, for the one log line.
class DescriptionReader {
public:
    plat::Ref<plat::Menu> menu(const plat::Value& description, int depth)
    {
        auto menu = plat::make<plat::Menu>();
        if (description.isNull()) return menu;
        if (!description.isArray()) {
            drop(plat::format("a menu description is %@, not an array", { description.kindName() }));
            return menu;
        }
        for (const plat::Value& itemDescription : description.asArray()) {
            if (plat::Ref<plat::MenuItem> item = this->item(itemDescription, depth)) menu->addItem(item.get());
        }
        return menu;
    }

    plat::Ref<plat::MenuItem> item(const plat::Value& description, int depth)
    {
        if (description.isNull()) return nullptr;
        try {
            return make(description, depth);
        } catch (const Refusal& refusal) {
            drop(refusal.reason);
        } catch (const plat::Exception& exception) {
            drop(exception.name() + ": " + exception.reason());
        } catch (const std::exception& exception) {
            // Whatever a property's setter throws costs that item only, never the menu.
            drop(exception.what());
        }
        return nullptr;
    }

    // One line for the whole description, when anything was dropped.
    void logDrops() const
    {
        if (dropped_ == 0) return;
        plat::log(plat::format("Menu description: %d item(s) dropped; the first because %@",
            { plat::Value(dropped_), plat::Value(firstReason_) }));
    }

private:
    void drop(const std::string& reason)
    {
        if (dropped_++ == 0) firstReason_ = reason;
    }

    [[noreturn]] static void refuse(std::string reason) { throw Refusal { std::move(reason) }; }

    static const plat::Class& itemClass(const plat::Value& description)
    {
        const plat::Value* name = description.asDictionary().find("class");
        if (!name) return plat::MenuItem::classObject();
        if (!name->isString()) refuse(plat::format("its \"class\" is %@, not a name", { name->kindName() }));
        const plat::Class* cls = plat::Class::named(name->asString());
        if (!cls) refuse("no class is named \"" + name->asString() + "\"");
        // Checked before a separator is made too: the class must be a menu item whatever is asked.
        if (!cls->isSubclassOf(plat::MenuItem::classObject()) || !cls->canMake())
            refuse("\"" + name->asString() + "\" is no menu-item class");
        return *cls;
    }

    plat::Ref<plat::MenuItem> make(const plat::Value& description, int depth)
    {
        if (!description.isDictionary())
            refuse(plat::format("an item description is %@, not a dictionary", { description.kindName() }));
        const plat::Class& cls = itemClass(description);

        if (const plat::Value* separator = description.asDictionary().find("isSeparatorItem")) {
            if (!separator->isBool() && !separator->isInteger())
                refuse(plat::format("its \"isSeparatorItem\" is %@, not a boolean", { separator->kindName() }));
            if (separator->asBool()) return plat::MenuItem::separatorItem();
        }

        plat::Ref<plat::MenuItem> item = plat::objectCast<plat::MenuItem>(cls.make());
        if (!item) refuse("\"" + cls.name() + "\" made no menu item");

        const plat::Value* attributes = description.asDictionary().find("attributes");
        if (!attributes || attributes->isNull()) return item;
        if (!attributes->isDictionary())
            refuse(plat::format("its \"attributes\" are %@, not a dictionary", { attributes->kindName() }));
        for (const auto& [key, value] : attributes->asDictionary()) apply(*item, key, value, depth);
        return item;
    }

    void apply(plat::MenuItem& item, const std::string& key, const plat::Value& value, int depth)
    {
        const plat::Class::Property* property = item.isa().property(key);
        if (!property && key == kActionKey) {
            if (!value.isString()) refuse(plat::format("its \"action\" is %@, not a name", { value.kindName() }));
            item.setAction(value.asString().empty() ? plat::Sel() : plat::Sel(value.asString()));
            return;
        }
        if (!property && key == kMenuItemsKey) {
            if (!value.isArray()) refuse(plat::format("its \"menuItems\" are %@, not an array", { value.kindName() }));
            if (depth + 1 >= kMaxMenuDescriptionDepth)
                refuse(plat::format("its submenu would nest deeper than %d menus", { kMaxMenuDescriptionDepth }));
            item.setSubmenu(menu(value, depth + 1).get());
            return;
        }
        // A value must be of its property's kind: a number for a number, a text for a text (the
        // property's current value tells which). Key-value coding alone would read a text as a
        // number.
        if (property && property->get && property->set) {
            plat::Value current = property->get(item);
            bool fits = current.isNumber() ? value.isNumber()
                : current.isString()       ? value.isString()
                                           : true; // other kinds: the setter checks
            if (!fits) refuse(plat::format("its \"%@\" is %@, not %@", { key, value.kindName(), current.kindName() }));
        }
        // Unknown keys raise here (the undefined-key exception).
        item.setValueForKey(value, key);
    }

    int dropped_ = 0;
    std::string firstReason_;
};

} // namespace

plat::Ref<plat::Menu> extraMenuWithItemArrayDescription(const plat::Value& description)
{
    DescriptionReader reader;
    plat::Ref<plat::Menu> menu = reader.menu(description, 0);
    reader.logDrops();
    return menu;
}

plat::Ref<plat::MenuItem> newExtraMenuItemWithDictionary(const plat::Value& description)
{
    DescriptionReader reader;
    plat::Ref<plat::MenuItem> item = reader.item(description, 0);
    reader.logDrops();
    return item;
}
