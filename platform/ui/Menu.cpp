/*
 * Builds the menu tree and answers key equivalents from it. Menus own their items and items own
 * their submenus, while the links back up are raw pointers that each insert, remove and destructor
 * here keeps in step. Setters that alter something shown call noteChanged, which climbs to the top
 * menu and, if that is the main menu, asks for the bars to be synced. Key lookup and the shortcut
 * list share one normal form of key and modifiers, and the list is refilled only when the top
 * menu's change count has moved.
 */
#include "platform/ui/Menu.h"

#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/MenuShortcutSource.h"

#include <algorithm>
#include <glib.h>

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
    // The submenu may outlive this item through another reference, so its raw link up must not be
    // left dangling.
    if (submenu_) submenu_->supermenu_ = nullptr;
}

Ref<MenuItem> MenuItem::separatorItem()
{
    auto item = make<MenuItem>();
    // The fields are set directly because setEnabled ignores separators; the same check keeps a
    // separator disabled for good.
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
    // Values out of range go to the nearest end: 5 becomes OnState (1), -3 becomes MixedState
    // (-1).
    state_ = std::clamp(state, int(MixedState), int(OnState));
    noteChanged();
}

void MenuItem::setEnabled(bool enabled)
{
    // Stopping on an equal value matters: update() sets each item again, and without this each
    // pass would move the change count and queue a bar sync.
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
    // The old submenu is unlinked first, so setting the same menu again still ends with a valid
    // link. If the item is in no menu yet, the new link is null until insertItemAtIndex fills it
    // in.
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
    // Items can be held elsewhere and outlive the menu, so they and their submenus must forget it
    // here.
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
    // An index past the end appends: 10 in a menu of three items inserts at 3.
    items_.insert(items_.begin() + std::min(index, items_.size()), Ref<MenuItem>(item));
    noteChanged();
}

void Menu::removeItem(MenuItem* item)
{
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Ref<MenuItem>& i) { return i.get() == item; });
    if (it == items_.end()) return;
    // The links are cleared before the erase, which may drop the last reference to the item; it
    // must not be touched after that.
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
    // Looks at direct items only, and the first match wins. Tags start at 0, so asking for 0 finds
    // the first item whose tag was never set.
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
    // Each menu on the way up counts the change, so the top menu's count alone tells whether
    // anything noted in its tree has changed.
    ++changeCount_;
    if (supermenu_)
        supermenu_->noteChanged();
    else if (Application* app = Application::sharedIfMade(); app && app->mainMenu() == this)
        ui::mainMenuChanged();
}

void Menu::update()
{
    if (!autoenables_) return;
    Ref<Menu> keep(this);
    // Validation can run code that edits this menu, so the loop walks a copy of the list, whose
    // references also keep the items alive.
    for (const Ref<MenuItem>& item : std::vector(items_)) {
        if (item->isSeparatorItem()) continue;
        item->setEnabled(Application::shared()->validateItem(item.get()));
    }
}

