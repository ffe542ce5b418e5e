// The document base: one file (or package) the user opens, edits and saves. It knows where it
// lives and as what type, counts its unsaved changes, owns an undo manager, and runs the four
// save operations through one safe write. Subclasses say how their contents become bytes or a
// file wrapper and back (the read and write hooks below); everything about where and how the
// bytes reach the disk is here.
//
// The safe write (`writeSafelyToURL`) never puts the document it replaces at risk:
//   1. leftovers of earlier interrupted saves of the same destination (hidden names beginning
//      ".<name>.saving-") are removed;
//   2. the new contents are written under such a hidden name in the destination's folder (so the
//      final rename stays on one file system);
//   3. the new file (or every file and folder of a new package) and the folder are flushed to
//      the disk (fsync);
//   4. the new item is renamed over the destination (exchanged with it when either is a folder,
//      the old one then removed), and the folder is flushed again.
// A failure at any step removes the temporary item only; the destination is not touched until the
// rename, which is atomic. A process killed at any moment leaves the destination whole (old or
// new) and at most a hidden leftover, which the next save to that destination removes.
//
// Change counting follows the undo manager: a closed undo group counts one change done, an undo
// one undone, a redo one done; saving clears the count, an autosave records it. `isDocumentEdited`
// is whether the count differs from the one at the last save.
//
// Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Sel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class WindowController;

class Document : public Object {
    QUOR_OBJECT(Document, Object)
public:
    enum SaveOperation : uint32_t {
        SaveOperationSave = 0,
        SaveAsOperation = 1,
        SaveToOperation = 2,
        AutosaveOperation = 3
    };
    enum ChangeKind : uint32_t {
        ChangeDone = 0,
        ChangeUndone = 1,
        ChangeCleared = 2,
        ChangeReadOtherContents = 3,
        ChangeAutosaved = 4,
        ChangeRedone = 5,
    };
    // Told when a save ends: whether the document was saved, and the error when it was not
    // (empty for a cancelled save).
    using SaveCompletion = std::function<void(bool saved, const Error& error)>;

    Document();

