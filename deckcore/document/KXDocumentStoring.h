// The document that writes stack packages: the package as a tree of file wrappers, its zip form,
// the safe save with media saving and error translation, autosave placement, and the card
// previews folder. docs/document.md describes the package and the save.
//
//   Version.plist                       the application's own, byte for byte; never read
//   Contents.plist                      the attributes with the version keys (XML)
//   Contents/Resources/...              media files and "MediaAccessor" (one plist per item)
//   Contents/Stack.kxstack/...          the stack's node tree
//   Contents/quicklook/...              "Info.plist" and JPEG thumbnails and previews
//
// Children of "Contents" that a read package had and this build does not make are written back
// unchanged ("iPadStack" excepted), as are keys of "Contents.plist".
//
// Main thread only.
#pragma once

#include "deckcore/document/KXDocument.h"
#include "deckcore/storage/KXZipWrapper.h"

#include <functional>
#include <memory>
#include <vector>

class KXZipDirectoryWrapper;

// The data form of a package (bytes, used for the pasteboard and for types other than the
// package): made and read by the data archivers, which install themselves here.
struct KXDocumentDataForm {
    // The package tree as data-form bytes; nothing (with the error when there is one) on failure.
    std::function<std::optional<plat::Data>(const plat::FileWrapper& package, plat::Error* error)> pack;
    // The package tree of data-form bytes (or of a serialized file wrapper); null when they hold
    // none.
    std::function<plat::Ref<plat::FileWrapper>(const plat::Data& bytes)> unpack;
};

class KXDocumentStoring : public KXDocument, public KXZipWrapperDelegate {
    QUOR_OBJECT(KXDocumentStoring, KXDocument)
public:
    static constexpr uint32_t NoSaveOperation = 0xFFFFFFFF;

    KXDocumentStoring();

    // MARK: Settings
    bool shouldStoreCardPreviewImages() const { return shouldStorePreviewImages_; }
    void setShouldStoreCardPreviewImages(bool flag) { shouldStorePreviewImages_ = flag; }
    bool isWritingDisabled() const { return isWritingDisabled_; }
    uint32_t currentSaveOperationType() const { return currentSaveOperationType_; }
    // "Turn Backup Off": autosaves write nothing until this is turned off again.
    bool isAutosavingDisabled() const { return isAutosavingDisabled_; }
    void setAutosavingDisabled(bool flag) { isAutosavingDisabled_ = flag; }
    std::string preferredFilename();
    void setPreferredFilename(std::string name) { preferredFilename_ = std::move(name); }

    // MARK: The package
    [[nodiscard]] plat::Ref<plat::FileWrapper> quorFileWrapperOfType(const std::string& type, plat::Error* error);
    plat::Ref<KXZipDirectoryWrapper> contentsWrapper();
    plat::Ref<KXZipDirectoryWrapper> contentsWithoutResourcesWrapper();
    plat::Ref<plat::FileWrapper> projectAttributesWrapper();
    static plat::Ref<plat::FileWrapper> versionPlistWrapper();
    plat::FileWrapper* resourcesWrapper();
    plat::FileWrapper* stackWrapper();
    virtual plat::Ref<plat::FileWrapper> cardPreviewImagesWrapper();
    void setContentsWrapper(plat::FileWrapper* wrapper) { contentsWrapper_ = wrapper; }
    void setProjectAttributesWrapper(plat::FileWrapper* wrapper) { projectAttributesWrapper_ = wrapper; }
    void setResourcesWrapper(plat::FileWrapper* wrapper) override;
    void clearCaches() override { stackWrapper_ = nullptr; }
    plat::Dictionary filenamesMapping() const override { return filenamesMapping_; }

    // The images stored for a card; by default the document's cached ones.
    virtual plat::Ref<plat::BitmapImageRep> thumbnailImageToStoreForCard(KXCard* card);
    virtual plat::Ref<plat::BitmapImageRep> previewImageToStoreForCard(KXCard* card);

