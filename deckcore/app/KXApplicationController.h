// The application controller every program on the core shares: the document controller of the
// process and the application's delegate. It runs the launch (defaults, display check, menus,
// report channel), opens and replaces documents, presents errors, answers the commands of the
// application menus, and holds the flags through which the core asks which program it runs in
// (a subclass answers them otherwise: the standalone player's is KXStackTakeawayController).
//
// A program installs it with plat::DocumentController::setSharedDocumentController and
// plat::Application::setDelegate; constructing one does nothing else.
//
// Main thread only.
#pragma once

#include "deckcore/document/EXDocumentController.h"
#include "platform/ui/Application.h"

#include <optional>
#include <string>
#include <vector>

class KXDocument;
class KXMainWindowController;

class KXApplicationController : public EXDocumentController, public plat::ApplicationDelegate {
    QUOR_OBJECT(KXApplicationController, EXDocumentController)
public:
    KXApplicationController();

    // The shared document controller when it is one of these, else null.
    static KXApplicationController* shared();

    // MARK: Flags (what the core asks of the program it runs in)
    virtual bool supportsHomeStack() const { return false; }
    virtual bool areDocumentSpecificPresentationSettingsActive() const { return true; }
    // YES only in the standalone player, which saves in place and opens any version.
    virtual bool isStackTakeawayController() const { return false; }
    // Whether documents skip their format-version checks (on while "Open It Anyway" reopens a
    // document; always in the standalone player).
    virtual bool ignoreVersioning() const { return ignoreVersioning_; }
    void setIgnoreVersioning(bool flag) { ignoreVersioning_ = flag; }
    virtual bool shouldCancelWindowRestoration() const { return false; }
    virtual bool allowNewDocument() const { return true; }
    virtual bool allowOpenDocument() const { return true; }
    virtual bool allowProvideQuorvaneFeedback() const { return true; }
    // The "prod" parameter of web addresses; none leaves the parameter out.
    virtual std::optional<std::string> productName() const { return std::string("Quorvane 5"); }
    // Called after `opened` took the window of `replaced`.
    virtual void applicationDidReplaceDocumentWithDocument(KXDocument* replaced, KXDocument* opened);

    // MARK: State
    // The window controller a new document takes in single-document mode (retained), or null.
    KXMainWindowController* sharedMainWindowController() const;
    void setSharedMainWindowController(KXMainWindowController* controller);
    // Releases it once the document took it.
    void sharedMainWindowControllerHandled();
    bool resolvingError() const { return resolvingError_; }
    void setResolvingError(bool flag) { resolvingError_ = flag; }
    // Whether the application runs a modal window.
    bool isModalSessionPresent() const;
    // Whether any open document is played.
    bool hasPlayerDocuments() const;
    // The user default "KXMultiDocumentEnabled", read once per process.
    bool isMultiDocument() const override;
    // Tests: the multi-document answer is read again on the next call.
    static void resetMultiDocumentForTesting();

    // The main bundle's build version (KX_buildVersion).
    static std::string buildVersionString();

    // MARK: Documents
    // Opens the stack at `path` in the window of `document` (which goes), as a move to another
    // stack asks; null with the error when it cannot be read.
    plat::Ref<KXDocument> openDocumentWithContentsOfURL(
        const std::string& path, KXDocument* inWindowOfDocument, plat::Error* error);
    using EXDocumentController::openDocumentWithContentsOfURL;
    // Removes one " (Autosaved)" that ends the file name's stem, then opens.
    plat::Ref<plat::Document> openDocumentWithContentsOfURL(
        const std::string& path, bool display, plat::Error* error) override;
    void presentError(const plat::Error& error) override;

    // MARK: Application delegate
    void applicationWillFinishLaunching() override;
    bool applicationShouldOpenUntitledFile() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool validateUserInterfaceItem(const plat::Sel& action) override;

protected:
    ~KXApplicationController() override;

private:
    bool ignoreVersioning_ = false;
    bool resolvingError_ = false;
    plat::Ref<KXMainWindowController> sharedMainWindowController_;
};
