// One open stack. The document owns its stack (the root of the node tree), the media items read
// from its package and the package's attributes ("Contents.plist"), and it is the node support
// of every node of the stack: the model reaches the undo manager and the card-group controller
// through it. Reading a package and its version checks are in KXDocument+Reading.cpp; writing
// the package is the subclass KXDocumentStoring.
//
// The menu commands and the document's window, navigation controller and action engine are the
// shell's (deckcore/app: KXDocument+Navigation.cpp, +Printing, +Slideshow, +Windows); closing is
// the player's (deckcore/player/KXDocument+Closing.cpp). The node support's `delegate` answers
// null; the current card is the one set last. The script controller, made on first request,
// has the document as its delegate and data source (KXDocument+JavaScriptSupport.cpp).
//
// Main thread only.
#pragma once

#include "deckcore/document/KXDocumentUndoWorkaround.h"
#include "deckcore/document/KXGoToCardSheetDelegate.h"
#include "deckcore/model/KXDocumentVersions.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXNodeSupport.h"
#include "deckcore/scripting/KXScriptControllerDelegate.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/FileWrapper.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class KXAction;
class KXActionExecutionContext;
class KXActionExecutionManager;
class KXAttributeCallbackObserver;
class KXCard;
class KXCardView;
class KXDefaultSavePanelAccessoryViewController;
class KXGoToSpecificCardController;
class KXMainWindowController;
class KXNavigationController;
class KXPlayerView;
class KXNewMedia;
class KXNode;
class KXStack;
class KXUID;
namespace plat {
class BitmapImageRep;
class Window;
}

// Notifications posted with the document as object.
inline constexpr const char* KXDocumentWillChangeCurrentStack = "KXDocumentWillChangeCurrentStack";
inline constexpr const char* KXDocumentDidChangeCurrentStack = "KXDocumentDidChangeCurrentStack";
inline constexpr const char* KXDocumentWillChangeCurrentCardNotification
    = "KXDocumentWillChangeCurrentCardNotification";
inline constexpr const char* KXDocumentDidChangeCurrentCardNotification = "KXDocumentDidChangeCurrentCardNotification";
inline constexpr const char* KXDocumentDidChangeProtectionNotification = "KXDocumentDidChangeProtectionNotification";

// The key of the print settings among the package attributes. (The document types and the
// document's own print settings are in KXStackDocument.h, the version keys in
// KXDocumentVersions.h: the model reads them too.)
inline constexpr const char* KXDocumentPrintInfoDictionaryAttributeKey = "KXPrintInfoDictionary";

// A part of the stack that could not be read (a card or an object whose file is cut short, cannot
// be opened or is of a kind unknown here). The stack goes without it, while its files are kept
// as they were read and written back as they are at every save.
struct KXUnreadablePart {
    // A card of the stack; else an object on a card (or a part inside one).
    bool isCard = false;
    // The card's title or the object's name as its file holds them, when it could be read that far.
    std::string storedName;
    // The name of its file or folder among its siblings ("Card_3.kxcard").
    std::string fileName;
    // For an object: the title of its card (empty when it has none) and the card's number, from 1.
    std::string cardTitle;
    size_t cardNumber = 0;
    // What was wrong (NSCocoaErrorDomain 259 naming the file, with the reason).
    plat::Error problem;
};

