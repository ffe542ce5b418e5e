/*
 * Saves a document as a `.stack` package and reads it back from a zip file, a folder or a block of
 * bytes. `writeSafelyToURL` gathers the media into a fresh resources folder before the base class
 * writes; `writeToURL` builds the package tree, wraps it as a zip and streams it out. The contents
 * folder of the last load or full build is kept and seeds the next one, so children unknown to
 * this code survive a save. During a save the document is also the zip's delegate and remembers
 * compressed forms, which the next save can reuse for unchanged files.
 */
#include "deckcore/document/KXDocumentStoring.h"

#include "deckcore/document/KXCardPreviewsFileWrapper.h"
#include "deckcore/document/KXDocumentApplication.h"
#include "deckcore/document/KXMediaValidator.h"
#include "deckcore/media/KXMediaSaver.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/storage/KXDataArchiver.h"
#include "deckcore/storage/KXZipArchiver.h"
#include "deckcore/storage/KXZipDirectoryWrapper.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/ui/DocumentController.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXDocumentStoring, "KXDocumentStoring",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXDocumentStoring(); }); })

namespace {

// The data archivers of this library: packages go out as the zip data form; bytes come back from
// it, else from the gzip form of a serialized tree.
KXDocumentDataForm& installedDataForm()
{
    // Built at first use, so a caller may replace it at any time. Packing leaves its error
    // argument untouched; `dataOfType` supplies code 640 when no bytes come back.
    static KXDocumentDataForm form {
        [](const plat::FileWrapper& package, plat::Error*) { return KXZipArchiver::dataZipForFileWrapper(&package); },
        [](const plat::Data& bytes) -> plat::Ref<plat::FileWrapper> {
            if (plat::Ref<plat::FileWrapper> folder = KXZipArchiver::fileWrapperForDataZip(bytes)) return folder;
            // Bytes that are neither a zip nor something the archiver can unpack give null, which
            // `readFromData` turns into its own error.
            std::optional<plat::Data> unpacked = plat::make<KXDataArchiver>()->uncompressData(bytes);
            if (!unpacked) return nullptr;
            return plat::FileWrapper::createWithSerializedRepresentation(unpacked->span());
        },
    };
    return form;
}

// The media check of this library: the media validator asks about every media item that cannot
// be stored.
KXDocumentStoring::MediaValidation& installedMediaValidation()
{
    // An empty function may be installed in place of this one; `writeSafelyToURL` tests for that
    // and then skips the check.
    static KXDocumentStoring::MediaValidation validation = [](KXDocumentStoring& document, plat::Error* error) {
        return KXMediaValidator::mediaValidatorForDocument(&document)->validateMediaWithError(error);
    };
    return validation;
}

// These two types get a full Contents folder and are written as a zip; `quorReadFromWorkcopy` uses
// the same test to decide whether a file may be opened as one.
bool isPackageType(const std::string& type) { return type == KXDocumentType || type == KXWebDocumentType; }

} // namespace

// The form is shared by the whole process: replacing it changes how every document packs and
// unpacks, including those already open.
void KXDocumentStoring::setDataForm(KXDocumentDataForm form) { installedDataForm() = std::move(form); }
const KXDocumentDataForm& KXDocumentStoring::dataForm() { return installedDataForm(); }
void KXDocumentStoring::setMediaValidation(MediaValidation validation)
{
    installedMediaValidation() = std::move(validation);
}

KXDocumentStoring::KXDocumentStoring() = default;

// The model goes in the destructor's body, while the members of this class are still alive; they
// are destroyed after it.
KXDocumentStoring::~KXDocumentStoring() { destroyModelIfNeeded(); }

std::string KXDocumentStoring::preferredFilename()
{
    // The display name is taken once and then kept, so a later change of it does not show here.
    // `writeSafelyToURL` overrides it with the last component of the path being saved.
    if (preferredFilename_.empty()) preferredFilename_ = displayName();
    return preferredFilename_;
}

// MARK: The package

