// The application controller's documents: opening (also in the window of another document),
// file types, and the documents' removal.
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXUnreadablePartsAlert.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool cancelledImport(const plat::Error& error)
{
    const plat::Value* cancelled = error.userInfo.find(KXUserCancelledImportKey);
    return cancelled && cancelled->asBool();
}

} // namespace

std::string KXApplicationController::pathWithoutAutosavedSuffix(const std::string& path)
{
    std::string suffix = "(Autosaved)";
    if (plat::Bundle* bundle = plat::Bundle::mainBundle()) suffix = bundle->localizedStringForKey(suffix, suffix);
    suffix = " " + suffix;
    // Only a suffix that ends the file name's stem names an autosaved copy: the same words in a
    // folder's name or inside the name are part of the name.
    const std::string folder = plat::filepath::parent(path);
    const std::string name = plat::filepath::lastComponent(path);
    const std::string extension = plat::filepath::extension(name);
    const std::string stem = plat::filepath::deletingExtension(name);
    if (stem.size() <= suffix.size() || lowered(stem.substr(stem.size() - suffix.size())) != lowered(suffix))
        return path;
    std::string original = stem.substr(0, stem.size() - suffix.size());
    if (!extension.empty()) original += "." + extension;
    original = plat::filepath::appending(folder, original);
    std::error_code failed;
    return std::filesystem::exists(original, failed) ? original : path;
}

plat::Ref<plat::Document> KXApplicationController::openDocumentWithContentsOfURL(
    const std::string& path, bool display, plat::Error* error)
{
    plat::Ref<plat::Document> document
        = EXDocumentController::openDocumentWithContentsOfURL(pathWithoutAutosavedSuffix(path), display, error);
    if (document && display && document->windowControllers().empty()) {
        document->makeWindowControllers();
        document->showWindows();
        // Shown for the first time: the user hears of parts of the stack that could not be read,
        // which the stack now goes without.
        KXPresentUnreadablePartsOfDocument(plat::objectCast<KXDocument>(document.get()));
    }
    return document;
}

std::string KXApplicationController::typeForContentsOfURL(const std::string& path) const
{
    const std::optional<std::string> fileType = quorFileTypeAtPath(path);
    if (fileType == "stack") return KXDocumentType;
    if (fileType == "'Stak'") return KXNativeDocumentType;
    return typeForPath(path);
}

const plat::Class* KXApplicationController::documentClassForType(const std::string&) const { return nullptr; }

std::vector<std::string> KXApplicationController::readableFileExtensions() const
{
    // The types this controller reads are the ones its extensions were declared for.
    std::vector<std::string> extensions;
    for (const std::string& type : { std::string(KXDocumentType), std::string(KXNativeDocumentType) })
        if (std::string extension = extensionForType(type); !extension.empty()) extensions.push_back(extension);
    return extensions;
}

plat::Ref<KXDocument> KXApplicationController::readDocumentForWindowOfDocument(
    const std::string& path, KXDocument* document, plat::Error* error)
{
    std::string type = typeForContentsOfURL(path);
    // Stacks of the older format carry any name: a file no type claims is read as one.
    if (type.empty()) type = KXNativeDocumentType;
    // A document of the type's class, else of the shown document's class (the player keeps
    // playing what it navigates to).
    const plat::Class* cls = documentClassForType(type);
    if (!cls && document) cls = &document->isa();
    plat::Ref<KXDocument> opened = cls ? plat::objectCast<KXDocument>(cls->make().get()) : nullptr;
    if (!opened) {
        plat::Error cancelled(KXSpecificErrorDomain, KXUserCancelledErrorCode);
        cancelled.userInfo.set(KXUserCancelledImportKey, plat::Value(true));
        plat::setError(error, cancelled);
        return nullptr;
    }
    opened->setFilePath(path);
    opened->setFileType(type);
    // The caller presents a failure; reading must not show it too.
    opened->setSuppressAlerts(true);
    plat::Error readError;
    const bool read = opened->readFromURL(path, type, &readError);
    if (!read || cancelledImport(readError)) {
        plat::setError(error, readError);
        opened->close();
        return nullptr;
    }
    if (!readError.domain.empty()) plat::setError(error, readError);
    return opened;
}

void KXApplicationController::takeOverWindowOfDocument(KXDocument* opened, KXDocument* document)
{
    if (!opened || !document || opened == document) return;
    plat::Ref<KXDocument> keepOpened(opened);
    setSharedMainWindowController(document->mainWindowController());
    opened->setMainWindowController(sharedMainWindowController());
    opened->takeDataFromDocument(document);
    document->updateChangeCount(plat::Document::ChangeCleared);
    sharedMainWindowControllerHandled();
    // An open document is the shared controller's (which keeps it alive).
    plat::DocumentController* shared = plat::DocumentController::sharedDocumentController();
    shared->addDocument(opened);
    shared->setLastDocument(opened);
}

void KXApplicationController::replaceDocumentInWindow(KXDocument* opened, KXDocument* document)
{
    if (!opened || !document || opened == document) return;
    plat::Ref<KXDocument> keepDocument(document);
    KXMainWindowController* controller = document->mainWindowController();
    plat::Ref<KXMainWindowController> keepController(controller);
    takeOverWindowOfDocument(opened, document);
    // The window is the new document's now: closing the old one must leave it up.
    if (controller) {
        opened->addWindowController(controller);
        document->removeWindowController(controller);
        document->setMainWindowController(nullptr);
    } else {
        opened->makeWindowControllers();
    }
    document->close();
    applicationDidReplaceDocumentWithDocument(document, opened);
}

KXDocument* KXApplicationController::openDocumentInWindowOfDocument(KXDocument* open, KXDocument* document)
{
    if (!open || !document || open == document) return open;
    plat::Ref<KXDocument> keepOpen(open);
    plat::Ref<KXDocument> keepDocument(document);
    // The open document's own windows go (detached first, so that closing them does not close
    // the document); it moves into the window of `document`.
    const auto controllers = open->windowControllers();
    open->setMainWindowController(nullptr);
    for (const auto& controller : controllers) {
        open->removeWindowController(controller.get());
        controller->close();
    }
    replaceDocumentInWindow(open, document);
    return open;
}

plat::Ref<KXDocument> KXApplicationController::openDocumentWithContentsOfURL(
    const std::string& path, KXDocument* inWindowOfDocument, plat::Error* error)
{
    if (!inWindowOfDocument) return nullptr;
    if (isMultiDocument() && path != inWindowOfDocument->filePath())
        if (auto* open = plat::objectCast<KXDocument>(documentForPath(path)))
            return plat::Ref<KXDocument>(openDocumentInWindowOfDocument(open, inWindowOfDocument));
    plat::Ref<KXDocument> opened = readDocumentForWindowOfDocument(path, inWindowOfDocument, error);
    if (!opened) return nullptr;
    replaceDocumentInWindow(opened.get(), inWindowOfDocument);
    return opened;
}

void KXApplicationController::removeDocument(plat::Document* document)
{
    plat::Ref<plat::Document> keep(document);
    auto& center = plat::NotificationCenter::defaultCenter();
    center.postNotificationName(KXDocumentWillRemoveFromDocumentControllerNotification, document);
    EXDocumentController::removeDocument(document);
    center.postNotificationName(KXDocumentDidRemoveFromDocumentControllerNotification, document);
}
