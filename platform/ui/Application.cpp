#include "platform/ui/Application.h"

#include "platform/ui/DocumentController.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/MenuShortcutSource.h"
#include "platform/ui/Window.h"

namespace plat {

QUOR_DEFINE_CLASS(Application, "NSApplication")

namespace {
Ref<Application>& instance()
{
    static Ref<Application> shared;
    return shared;
}
} // namespace

struct Application::ModalRun {
    Window* window = nullptr;
    int code = RunContinuesResponse;
};

Application::~Application() = default;

Application* Application::shared()
{
    if (!instance()) instance() = make<Application>();
    return instance().get();
}

Application* Application::sharedIfMade() { return instance().get(); }

void Application::resetSharedForTesting() { instance() = nullptr; }

int Application::applicationMain(int, char**) { return 0; }

void Application::finishLaunching(const std::vector<std::string>&) { }

void Application::run() { }

void Application::sendEvent(Event* event)
{
    if (Window* window = event ? event->window() : nullptr) window->sendEvent(event);
}

Object* Application::targetForAction(const Sel&, Object*, Object*) { return nullptr; }

bool Application::sendAction(const Sel&, Object*, Object*) { return false; }

bool Application::validateAction(const Sel&, Object*) { return false; }

bool Application::validateItem(MenuItem*) { return false; }

int Application::runModalForWindow(Window*) { return RunAbortedResponse; }

void Application::stopModalWithCode(int) { }

Window* Application::modalWindow() const { return modalRuns_.empty() ? nullptr : modalRuns_.back()->window; }

void Application::terminate(Object*) { }

void Application::terminateWithStatus(int status) { exitStatus_ = status; }

void Application::setMainMenu(Menu* menu)
{
    if (mainMenu_.get() == menu) return;
    const bool had = mainMenu_ != nullptr;
    mainMenu_ = menu;
    // The views that take keys themselves read the main menu's key equivalents from the list.
    if (menu)
        menu->updateShortcutSource();
    else if (had)
        MenuShortcutSource::removeAllShortcuts();
    ui::updateAllMenuBars();
}

void Application::setMenuBarVisible(bool visible)
{
    if (menuBarVisible_ == visible) return;
    menuBarVisible_ = visible;
    ui::updateAllMenuBars();
}

void ApplicationDelegate::applicationOpenFiles(const std::vector<std::string>&) { }

bool ApplicationDelegate::applicationOpenUntitledFile() { return false; }

} // namespace plat
