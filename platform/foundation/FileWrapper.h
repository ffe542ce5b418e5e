// File wrappers: a file, a folder or a symbolic link held in memory, read from and written to
// disk. Documents are packages (folders) read and written through them.
//
// Reading: without `ReadingImmediate` nothing is read ahead of need, so opening a large package
// stats only its top. A folder remembers its path, file identity and modification time and lists
// and stats its entries (one level: subfolders stay unread in turn) when its children are first
// looked at or changed (`fileWrappers`, `addFileWrapper`, `addRegularFileWithContents`,
// `removeFileWrapper`, `matchesContentsOfPath`, `writeToPath`). `fileWrapperNamed` on a folder
// not listed yet looks at that one entry only (a package's own file is found without listing a
// folder of thousands); the listing made later hands out the same wrapper for it. The bytes of regular
// files are read when first asked for (`regularFileContents`). A lazily read file remembers its
// size, modification time and file identity; if the file changed on disk before its bytes were
// asked for, the new bytes are read and the change is logged. Likewise a folder whose entries
// changed on disk between its reading and their first use shows the entries found at that first
// use (a replaced folder is logged); so `matchesContentsOfPath` compares against the disk as it
// was when each folder was first listed, and a folder whose own entries changed since it was
// recorded no longer matches. A folder that can no longer be listed at that point is logged and
// shows no children, and writing it fails rather than storing it empty. With `ReadingImmediate`
// the whole tree, bytes included, is read at once and any failure fails the reading.
//
// Writing never follows a symbolic link that is already on disk and never leaves the folder
// being written: every child is made by name inside a folder the writer itself created, and a
// child name must be one plain file name ("../x", "/etc/x", "a/b", "." and ".." are refused
// when added and again when written). An atomic write builds the whole item beside its
// destination and then swaps it into place, so a failed write leaves the old item untouched.
//
// Not thread-safe: a wrapper belongs to the document (or thread) that uses it.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <map>
#include <optional>
#include <span>
#include <string>

namespace plat {

// File attribute keys (the values of `fileAttributes`).
inline constexpr const char* FilePosixPermissions = "NSFilePosixPermissions"; // integer, mode bits
inline constexpr const char* FileModificationDate = "NSFileModificationDate"; // date
inline constexpr const char* FileSize = "NSFileSize"; // integer, read only

class FileWrapper : public Object {
    QUOR_OBJECT(FileWrapper, Object)
public:
    enum class Kind { Directory, RegularFile, SymbolicLink };
    enum ReadingOptions : unsigned { ReadingImmediate = 1 };
    enum WritingOptions : unsigned { WritingAtomic = 1, WritingWithNameUpdating = 2 };

    // MARK: Making
    // A folder with the given children, keyed by name. Answers null (and fills the error) when
    // a name is not a plain file name.
    [[nodiscard]] static Ref<FileWrapper> directoryWithFileWrappers(
        const std::map<std::string, Ref<FileWrapper>>& children, Error* error = nullptr);
    static Ref<FileWrapper> regularFileWithContents(Data contents);
    static Ref<FileWrapper> symbolicLinkWithDestination(std::string destination);
    // Reads the item at `path` (a link is read as a link, never followed). Other kinds of
    // item (devices, sockets, pipes) inside a folder are left out and logged; at the top they
    // are an error. Answers null and fills the error on failure.
    [[nodiscard]] static Ref<FileWrapper> readFromPath(
        const std::string& path, unsigned options = 0, Error* error = nullptr);

    Kind kind() const { return kind_; }
    bool isDirectory() const { return kind_ == Kind::Directory; }
    bool isRegularFile() const { return kind_ == Kind::RegularFile; }
    bool isSymbolicLink() const { return kind_ == Kind::SymbolicLink; }

    // MARK: Names and attributes
    // The name the wrapper would like on disk; the name under which a parent keys it is made
    // from it when the wrapper is added.
    const std::string& preferredFilename() const { return preferredFilename_; }
    void setPreferredFilename(std::string name) { preferredFilename_ = std::move(name); }
    // The name the wrapper had on disk when last read or written.
    const std::string& filename() const { return filename_; }
    void setFilename(std::string name) { filename_ = std::move(name); }
    // FilePosixPermissions, FileModificationDate and (for regular files read from disk)
    // FileSize. Written back when present.
    const Dictionary& fileAttributes() const { return attributes_; }
    void setFileAttributes(Dictionary attributes) { attributes_ = std::move(attributes); }

