/*
 * Draws control faces, arrows and titles in the desktop theme's look without creating widgets. A
 * ThemeNode is turned into a GTK widget path, and the path into a chain of style contexts whose
 * last member answers for colours, padding and lengths. The measuring and colour helpers accept a
 * null context and fall back to zeros, black or a stock font, so a caller can pass on what
 * newThemeContext returned without checking it. Titles go through one shared Pango context, which
 * keeps measuring and drawing in agreement. Contexts and layouts handed out belong to the caller,
 * while the render functions make and release their own.
 */
#include "platform/ui/ThemeDrawing.h"

#include "platform/text/Font.h"
#include "platform/text/PangoText.h"
#include "platform/ui/Toolkit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <pango/pangocairo.h>

namespace plat::ui {

namespace {

// One Pango context for every control title: one point a device unit, unhinted, so that a
// title's measured width is the width it is drawn with.
PangoContext* titleContext()
{
    // Built on the first call and kept for the life of the process, so titleContext's callers must
    // not unreference it.
    static PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        // At 72 dots an inch a point equals a unit, so a 13-point font is 13 units high. Pango's
        // usual 96 would make it about 17.3.
        pango_cairo_context_set_resolution(c, 72.0);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        // Pango rounds glyph positions to whole units by default. With that off, advances keep
        // their fractions and a title's width scales evenly with the drawing.
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return context;
}

// Adds a node below those already in `path`, so calls must run from the window inward. Theme rules
// match on the CSS name and class. Parts that have no widget type of their own, such as "trough"
// or "arrow", pass G_TYPE_NONE.
void appendNode(GtkWidgetPath* path, GType type, const char* name, const char* styleClass = nullptr)
{
    int at = gtk_widget_path_append_type(path, type);
    gtk_widget_path_iter_set_object_name(path, at, name);
    if (styleClass) gtk_widget_path_iter_add_class(path, at, styleClass);
}

// A context for the first `length` nodes of `path`, under `parent` (may be null).
GtkStyleContext* newContextForNodes(const GtkWidgetPath* path, int length, GdkScreen* screen, GtkStyleContext* parent)
{
    // The first nodes are copied one by one because a context needs a path that ends at its own
    // node. Type, name and classes are carried over. State is not, since newThemeContext sets it
    // on the finished context.
    GtkWidgetPath* nodes = gtk_widget_path_new();
    for (int i = 0; i < length; ++i) {
        const int at = gtk_widget_path_append_type(nodes, gtk_widget_path_iter_get_object_type(path, i));
        gtk_widget_path_iter_set_object_name(nodes, at, gtk_widget_path_iter_get_object_name(path, i));
        GSList* classes = gtk_widget_path_iter_list_classes(path, i);
        for (GSList* c = classes; c; c = c->next)
            gtk_widget_path_iter_add_class(nodes, at, static_cast<const char*>(c->data));
        // Frees the list cells alone; the class strings still belong to `path`.
        g_slist_free(classes);
    }
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_set_path(context, nodes);
    // The context keeps its own hold on the path, so this reference can go.
    gtk_widget_path_unref(nodes);
    gtk_style_context_set_screen(context, screen);
    if (parent) gtk_style_context_set_parent(context, parent);
    return context;
}

} // namespace

// Works in two steps: the switch spells out the whole path, then the loop makes a context for each
// prefix of it. For PushButton the path is window > button, so the loop makes a window context,
// then a button context under it, and returns the second. ComboArrow takes five rounds.
GtkStyleContext* newThemeContext(ThemeNode node, GtkStateFlags state)
{
    if (!toolkitIsRunning()) return nullptr;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return nullptr;
    GtkWidgetPath* path = gtk_widget_path_new();
    // The class every toolkit window carries: it is what gives a window's text its colour.
    appendNode(path, GTK_TYPE_WINDOW, "window", "background");
    switch (node) {
    case ThemeNode::PushButton:
        appendNode(path, GTK_TYPE_BUTTON, "button");
        break;
    case ThemeNode::DefaultPushButton:
        appendNode(path, GTK_TYPE_BUTTON, "button", "default");
        break;
    case ThemeNode::CheckButton:
        appendNode(path, GTK_TYPE_CHECK_BUTTON, "checkbutton");
        break;
    case ThemeNode::Check:
        appendNode(path, GTK_TYPE_CHECK_BUTTON, "checkbutton");
        appendNode(path, GTK_TYPE_CHECK_BUTTON, "check");
        break;
    case ThemeNode::Label:
        appendNode(path, GTK_TYPE_LABEL, "label");
        break;
    // The arrow sits inside the button, so both cases share the path and ComboArrow adds one more
    // node. Progress extends ProgressTrough in the same way.
    case ThemeNode::ComboButton:
    case ThemeNode::ComboArrow:
        appendNode(path, GTK_TYPE_COMBO_BOX, "combobox");
        appendNode(path, GTK_TYPE_BOX, "box", "linked");
        appendNode(path, GTK_TYPE_BUTTON, "button", "combo");
        if (node == ThemeNode::ComboArrow) appendNode(path, G_TYPE_NONE, "arrow");
        break;
    case ThemeNode::SpinButton:
        appendNode(path, GTK_TYPE_SPIN_BUTTON, "spinbutton", "vertical");
        appendNode(path, GTK_TYPE_BUTTON, "button");
        break;
    case ThemeNode::ProgressTrough:
    case ThemeNode::Progress:
        appendNode(path, GTK_TYPE_PROGRESS_BAR, "progressbar", "horizontal");
        appendNode(path, G_TYPE_NONE, "trough");
        if (node == ThemeNode::Progress) appendNode(path, G_TYPE_NONE, "progress");
        break;
    case ThemeNode::ExpanderArrow:
        appendNode(path, GTK_TYPE_EXPANDER, "expander");
        appendNode(path, G_TYPE_NONE, "title");
        appendNode(path, G_TYPE_NONE, "arrow");
        break;
    }
    // A context made from a path alone inherits nothing: what a node takes from the nodes above
    // it (the text colour, the font) would be CSS's initial values, and a label's text came out
    // white on Adwaita's light windows. So each node's context is the parent of the next, as
    // the toolkit's own widgets have it.
    GtkStyleContext* context = nullptr;
    const int length = gtk_widget_path_length(path);
    for (int i = 1; i <= length; ++i) {
        GtkStyleContext* parent = context;
        context = newContextForNodes(path, i, screen, parent);
        if (parent) g_object_unref(parent); // the child holds it
    }
    gtk_widget_path_unref(path);
    // The state goes on the innermost context; the ones above it stay in their normal state.
    gtk_style_context_set_state(context, state);
    return context;
}

GtkBorder themePaddingAndBorder(GtkStyleContext* context)
{
    if (!context) return {};
    // GTK expects the getters to be asked about the state the context is in, so it is read back
    // instead of being passed in by the caller.
    const GtkStateFlags state = gtk_style_context_get_state(context);
    GtkBorder padding {}, border {};
    gtk_style_context_get_padding(context, state, &padding);
    gtk_style_context_get_border(context, state, &border);
    // The sums are computed as int, and brace initialisation rejects an implicit narrowing, hence
    // the casts. A left padding of 4 with a border of 1 gives 5.
    return GtkBorder { gint16(padding.left + border.left), gint16(padding.right + border.right),
        gint16(padding.top + border.top), gint16(padding.bottom + border.bottom) };
}

int themeLength(GtkStyleContext* context, const char* property)
{
    if (!context) return 0;
    int value = 0;
    // The value is written through a variable argument list with no type check, so `property` must
    // name an integer-valued property. The null ends the list.
    gtk_style_context_get(context, gtk_style_context_get_state(context), property, &value, nullptr);
    return std::max(value, 0);
}

// The font is chosen in order: the given font, the context's font, then a fixed fallback.
// Whichever branch supplies the description, it is owned here and freed once the layout has taken
// its copy.
PangoLayout* newTitleLayout(std::string_view text, const Font* font, GtkStyleContext* context, double wrapWidth)
{
    PangoLayout* layout = pango_layout_new(titleContext());
    PangoFontDescription* description = nullptr;
    if (font)
        description = pangoDescriptionOfFont(*font);
    else if (context)
        gtk_style_context_get(context, gtk_style_context_get_state(context), "font", &description, nullptr);
    if (!description) description = pango_font_description_from_string("Sans 13");
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    setPangoLayoutText(layout, text, wrapWidth);
    return layout;
}

// Uses the logical rectangle, not the ink, so the height follows the font's line and not the
// letters present. Pango counts in 1/1024 of a point: a width of 42189 is 41.2 points and comes
// back as 42, so a title given this size is not cut off.
Size layoutSize(PangoLayout* layout)
{
    PangoRectangle logical {};
    pango_layout_get_extents(layout, nullptr, &logical);
    return { std::ceil(double(logical.width) / PANGO_SCALE), std::ceil(double(logical.height) / PANGO_SCALE) };
}

void themeTextColor(GtkStyleContext* context, double rgba[4])
{
    // Black is set first, so it stands when there is no context to ask.
    GdkRGBA color { 0, 0, 0, 1 };
    if (context) gtk_style_context_get_color(context, gtk_style_context_get_state(context), &color);
    rgba[0] = color.red;
    rgba[1] = color.green;
    rgba[2] = color.blue;
    rgba[3] = color.alpha;
}

void renderThemeFace(cairo_t* cr, ThemeNode node, GtkStateFlags state, Rect rect)
{
    GtkStyleContext* context = cr ? newThemeContext(node, state) : nullptr;
    if (!context) return;
    // The background goes first because the frame is painted over its edges.
    gtk_render_background(context, cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    gtk_render_frame(context, cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    g_object_unref(context);
}

// Unlike renderThemeFace, this still draws when there is no context, in black. The flat edge is
// `side` long and the depth 0.8 of that: with side 10, h is 5, and a right-pointing triangle spans
// 8 points across and 10 down, centred in `rect`.
void renderTriangle(cairo_t* cr, ThemeNode node, GtkStateFlags state, Rect rect, int direction, double side)
{
    if (!cr) return;
    GtkStyleContext* context = newThemeContext(node, state);
    double rgba[4];
    themeTextColor(context, rgba);
    if (context) g_object_unref(context);
    const double cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    const double h = side / 2;
    // Save and restore keep the colour set here from leaking into the caller's drawing.
    cairo_save(cr);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    switch (direction) {
    case 0: // right
        cairo_move_to(cr, cx - h * 0.8, cy - h);
        cairo_line_to(cr, cx + h * 0.8, cy);
        cairo_line_to(cr, cx - h * 0.8, cy + h);
        break;
    case 1: // down (toward larger y)
        cairo_move_to(cr, cx - h, cy - h * 0.8);
        cairo_line_to(cr, cx + h, cy - h * 0.8);
        cairo_line_to(cr, cx, cy + h * 0.8);
        break;
    case 2: // up (toward smaller y)
        cairo_move_to(cr, cx - h, cy + h * 0.8);
        cairo_line_to(cr, cx + h, cy + h * 0.8);
        cairo_line_to(cr, cx, cy - h * 0.8);
        break;
    default: // left
        cairo_move_to(cr, cx + h * 0.8, cy - h);
        cairo_line_to(cr, cx - h * 0.8, cy);
        cairo_line_to(cr, cx + h * 0.8, cy + h);
        break;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace plat::ui
