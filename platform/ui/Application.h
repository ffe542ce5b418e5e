// The program's application object: the launch, the run of the main loop, the dispatch of events
// (keys first to the main menu), the search for the target of a command, modal runs and the
// termination sequence, with a delegate that the program's controller is.
//
// One instance per process, made on the first call of shared(): the class the main bundle's
// Info.plist names under "NSPrincipalClass" when that is Application or a subclass, else a plain
// Application. The statics that describe the application as the desktop sees it (active state,
// the Windows list) need no instance.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/ui/Responder.h"

#include <string>
#include <vector>

namespace plat {

class Event;
class Menu;
class MenuItem;
class Window;

// Posted (object: the application) around the launch and before termination.
inline constexpr const char* ApplicationWillFinishLaunchingNotification
    = "NSApplicationWillFinishLaunchingNotification";
inline constexpr const char* ApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";
// Posted (object: null) when the application becomes or stops being the one the user works in.
inline constexpr const char* ApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";

// What the application asks its delegate. Every question has a default; the application does not
// retain its delegate.
class ApplicationDelegate {
public:
    enum class TerminateReply { Now, Cancel };

    virtual void applicationWillFinishLaunching() { }
    // The paths given on the command line. The default opens each through the shared document
    // controller with display and presents each failure through its presentError.
    virtual void applicationOpenFiles(const std::vector<std::string>& paths);
    // Asked when the command line named no file.
    virtual bool applicationShouldOpenUntitledFile() { return true; }
    // The default asks the shared document controller for an untitled document and presents a
    // failure; answers whether one opened.
    virtual bool applicationOpenUntitledFile();
    virtual void applicationDidFinishLaunching() { }
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual void applicationWillTerminate() { }
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Whether a command this delegate handles may be chosen now.
    virtual bool validateUserInterfaceItem(const Sel&) { return true; }

protected:
    ~ApplicationDelegate() = default;
};

class Application : public Responder {
    QUOR_OBJECT(Application, Responder)
public:
    Application() = default;

    // MARK: The instance
    // Made on the first call (see above). Never null.
    static Application* shared();
    // The instance when one was made, else null (what statics and the event queue ask).
    static Application* sharedIfMade();
    // The program's main: starts the toolkit (no display: "no display" on stderr, status 2),
    // finishes launching with the arguments, runs, and answers the exit status for main to return.
    static int applicationMain(int argc, char** argv);
    // The class the main bundle's Info.plist names under "NSPrincipalClass" when it is
    // Application or a subclass that can be made by name; else Application, with one log line.
    static const Class& principalClass();

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }

    // MARK: Launch and run
    // Will-finish (notification, delegate), the command-line paths (the arguments that do not
    // start with "-"; "--" ends the options) or the untitled question, then did-finish. A
    // terminate asked meanwhile ends the sequence at once.
    virtual void finishLaunching(const std::vector<std::string>& arguments);
    // The arguments that name documents: those not starting with "-", and every one after "--".
    static std::vector<std::string> documentPathsFromArguments(const std::vector<std::string>& arguments);
    bool isRunning() const { return running_; }
    // Runs the main run loop in the default mode until terminated; returns at once when the
    // application terminated already (during the launch).
    void run();
    // The termination sequence has begun (its delegate calls are running or done).
    bool isTerminating() const { return terminating_; }
    // The sequence has ended: run() returns, modal runs end.
    bool hasTerminated() const { return terminated_; }

    // MARK: Events
    // A key-down goes first to the main menu's key equivalents, then to the key window (the modal
    // window during a modal run); other events to their window. During a modal run, mouse and
    // key events of other windows than the modal one, its child windows and sheets are dropped.
    virtual void sendEvent(Event* event);

    // MARK: Commands
    // The object that handles `action`: `to` when it responds; else the key window's responder
    // chain, its window controller and document, the window's delegate, the main window's chain
    // when it differs, the application, its delegate and the shared document controller. During a
    // modal run only the modal window's chain, the application and its delegate. Null when none.
    Object* targetForAction(const Sel& action, Object* to, Object* from);
    // Performs `action` on its target with `sender` as argument; an exception the action raises
    // is logged and answers false. Answers whether a target performed it.
    bool sendAction(const Sel& action, Object* to, Object* sender);
    // Whether `action` may be chosen now: no target → no; a target's validateUserInterfaceItem;
    // else yes.
    bool validateAction(const Sel& action, Object* to);
    // An item's command: a target that answers MenuItemValidation validates the item itself (and
    // may set its state or title); otherwise validateAction.
    bool validateItem(MenuItem* item);

