/*
 * Carries a document through reading, change tracking, saving, autosaving and closing. Every save
 * goes through saveToURL, which has writeSafelyToURL build the new item under a hidden name beside
 * the target and swap it in, and only then updates the paths and change counts. The undo manager's
 * notifications drive the change count, and closing asks about unsaved edits on the strength of
 * it. Panels and alerts come from runners installed for the whole process; with none installed,
 * the question counts as cancelled.
 */
#include "platform/ui/Document.h"

#include "platform/foundation/FilePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/WindowController.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

QUOR_DEFINE_CLASS(Document, "NSDocument")

namespace {

Document::SavePanelRunner& savePanelRunner()
{
    static Document::SavePanelRunner runner;
    return runner;
}

Document::CloseAlertRunner& closeAlertRunner()
{
    static Document::CloseAlertRunner runner;
    return runner;
}

// The error carries the Cocoa code the caller chose; the system's reason survives only as text in
// the message.
Error posixError(int code, const std::string& path, int64_t cocoaCode)
{
    Error error(CocoaErrorDomain, cocoaCode, path + ": " + std::strerror(code));
    error.userInfo.set(FilePathErrorKey, Value(path));
    return error;
}

// The Cocoa code for a failed write, by the system's reason.
int64_t writeCodeForErrno(int code)
{
    // Codes without a case of their own, such as EIO, end up as the unknown write error.
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
        return 513; // no permission
    case ENOSPC:
    case EDQUOT:
        return 640; // out of space
    default:
        return FileWriteUnknownError;
    }
}

// Our own leftovers and temporary copies: everything that can go goes, links never followed.
bool removeItem(const std::string& path)
{
    return filepath::removeTreeAt(AT_FDCWD, path, path, filepath::TreeRemoval::Forced);
}

bool syncPath(const std::string& path, bool isFolder)
{
    // O_NOFOLLOW makes the open fail on a link instead of flushing whatever it points to. Read
    // access is enough for fsync, and a folder can be opened no other way.
    int fd = ::open(path.c_str(), (isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Documents save from any thread (autosaves too), so each thread draws from its own generator.
std::string randomSuffix()
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    // sizeof counts the closing null of the array, so one is taken off to draw from the 62 letters
    // and digits only.
    for (int i = 0; i < 10; ++i) out += letters[generator() % (sizeof(letters) - 1)];
    return out;
}

} // namespace

// Flushes a whole tree, contents before the folder that holds them. One failure does not end the
// walk: the rest is still flushed and the result is false.
bool syncItemAtPath(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true; // the folder's flush carries the link
    if (!S_ISDIR(st.st_mode)) return syncPath(path, false);
    bool ok = true;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // The recursive call stands first, so that an earlier failure cannot short-circuit it.
            ok = syncItemAtPath(filepath::appending(path, name)) && ok;
        }
        ::closedir(dir);
    } else {
        return false;
    }
    return syncPath(path, true) && ok;
}

void Document::setSavePanelRunner(SavePanelRunner runner) { savePanelRunner() = std::move(runner); }
void Document::setCloseAlertRunner(CloseAlertRunner runner) { closeAlertRunner() = std::move(runner); }

Document::Document() = default;

// The observers capture this, so they must be gone before the document is.
Document::~Document() { observeUndoManager(false); }

std::string Document::displayName() const
{
    if (filePath_.empty()) return "Untitled";
    return filepath::lastComponent(filePath_);
}

// MARK: Changes

void Document::updateChangeCount(ChangeKind change)
{
    switch (change) {
    case ChangeDone:
    case ChangeRedone:
        // A count below zero (edits undone past the saved state) stays edited whichever way
        // it moves, as it can never come back to the saved state by counting alone.
        if (changeCount_ >= 0) ++changeCount_;
        break;
    case ChangeUndone:
        // The count may go below zero: a document saved after two edits stands at 0, and undoing
        // one of them gives -1, which differs from the saved state just as 1 does.
        --changeCount_;
        break;
    case ChangeCleared:
        changeCount_ = 0;
        // The autosaved mark is a past value of changeCount_, so it has to restart together with
        // it.
        autosavedChangeCount_ = 0;
        break;
    case ChangeReadOtherContents:
        // Read from something that is not the document's file: the first save must ask.
        changeCount_ = changeCount_ == 0 ? 1 : changeCount_;
        break;
    case ChangeAutosaved:
        // Only the mark moves. changeCount_ stays, because the document's own file still lacks
        // these edits.
        autosavedChangeCount_ = changeCount_;
        break;
    }
}

// MARK: Undo

Ref<UndoManager> Document::makeUndoManager() { return make<UndoManager>(); }

UndoManager* Document::undoManager()
{
    // Made on first use. The temporary reference lasts until the call has returned, and by then
    // undo_ holds the manager.
    if (!undo_) setUndoManager(makeUndoManager().get());
    return undo_.get();
}

