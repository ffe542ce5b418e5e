/*
 * Replaces the stack a window shows in two steps: a new document of the old one's class reads the
 * file, and only when that succeeds does it receive the window controller and the run context. A
 * failed read leaves the old document as it was. With the steps apart, a caller can inspect the
 * new document before the takeover.
 */
#include "deckcore/app/KXDocumentOpening.h"

#include "deckcore/document/KXDocument.h"
#include "platform/ui/DocumentController.h"

#include <cctype>
#include <filesystem>

plat::Ref<KXDocument> KXDocumentOpening::readDocumentForWindowOfDocument(
    const std::string& path, KXDocument* document, plat::Error* error)
{
    if (!document) return nullptr;
    plat::Ref<KXDocument> opened = plat::objectCast<KXDocument>(document->isa().make());
    if (!opened) return nullptr;
    std::string extension = std::filesystem::path(path).extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can give. "A.STACK" ends up with ".stack" and reads as KXDocumentType.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string type = extension == ".stack" ? KXDocumentType : KXNativeDocumentType;
    opened->setFilePath(path);
    opened->setFileType(type);
    if (!opened->readFromURL(path, type, error)) return nullptr;
    return opened;
}

void KXDocumentOpening::takeOverWindowOfDocument(KXDocument* opened, KXDocument* document)
{
    if (!opened || !document || opened == document) return;
    opened->setMainWindowController(document->mainWindowController());
    opened->takeActionExecutionContextFromDocument(document);
    // An open document is the document controller's (which keeps it alive).
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    controller->addDocument(opened);
    controller->setLastDocument(opened);
}

plat::Ref<KXDocument> KXDocumentOpening::openDocumentInWindowOfDocument(
    const std::string& path, KXDocument* document, plat::Error* error)
{
    plat::Ref<KXDocument> opened = readDocumentForWindowOfDocument(path, document, error);
    if (opened) takeOverWindowOfDocument(opened.get(), document);
    return opened;
}
