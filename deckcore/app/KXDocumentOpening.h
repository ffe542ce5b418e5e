// Opening a stack in the window of another document: what a move to another stack asks of the
// application controller. The new document reads the stack; only once the caller has checked
// what it holds does it take over the old document's window and run context (so that a stack
// the move cannot use never replaces what the user sees).
//
// Double until issue 29 (the application shell), which opens documents through its document
// controller and reuses the window: here the new document is made of the old one's class, reads
// the file as the type of its extension, takes the old document's main window controller and
// run context and joins the shared document controller's documents. Closing the old document is left to
// the shell. Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Object.h"

#include <string>

class KXDocument;

class KXDocumentOpening {
public:
    // A new document of the class of `document` read from the stack at `path` ("stack" files as
    // "KXDocumentType", others as "KXNativeDocumentType"); null with the error when it cannot be
    // read.
    static plat::Ref<KXDocument> readDocumentForWindowOfDocument(
        const std::string& path, KXDocument* document, plat::Error* error);
    // `opened` takes over the main window controller and the run context of `document`, and
    // joins the shared document controller (which keeps it).
    static void takeOverWindowOfDocument(KXDocument* opened, KXDocument* document);
    // Both at once.
    static plat::Ref<KXDocument> openDocumentInWindowOfDocument(
        const std::string& path, KXDocument* document, plat::Error* error);
};
