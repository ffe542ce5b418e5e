#include "platform/ui/MenuBar.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/NativeControlEmbedding.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <gdk/gdkkeysyms.h>
#include <string>
#include <vector>

namespace plat {

namespace {

// What a window's bar holds.
struct BarState {
    GtkWidget* box = nullptr; // owned by the toolkit window
    GtkWidget* holder = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* overlay = nullptr; // holds the area, and the control layer over it
    double height = 0; // 0 while hidden
};

// The item a GTK item stands for (not retained: the menu tree holds it).
struct ItemLink {
    WeakRef<MenuItem> item;
};

constexpr const char* kLinkKey = "quor-menu-item";
constexpr const char* kMenuKey = "quor-menu";

bool gSyncQueued = false;

MenuItem* itemOf(GtkWidget* widget)
{
    auto* link = static_cast<ItemLink*>(g_object_get_data(G_OBJECT(widget), kLinkKey));
    return link ? link->item.get() : nullptr;
}

Menu* menuOf(GtkWidget* shell)
{
    auto* link = static_cast<WeakRef<Menu>*>(g_object_get_data(G_OBJECT(shell), kMenuKey));
    return link ? link->get() : nullptr;
}

// The keysym of a key equivalent's character (our function-key characters included); 0 for none.
guint keyvalOf(gunichar c)
{
    switch (c) {
    case 0xF700:
        return GDK_KEY_Up;
    case 0xF701:
        return GDK_KEY_Down;
    case 0xF702:
        return GDK_KEY_Left;
    case 0xF703:
        return GDK_KEY_Right;
    case 0xF728:
        return GDK_KEY_Delete;
    case 0xF729:
        return GDK_KEY_Home;
    case 0xF72B:
        return GDK_KEY_End;
    case 0xF72C:
        return GDK_KEY_Page_Up;
    case 0xF72D:
        return GDK_KEY_Page_Down;
    case '\r':
        return GDK_KEY_Return;
    case 0x03:
        return GDK_KEY_KP_Enter;
    case 0x1B:
        return GDK_KEY_Escape;
    case 0x7F:
        return GDK_KEY_BackSpace;
    case '\t':
        return GDK_KEY_Tab;
    case ' ':
        return GDK_KEY_space;
    default:
        break;
    }
    if (c >= 0xF704 && c <= 0xF71E) return GDK_KEY_F1 + (c - 0xF704);
    guint keyval = gdk_unicode_to_keyval(c);
    return keyval & 0x01000000 && c < 0x20 ? 0 : keyval;
}

// Shows the item's key equivalent beside its title (display only).
void showKeyEquivalent(GtkWidget* widget, const MenuItem& item)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child || !GTK_IS_ACCEL_LABEL(child)) return;
    const std::string& key = item.keyEquivalent();
    guint keyval = 0;
    GdkModifierType mods = GdkModifierType(0);
    if (!key.empty() && g_utf8_validate(key.data(), gssize(key.size()), nullptr)) {
        gunichar c = g_utf8_get_char(key.data());
        uint64_t mask = item.keyEquivalentModifierMask();
        if (g_unichar_isupper(c)) {
            mask |= EventModifier::Shift;
            c = g_unichar_tolower(c);
        }
        keyval = keyvalOf(c);
        int m = 0;
        if (mask & EventModifier::Shift) m |= GDK_SHIFT_MASK;
        if (mask & EventModifier::Control) m |= GDK_CONTROL_MASK;
        if (mask & EventModifier::Option) m |= GDK_MOD1_MASK;
        if (mask & EventModifier::Command) m |= GDK_SUPER_MASK;
        mods = GdkModifierType(m);
    }
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keyval, mods);
}

// A top item shows its own title, else its submenu's.
std::string titleOf(const MenuItem& item, bool top)
{
    if (top && item.title().empty() && item.submenu()) return item.submenu()->title();
    return item.title();
}

