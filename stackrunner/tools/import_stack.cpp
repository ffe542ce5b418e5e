// import_stack OLD NEW.stack: imports a stack of the older single-file format as the program
// opens one (the progress window shown, the problems question asked in an alert) and saves the
// result as a stack package. Used by the tests, never installed.
//
// Exit status 0 when the package was written; 1 with "import_stack: error <domain> <code>: …" on
// standard error when the import failed or was cancelled (nothing is written then); 2 for a wrong
// command line. What the user saw goes to standard output, a line at a time, for the tests:
//   question: <message>          the problems question was asked,
//   problem: <text>              once for each problem it listed,
//   answer: <code>               the button pressed (1000 Continue, 1001 Cancel, 1002 Submit),
//   window: <width>x<height>     the progress window came on the screen,
//   cancel: <x> <y>              the middle of its Cancel button, in the window's coordinates
//                                (origin at the lower left),
//   progress: <value>            the bar took a new value (while it shows one),
//   progress: idle               the bar went back to pulsing.
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/ProgressWindow.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string alertText(const std::string& key) { return DeckcoreID::localizedStringFromTable(key, "Alerts"); }

// The problems question, as the application asks it: an alert whose first button (Return) goes on.
void askInAnAlert()
{
    KXOldFormatImportServices& services = KXOldFormatImportServices::shared();
    services.confirmImport
        = [](const std::string& message, const std::string& informative, const std::vector<std::string>& problems) {
              std::printf("question: %s\n", message.c_str());
              std::string text = informative + "\n";
              for (const std::string& problem : problems) {
                  std::string line = problem;
                  while (!line.empty() && line.back() == '\n') line.pop_back();
                  std::printf("problem: %s\n", line.c_str());
                  text += "\n" + line;
              }
              std::fflush(stdout);
              plat::Ref<KXAlert> alert = KXAlert::alertWithMessageText(
                  message, alertText("Continue"), alertText("Cancel"), alertText("Submit Request"), text);
              const int answer = alert->runModal();
              std::printf("answer: %d\n", answer);
              std::fflush(stdout);
              return answer;
          };
    // No report channel here: the report is written out.
    services.submitReport = [](const std::string& report) {
        std::printf("report: %zu bytes\n", report.size());
        std::fflush(stdout);
    };
}

// Watches the progress window while it is the modal window: a timer that runs in the modal mode
// too, so it fires at each turn of the window's session (each report that moves the bar).
class ProgressWatcher {
public:
    ProgressWatcher()
    {
        timer_ = plat::Timer::make(plat::Date::now(), 0.0001, [this](plat::Timer*) { look(); });
        plat::RunLoop* loop = plat::RunLoop::main();
        loop->addTimer(timer_.get(), plat::DefaultRunLoopMode);
        loop->addTimer(timer_.get(), plat::ModalPanelRunLoopMode);
    }
    ~ProgressWatcher() { timer_->invalidate(); }

private:
    void look()
    {
        plat::Application* application = plat::Application::sharedIfMade();
        plat::Window* window = application ? application->modalWindow() : nullptr;
        auto* progress = window ? plat::objectCast<plat::ProgressWindow>(window->windowController()) : nullptr;
        if (!progress || !window->isVisible()) return;
        if (!shown_) {
            shown_ = true;
            std::printf("window: %.0fx%.0f\n", window->frame().size.width, window->frame().size.height);
            plat::Button* cancel = progress->cancelButton();
            const plat::Rect button = cancel->convertRectToView(cancel->bounds(), nullptr);
            std::printf("cancel: %.0f %.0f\n", button.origin.x + button.size.width / 2,
                button.origin.y + button.size.height / 2);
        }
        plat::ProgressIndicator* bar = progress->progressIndicator();
        const std::optional<double> value = bar->isIndeterminate() ? std::nullopt : std::optional(bar->doubleValue());
        if (value == last_ && reported_) return;
        reported_ = true;
        last_ = value;
        if (value)
            std::printf("progress: %.9g\n", *value);
        else
            std::printf("progress: idle\n");
        std::fflush(stdout);
    }

    plat::Ref<plat::Timer> timer_;
    bool shown_ = false, reported_ = false;
    std::optional<double> last_;
};

int import(const fs::path& oldPath, const fs::path& newPath)
{
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocumentStoring>();
    document->setFilePath(oldPath.string());
    document->setFileType(KXNativeDocumentType);
    plat::Error error;
    bool read = false;
    {
        ProgressWatcher watcher;
        read = document->readFromURL(oldPath.string(), KXNativeDocumentType, &error);
    }
    if (!read || !document->existingStack()) {
        std::fprintf(stderr, "import_stack: error %s %lld: %s\n", error.domain.c_str(), (long long)error.code,
            error.description().c_str());
        document->close();
        return 1;
    }
    document->setFileType(KXDocumentType);
    const bool saved = document->saveToURL(newPath.string(), KXDocumentType, plat::Document::SaveAsOperation, &error);
    document->close();
    if (!saved) {
        std::fprintf(stderr, "import_stack: error %s %lld: %s cannot be written: %s\n", error.domain.c_str(),
            (long long)error.code, newPath.c_str(), error.description().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: import_stack OLD NEW.stack\n");
        return 2;
    }
    // The windows are the user's; the accessibility bridge is not needed to show them.
    ::setenv("NO_AT_BRIDGE", "1", 0);
    if (std::getenv("DISPLAY") && !plat::startToolkit())
        std::fprintf(stderr, "import_stack: the toolkit does not start; no window is shown\n");
    (void)plat::Application::shared();
    askInAnAlert();
    return import(fs::absolute(argv[1]), fs::absolute(argv[2]));
}
