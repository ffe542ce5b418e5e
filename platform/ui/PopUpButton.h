// A pop-up button: shows the title of its selected item and, pressed, opens its menu at its place;
// choosing an item selects it and sends the action (the item's own when it has one, else the
// button's). A pull-down button shows its first item's title and never changes the selection.
//
// Notices, on the default centre: "will pop up" (object: the button) before the menu opens; the
// menu's "did end tracking" (object: the menu) when it closed, chosen or not; the menu's "will
// send action" (object: the menu, user info "MenuItem": the item) before a chosen item's action.
//
// The selected item of a pop-up (not pull-down) button has the on state and the others off, unless
// altersStateOfSelectedItem is turned off. Drawn as the theme's combo button with a down arrow.
//
// Main thread only.
#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Menu.h"

#include <string>
#include <vector>

namespace plat {

class Font;

inline constexpr const char* PopUpButtonWillPopUpNotification = "NSPopUpButtonWillPopUpNotification";
inline constexpr const char* MenuDidEndTrackingNotification = "NSMenuDidEndTrackingNotification";
inline constexpr const char* MenuWillSendActionNotification = "NSMenuWillSendActionNotification";

class PopUpButton : public Control {
    QUOR_OBJECT(PopUpButton, Control)
public:
    explicit PopUpButton(bool pullsDown = false);

    // The menu (retained; never null). Setting one selects its first item (a pop-up button).
    Menu* menu() const { return menu_.get(); }
    virtual void setMenu(Menu* menu);
    bool pullsDown() const { return pullsDown_; }
    void setPullsDown(bool flag);
    bool altersStateOfSelectedItem() const { return altersState_; }
    void setAltersStateOfSelectedItem(bool flag) { altersState_ = flag; }
    bool autoenablesItems() const { return menu_->autoenablesItems(); }
    void setAutoenablesItems(bool flag) { menu_->setAutoenablesItems(flag); }

    // MARK: Items (indexes are -1 for "none")
    // Adding to a pop-up button without a selection selects the new item. Titles that are already
    // in the menu are not added again (the old item is taken out first).
    void addItemWithTitle(const std::string& title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    void insertItemWithTitle(const std::string& title, long index);
    void removeItemWithTitle(const std::string& title);
    void removeItemAtIndex(long index);
    void removeAllItems();
    const std::vector<Ref<MenuItem>>& itemArray() const { return menu_->items(); }
    long numberOfItems() const { return long(menu_->numberOfItems()); }
    MenuItem* itemAtIndex(long index) const;
    MenuItem* itemWithTitle(const std::string& title) const;
    MenuItem* lastItem() const;
    std::string itemTitleAtIndex(long index) const;
    std::vector<std::string> itemTitles() const;
    long indexOfItem(const MenuItem* item) const;
    long indexOfItemWithTitle(const std::string& title) const;
    long indexOfItemWithTag(int tag) const;

    // MARK: Selection
    MenuItem* selectedItem() const;
    long indexOfSelectedItem() const;
    std::string titleOfSelectedItem() const;
    int selectedTag() const; // -1 without a selection
    // Null (or an item not in the menu) clears the selection.
    virtual void selectItem(MenuItem* item);
    virtual void selectItemAtIndex(long index);
    void selectItemWithTitle(const std::string& title);
    // False when no item has the tag (the selection stays).
    virtual bool selectItemWithTag(int tag);
    // The title shown: the selected item's (pull-down: the first item's); empty without one.
    std::string title() const;
    // Pull-down: the first item's title; pop-up: selects the item of that title, adding it first
    // when there is none.
    void setTitle(const std::string& title);
    // Brings what is shown in line with the menu: a selection no longer in the menu moves to the
    // first item (none in an empty menu), and the button redraws.
    void synchronizeTitleAndSelectedItem();

    // The title's font (the theme's when null).
    Font* font() const { return font_.get(); }
    void setFont(Font* font);

    // MARK: Working the menu
    // Posts "will pop up", runs the menu (trackMenu), posts "did end tracking", then performs the
    // chosen item, if any (chooseItem).
    void popUp();
    void performClick() { popUp(); }
    // What a choice does: selects the item (a pop-up button), posts "will send action" and sends
    // the action. A disabled item (or button) does nothing.
    void chooseItem(MenuItem* item);

    Size fittingSize() const;
    void sizeToFit();
    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }
    void mouseDown(Event* event) override;

protected:
    ~PopUpButton() override;
    // Shows the menu under the button (the toolkit's menu) until it closes; answers the item
    // chosen, or null.
    virtual MenuItem* trackMenu();

private:
    void markSelection();
    Ref<Menu> menu_;
    Ref<MenuItem> selected_;
    bool pullsDown_ = false;
    bool altersState_ = true;
    Ref<Font> font_;
};

} // namespace plat
