// The navigation other programs drive: commands that move the frontmost stack to another card,
// and their export on the session bus as the actions of the application's
// "org.freedesktop.Application" interface (platform/ipc/ApplicationActions.h):
//
//   "go-back", "go-forward", "go-to-first-card", "go-to-last-card", "go-to-next-card",
//   "go-to-previous-card"      no parameter
//   "go-to-specific-card"      int32: the card's index (none: 0)
//
// The first six travel as the menu commands do ("goBack:" and so on, target nil, the application
// as sender), so they reach the frontmost document. The specific card goes to the document of
// the main window's controller, whose navigation controller goes to the card at that index;
// nothing happens when there is no such document.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class ApplicationActionsService;
}

class KXApplicationNavigation {
public:
    static void handleQuorGoBackScriptCommand();
    static void handleQuorGoForwardScriptCommand();
    static void handleQuorGoToFirstCardScriptCommand();
    static void handleQuorGoToLastCardScriptCommand();
    static void handleQuorGoToNextCardScriptCommand();
    static void handleQuorGoToPreviousCardScriptCommand();
    static void handleQuorGoToSpecificCardScriptCommand(int64_t index);

    // Exports the commands under the application identifier `identifier`; null (logged) when
    // there is no session bus or the identifier cannot be a bus name. The export lasts as long
    // as the answer.
    static std::unique_ptr<plat::ApplicationActionsService> exportOnSessionBus(const std::string& identifier);
};