namespace {

constexpr uint64_t kKeyModifiers
    = EventModifier::Shift | EventModifier::Control | EventModifier::Option | EventModifier::Command;

// A key's one character when it is a letter, else 0.
gunichar letterOf(const std::string& key)
{
    // GLib's UTF-8 stepping functions expect valid text, so the check has to come first.
    if (key.empty() || !g_utf8_validate(key.data(), gssize(key.size()), nullptr)) return 0;
    const char* next = g_utf8_next_char(key.data());
    if (size_t(next - key.data()) != key.size()) return 0;
    gunichar c = g_utf8_get_char(key.data());
    // Characters without case, such as digits or Chinese characters, count as no letter.
    return g_unichar_isalpha(c) && g_unichar_tolower(c) != g_unichar_toupper(c) ? c : 0;
}

// The item's key and the modifiers it asks for, with a capital letter's Shift made explicit and
// letters in lower case.
std::pair<std::string, uint64_t> normalizedEquivalent(const MenuItem& item)
{
    uint64_t mask = item.keyEquivalentModifierMask() & kKeyModifiers;
    std::string key = item.keyEquivalent();
    // "S" with Command becomes "s" with Command and Shift, the same result as "s" with both bits
    // set.
    if (gunichar letter = letterOf(key)) {
        if (g_unichar_isupper(letter)) mask |= EventModifier::Shift;
        char buffer[8] = {};
        key.assign(buffer, size_t(g_unichar_to_utf8(g_unichar_tolower(letter), buffer)));
    }
    return { key, mask };
}

bool matchesEvent(const MenuItem& item, const std::string& characters, uint64_t flags)
{
    if (item.keyEquivalent().empty() || characters.empty()) return false;
    auto [key, mask] = normalizedEquivalent(item);
    std::string typed = characters;
    uint64_t held = flags & kKeyModifiers;
    if (gunichar letter = letterOf(typed)) {
        char buffer[8] = {};
        typed.assign(buffer, size_t(g_unichar_to_utf8(g_unichar_tolower(letter), buffer)));
    } else if (!(mask & EventModifier::Shift)) {
        held &= ~EventModifier::Shift;
    }
    return typed == key && held == mask;
}

MenuItem* findItem(const Menu& menu, const std::string& characters, uint64_t flags, int depth)
{
    // Menus nest only as deep as people can follow; a cycle made by hand must not recurse forever.
    if (depth > 32) return nullptr;
    for (const Ref<MenuItem>& item : menu.items()) {
        if (item->isSeparatorItem() || item->isHidden()) continue;
        // An item's own key is tried before its submenu's. The search stops at the first match
        // even if it is disabled, so a later item with the same key is not reached.
        if (matchesEvent(*item, characters, flags)) return item.get();
        if (Menu* sub = item->submenu())
            if (MenuItem* found = findItem(*sub, characters, flags, depth + 1)) return found;
    }
    return nullptr;
}

void collectShortcuts(const Menu& menu, int depth)
{
    if (depth > 32) return;
    for (const Ref<MenuItem>& item : menu.items()) {
        // Skips the same items as findItem, so the list offers no key that the lookup would pass
        // over.
        if (item->isSeparatorItem() || item->isHidden()) continue;
        if (!item->keyEquivalent().empty()) {
            auto [key, mask] = normalizedEquivalent(*item);
            // Events carry the character with Shift applied.
            if (gunichar letter = letterOf(key); letter && (mask & EventModifier::Shift)) {
                char buffer[8] = {};
                key.assign(buffer, size_t(g_unichar_to_utf8(g_unichar_toupper(letter), buffer)));
            }
            MenuShortcutSource::addShortcut(key, mask);
        }
        if (Menu* sub = item->submenu()) collectShortcuts(*sub, depth + 1);
    }
}

// The tree that last filled the shortcut list, and its change count then.
struct ShortcutFill {
    WeakRef<Menu> menu;
    uint64_t changeCount = 0;
};
ShortcutFill& shortcutFill()
{
    // One record serves all menus, as they all fill the same shortcut list.
    static ShortcutFill fill;
    return fill;
}

} // namespace

MenuItem* Menu::itemForKeyEquivalent(Event* event) const
{
    if (!event || event->type() != EventType::KeyDown) return nullptr;
    return findItem(*this, event->characters(), event->modifierFlags(), 0);
}

bool Menu::performKeyEquivalent(Event* event)
{
    Ref<Menu> keep(this);
    // Runs before the lookup, so the list is refreshed even when no item matches this key.
    if (!supermenu_ && Application::sharedIfMade() && Application::sharedIfMade()->mainMenu() == this)
        updateShortcutSource();
    Ref<MenuItem> item(itemForKeyEquivalent(event));
    if (!item) return false;
    // The match may sit in a submenu, so the menu that directly holds it decides about
    // autoenabling, not this one.
    Menu* holder = item->menu();
    bool enabled = item->isEnabled();
    if (holder && holder->autoenablesItems()) {
        // The stored state may date from the last update(), so the command is validated again now,
        // and that answer decides.
        enabled = Application::shared()->validateItem(item.get());
        item->setEnabled(enabled);
    }
    if (!enabled) return false;
    Application::shared()->sendAction(item->action(), item->target(), item.get());
    return true;
}

void Menu::updateShortcutSource()
{
    ShortcutFill& fill = shortcutFill();
    // Both tests are needed: two different menus can each have a count of 3.
    if (fill.menu.get() == this && fill.changeCount == changeCount_) return;
    MenuShortcutSource::removeAllShortcuts();
    collectShortcuts(*this, 0);
    fill.menu = this;
    fill.changeCount = changeCount_;
}

void Menu::performActionForItemAtIndex(size_t index)
{
    // An index out of range does nothing. The item's enabled state is not consulted here, unlike
    // in performKeyEquivalent.
    if (MenuItem* item = itemAtIndex(index)) Application::shared()->sendAction(item->action(), item->target(), item);
}

} // namespace plat
