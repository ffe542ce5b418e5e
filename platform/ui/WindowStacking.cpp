// Where our windows lie among the display's: their order on the screen, workspaces, and the
// panels that never take the focus.
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <X11/Xatom.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <unordered_map>

namespace plat {

namespace ui {

bool isBorderlessStyle(uint64_t style) { return (style & ~WindowStyle::NonactivatingPanel) == WindowStyle::Borderless; }

void applyPanelHints(void* toolkitWindow, uint64_t style)
{
    GtkWindow* gw = GTK_WINDOW(toolkitWindow);
    const bool panel = style & WindowStyle::NonactivatingPanel;
    gtk_window_set_accept_focus(gw, !panel);
    gtk_window_set_focus_on_map(gw, !panel);
    gtk_window_set_skip_taskbar_hint(gw, panel);
    gtk_window_set_skip_pager_hint(gw, panel);
    // The window keeps the normal type: window managers keep a utility window above every
    // window of its application (xfwm4 makes it transient for the group), so it could not be
    // placed below one of ours.
}

} // namespace ui

namespace {

// The X windows on the screen, bottom to top: the window manager's stacking list (client
// windows) where a window manager that keeps one runs, else the root's children (without a
// window manager our toplevels are those children themselves).
std::vector<::Window> stackingBottomToTop(GdkDisplay* display)
{
    std::vector<::Window> order;
    Display* x = gdk_x11_display_get_xdisplay(display);
    GdkScreen* screen = gdk_display_get_default_screen(display);
    ::Window root = DefaultRootWindow(x);
    // What we asked for (raises, restacks) reaches the server before it is asked.
    XSync(x, False);
    if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_CLIENT_LIST_STACKING"))) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // At most a million windows: a longer list is not one a window manager made.
        int status = XGetWindowProperty(x, root, XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0, 1L << 20, False,
            XA_WINDOW, &type, &format, &count, &after, &data);
        if (status == Success && data && type == XA_WINDOW && format == 32) {
            auto* ids = reinterpret_cast<unsigned long*>(data);
            order.assign(ids, ids + count);
        }
        if (data) XFree(data);
        if (status == Success && type == XA_WINDOW) return order;
    }
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, root, &rootReturn, &parent, &children, &count) && children)
        order.assign(children, children + count);
    if (children) XFree(children);
    return order;
}

} // namespace

std::vector<long> Window::windowNumbers()
{
    std::vector<long> numbers;
    if (!toolkitIsRunning()) return numbers;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        // Without X the order this process keeps is all there is.
        for (Window* window : windows())
            if (window->isVisible() && !window->isOverlay()) numbers.push_back(window->windowNumber());
        return numbers;
    }
    std::unordered_map<unsigned long, long> ours;
    for (Window* window : windows())
        if (window->isVisible() && !window->isOverlay())
            if (unsigned long id = window->windowSystemID()) ours.emplace(id, window->windowNumber());
    std::vector<::Window> order = stackingBottomToTop(display);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto found = ours.find(*it);
        if (found == ours.end()) continue;
        numbers.push_back(found->second);
        ours.erase(found); // each once
    }
    return numbers;
}

void Window::setCollectionBehavior(uint64_t behavior)
{
    collectionBehavior_ = behavior;
    if (!toolkit_) return;
    GtkWindow* gw = GTK_WINDOW(toolkit_);
    if (behavior & WindowCollectionBehavior::CanJoinAllSpaces)
        gtk_window_stick(gw);
    else
        gtk_window_unstick(gw);
}

} // namespace plat
