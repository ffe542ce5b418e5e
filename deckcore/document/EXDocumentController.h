// The document controller of the system's programs. In single-document mode (the default) opening
// a stack or making an untitled one replaces the document opened last: the edited documents are
// asked first (each may save, discard or cancel), and the last one goes only when all agreed.
// While the questions are open the events keep flowing in a nested loop, which ends with the
// answers or with the application's termination.
//
// Main thread only.
#pragma once

#include "platform/ui/DocumentController.h"

class EXDocumentController : public plat::DocumentController {
    QUOR_OBJECT(EXDocumentController, plat::DocumentController)
public:
    EXDocumentController() = default;

    // Whether several documents may be open at once (no here).
    virtual bool isMultiDocument() const { return false; }

    // In single-document mode: the review of unsaved documents, then the last created document
    // closed and the new one opened. A refused review answers null without an error.
    plat::Ref<plat::Document> openDocumentWithContentsOfURL(
        const std::string& path, bool display, plat::Error* error) override;
    plat::Ref<plat::Document> openUntitledDocumentAndDisplay(bool display, plat::Error* error) override;

    // The document of the key window's controller, else the last created one; null when none.
    plat::Document* currentDocument() const;

protected:
    ~EXDocumentController() override = default;

private:
    // Reviews the unsaved documents and closes the last created one; answers whether the new
    // document may come.
    bool replaceLastDocument();

    bool recreate_ = false;
    bool waitingForClosingDocuments_ = false;
};
