// A window's toolbar: a strip of items (an icon with a label, or a view of their own) that the
// window lays out above its content view. The toolbar asks its delegate which items it shows and
// makes them through it; the strip draws the standard items (separator, space, flexible space)
// itself.
//
//   auto toolbar = plat::make<plat::Toolbar>("Preferences");
//   toolbar->setDelegate(controller);          // answers the identifiers and makes the items
//   toolbar->attachToWindow(window);           // the window grows by the strip's height
//
// There is no customization palette on Linux: allowsUserCustomization is only stored.
// Items validate on every window update (validateVisibleItems): an item asks its target, or the
// object the responder chain finds for its action, through ToolbarItemValidation; an object
// without that interface enables the item, no target at all disables it.
//
// Key-value coding: a toolbar's "identifier", "displayMode", "sizeMode", "visible",
// "allowsUserCustomization" and "autosavesConfiguration"; an item's "itemIdentifier", "label",
// "paletteLabel", "toolTip", "tag" and "enabled". Both can be made by class name.
//
// Main thread only.
#pragma once

#include "platform/foundation/Notification.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace plat {

class MenuItem;
class PlatformImage;
class Toolbar;
class ToolbarItem;
class Window;

// Standard item identifiers: items the strip draws itself.
inline constexpr const char* ToolbarSeparatorItemIdentifier = "NSToolbarSeparatorItem";
inline constexpr const char* ToolbarSpaceItemIdentifier = "NSToolbarSpaceItem";
inline constexpr const char* ToolbarFlexibleSpaceItemIdentifier = "NSToolbarFlexibleSpaceItem";

// Posted on the default centre (object: the toolbar; user info "item": the item) before an item
// joins the toolbar and after one left it. The delegate hears them first, with the same
// notification.
inline constexpr const char* ToolbarWillAddItemNotification = "NSToolbarWillAddItemNotification";
inline constexpr const char* ToolbarDidRemoveItemNotification = "NSToolbarDidRemoveItemNotification";

// Display modes: what an item shows.
inline constexpr int ToolbarDisplayModeDefault = 0; // icon and label
inline constexpr int ToolbarDisplayModeIconAndLabel = 1;
inline constexpr int ToolbarDisplayModeIconOnly = 2;
inline constexpr int ToolbarDisplayModeLabelOnly = 3;
// Size modes: the icons' side.
inline constexpr int ToolbarSizeModeDefault = 0; // regular
inline constexpr int ToolbarSizeModeRegular = 1; // 32 points
inline constexpr int ToolbarSizeModeSmall = 2; // 24 points

// What a toolbar asks of its delegate (not retained). Every operation has a default: no
// identifiers, no item, nothing done on the notices.
class ToolbarDelegate {
public:
    virtual std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar*) { return {}; }
    virtual std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar*) { return {}; }
    // Items with these identifiers show the selection (drawn pressed).
    virtual std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar*) { return {}; }
    // A new item for `identifier`, or null; `willBeInserted` is true when it is made for the
    // toolbar itself (not for a palette).
    virtual Ref<ToolbarItem> toolbarItemForItemIdentifier(Toolbar*, const std::string&, bool) { return nullptr; }
    // The notification's object is the toolbar, its user info's "item" the item.
    virtual void toolbarWillAddItem(const Notification&) { }
    virtual void toolbarDidRemoveItem(const Notification&) { }

    virtual ~ToolbarDelegate() = default;
};

// Answered by an item's target (or the object the responder chain finds for its action) to
// enable or disable the item.
class ToolbarItemValidation {
public:
    virtual bool validateToolbarItem(ToolbarItem* item) = 0;

    virtual ~ToolbarItemValidation() = default;
};

class ToolbarItem : public Object {
    QUOR_OBJECT(ToolbarItem, Object)
public:
    explicit ToolbarItem(std::string identifier = {});

    const std::string& itemIdentifier() const { return identifier_; }
    // For items made by class name: the identifier, given before the item joins a toolbar.
    void setItemIdentifier(const std::string& identifier) { identifier_ = identifier; }
    // The toolbar showing the item (not retained), or null.
    Toolbar* toolbar() const { return toolbar_; }

    const std::string& label() const { return label_; }
    void setLabel(const std::string& label);
    const std::string& paletteLabel() const { return paletteLabel_; }
    void setPaletteLabel(const std::string& label) { paletteLabel_ = label; }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(const std::string& toolTip) { toolTip_ = toolTip; }
    PlatformImage* image() const { return image_.get(); }
    void setImage(PlatformImage* image);

    // An item of its own view (retained) shown in place of icon and label, sized between its
    // minimum and maximum size (both zero: the view's frame size).
    View* view() const { return view_.get(); }
    void setView(View* view);
    Size minSize() const { return minSize_; }
    void setMinSize(Size size);
    Size maxSize() const { return maxSize_; }
    void setMaxSize(Size size);

