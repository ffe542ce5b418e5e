// The windowing toolkit: GTK 3, started once on the main thread. Its events come in through the
// GLib context that the main run loop waits on, so they are handled in every run-loop mode and
// nothing else ever runs a GTK main loop.
#pragma once

#include <string>
#include <vector>

namespace plat {

class Window;

// Starts the toolkit on the first call (main thread only) and answers whether a display could be
// opened; later calls answer the first one's result. Without a display everything that does not
// need a window (drawing, images, text) still works.
bool startToolkit();
// Whether startToolkit succeeded.
bool toolkitIsRunning();
// Sends what the toolkit has buffered to the display server and waits until the server has
// handled it, so that a test or a screen read sees the state just asked for.
void synchronizeWithDisplay();

// Posted (object: null) when the application becomes or stops being the one the user works in.
inline constexpr const char* ApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";

// The application as the desktop sees it. X has no notion of an active application: we are active
// while one of our windows has the keyboard focus. A window gaining it when none had it makes us
// active; a window losing it makes us inactive only when, once the toolkit has handled what it
// queued, no other window of ours took it. Windows that hide on deactivation are iconified on
// resigning and come back on becoming active. Main thread only.
class Application {
public:
    static bool isActive();
    // Gives the keyboard focus to the key window (else the frontmost visible window of ours);
    // becoming active follows when the focus arrives. The flag is kept for callers: X gives the
    // focus the same way either way.
    static void activateIgnoringOtherApps(bool flag);

    // The Windows menu's list (no menu is drawn here: the shell reads the list). A window that is
    // ordered in is added under its title unless isExcludedFromWindowsMenu; a new title changes
    // its item; closing or freeing the window removes it.
    struct WindowsItem {
        Window* window = nullptr;
        std::string title;
        bool isFilename = false;
    };
    static void addWindowsItem(Window* window, const std::string& title, bool isFilename);
    static void changeWindowsItem(Window* window, const std::string& title, bool isFilename);
    static void removeWindowsItem(Window* window);
    static std::vector<WindowsItem> windowsItems();
};

} // namespace plat
