// The application class of the programs on the core: it announces its modal runs, so that the
// players can pause what must not run while the user answers a window.
//
// Main thread only.
#pragma once

#include "deckcore/player/KXModalRunNotifications.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h" // the application holds its main menu

namespace plat {
class OpenPanel;
}

class KXApplication : public plat::Application {
    QUOR_OBJECT(KXApplication, plat::Application)
public:
    KXApplication() = default;

    int runModalForWindow(plat::Window* window) override;

    // An open panel's modal run, announced as every modal run is (the panel is the toolkit's
    // dialog, not one of our windows, so it does not pass through runModalForWindow).
    static int runModalOpenPanel(plat::OpenPanel* panel);

protected:
    ~KXApplication() override;
};
