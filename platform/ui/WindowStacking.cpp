// Where our windows lie among the display's: their order on the screen, workspaces, and the
// panels that never take the focus.
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

namespace plat {

namespace ui {

void applyPanelHints(void* toolkitWindow, uint64_t style)
{
    GtkWindow* gw = GTK_WINDOW(toolkitWindow);
    const bool panel = style & WindowStyle::NonactivatingPanel;
    gtk_window_set_accept_focus(gw, !panel);
    gtk_window_set_focus_on_map(gw, !panel);
    gtk_window_set_skip_taskbar_hint(gw, panel);
    gtk_window_set_skip_pager_hint(gw, panel);
    // The type hint only counts before the window is first mapped.
    if (gtk_widget_get_realized(GTK_WIDGET(gw))) return;
    if (panel)
        gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
    else if (gtk_window_get_type_hint(gw) == GDK_WINDOW_TYPE_HINT_UTILITY)
        gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_NORMAL);
}

} // namespace ui

std::vector<long> Window::windowNumbers()
{
    std::vector<long> numbers;
    for (Window* window : windows())
        if (window->isVisible()) numbers.push_back(window->windowNumber());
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