void activated(GtkMenuItem* widget, gpointer)
{
    MenuItem* item = itemOf(GTK_WIDGET(widget));
    if (!item || item->hasSubmenu()) return;
    // Outside the toolkit's signal, once the menu has closed.
    WeakRef<MenuItem> chosen(item);
    RunLoop::main()->performBlock([chosen] {
        Ref<MenuItem> item(chosen.get());
        if (item && item->isEnabled()) Application::shared()->sendAction(item->action(), item->target(), item.get());
    });
}

void fillShell(GtkWidget* shell, Menu* menu, bool top);

// A submenu opening: its items validated, their sensitivity and titles as they are now.
void submenuShown(GtkWidget* shell, gpointer)
{
    Ref<Menu> menu(menuOf(shell));
    if (!menu) return;
    menu->update();
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next)
        if (MenuItem* item = itemOf(GTK_WIDGET(l->data)))
            gtk_widget_set_sensitive(GTK_WIDGET(l->data), item->isEnabled() || item->hasSubmenu());
    g_list_free(children);
}

GtkWidget* newSubmenu(Menu* menu)
{
    GtkWidget* shell = gtk_menu_new();
    g_object_set_data_full(
        G_OBJECT(shell), kMenuKey, new WeakRef<Menu>(menu), [](gpointer p) { delete static_cast<WeakRef<Menu>*>(p); });
    g_signal_connect(shell, "show", G_CALLBACK(submenuShown), nullptr);
    fillShell(shell, menu, false);
    return shell;
}

GtkWidget* newItem(MenuItem* item, bool top)
{
    GtkWidget* widget = item->isSeparatorItem() ? gtk_separator_menu_item_new()
                                                : gtk_menu_item_new_with_label(titleOf(*item, top).c_str());
    g_object_set_data_full(G_OBJECT(widget), kLinkKey, new ItemLink { WeakRef<MenuItem>(item) },
        [](gpointer p) { delete static_cast<ItemLink*>(p); });
    gtk_widget_set_no_show_all(widget, TRUE);
    gtk_widget_set_visible(widget, !item->isHidden());
    if (item->isSeparatorItem()) return widget;
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) gtk_widget_show(child);
    if (!top) showKeyEquivalent(widget, *item);
    gtk_widget_set_sensitive(widget, item->isEnabled() || item->hasSubmenu());
    if (Menu* sub = item->submenu())
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), newSubmenu(sub));
    else
        g_signal_connect(widget, "activate", G_CALLBACK(activated), nullptr);
    return widget;
}

void fillShell(GtkWidget* shell, Menu* menu, bool top)
{
    for (const Ref<MenuItem>& item : menu->items())
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), newItem(item.get(), top));
}

// Brings a shell's items up to date: titles, key equivalents, visibility and sensitivity in
// place while the items are the same ones; made again when the items changed.
void syncShell(GtkWidget* shell, Menu* menu, bool top)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    std::vector<GtkWidget*> widgets;
    for (GList* l = children; l; l = l->next) widgets.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    const auto& items = menu->items();
    bool same = widgets.size() == items.size();
    for (size_t i = 0; same && i < items.size(); ++i) {
        GtkWidget* sub = GTK_IS_MENU_ITEM(widgets[i]) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(widgets[i])) : nullptr;
        same = itemOf(widgets[i]) == items[i].get() && (sub ? menuOf(sub) : nullptr) == items[i]->submenu()
            && GTK_IS_SEPARATOR_MENU_ITEM(widgets[i]) == items[i]->isSeparatorItem();
    }
    if (!same) {
        for (GtkWidget* w : widgets) gtk_widget_destroy(w);
        fillShell(shell, menu, top);
        return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        MenuItem* item = items[i].get();
        GtkWidget* w = widgets[i];
        gtk_widget_set_visible(w, !item->isHidden());
        if (item->isSeparatorItem()) continue;
        const std::string title = titleOf(*item, top);
        if (title != gtk_menu_item_get_label(GTK_MENU_ITEM(w)))
            gtk_menu_item_set_label(GTK_MENU_ITEM(w), title.c_str());
        if (!top) showKeyEquivalent(w, *item);
        gtk_widget_set_sensitive(w, item->isEnabled() || item->hasSubmenu());
        if (Menu* sub = item->submenu()) syncShell(gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)), sub, false);
    }
}

} // namespace

