// One open stack. The document owns its stack (the root of the node tree), the media items read
// from its package and the package's attributes ("Contents.plist"), and it is the node support
// of every node of the stack: the model reaches the undo manager and the card-group controller
// through it. Reading a package and its version checks are in KXDocument+Reading.cpp; writing
// the package is the subclass KXDocumentStoring.
//
// What this document leaves to the layers that are not here yet: window controllers, the card
// view and navigation, the script controller, the action engine and printing. Until they come,
// `delegate` and `scriptController` answer null and the current card is the one set last.
//
// Main thread only.
#pragma once

#include "deckcore/document/KXDocumentUndoWorkaround.h"
#include "deckcore/node/KXNodeSupport.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/FileWrapper.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class KXAttributeCallbackObserver;
class KXCard;
class KXNewMedia;
class KXNode;
class KXStack;
class KXUID;
namespace plat {
class BitmapImageRep;
}

// Notifications posted with the document as object.
inline constexpr const char* KXDocumentWillChangeCurrentStack = "KXDocumentWillChangeCurrentStack";
inline constexpr const char* KXDocumentDidChangeCurrentStack = "KXDocumentDidChangeCurrentStack";
inline constexpr const char* KXDocumentWillChangeCurrentCardNotification
    = "KXDocumentWillChangeCurrentCardNotification";
inline constexpr const char* KXDocumentDidChangeCurrentCardNotification = "KXDocumentDidChangeCurrentCardNotification";
inline constexpr const char* KXDocumentDidChangeProtectionNotification = "KXDocumentDidChangeProtectionNotification";

// Document types.
inline constexpr const char* KXDocumentType = "KXDocumentType";
inline constexpr const char* KXWebDocumentType = "KXWebDocumentType";
inline constexpr const char* KXDocumentWithoutResourcesType = "KXDocumentWithoutResourcesType";
inline constexpr const char* KXNativeDocumentType = "KXNativeDocumentType";
inline constexpr const char* KXKeynoteDocumentType = "KXKeynoteDocumentType";

// Keys of the package attributes.
inline constexpr const char* KXDocumentVersionKey = "KXDocumentVersion";
inline constexpr const char* KXDocumentCompatibilityVersionKey = "KXDocumentCompatibilityVersion";
inline constexpr const char* KXDocumentCreatorVersionKey = "KXDocumentCreatorVersion";
inline constexpr const char* KXEditorVersionKey = "KXEditorVersion";
inline constexpr const char* KXDocumentPrintInfoDictionaryAttributeKey = "KXPrintInfoDictionary";
inline constexpr const char* KXMinDocumentVersionKey = "KXMinDocumentVersion";
inline constexpr const char* KXMaxDocumentCompatibilityVersionKey = "KXMaxDocumentCompatibilityVersion";

class KXDocument : public KXDocumentUndoWorkaround, public KXNodeSupport {
    QUOR_OBJECT(KXDocument, KXDocumentUndoWorkaround)
public:
    KXDocument();

    // MARK: State
    bool isLoading() const { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }
    bool isNewAndNotChanged() const { return isNewAndNotChanged_; }
    bool suppressAlerts() const { return suppressAlerts_; }
    void setSuppressAlerts(bool flag) { suppressAlerts_ = flag; }
    bool isCanceledByUser() const { return isCanceledByUser_; }
    const std::string& typeOfAcceptedFile() const { return typeOfAcceptedFile_; }
    void setTypeOfAcceptedFile(std::string type) { typeOfAcceptedFile_ = std::move(type); }
    const std::string& fileNameSource() const { return fileNameSource_; }
    void setFileNameSource(std::string path) { fileNameSource_ = std::move(path); }
    // Modes a document subclass can switch on; none of this system's documents does.
    virtual bool isInAnimationMode() const { return false; }
    virtual bool isInPresentationMode() const { return false; }
    virtual bool isInPurePlayerMode() const { return false; }
    virtual bool isWebPlayerDocument() const { return false; }
    // Caches a storing subclass keeps between operations.
    virtual void clearCaches() { }
    virtual plat::Dictionary filenamesMapping() const { return {}; }
    // The path of the document's file ("auxillary" as the callers spell it).
    std::string auxillaryPath() const { return filePath(); }
    // The platform's display name; for an old-format ".stk" file the name without extension.
    std::string displayName() const override;

    // MARK: The stack
    // The stack; a default one (one card) is made when there is none.
    KXStack* stack();
    // Null after the model was detached; never makes one.
    KXStack* existingStack() const { return stack_.get(); }
    virtual plat::Ref<KXStack> createDefaultStack();
    void setStack(KXStack* stack) { setStackNotifyClearChanges(stack, true, true); }
    void setStackNotify(KXStack* stack, bool notify) { setStackNotifyClearChanges(stack, notify, true); }
    void setStackNotifyClearChanges(KXStack* stack, bool notify, bool clearChanges);
    bool isStackProtected() const;
    // The package attributes ("Contents.plist" as read, with what was set since).
    const plat::Dictionary& attributes() const { return attributes_; }
    void setAttributes(plat::Dictionary attributes) { attributes_ = std::move(attributes); }

    // MARK: Cards
    KXCard* currentCard() const;
    void setCurrentCard(KXCard* card);
    // The current card, else the stack's first.
    KXCard* anyCard();

    // MARK: Changes
    void updateChangeCount(ChangeKind change) override;
    // Forgets the undo actions and the edits, while undo registration is on.
    void clearChanges();

    // MARK: KXNodeSupport
    plat::UndoManager* undoManager() override { return plat::Document::undoManager(); }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return nullptr; }
    // The card groups of the open stack are its own controller's; one set here (a test's, or a
    // document without a stack) takes its place.
    plat::Object* cardGroupController() override;
    bool isAttributesNotificationPostingDisabled() override { return isLoading(); }
    // Adopts KXNodeDataProvider and KXNodeDataOwner (retained).
    void setCardGroupController(plat::Object* controller) { cardGroupController_ = controller; }

    // A new object showing the media (an image object for a picture), or null. The object kinds
    // register the maker (`setUserObjectWithMediaMaker`); until the image kinds come none is
    // registered and the answer is null.
    plat::Ref<KXNode> userObjectWithMedia(KXNewMedia* media);
    using UserObjectWithMediaMaker = std::function<plat::Ref<KXNode>(KXDocument*, KXNewMedia*)>;
    static void setUserObjectWithMediaMaker(UserObjectWithMediaMaker maker);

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

    // MARK: Reading a package and the version checks (KXDocument+Reading.cpp)
    [[nodiscard]] bool readFromURL(const std::string& path, const std::string& type, plat::Error* error) override;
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

    // MARK: Closing
    void close() override;
    // After the document left the document controller: detaches the model, deletes the file it
    // was read from when that is a temporary copy.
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

private:
    void stackProtectionDidChange();
    void postDocumentProtectionDidChange();

    plat::Ref<KXStack> stack_;
    plat::Ref<plat::FileWrapper> resourcesWrapper_;
    plat::Dictionary attributes_;
    std::string fileNameSource_;
    std::string typeOfAcceptedFile_;
    bool loading_ = false;
    bool suppressAlerts_ = false;
    bool isModelDestroyed_ = false;
    plat::Ref<plat::Object> cardGroupController_;
    plat::Ref<KXAttributeCallbackObserver> protectionObserver_;
    plat::WeakRef<KXCard> currentCard_;
    std::vector<plat::Ref<KXNewMedia>> documentMedia_;
    std::map<std::string, plat::Ref<plat::BitmapImageRep>> thumbnails_, previews_;
};
