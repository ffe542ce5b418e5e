// Answers the toolkit's file chooser as a user would, through the X server: once the chooser
// is on the screen and has the keyboard, Ctrl+L opens its location field, the path is typed and,
// once the chooser has taken it in (its Open button is enabled), Return chooses it (or Escape
// cancels). A panel's modal run blocks its caller, so the driver is a toolkit timeout that acts
// from inside the run; the test reads what it saw afterwards.
#pragma once

// clang-format off
// gtest before X11's headers, which define None as a macro.
#include <gtest/gtest.h>
// clang-format on

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Above
#undef Below

#include "tests/support/AddressSanitizing.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace filechooser {

// The chooser keeps its settings (the last view, sizes) through GSettings: a test's runs keep
// them in memory, never in the user's settings. Call before the first chooser of the process.
inline void keepChooserSettingsInMemory() { g_setenv("GSETTINGS_BACKEND", "memory", FALSE); }

// The toolkit's location field loses a string at each completion it computes (inside GTK, where
// the leak checker's quick unwinding sees no frame to suppress by). While a path is typed into
// it (from Ctrl+L until the chooser has gone), allocations of the main thread are not counted as
// leaks; the rest of every run still is.
inline void countLeaks(bool count)
{
#if QUOR_ADDRESS_SANITIZED
    if (count)
        __lsan_enable();
    else
        __lsan_disable();
#else
    (void)count;
#endif
}

inline Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The file chooser dialog on the screen, or null.
inline GtkWidget* shownChooser()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(windows);
    return found;
}

// Presses and releases the key of the keysym, with Shift when the keysym sits on the shifted
// level of its key.
inline void tapKeysym(KeySym sym, bool control = false)
{
    Display* d = display();
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return;
    const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L), controlCode = XKeysymToKeycode(d, XK_Control_L);
    if (control) XTestFakeKeyEvent(d, controlCode, True, 0);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, 0);
    if (control) XTestFakeKeyEvent(d, controlCode, False, 0);
}

inline void typeText(const std::string& text)
{
    for (unsigned char c : text) {
        // Latin-1 characters have keysyms of their own code.
        tapKeysym(KeySym(c));
    }
}

// What the driver saw of the chooser when it acted.
struct Seen {
    bool shown = false;
    std::string currentFolder;
    int filterCount = 0;
    GtkWindow* transientFor = nullptr;
    bool modal = false;
    bool hasExtraWidget = false;
    // The chooser did not go after its answer and was cancelled by the driver.
    bool forcedCancel = false;
};

// How the chooser is answered: the path to choose, or nothing to cancel. `inspect` runs once the
// chooser has the keyboard, before any key is sent (its answer replaces nothing: it may read the
// dialog, or act on it itself and answer false to send no key).
struct Answer {
    std::optional<std::string> path;
    std::function<bool(GtkWidget* dialog)> inspect;
};

// Answers the next chooser that shows; `seen` is filled in when it does.
inline void answerNextChooser(Answer answer, std::shared_ptr<Seen> seen)
{
    struct State {
        Answer answer;
        std::shared_ptr<Seen> seen;
        int phase = 0;
        int ticks = 0;
        GtkWidget* answered = nullptr;
        bool leaksPaused = false;
        void countLeaksAgain()
        {
            if (leaksPaused) countLeaks(true);
            leaksPaused = false;
        }
    };
    // The chooser remembers whether its location field was open (Ctrl+L then closes it): every
    // chooser the driver answers starts with the path bar.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default())
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gtk.Settings.FileChooser", TRUE)) {
            g_settings_schema_unref(schema);
            GSettings* settings = g_settings_new("org.gtk.Settings.FileChooser");
            g_settings_set_string(settings, "location-mode", "path-bar");
            g_object_unref(settings);
        }
    auto* state = new State { std::move(answer), std::move(seen) };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            // A chooser that never comes (the test has failed) leaves no driver behind.
            if (++s->ticks > 3000) {
                s->countLeaksAgain();
                return G_SOURCE_REMOVE;
            }
            GtkWidget* dialog = shownChooser();
            if (s->phase == 2) {
                // Answered: once the chooser has gone the driver goes too. One that stays (the
                // keys missed) is cancelled after a generous while, so that the run ends and the
                // test fails instead of hanging.
                if (dialog != s->answered) {
                    s->countLeaksAgain();
                    return G_SOURCE_REMOVE;
                }
                if (s->ticks < 2000) return G_SOURCE_CONTINUE;
                s->seen->forcedCancel = true;
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                s->countLeaksAgain();
                return G_SOURCE_REMOVE;
            }
            if (!dialog) return G_SOURCE_CONTINUE;
            if (s->phase == 3) {
                // Ctrl+L has put the keyboard in the location field.
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
                if (!focus || !GTK_IS_ENTRY(focus)) return G_SOURCE_CONTINUE;
                typeText(*s->answer.path);
                XFlush(display());
                s->phase = 4;
                s->ticks = 0;
                return G_SOURCE_CONTINUE;
            }
            if (s->phase == 4) {
                // The path is in the field. A file of another folder than the one shown is taken
                // only once the chooser has read that folder, which it does in the background;
                // until then its Open button is disabled and Return does nothing. A user waits
                // for the button; so does the driver (for a while: then Return goes anyway, and
                // a chooser that stays is cancelled below).
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
                GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                const bool typed
                    = focus && GTK_IS_ENTRY(focus) && *s->answer.path == gtk_entry_get_text(GTK_ENTRY(focus));
                if ((!typed || (open && !gtk_widget_is_sensitive(open))) && s->ticks < 1000) return G_SOURCE_CONTINUE;
                tapKeysym(XK_Return);
                XFlush(display());
                s->phase = 2;
                s->ticks = 0;
                s->answered = dialog;
                return G_SOURCE_CONTINUE;
            }
            GdkWindow* g = gtk_widget_get_window(dialog);
            if (s->phase == 0) {
                // No window manager gives the focus: the test does, and puts the pointer there.
                int x = 0, y = 0;
                gdk_window_get_origin(g, &x, &y);
                XTestFakeMotionEvent(display(), -1, x + 20, y + 20, 0);
                XSetInputFocus(display(), GDK_WINDOW_XID(g), RevertToParent, CurrentTime);
                XFlush(display());
                s->phase = 1;
                return G_SOURCE_CONTINUE;
            }
            if (!gtk_window_is_active(GTK_WINDOW(dialog))) return G_SOURCE_CONTINUE;
            Seen& seen = *s->seen;
            seen.shown = true;
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
                seen.currentFolder = folder;
                g_free(folder);
            }
            GSList* filters = gtk_file_chooser_list_filters(chooser);
            seen.filterCount = int(g_slist_length(filters));
            g_slist_free(filters);
            seen.transientFor = gtk_window_get_transient_for(GTK_WINDOW(dialog));
            seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
            seen.hasExtraWidget = gtk_file_chooser_get_extra_widget(chooser) != nullptr;
            bool sendKeys = !s->answer.inspect || s->answer.inspect(dialog);
            if (sendKeys && s->answer.path) {
                countLeaks(false);
                s->leaksPaused = true;
                tapKeysym(XK_l, true);
                XFlush(display());
                s->phase = 3;
                return G_SOURCE_CONTINUE;
            }
            if (sendKeys) {
                tapKeysym(XK_Escape);
                XFlush(display());
            }
            s->phase = 2;
            s->ticks = 0;
            s->answered = dialog;
            return G_SOURCE_CONTINUE;
        },
        state, [](gpointer data) { delete static_cast<State*>(data); });
}

} // namespace filechooser
