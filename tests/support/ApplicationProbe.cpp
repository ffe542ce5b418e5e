// A small program on the application object for the application tests: it launches through
// Application::applicationMain and writes what its delegate hears, one line each, to standard
// output. $QUOR_PROBE_MODE picks what it does:
//   launch       the launch runs with the arguments; did-finish terminates with status 5
//   signal       writes "ready" after launching and waits for a signal
//   signal-hang  the same, but will-terminate writes "hanging" and never returns
//   last-window  a titled window and a panel; the panel closes, then the window
//   recent       the argument paths are noted as recent documents, the list is written
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace plat;

namespace {

std::string mode;

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class ProbeDocument : public Document {
    QUOR_OBJECT(ProbeDocument, Document)
public:
    bool readFromURL(const std::string& path, const std::string&, Error* error) override
    {
        if (::access(path.c_str(), R_OK) == 0) return true;
        setError(error, Error(CocoaErrorDomain, FileNoSuchFileError, "No file at " + path));
        return false;
    }
};

class ProbeDocumentController : public DocumentController {
    QUOR_OBJECT(ProbeDocumentController, DocumentController)
public:
    Ref<Document> openDocumentWithContentsOfURL(const std::string& path, bool display, Error* error) override
    {
        say("open " + path);
        return DocumentController::openDocumentWithContentsOfURL(path, display, error);
    }
    Ref<Document> openUntitledDocumentAndDisplay(bool display, Error* error) override
    {
        say("untitled");
        return DocumentController::openUntitledDocumentAndDisplay(display, error);
    }
    void presentError(const Error& error) override { say("presented " + std::to_string(error.code)); }
};

// A window that never becomes main: a panel.
class ProbePanel : public Window {
    QUOR_OBJECT(ProbePanel, Window)
public:
    bool canBecomeMainWindow() const override { return false; }
};

class ProbeDelegate : public ApplicationDelegate {
public:
    virtual ~ProbeDelegate() = default;
    void applicationWillFinishLaunching() override { say("will-finish"); }
    void applicationOpenFiles(const std::vector<std::string>& paths) override
    {
        if (mode != "recent") return ApplicationDelegate::applicationOpenFiles(paths);
        DocumentController* controller = DocumentController::sharedDocumentController();
        for (const std::string& path : paths) controller->noteNewRecentDocumentURL(path);
        for (const std::string& path : controller->recentDocumentURLs()) say("recent " + path);
    }
    bool applicationShouldOpenUntitledFile() override
    {
        say("untitled?");
        return true;
    }
    void applicationDidFinishLaunching() override
    {
        say("did-finish");
        Application* app = Application::shared();
        if (mode == "launch" || mode == "recent") {
            app->terminateWithStatus(5);
            app->terminate(nullptr);
        } else if (mode == "signal" || mode == "signal-hang") {
            say("ready");
        } else if (mode == "last-window") {
            window = Window::create(Rect(100, 100, 200, 150), WindowStyle::Titled | WindowStyle::Closable);
            panel = make<ProbePanel>();
            if (!window || !panel->initWithContentRect(Rect(350, 100, 100, 100), WindowStyle::Titled)) {
                say("no windows");
                app->terminateWithStatus(9);
                app->terminate(nullptr);
                return;
            }
            window->orderFront();
            panel->orderFront();
            panel->close();
            // The check after a close runs on the next turn of the loop; the window closes on
            // the turn after that.
            RunLoop::main()->performBlock([this] {
                RunLoop::main()->performBlock([this] {
                    say(Application::shared()->isTerminating() ? "ended with the panel" : "panel closed");
                    window->close();
                });
            });
        }
    }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return mode == "last-window"; }
    void applicationWillTerminate() override
    {
        say("will-terminate");
        if (mode == "signal-hang") {
            say("hanging");
            for (;;) ::pause();
        }
    }

    Ref<Window> window;
    Ref<ProbePanel> panel;
};

} // namespace

QUOR_DEFINE_CLASS(ProbeDocument, "ApplicationProbeDocument")
QUOR_DEFINE_CLASS(ProbeDocumentController, "ApplicationProbeDocumentController")
QUOR_DEFINE_CLASS(ProbePanel, "ApplicationProbePanel")

int main(int argc, char** argv)
{
    if (const char* m = std::getenv("QUOR_PROBE_MODE")) mode = m;
    if (mode.empty()) mode = "launch";
    auto controller = make<ProbeDocumentController>();
    controller->registerTypeForExtension("probe", "probe");
    controller->setDefaultType("probe");
    controller->setDocumentFactory([](const std::string&) -> Ref<Document> { return make<ProbeDocument>(); });
    DocumentController::setSharedDocumentController(controller.get());
    ProbeDelegate delegate;
    Application::shared()->setDelegate(&delegate);
    const int status = Application::applicationMain(argc, argv);
    say("exit " + std::to_string(status));
    Application::shared()->setDelegate(nullptr);
    DocumentController::setSharedDocumentController(nullptr);
    return status;
}
