// What the player asks of the program's application controller beyond what a document asks of it
// (KXDocumentApplication: the version checks, whether the program is a stack takeaway): whether
// documents bring their own presentation settings, and the opening of another stack in the window
// of a document (a move to another stack). The application controller answers it as the shared
// document controller; a program driven without one (the core on its own) has none.
//
// Main thread only.
#pragma once

#include "deckcore/document/KXDocumentApplication.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <string>

class KXDocument;
namespace plat {
struct Error;
}

class KXApplicationServices : public KXDocumentApplication {
public:
    QUOR_PROTOCOL_DECL()

    // The shared document controller when it answers this interface, else null.
    static KXApplicationServices* shared();
    // A plain application controller made for the core driven without one (its documents still
    // join the shared document controller); null when the program has none to make.
    static plat::Ref<plat::Object> makePlain();

    virtual bool areDocumentSpecificPresentationSettingsActive() const = 0;
    // Whether several documents share the editor's windows (an editing application's mode);
    // a document window becoming main then brings the others back to the editor.
    virtual bool isMultiDocumentMode() const { return false; }
    // A new document read from `path` for the window of `document`; null with the error when it
    // cannot be read, or silently when the import was cancelled.
    virtual plat::Ref<KXDocument> readDocumentForWindowOfDocument(
        const std::string& path, KXDocument* document, plat::Error* error)
        = 0;
    // `opened` takes over the main window controller and the run context of `document`.
    virtual void takeOverWindowOfDocument(KXDocument* opened, KXDocument* document) = 0;
    // The take-over, the window controller handed over, `document` closed.
    virtual void replaceDocumentInWindow(KXDocument* opened, KXDocument* document) = 0;

protected:
    virtual ~KXApplicationServices() = default;
};
