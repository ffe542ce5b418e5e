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
#include "deckcore/library/KXRunCommandAction.h"
#include "deckcore/player/KXApplicationServices.h"
#include "platform/ui/Application.h"

#include <optional>
#include <string>
#include <vector>

class KXDocument;
class KXMainWindowController;
namespace plat {
class OpenPanel;
}

// Posted (object: the document) around a document's removal from the controller.
inline constexpr const char* KXDocumentWillRemoveFromDocumentControllerNotification
    = "KXDocumentWillRemoveFromDocumentControllerNotification";
inline constexpr const char* KXDocumentDidRemoveFromDocumentControllerNotification
    = "KXDocumentDidRemoveFromDocumentControllerNotification";
// The integer user default choosing what a launch without files opens: 2 the most recent document.
inline constexpr const char* KXStartupActionKey = "KXStartupActionKey";
inline constexpr const char* KXMultiDocumentEnabledKey = "KXMultiDocumentEnabled";

class KXApplicationController : public EXDocumentController,
                                public plat::ApplicationDelegate,
                                public KXApplicationServices,
                                public KXRunCommandDocumentController {
    QUOR_OBJECT(KXApplicationController, EXDocumentController)
public:
    KXApplicationController();

    // The shared document controller when it is one of these, else null.
    static KXApplicationController* shared();

    // MARK: Flags (what the core asks of the program it runs in)
    virtual bool supportsHomeStack() const { return false; }
    bool areDocumentSpecificPresentationSettingsActive() const override { return true; }
    // YES only in the standalone player, which saves in place and opens any version.
    bool isStackTakeawayController() const override { return false; }
    // Whether documents skip their format-version checks (on while "Open It Anyway" reopens a
    // document; always in the standalone player).
    bool ignoreVersioning() const override { return ignoreVersioning_; }
    void setIgnoreVersioning(bool flag) override { ignoreVersioning_ = flag; }
    virtual bool shouldCancelWindowRestoration() const { return false; }
    // The commands a card's run-command action may run (all three here).
    bool allowNewDocument() const override { return true; }
    bool allowOpenDocument() const override { return true; }
    bool allowProvideQuorvaneFeedback() const override { return true; }
    // The "prod" parameter of web addresses; none leaves the parameter out.
    std::optional<std::string> productName() const override { return std::string("Quorvane 5"); }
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
    // The two halves of that, for a caller that checks what the stack holds before it replaces
    // the shown one: a new document read from `path` for the window of `document` (null with
    // the error when it cannot be read, or silently when the import was cancelled) ...
    plat::Ref<KXDocument> readDocumentForWindowOfDocument(
        const std::string& path, KXDocument* document, plat::Error* error) override;
    // ... and `opened` taking over the main window controller and the run context of `document`
    // and joining the documents; `document` stays open (its caller closes it when its move is
    // over).
    void takeOverWindowOfDocument(KXDocument* opened, KXDocument* document) override;
    // The whole replacement: the take-over, the window controller handed over, `document` closed,
    // applicationDidReplaceDocumentWithDocument.
    void replaceDocumentInWindow(KXDocument* opened, KXDocument* document) override;
    // An open document taking the window of `document` (multi-document mode).
    KXDocument* openDocumentInWindowOfDocument(KXDocument* open, KXDocument* document);
    using EXDocumentController::openDocumentWithContentsOfURL;
    // Removes one " (Autosaved)" that ends the file name's stem when the file without it
    // exists, then opens; shows the document's window when `display`.
    plat::Ref<plat::Document> openDocumentWithContentsOfURL(
        const std::string& path, bool display, plat::Error* error) override;
    // The path an autosaved copy was saved from when that file exists, else `path`.
    static std::string pathWithoutAutosavedSuffix(const std::string& path);
    // "stack" → "KXDocumentType", "'Stak'" → "KXNativeDocumentType", else the registered type.
    virtual std::string typeForContentsOfURL(const std::string& path) const;
    // The class documents of `type` are made of; null leaves the choice to the factory.
    virtual const plat::Class* documentClassForType(const std::string& type) const;
    // The extensions of the readable types, in order.
    std::vector<std::string> readableFileExtensions() const;
    // Runs the panel modally for one file of the types (extensions; an empty list: every
    // file): OK (1) or Cancel (0); the chosen path is then the panel's `urls()`.
    virtual int runModalOpenPanel(plat::OpenPanel* panel, const std::vector<std::string>& types);
    // The open panel run modally over the readable types: the chosen paths, none when cancelled.
    std::vector<std::string> URLsFromRunningOpenPanel() override;
    // Shows the error (Cocoa and the system's own domains through the error manager); answers
    // whether it was shown.
    void presentError(const plat::Error& error) override;
    // Posts the will-remove notice (object: the document), removes it, then the did-remove notice.
    void removeDocument(plat::Document* document) override;
    bool presentErrorReportingShown(const plat::Error& error);

    // MARK: Application delegate
    void applicationWillFinishLaunching() override;
    bool applicationShouldOpenUntitledFile() override;
    bool applicationOpenUntitledFile() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool validateUserInterfaceItem(const plat::Sel& action) override;
    // The defaults a launch registers: "ApplicationDefaults" of the main bundle, with
    // "LeopardDefaults" over it when the bundle has it.
    plat::Dictionary applicationDefaults() const;
    // What the import of older stacks asks of the program: the question about what cannot come
    // over (an alert listing the problems), the report channel, and the search for moved files
    // (KXApplicationController+LegacyImport.cpp). Done when the program launches.
    static void installLegacyImportServices();

    // MARK: Commands
    void showQuorAboutBox(plat::Object* sender);
    void showPreferences(plat::Object* sender);
    void performMiniaturizeAll(plat::Object* sender);
    void performCloseAll(plat::Object* sender);
    void goToHome(plat::Object* sender);
    void provideQuorvaneFeedback(plat::Object* sender);
    void techSupportForQuorvane(plat::Object* sender);
    // Checks for product updates now (KXUpdater).
    void checkForUpdates(plat::Object* sender);
    // Runs the command of that name; NO when this controller has none.
    bool performCommand(const plat::Sel& command, plat::Object* sender);

protected:
    ~KXApplicationController() override;

    // The launch's display check and menu; each step a subclass or test may skip.
    virtual void checkMinSpec();
    virtual void installMainMenu();

private:
    void observeSystemUIMode();
    void systemUIModeDidChange();

    bool ignoreVersioning_ = false;
    bool resolvingError_ = false;
    bool observingSystemUI_ = false;
    plat::Ref<KXMainWindowController> sharedMainWindowController_;
};
