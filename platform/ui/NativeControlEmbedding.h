// The layer of a window that holds its embedded control widgets (NativeControlView): a fixed
// container over the window's drawing, in an overlay whose input passes through where no control
// is, so the window's own handlers see every event that misses a control. Private to platform/ui:
// it brings in GTK.
#pragma once

#include <gtk/gtk.h>

namespace plat {

class Window;

namespace ui {

// The window's control layer (a GtkFixed over the window's content), made on first use; null
// without a toolkit window. Without a menu bar it lies in an overlay that is the toolkit window's
// child; under a bar, in the overlay that holds the bar's drawing area.
GtkWidget* controlLayerOf(Window* window);
// The window gets a menu bar: its control layer, if it has one yet, leaves the toolkit window
// (which is to hold the bar's box) and is answered with a reference held, for putControlLayer.
GtkWidget* takeControlLayer(Window* window);
// Puts a control layer (taken from the window, or new) into the overlay over the bar's drawing
// area, and drops the reference a taken layer held.
void putControlLayer(Window* window, GtkWidget* barOverlay, GtkWidget* layer);
// Draws the control layer's widgets over what the window drew (the window's draw handler).
void drawControlLayer(Window* window, GtkWidget* toplevel, cairo_t* cr);
// Whether the toolkit's keyboard focus is in a widget of the control layer: keys then go to it.
bool controlLayerHasFocus(Window* window);
// Takes the keyboard focus from a widget of the control layer (a press elsewhere in the window):
// its editing ends and keys go to the window again.
void controlLayerResignFocus(Window* window);

} // namespace ui
} // namespace plat