void Document::setUndoManager(UndoManager* manager)
{
    if (manager == undo_.get()) return;
    // Must run while undo_ still names the old manager, since observeUndoManager does nothing
    // without one.
    observeUndoManager(false);
    undo_ = manager;
    observeUndoManager(true);
}

void Document::undoManagerDidCloseGroup()
{
    // Only a top-level group that holds actions is a change of the document.
    if (undo_ && !undo_->isUndoing() && !undo_->isRedoing()) updateChangeCount(ChangeDone);
}

void Document::observeUndoManager(bool observe)
{
    auto& center = NotificationCenter::defaultCenter();
    if (!undo_) return;
    if (!observe) {
        center.removeObserver(this);
        return;
    }
    const UndoManager* manager = undo_.get();
    // Nested groups close into their parent, and an empty group is dropped: only an outermost
    // group that lands on the undo stack is a change.
    center.addObserver(
        this,
        [this, manager](const Notification&) {
            // At level 1 the outermost group is about to close, so this is the count to compare
            // with afterwards. With 3 groups here, 4 after the close means a change, and 3 means
            // the group was empty and dropped.
            if (manager->groupingLevel() == 1) undoGroupsBeforeClose_ = manager->undoGroupCount();
        },
        UndoManagerWillCloseUndoGroupNotification, manager);
    center.addObserver(
        this,
        [this, manager](const Notification&) {
            if (manager->groupingLevel() == 0 && manager->undoGroupCount() > undoGroupsBeforeClose_)
                undoManagerDidCloseGroup();
        },
        UndoManagerDidCloseUndoGroupNotification, manager);
    // Undo and redo move the count through these two observers, which is why
    // undoManagerDidCloseGroup ignores groups closed while either is under way.
    center.addObserver(
        this, [this](const Notification&) { updateChangeCount(ChangeUndone); }, UndoManagerDidUndoChangeNotification,
        manager);
    center.addObserver(
        this, [this](const Notification&) { updateChangeCount(ChangeRedone); }, UndoManagerDidRedoChangeNotification,
        manager);
}

// MARK: Reading

bool Document::readFromURL(const std::string& path, const std::string& type, Error* error)
{
    // Checked ahead of the read so that a path that cannot be reached is reported with the
    // system's own reason. stat follows links, so a link to a document is accepted.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, posixError(errno, path, FileNoSuchFileError));
        return false;
    }
    Ref<FileWrapper> wrapper = FileWrapper::readFromPath(path, 0, error);
    if (!wrapper) return false;
    // Only folders go through readFromFileWrapper from here; a plain file's bytes go straight to
    // readFromData.
    if (wrapper->isDirectory()) return readFromFileWrapper(*wrapper, type, error);
    return readFromData(wrapper->regularFileContents(), type, error);
}

bool Document::readFromFileWrapper(FileWrapper& wrapper, const std::string& type, Error* error)
{
    // Allows a caller that already holds a wrapper to read a plain file too; a folder has no
    // default reading and is refused.
    if (wrapper.isRegularFile()) return readFromData(wrapper.regularFileContents(), type, error);
    setError(error, Error(CocoaErrorDomain, FileReadCorruptFileError, "The document cannot be read as " + type));
    return false;
}

bool Document::readFromData(const Data&, const std::string& type, Error* error)
{
    setError(error, Error(CocoaErrorDomain, FileReadCorruptFileError, "The document cannot be read as " + type));
    return false;
}

bool Document::revertToContentsOfURL(const std::string& path, const std::string& type, Error* error)
{
    // Undo actions and the count are dropped only once the new contents are in. After a failed
    // read both stay as they were.
    if (!readFromURL(path, type, error)) return false;
    if (undo_) undo_->removeAllActions();
    updateChangeCount(ChangeCleared);
    return true;
}

// MARK: Writing

std::optional<Data> Document::dataOfType(const std::string& type, Error* error)
{
    // The end of the default writing chain: writeToURL asks fileWrapperOfType, which asks this. A
    // document type has to replace one of these steps to be writable.
    setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "The document cannot be written as " + type));
    return std::nullopt;
}

Ref<FileWrapper> Document::fileWrapperOfType(const std::string& type, Error* error)
{
    std::optional<Data> data = dataOfType(type, error);
    if (!data) return nullptr;
    return FileWrapper::regularFileWithContents(std::move(*data));
}

bool Document::writeToURL(const std::string& path, const std::string& type, Error* error)
{
    Ref<FileWrapper> wrapper = fileWrapperOfType(type, error);
    if (!wrapper) return false;
    return wrapper->writeToPath(path, 0, error);
}

bool Document::writeToURLForSaveOperation(const std::string& path, const std::string& type, SaveOperation, Error* error)
{
    // The default writes the same way for every operation, so the operation is dropped here.
    return writeToURL(path, type, error);
}

