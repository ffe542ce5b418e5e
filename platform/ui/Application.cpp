/*
 * Runs the process from launch to exit: it makes the single application object, opens the
 * documents named on the command line, turns the main run loop and carries out an orderly end.
 * Events pass through sendEvent, where a modal run filters input and the main menu sees key
 * presses before the window does. Commands pass through targetForAction, which sending and
 * validation share, so an item is enabled by the same search that later performs it. Modal runs
 * form a stack whose last entry is in force. The loops watch flags and codes, so code that changes
 * one must also wake the loop with nudgeRunLoop.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/MenuShortcutSource.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <glib-unix.h>

namespace plat {

// Quit reaches the application through the command "terminate:".
QUOR_DEFINE_CLASS(Application, "NSApplication", [](Class& c) { c.method("terminate:", &Application::terminate); })

namespace {

Ref<Application>& instance()
{
    static Ref<Application> shared;
    return shared;
}

constexpr int kTerminationSignals[] = { SIGTERM, SIGINT, SIGHUP };

// The mouse and key events a modal run keeps from other windows; moves, crossings and the
// application's own events still pass.
bool isUserInput(EventType type)
{
    switch (type) {
    case EventType::LeftMouseDown:
    case EventType::LeftMouseUp:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged:
    case EventType::ScrollWheel:
    case EventType::KeyDown:
    case EventType::KeyUp:
    case EventType::FlagsChanged:
    case EventType::Magnify:
    case EventType::Rotate:
    case EventType::Swipe:
    case EventType::Gesture:
    case EventType::BeginGesture:
    case EventType::EndGesture:
        return true;
    default:
        return false;
    }
}

bool isKeyEvent(EventType type)
{
    return type == EventType::KeyDown || type == EventType::KeyUp || type == EventType::FlagsChanged;
}

// Whether `window` is `modal` or hangs from it (child windows, sheets, their own children).
bool belongsToModalWindow(Window* window, Window* modal)
{
    // The climb takes the parent window first and the sheet parent only where there is none, so a
    // child of a sheet on the modal window is reached in two steps. A null window belongs to
    // nothing.
    for (Window* w = window; w; w = w->parentWindow() ? w->parentWindow() : w->sheetParent())
        if (w == modal) return true;
    return false;
}

void appendUnique(std::vector<Object*>& list, Object* object)
{
    if (object && std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

// The first responder up to the window, the window's controller and its document, the window's
// delegate.
void appendWindowChain(std::vector<Object*>& list, Window* window)
{
    if (!window) return;
    for (Responder* r = window->firstResponder() ? window->firstResponder() : window; r; r = r->nextResponder()) {
        if (std::find(list.begin(), list.end(), r) != list.end()) break; // a chain that loops
        list.push_back(r);
    }
    appendUnique(list, window);
    if (WindowController* controller = window->windowController()) {
        appendUnique(list, controller);
        appendUnique(list, controller->document());
    }
    appendUnique(list, dynamic_cast<Object*>(window->delegate()));
}

void openFilesThroughDocumentController(const std::vector<std::string>& paths)
{
    DocumentController* controller = DocumentController::sharedDocumentController();
    for (const std::string& path : paths) {
        Error error;
        if (!controller->openDocumentWithContentsOfURL(path, true, &error)) controller->presentError(error);
    }
}

bool openUntitledThroughDocumentController()
{
    DocumentController* controller = DocumentController::sharedDocumentController();
    Error error;
    if (controller->openUntitledDocumentAndDisplay(true, &error)) return true;
    controller->presentError(error);
    return false;
}

void post(const char* name, Object* object) { NotificationCenter::defaultCenter().postNotificationName(name, object); }

// The default actions of the termination signals, so that a signal ends the process at once.
void restoreDefaultSignalActions()
{
    for (int sig : kTerminationSignals) std::signal(sig, SIG_DFL);
}

} // namespace

// An entry of modalRuns_, which holds plain pointers: a run's entry lives in the frame of
// runModalForWindow, a session's on the heap until endModalSession deletes it. While code is
// RunContinuesResponse the run goes on; another value stops it and becomes its answer.
struct Application::ModalRun {
    Window* window = nullptr;
    int code = RunContinuesResponse;
    // A session keeps its window while it lasts (a run keeps it on its stack).
    Ref<Window> keptWindow;
};

struct ApplicationSignals {
    // GLib calls this from the main loop, not from the signal handler itself, so it may allocate,
    // log and close documents. The delegate is told of the end but, unlike in terminate, not asked
    // whether it may happen.
    static gboolean arrived(gpointer data)
    {
        const int sig = GPOINTER_TO_INT(data);
        Application* app = Application::sharedIfMade();
        if (!app || app->terminating_) {
            // The clean way out is already under way and hangs, or there is nobody to run it.
            restoreDefaultSignalActions();
            std::raise(sig);
            return G_SOURCE_CONTINUE;
        }
        Ref<Application> keep(app);
        log("Terminating on signal " + std::to_string(sig));
        // Shells report a process killed by a signal as 128 plus its number, so SIGTERM (15) gives
        // 143 and SIGINT (2) gives 130.
        app->exitStatus_ = 128 + sig;
        app->runTerminationSequence();
        return G_SOURCE_CONTINUE;
    }
};

Application::~Application() = default;

// MARK: The instance

const Class& Application::principalClass()
{
    const Class& plain = Application::classObject();
    Bundle* bundle = Bundle::mainBundle();
    const Value name = bundle ? bundle->objectForInfoDictionaryKey("NSPrincipalClass") : Value();
    if (!name.isString() || name.asString().empty()) {
        log("The main bundle's Info.plist names no principal class; the application is a plain " + plain.name());
        return plain;
    }
    const Class* cls = Class::named(name.asString());
    if (!cls) {
        log("The principal class " + name.asString() + " is unknown; the application is a plain " + plain.name());
        return plain;
    }
    // A name from the Info.plist can denote a class of another kind, so it must prove to be an
    // application that can be made before shared() calls make on it.
    if (!cls->isSubclassOf(plain) || !cls->canMake()) {
        log("The principal class " + name.asString() + " is no application class; the application is a plain "
            + plain.name());
        return plain;
    }
    return *cls;
}

Application* Application::shared()
{
    // The application is made on the first call. objectCast answers null if what the class made is
    // no Application, and a plain one then takes its place, so callers need not deal with a failed
    // principal class.
    Ref<Application>& shared = instance();
    if (!shared) {
        Ref<Application> made = objectCast<Application>(principalClass().make());
        shared = made ? made : make<Application>();
    }
    return shared.get();
}

Application* Application::sharedIfMade() { return instance().get(); }

void Application::resetSharedForTesting() { instance() = nullptr; }

int Application::applicationMain(int argc, char** argv)
{
    // The toolkit's own options (--display, --gtk-debug ...) are taken out of the arguments.
    gtk_parse_args(&argc, &argv);
    if (!startToolkit()) {
        std::fputs("no display\n", stderr);
        return 2;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        if (argv[i]) arguments.emplace_back(argv[i]);
    Ref<Application> app(shared());
    app->installTerminationSignalHandlers();
    app->finishLaunching(arguments);
    app->run();
    return app->exitStatus();
}

// MARK: Launch and run

std::vector<std::string> Application::documentPathsFromArguments(const std::vector<std::string>& arguments)
{
    // Until a "--" is met, arguments with a leading dash are skipped; after it they count as
    // paths. For example, -v a.txt -- -b.txt gives a.txt and -b.txt.
    std::vector<std::string> paths;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (argument.empty() || (options && argument[0] == '-')) continue;
        paths.push_back(argument);
    }
    return paths;
}

void Application::finishLaunching(const std::vector<std::string>& arguments)
{
    Ref<Application> keep(this);
    // Launching calls out to observers and the delegate, which may terminate the application, so
    // terminated_ is looked at again between the steps below.
    if (terminated_) return;
    post(ApplicationWillFinishLaunchingNotification, this);
    if (delegate_) delegate_->applicationWillFinishLaunching();
    if (terminated_) return;

    const std::vector<std::string> paths = documentPathsFromArguments(arguments);
    if (!paths.empty()) {
        if (delegate_)
            delegate_->applicationOpenFiles(paths);
        else
            openFilesThroughDocumentController(paths);
    } else if (!delegate_ || delegate_->applicationShouldOpenUntitledFile()) {
        if (terminated_) return;
        if (delegate_)
            delegate_->applicationOpenUntitledFile();
        else
            openUntitledThroughDocumentController();
    }
    if (terminated_) return;

    post(ApplicationDidFinishLaunchingNotification, this);
    if (delegate_) delegate_->applicationDidFinishLaunching();
}

void Application::run()
{
    Ref<Application> keep(this);
    if (terminated_ || running_) return;
    running_ = true;
    RunLoop* loop = RunLoop::main();
    // Keeps the default mode from being empty, so that the loop waits for the toolkit and for
    // work instead of answering at once.
    auto keepAlive = make<RunLoopSource>(0, [](RunLoopSource*) {});
    loop->addSource(keepAlive.get(), DefaultRunLoopMode);
    while (!terminated_) loop->runModeBeforeDate(DefaultRunLoopMode, RunLoop::distantFuture());
    loop->removeSource(keepAlive.get(), DefaultRunLoopMode);
    keepAlive->invalidate();
    running_ = false;
}

void Application::nudgeRunLoop()
{
    // A block performed makes the innermost run return, whatever mode it runs in.
    RunLoop::main()->performBlock([] {}, { CommonRunLoopModes });
}

// MARK: Events

void Application::sendEvent(Event* event)
{
    if (!event) return;
    Ref<Event> keepEvent(event);
    const EventType type = event->type();
    Window* window = event->window();
    Window* modal = modalWindow();
    if (!window && isKeyEvent(type)) window = modal ? modal : Window::keyWindow();
    // A mouse event without a window belongs to no modal window and is dropped here during a modal
    // run; key events without one were given the modal window above.
    if (modal && isUserInput(type) && !belongsToModalWindow(window, modal)) return;
    if (type == EventType::KeyDown && mainMenu_) {
        // The command behind a key equivalent may replace the main menu; the reference keeps this
        // one alive until it returns. A key handled here does not reach the window.
        Ref<Menu> menu = mainMenu_;
        if (menu->performKeyEquivalent(event)) return;
    }
    if (!window) return;
    Ref<Window> keep(window);
    window->sendEvent(event);
}

// MARK: Commands

Object* Application::targetForAction(const Sel& action, Object* to, Object*)
{
    if (!action) return nullptr;
    // An explicit target is final: if it does not respond, the action goes nowhere rather than to
    // the responder chain.
    if (to) return to->respondsToSelector(action) ? to : nullptr;
    std::vector<Object*> candidates;
    Object* delegateObject = dynamic_cast<Object*>(delegate_);
    if (Window* modal = modalWindow()) {
        // During a modal run the search stays with the modal window's chain, the application and
        // its delegate. The key and main windows and the document controller are left out, so
        // windows behind the modal one get no commands this way.
        appendWindowChain(candidates, modal);
        appendUnique(candidates, this);
        appendUnique(candidates, delegateObject);
    } else {
        Window* key = Window::keyWindow();
        appendWindowChain(candidates, key);
        if (Window* main = Window::mainWindow(); main != key) appendWindowChain(candidates, main);
        appendUnique(candidates, this);
        appendUnique(candidates, delegateObject);
        appendUnique(candidates, DocumentController::sharedDocumentController());
    }
    // Candidates stand in order of precedence, so the first that responds wins: the key window's
    // chain before the main window's, both before the application, its delegate and the document
    // controller.
    for (Object* candidate : candidates)
        if (candidate->respondsToSelector(action)) return candidate;
    return nullptr;
}

bool Application::sendAction(const Sel& action, Object* to, Object* sender)
{
    Ref<Object> target(targetForAction(action, to, sender));
    if (!target) return false;
    Ref<Object> keepSender(sender);
    // An exception from the command stops here instead of reaching the event loop. The answer is
    // then false, although the target may already have done part of the work.
    try {
        target->perform(action, Value(static_cast<const Object*>(sender)));
    } catch (const Exception& e) {
        log("The action " + action.name() + " of " + target->className() + " raised " + e.name() + ": " + e.reason());
        return false;
    } catch (const std::exception& e) {
        log("The action " + action.name() + " of " + target->className() + " failed: " + e.what());
        return false;
    }
    return true;
}

bool Application::validateAction(const Sel& action, Object* to)
{
    Object* target = targetForAction(action, to, nullptr);
    if (!target) return false;
    if (delegate_ && target == dynamic_cast<Object*>(delegate_)) return delegate_->validateUserInterfaceItem(action);
    if (auto* responder = objectCast<Responder>(target)) return responder->validateUserInterfaceItem(action);
    if (auto* document = objectCast<Document>(target)) return document->validateUserInterfaceItem(action);
    return true;
}

bool Application::validateItem(MenuItem* item)
{
    if (!item || item->isSeparatorItem()) return false;
    // A menu title opens its submenu; it has no command of its own.
    if (!item->action()) return item->hasSubmenu();
    // A target with per-item validation decides by the menu item itself; others are asked about
    // the action alone. With no target the cast gives null and validateAction answers false.
    if (auto* validation = dynamic_cast<MenuItemValidation*>(targetForAction(item->action(), item->target(), nullptr)))
        return validation->validateMenuItem(item);
    return validateAction(item->action(), item->target());
}

// MARK: Modal runs

int Application::runModalForWindow(Window* window)
{
    if (!window || terminated_) return RunAbortedResponse;
    Ref<Application> keep(this);
    Ref<Window> keepWindow(window);
    ModalRun run;
    run.window = window;
    modalRuns_.push_back(&run);
    window->makeKeyAndOrderFront();
    RunLoop* loop = RunLoop::main();
    auto keepAlive = make<RunLoopSource>(0, [](RunLoopSource*) {});
    loop->addSource(keepAlive.get(), ModalPanelRunLoopMode);
    // Each nested run looks only at its own code, so stopping the inner one leaves the outer
    // going. Termination ends the loop even if no code was set, which the return below turns into
    // RunAbortedResponse.
    while (run.code == RunContinuesResponse && !terminated_)
        loop->runModeBeforeDate(ModalPanelRunLoopMode, RunLoop::distantFuture());
    loop->removeSource(keepAlive.get(), ModalPanelRunLoopMode);
    keepAlive->invalidate();
    std::erase(modalRuns_, &run);
    return run.code == RunContinuesResponse ? RunAbortedResponse : run.code;
}

void Application::stopModalWithCode(int code)
{
    if (modalRuns_.empty()) return;
    // Only the innermost run is stopped. RunContinuesResponse would leave its loop turning, so it
    // is replaced by RunStoppedResponse.
    modalRuns_.back()->code = code == RunContinuesResponse ? RunStoppedResponse : code;
    nudgeRunLoop();
}

Window* Application::modalWindow() const { return modalRuns_.empty() ? nullptr : modalRuns_.back()->window; }

Application::ModalSession Application::beginModalSessionForWindow(Window* window)
{
    if (!window || terminated_) return nullptr;
    // Owned by the caller through the returned handle until endModalSession; a session that is not
    // ended keeps its window and stays on the modal stack.
    auto* session = new ModalRun { window, RunContinuesResponse, Ref<Window>(window) };
    modalRuns_.push_back(session);
    window->makeKeyAndOrderFront();
    return session;
}

int Application::runModalSession(ModalSession session)
{
    // On entry the pointer is looked up before it is read, so a session that was already ended
    // answers RunAbortedResponse.
    if (!session || std::find(modalRuns_.begin(), modalRuns_.end(), session) == modalRuns_.end())
        return RunAbortedResponse;
    if (session->code != RunContinuesResponse) return session->code;
    Ref<Application> keep(this);
    // The events already queued, then what is due in the modal mode; neither waits.
    g_main_context_iteration(g_main_context_default(), FALSE);
    RunLoop::main()->runInMode(ModalPanelRunLoopMode, 0, false);
    return session->code;
}

void Application::endModalSession(ModalSession session)
{
    auto found = std::find(modalRuns_.begin(), modalRuns_.end(), session);
    // Deleting also drops the session's hold on its window. Sessions may end in any order, since
    // the entry is erased where it lies.
    if (!session || found == modalRuns_.end()) return;
    modalRuns_.erase(found);
    delete session;
}

// MARK: Termination

void Application::terminate(Object*)
{
    if (terminating_ || terminated_) return;
    Ref<Application> keep(this);
    if (delegate_ && delegate_->applicationShouldTerminate() == ApplicationDelegate::TerminateReply::Cancel) return;
    runTerminationSequence();
}

void Application::runTerminationSequence()
{
    if (terminating_ || terminated_) return;
    Ref<Application> keep(this);
    // Stays true for good: it keeps terminate, the signal path and the last-window check from
    // starting a second termination, while terminated_ waits until the documents are closed.
    terminating_ = true;
    // From here a signal means the user wants out now, even if what follows hangs.
    if (signalHandlersInstalled_) restoreDefaultSignalActions();
    post(ApplicationWillTerminateNotification, this);
    if (delegate_) delegate_->applicationWillTerminate();
    // The documents go before the process does: their windows close and their temporary files
    // are removed by their own closing.
    DocumentController* controller = DocumentController::sharedDocumentController();
    // A copy with its own references, since closing a document may change the controller's list
    // under the loop.
    const std::vector<Ref<Document>> documents = controller->documents();
    for (const Ref<Document>& document : documents) {
        // Taken before close(), after which the document may no longer list its controllers; the
        // inner loop then closes the windows still showing.
        const std::vector<Ref<WindowController>> controllers = document->windowControllers();
        document->close();
        for (const Ref<WindowController>& windowController : controllers)
            if (windowController->isWindowLoaded() && windowController->window()
                && windowController->window()->isVisible())
                windowController->close();
    }
    // Only now may the loops end. Modal runs that already have a code keep it and the others get
    // RunAbortedResponse; the wake-up lets the innermost loop return, and the outer ones follow as
    // the calls unwind.
    terminated_ = true;
    for (ModalRun* run : modalRuns_)
        if (run->code == RunContinuesResponse) run->code = RunAbortedResponse;
    nudgeRunLoop();
}

void Application::terminateWithStatus(int status) { exitStatus_ = status; }

void Application::installTerminationSignalHandlers()
{
    if (signalHandlersInstalled_) return;
    signalHandlersInstalled_ = true;
    for (int sig : kTerminationSignals) g_unix_signal_add(sig, ApplicationSignals::arrived, GINT_TO_POINTER(sig));
}

void Application::windowDidClose(Window* window)
{
    if (!window || !window->canBecomeMainWindow() || lastWindowCheckScheduled_ || terminating_) return;
    // The check is put off to the default mode, so several windows closing together cause one
    // check, and it does not run while the loop is in the modal mode.
    lastWindowCheckScheduled_ = true;
    Ref<Application> keep(this);
    RunLoop::main()->performBlock([keep] { keep->checkLastWindow(); }, { DefaultRunLoopMode });
}

void Application::checkLastWindow()
{
    // Cleared first, so that a window closed during the check can plan another.
    lastWindowCheckScheduled_ = false;
    if (terminating_ || terminated_ || !delegate_) return;
    for (Window* w : Window::windows())
        if (w->isVisible() && w->canBecomeMainWindow()) return;
    if (delegate_->applicationShouldTerminateAfterLastWindowClosed()) terminate(this);
}

// MARK: Menu bar

void Application::setMainMenu(Menu* menu)
{
    if (mainMenu_.get() == menu) return;
    // Read before the assignment, so that the shortcut list is cleared only when a menu is taken
    // away.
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

// MARK: Delegate defaults

void ApplicationDelegate::applicationOpenFiles(const std::vector<std::string>& paths)
{
    openFilesThroughDocumentController(paths);
}

bool ApplicationDelegate::applicationOpenUntitledFile() { return openUntitledThroughDocumentController(); }

} // namespace plat