plat::Ref<plat::FileWrapper> KXDocumentStoring::quorFileWrapperOfType(const std::string& type, plat::Error* error)
{
    // Keyed by the name each child will have in the package. A type that is neither a package nor
    // the one without resources gets no Contents entry, but still gets its attributes.
    std::map<std::string, plat::Ref<plat::FileWrapper>> children;
    if (isPackageType(type))
        children["Contents"] = contentsWrapper();
    else if (type == KXDocumentWithoutResourcesType)
        children["Contents"] = contentsWithoutResourcesWrapper();
    plat::Ref<plat::FileWrapper> attributes = projectAttributesWrapper();
    if (!attributes) {
        plat::setError(error, plat::Error(plat::CocoaErrorDomain, 640, "The document's attributes cannot be written"));
        return nullptr;
    }
    children["Contents.plist"] = attributes;
    // Optional, unlike the attributes: without a version list the package is still written.
    if (plat::Ref<plat::FileWrapper> version = versionPlistWrapper()) children["Version.plist"] = version;
    // The extension is always replaced, so a document at /decks/Talk.old is packed as
    // /decks/Talk.stack.
    auto package = KXZipDirectoryWrapper::directoryWrapper(plat::filepath::deletingExtension(filePath()) + ".stack");
    for (auto& [name, child] : children) {
        // The name has to be set before the child is added, since the folder files it under that
        // name.
        child->setPreferredFilename(name);
        package->addFileWrapper(child);
    }
    package->setPreferredFilename(
        plat::filepath::lastComponent(plat::filepath::deletingExtension(filePath())) + ".stack");
    return package;
}

namespace {

// Puts `child` under `name`, replacing what is there.
void replaceChild(plat::FileWrapper& folder, const std::string& name, const plat::Ref<plat::FileWrapper>& child)
{
    // The old child is taken out first; otherwise two children would claim the same name.
    if (plat::FileWrapper* old = folder.fileWrapperNamed(name)) folder.removeFileWrapper(old);
    child->setPreferredFilename(name);
    folder.addFileWrapper(child);
}

plat::Ref<KXZipDirectoryWrapper> copyOfFolder(const plat::FileWrapper* folder)
{
    // A shallow copy: the new folder has its own list but shares the child wrappers. Adding or
    // removing in the copy leaves the source as it was, and unchanged files keep their identity
    // from save to save, which is what the lookup of deflated forms goes by. A null folder gives
    // an empty copy.
    auto copy = KXZipDirectoryWrapper::directoryWrapper("Contents");
    if (!folder) return copy;
    for (const auto& [name, child] : folder->fileWrappers()) {
        child->setPreferredFilename(name);
        copy->addFileWrapper(child);
    }
    return copy;
}

} // namespace

plat::Ref<KXZipDirectoryWrapper> KXDocumentStoring::contentsWrapper()
{
    plat::Ref<KXZipDirectoryWrapper> contents = buildContentsWrapper(true);
    // Remembered as the seed of the next build. A build without resources is not stored here, or
    // the next full save would start from a folder stripped of its parts.
    contentsWrapper_ = contents;
    return contents;
}

plat::Ref<KXZipDirectoryWrapper> KXDocumentStoring::contentsWithoutResourcesWrapper()
{
    return buildContentsWrapper(false);
}

plat::Ref<KXZipDirectoryWrapper> KXDocumentStoring::buildContentsWrapper(bool withResources)
{
    plat::Ref<KXZipDirectoryWrapper> contents = copyOfFolder(contentsWrapper_.get());
    // Resources already in the copy win. A newly made folder gets in only because
    // `setResourcesWrapper` has removed the old one from the kept contents.
    if (withResources && !contents->fileWrapperNamed("Resources"))
        if (plat::FileWrapper* resources = resourcesWrapper()) replaceChild(*contents, "Resources", resources);
    // With no tree to write, whatever tree the copied folder holds stays in place.
    if (plat::FileWrapper* tree = stackWrapper()) {
        KXStack* s = stack();
        replaceChild(*contents, s ? s->preferredFilename() : std::string("Stack.kxstack"), tree);
    }
    // This variant stops here, so previews are not made again and any that came with the copied
    // folder go along unchanged.
    if (!withResources) {
        if (plat::FileWrapper* resources = contents->fileWrapperNamed("Resources"))
            contents->removeFileWrapper(resources);
        return contents;
    }
    if (plat::Ref<plat::FileWrapper> previews = cardPreviewImagesWrapper())
        replaceChild(*contents, "quicklook", previews);
    // A tablet tree carried over from the loaded package is not rebuilt by this code, so it is
    // left out instead of being saved beside a newer stack.
    if (plat::FileWrapper* tablet = contents->fileWrapperNamed("iPadStack")) contents->removeFileWrapper(tablet);
    return contents;
}

