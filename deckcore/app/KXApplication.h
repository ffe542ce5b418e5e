// The application class of the programs on the core: it announces its modal runs, so that the
// players can pause what must not run while the user answers a window.
//
// Main thread only.
#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Menu.h" // the application holds its main menu

// Posted (object: null) before and after a modal run.
inline constexpr const char* KXWillRunModalWindowNotification = "KXWillRunModalWindowNotification";
inline constexpr const char* KXDidEndModalWindowNotification = "KXDidEndModalWindowNotification";

class KXApplication : public plat::Application {
    QUOR_OBJECT(KXApplication, plat::Application)
public:
    KXApplication() = default;

    int runModalForWindow(plat::Window* window) override;

protected:
    ~KXApplication() override;
};