class KXDocument : public KXDocumentUndoWorkaround,
                   public KXNodeSupport,
                   public KXStackDocument,
                   public KXGoToSpecificCardControllerDelegate,
                   public KXScriptControllerDelegate,
                   public KXScriptControllerDataSource {
    QUOR_OBJECT(KXDocument, KXDocumentUndoWorkaround)
public:
    KXDocument();

    // MARK: State
    bool isLoading() const { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }
    bool isNewAndNotChanged() const override { return isNewAndNotChanged_; }
    bool suppressAlerts() const { return suppressAlerts_; }
    void setSuppressAlerts(bool flag) { suppressAlerts_ = flag; }
    bool isCanceledByUser() const { return isCanceledByUser_; }
    // The warning an import of an older stack left (20006: parts came over only in part); an
    // empty error when there is none.
    const plat::Error& openWarning() const { return openWarning_; }
    const std::string& typeOfAcceptedFile() const { return typeOfAcceptedFile_; }
    void setTypeOfAcceptedFile(std::string type) { typeOfAcceptedFile_ = std::move(type); }
    const std::string& fileNameSource() const { return fileNameSource_; }
    // The file the document was read from; a user's file, never removed by the document.
    void setFileNameSource(std::string path)
    {
        fileNameSource_ = std::move(path);
        fileNameSourceIsOwnCopy_ = false;
    }
    // A copy the document wrote into the temporary folder to read from: removed when it closes.
    void setFileNameSourceToOwnTemporaryCopy(std::string path)
    {
        fileNameSource_ = std::move(path);
        fileNameSourceIsOwnCopy_ = true;
    }
    // Modes a document subclass can switch on; none of this system's documents does.
    virtual bool isInAnimationMode() const { return false; }
    virtual bool isInPresentationMode() const { return false; }
    virtual bool isInPurePlayerMode() const { return false; }
    virtual bool isWebPlayerDocument() const { return false; }
    // Caches a storing subclass keeps between operations.
    virtual void clearCaches() { }
    virtual plat::Dictionary filenamesMapping() const { return {}; }
    // The path of the document's file ("auxillary" as the callers spell it).
    std::string auxillaryPath() const override { return filePath(); }
    // The platform's display name; for an old-format ".stk" file the name without extension.
    std::string displayName() const override;

    // MARK: The stack
    // The stack; a default one (one card) is made when there is none.
    KXStack* stack() override;
    // Null after the model was detached; never makes one.
    KXStack* existingStack() const override { return stack_.get(); }
    virtual plat::Ref<KXStack> createDefaultStack();
    void setStack(KXStack* stack) { setStackNotifyClearChanges(stack, true, true); }
    void setStackNotify(KXStack* stack, bool notify) { setStackNotifyClearChanges(stack, notify, true); }
    void setStackNotifyClearChanges(KXStack* stack, bool notify, bool clearChanges);
    bool isStackProtected() const;
    // The package attributes ("Contents.plist" as read, with what was set since).
    const plat::Dictionary& attributes() const { return attributes_; }
    void setAttributes(plat::Dictionary attributes) { attributes_ = std::move(attributes); }

    // MARK: Cards
    KXCard* currentCard() const override;
    void setCurrentCard(KXCard* card);
    // The current card, else the stack's first.
    KXCard* anyCard();

    // MARK: Changes
    void updateChangeCount(ChangeKind change) override;
    // Forgets the undo actions and the edits, while undo registration is on.
    void clearChanges() override;

    // MARK: KXNodeSupport
    plat::UndoManager* undoManager() override { return plat::Document::undoManager(); }
    // The document's KXJavaScriptController, made on first request.
    plat::Object* scriptController() override;
    plat::Object* delegate() override { return nullptr; }
    // The card groups of the open stack are its own controller's; one set here (a test's, or a
    // document without a stack) takes its place.
    plat::Object* cardGroupController() override;
    bool isAttributesNotificationPostingDisabled() override { return isLoading(); }
    // Adopts KXNodeDataProvider and KXNodeDataOwner (retained).
    void setCardGroupController(plat::Object* controller) { cardGroupController_ = controller; }

    // MARK: Scripting support and web links (KXDocument+JavaScriptSupport.cpp)
    KXJavaScriptController* javaScriptController();
    // The objects scripts see: with pseudo objects a new environment object (given this document)
    // and a new speech object; the stack; its cards and the objects directly on them that answer
    // a script name. Each once.
    std::vector<plat::Ref<plat::Object>> scriptableObjectsIncludingPseudoObjects(bool includePseudoObjects);
    std::vector<plat::Ref<plat::Object>> scriptableObjects() { return scriptableObjectsIncludingPseudoObjects(true); }
    std::vector<plat::Ref<plat::Object>> scriptControllerAllScriptObjects(KXJavaScriptController*) override
    {
        return scriptableObjects();
    }
    // A script ended by asking for another stack: the path as given, else the file of that name
    // beside this document's file, is read into this document (a failure is silent).
    void scriptControllerTransiteToURL(KXJavaScriptController*, const std::string& path) override;
    // A script ended by closing the document, or by quitting (the application terminates with
    // the document as sender).
    void scriptControllerDocumentClose(KXJavaScriptController*) override { close(); }
    void scriptControllerApplicationClose(KXJavaScriptController*) override;
    // The address with "?ver=" (a non-empty version), then "mac=" (the platform) and "prod="
    // (the application's product name, when it has one) appended, the first after "?", the
    // others after "&"; percent-escaped. Nothing for no address.
    static std::optional<std::string> completeURLStringWithString(const std::optional<std::string>& address,
        const std::string& version, bool addPlatformInfo, bool addProductName);
    // Opens the completed address in the user's browser; when nothing opens it, the alert
    // "BrowserNotFound".
    static void openURL(const std::optional<std::string>& address, const std::string& version, bool addPlatformInfo,
        bool addProductName);
    // "intel" on x86 machines, else "ppc" (the parameter's values the product's web site knows).
    static std::optional<std::string> platformInformation();
    // Opens the updates page (the core's default "KXUpdatesPageURL") and asks the application to
    // terminate.
    void openUpdaterLinkAndQuit();

    // MARK: Objects and actions made from media (KXDocument+MediaAccess.cpp)
    // The object the card's flattening makes of a picture: the maker's when one is set
    // (`setUserObjectWithMediaMaker`, tests), else the media tables' (`userObjectWithMediaAnimationError`
    // without animation: a PNG picture becomes a KXImageObject).
    plat::Ref<KXNode> userObjectWithMedia(KXNewMedia* media) override;
    using UserObjectWithMediaMaker = std::function<plat::Ref<KXNode>(KXDocument*, KXNewMedia*)>;
    static void setUserObjectWithMediaMaker(UserObjectWithMediaMaker maker);
    // "KXMovieMediaGroup" for group 1, "KXSoundMediaGroup" for 2; nothing for another.
    static std::optional<std::string> keyForMadiaGroup(int32_t group);
    // The classes the registry names for the media's type (its animation classes when asked)
    // are tried in order; the first object made is the answer. A type without classes gives
    // 20516 naming the file; a class that fails with an error ends the search with it.
    static plat::Ref<KXNode> userObjectWithMediaAnimationError(KXNewMedia* media, bool animation, plat::Error* error);
    // One image object per page of the PDF file, in page order, or of its first page only (none
    // for a file that cannot be read or holds no PDF document).
    static std::vector<plat::Ref<KXNode>> imageObjectsWithPDFMediaFirstPageOnly(
        const std::string& path, bool firstPageOnly, plat::Error* error = nullptr);
    static std::vector<plat::Ref<KXNode>> imageObjectsWithPDFDataFirstPageOnly(
        const plat::Data& bytes, bool firstPageOnly, plat::Error* error = nullptr);
    // The name of the media an object shows, or nothing.
    static std::optional<std::string> getMediaNameFromItem(plat::Object* item);
    // A play-sound action with one sound item for sound media, a play-movie action with one entry
    // for movie media (its movie object, on no card, centred on the stack's card size); null for
    // other media, or when the registry names no action class for the type and group.
    plat::Ref<KXAction> userActionWithMedia(KXNewMedia* media, plat::Error* error = nullptr);

    // MARK: Media
    plat::FileWrapper* resourcesWrapperHeld() const { return resourcesWrapper_.get(); }
    // Replaces the "Resources" folder and loads its media, when it differs.
    virtual void setResourcesWrapper(plat::FileWrapper* wrapper);
    void reloadDocumentMedia();
    const std::vector<plat::Ref<KXNewMedia>>& documentMedia() const { return documentMedia_; }

    // MARK: Card previews (the quicklook images read from a package, by card UID text)
    plat::BitmapImageRep* thumbnailImageForCard(KXCard* card) const;
    plat::BitmapImageRep* previewImageForCard(KXCard* card) const;
    void setThumbnailImageForCard(plat::BitmapImageRep* image, KXCard* card);
    void setPreviewImageForCard(plat::BitmapImageRep* image, KXCard* card);

    // MARK: Slideshow items (KXDocument+Slideshow.cpp): one slide per card, an image or the path
    // of a TIFF file in the document's slideshow cache folder, named by the card's UID
    size_t numberOfSlideshowItems();
    // Null beyond the last card (or when the card cannot be drawn).
    plat::Value slideshowItemAtIndex(size_t index);
    std::string nameOfSlideshowItemAtIndex(size_t index);
    bool canExportSlideshowItemAtIndexToApplication(size_t, const std::string&) const { return true; }
    void slideshowWillStart() { }
    void slideshowDidStop() { }
    // The card at `index` becomes the current card.
    void slideshowDidChangeCurrentIndex(size_t index);
    const std::string& requiredSlideshowItemType() const { return requiredSlideshowItemType_; }
    void setRequiredSlideshowItemType(std::string type) { requiredSlideshowItemType_ = std::move(type); }
    // Set by every edit; the next path slide empties the cache folder and clears it.
    bool needsUpdateSlideshowCache() const { return needsUpdateSlideshowCache_; }
    void setNeedsUpdateSlideshowCache(bool flag) { needsUpdateSlideshowCache_ = flag; }
    // The cache folder, made on first request inside the temporary folder (empty when it cannot
    // be made).
    const std::string& imageCachePath();
    void setImageCachePath(std::string path) { imageCachePath_ = std::move(path); }
    // Deletes the cache folder (closing; an edit).
    void removeSlideshowCache();

    // MARK: Reading a package and the version checks (KXDocument+Reading.cpp)
    [[nodiscard]] bool readFromURL(const std::string& path, const std::string& type, plat::Error* error) override;
    // Imports an older single-file stack into a fresh stack of this document.
    bool readOldFormatStack(const std::string& path, plat::Error* error);
    [[nodiscard]] bool quorReadFromFileWrapper(plat::FileWrapper& wrapper, const std::string& type, plat::Error* error);
    [[nodiscard]] virtual bool loadProjectAttributesWrapper(plat::FileWrapper& wrapper, plat::Error* error);
    [[nodiscard]] bool checkDocumentVersion(const std::optional<std::string>& version,
        const std::optional<std::string>& compatibility, const std::optional<std::string>& creator, plat::Error* error);
    [[nodiscard]] virtual bool loadContentsWrapper(plat::FileWrapper& wrapper, plat::Error* error);
    [[nodiscard]] bool loadResourcesWrapper(plat::FileWrapper* wrapper, plat::Error* error);
    [[nodiscard]] bool loadStackWrapper(plat::FileWrapper& wrapper, plat::Error* error);
    plat::Ref<KXStack> createStackNodeWithWrapper(plat::FileWrapper& wrapper, plat::Error* error);
    virtual void loadCardPreviewImagesWrapper(plat::FileWrapper& wrapper);
    [[nodiscard]] bool revertToContentsOfURL(
        const std::string& path, const std::string& type, plat::Error* error) override;
    // The parts of the stack that could not be read: the cards first, then the objects card by
    // card, each folder's in the order of their file names. Loads every card with its objects
    // (the parts are only known once their files have been read).
    std::vector<KXUnreadablePart> unreadableParts();

    std::optional<std::string> documentVersion() const;
    std::string documentCompatibilityVersion() const;
    std::string documentCreatorVersion() const;

    // The limits of the "KXDocumentType" declaration (Info.plist "CFBundleDocumentTypes"):
    // empty text when there is no such declaration, nothing when it lacks the key.
    static std::optional<std::string> currentDocumentVersion();
    static std::optional<std::string> currentDocumentCompatibilityVersion();
    static std::optional<std::string> minDocumentVersion();
    static std::optional<std::string> maxDocumentCompatibilityVersion();
    // The declaration the limits are read from, in place of the bundles' (tests, a program
    // with its own); nothing goes back to the bundles. Forgets what was read.
    static void setDocumentTypeDeclarationOverride(std::optional<plat::Value> declarations);
    // The application's build version text.
    static std::string buildVersionString();
    static void setBuildVersionStringOverride(std::optional<std::string> version);

    // Whether the version checks are off (the document controller's flag).
    static bool ignoreVersioning();
    static void setIgnoreVersioning(bool flag);
    // Recovery from the compatibility errors.
    bool attemptRecoveryFromError(const plat::Error& error, size_t optionIndex);
    bool reopenDocumentIgnoringVersioning();
    // Opens the updates page and quits; a hook the application fills (default: nothing).
    static void setOpenUpdaterLinkAndQuit(std::function<void()> action);

    // MARK: Window, navigation and the action engine
    // The main window controller (not retained; none until a window layer or a test sets it).
    KXMainWindowController* mainWindowController() const override;
    void setMainWindowController(KXMainWindowController* controller);
    KXMainWindowController* currentWindowController() const { return mainWindowController(); }
    // Made on first request (`newNavigationController`).
    KXNavigationController* navigationController() override;
    void setNavigationController(KXNavigationController* controller);
    virtual plat::Ref<KXNavigationController> newNavigationController();
    // Made on first request.
    KXActionExecutionManager* actionExecutionManager() override;
    // The run context of the document's actions: made on first request (`newActionExecutionContext`)
    // and kept. A new context is inactive; a player document activates it at once.
    KXActionExecutionContext* actionExecutionContext() override;
    virtual plat::Ref<KXActionExecutionContext> newActionExecutionContext();
    // The context's part of taking over another document's data: this document's own context lets
    // go of it (when it still names it) and the other's context becomes this document's.
    void takeActionExecutionContextFromDocument(KXDocument* other);
    // The card view is the player's card view in this class.
    bool isInPlayerMode() const override { return true; }
    // The player's card view: the main window controller's. A document without one (a document
    // no window shows, the headless tests) answers a card view of its own, made on first request,
    // that shows the current card.
    KXCardView* playerCardView() override;
    // The player view and the window that show the document's card (KXDocument+Windows.cpp);
    // null without a player window controller (the window also when headless).
    KXPlayerView* playerView() const;
    plat::Window* playerWindow() const;
    // The current card, or nothing without one.
    std::vector<plat::Ref<KXCard>> selectedCards() const;

    // MARK: Window controllers (KXDocument+Windows.cpp)
    // The class of the main window controller `makeWindowControllers` makes (a subclass of
    // KXMainWindowController); none in this class (an application's document names its own).
    virtual const plat::Class* mainWindowControllerClass() const { return nullptr; }
    // Loads the print settings, makes sure a stack exists, then makes the main window controller
    // (the application's shared one, else one of `mainWindowControllerClass`) and adds it.
    void makeWindowControllers() override;
    // The same with the application's shared main window controller only.
    void createWindowControllers();
    // Takes the application's shared main window controller back from this document.
    void cleanupWindowControllers();
    // `cleanupWindowControllers`, then every other window controller is removed.
    void removeWindowControllers();
    // Asks every window controller for its window, which builds it.
    void loadWindows();
    // The current window controller shows its window.
    void showWindows() override;
    // The main window controller's card view (null without one).
    KXCardView* cardView() const override;
    // The card view that navigation moves: the player's.
    KXCardView* cardViewForNavigation() { return playerCardView(); }
    // A change of the print settings by the user (Page Setup): an edit of the document.
    void setPrintInfo(const plat::Dictionary& settings) override;
    plat::Dictionary printInfo() const override { return printSettings_; }

    // MARK: Navigation commands (KXDocument+Navigation.cpp)
    // Each is handed to the navigation controller.
    void goToHome(plat::Object* sender);
    void goToFirstCard(plat::Object* sender);
    void goToLastCard(plat::Object* sender);
    void goToNextCard(plat::Object* sender);
    void goToPreviousCard(plat::Object* sender);
    void goBack(plat::Object* sender);
    void goForward(plat::Object* sender);
    // The same with the current card's leave actions kept from running.
    void goToHomeWithoutLeaveActions(plat::Object* sender);
    void goToFirstCardWithoutLeaveActions(plat::Object* sender);
    void goToLastCardWithoutLeaveActions(plat::Object* sender);
    void goToNextCardWithoutLeaveActions(plat::Object* sender) override;
    void goToPreviousCardWithoutLeaveActions(plat::Object* sender) override;
    void goBackWithoutLeaveActions(plat::Object* sender);
    void goForwardWithoutLeaveActions(plat::Object* sender);
    void advanceToNextCardWithoutLeaveActions(plat::Object* sender);
    // Performs `command` on the navigation controller with leave actions disabled, then puts the
    // switch back as it was (an action may have turned it off before).
    void performNavigationWithoutLeaveActions(const plat::Sel& command, plat::Object* sender);
    // Asks for a card in the "go to card" sheet; the answer arrives later. The state of the leave
    // actions switch at the moment of asking travels with the sheet and applies to the answer.
    void goToSpecificCard(plat::Object* sender);
    void goToSpecificCardWithoutLeaveActions(plat::Object* sender);
    KXGoToSpecificCardController* goToSpecificCardController() const;
    void goToSpecificCardControllerGoToCardAtIndexContext(
        KXGoToSpecificCardController* controller, size_t index, plat::Object* context) override;
    // The sheet's window: the main window controller's (null without one).
    plat::Object* windowForSheet() const override;

    // The menu commands of the document by name (target-action): the navigation commands above
    // and "printDocument:", "printCard:", "printText:". False for another name.
    bool performCommand(const plat::Sel& command, plat::Object* sender);
    // The platform's answer first; the navigation commands need the navigation controller's
    // consent and an unprotected stack ("goToHome:" keeps the platform's answer); the print
    // commands need printing allowed (`KXPrintCardsAndTextDisabled`), a current card for Print
    // Card and a text for Print Text; Page Setup needs no sheet running.
    bool validateUserInterfaceItem(const plat::Sel& action) override;

    // MARK: Printing (KXDocument+Printing.cpp)
    // The print settings (known keys only).
    const plat::Dictionary& printSettings() const { return printSettings_; }
    void setPrintSettings(const plat::Dictionary& settings);
    static plat::Dictionary knownPrintSettings(const plat::Value& stored);
    // Installs the settings stored in the attributes ("KXPrintInfoDictionary") without an undo
    // action; settings that are not a dictionary are ignored.
    void loadPrintInfo();
    // The printable area: the paper less its margins.
    plat::Size documentSize() const;
    // The menu's Print: the whole stack, with the print panel.
    void printDocument(plat::Object* sender);
    // The selected cards; the selected text (or the active text field's).
    void printCard(plat::Object* sender);
    void printText(plat::Object* sender);
    // `KXDocumentDontCenterPrintoutKey` and `KXDocumentPrintCurrentCardKey` of `settings` choose
    // the placement and whether only the current card prints (an empty dictionary prints the
    // whole stack, centred). False when nothing was printed (the error says why).
    bool printDocumentWithSettingsShowPrintPanel(
        const plat::Dictionary& settings, bool showPrintPanel, plat::Error* error = nullptr) override;
    bool printShowingPrintPanel(bool showPrintPanel, plat::Error* error = nullptr);

    // MARK: Saving commands (KXDocument+Printing.cpp)
    // The home stack and stacks inside the application's folder are never overwritten in place
    // (the save panel asks, except in the standalone player); an old-format stack is saved as a
    // package beside it ("Trip" -> "Trip.stack"), through the save panel only when that exists.
    void saveDocumentWithCompletion(SaveCompletion completion) override;
    // Writes an old-format stack as a package; sets the home stack when the panel's box asked.
    void saveToURLWithCompletion(
        const std::string& path, const std::string& type, SaveOperation operation, SaveCompletion completion) override;
    // The accessory (when there is one), the documents folder, "stack" in place of "stk".
    bool prepareSavePanel(SavePanel& panel) override;
    // Made once, except in the standalone player, which has none.
    KXDefaultSavePanelAccessoryViewController* defaultSavePanelAccessoryViewController();
    // The folder of the application's own files, which the user's saves never overwrite; by
    // default the main bundle's (tests set another).
    static std::string applicationBundlePath();
    static void setApplicationBundlePathOverride(std::optional<std::string> path);

    // MARK: Closing (KXDocument+Closing.cpp)
    // In player mode, operations waiting for leave actions are interrupted and the presentation
    // ends before the platform's check (edits: save, don't save, cancel); a refused close starts
    // the presentation again.
    void canCloseDocumentWithCompletion(std::function<void(bool shouldClose)> completion) override;
    void canCloseDocumentWithDelegate(std::function<void(bool shouldClose)> shouldClose)
    {
        canCloseDocumentWithCompletion(std::move(shouldClose));
    }
    // The history keeps where this document's last marked card lives, the navigation controller
    // lets go, the timers stop, then the platform's close. Only the first call does anything.
    void close() override;
    // The player's own Close (a window, an action): operations end, the current card's and the
    // stack's leave actions run, then `readyToCloseDocument` (at once when leave actions already
    // run for a navigation). A second call while the first waits does nothing.
    void closePlayer() override;
    // On the next turn of the run loop, closes the document as quitting the player would: the
    // close check, then `close` when it lets the document go.
    void readyToCloseDocument();
    // The presentation sync waits for leave actions to close the document.
    bool isDocumentClosing();
    bool isClosing() const { return closing_; }
    // Every movie on the card, at any depth, shows in the player as it is stored (hidden or not).
    void refreshMoviesHiddenStateForCard(KXCard* card);
    // Takes over the other document's data when it replaces that document in its window: its run
    // context. Nothing for null or the document itself.
    void takeDataFromDocument(KXDocument* other);
    // After the document left the document controller: detaches the model, deletes the file it
    // was read from when that is a temporary copy the document made itself. (A file the user
    // opened stays even when it lies in the temporary folder: here that is the shared /tmp,
    // where people keep files, not a folder private to the application.)
    void cleanupResources();
    // Removes the item at `path` only when it lies inside the temporary folder (compared by
    // path components, after resolving links and "..").
    static void cleanTemporaryFileAtPath(const std::string& path);
    void destroyModel();
    void destroyModelIfNeeded();

protected:
    ~KXDocument() override;
    plat::Ref<plat::UndoManager> makeUndoManager() override;

    bool isNewAndNotChanged_ = true;
    bool isCanceledByUser_ = false;
    plat::Error openWarning_;

private:
    void stackProtectionDidChange();
    void postDocumentProtectionDidChange();

    plat::Ref<KXStack> stack_;
    plat::Ref<plat::FileWrapper> resourcesWrapper_;
    plat::Dictionary attributes_;
    std::string fileNameSource_;
    bool fileNameSourceIsOwnCopy_ = false;
    std::string typeOfAcceptedFile_;
    bool loading_ = false;
    bool suppressAlerts_ = false;
    bool isModelDestroyed_ = false;
    plat::Ref<plat::Object> cardGroupController_;
    plat::Ref<KXJavaScriptController> javaScriptController_;
    plat::Ref<KXAttributeCallbackObserver> protectionObserver_;
    plat::WeakRef<KXMainWindowController> mainWindowController_;
    // The controllers of the player and the application's sheets and panels, held as objects: their
    // classes live with the player and the application, which alone make and use them.
    plat::Ref<plat::Object> navigationController_;
    plat::Ref<KXCardView> playerCardView_;
    plat::Ref<KXActionExecutionManager> actionExecutionManager_;
    plat::Ref<KXActionExecutionContext> actionExecutionContext_;
    plat::Ref<plat::Object> goToSpecificCardController_;
    plat::Ref<plat::Object> savePanelAccessory_;
    plat::Dictionary printSettings_;
    plat::Sel printingSelector_;
    bool dontCenterPrintout_ = false;
    bool printAllPages_ = true;
    plat::WeakRef<KXCard> currentCard_;
    std::vector<plat::Ref<KXNewMedia>> documentMedia_;
    std::map<std::string, plat::Ref<plat::BitmapImageRep>> thumbnails_, previews_;
    bool closing_ = false;
    bool readyToCloseScheduled_ = false;
    std::string imageCachePath_, requiredSlideshowItemType_;
    bool needsUpdateSlideshowCache_ = false;
};
