// The desktop theme's looks for the controls we draw ourselves (buttons, check boxes, labels): a
// style context on a widget path, with no widget behind it, and Pango layouts of their titles.
// Includes GTK, so only this folder's sources include it.
//
// Text is laid out one point a device unit (as platform/text lays it out), so a title measures
// the same whether it is drawn or only sized. Main thread only.
#pragma once

#include "platform/graphics/Geometry.h"

#include <gtk/gtk.h>
#include <string_view>

namespace plat {

class Color;
class Font;

namespace ui {

// The theme's nodes a control is drawn as.
enum class ThemeNode {
    PushButton, // window > button
    DefaultPushButton, // window > button.default
    CheckButton, // window > checkbutton (the switch's title)
    Check, // window > checkbutton > check (the box)
    Label, // window > label
    ComboButton, // window > combobox > box.linked > button.combo (a pop-up button's face)
    ComboArrow, // ... > button.combo > arrow
    SpinButton, // window > spinbutton.vertical > button (one half of a stepper)
    ProgressTrough, // window > progressbar.horizontal > trough
    Progress, // window > progressbar.horizontal > trough > progress
    ExpanderArrow, // window > expander > title > arrow (the disclosure triangle)
};

// A new style context for the node in `state`, on the default screen, under contexts for the
// nodes above it (a window of class "background" first), so that it inherits what the node would
// inherit in a real window; the caller unreferences it. Null when the toolkit is not running.
GtkStyleContext* newThemeContext(ThemeNode node, GtkStateFlags state);

// The theme's padding plus border of a context in its state.
GtkBorder themePaddingAndBorder(GtkStyleContext* context);
// A CSS length of the context ("min-width", "min-height"), 0 when the theme sets none.
int themeLength(GtkStyleContext* context, const char* property);

// A layout of `text` in `font` (null: the context's font, else the theme's default), one line
// unless `wrapWidth` is positive. The caller unreferences it.
PangoLayout* newTitleLayout(std::string_view text, const Font* font, GtkStyleContext* context, double wrapWidth = 0);
// The logical size of a layout in points, rounded up to whole points.
Size layoutSize(PangoLayout* layout);

// Draws the node's background and frame in `rect` (the toolkit's look; nothing without a
// running toolkit).
void renderThemeFace(cairo_t* cr, ThemeNode node, GtkStateFlags state, Rect rect);
// A solid triangle in `rect`'s middle pointing right, down, up or left (`direction` 0–3), in the
// context's text colour of `node` (black without one), `side` points across.
void renderTriangle(cairo_t* cr, ThemeNode node, GtkStateFlags state, Rect rect, int direction, double side);

// The context's text colour; opaque black without one.
void themeTextColor(GtkStyleContext* context, double rgba[4]);

} // namespace ui
} // namespace plat