    // MARK: Modal runs
    enum : int { RunStoppedResponse = -1000, RunAbortedResponse = -1001, RunContinuesResponse = -1002 };
    // Orders the window front, makes it key and runs the main run loop in the modal panel mode
    // until stopped, aborted or terminated; answers the code. Runs nest.
    virtual int runModalForWindow(Window* window);
    void stopModal() { stopModalWithCode(RunStoppedResponse); }
    void stopModalWithCode(int code);
    void abortModal() { stopModalWithCode(RunAbortedResponse); }
    // The window of the innermost modal run, or null.
    Window* modalWindow() const;

    // A modal session: the window is modal as in a modal run (events of other windows are
    // dropped, stopModalWithCode ends the innermost session or run), but the caller drives the
    // loop, one turn at a time, and does its own work between turns.
    struct ModalRun;
    using ModalSession = ModalRun*;
    // Orders the window front, makes it key and starts a session (null when there is no window
    // or the application has terminated).
    ModalSession beginModalSessionForWindow(Window* window);
    // One turn of the main loop in the modal panel mode that does not wait: the timers that are
    // due, the sources and handed-over work, and the events already queued. Answers
    // RunContinuesResponse, or the code the session was stopped with.
    int runModalSession(ModalSession session);
    // Ends the session (whether or not it was stopped); the handle is gone after.
    void endModalSession(ModalSession session);

    // MARK: Termination
    // Asks the delegate, posts the will-terminate notice, tells the delegate, closes the open
    // documents without questions, ends the modal runs and the main run. Nothing while a
    // termination is under way.
    void terminate(Object* sender);
    // SIGTERM, SIGINT and SIGHUP run the termination sequence (without the delegate's question)
    // with the status 128 + the signal; a second one while it runs takes the signal's default
    // action. applicationMain installs this; later calls do nothing.
    void installTerminationSignalHandlers();
    // The exit status run() leads to (0 unless set).
    void terminateWithStatus(int status);
    int exitStatus() const { return exitStatus_; }

    // Told by a window that closed: on the next idle turn, when no visible window that can become
    // main is left, the delegate's applicationShouldTerminateAfterLastWindowClosed may terminate.
    void windowDidClose(Window* window);

    // MARK: Menu bar
    void setMainMenu(Menu* menu);
    Menu* mainMenu() const { return mainMenu_.get(); }
    // Whether windows show the main menu's bar (yes by default).
    void setMenuBarVisible(bool visible);
    bool isMenuBarVisible() const { return menuBarVisible_; }

    // MARK: The application as the desktop sees it (no instance needed)
    // X has no notion of an active application: we are active while one of our windows has the
    // keyboard focus. A window gaining it when none had it makes us active; a window losing it
    // makes us inactive only when, once the toolkit has handled what it queued, no other window
    // of ours took it. Windows that hide on deactivation are iconified on resigning and come back
    // on becoming active.
    static bool isActive();
    // Gives the keyboard focus to the key window (else the frontmost visible window of ours);
    // becoming active follows when the focus arrives. The flag is kept for callers: X gives the
    // focus the same way either way.
    static void activateIgnoringOtherApps(bool flag);

    // The Windows menu's list. A window that is ordered in is added under its title unless
    // isExcludedFromWindowsMenu; a new title changes its item; closing or freeing the window
    // removes it.
    struct WindowsItem {
        Window* window = nullptr;
        std::string title;
        bool isFilename = false;
    };
    static void addWindowsItem(Window* window, const std::string& title, bool isFilename);
    static void changeWindowsItem(Window* window, const std::string& title, bool isFilename);
    static void removeWindowsItem(Window* window);
    static std::vector<WindowsItem> windowsItems();

    // Tests: forgets the instance (the next shared() makes one again).
    static void resetSharedForTesting();

protected:
    ~Application() override;

private:
    friend struct ApplicationSignals;

    // The sequence after the delegate agreed (or a signal asked).
    void runTerminationSequence();
    // Wakes the innermost run so that it looks at its end condition again.
    static void nudgeRunLoop();
    void checkLastWindow();
    void signalArrived(int signal);

    ApplicationDelegate* delegate_ = nullptr;
    Ref<Menu> mainMenu_;
    bool menuBarVisible_ = true;
    bool running_ = false;
    bool terminating_ = false;
    bool terminated_ = false;
    bool lastWindowCheckScheduled_ = false;
    bool signalHandlersInstalled_ = false;
    int exitStatus_ = 0;
    std::vector<ModalRun*> modalRuns_;
};

} // namespace plat
