// Menus: items with a title, a command (action and target), a key equivalent and a state, grouped
// in menus that nest. The application's main menu is shown as a bar above its main windows and
// answers key equivalents before any window sees the key.
//
// Items hold their attributes under key-value coding names ("title", "keyEquivalent",
// "keyEquivalentModifierMask", "tag", "state", "enabled", "hidden"), so that menus can be made
// from descriptions.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Event;
class Menu;
class MenuItem;

// Answered by a command's target that shows something on the item it validates (a check mark, a
// title): Application::validateItem asks it in place of validateUserInterfaceItem.
class MenuItemValidation {
public:
    virtual bool validateMenuItem(MenuItem* item) = 0;

    virtual ~MenuItemValidation() = default;
};

class MenuItem : public Object {
    QUOR_OBJECT(MenuItem, Object)
public:
    enum : int { MixedState = -1, OffState = 0, OnState = 1 };

    MenuItem() = default;
    MenuItem(std::string title, Sel action, std::string keyEquivalent);
    // A separator: no title, no action, never enabled.
    static Ref<MenuItem> separatorItem();
    bool isSeparatorItem() const { return separator_; }

    virtual const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    const Sel& action() const { return action_; }
    void setAction(Sel action) { action_ = std::move(action); }
    // Not retained; null sends the action to the first target that responds.
    Object* target() const { return target_.get(); }
    void setTarget(Object* target) { target_ = target; }

    // The key equivalent is a text of one character (a letter in upper case implies Shift) or a
    // function-key character; empty for none. The mask holds EventModifier bits; Command by default.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const std::string& key);
    uint64_t keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(uint64_t mask);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    virtual int state() const { return state_; }
    virtual void setState(int state);
    bool isEnabled() const { return enabled_; }
    // Virtual so that an item can change its title with its enabled state (autoenabling goes
    // through here).
    virtual void setEnabled(bool enabled);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // The submenu this item opens (retained), or null.
    Menu* submenu() const { return submenu_.get(); }
    void setSubmenu(Menu* menu);
    bool hasSubmenu() const { return submenu_ != nullptr; }
    // The menu holding the item (not retained).
    Menu* menu() const { return menu_; }
    const Value& representedObject() const { return represented_; }
    void setRepresentedObject(const Value& value) { represented_ = value; }

protected:
    ~MenuItem() override;
    // Tells the menu that holds the item that something shown changed.
    void noteChanged();

private:
    friend class Menu;

    std::string title_;
    Sel action_;
    WeakRef<Object> target_;
    std::string keyEquivalent_;
    uint64_t keyMask_ = uint64_t(1) << 20; // EventModifier::Command
    int tag_ = 0;
    int state_ = OffState;
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    Ref<Menu> submenu_;
    Menu* menu_ = nullptr;
    Value represented_;
};

class Menu : public Object {
    QUOR_OBJECT(Menu, Object)
public:
    explicit Menu(std::string title = {});

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);

    const std::vector<Ref<MenuItem>>& items() const { return items_; }
    size_t numberOfItems() const { return items_.size(); }
    void addItem(MenuItem* item);
    void insertItemAtIndex(MenuItem* item, size_t index);
    void removeItem(MenuItem* item);
    void removeAllItems();
    MenuItem* itemAtIndex(size_t index) const;
    MenuItem* itemWithTag(int tag) const;
    MenuItem* itemWithTitle(const std::string& title) const;
    // The menu whose item opens this one (not retained), or null for a top menu.
    Menu* supermenu() const { return supermenu_; }

    // Whether update() sets each item's enabled state from its command's validation (default yes).
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool flag) { autoenables_ = flag; }
    // Sets each item's enabled state from Application::validateItem (when autoenabling).
    void update();

    // The first item, submenus searched depth first, whose key equivalent and mask match the
    // key-down event: it is validated and performed when enabled (answers true); a disabled
    // item answers false so that the key goes on.
    bool performKeyEquivalent(Event* event);
    // The item performKeyEquivalent would try for the event (not validated), or null. Letters
    // compare without case; an upper-case equivalent asks for Shift. Shift, Control, Option and
    // Command must be those of the item's mask; for a character that is no letter, Shift counts
    // only when the mask holds it (the character already shows it). Separators and hidden items
    // (and what their submenus hold) take no key.
    MenuItem* itemForKeyEquivalent(Event* event) const;
    // Fills MenuShortcutSource with the key equivalents of this menu's tree, when the tree has
    // changed since it last did (the application's main menu does this on each key-down).
    void updateShortcutSource();
    // Sends the item's action to its target (through Application::sendAction).
    void performActionForItemAtIndex(size_t index);

    // Moves whenever something the bar shows changes here or in a submenu.
    uint64_t changeCount() const { return changeCount_; }
    void noteChanged();

protected:
    ~Menu() override;

private:
    friend class MenuItem;

    std::string title_;
    std::vector<Ref<MenuItem>> items_;
    Menu* supermenu_ = nullptr;
    bool autoenables_ = true;
    uint64_t changeCount_ = 0;
};

} // namespace plat