plat::Ref<plat::FileWrapper> KXDocumentStoring::projectAttributesWrapper()
{
    plat::Dictionary attributes = this->attributes();
    // A missing version is written as an empty string, so the key is present in either case.
    attributes.set(KXDocumentVersionKey, plat::Value(currentDocumentVersion().value_or(std::string())));
    attributes.set(
        KXDocumentCompatibilityVersionKey, plat::Value(currentDocumentCompatibilityVersion().value_or(std::string())));
    attributes.set(KXDocumentCreatorVersionKey, plat::Value(buildVersionString()));
    // Removed first and set again only when there are settings; otherwise print settings read from
    // the package would outlive their removal from the document.
    attributes.remove(KXDocumentPrintInfoDictionaryAttributeKey);
    if (!printSettings().empty())
        attributes.set(KXDocumentPrintInfoDictionaryAttributeKey, plat::Value(printSettings()));
    // Keys read from a package are outside input: one that no property list can hold is dropped
    // rather than failing every later save.
    plat::Data plist = plat::PropertyList::writeXML(plat::Value(attributes));
    // Null makes `quorFileWrapperOfType` fail with code 640, so no package goes out without
    // attributes.
    if (plist.empty()) return nullptr;
    return plat::FileWrapper::regularFileWithContents(std::move(plist));
}

plat::Ref<plat::FileWrapper> KXDocumentStoring::versionPlistWrapper()
{
    // Looked up once per process, in the executable's bundle first and then in this library's. A
    // failed lookup is remembered too: the empty bytes stay, and later packages have no version
    // list.
    static plat::Data bytes = [] {
        std::string path;
        if (plat::Bundle* bundle = KXExecutableResourceProvider::sharedInstance()->executableBundle())
            path = bundle->pathForResource("Version", "plist");
        if (path.empty())
            if (plat::Bundle* bundle = DeckcoreID::bundle()) path = bundle->pathForResource("Version", "plist");
        if (path.empty()) return plat::Data();
        plat::Ref<plat::FileWrapper> file = plat::FileWrapper::readFromPath(path, plat::FileWrapper::ReadingImmediate);
        return file ? file->regularFileContents() : plat::Data();
    }();
    if (bytes.empty()) return nullptr;
    return plat::FileWrapper::regularFileWithContents(bytes);
}

void KXDocumentStoring::setResourcesWrapper(plat::FileWrapper* wrapper)
{
    // The kept contents must let go of the old folder as well. Since `buildContentsWrapper` adds
    // resources only where none are present, it would otherwise go on saving the old ones.
    if (contentsWrapper_)
        if (plat::FileWrapper* old = contentsWrapper_->fileWrapperNamed("Resources"))
            contentsWrapper_->removeFileWrapper(old);
    KXDocument::setResourcesWrapper(wrapper);
}

plat::FileWrapper* KXDocumentStoring::resourcesWrapper()
{
    // Made on demand with an empty media folder inside, so that a document that has loaded no
    // resources still has somewhere to put its media.
    if (!resourcesWrapperHeld()) {
        auto resources = KXZipDirectoryWrapper::directoryWrapper("Resources");
        resources->addFileWrapper(KXZipDirectoryWrapper::directoryWrapper(KXMediaAccessorFolderName));
        KXDocument::setResourcesWrapper(resources.get());
    }
    return resourcesWrapperHeld();
}