    // Not retained; null sends the action through the responder chain.
    Object* target() const { return target_.get(); }
    void setTarget(Object* target) { target_ = target; }
    const Sel& action() const { return action_; }
    void setAction(Sel action) { action_ = std::move(action); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // What a menu shows for the item (retained), or null.
    MenuItem* menuFormRepresentation() const { return menuForm_.get(); }
    void setMenuFormRepresentation(MenuItem* item);

    // Whether the identifier names one of the platform's own items (it holds "NSToolbar").
    static bool isStandardItemIdentifier(const std::string& identifier);
    bool isStandardItem() const { return isStandardItemIdentifier(identifier_); }

    // Sets the enabled state: an item with an action asks ToolbarItemValidation of its target
    // (or the object the chain finds), else is enabled when such an object exists. An item
    // without an action keeps its state.
    virtual void validate();
    // Sends the action (Application::sendAction) with the item as sender; false when disabled or
    // nobody performed it.
    bool sendAction();

protected:
    ~ToolbarItem() override;

private:
    friend class Toolbar;
    void changed();

    std::string identifier_;
    Toolbar* toolbar_ = nullptr;
    std::string label_, paletteLabel_, toolTip_;
    Ref<PlatformImage> image_;
    Ref<View> view_;
    Size minSize_, maxSize_;
    WeakRef<Object> target_;
    Sel action_;
    int tag_ = 0;
    bool enabled_ = true;
    Ref<MenuItem> menuForm_;
};

class Toolbar : public Object {
    QUOR_OBJECT(Toolbar, Object)
public:
    explicit Toolbar(std::string identifier = {});

    const std::string& identifier() const { return identifier_; }
    // For toolbars made from a stored description: the identifier, given before use.
    void setIdentifier(const std::string& identifier) { identifier_ = identifier; }

    // Not retained. Setting a delegate to a toolbar that has no items yet fills it with the
    // delegate's default items.
    ToolbarDelegate* delegate() const { return delegate_; }
    void setDelegate(ToolbarDelegate* delegate);

    // The items shown, in order.
    const std::vector<Ref<ToolbarItem>>& items() const { return items_; }
    // The items not pushed out of the strip by its width.
    std::vector<ToolbarItem*> visibleItems() const;
    // Makes the item through the delegate (standard identifiers: by the toolbar itself, unless
    // the delegate makes one) and inserts it at `index` (cut to the count), with the will-add
    // notice. Nothing when no item results.
    void insertItemWithItemIdentifier(const std::string& identifier, size_t index);
    void removeItemAtIndex(size_t index);
    // Drops the items and loads the delegate's default ones.
    void reloadItems();

    // 0–3 (ToolbarDisplayMode*); other values are taken as 0.
    int displayMode() const { return displayMode_; }
    void setDisplayMode(int mode);
    // 0–2 (ToolbarSizeMode*); other values are taken as 0.
    int sizeMode() const { return sizeMode_; }
    void setSizeMode(int mode);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    bool allowsUserCustomization() const { return allowsCustomization_; }
    void setAllowsUserCustomization(bool flag) { allowsCustomization_ = flag; }
    bool autosavesConfiguration() const { return autosaves_; }
    void setAutosavesConfiguration(bool flag) { autosaves_ = flag; }
    // Linux has no palette: false unless a test says otherwise.
    bool isCustomizationPaletteRunning() const { return paletteRunning_; }
    void setCustomizationPaletteRunningForTesting(bool flag) { paletteRunning_ = flag; }

    // The identifier of the item drawn as selected (empty for none). Any identifier is kept; one
    // the delegate does not list as selectable draws nothing selected.
    const std::string& selectedItemIdentifier() const { return selected_; }
    void setSelectedItemIdentifier(const std::string& identifier);

    // Validates every visible item (ToolbarItem::validate). The window's update does this.
    void validateVisibleItems();

    // MARK: The window
    // Shows the strip above `window`'s content view (the window keeps the toolbar and grows by
    // the strip's height so that the content view keeps its size), taking it from a window that
    // showed it before; null takes it away.
    void attachToWindow(Window* window);
    Window* window() const { return window_; }
    static Toolbar* toolbarOfWindow(const Window* window);
    // The strip's view (made on first use); its height is the strip's height in the window.
    View* stripView();
    // The strip's height for the current items and modes (0 when hidden).
    double stripHeight();
    // Where an item lies in the strip's coordinates (origin at the upper left); the zero rectangle
    // for an item not shown.
    Rect frameOfItem(const ToolbarItem* item);

    // Icon sides of the size modes.
    static constexpr double RegularIconSide = 32, SmallIconSide = 24;

protected:
    ~Toolbar() override;

private:
    friend class ToolbarItem;
    friend struct ToolbarWindows;
    class Strip;
    void itemChanged();
    // Lays the items out when they or the strip's width changed since the last layout.
    void ensureLayout();
    void layout();
    Ref<ToolbarItem> makeItem(const std::string& identifier);
    void notify(const char* name, ToolbarItem* item, bool toDelegateAdd);

    std::string identifier_;
    ToolbarDelegate* delegate_ = nullptr;
    std::vector<Ref<ToolbarItem>> items_;
    int displayMode_ = ToolbarDisplayModeDefault;
    int sizeMode_ = ToolbarSizeModeDefault;
    bool visible_ = true;
    bool allowsCustomization_ = false;
    bool autosaves_ = false;
    bool paletteRunning_ = false;
    std::string selected_;
    Window* window_ = nullptr;
    Ref<View> strip_;
    bool layoutDirty_ = true;
};

} // namespace plat