    // MARK: KXZipWrapperDelegate
    unsigned compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper& zipWrapper) override;
    void zipWrapperDidChangeFileNameFromToName(
        KXZipWrapper& zipWrapper, const std::string& from, const std::string& to) override;
    // The save's own archive keeps the deflated forms of its entries for the next save, which
    // copies those of the files it writes again (a node's unchanged file is kept from save to
    // save) instead of deflating them. Other archives written with the document as delegate
    // neither use nor replace them.
    bool keepsDeflatedFormsForZipWrapper(KXZipWrapper& zipWrapper) override;
    void zipWrapperDidWriteDeflatedForm(KXZipWrapper& zipWrapper, const plat::FileWrapper& wrapper,
        const std::shared_ptr<const KXZipDeflatedForm>& form) override;
    std::shared_ptr<const KXZipDeflatedForm> deflatedFormForFileWrapper(
        const plat::FileWrapper& wrapper, KXZipWrapper& zipWrapper) override;

    // MARK: Writing
    [[nodiscard]] plat::Ref<plat::FileWrapper> fileWrapperOfType(const std::string& type, plat::Error* error) override;
    [[nodiscard]] bool writeToURL(const std::string& path, const std::string& type, plat::Error* error) override;
    [[nodiscard]] std::optional<plat::Data> dataOfType(const std::string& type, plat::Error* error) override;
    [[nodiscard]] bool saveToURL(
        const std::string& path, const std::string& type, SaveOperation operation, plat::Error* error) override;
    [[nodiscard]] bool writeSafelyToURL(
        const std::string& path, const std::string& type, SaveOperation operation, plat::Error* error) override;
    [[nodiscard]] bool autosaveDocument(plat::Error* error) override;
    std::string autosavingFileType() override;
    void checkAndSetAutosavedContentsFilePath();
    // "$XDG_DATA_HOME/Autosave Information" (made when asked).
    static std::string autosaveInformationFolder();
    // Writes the document to `path` without the safe-save steps.
    [[nodiscard]] bool quorWriteToWorkcopy(const std::string& path, const std::string& type, plat::Error* error);
    // "Turn Backup Off" of the autosave error (20023): option 0 turns autosaves off.
    bool attemptRecoveryFromAutosaveError(const plat::Error& error, size_t optionIndex);

    // MARK: Reading
    [[nodiscard]] bool readFromURL(const std::string& path, const std::string& type, plat::Error* error) override;
    [[nodiscard]] bool quorReadFromWorkcopy(const std::string& path, const std::string& type, plat::Error* error);
    [[nodiscard]] bool readFromFileWrapper(
        plat::FileWrapper& wrapper, const std::string& type, plat::Error* error) override;
    [[nodiscard]] bool readFromData(const plat::Data& data, const std::string& type, plat::Error* error) override;
    [[nodiscard]] bool loadProjectAttributesWrapper(plat::FileWrapper& wrapper, plat::Error* error) override;
    [[nodiscard]] bool loadContentsWrapper(plat::FileWrapper& wrapper, plat::Error* error) override;

    // The data archivers' hooks (nothing installed: the data form is refused).
    static void setDataForm(KXDocumentDataForm form);
    static const KXDocumentDataForm& dataForm();

    // The media check before a save (by default the media validator's; null: every document's
    // media pass).
    using MediaValidation = std::function<bool(KXDocumentStoring& document, plat::Error* error)>;
    static void setMediaValidation(MediaValidation validation);

protected:
    ~KXDocumentStoring() override;

private:
    // "Contents" from the one read (or last written), with the tree made now; with the media,
    // the previews and without "iPadStack", or without "Resources".
    plat::Ref<KXZipDirectoryWrapper> buildContentsWrapper(bool withResources);

    // The forms of the last save's entries in the order written, with the file wrapper each was
    // written for (not retained: a form is used only for the very bytes it holds, which another
    // wrapper at the same address lacks), and those of the save being written, which replace
    // them when it succeeds. A save asks in the order of the tree, mostly the order of the last
    // one: the next form in line is tried first (after a file with no form, the one after the
    // form it replaced), and a table of them all is made at the first miss. The table is
    // open-addressed, each wrapper beside its form's place: a save after many changes asks it
    // once for every new file, and a miss must cost one look, not a walk through the nodes of a
    // hash map spread over the heap.
    struct KeptDeflatedForm {
        const plat::FileWrapper* wrapper;
        std::shared_ptr<const KXZipDeflatedForm> form;
    };
    std::vector<KeptDeflatedForm> deflatedForms_;
    std::vector<KeptDeflatedForm> nextDeflatedForms_;
    size_t nextDeflatedFormInLine_ = 0;
    struct DeflatedFormSlot {
        const plat::FileWrapper* wrapper = nullptr; // none: the slot is free
        size_t index = 0;
    };
    std::vector<DeflatedFormSlot> deflatedFormTable_;
    const KXZipWrapper* savingZipWrapper_ = nullptr;

    plat::Ref<plat::FileWrapper> contentsWrapper_;
    plat::Ref<plat::FileWrapper> projectAttributesWrapper_;
    plat::Ref<plat::FileWrapper> stackWrapper_;
    std::string preferredFilename_;
    plat::Dictionary filenamesMapping_;
    uint32_t currentSaveOperationType_ = NoSaveOperation;
    bool isAutosavingDisabled_ = false;
    bool isWritingDisabled_ = false;
    bool shouldStorePreviewImages_ = true;
};