std::string Document::temporaryNamePrefixForPath(const std::string& path)
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '.' + filepath::lastComponent(path) + ".saving-";
}

// Replaces the item at the path in one step, so a failed write leaves the old one whole. The new
// item is written under a temporary name, flushed, then renamed or exchanged into place. Saving
// Notes.txt uses names that start with .Notes.txt.saving- in the same folder.
bool Document::writeSafelyToURL(const std::string& path, const std::string& type, SaveOperation operation, Error* error)
{
    const std::string name = filepath::lastComponent(path);
    // The final rename needs a real item name to land on, which these are not.
    if (name.empty() || name == "." || name == "..") {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "No file name to save under: " + path));
        return false;
    }
    const std::string folder = filepath::parentOrCurrent(path);
    const std::string prefix = temporaryNamePrefixForPath(path);

    // Leftovers of saves that were interrupted: they are ours by name and nobody else's.
    if (DIR* dir = ::opendir(folder.c_str())) {
        // Names are gathered first and removed after the listing is closed, so the folder does not
        // change while it is being read.
        std::vector<std::string> leftovers;
        while (dirent* entry = ::readdir(dir))
            if (std::string_view(entry->d_name).starts_with(prefix)) leftovers.push_back(entry->d_name);
        ::closedir(dir);
        for (const std::string& leftover : leftovers) removeItem(filepath::appending(folder, leftover));
    }

    std::string temporary;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The temporary item sits in the target's folder because a rename cannot cross file
        // systems.
        temporary = filepath::appending(folder, prefix + randomSuffix());
        struct stat st { };
        // Only ENOENT shows that the name is free. Any other failure of lstat leaves that open, so
        // another name is drawn.
        if (::lstat(temporary.c_str(), &st) != 0 && errno == ENOENT) break;
        temporary.clear();
    }
    if (temporary.empty()) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "No temporary name free in " + folder));
        return false;
    }
    // The folder must take new items before anything is built (a read-only folder fails here
    // with its real reason, not with whatever the writer would make of it).
    if (::access(folder.c_str(), W_OK) != 0) {
        setError(error, posixError(errno, folder, writeCodeForErrno(errno)));
        return false;
    }

    // Callers build the reason from errno before this body runs, so the removal cannot disturb it.
    auto fail = [&](Error reason) {
        removeItem(temporary);
        setError(error, std::move(reason));
        return false;
    };

    // A local error is used because the caller's may be null, and because a writer can fail
    // without filling it in; the empty domain gives that away.
    Error writeError;
    if (!writeToURLForSaveOperation(temporary, type, operation, &writeError)) {
        if (writeError.domain.empty()) writeError = Error(CocoaErrorDomain, FileWriteUnknownError, "The write failed");
        return fail(std::move(writeError));
    }
    struct stat written { };
    // A writer that reports success without creating the item is caught here, before the old item
    // is touched.
    if (::lstat(temporary.c_str(), &written) != 0)
        return fail(Error(CocoaErrorDomain, FileWriteUnknownError, "The writer made nothing at " + temporary));
    // The contents must reach the disk before the swap; otherwise a crash could leave the path
    // naming an item whose data was never stored.
    if (!syncItemAtPath(temporary) || !syncPath(folder, true))
        return fail(posixError(errno, temporary, writeCodeForErrno(errno)));

    struct stat old { };
    // lstat judges a link at the path as the link itself, so a save replaces the link and not what
    // it points to.
    const bool oldExists = ::lstat(path.c_str(), &old) == 0;
    if (oldExists && (S_ISDIR(old.st_mode) || S_ISDIR(written.st_mode))) {
        // A folder cannot be renamed over (or turned into a file) in one step: exchange the two,
        // so that the path always names a whole item, then remove the old one under the hidden
        // name.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
            return fail(posixError(errno, path, writeCodeForErrno(errno)));
        (void)syncPath(folder, true);
        // After the exchange this name holds the old item. A failed removal does not fail the
        // save, as the new item is already in place; the next save to this path tries again among
        // the leftovers.
        removeItem(temporary);
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // A plain rename covers both a new path and an old file, which it replaces in one step.
        return fail(posixError(errno, path, writeCodeForErrno(errno)));
    }
    (void)syncPath(folder, true);
    return true;
}

// MARK: Saving

