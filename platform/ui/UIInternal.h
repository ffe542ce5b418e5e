// What the window, view, screen and event sources share inside platform/ui. Includes GTK, so
// only this folder's sources include it.
#pragma once

#include "platform/runtime/Geometry.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <mutex>

namespace plat {

class Event;
class Responder;
class Screen;
class TextView;
class View;
class Window;

namespace ui {

// The toolkit's global space (top-left origin, y down) and ours (origin at the first screen's
// lower left, y up) differ by a flip about the first screen's bottom edge.
double primaryBottomInToolkit();
Rect rectFromToolkit(double x, double y, double width, double height);
// Top-left corner and size of `r` in the toolkit's space.
void rectToToolkit(const Rect& r, int& x, int& y, int& width, int& height);

// The one lock for rectangles invalidated from any thread (views' pending lists).
std::mutex& invalidationLock();
// Views with pending rectangles are found through their windows at the display pass; the
// windows are told through this flag, which any thread may raise.
void noteInvalidation();

uint64_t modifierFlagsFromToolkit(guint state);
// The original's virtual key code of a keyboard (evdev) key code; 0xFFFF for keys it has none for.
uint16_t virtualKeyCode(unsigned evdevCode);
// The character a key gives (ignoring modifiers other than Shift): text keys their text, and
// keys without text the original's characters (arrows U+F700..., F1 U+F704..., Delete-forward
// U+F728, Backspace U+007F, Escape U+001B, keypad Enter U+0003, Shift+Tab U+0019); 0 for none.
gunichar keyCharacter(guint keyval);
// The flags a key carries by itself: numeric pad (0x200000) for the keypad and the arrows,
// function (0x800000) for the arrows and the keys of the function-key range.
uint64_t keyFlags(guint keyval);
// The toolkit's window of ours (null before it is realised or without a toolkit window).
GdkWindow* toolkitWindowOf(const Window* window);
// The toolkit's widget of our window (null without a toolkit window).
GtkWidget* toolkitWidgetOf(const Window* window);
double eventTimestamp(guint32 time);

// Screens changed (monitors or profiles): windows check their screen.
void screensChanged(bool profilesOnly);

// What a window tells its services (WindowServices.cpp): the toolkit's focus (the application's
// active state), becoming key (the main window), ordering, closing, a new title (the Windows
// menu's list) and its end.
void windowFocusChanged(Window* window, bool in);
void windowBecameKey(Window* window);
void windowOrderedIn(Window* window);
void windowOrderedOut(Window* window);
void windowClosed(Window* window);
void windowTitleChanged(Window* window);
void windowFreed(Window* window);
// Connects the toolkit's signals the services listen to (iconifying).
void connectWindowServices(Window* window, GtkWidget* widget);

// Input methods (Window+InputMethod.cpp). A key event made from a toolkit key event carries a
// copy of it (freed with the event), which the window's input-method context reads when the
// event reaches a text view.
void attachToolkitKeyEvent(Event* event, const GdkEventKey* key);
const GdkEventKey* toolkitKeyEventOf(const Event* event);
// Asks the text views losing and gaining first responder; answers the responder to take.
Responder* firstResponderWillChange(Window* window, Responder* from, Responder* to);
// The window's key state or first responder changed: the context's focus follows.
void inputMethodFocusChanged(Window* window);
void inputMethodWindowFreed(Window* window);
// Offers a key event to the context of the view's window; answers whether the context took it.
bool inputMethodFilterKey(TextView* view, Event* event);
// Tells the context where the view's caret is now.
void inputMethodCaretMoved(TextView* view);

// The toolbar strip (Toolbar.cpp): the window's strip view and the height it takes above the
// content view (null and 0 without a toolbar); the items validate (each display pass); the
// window is going and lets its toolbar go.
View* toolbarStripOf(const Window* window, double* height);
void toolbarWindowUpdate(Window* window);
void toolbarWindowFreed(Window* window);
// Window.cpp: the window's strip changed from `oldStrip` of `oldHeight`: the window grows or
// shrinks at its top by the difference (the content view keeps its size and place), and lays
// the strip out above the content view.
void toolbarStripInstalled(Window* window, View* oldStrip, double oldHeight);

// Whether a double is a usable coordinate.
inline bool finite(double v) { return v == v && v - v == 0; }
// A style without decorations: borderless, a non-activating panel included (WindowStacking.cpp).
bool isBorderlessStyle(uint64_t style);
// Gives the toolkit window of a non-activating panel its hints (no focus, no taskbar entry, a
// normal type kept), or takes them back (WindowStacking.cpp).
void applyPanelHints(void* toolkitWindow, uint64_t style);
bool rectIsUsable(const Rect& r);

} // namespace ui
} // namespace plat
