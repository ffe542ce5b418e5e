#include "platform/ui/ControlTint.h"

#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <utility>

namespace plat {

Ref<Color> currentControlTintColor()
{
    if (toolkitIsRunning())
        if (GdkScreen* screen = gdk_screen_get_default()) {
            // A context of a plain window on the default screen sees the theme's colour
            // definitions and those of any provider added for the screen.
            GtkStyleContext* context = gtk_style_context_new();
            GtkWidgetPath* path = gtk_widget_path_new();
            gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
            gtk_style_context_set_path(context, path);
            gtk_widget_path_unref(path);
            gtk_style_context_set_screen(context, screen);
            GdkRGBA color {};
            bool found = gtk_style_context_lookup_color(context, "theme_selected_bg_color", &color);
            g_object_unref(context);
            if (found) return Color::createSRGB(color.red, color.green, color.blue, color.alpha);
        }
    return Color::createSRGB(0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0);
}

} // namespace plat

namespace plat {

// Defaults until the tint numbers are mapped onto the theme: the blue tint everywhere.
namespace {
ControlTint gTintForTesting = 0;
} // namespace

ControlTint currentControlTint() { return gTintForTesting ? gTintForTesting : ControlTintBlue; }

ControlTint setControlTintForTesting(ControlTint tint) { return std::exchange(gTintForTesting, tint); }

Ref<Color> colorForControlTint(ControlTint) { return currentControlTintColor(); }

} // namespace plat