// Reaches the window's geometry for the bar (a friend of Window).
struct WindowMenuBar {
    static BarState* state(const Window* w) { return static_cast<BarState*>(w->menuBar_); }

    static bool wants(const Window& w)
    {
        Application* app = Application::sharedIfMade();
        return app && app->mainMenu() && app->isMenuBarVisible() && (w.styleMask_ & WindowStyle::Titled)
            && !w.fullScreen_ && !w.sheetParent_ && !w.isOverlay() && w.canBecomeMainWindow();
    }

    // The bar's height changes: the content keeps its size and place, the frame follows.
    static void setHeight(Window* w, BarState* s, double height)
    {
        if (s->height == height) return;
        Rect content = w->contentRectForFrame(w->frame_);
        s->height = height;
        Rect old = w->frame_;
        w->frame_ = w->frameRectForContent(content);
        w->applyGeometry();
        if (w->frame_ != old) w->frameMovedOrResized(true, true);
    }

    static BarState* attach(Window* w)
    {
        auto* top = static_cast<GtkWidget*>(w->toolkit_);
        // Controls embedded before the bar came keep their layer; it moves over the bar's area.
        GtkWidget* controls = ui::takeControlLayer(w);
        auto* s = new BarState;
        s->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // The holder lets the window be narrower than the bar's items (they are cut at its edge).
        s->holder = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s->holder), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s->holder), GTK_SHADOW_NONE);
        // Pointer events over the bar stay there: the content's handlers never see them.
        g_signal_connect(s->holder, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer) -> gboolean {
            switch (e->type) {
            case GDK_BUTTON_PRESS:
            case GDK_2BUTTON_PRESS:
            case GDK_3BUTTON_PRESS:
            case GDK_BUTTON_RELEASE:
            case GDK_MOTION_NOTIFY:
            case GDK_SCROLL:
            case GDK_TOUCH_BEGIN:
            case GDK_TOUCH_UPDATE:
            case GDK_TOUCH_END:
            case GDK_TOUCH_CANCEL:
            case GDK_TOUCHPAD_SWIPE:
            case GDK_TOUCHPAD_PINCH:
                return TRUE;
            default:
                return FALSE;
            }
        }),
            nullptr);
        // The toolkit window is app-paintable (it shows our backing store), so it paints no theme
        // background, and the bar of most themes has none of its own: its titles came out in the
        // theme's dark text over black. Under the bar goes what a themed window shows behind a
        // menu bar, the window's background; the bar then draws its own (where the theme gives
        // it one) and its titles over it, in the colours the theme pairs them with.
        g_signal_connect(s->holder, "draw", G_CALLBACK(+[](GtkWidget* holder, cairo_t* cr, gpointer) -> gboolean {
            GtkStyleContext* style = gtk_widget_get_style_context(gtk_widget_get_toplevel(holder));
            gtk_render_background(
                style, cr, 0, 0, gtk_widget_get_allocated_width(holder), gtk_widget_get_allocated_height(holder));
            return FALSE;
        }),
            nullptr);
        s->bar = gtk_menu_bar_new();
        gtk_container_add(GTK_CONTAINER(s->holder), s->bar);
        if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(s->holder)); viewport && GTK_IS_VIEWPORT(viewport))
            gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
        s->area = gtk_drawing_area_new();
        gtk_widget_set_app_paintable(s->area, TRUE);
        gtk_widget_add_events(s->area, gtk_widget_get_events(top));
        g_signal_connect(s->area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
            return ui::drawWindowContent(static_cast<Window*>(data), cr);
        }),
            w);
        s->overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(s->overlay), s->area);
        gtk_box_pack_start(GTK_BOX(s->box), s->holder, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(s->box), s->overlay, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(top), s->box);
        gtk_widget_show_all(s->box);
        w->menuBar_ = s;
        if (controls) ui::putControlLayer(w, s->overlay, controls);
        return s;
    }

    // The widgets go with the toolkit window; nothing of theirs calls the window again.
    static void freed(Window* w)
    {
        BarState* s = state(w);
        if (!s) return;
        g_signal_handlers_disconnect_by_data(s->area, w);
        w->menuBar_ = nullptr;
        delete s;
    }

    static void update(Window* w)
    {
        if (!w || !w->toolkit_) return;
        BarState* s = state(w);
        const bool wanted = wants(*w);
        if (!s && !wanted) return;
        if (!s) s = attach(w);
        Application* app = Application::sharedIfMade();
        Menu* menu = app ? app->mainMenu() : nullptr;
        if (wanted && menu) {
            if (!menuOf(s->bar)) {
                g_object_set_data_full(G_OBJECT(s->bar), kMenuKey, new WeakRef<Menu>(menu),
                    [](gpointer p) { delete static_cast<WeakRef<Menu>*>(p); });
                fillShell(s->bar, menu, true);
            } else if (menuOf(s->bar) != menu) {
                g_object_set_data_full(G_OBJECT(s->bar), kMenuKey, new WeakRef<Menu>(menu),
                    [](gpointer p) { delete static_cast<WeakRef<Menu>*>(p); });
                GList* children = gtk_container_get_children(GTK_CONTAINER(s->bar));
                for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
                g_list_free(children);
                fillShell(s->bar, menu, true);
            } else {
                syncShell(s->bar, menu, true);
            }
            gtk_widget_show(s->holder);
            int minimum = 0, natural = 0;
            gtk_widget_get_preferred_height(s->holder, &minimum, &natural);
            setHeight(w, s, std::max(minimum, natural));
        } else {
            gtk_widget_hide(s->holder);
            setHeight(w, s, 0);
        }
    }
};