    // MARK: Place and type
    // The file the document lives in (empty for a new, untitled one).
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }
    // The file name, or "Untitled" for a document without a file.
    virtual std::string displayName() const;
    // Where autosaves go (empty: nowhere chosen yet).
    const std::string& autosavedContentsFilePath() const { return autosavedContentsFilePath_; }
    void setAutosavedContentsFilePath(std::string path) { autosavedContentsFilePath_ = std::move(path); }
    // The type autosaves are written as (by default the document's own).
    virtual std::string autosavingFileType() { return fileType_; }

    // MARK: Changes
    virtual void updateChangeCount(ChangeKind change);
    int64_t changeCount() const { return changeCount_; }
    bool isDocumentEdited() const { return changeCount_ != 0; }
    // Whether edits were made since the last autosave (or save).
    bool hasUnautosavedChanges() const { return changeCount_ != autosavedChangeCount_; }

    // MARK: Undo
    // Made on first request (`makeUndoManager`); the document counts changes through it.
    virtual UndoManager* undoManager();
    void setUndoManager(UndoManager* manager);
    bool hasUndoManager() const { return bool(undo_); }

    // MARK: Reading (hooks; the defaults read a folder as a wrapper and a file as bytes)
    [[nodiscard]] virtual bool readFromURL(const std::string& path, const std::string& type, Error* error);
    [[nodiscard]] virtual bool readFromFileWrapper(FileWrapper& wrapper, const std::string& type, Error* error);
    [[nodiscard]] virtual bool readFromData(const Data& data, const std::string& type, Error* error);
    // Reads the file again, dropping the edits and the undo actions.
    [[nodiscard]] virtual bool revertToContentsOfURL(const std::string& path, const std::string& type, Error* error);

    // MARK: Writing (hooks; the defaults write `fileWrapperOfType`, which wraps `dataOfType`)
    [[nodiscard]] virtual std::optional<Data> dataOfType(const std::string& type, Error* error);
    [[nodiscard]] virtual Ref<FileWrapper> fileWrapperOfType(const std::string& type, Error* error);
    // Writes the contents at `path` (a place nothing else uses: the safe write's temporary one).
    [[nodiscard]] virtual bool writeToURL(const std::string& path, const std::string& type, Error* error);
    [[nodiscard]] virtual bool writeToURLForSaveOperation(
        const std::string& path, const std::string& type, SaveOperation operation, Error* error);
    // The safe write described above.
    [[nodiscard]] virtual bool writeSafelyToURL(
        const std::string& path, const std::string& type, SaveOperation operation, Error* error);

    // MARK: Saving
    // Writes safely, then: save and save-as make the path and type the document's own and clear
    // the change count; save-to changes nothing; an autosave records the change count and the
    // path as the autosaved contents.
    [[nodiscard]] virtual bool saveToURL(
        const std::string& path, const std::string& type, SaveOperation operation, Error* error);
    virtual void saveToURLWithCompletion(
        const std::string& path, const std::string& type, SaveOperation operation, SaveCompletion completion);
    // Save: in place when the document has a file, else through the save panel (save-as).
    virtual void saveDocumentWithCompletion(SaveCompletion completion);
    // Asks the save panel for a destination and saves there, as the type the panel ends with; a
    // cancelled panel is a save that did not happen (error 3072 of the Cocoa domain handed to the
    // completion).
    virtual void runModalSavePanelForSaveOperation(SaveOperation operation, SaveCompletion completion);
    // What the save panel offers. It starts with the extension of the document's type (the
    // document controller's table) as the one allowed type; `prepareSavePanel` may change any of
    // it, and false cancels the panel before it shows.
    struct SavePanel {
        std::vector<std::string> allowedFileTypes;
        std::string directory; // empty: the panel's own choice
        std::string fileType; // the type the document is written as
        Object* accessoryView = nullptr; // not retained
    };
    virtual bool prepareSavePanel(SavePanel&) { return true; }
    // The panel being shown, while the save panel runner runs (else null): what the stand-in
    // panel would show.
    SavePanel* runningSavePanel() const { return runningSavePanel_; }
    // Autosaves when there are unautosaved changes and an autosave place. False with the error
    // when the autosave failed; true when it was written or not needed.
    [[nodiscard]] virtual bool autosaveDocument(Error* error);

    // MARK: Closing
    // Whether the document may close: without edits at once; with edits the user is asked
    // (save, don't save, cancel). Saving that fails or is cancelled keeps the document open.
    virtual void canCloseDocumentWithCompletion(std::function<void(bool shouldClose)> completion);
    // Closes: the autosaved contents go (the user has decided about the edits), the document
    // leaves the document controller.
    virtual void close();
    bool isClosed() const { return closed_; }

    // MARK: Menu validation
    // Whether a command the document answers may be chosen now: reverting needs a file and
    // edits; everything else is allowed.
    virtual bool validateUserInterfaceItem(const Sel& action);

    // MARK: Window controllers
    // The controllers of the document's windows (retained), in the order added. Adding sets the
    // controller's document; removing clears it.
    void addWindowController(WindowController* controller);
    void removeWindowController(WindowController* controller);
    const std::vector<Ref<WindowController>>& windowControllers() const { return windowControllers_; }
    // Makes the document's controllers (default: none); showWindows shows each one's window.
    virtual void makeWindowControllers() { }
    virtual void showWindows();

    // MARK: Panels (stand-ins a window layer or a test replaces)
    // The save panel: a destination, or nothing when the user cancelled.
    using SavePanelRunner = std::function<std::optional<std::string>(Document&, SaveOperation)>;
    enum class CloseChoice { Save, DontSave, Cancel };
    using CloseAlertRunner = std::function<CloseChoice(Document&)>;
    static void setSavePanelRunner(SavePanelRunner runner);
    static void setCloseAlertRunner(CloseAlertRunner runner);

    // The hidden name prefix of the temporary items of a safe save to `path`.
    static std::string temporaryNamePrefixForPath(const std::string& path);

protected:
    ~Document() override;
    // The undo manager made on first request.
    virtual Ref<UndoManager> makeUndoManager();
    // Undo notifications of the document's own manager, which count changes.
    virtual void undoManagerDidCloseGroup();

private:
    void observeUndoManager(bool observe);

    std::string filePath_, fileType_, autosavedContentsFilePath_;
    int64_t changeCount_ = 0;
    int64_t autosavedChangeCount_ = 0;
    Ref<UndoManager> undo_;
    size_t undoGroupsBeforeClose_ = 0;
    SavePanel* runningSavePanel_ = nullptr;
    bool closed_ = false;
    std::vector<Ref<WindowController>> windowControllers_;
};

// The platform's error for a cancelled operation (a save panel the user closed).
inline constexpr int64_t UserCancelledError = 3072;

// Flushes the file, or the folder and everything in it, to the disk. False when an item cannot be
// opened or flushed.
[[nodiscard]] bool syncItemAtPath(const std::string& path);

} // namespace plat
