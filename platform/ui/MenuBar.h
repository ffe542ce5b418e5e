// The application's main menu as a toolkit menu bar above the content of its main windows. What
// the windows, the menus and the application tell the bars inside platform/ui. Includes GTK, so
// only this folder's sources include it.
//
// A window that gets a bar holds a vertical box: the bar (in a holder that lets the window be
// narrower than the bar's items) above a drawing area that shows the content, in an overlay that
// takes the window's embedded controls. The bar is
// decoration: the window's frame includes it; the content keeps its size and its place on the
// screen, and the toolkit window grows at its top. GTK items mirror our items (titles and key
// equivalents shown, no accelerator group: keys reach the menus through Application::sendEvent,
// so an action never runs twice); opening a submenu validates its items, and choosing an item
// sends its action from the run loop's next turn, outside the toolkit's signal.
#pragma once

#include <gtk/gtk.h>

namespace plat {

class Menu;
class Window;

namespace ui {

// Gives the window its bar, shows or hides it as the application's main menu, the bar's
// visibility and the window's kind ask (titled windows that can become main and are not full
// screen, sheets or overlays), and brings the items up to date.
void updateMenuBar(Window* window);
// The same for every window (the main menu or the bar's visibility changed).
void updateAllMenuBars();
// The main menu's tree changed: the bars follow on the run loop's next turn.
void mainMenuChanged();
// The widget that shows the window's content: the drawing area under the bar, else the toolkit
// window itself.
GtkWidget* contentWidgetOf(const Window* window);
// The overlay that holds the bar's drawing area (the window's control layer goes over it); null
// for a window without a bar.
GtkWidget* menuBarOverlayOf(const Window* window);
// Draws the window's content into the drawing area (Window.cpp: what the toolkit window draws
// when it has no bar).
gboolean drawWindowContent(Window* window, cairo_t* cr);
// The window is going: its bar's state goes with it.
void menuBarWindowFreed(Window* window);
// The bar's height a new titled window would get now (0 when windows show no bar).
double expectedMenuBarHeight();

} // namespace ui
} // namespace plat