plat::FileWrapper* KXDocumentStoring::stackWrapper()
{
    // Built once and then reused; until `stackWrapper_` is reset, saves write the same tree. Null
    // when there is neither a held tree nor a stack.
    if (!stackWrapper_)
        if (KXStack* s = stack()) stackWrapper_ = s->fileWrapperRepresentation();
    return stackWrapper_.get();
}

plat::Ref<plat::FileWrapper> KXDocumentStoring::cardPreviewImagesWrapper()
{
    return KXCardPreviewsFileWrapper::initWithDocumentStoring(*this);
}

plat::Ref<plat::BitmapImageRep> KXDocumentStoring::thumbnailImageToStoreForCard(KXCard* card)
{
    return plat::Ref<plat::BitmapImageRep>(thumbnailImageForCard(card));
}

plat::Ref<plat::BitmapImageRep> KXDocumentStoring::previewImageToStoreForCard(KXCard* card)
{
    return plat::Ref<plat::BitmapImageRep>(previewImageForCard(card));
}

// MARK: Zip delegate

unsigned KXDocumentStoring::compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper&)
{
    // A wrapper not yet given a file name is judged by its preferred one. The comparison is
    // case-sensitive: "Card.kxcard" gets level 1, while "Photo.jpg" and "Info.PLIST" get level 0.
    const std::string& name = wrapper.filename().empty() ? wrapper.preferredFilename() : wrapper.filename();
    const std::string extension = plat::filepath::extension(name);
    return extension == "plist" || extension == "kxobject" || extension == "kxstack" || extension == "kxcard" ? 1 : 0;
}

void KXDocumentStoring::zipWrapperDidChangeFileNameFromToName(
    KXZipWrapper&, const std::string& from, const std::string& to)
{
    filenamesMapping_.set(from, plat::Value(to));
}

bool KXDocumentStoring::keepsDeflatedFormsForZipWrapper(KXZipWrapper& zipWrapper)
{
    // Limits the cache to the zip being saved now. Other zips with this document as delegate, such
    // as one opened for reading, neither fill it nor use it.
    return &zipWrapper == savingZipWrapper_;
}

void KXDocumentStoring::zipWrapperDidWriteDeflatedForm(
    KXZipWrapper& zipWrapper, const plat::FileWrapper& wrapper, const std::shared_ptr<const KXZipDeflatedForm>& form)
{
    // Appended in the order of writing. That order becomes the line the next save walks along, so
    // it must not be sorted.
    if (&zipWrapper == savingZipWrapper_) nextDeflatedForms_.push_back({ &wrapper, form });
}

