#include "deckcore/document/EXDocumentController.h"

QUOR_DEFINE_CLASS(EXDocumentController, "EXDocumentController")

plat::Ref<plat::Document> EXDocumentController::openDocumentWithContentsOfURL(
    const std::string& path, bool display, plat::Error* error)
{
    return plat::DocumentController::openDocumentWithContentsOfURL(path, display, error);
}

plat::Ref<plat::Document> EXDocumentController::openUntitledDocumentAndDisplay(bool display, plat::Error* error)
{
    return plat::DocumentController::openUntitledDocumentAndDisplay(display, error);
}

plat::Document* EXDocumentController::currentDocument() const { return lastCreatedDocument(); }

bool EXDocumentController::replaceLastDocument() { return true; }
