#include "platform/ui/ControlTint.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <utility>

namespace plat {

namespace {

// A named colour of the theme, from a style context of a plain window on the default screen (it
// sees the theme's colour definitions and those of any provider added for the screen); null
// without a running toolkit or when the theme does not name it.
Ref<Color> themeColorNamed(const char* name)
{
    if (!toolkitIsRunning()) return nullptr;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return nullptr;
    GtkStyleContext* context = gtk_style_context_new();
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_style_context_set_path(context, path);
    gtk_widget_path_unref(path);
    gtk_style_context_set_screen(context, screen);
    GdkRGBA color {};
    bool found = gtk_style_context_lookup_color(context, name, &color);
    g_object_unref(context);
    if (!found) return nullptr;
    return Color::createSRGB(color.red, color.green, color.blue, color.alpha);
}

ControlTint gTintForTesting = 0;

} // namespace

Ref<Color> currentControlTintColor()
{
    if (Ref<Color> color = themeColorNamed("theme_selected_bg_color")) return color;
    return Color::createSRGB(0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0);
}

ControlTint currentControlTint() { return gTintForTesting ? gTintForTesting : ControlTintBlue; }

ControlTint setControlTintForTesting(ControlTint tint)
{
    ControlTint before = currentControlTint();
    ControlTint previous = std::exchange(gTintForTesting, tint);
    if (currentControlTint() != before)
        NotificationCenter::defaultCenter().postNotificationName(
            ControlTintDidChangeNotification, Application::sharedIfMade());
    return previous;
}

Ref<Color> colorForControlTint(ControlTint tint)
{
    if (tint != ControlTintGraphite) return currentControlTintColor();
    if (Ref<Color> color = themeColorNamed("theme_unfocused_selected_bg_color")) return color;
    return Color::createSRGB(0x91 / 255.0, 0x91 / 255.0, 0x91 / 255.0);
}

} // namespace plat