std::shared_ptr<const KXZipDeflatedForm> KXDocumentStoring::deflatedFormForFileWrapper(
    const plat::FileWrapper& wrapper, KXZipWrapper& zipWrapper)
{
    if (&zipWrapper != savingZipWrapper_) return nullptr;
    size_t& next = nextDeflatedFormInLine_;
    // The usual case: files come in the same order as last time, and each is answered by one
    // pointer comparison without a table.
    if (next < deflatedForms_.size() && deflatedForms_[next].wrapper == &wrapper) return deflatedForms_[next++].form;
    if (deflatedForms_.empty()) return nullptr;
    // Twice as many slots as forms, a power of two, so that a probe sequence stays short.
    auto slotOf = [](const plat::FileWrapper* key, size_t mask) {
        // The lowest address bits differ little between heap objects, so they are dropped; the
        // multiplication spreads the rest. The mask replaces a modulo, which works only while the
        // capacity is a power of two.
        return size_t((uintptr_t(key) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    };
    // Built at the first miss of a save, so a save whose files all match in order never pays for
    // it. With 100 forms the capacity doubles from 16 to 256. At least half of the slots stay
    // empty, which is what ends the probe loops here and below.
    if (deflatedFormTable_.empty()) {
        size_t capacity = 16;
        while (capacity < deflatedForms_.size() * 2) capacity *= 2;
        deflatedFormTable_.assign(capacity, {});
        for (size_t i = 0; i < deflatedForms_.size(); ++i) {
            size_t slot = slotOf(deflatedForms_[i].wrapper, capacity - 1);
            while (deflatedFormTable_[slot].wrapper && deflatedFormTable_[slot].wrapper != deflatedForms_[i].wrapper)
                slot = (slot + 1) & (capacity - 1);
            // If a wrapper was written more than once, its first position in the line is kept.
            if (!deflatedFormTable_[slot].wrapper) deflatedFormTable_[slot] = { deflatedForms_[i].wrapper, i };
        }
    }
    const size_t mask = deflatedFormTable_.size() - 1;
    for (size_t slot = slotOf(&wrapper, mask); deflatedFormTable_[slot].wrapper; slot = (slot + 1) & mask) {
        if (deflatedFormTable_[slot].wrapper != &wrapper) continue;
        // Moves the line to just behind the match. If the last save wrote A, B, C, D and B is now
        // gone, C is found here at index 2, next becomes 3, and D matches directly again.
        next = deflatedFormTable_[slot].index + 1;
        return deflatedForms_[deflatedFormTable_[slot].index].form;
    }
    // A file written anew mostly takes the place of the one in line (a changed node, or a list
    // made again at every save), so the one after that is the next to try.
    if (next < deflatedForms_.size()) ++next;
    return nullptr;
}

// MARK: Writing

plat::Ref<plat::FileWrapper> KXDocumentStoring::fileWrapperOfType(const std::string& type, plat::Error* error)
{
    if (isPackageType(type)) {
        plat::Ref<plat::FileWrapper> package = quorFileWrapperOfType(type, error);
        if (!package) return nullptr;
        // The zip takes the package's children, not the package itself, so they sit at the top
        // level of the archive.
        plat::Ref<KXZipWrapper> zip = KXZipWrapper::zipWrapperWithFileWrappers(package->fileWrappers(), error);
        if (zip) {
            // Must be set before anything is written, since compression levels and deflated forms
            // are asked of the delegate. If no zip could be made, the base class handles the type
            // below.
            zip->setDelegate(this);
            return zip;
        }
    }
    return KXDocument::fileWrapperOfType(type, error);
}

bool KXDocumentStoring::writeToURL(const std::string& path, const std::string& type, plat::Error* error)
{
    bool ok = false;
    plat::Ref<plat::FileWrapper> wrapper = fileWrapperOfType(type, error);
    if (auto* zip = plat::objectCast<KXZipWrapper>(wrapper.get())) {
        plat::Error streamed;
        // From here until it is reset, the delegate methods accept this zip and collect its forms.
        // The line starts again at 0 because every save walks it from the front.
        savingZipWrapper_ = zip;
        nextDeflatedForms_.clear();
        nextDeflatedForms_.reserve(deflatedForms_.size());
        nextDeflatedFormInLine_ = 0;
        // Written in place: the caller (the safe write) hands a temporary path and owns it.
        ok = zip->quorWriteToURL(
            *KXURL::fileURLWithPath(std::filesystem::absolute(path).string()), false, true, &streamed);
        // Reset at once, as the zip dies with this call and a later one could be allocated at the
        // same address.
        savingZipWrapper_ = nullptr;
        // A failed write keeps the forms of the last one: they stay right for the bytes they
        // were made from.
        if (ok) {
            std::swap(deflatedForms_, nextDeflatedForms_);
            // The table holds positions in the line just swapped out, so it has to go; the next
            // miss builds a new one.
            deflatedFormTable_.clear();
        }
        nextDeflatedForms_.clear();
        if (!ok) {
            // An error the writer did report is passed on as it is. Otherwise a full disk or quota
            // becomes 640, missing permission or a read-only volume 513, and the rest 512;
            // `writeSafelyToURL` translates these codes for the user.
            if (streamed.domain.empty()) {
                // The writer says nothing of why; the disk does.
                const int reason = errno;
                streamed = plat::Error(plat::CocoaErrorDomain,
                    reason == ENOSPC || reason == EDQUOT                         ? 640
                        : reason == EACCES || reason == EPERM || reason == EROFS ? 513
                                                                                 : 512,
                    "The package could not be written at " + path);
            }
            plat::setError(error, std::move(streamed));
        }
    } else if (wrapper) {
        ok = wrapper->writeToPath(path, 0, error);
    }
    clearCaches();
    return ok;
}

std::optional<plat::Data> KXDocumentStoring::dataOfType(const std::string& type, plat::Error* error)
{
    // Raised while the package is built and packed. There is no early return before it is lowered,
    // so a failure cannot leave it set.
    isWritingDisabled_ = true;
    std::optional<plat::Data> data;
    plat::Error packing;
    if (plat::Ref<plat::FileWrapper> package = quorFileWrapperOfType(type, &packing))
        if (dataForm().pack) data = dataForm().pack(*package, &packing);
    isWritingDisabled_ = false;
    if (!data) {
        if (packing.domain.empty()) packing = KXError::errorWithKXCode(640)->error();
        plat::setError(error, std::move(packing));
    }
    return data;
}

bool KXDocumentStoring::saveToURL(
    const std::string& path, const std::string& type, SaveOperation operation, plat::Error* error)
{
    // Restored rather than cleared, so a save started inside another one hands the outer operation
    // back.
    const uint32_t previous = currentSaveOperationType_;
    currentSaveOperationType_ = operation;
    // A cancelled save stays a save that did not happen (3072): the caller keeps the document,
    // and the edits, and shows nothing.
    bool ok = KXDocument::saveToURL(path, type, operation, error);
    currentSaveOperationType_ = previous;
    return ok;
}

bool KXDocumentStoring::writeSafelyToURL(
    const std::string& path, const std::string& type, SaveOperation operation, plat::Error* error)
{
    // Holds the document alive until the end, even if the work below releases the last outside
    // reference.
    plat::Ref<KXDocumentStoring> keep(this);
    const std::string name = plat::filepath::lastComponent(path);
    if (name.empty()) {
        plat::setError(error, KXError::errorWithKXCode(20528)->error());
        return false;
    }
    setPreferredFilename(name);
    // Drops the old resources so that the media saver fills a new folder. Media no longer used by
    // the stack are then not carried along from the last save.
    setResourcesWrapper(nullptr);

    plat::Error failure;
    bool ok = true;
    // Autosaves skip the check, which can put questions to the user. When it fails, the media and
    // writing steps are skipped and its error is reported at the end.
    if (operation != AutosaveOperation && installedMediaValidation()) ok = installedMediaValidation()(*this, &failure);
    if (ok) {
        plat::FileWrapper* resources = resourcesWrapper();
        ok = resources && KXMediaSaver::saveMediaForStackResourcesWrapper(stack(), *resources);
        if (!ok && failure.domain.empty())
            failure = plat::Error(plat::CocoaErrorDomain, 512, "The media could not be saved");
    }
    if (ok) {
        reloadDocumentMedia();
        // An autosave leaves the documents folder alone, so a backup's location does not replace
        // that of the user's own save. The standalone player records its bundle's path instead of
        // the file's folder.
        if (operation != AutosaveOperation) {
            auto* application
                = plat::query<KXDocumentApplication>(plat::DocumentController::sharedDocumentController());
            std::string folder = plat::filepath::parentOrCurrent(path);
            if (application && application->isStackTakeawayController())
                if (plat::Bundle* bundle = plat::Bundle::mainBundle()) folder = bundle->bundlePath();
            if (KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider())
                paths->setQuorvaneDocumentsFolder(folder);
        }
        plat::UndoManager* undo = undoManager();
        // Changes made to the model while writing must not land on the undo stack as if the user
        // had made them. The two calls have to stay paired, with no return between them.
        undo->disableUndoRegistration();
        ok = KXDocument::writeSafelyToURL(path, type, operation, &failure);
        undo->enableUndoRegistration();
    }
    clearCaches();
    if (ok) return true;

    if (operation == AutosaveOperation) {
        // Reported, quietly: the caller learns that nothing was written and may offer to turn
        // backups off (the error's options); nobody is interrupted by an alert.
        if (failure.code == 640 || failure.code == 20022) {
            plat::Error reported = KXError::errorWithKXCode(20023)->error();
            // The order counts: `attemptRecoveryFromAutosaveError` takes index 0 as turning
            // backups off.
            reported.userInfo.set(plat::LocalizedRecoveryOptionsKey,
                plat::Value(plat::Array { plat::Value("Turn Backup Off"), plat::Value("Cancel") }));
            reported.userInfo.set(plat::RecoveryAttempterKey, plat::Value(static_cast<const plat::Object*>(this)));
            reported.userInfo.set(plat::UnderlyingErrorKey, plat::Value(KXError::errorWithError(failure)));
            failure = std::move(reported);
        }
        plat::setError(error, std::move(failure));
        return false;
    }
    const std::string display = displayName();
    if (failure.domain == plat::CocoaErrorDomain || failure.domain == KXSpecificErrorDomain) {
        // A disk-full 640 becomes 20527, a permission error 513 becomes 20526 and a general 512
        // becomes 20528, each with the path. Other codes give 0 and the error passes through
        // unchanged, as do errors of other domains.
        int64_t code = failure.code == 640 ? 20527 : failure.code == 513 ? 20526 : failure.code == 512 ? 20528 : 0;
        if (code) failure = KXError::fileErrorWithKXCodeFilePath(code, path)->error();
    }
    plat::setError(error, std::move(failure));
    return false;
}

bool KXDocumentStoring::attemptRecoveryFromAutosaveError(const plat::Error& error, size_t optionIndex)
{
    // False means the error is not one this method handles. Cancel returns true as well: it is
    // dealt with, and backups stay on.
    if (error.domain != KXSpecificErrorDomain || error.code != 20023) return false;
    if (optionIndex == 0) setAutosavingDisabled(true);
    return true;
}

bool KXDocumentStoring::autosaveDocument(plat::Error* error)
{
    // Backups turned off stay off: nothing is written until the user turns them on again.
    if (isAutosavingDisabled_) return true;
    // Called for its side effect, which sets the path the backup goes to; the returned type is not
    // needed.
    autosavingFileType();
    return KXDocument::autosaveDocument(error);
}

std::string KXDocumentStoring::autosavingFileType()
{
    checkAndSetAutosavedContentsFilePath();
    return KXDocumentType;
}

std::string KXDocumentStoring::autosaveInformationFolder()
{
    // Asked afresh: the environment names the data folder, and a provider keeps its answers.
    auto paths = plat::make<KXPathsProvider>();
    KXPathsProvider::Path support = paths->applicationSupportFolder();
    // Empty tells the caller there is no place for backups. A folder that cannot be created is not
    // reported here; it shows when the backup is written.
    if (!support) return {};
    std::string folder = plat::filepath::appending(*support, "Autosave Information");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

void KXDocumentStoring::checkAndSetAutosavedContentsFilePath()
{
    // A document never saved has no path to derive a name from, so its autosave path is left as it
    // is.
    if (filePath().empty()) return;
    const std::string autosaved
        = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable("(Autosaved)", "", "");
    const std::string suffix = " " + (autosaved.empty() ? std::string("(Autosaved)") : autosaved);
    // /decks/Talk.stack gives "/decks/Talk (Autosaved).stack" beside the document. If that cannot
    // be written, the same file name is used in the autosave folder.
    std::string candidate = plat::filepath::deletingExtension(filePath()) + suffix;
    if (!quorIsFileWritableAtPath(candidate + ".stack")) {
        const std::string folder = autosaveInformationFolder();
        if (folder.empty()) return;
        candidate = plat::filepath::appending(
            folder, plat::filepath::deletingExtension(plat::filepath::lastComponent(filePath())) + suffix);
    }
    setAutosavedContentsFilePath(candidate + ".stack");
}

bool KXDocumentStoring::quorWriteToWorkcopy(const std::string& path, const std::string& type, plat::Error* error)
{
    bool ok = writeToURL(path, type, error);
    clearCaches();
    return ok;
}

// MARK: Reading

bool KXDocumentStoring::readFromURL(const std::string& path, const std::string& type, plat::Error* error)
{
    bool ok = false;
    if (path.empty()) return false;
    // Both checks come before any loading, so a refused file leaves the document's model
    // untouched.
    if (!quorIsFileAbleToReadFromPathDocumentError(path, this, error)) return false;
    if (!quorIsReadableFileAtPathShowAlertError(path, !suppressAlerts(), error)) return false;
    if (type == KXNativeDocumentType)
        ok = KXDocument::readFromURL(path, type, error);
    else
        ok = quorReadFromWorkcopy(path, type, error);
    clearCaches();
    return ok;
}

bool KXDocumentStoring::quorReadFromWorkcopy(const std::string& path, const std::string& type, plat::Error* error)
{
    struct stat st { };
    // A package may also be a plain folder; that, or a file that does not open as a zip, goes to
    // the base class.
    const bool isFile = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (isPackageType(type) && isFile) {
        if (plat::Ref<KXZipWrapper> zip = KXZipWrapper::zipWrapperWithPath(path, this)) {
            // The source path and accepted type are set before the content is read, and the
            // loading flag is lowered whether or not reading succeeds.
            setLoading(true);
            setFileNameSource(path);
            setTypeOfAcceptedFile(type);
            bool ok = quorReadFromFileWrapper(*zip, type, error);
            setLoading(false);
            return ok;
        }
    }
    return KXDocument::readFromURL(path, type, error);
}

bool KXDocumentStoring::readFromFileWrapper(plat::FileWrapper& wrapper, const std::string& type, plat::Error* error)
{
    if (wrapper.isDirectory()) return quorReadFromFileWrapper(wrapper, type, error);
    return KXDocument::readFromFileWrapper(wrapper, type, error);
}

bool KXDocumentStoring::readFromData(const plat::Data& data, const std::string& type, plat::Error* error)
{
    plat::Ref<plat::FileWrapper> package = dataForm().unpack ? dataForm().unpack(data) : nullptr;
    if (!package || !package->isDirectory()) {
        plat::setError(error, KXError::fileErrorWithKXCodeFilePath(20520, filePath())->error());
        return false;
    }
    // The unpacked tree is kept as a file in the temporary folder, which the document removes
    // when it closes.
    KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider();
    const std::string folder = paths ? paths->temporaryFolder() : std::string("/tmp");
    // The fresh identifier keeps two documents unpacked at the same time from sharing a path.
    const std::string path = plat::filepath::appending(folder, KXUID::UID()->stringValue() + "-Stack-stack");
    if (!package->writeToPath(path, plat::FileWrapper::WritingAtomic, error)) return false;
    // Only after the write has succeeded does the document take charge of the copy. The tree is
    // then read as `KXDocumentType`, whatever type the caller passed.
    setFileNameSourceToOwnTemporaryCopy(path);
    return quorReadFromFileWrapper(*package, KXDocumentType, error);
}

bool KXDocumentStoring::loadProjectAttributesWrapper(plat::FileWrapper& wrapper, plat::Error* error)
{
    if (!KXDocument::loadProjectAttributesWrapper(wrapper, error)) return false;
    // Kept only once the base class has accepted the attributes; the print settings are loaded
    // after that.
    projectAttributesWrapper_ = &wrapper;
    loadPrintInfo();
    return true;
}

bool KXDocumentStoring::loadContentsWrapper(plat::FileWrapper& wrapper, plat::Error* error)
{
    if (!KXDocument::loadContentsWrapper(wrapper, error)) return false;
    // This folder seeds the next save through `copyOfFolder`. A load that fails leaves the earlier
    // one in place.
    contentsWrapper_ = &wrapper;
    return true;
}
