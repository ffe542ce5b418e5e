// The control tint is the theme's selected-background colour, read anew on every call.
#include "platform/ui/ControlTint.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "tests/support/ControlTintOverride.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace {

// Puts the theme named back when the test ends, whatever the test set.
struct ThemeRestorer {
    // The name read here is a copy that the restorer owns. The destructor has to set it back
    // before freeing it.
    ThemeRestorer() { g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr); }
    ~ThemeRestorer()
    {
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr);
        g_free(name);
    }
    gchar* name = nullptr;
};

// The tolerance is finer than one 8-bit step, about 0.0039, so a channel that is off by one step
// fails.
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
    // Made before the theme is changed, so that it holds the user's own theme name.
    ThemeRestorer restorer;
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    // Adwaita's selected background.
    expectColour(plat::currentControlTintColor()->rgba(), 0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, "Adwaita");

    // A provider for the screen that names the colour wins over the theme, and its removal
    // brings the theme's back.
    GtkCssProvider* provider = gtk_css_provider_new();
    ASSERT_TRUE(
        gtk_css_provider_load_from_data(provider, "@define-color theme_selected_bg_color #804020;", -1, nullptr));
    // The user priority ranks above the theme's, which is why this definition of the colour wins
    // while the provider is installed.
    gtk_style_context_add_provider_for_screen(
        gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_USER);
    expectColour(plat::currentControlTintColor()->rgba(), 0x80 / 255.0, 0x40 / 255.0, 0x20 / 255.0, "provider");
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider));
    g_object_unref(provider);
    expectColour(plat::currentControlTintColor()->rgba(), 0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, "removed");
}

TEST(ControlTint, EachChangeOfTheTintPostsTheNoticeOnce)
{
    // The counts below assume a start from blue, so a tint left behind by another test stops this
    // one here.
    ASSERT_EQ(plat::currentControlTint(), plat::ControlTintBlue);
    int notices = 0;
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // The address of the counter serves as the token for removal. The callback refers to locals,
    // so it has to be removed before the test returns.
    center.addObserver(
        &notices,
        [&](const plat::Notification& n) {
            ++notices;
            EXPECT_EQ(n.object(), plat::Application::sharedIfMade());
        },
        plat::ControlTintDidChangeNotification);
    plat::setControlTintForTesting(plat::ControlTintGraphite);
    EXPECT_EQ(plat::currentControlTint(), plat::ControlTintGraphite);
    EXPECT_EQ(notices, 1);
    plat::setControlTintForTesting(plat::ControlTintGraphite); // no change, no notice
    EXPECT_EQ(notices, 1);
    {
        // The override changes the tint when it is made and puts graphite back when the scope
        // ends. Each is a real change, so the count goes from 1 to 2 and then to 3.
        ControlTintOverride clear(plat::ControlTintClear);
        EXPECT_EQ(notices, 2);
    }
    EXPECT_EQ(plat::currentControlTint(), plat::ControlTintGraphite);
    EXPECT_EQ(notices, 3);
    plat::setControlTintForTesting(plat::ControlTintDefault); // the default is blue
    EXPECT_EQ(plat::currentControlTint(), plat::ControlTintBlue);
    EXPECT_EQ(notices, 4);
    // What counts is the tint in effect, not the value passed in: default already meant blue, so
    // the count stays at 4.
    plat::setControlTintForTesting(plat::ControlTintBlue); // blue is what the default already gave
    EXPECT_EQ(notices, 4);
    center.removeObserver(&notices);
}

TEST(ControlTint, ControlObserversHearRealChangesOnlyAndMayLeaveFromTheirCallback)
{
    auto control = plat::make<plat::Control>();
    EXPECT_EQ(control->controlTint(), plat::ControlTintDefault);
    std::vector<std::string> heard;
    int first = 0, second = 0;
    control->addTintObserver(
        &first, [&](plat::Control* c) { heard.push_back("first " + std::to_string(c->controlTint())); });
    // This observer removes both registrations while the control is still calling observers. Both
    // have been called by then, so both are heard for this change and neither for the next.
    control->addTintObserver(&second, [&](plat::Control* c) {
        heard.push_back("second " + std::to_string(c->controlTint()));
        c->removeTintObserver(&second);
        c->removeTintObserver(&first);
    });
    control->setControlTint(plat::ControlTintDefault);
    EXPECT_TRUE(heard.empty());
    control->setControlTint(plat::ControlTintGraphite);
    // The 6 is the number behind ControlTintGraphite, and the order is the one they were added in.
    EXPECT_EQ(heard, (std::vector<std::string> { "first 6", "second 6" }));
    control->setControlTint(plat::ControlTintBlue);
    EXPECT_EQ(heard.size(), 2u); // both left

    // A second registration under a token replaces the first; an observer removed by another
    // during a change is not called.
    heard.clear();
    control->addTintObserver(&first, [&](plat::Control* c) {
        c->removeTintObserver(&second);
        heard.push_back("a");
    });
    control->addTintObserver(&second, [&](plat::Control*) { heard.push_back("b"); });
    // Takes over the token first used for "a" and keeps its place ahead of the second observer.
    // Moved to the end, it would run after "b", and "b" would be heard.
    control->addTintObserver(&first, [&](plat::Control* c) {
        c->removeTintObserver(&second);
        heard.push_back("c");
    });
    // The control was left at blue, so this is a real change. "c" runs first and removes the
    // second observer before its turn, which leaves "c" alone in the list.
    control->setControlTint(plat::ControlTintGraphite);
    EXPECT_EQ(heard, std::vector<std::string> { "c" });
}