bool Document::saveToURL(const std::string& path, const std::string& type, SaveOperation operation, Error* error)
{
    // Keeps the document alive should something called during the save let go of its last
    // reference.
    Ref<Document> keep(this);
    if (!writeSafelyToURL(path, type, operation, error)) return false;
    switch (operation) {
    case SaveOperationSave:
    case SaveAsOperation:
        if (operation == SaveAsOperation || filePath_ != path) {
            // The old autosave belonged to the old place.
            if (!autosavedContentsFilePath_.empty() && autosavedContentsFilePath_ != path)
                removeItem(autosavedContentsFilePath_);
        }
        // Set after the comparison above, which needs the old path to tell whether the document
        // has moved.
        setFilePath(path);
        setFileType(type);
        updateChangeCount(ChangeCleared);
        break;
    case SaveToOperation:
        // A copy written elsewhere: the document keeps its path, type and unsaved edits.
        break;
    case AutosaveOperation:
        // filePath_ is left alone, so a later save still goes to the document's own file.
        setAutosavedContentsFilePath(path);
        updateChangeCount(ChangeAutosaved);
        break;
    }
    return true;
}

void Document::saveToURLWithCompletion(
    const std::string& path, const std::string& type, SaveOperation operation, SaveCompletion completion)
{
    Error error;
    bool saved = saveToURL(path, type, operation, &error);
    // The completion is called before this method returns, and gets an empty error when the save
    // succeeded.
    if (completion) completion(saved, saved ? Error() : error);
}

void Document::saveDocumentWithCompletion(SaveCompletion completion)
{
    // A document without a file has no place to save to, so its first save becomes a Save As
    // through the panel.
    if (filePath_.empty()) {
        runModalSavePanelForSaveOperation(SaveAsOperation, std::move(completion));
        return;
    }
    saveToURLWithCompletion(filePath_, fileType_, SaveOperationSave, std::move(completion));
}

void Document::runModalSavePanelForSaveOperation(SaveOperation operation, SaveCompletion completion)
{
    Ref<Document> keep(this);
    SavePanel panel;
    panel.fileType = fileType_;
    if (DocumentController* controller = DocumentController::sharedDocumentController())
        if (std::string extension = controller->extensionForType(fileType_); !extension.empty())
            panel.allowedFileTypes.push_back(extension);
    std::optional<std::string> destination;
    // When the panel is refused by prepareSavePanel or no runner is installed, destination stays
    // unset and is handled below as a cancel.
    if (prepareSavePanel(panel) && savePanelRunner()) {
        runningSavePanel_ = &panel;
        destination = savePanelRunner()(*this, operation);
        // The panel lives on this stack frame, so the pointer must not outlast the runner's call.
        runningSavePanel_ = nullptr;
    }
    if (!destination || destination->empty()) {
        // The error code lets the completion tell a cancel from a save that failed.
        if (completion) completion(false, Error(CocoaErrorDomain, UserCancelledError));
        return;
    }
    // The type is taken from the panel and not from fileType_, so a change made to it during
    // preparation is honoured.
    saveToURLWithCompletion(*destination, panel.fileType, operation, std::move(completion));
}

bool Document::validateUserInterfaceItem(const Sel& action)
{
    if (action.name() == "revertDocumentToSaved:") return !filePath_.empty() && isDocumentEdited();
    return true;
}

bool Document::autosaveDocument(Error* error)
{
    // Having nothing new to write counts as success, as does having no autosave path yet.
    if (!hasUnautosavedChanges()) return true;
    const std::string type = autosavingFileType();
    if (autosavedContentsFilePath_.empty()) return true;
    return saveToURL(autosavedContentsFilePath_, type, AutosaveOperation, error);
}

// MARK: Closing

void Document::canCloseDocumentWithCompletion(std::function<void(bool shouldClose)> completion)
{
    if (!isDocumentEdited()) {
        if (completion) completion(true);
        return;
    }
    // Without a runner the answer is Cancel, so edits are never thrown away unasked.
    CloseChoice choice = closeAlertRunner() ? closeAlertRunner()(*this) : CloseChoice::Cancel;
    switch (choice) {
    case CloseChoice::DontSave:
        if (completion) completion(true);
        return;
    case CloseChoice::Cancel:
        if (completion) completion(false);
        return;
    case CloseChoice::Save:
        // Only a save that happened lets the document go: a cancelled or failed one keeps it
        // open with its edits.
        saveDocumentWithCompletion([completion](bool saved, const Error&) {
            if (completion) completion(saved);
        });
        return;
    }
}

void Document::close()
{
    if (closed_) return;
    // The controller may hold the last reference, and removeDocument below would then free the
    // document in the middle of this method.
    Ref<Document> keep(this);
    // Set before the controller is told, so a close that comes back through it returns at once.
    closed_ = true;
    // The autosave copy goes with the document, except where it is the document's own file, which
    // must stay.
    if (!autosavedContentsFilePath_.empty() && autosavedContentsFilePath_ != filePath_) {
        removeItem(autosavedContentsFilePath_);
        autosavedContentsFilePath_.clear();
    }
    if (DocumentController* controller = DocumentController::sharedDocumentController())
        controller->removeDocument(this);
}

} // namespace plat
