/*
 * Pairs a menu with a selected item and draws the current title on the theme's combo face. A press
 * runs popUp, which announces the opening, validates items, lets trackMenu wait in a nested run
 * loop while a GTK menu is open, and passes the result to chooseItem to select and send the
 * action. The selection is a retained pointer that counts only while its item still belongs to the
 * current menu, so titles, tags and indexes are read through selectedItem. In pull-down mode the
 * first item supplies the title and requests to select are ignored.
 */
#include "platform/ui/PopUpButton.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/ThemeDrawing.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <pango/pangocairo.h>

namespace plat {

QUOR_DEFINE_CLASS(PopUpButton, "NSPopUpButton")

namespace {

// The arrow's box at the right of the face, and the title's inset from the face's edges.
constexpr double ArrowWidth = 20;
constexpr double TitleInset = 8;

} // namespace

PopUpButton::PopUpButton(bool pullsDown)
    : menu_(make<Menu>())
    , pullsDown_(pullsDown)
{
}

PopUpButton::~PopUpButton() = default;

void PopUpButton::setMenu(Menu* menu)
{
    // Null is replaced by a fresh empty menu, so the other methods can use menu_ without a check.
    menu_ = menu ? Ref<Menu>(menu) : make<Menu>();
    selected_ = nullptr;
    if (!pullsDown_ && menu_->numberOfItems() > 0) selected_ = menu_->itemAtIndex(0);
    markSelection();
    setNeedsDisplay(true);
}

void PopUpButton::setPullsDown(bool flag)
{
    // Only the source of the title changes here. selected_ stays, so a button turned back into a
    // pop-up shows its former selection if that item is still in the menu.
    pullsDown_ = flag;
    setNeedsDisplay(true);
}

void PopUpButton::setFont(Font* font)
{
    font_ = font;
    setNeedsDisplay(true);
}

// MARK: Items

void PopUpButton::addItemWithTitle(const std::string& title) { insertItemWithTitle(title, numberOfItems()); }

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles)
{
    // A title repeated in the list ends at its last place: "A", "B", "A" leaves "B", "A", because
    // each insertion first takes out the item of the same title.
    for (const std::string& title : titles) addItemWithTitle(title);
}

void PopUpButton::insertItemWithTitle(const std::string& title, long index)
{
    if (MenuItem* old = itemWithTitle(title)) {
        Ref<MenuItem> keep(old);
        const bool wasSelected = old == selected_.get();
        menu_->removeItem(old);
        if (wasSelected) selected_ = nullptr;
    }
    auto item = make<MenuItem>(title, Sel(), "");
    // The clamp comes after the removal because the count may have shrunk. Adding "A" to three
    // items that already hold an "A" arrives with index 3, finds two items left and inserts at 2,
    // the end. A negative index goes to the front.
    index = std::clamp(index, 0L, numberOfItems());
    menu_->insertItemAtIndex(item.get(), size_t(index));
    // When the replaced item was the selected one, the selection was cleared above, so the new
    // item inherits it here.
    if (!pullsDown_ && !selectedItem()) selectItem(item.get());
    setNeedsDisplay(true);
}

// An unknown title becomes index -1, which removeItemAtIndex ignores.
void PopUpButton::removeItemWithTitle(const std::string& title) { removeItemAtIndex(indexOfItemWithTitle(title)); }

void PopUpButton::removeItemAtIndex(long index)
{
    MenuItem* item = itemAtIndex(index);
    if (!item) return;
    // Keeps the item alive past its removal from the menu, for the comparison below. Removing the
    // selected item leaves the button without a selection; no neighbour takes its place.
    Ref<MenuItem> keep(item);
    menu_->removeItem(item);
    if (item == selected_.get()) selected_ = nullptr;
    setNeedsDisplay(true);
}

void PopUpButton::removeAllItems()
{
    menu_->removeAllItems();
    selected_ = nullptr;
    setNeedsDisplay(true);
}

MenuItem* PopUpButton::itemAtIndex(long index) const
{
    // The range is checked before the cast, since -1 as a size_t would be a huge index. The -1 of
    // a failed search can therefore be passed in and gives null.
    return index >= 0 && index < numberOfItems() ? menu_->itemAtIndex(size_t(index)) : nullptr;
}

MenuItem* PopUpButton::itemWithTitle(const std::string& title) const { return menu_->itemWithTitle(title); }