double Window::menuBarHeight() const
{
    BarState* s = WindowMenuBar::state(this);
    return s ? s->height : 0;
}

namespace ui {

void updateMenuBar(Window* window) { WindowMenuBar::update(window); }

void updateAllMenuBars()
{
    if (!toolkitIsRunning()) return;
    for (Window* w : Window::windows()) WindowMenuBar::update(w);
}

void mainMenuChanged()
{
    if (gSyncQueued || !toolkitIsRunning()) return;
    bool anyBar = false;
    for (Window* w : Window::windows()) anyBar = anyBar || WindowMenuBar::state(w);
    if (!anyBar) return;
    gSyncQueued = true;
    RunLoop::main()->performBlock([] {
        gSyncQueued = false;
        updateAllMenuBars();
    });
}

GtkWidget* contentWidgetOf(const Window* window)
{
    if (BarState* s = WindowMenuBar::state(window)) return s->area;
    return toolkitWidgetOf(window);
}

GtkWidget* menuBarOverlayOf(const Window* window)
{
    BarState* s = WindowMenuBar::state(window);
    return s ? s->overlay : nullptr;
}

void menuBarWindowFreed(Window* window) { WindowMenuBar::freed(window); }

double expectedMenuBarHeight()
{
    Application* app = Application::sharedIfMade();
    if (!toolkitIsRunning() || !app || !app->mainMenu() || !app->isMenuBarVisible()) return 0;
    for (Window* w : Window::windows())
        if (w->menuBarHeight() > 0) return w->menuBarHeight();
    // Measured once on a bar of one item, as the theme draws it.
    static double measured = [] {
        GtkWidget* bar = gtk_menu_bar_new();
        g_object_ref_sink(bar);
        GtkWidget* item = gtk_menu_item_new_with_label("File");
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
        gtk_widget_show_all(bar);
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(bar, &minimum, &natural);
        gtk_widget_destroy(bar);
        g_object_unref(bar);
        return double(std::max(minimum, natural));
    }();
    return measured;
}

} // namespace ui

} // namespace plat