    // MARK: Folders
    // The children by name (empty for files and links).
    const std::map<std::string, Ref<FileWrapper>>& fileWrappers() const;
    FileWrapper* fileWrapperNamed(const std::string& name) const;
    // Adds a child under its preferred file name, made unique among its siblings
    // ("Name 2.ext", "Name 3.ext", ...), and answers that name. A child without a preferred
    // name, or whose name is not a plain file name, is refused: logged, empty answer.
    std::string addFileWrapper(const Ref<FileWrapper>& child);
    std::string addRegularFileWithContents(Data contents, const std::string& preferredFilename);
    void removeFileWrapper(const FileWrapper* child);
    // The name under which the child is kept, or empty.
    std::string keyForFileWrapper(const FileWrapper* child) const;
    // Whether a folder read lazily could not be listed when its children were first needed (it
    // is listed now when it was not yet): its children are then missing rather than absent, and
    // whoever writes the folder elsewhere must fail as `writeToPath` does.
    bool childrenCouldNotBeListed() const;

    // MARK: Contents
    // The bytes of a regular file (read now when the wrapper was read lazily; empty when that
    // fails, which is logged). Empty for folders and links. Subclasses whose bytes live
    // elsewhere answer them their own way.
    virtual Data regularFileContents() const;
    // The file a regular file's bytes are still to come from: the path it was read from while
    // its bytes have not been asked for (or the file a subclass keeps them in), else empty. Lets
    // a writer copy large files through a small buffer instead of holding them.
    std::string contentsFilePath() const;
    // The destination of a link as stored (empty for other kinds).
    const std::string& symbolicLinkDestination() const { return destination_; }

    // MARK: Disk
    // Writes the wrapper at `path`. Children take the names they are kept under; with
    // WritingWithNameUpdating their `filename` is set to it afterwards. Lazily read files whose
    // bytes were never asked for are copied from where they were read; folders never listed are
    // listed from where they were read before anything is written, and a folder that cannot be
    // listed fails the write.
    [[nodiscard]] bool writeToPath(const std::string& path, unsigned options = WritingAtomic, Error* error = nullptr);
    // Whether the item at `path` still matches the wrapper: the same kind; for files read
    // from disk the same size, modification time and file identity (files made in memory
    // compare their bytes); for links the same destination; for folders the same names with
    // every child matching.
    bool matchesContentsOfPath(const std::string& path) const;

    // Whether `name` can name a child: one non-empty file name without "/", not "." or "..".
    static bool isValidChildName(const std::string& name);

    // MARK: Serialized form (FileWrapperSerialized.cpp, described in docs/pasteboard.md)
    // The whole tree as one block of bytes: kinds, names, permissions and modification dates,
    // file contents, link destinations. Folders read lazily are listed first and their files
    // read; nothing (with the error) when a folder cannot be listed.
    [[nodiscard]] std::optional<Data> serializedRepresentation(Error* error = nullptr) const;
    // The tree of a serialized form. Any bytes are safe to give: a form that is cut, malformed,
    // nested deeper than 256 folders or of an unknown version gives null with the error
    // (FileReadCorruptFileError).
    [[nodiscard]] static Ref<FileWrapper> createWithSerializedRepresentation(
        std::span<const uint8_t> bytes, Error* error = nullptr);

    FileWrapper() = default;

protected:
    // For subclasses that are folders or files from the start.
    explicit FileWrapper(Kind kind)
        : kind_(kind)
    {
    }
    ~FileWrapper() override;
    // Makes a regular file whose bytes are the file at `path`, read when asked for and copied
    // when written, as for a file read lazily. False (with the error) when it is no regular file.
    [[nodiscard]] bool setContentsFile(const std::string& path, Error* error = nullptr);

private:
    struct DiskRecord {
        std::string path;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
    };
    [[nodiscard]] static Ref<FileWrapper> readItem(
        const std::string& path, const std::string& name, unsigned options, int depth, Error* error);
    [[nodiscard]] bool writeItem(int parentFd, const std::string& name, Error* error, const std::string& where);
    [[nodiscard]] bool applyAttributes(
        int parentFd, const std::string& name, Error* error, const std::string& where) const;
    void updateNames();
    // Lists a lazily read folder the first time its children are needed.
    void readChildrenIfNeeded() const;
    // Lists every unread folder of the tree; false (with the error) when one cannot be listed.
    [[nodiscard]] bool readAllChildren(Error* error) const;
    [[nodiscard]] bool readChildren(unsigned options, int depth, Error* error) const;
    friend class FileWrapperSerialization;

    Kind kind_ = Kind::RegularFile;
    std::string preferredFilename_;
    std::string filename_;
    Dictionary attributes_;
    mutable std::map<std::string, Ref<FileWrapper>> children_;
    mutable std::optional<Data> contents_;
    std::string destination_;
    std::optional<DiskRecord> disk_;
    // A folder read lazily: its entries are not in `children_` yet.
    mutable bool childrenUnread_ = false;
    // Entries of an unread folder looked up one by one; the listing takes them over.
    mutable std::map<std::string, Ref<FileWrapper>> lookedUp_;
    // Its entries could not be listed when first needed; writing it would lose them.
    mutable bool childrenLost_ = false;
    unsigned readOptions_ = 0;
    int readDepth_ = 0;
};

} // namespace plat
