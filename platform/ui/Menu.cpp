#include "platform/ui/Menu.h"

#include "platform/ui/Application.h"
#include "platform/ui/Event.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(MenuItem, "NSMenuItem", [](Class& c) {
    c.setFactory([]() -> Object* { return new MenuItem(); });
    c.key<MenuItem>(
        "title", [](const MenuItem& item) { return item.title(); },
        [](MenuItem& item, const std::string& title) { item.setTitle(title); });
    c.property("keyEquivalent", &MenuItem::keyEquivalent, &MenuItem::setKeyEquivalent);
    c.property(
        "keyEquivalentModifierMask", &MenuItem::keyEquivalentModifierMask, &MenuItem::setKeyEquivalentModifierMask);
    c.property("tag", &MenuItem::tag, &MenuItem::setTag);
    c.key<MenuItem>(
        "state", [](const MenuItem& item) { return item.state(); },
        [](MenuItem& item, int state) { item.setState(state); });
    c.property("enabled", &MenuItem::isEnabled, &MenuItem::setEnabled);
    c.property("hidden", &MenuItem::isHidden, &MenuItem::setHidden);
})

QUOR_DEFINE_CLASS(Menu, "NSMenu", [](Class& c) { c.setFactory([]() -> Object* { return new Menu(); }); })

// MARK: MenuItem

MenuItem::MenuItem(std::string title, Sel action, std::string keyEquivalent)
    : title_(std::move(title))
    , action_(std::move(action))
    , keyEquivalent_(std::move(keyEquivalent))
{
}

MenuItem::~MenuItem()
{
    if (submenu_) submenu_->supermenu_ = nullptr;
}

Ref<MenuItem> MenuItem::separatorItem()
{
    auto item = make<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

void MenuItem::noteChanged()
{
    if (menu_) menu_->noteChanged();
}

void MenuItem::setTitle(const std::string& title)
{
    title_ = title;
    noteChanged();
}

void MenuItem::setKeyEquivalent(const std::string& key)
{
    keyEquivalent_ = key;
    noteChanged();
}

void MenuItem::setKeyEquivalentModifierMask(uint64_t mask)
{
    keyMask_ = mask & EventModifier::DeviceIndependentMask;
    noteChanged();
}

void MenuItem::setState(int state)
{
    state_ = std::clamp(state, int(MixedState), int(OnState));
    noteChanged();
}

void MenuItem::setEnabled(bool enabled)
{
    if (separator_ || enabled_ == enabled) return;
    enabled_ = enabled;
    noteChanged();
}

void MenuItem::setHidden(bool hidden)
{
    hidden_ = hidden;
    noteChanged();
}

void MenuItem::setSubmenu(Menu* menu)
{
    if (submenu_) submenu_->supermenu_ = nullptr;
    submenu_ = menu;
    if (submenu_) submenu_->supermenu_ = menu_;
    noteChanged();
}

// MARK: Menu

Menu::Menu(std::string title)
    : title_(std::move(title))
{
}

Menu::~Menu()
{
    for (auto& item : items_) {
        item->menu_ = nullptr;
        if (item->submenu_) item->submenu_->supermenu_ = nullptr;
    }
}

void Menu::setTitle(const std::string& title)
{
    title_ = title;
    noteChanged();
}

void Menu::addItem(MenuItem* item) { insertItemAtIndex(item, items_.size()); }

void Menu::insertItemAtIndex(MenuItem* item, size_t index)
{
    if (!item || item->menu_) return; // an item lives in one menu at a time
    item->menu_ = this;
    if (item->submenu_) item->submenu_->supermenu_ = this;
    items_.insert(items_.begin() + std::min(index, items_.size()), Ref<MenuItem>(item));
    noteChanged();
}

void Menu::removeItem(MenuItem* item)
{
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Ref<MenuItem>& i) { return i.get() == item; });
    if (it == items_.end()) return;
    item->menu_ = nullptr;
    if (item->submenu_) item->submenu_->supermenu_ = nullptr;
    items_.erase(it);
    noteChanged();
}

void Menu::removeAllItems()
{
    while (!items_.empty()) removeItem(items_.back().get());
}

MenuItem* Menu::itemAtIndex(size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

MenuItem* Menu::itemWithTag(int tag) const
{
    for (auto& item : items_)
        if (item->tag() == tag) return item.get();
    return nullptr;
}

MenuItem* Menu::itemWithTitle(const std::string& title) const
{
    for (auto& item : items_)
        if (item->title() == title) return item.get();
    return nullptr;
}

void Menu::noteChanged()
{
    ++changeCount_;
    if (supermenu_) supermenu_->noteChanged();
}

void Menu::update() { }

bool Menu::performKeyEquivalent(Event*) { return false; }

void Menu::performActionForItemAtIndex(size_t index)
{
    if (MenuItem* item = itemAtIndex(index)) Application::shared()->sendAction(item->action(), item->target(), item);
}

} // namespace plat