MenuItem* PopUpButton::lastItem() const { return itemAtIndex(numberOfItems() - 1); }

std::string PopUpButton::itemTitleAtIndex(long index) const
{
    MenuItem* item = itemAtIndex(index);
    return item ? item->title() : std::string();
}

std::vector<std::string> PopUpButton::itemTitles() const
{
    std::vector<std::string> titles;
    for (const Ref<MenuItem>& item : itemArray()) titles.push_back(item->title());
    return titles;
}

long PopUpButton::indexOfItem(const MenuItem* item) const
{
    // Items are compared by identity, not by title. Null and items of other menus give -1, which
    // lets the title, tag and selection lookups pass their result straight in.
    const auto& items = itemArray();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item) return long(i);
    return -1;
}

long PopUpButton::indexOfItemWithTitle(const std::string& title) const { return indexOfItem(itemWithTitle(title)); }

long PopUpButton::indexOfItemWithTag(int tag) const { return indexOfItem(menu_->itemWithTag(tag)); }

// MARK: Selection

MenuItem* PopUpButton::selectedItem() const
{
    // An item taken out of the menu behind the button's back is no selection.
    return selected_ && selected_->menu() == menu_.get() ? selected_.get() : nullptr;
}

long PopUpButton::indexOfSelectedItem() const { return indexOfItem(selectedItem()); }

std::string PopUpButton::titleOfSelectedItem() const
{
    MenuItem* item = selectedItem();
    return item ? item->title() : std::string();
}

int PopUpButton::selectedTag() const
{
    MenuItem* item = selectedItem();
    return item ? item->tag() : -1;
}

void PopUpButton::markSelection()
{
    // With altersState_ off, or in a pull-down, the item states belong to whoever set them and are
    // left alone.
    if (!altersState_ || pullsDown_) return;
    MenuItem* selected = selectedItem();
    for (const Ref<MenuItem>& item : itemArray()) {
        const int state = item.get() == selected ? MenuItem::OnState : MenuItem::OffState;
        // Every item other than the selected one is set to off, a mixed state included; setState
        // is called only where the state really changes.
        if (item->state() != state) item->setState(state);
    }
}

void PopUpButton::selectItem(MenuItem* item)
{
    // An item of another menu is treated as null, so on a pop-up it clears the selection instead
    // of being kept.
    if (item && item->menu() != menu_.get()) item = nullptr;
    if (pullsDown_) return;
    selected_ = item;
    markSelection();
    setNeedsDisplay(true);
}

void PopUpButton::selectItemAtIndex(long index) { selectItem(itemAtIndex(index)); }

// A title that is not in the menu clears the selection, unlike an unknown tag, which leaves it.
void PopUpButton::selectItemWithTitle(const std::string& title) { selectItem(itemWithTitle(title)); }

bool PopUpButton::selectItemWithTag(int tag)
{
    const long index = indexOfItemWithTag(tag);
    // Returning here matters: going on with -1 would reach selectItem with null and clear the
    // selection.
    if (index < 0) return false;
    selectItemAtIndex(index);
    return true;
}

std::string PopUpButton::title() const
{
    if (pullsDown_) return itemTitleAtIndex(0);
    return titleOfSelectedItem();
}

void PopUpButton::setTitle(const std::string& title)
{
    if (pullsDown_) {
        if (MenuItem* first = itemAtIndex(0))
            first->setTitle(title);
        else
            addItemWithTitle(title);
        setNeedsDisplay(true);
        return;
    }
    // The check keeps an existing item where it is; addItemWithTitle alone would take it out and
    // put a new one at the end.
    if (!itemWithTitle(title)) addItemWithTitle(title);
    selectItemWithTitle(title);
}

void PopUpButton::synchronizeTitleAndSelectedItem()
{
    // In an empty menu itemAtIndex(0) is null, so a stale selection is dropped.
    if (!pullsDown_ && !selectedItem()) selected_ = itemAtIndex(0);
    markSelection();
    setNeedsDisplay(true);
}

// MARK: Working the menu

