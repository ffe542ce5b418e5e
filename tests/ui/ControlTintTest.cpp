// The control tint is the theme's selected-background colour, read anew on every call.
#include "platform/ui/ControlTint.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>

namespace {

// Puts the theme named back when the test ends, whatever the test set.
struct ThemeRestorer {
    ThemeRestorer() { g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr); }
    ~ThemeRestorer()
    {
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr);
        g_free(name);
    }
    gchar* name = nullptr;
};

void expectColour(const plat::RGBA& actual, double red, double green, double blue, const char* what)
{
    EXPECT_NEAR(actual.red, red, 1e-3) << what;
    EXPECT_NEAR(actual.green, green, 1e-3) << what;
    EXPECT_NEAR(actual.blue, blue, 1e-3) << what;
    EXPECT_EQ(actual.alpha, 1) << what;
}

} // namespace

TEST(ControlTint, TheThemesSelectedBackgroundIsReadEachTime)
{
    ThemeRestorer restorer;
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    // Adwaita's selected background.
    expectColour(plat::currentControlTintColor()->rgba(), 0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, "Adwaita");

    // A provider for the screen that names the colour wins over the theme, and its removal
    // brings the theme's back.
    GtkCssProvider* provider = gtk_css_provider_new();
    ASSERT_TRUE(
        gtk_css_provider_load_from_data(provider, "@define-color theme_selected_bg_color #804020;", -1, nullptr));
    gtk_style_context_add_provider_for_screen(
        gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_USER);
    expectColour(plat::currentControlTintColor()->rgba(), 0x80 / 255.0, 0x40 / 255.0, 0x20 / 255.0, "provider");
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider));
    g_object_unref(provider);
    expectColour(plat::currentControlTintColor()->rgba(), 0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, "removed");
}
