// The document controller: the documents open in the process, the types they are read as, and
// the opening of a file or of an untitled document. The application installs its own controller
// (a subclass) as the shared one; without one a plain controller is made on first use.
//
// Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Document.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plat {

class DocumentController : public Object {
    QUOR_OBJECT(DocumentController, Object)
public:
    DocumentController() = default;

    // The installed controller, else a plain one made on first use.
    static DocumentController* sharedDocumentController();
    // Installs `controller` (retained) as the shared one; null goes back to the plain one.
    static void setSharedDocumentController(DocumentController* controller);

    // MARK: Types
    // Makes an empty document of a type, for opening or for an untitled document.
    using DocumentFactory = std::function<Ref<Document>(const std::string& type)>;
    void setDocumentFactory(DocumentFactory factory) { factory_ = std::move(factory); }
    // Declares that files with `extension` (lower case, without the dot) are of `type`.
    void registerTypeForExtension(const std::string& type, const std::string& extension);
    // The type of a file by its extension (compared without regard to case); empty when none.
    std::string typeForPath(const std::string& path) const;
    // The type untitled documents get.
    const std::string& defaultType() const { return defaultType_; }
    void setDefaultType(std::string type) { defaultType_ = std::move(type); }
    // The first extension declared for the type; empty when none.
    std::string extensionForType(const std::string& type) const;

    // MARK: Documents
    const std::vector<Ref<Document>>& documents() const { return documents_; }
    void addDocument(Document* document);
    // Takes the document out of the open ones (a subclass may tell others around it).
    virtual void removeDocument(Document* document);
    // The open document read from `path`, or null.
    Document* documentForPath(const std::string& path) const;
    // The document that was created or made current last (not retained: it goes when it
    // goes).
    Document* lastCreatedDocument() const { return lastDocument_.get(); }
    void setLastDocument(Document* document) { lastDocument_ = document; }

    // MARK: Opening
    // The open document of the path, or a new one read from it and added. Null with the error
    // when the type is unknown or reading fails.
    virtual Ref<Document> openDocumentWithContentsOfURL(const std::string& path, bool display, Error* error);
    virtual Ref<Document> openUntitledDocumentAndDisplay(bool display, Error* error);

    // Shows an error to the user; the default logs it. Programs present it in an alert.
    virtual void presentError(const Error& error);

    // MARK: Closing
    // Asks each edited document whether it may close (Document::canCloseDocumentWithCompletion, one after the
    // other); unedited ones agree at once. `completion` gets whether all agreed; a refusal ends
    // the review (`cancellable`: a document may refuse). It may be called before this returns.
    void reviewUnsavedDocuments(bool cancellable, std::function<void(bool allAgreed)> completion);

    // MARK: Recent documents
    // The desktop's recently used files registered for this program (the main bundle's
    // "CFBundleName"), newest first; others' entries never count. Empty without a toolkit.
    std::vector<std::string> recentDocumentURLs() const;
    // Registers `path` as recently used by this program (nothing without a toolkit). Every
    // successful open through openDocumentWithContentsOfURL notes its path.
    void noteNewRecentDocumentURL(const std::string& path);
    void clearRecentDocuments();

protected:
    ~DocumentController() override = default;

private:
    DocumentFactory factory_;
    std::vector<std::pair<std::string, std::string>> extensions_; // (extension, type), in order
    std::string defaultType_;
    std::vector<Ref<Document>> documents_;
    WeakRef<Document> lastDocument_;
};

} // namespace plat