void PopUpButton::popUp()
{
    if (!isEnabled()) return;
    // Observers, validation and the nested run loop all run other code before this returns. The
    // button and the menu being shown are held so that releasing the button or calling setMenu
    // meanwhile cannot destroy them.
    Ref<PopUpButton> keep(this);
    Ref<Menu> menu = menu_;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.postNotificationName(PopUpButtonWillPopUpNotification, this);
    // Items of their own command are validated as menus validate theirs; the others send the
    // button's action and keep the enabled state they were given.
    if (menu->autoenablesItems())
        for (const Ref<MenuItem>& item : menu->items())
            if (item->action() && !item->isSeparatorItem())
                item->setEnabled(Application::shared()->validateItem(item.get()));
    // The choice is retained before the next notice, whose observers may take the item out of the
    // menu; the test after it then drops such a choice.
    Ref<MenuItem> chosen(trackMenu());
    center.postNotificationName(MenuDidEndTrackingNotification, menu.get());
    if (chosen && chosen->menu() == menu.get()) chooseItem(chosen.get());
}

void PopUpButton::chooseItem(MenuItem* item)
{
    // Callers may come here without popUp, so everything is checked again. The menu test also
    // refuses an item of the menu that was open when the button has since been given another.
    if (!item || !isEnabled() || !item->isEnabled() || item->isSeparatorItem() || item->menu() != menu_.get()) return;
    Ref<PopUpButton> keep(this);
    Ref<MenuItem> keepItem(item);
    Ref<Menu> menu = menu_;
    selectItem(item);
    // Posted after the selection and before the action, so observers already see the new title.
    NotificationCenter::defaultCenter().postNotificationName(MenuWillSendActionNotification, menu.get(),
        Value::dict({ { "MenuItem", Value(static_cast<const Object*>(item)) } }));
    if (item->action())
        Application::shared()->sendAction(item->action(), item->target(), item);
    else
        sendAction();
}

namespace {

// The result of one menu run. It lives on trackMenu's stack and the signal handlers write to it
// through a pointer, so they must be disconnected before trackMenu returns.
struct MenuRun {
    bool done = false;
    // Stays null when the menu is dismissed without a choice.
    MenuItem* chosen = nullptr;
};

} // namespace

MenuItem* PopUpButton::trackMenu()
{
    Window* window = this->window();
    GtkWidget* widget = window ? ui::contentWidgetOf(window) : nullptr;
    GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
    // Without a running toolkit or a GDK window to anchor to, no menu opens and the answer is the
    // same as for no choice.
    if (!toolkitIsRunning() || !gdkWindow) return nullptr;
    MenuRun run;
    GtkWidget* gtkMenu = gtk_menu_new();
    // A new GTK widget has a floating reference. Sinking it makes this function an owner, so
    // gtkMenu stays valid until the unref at the end.
    g_object_ref_sink(gtkMenu);
    for (const Ref<MenuItem>& item : itemArray()) {
        // Hidden items get no entry, so an entry's position can differ from its item's index. That
        // is why each entry carries its item's pointer.
        if (item->isHidden()) continue;
        GtkWidget* entry;
        if (item->isSeparatorItem()) {
            entry = gtk_separator_menu_item_new();
        } else {
            entry = gtk_check_menu_item_new_with_label(item->title().c_str());
            // The state is set before the activate handler is connected: GTK activates a check
            // item when its active flag changes, and the handler would record the ticked item as
            // chosen.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item->state() == MenuItem::OnState);
            gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(entry), item->state() == MenuItem::MixedState);
            gtk_widget_set_sensitive(entry, item->isEnabled());
            g_object_set_data(G_OBJECT(entry), "quor-item", item.get());
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                auto* run = static_cast<MenuRun*>(data);
                run->chosen = static_cast<MenuItem*>(g_object_get_data(G_OBJECT(entry), "quor-item"));
            }),
                &run);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), entry);
    }
    // Deactivate comes both for a choice and for a dismissal, so it only ends the wait; run.chosen
    // tells the two apart.
    g_signal_connect(gtkMenu, "deactivate",
        G_CALLBACK(+[](GtkMenuShell*, gpointer data) { static_cast<MenuRun*>(data)->done = true; }), &run);
    gtk_widget_show_all(gtkMenu);
    const Rect base = convertRectToView(bounds(), nullptr);
    const double height = gtk_widget_get_allocated_height(widget);
    // GDK counts y downwards from the widget's top, the window's base coordinates upwards from the
    // bottom. In a widget 300 high, a button at base y 250 and 22 high gets the anchor y 300 - 250
    // - 22 = 28.
    GdkRectangle anchor { int(std::lround(base.origin.x)), int(std::lround(height - base.origin.y - base.size.height)),
        int(std::lround(base.size.width)), int(std::lround(base.size.height)) };
    GdkEvent* trigger = gtk_get_current_event();
    // The menu's top left corner is put at the button's bottom left corner, so it opens below with
    // the left edges in line.
    gtk_menu_popup_at_rect(
        GTK_MENU(gtkMenu), gdkWindow, &anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    if (trigger) gdk_event_free(trigger);
    // A menu that could not be shown (no pointer grab) ends the run at once.
    if (!gtk_widget_get_visible(gtkMenu)) run.done = true;
    while (!run.done) RunLoop::main()->runModeBeforeDate(EventTrackingRunLoopMode, RunLoop::distantFuture());
    // The activate signal comes after deactivate: let the toolkit deliver it.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    // Done before the menu is destroyed, so that no signal sent during its destruction writes to
    // run.
    g_signal_handlers_disconnect_by_data(gtkMenu, &run);
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtkMenu));
    for (GList* it = children; it; it = it->next) g_signal_handlers_disconnect_by_data(it->data, &run);
    // Frees only the list; the entries belong to the menu and go with it.
    g_list_free(children);
    gtk_widget_destroy(gtkMenu);
    g_object_unref(gtkMenu);
    return run.chosen;
}

