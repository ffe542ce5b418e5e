#include "deckcore/document/EXDocumentController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <algorithm>

QUOR_DEFINE_CLASS(EXDocumentController, "EXDocumentController")

// One replacement, shared between the waiting request and the review's answer, which may come
// after the request stopped waiting (the application terminated meanwhile).
struct EXDocumentController::Replacement {
    Invocation invocation;
    plat::Error error;
    bool failed = false; // the second attempt answered no document
    bool reviewing = true; // until the review answers
    bool abandoned = false; // the request stopped waiting: a late answer does nothing
    bool loopWaiting = false; // the nested loop waits for an event, so the answer must wake it
    plat::Ref<plat::Event> wake;

    // Posts an event that only ends the wait (the answer came from a timer, a block or a
    // notification rather than from an event the loop handed out).
    void wakeLoop()
    {
        if (!loopWaiting || wake) return;
        wake = plat::Event::create(plat::Event::Fields {});
        plat::EventQueue::postEvent(wake.get(), true);
    }
};

namespace {

bool applicationIsTerminating()
{
    plat::Application* application = plat::Application::sharedIfMade();
    return application && application->isTerminating();
}

} // namespace

plat::Ref<plat::Document> EXDocumentController::openDocumentWithContentsOfURL(
    const std::string& path, bool display, plat::Error* error)
{
    Invocation platform = [this, &path, display](plat::Error* e) {
        return plat::DocumentController::openDocumentWithContentsOfURL(path, display, e);
    };
    // The request made again goes through the virtual operation, so a subclass's handling of the
    // path applies to it too; it owns its arguments, since it may run after this frame is gone.
    Invocation again = [self = plat::Ref<EXDocumentController>(this), path, display](
                           plat::Error* e) { return self->openDocumentWithContentsOfURL(path, display, e); };
    return openDocument(platform, std::move(again), error);
}

plat::Ref<plat::Document> EXDocumentController::openUntitledDocumentAndDisplay(bool display, plat::Error* error)
{
    Invocation platform = [this, display](plat::Error* e) {
        return plat::DocumentController::openUntitledDocumentAndDisplay(display, e);
    };
    Invocation again = [self = plat::Ref<EXDocumentController>(this), display](
                           plat::Error* e) { return self->openUntitledDocumentAndDisplay(display, e); };
    return openDocument(platform, std::move(again), error);
}

plat::Ref<plat::Document> EXDocumentController::openDocument(
    const Invocation& platform, Invocation again, plat::Error* error)
{
    // The open review answers every other request with the document it is about.
    if (waitingForClosingDocuments_) return plat::Ref<plat::Document>(lastCreatedDocument());

    if (isMultiDocument() || documents().empty() || recreate_) {
        plat::Ref<plat::Document> document = platform(error);
        if (document) setLastDocument(document.get());
        return document;
    }

    plat::setError(error, plat::Error());
    auto replacement = std::make_shared<Replacement>();
    replacement->invocation = std::move(again);
    createDocumentWithInvocation(replacement);
    if (replacement->failed) {
        plat::setError(error, replacement->error);
        return nullptr;
    }
    // The new document, or the open one when the review was refused. The one closed for a
    // replacement whose second attempt failed is never handed out.
    plat::Document* last = lastCreatedDocument();
    if (!last || last->isClosed()) return nullptr;
    return plat::Ref<plat::Document>(last);
}

void EXDocumentController::createDocumentWithInvocation(const std::shared_ptr<Replacement>& replacement)
{
    plat::Ref<EXDocumentController> keep(this);
    recreate_ = true;
    waitingForClosingDocuments_ = true;
    reviewUnsavedDocuments(true, [keep, replacement](bool allAgreed) {
        if (replacement->abandoned || !replacement->reviewing) return;
        keep->didReviewAll(allAgreed, *replacement);
    });

    // The review still asks: events go on being handled here until it answers, or until the
    // application terminates (its will-terminate notice wakes the wait).
    if (replacement->reviewing && !applicationIsTerminating()) {
        plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
        plat::NotificationCenter::Token token = center.addObserver(
            nullptr, [replacement](const plat::Notification&) { replacement->wakeLoop(); },
            plat::ApplicationWillTerminateNotification);
        while (replacement->reviewing && !applicationIsTerminating()) {
            replacement->loopWaiting = true;
            plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
                plat::EventMask::Any, plat::RunLoop::distantFuture(), plat::DefaultRunLoopMode, true);
            replacement->loopWaiting = false;
            if (!event || event == replacement->wake) {
                replacement->wake = nullptr;
                continue;
            }
            plat::AutoreleasePool pool;
            plat::Application::shared()->sendEvent(event.get());
        }
        center.removeObserverToken(token);
    }

    if (replacement->reviewing) {
        // Terminated with the questions open: nothing is replaced, whatever answers later.
        replacement->abandoned = true;
        waitingForClosingDocuments_ = false;
    }
    recreate_ = false;
}

void EXDocumentController::didReviewAll(bool allAgreed, Replacement& replacement)
{
    replacement.reviewing = false;
    waitingForClosingDocuments_ = false;
    if (allAgreed) {
        plat::Ref<plat::Document> last(lastCreatedDocument());
        if (last && std::find(documents().begin(), documents().end(), last) != documents().end()) last->close();
        // The second attempt goes straight to the platform: recreate_ is still set.
        plat::Error error;
        if (!replacement.invocation(&error)) {
            replacement.failed = true;
            replacement.error = std::move(error);
        }
        replacement.invocation = nullptr;
    }
    recreate_ = false;
    replacement.wakeLoop();
}

plat::Document* EXDocumentController::currentDocument() const
{
    if (isMultiDocument()) {
        plat::Window* window = plat::Window::mainWindow();
        if (!window) window = plat::Window::keyWindow();
        plat::WindowController* controller = window ? window->windowController() : nullptr;
        return controller ? controller->document() : nullptr;
    }
    return documents().empty() ? nullptr : documents().back().get();
}

// MARK: The Open command

namespace {

EXDocumentController::OpenPanelRunner& openPanelRunner()
{
    static EXDocumentController::OpenPanelRunner runner;
    return runner;
}

} // namespace

void EXDocumentController::setOpenPanelRunner(OpenPanelRunner runner) { openPanelRunner() = std::move(runner); }

void EXDocumentController::openDocument(plat::Object*)
{
    plat::Ref<EXDocumentController> keep(this);
    plat::Ref<plat::OpenPanel> panel = plat::OpenPanel::openPanel();
    const int answer = openPanelRunner() ? openPanelRunner()(*panel) : panel->runModal();
    if (answer != plat::OpenPanel::OKButton) return;
    for (const std::string& path : std::vector<std::string>(panel->urls())) {
        plat::Error error;
        if (!openDocumentWithContentsOfURL(path, true, &error)) presentError(error);
    }
}
