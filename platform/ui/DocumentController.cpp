/*
 * Keeps the list of open documents, matches file extensions to types, opens documents through the
 * installed factory, and asks edited documents in turn whether they may close. Opening a file
 * looks for an already open document, then finds the type, has the factory make an empty document,
 * reads into it, and lists it once the read succeeded. The factory and the extensions must be set
 * before that, or opening ends with an error.
 */
#include "platform/ui/DocumentController.h"

#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Document.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace plat {

QUOR_DEFINE_CLASS(DocumentController, "NSDocumentController")

namespace {

Ref<DocumentController>& installedController()
{
    static Ref<DocumentController> controller;
    return controller;
}

std::string lowered(std::string text)
{
    // The character is taken as unsigned because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

DocumentController* DocumentController::sharedDocumentController()
{
    Ref<DocumentController>& controller = installedController();
    if (!controller) controller = make<DocumentController>();
    return controller.get();
}

void DocumentController::setSharedDocumentController(DocumentController* controller)
{
    // Null empties the slot, so the next request for the shared controller makes a fresh one with
    // no documents, types or factory.
    installedController() = controller;
}

void DocumentController::registerTypeForExtension(const std::string& type, const std::string& extension)
{
    // Entries are appended and both lookups take the first match. With "txt" registered for A and
    // then for B, a path ending in ".TXT" gives A, while B still gets "txt" as its extension.
    extensions_.emplace_back(lowered(extension), type);
}

std::string DocumentController::typeForPath(const std::string& path) const
{
    const std::string extension = lowered(filepath::extension(path));
    for (const auto& [ext, type] : extensions_)
        if (ext == extension) return type;
    return {};
}

std::string DocumentController::extensionForType(const std::string& type) const
{
    for (const auto& [ext, t] : extensions_)
        if (t == type) return ext;
    return {};
}

void DocumentController::addDocument(Document* document)
{
    if (!document) return;
    if (std::find(documents_.begin(), documents_.end(), document) != documents_.end()) return;
    documents_.emplace_back(document);
}

void DocumentController::removeDocument(Document* document)
{
    // The list may hold the last reference. This one delays the document's destruction until the
    // list has been fully updated.
    Ref<Document> keep(document);
    std::erase_if(documents_, [&](const Ref<Document>& d) { return d.get() == document; });
}

Document* DocumentController::documentForPath(const std::string& path) const
{
    // Untitled documents have an empty path and are skipped, so an empty argument finds nothing.
    // Paths are compared as plain text.
    for (const Ref<Document>& document : documents_)
        if (!document->filePath().empty() && document->filePath() == path) return document.get();
    return nullptr;
}

Ref<Document> DocumentController::openDocumentWithContentsOfURL(const std::string& path, bool, Error* error)
{
    // An open document is returned as it stands, without reading the file again, so its unsaved
    // edits survive.
    if (Document* open = documentForPath(path)) {
        noteNewRecentDocumentURL(path);
        return Ref<Document>(open);
    }
    const std::string type = typeForPath(path);
    Ref<Document> document = factory_ && !type.empty() ? factory_(type) : nullptr;
    if (!document) {
        setError(error, Error(CocoaErrorDomain, FileReadCorruptFileError, "No document type reads " + path));
        return nullptr;
    }
    // Set before the read so that a subclass's read hook can already see them. If the read fails,
    // the document has not been listed yet and this reference to it is dropped.
    document->setFilePath(path);
    document->setFileType(type);
    if (!document->readFromURL(path, type, error)) return nullptr;
    addDocument(document.get());
    setLastDocument(document.get());
    noteNewRecentDocumentURL(path);
    return document;
}

Ref<Document> DocumentController::openUntitledDocumentAndDisplay(bool, Error* error)
{
    // Unlike opening a file, this hands the type to the factory even when it is empty; the factory
    // may answer null.
    Ref<Document> document = factory_ ? factory_(defaultType_) : nullptr;
    if (!document) {
        setError(error, Error(CocoaErrorDomain, FileReadCorruptFileError, "No document type for untitled documents"));
        return nullptr;
    }
    document->setFileType(defaultType_);
    addDocument(document.get());
    setLastDocument(document.get());
    return document;
}

} // namespace plat

namespace plat {

void DocumentController::presentError(const Error& error) { log("Error: " + error.description()); }

namespace {

// One review: the edited documents in the order they were open, asked one after the other.
struct Review {
    std::vector<Ref<Document>> documents;
    size_t next = 0;
    bool cancellable = true;
    bool refused = false;
    std::function<void(bool)> completion;

    void finish(bool allAgreed)
    {
        // A moved-from std::function has no specified state, so it is set to null explicitly; a
        // second finish would then call nothing.
        auto done = std::move(completion);
        completion = nullptr;
        // A document may keep the answer it was given (and so this review) as long as it lives.
        documents.clear();
        if (done) done(allAgreed);
    }
};

void askNext(const std::shared_ptr<Review>& review)
{
    while (review->next < review->documents.size()) {
        // The index advances before the question, because the answer may arrive inside the call
        // below and re-enter askNext, which must then start at the following document.
        Ref<Document> document = review->documents[review->next++];
        // Closed or saved meanwhile (by an earlier answer): nothing to ask.
        if (document->isClosed() || !document->isDocumentEdited()) continue;
        document->canCloseDocumentWithCompletion([review](bool shouldClose) {
            // With A agreeing and B refusing, a cancellable review reports false without asking C;
            // otherwise C is asked too and the result is still false.
            if (!shouldClose) {
                review->refused = true;
                // A review that cannot be cancelled still asks everyone (each may save).
                if (review->cancellable) {
                    review->finish(false);
                    return;
                }
            }
            askNext(review);
        });
        return;
    }
    review->finish(!review->refused);
}

} // namespace

void DocumentController::reviewUnsavedDocuments(bool cancellable, std::function<void(bool)> completion)
{
    auto review = std::make_shared<Review>();
    // A retained copy is walked, since closing documents changes the open list meanwhile. With
    // nothing edited, the completion gets true before this returns.
    for (const Ref<Document>& document : documents_)
        if (document->isDocumentEdited()) review->documents.push_back(document);
    review->cancellable = cancellable;
    review->completion = std::move(completion);
    askNext(review);
}

} // namespace plat
