/*
 * Turns card moves asked for from outside into the program's own navigation, along two routes. The
 * moves without a parameter go through sendCommand as an action with no target, so the receiver is
 * found at the moment of the call. The move with an index walks from the main window to its
 * document's navigation controller instead. exportOnSessionBus wraps these same static functions
 * as named actions, so bus callers and direct callers take the same paths.
 */
#include "deckcore/app/KXApplicationNavigation.h"

#include "deckcore/model/KXStackDocument.h"
#include "deckcore/player/KXNavigationController.h"
#include "platform/ipc/ApplicationActions.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Document.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

namespace {

void sendCommand(const char* command)
{
    // The null target leaves the choice of receiver to the application's dispatch. Nothing is
    // reported back, so a caller cannot tell whether a document took the command.
    plat::Application* application = plat::Application::shared();
    application->sendAction(plat::Sel(command), nullptr, application);
}

} // namespace

void KXApplicationNavigation::handleQuorGoBackScriptCommand() { sendCommand("goBack:"); }
void KXApplicationNavigation::handleQuorGoForwardScriptCommand() { sendCommand("goForward:"); }
void KXApplicationNavigation::handleQuorGoToFirstCardScriptCommand() { sendCommand("goToFirstCard:"); }
void KXApplicationNavigation::handleQuorGoToLastCardScriptCommand() { sendCommand("goToLastCard:"); }
void KXApplicationNavigation::handleQuorGoToNextCardScriptCommand() { sendCommand("goToNextCard:"); }
void KXApplicationNavigation::handleQuorGoToPreviousCardScriptCommand() { sendCommand("goToPreviousCard:"); }

void KXApplicationNavigation::handleQuorGoToSpecificCardScriptCommand(int64_t index)
{
    // Each link of the chain may be null, and a document of another class ends it as well. The
    // index is handed on as given; its range is the navigation controller's matter.
    plat::Window* window = plat::Window::mainWindow();
    plat::WindowController* controller = window ? window->windowController() : nullptr;
    auto* document = plat::query<KXStackDocument>(controller ? controller->document() : nullptr);
    KXNavigationController* navigation = document ? document->navigationController() : nullptr;
    if (navigation) navigation->goToCardAtIndex(index);
}

std::unique_ptr<plat::ApplicationActionsService> KXApplicationNavigation::exportOnSessionBus(
    const std::string& identifier)
{
    using Action = plat::ApplicationActionsService::Action;
    // Adapts a command without a parameter to the table's one signature by dropping the int32. The
    // lambda copies a plain function pointer, so the actions refer to no object that could go away
    // while the service runs.
    auto plain = [](const char* name, void (*command)()) {
        return Action { name, false, 0, [command](int32_t) { command(); } };
    };
    std::vector<Action> actions = {
        plain("go-back", &handleQuorGoBackScriptCommand),
        plain("go-forward", &handleQuorGoForwardScriptCommand),
        plain("go-to-first-card", &handleQuorGoToFirstCardScriptCommand),
        plain("go-to-last-card", &handleQuorGoToLastCardScriptCommand),
        plain("go-to-next-card", &handleQuorGoToNextCardScriptCommand),
        plain("go-to-previous-card", &handleQuorGoToPreviousCardScriptCommand),
        Action {
            "go-to-specific-card", true, 0, [](int32_t index) { handleQuorGoToSpecificCardScriptCommand(index); } },
    };
    plat::Error error;
    auto service = plat::ApplicationActionsService::start(
        identifier, std::move(actions), [] { plat::Application::activateIgnoringOtherApps(true); }, &error);
    if (!service) plat::log("The card navigation is not offered on the session bus: " + error.description());
    return service;
}