// MARK: Drawing and events

Size PopUpButton::fittingSize() const
{
    GtkStyleContext* context = ui::newThemeContext(ui::ThemeNode::ComboButton, GTK_STATE_FLAG_NORMAL);
    double width = 0, height = 0;
    // All titles are measured, not just the shown one, so the fitted size does not depend on the
    // selection.
    for (const Ref<MenuItem>& item : itemArray()) {
        PangoLayout* layout = ui::newTitleLayout(item->title(), font_.get(), context);
        Size size = ui::layoutSize(layout);
        g_object_unref(layout);
        width = std::max(width, size.width);
        height = std::max(height, size.height);
    }
    const double minHeight = context ? ui::themeLength(context, "min-height") : 0;
    if (context) g_object_unref(context);
    // A widest title of 60 by 15 gives 60 + 16 + 20 = 96 wide and 15 + 8 = 23 high, unless the
    // theme asks for more. Without items the result is 36 wide and at least 22 high.
    return { std::ceil(width + 2 * TitleInset + ArrowWidth), std::ceil(std::max({ height + 8, minHeight, 22.0 })) };
}

void PopUpButton::sizeToFit() { setFrameSize(fittingSize()); }

void PopUpButton::drawRect(Rect)
{
    GraphicsContext* graphics = currentGraphicsContext();
    cairo_t* cr = graphics ? cairoContextOf(*graphics) : nullptr;
    if (!cr) return;
    const GtkStateFlags state = isEnabled() ? GTK_STATE_FLAG_NORMAL : GTK_STATE_FLAG_INSENSITIVE;
    const Rect b = bounds();
    ui::renderThemeFace(cr, ui::ThemeNode::ComboButton, state, b);
    const Rect arrow(b.origin.x + b.size.width - ArrowWidth, b.origin.y, ArrowWidth, b.size.height);
    ui::renderTriangle(cr, ui::ThemeNode::ComboButton, state, arrow, 1, 8);
    const std::string text = title();
    // The face and arrow are already drawn, so a button without a title still looks like a button.
    if (text.empty()) return;
    GtkStyleContext* context = ui::newThemeContext(ui::ThemeNode::ComboButton, state);
    PangoLayout* layout = ui::newTitleLayout(text, font_.get(), context);
    // A button 100 wide leaves 100 - 8 - 20 = 72 for the title, and a longer one ends in an
    // ellipsis. The floor of zero matters because Pango takes a width of -1 as no limit.
    const double room = std::max(0.0, b.size.width - TitleInset - ArrowWidth);
    pango_layout_set_width(layout, int(room * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    Size size = ui::layoutSize(layout);
    double rgba[4];
    ui::themeTextColor(context, rgba);
    cairo_save(cr);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    // Centres the title and rounds down to a whole unit: 22 high with text 15 high gives 3, not
    // 3.5.
    cairo_move_to(cr, b.origin.x + TitleInset, b.origin.y + std::floor((b.size.height - size.height) / 2));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    if (context) g_object_unref(context);
}

void PopUpButton::mouseDown(Event* event)
{
    if (!event || !isEnabled()) return;
    // Returns only after the menu has closed and any action was sent, as popUp waits for both.
    popUp();
}

} // namespace plat
