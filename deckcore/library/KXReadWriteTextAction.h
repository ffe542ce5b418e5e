// The read/write text action moves text between a text view of the stack and a file. Reading puts
// the file's text into the text view, after its text (append) or in its place (replace); writing
// saves the text view's text into the file, after the file's text or in its place, in a format
// chosen by the file's extension (exactly, lower case):
//
//   "rtf"    rich text (the text engine's RTF writer)
//   "rtfd"   a folder holding "TXT.rtf"
//   "doc"    rich text under that name (there is no word-processor writer)
//   other    the plain characters in UTF-8, every line feed written as carriage return and line feed
//
// Every write replaces the file atomically and gives it its permissions back. A file is "locked"
// when it may not be written (no write permission): the locked-file alert offers another file, no
// write, or writing anyway (the permission is lifted for the write and put back after it).
//
// The file is named by a URL, absolute or relative to the folder holding the stack (a relative URL
// is a percent-escaped path, "typed.txt" or "notes/a%20b.txt"). A run makes a relative URL
// absolute, without an undo step. Missing and unreadable files, missing folders and read-only text
// views lead to alerts; the missing-file alerts' first button lets the user find the file with the
// open panel (a chosen file starts the run again). A run ends in exactly one finish.
//
// Reading: a file of more than 16 MB, a file whose bytes are no text (NUL bytes outside UTF-16),
// and a symbolic link that leads nowhere or in a loop count as unreadable (logged).
//
// Stored keys after the base's: "targetObjectUID", "relativeFileURL" or "fileURL",
// "operationAsString" ("read"/"write"), "modeAsString" ("append"/"replace"). No exchange element,
// no web form. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

class KXAlert;
class KXURL;
class KXUID;
namespace plat {
class AttributedString;
class MutableAttributedString;
}

class KXReadWriteTextActionTargetObjectAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXReadWriteTextActionFileURLAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXReadWriteTextActionModeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXReadWriteTextActionOperationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXReadWriteTextActionAttributes : public virtual KXReadWriteTextActionTargetObjectAttribute,
                                        public virtual KXReadWriteTextActionFileURLAttribute,
                                        public virtual KXReadWriteTextActionModeAttribute,
                                        public virtual KXReadWriteTextActionOperationAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXReadWriteTextAction : public KXNBAAction, public KXReadWriteTextActionAttributes {
    QUOR_OBJECT(KXReadWriteTextAction, KXNBAAction)
public:
    enum Mode : int32_t { Append = 0, Replace = 1 };
    enum Operation : int32_t { Read = 0, Write = 1 };
    // The largest file read (16 MB).
    static constexpr size_t MaximumFileSize = size_t(16) << 20;

    KXReadWriteTextAction() = default;

    // MARK: Attributes (undoable without names, announced; nothing when unchanged)
    KXUID* targetObjectUID() const { return targetObjectUID_.get(); }
    void setTargetObjectUID(KXUID* uid);
    KXURL* fileURL() const { return fileURL_.get(); }
    bool isFileURLRelativeToStack() const { return relativeToStack_; }
    void setFileURLRelativeToStack(KXURL* url, bool relative);
    int32_t mode() const { return mode_; }
    void setMode(int32_t mode);
    int32_t operation() const { return operation_; }
    void setOperation(int32_t operation);

    // The file's absolute path: the stored path, or the relative path resolved against the folder
    // of the stack's file; empty without a URL or, for a relative URL, a stack never saved.
    std::string absoluteFilePath();
    // For an absolute URL its path; for a relative one the path as the user sees it.
    std::string filePath() const;
    std::string operationAsString() const { return operation_ == Read ? "read" : "write"; }
    std::string modeAsString() const { return mode_ == Replace ? "replace" : "append"; }

    bool isValid() const override;
    bool isAbleToStartInInvalidState() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;

    // MARK: Answers of alerts and panels (the codes the context hands on)
    void alertDidEnd(int returnCode, KXActionExecutionContext* context);
    void lockedFileAlertDidEnd(int returnCode, KXActionExecutionContext* context);
    // OK (1) with a chosen file stores it (absolute, no undo step) and runs again.
    void panelDidEnd(int returnCode, const std::string& chosenPath, KXActionExecutionContext* context);
    void askUserToLocateTheFileInContext(KXActionExecutionContext* context);
    void askUserToSaveAsInContext(KXActionExecutionContext* context);
    // The text held while the locked-file alert waits (null otherwise).
    plat::MutableAttributedString* textToWrite() const { return textToWrite_.get(); }

    // The alerts (texts of the "Alerts" table; the file's name fills the informative texts).
    plat::Ref<KXAlert> missingObjectAlert() const;
    plat::Ref<KXAlert> textViewIsReadOnlyAlert() const;
    plat::Ref<KXAlert> fileIsNotReadableAlert() const;
    plat::Ref<KXAlert> cannotReadFromFileAlert() const;
    plat::Ref<KXAlert> cannotWriteToFileAlert() const;
    plat::Ref<KXAlert> fileNotFoundAlert() const;
    plat::Ref<KXAlert> fileForWritingNotFoundAlert() const;
    plat::Ref<KXAlert> fileLockedAlert() const;

    // The file's text: rich text (and an "rtfd" folder's "TXT.rtf") by itself, plain text in
    // `plainAttributes`; null when it cannot be read as text. `wasPlain` tells which.
    static plat::Ref<plat::AttributedString> readAttributedStringFromPath(
        const std::string& path, const plat::Dictionary& plainAttributes, bool* wasPlain = nullptr);
    // Writes the text in the extension's format, atomically; then the file's permissions become
    // `mode` when one is given. Answers whether it was written.
    static bool writeAttributedStringToPath(
        const plat::AttributedString& text, const std::string& path, std::optional<mode_t> mode);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Dropped (null) when the target is merged into the image.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

protected:
    ~KXReadWriteTextAction() override = default;

private:
    friend struct KXReadWriteTextActionStoring;
    void write(KXActionExecutionContext* context, plat::Object* target);
    void read(KXActionExecutionContext* context, plat::Object* target);
    // Stores an absolute URL without an undo step.
    void storeAbsolutePathWithoutUndo(const std::string& path);
    void show(KXAlert* alert, KXActionExecutionContext* context, bool withContext);
    void notifyUndoOrRedoChange(uint32_t change, const plat::Protocol& attribute);
    void registerUndo(const plat::Protocol& attribute, std::function<void()> undo);
    std::string fileName() const;
    std::string relativeStrictPath() const;

    plat::Ref<KXUID> targetObjectUID_;
    plat::Ref<KXURL> fileURL_;
    int32_t mode_ = Append;
    int32_t operation_ = Write;
    plat::Ref<plat::MutableAttributedString> textToWrite_;
    bool relativeToStack_ = false;
};
