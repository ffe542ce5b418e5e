// The document controller of the system's programs. In single-document mode (the default) opening
// a stack or making an untitled one replaces the document opened last: the edited documents are
// asked first (each may save, discard or cancel), and the last one goes only when all agreed.
// While the questions are open the events keep flowing in a nested loop, which ends with the
// answers or with the application's termination.
//
// The last created document is the platform controller's weak reference: once that document is
// freed it reads null and is never handed out.
//
// Main thread only.
#pragma once

#include "platform/ui/DocumentController.h"

#include <functional>
#include <memory>

namespace plat {
class OpenPanel;
}

class EXDocumentController : public plat::DocumentController {
    QUOR_OBJECT(EXDocumentController, plat::DocumentController)
public:
    EXDocumentController() = default;

    // Whether several documents may be open at once (no here).
    virtual bool isMultiDocument() const { return false; }

    // In multi-document mode, with no document open, or as the second attempt of a replacement:
    // the platform opens (or makes) the document, which becomes the last created one.
    // Otherwise the replacement: the review of unsaved documents, the last created document
    // closed, and the same request made again. The answer is the new document; the open one
    // when the review was refused; null with the error when the second attempt failed. A request
    // arriving while the review is open answers the last created document and does nothing else.
    plat::Ref<plat::Document> openDocumentWithContentsOfURL(
        const std::string& path, bool display, plat::Error* error) override;
    plat::Ref<plat::Document> openUntitledDocumentAndDisplay(bool display, plat::Error* error) override;

    // The Open command: each file the open panel answers is opened and shown; a file that cannot
    // be opened has its error presented, and the next one is tried.
    void openDocument(plat::Object* sender);
    // What runs the panel (its answer, OK or Cancel; the panel's paths are then read); the panel's
    // own modal run when none is set. Tests answer for it.
    using OpenPanelRunner = std::function<int(plat::OpenPanel& panel)>;
    static void setOpenPanelRunner(OpenPanelRunner runner);

    // In multi-document mode the document of the main window's controller (else the key
    // window's); in single-document mode the last of the open documents. Null when none.
    plat::Document* currentDocument() const;

    // Whether the review of a replacement is open.
    bool isWaitingForClosingDocuments() const { return waitingForClosingDocuments_; }

protected:
    ~EXDocumentController() override = default;

private:
    // A request made again once the review agreed (it owns copies of its arguments).
    using Invocation = std::function<plat::Ref<plat::Document>(plat::Error*)>;
    struct Replacement;

    // The opening rule above; `platform` is the platform's own opening, `again` the same request
    // made through the virtual operation.
    plat::Ref<plat::Document> openDocument(const Invocation& platform, Invocation again, plat::Error* error);
    // Reviews, waits in the nested loop while the review is open, and runs the invocation when
    // all agreed.
    void createDocumentWithInvocation(const std::shared_ptr<Replacement>& replacement);
    void didReviewAll(bool allAgreed, Replacement& replacement);

    bool recreate_ = false;
    bool waitingForClosingDocuments_ = false;
};
