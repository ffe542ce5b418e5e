/*
 * Represents files, folders and symbolic links as a tree of wrappers that is read from disk,
 * changed in memory and written back. Unless ReadingImmediate is given, a folder's entries and a
 * file's bytes stay on disk, and `disk_` records where they were and how they looked. Folder
 * entries found one by one wait in `lookedUp_` until readChildren lists the folder and moves them
 * into `children_`. writeToPath lists every unread folder first, then lets writeItem create the
 * tree, in place or in a scratch folder that is swapped in.
 */
#include "platform/foundation/FileWrapper.h"

#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

QUOR_DEFINE_CLASS(FileWrapper, "NSFileWrapper")

namespace {

// Bounds the recursion of readItem and readChildren. The item first read has depth 0, and an
// unread folder remembers its depth in `readDepth_`, so the limit also holds when it is listed
// later.
constexpr int kMaximumDepth = 256;

// A double holds present-day Unix seconds to about a quarter of a microsecond. Change checks
// therefore compare the raw seconds and nanoseconds in `disk_`, not this date.
Date dateOf(const struct timespec& ts) { return Date::fromUnix(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9); }

// The moment as a time_t and nanoseconds; false for a date that time_t cannot hold (NaN, or
// billions of years away), whose conversion would be undefined.
bool timespecOf(const Date& date, struct timespec& ts)
{
    double seconds1970 = date.toUnix();
    // floor keeps the nanoseconds from going negative for moments before 1970: -0.25 becomes
    // second -1 plus 750000000 ns.
    double seconds = std::floor(seconds1970);
    // Written as a negation because each comparison with NaN is false, so NaN is refused here as
    // well.
    if (!(std::fabs(seconds) < 0x1p62)) return false;
    ts = {};
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long(std::lround((seconds1970 - seconds) * 1e9));
    // Rounding can fill up the second: a fraction of 0.9999999999 gives 1000000000 ns, which is
    // out of range and is carried into tv_sec.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return true;
}

bool readLink(const std::string& path, std::string& out)
{
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlink cuts a long target without saying so, and a full buffer may be such a cut. Only
        // a result shorter than the buffer is accepted: a 256-byte target fills the first buffer
        // and is read again with 512.
        if (size_t(n) < buffer.size()) {
            out.assign(buffer.data(), size_t(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The number goes before the extension: with "Card.kxcard" taken it tries "Card 2.kxcard", then
// "Card 3.kxcard". A name without an extension gets it at the end, as in ".profile 2".
std::string uniqueName(const std::string& preferred, const std::map<std::string, Ref<FileWrapper>>& taken)
{
    if (!taken.count(preferred)) return preferred;
    std::string extension = filepath::extension(preferred);
    std::string stem = filepath::deletingExtension(preferred);
    if (!extension.empty()) extension.insert(0, ".");
    for (int n = 2;; ++n) {
        std::string candidate = stem + " " + std::to_string(n) + extension;
        if (!taken.count(candidate)) return candidate;
    }
}

} // namespace

FileWrapper::~FileWrapper() = default;

// A child name must be exactly one path component, because it is joined to folder paths and passed
// to calls relative to a folder descriptor. An embedded NUL is refused since c_str() would end the
// name there and address another item.
bool FileWrapper::isValidChildName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

Ref<FileWrapper> FileWrapper::directoryWithFileWrappers(
    const std::map<std::string, Ref<FileWrapper>>& children, Error* error)
{
    auto wrapper = make<FileWrapper>();
    wrapper->kind_ = Kind::Directory;
    for (const auto& [name, child] : children) {
        if (!isValidChildName(name) || !child) {
            setError(error,
                Error(CocoaErrorDomain, FileWriteUnknownError, "\"" + name + "\" cannot name an item inside a folder"));
            log("FileWrapper: refused the child name \"" + name + "\" (not a plain file name)");
            return nullptr;
        }
        // The map key becomes the child's current name in each case, but its preferred name only
        // when it had none. These names are set on the caller's own wrappers, and those visited
        // before a refusal keep them.
        if (child->preferredFilename_.empty()) child->preferredFilename_ = name;
        child->filename_ = name;
        wrapper->children_.emplace(name, child);
    }
    return wrapper;
}

Ref<FileWrapper> FileWrapper::regularFileWithContents(Data contents)
{
    auto wrapper = make<FileWrapper>();
    wrapper->kind_ = Kind::RegularFile;
    wrapper->contents_ = std::move(contents);
    return wrapper;
}

Ref<FileWrapper> FileWrapper::symbolicLinkWithDestination(std::string destination)
{
    auto wrapper = make<FileWrapper>();
    wrapper->kind_ = Kind::SymbolicLink;
    wrapper->destination_ = std::move(destination);
    return wrapper;
}

// Works on the item itself, so a link yields a link wrapper and not its target. Sockets, devices
// and pipes are refused before anything is opened; opening a pipe for reading could block until
// someone writes to it.
Ref<FileWrapper> FileWrapper::readFromPath(const std::string& path, unsigned options, Error* error)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) {
        int err = errno;
        int64_t code = err == ENOENT ? FileNoSuchFileError : FileReadUnknownError;
        setError(error, fileOperationError(code, err, path, "read"));
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        setError(error,
            Error(CocoaErrorDomain, FileReadUnknownError, path + " is neither a file, a folder nor a symbolic link"));
        return nullptr;
    }
    return readItem(path, filepath::lastComponent(path), options, 0, error);
}

Ref<FileWrapper> FileWrapper::readItem(
    const std::string& path, const std::string& name, unsigned options, int depth, Error* error)
{
    // 256 levels below the first item are still read; the 257th is refused.
    if (depth > kMaximumDepth) {
        setError(error, Error(CocoaErrorDomain, FileReadUnknownError, path + " is nested too deeply"));
        return nullptr;
    }
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) {
        setError(error, fileOperationError(FileReadUnknownError, errno, path, "read"));
        return nullptr;
    }
    auto wrapper = make<FileWrapper>();
    wrapper->preferredFilename_ = name;
    wrapper->filename_ = name;
    // The set-user-ID, set-group-ID and sticky bits are recorded too, but applyAttributes masks
    // them off when writing.
    wrapper->attributes_.set(FilePosixPermissions, Value(int64_t(st.st_mode & 07777)));
    wrapper->attributes_.set(FileModificationDate, Value(dateOf(st.st_mtim)));

    if (S_ISLNK(st.st_mode)) {
        wrapper->kind_ = Kind::SymbolicLink;
        // A link's target is read at once, even in a lazy reading, so a link needs no disk record.
        if (!readLink(path, wrapper->destination_)) {
            setError(error, fileOperationError(FileReadUnknownError, errno, path, "read"));
            return nullptr;
        }
        return wrapper;
    }
    // Files and folders remember where they were read and what they were then: their bytes
    // and entries are read later, and checked against this.
    wrapper->disk_ = DiskRecord { path, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
        st.st_mtim.tv_sec, st.st_mtim.tv_nsec };
    if (S_ISREG(st.st_mode)) {
        wrapper->kind_ = Kind::RegularFile;
        wrapper->attributes_.set(FileSize, Value(int64_t(st.st_size)));
        // Without this option `contents_` stays unset. That is how regularFileContents,
        // contentsFilePath and writeItem know that the bytes are still at the recorded path.
        if (options & ReadingImmediate) {
            ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            std::vector<uint8_t> bytes;
            if (!fd || !readToEnd(fd.fd, bytes)) {
                setError(error, fileOperationError(FileReadUnknownError, errno, path, "read"));
                return nullptr;
            }
            wrapper->contents_ = Data(std::move(bytes));
        }
        return wrapper;
    }
    if (!S_ISDIR(st.st_mode)) return nullptr; // the caller left it out already

    wrapper->kind_ = Kind::Directory;
    wrapper->readOptions_ = options;
    wrapper->readDepth_ = depth;
    if (!(options & ReadingImmediate)) {
        // Listed when its children are first needed: opening a package stats only its top.
        wrapper->childrenUnread_ = true;
        return wrapper;
    }
    if (!wrapper->readChildren(options, depth, error)) return nullptr;
    return wrapper;
}

// Fills `children_` from the folder on disk. An immediate reading fails as a whole at the first
// child that cannot be read; a lazy one logs the child and goes on, and fails only when the folder
// itself cannot be opened. It is const because it completes what the wrapper already stands for,
// so the members it fills are mutable.
bool FileWrapper::readChildren(unsigned options, int depth, Error* error) const
{
    const std::string& path = disk_->path;
    const bool lazy = !(options & ReadingImmediate);
    // O_NOFOLLOW: a folder that became a link meanwhile is not listed through the link.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, fileOperationError(FileReadUnknownError, errno, path, "read"));
        return false;
    }
    struct stat st { };
    // Compared on the open descriptor, so the check concerns the very folder that is listed below.
    if (lazy && ::fstat(fd, &st) == 0 && (uint64_t(st.st_dev) != disk_->device || uint64_t(st.st_ino) != disk_->inode))
        log("FileWrapper: " + path + " was replaced on disk after it was read; listing what is there now");
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        setError(error, fileOperationError(FileReadUnknownError, err, path, "read"));
        return false;
    }
    // The names are collected and the folder is closed before any child is read, so a deep tree
    // does not hold one descriptor open per level.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(std::move(child));
    }
    ::closedir(dir);
    for (const std::string& childName : names) {
        std::string childPath = path + "/" + childName;
        struct stat cst { };
        if (::lstat(childPath.c_str(), &cst) != 0) continue; // went away meanwhile
        if (!S_ISDIR(cst.st_mode) && !S_ISREG(cst.st_mode) && !S_ISLNK(cst.st_mode)) {
            log("FileWrapper: left out " + childPath + " (neither a file, a folder nor a symbolic link)");
            continue;
        }
        if (auto known = lookedUp_.find(childName); known != lookedUp_.end()) {
            // Handed out before the listing: the same wrapper stays the child.
            children_.emplace(childName, known->second);
            continue;
        }
        Error childError;
        // In a lazy listing a child's failure goes to `childError`, which keeps one bad entry from
        // filling in the caller's error for a listing that succeeds.
        Ref<FileWrapper> child = readItem(childPath, childName, options, depth + 1, lazy ? &childError : error);
        if (!child) {
            if (!lazy) return false;
            // Nobody is left to tell: the rest of the folder is still worth having.
            log("FileWrapper: left out " + childPath + ": " + childError.description());
            continue;
        }
        children_.emplace(childName, std::move(child));
    }
    // Entries handed out before the listing stay children even when they went away meanwhile,
    // as those of a listed folder do.
    children_.merge(lookedUp_);
    // merge moves only the names that `children_` lacks. The entries the loop has already added
    // remain in `lookedUp_` and are dropped here, so that each child is held in one map.
    lookedUp_.clear();
    return true;
}

void FileWrapper::readChildrenIfNeeded() const
{
    if (!childrenUnread_) return;
    // Cleared before listing, so a failed listing is not tried again on each access.
    // `childrenLost_` then tells such a folder from one that is really empty.
    childrenUnread_ = false;
    Error error;
    if (!readChildren(readOptions_, readDepth_, &error)) {
        // Children handed out by name before the failure are dropped as well; the folder counts as
        // having none.
        children_.clear();
        lookedUp_.clear();
        childrenLost_ = true;
        log("FileWrapper: the entries of " + disk_->path + " cannot be listed: " + error.description());
    }
}

bool FileWrapper::childrenCouldNotBeListed() const
{
    // The listing has to be tried first: until then `childrenLost_` is false whatever the state of
    // the disk.
    readChildrenIfNeeded();
    return childrenLost_;
}

// Lists every folder of the tree but loads no file contents. A folder whose listing failed makes
// it answer false, so that writeToPath does not store it as an empty one.
bool FileWrapper::readAllChildren(Error* error) const
{
    if (!isDirectory()) return true;
    readChildrenIfNeeded();
    if (childrenLost_) {
        setError(error,
            Error(CocoaErrorDomain, FileReadUnknownError,
                disk_->path + " cannot be read: its entries could not be listed"));
        return false;
    }
    for (const auto& [name, child] : children_)
        if (!child->readAllChildren(error)) return false;
    return true;
}

// The reference is to the wrapper's own map, so children added or removed later show through it.
const std::map<std::string, Ref<FileWrapper>>& FileWrapper::fileWrappers() const
{
    readChildrenIfNeeded();
    return children_;
}

FileWrapper* FileWrapper::fileWrapperNamed(const std::string& name) const
{
    if (childrenUnread_ && disk_) {
        // One entry of a folder not listed yet: only that entry is looked at.
        if (!isValidChildName(name)) return nullptr;
        // The same name gives the same wrapper each time, before and after the listing, so changes
        // made to a child through this pointer are not lost.
        if (auto known = lookedUp_.find(name); known != lookedUp_.end()) return known->second.get();
        const std::string childPath = disk_->path + "/" + name;
        struct stat st { };
        if (::lstat(childPath.c_str(), &st) != 0) return nullptr;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return nullptr;
        Error error;
        // Read with the folder's own options and one level deeper, just as the full listing would
        // read it.
        Ref<FileWrapper> child = readItem(childPath, name, readOptions_, readDepth_ + 1, &error);
        if (!child) {
            log("FileWrapper: left out " + childPath + ": " + error.description());
            return nullptr;
        }
        // The pointer is taken before the reference moves into `lookedUp_`. That map, and
        // `children_` after the listing, owns the child; the caller gets a plain pointer.
        FileWrapper* found = child.get();
        lookedUp_.emplace(name, std::move(child));
        return found;
    }
    readChildrenIfNeeded();
    auto found = children_.find(name);
    return found == children_.end() ? nullptr : found->second.get();
}

// Answers the key the child was stored under, or an empty string when it was refused. The key
// comes from the preferred name, which must be set beforehand, and may differ from it: a second
// "a.txt" becomes "a 2.txt". The preferred name itself is left as it was.
std::string FileWrapper::addFileWrapper(const Ref<FileWrapper>& child)
{
    if (!isDirectory() || !child) {
        log("FileWrapper: a child can be added only to a folder");
        return {};
    }
    // uniqueName can avoid only the names it sees in `children_`, so the entries on disk have to
    // be in it first.
    readChildrenIfNeeded();
    if (!isValidChildName(child->preferredFilename_)) {
        log("FileWrapper: refused the child name \"" + child->preferredFilename_ + "\" (not a plain file name)");
        return {};
    }
    std::string key = uniqueName(child->preferredFilename_, children_);
    child->filename_ = key;
    children_.emplace(key, child);
    return key;
}

std::string FileWrapper::addRegularFileWithContents(Data contents, const std::string& preferredFilename)
{
    auto file = regularFileWithContents(std::move(contents));
    // Set first, because addFileWrapper derives the key from the preferred name and refuses an
    // empty one.
    file->setPreferredFilename(preferredFilename);
    return addFileWrapper(file);
}

void FileWrapper::removeFileWrapper(const FileWrapper* child)
{
    // Listing first moves the looked-up entries into `children_`, so the key found next belongs to
    // the map it is erased from. Without it, a later listing would bring the removed entry back
    // from disk.
    readChildrenIfNeeded();
    std::string key = keyForFileWrapper(child);
    // An empty key means that `child` is not in this folder, since no child can have an empty
    // name. The item on disk is not touched.
    if (!key.empty()) children_.erase(key);
}

// Finds the child by identity: another wrapper with the same name or the same contents does not
// count.
std::string FileWrapper::keyForFileWrapper(const FileWrapper* child) const
{
    // An unread folder needs no listing here: only the entries looked up one by one can have
    // been handed out.
    for (const auto& [name, wrapper] : childrenUnread_ ? lookedUp_ : children_)
        if (wrapper.get() == child) return name;
    return {};
}

// Gives a path only while the bytes are still solely on disk. Once regularFileContents has loaded
// them, or when the wrapper was made from memory, the answer is empty and the contents must be
// asked for.
std::string FileWrapper::contentsFilePath() const
{
    if (!isRegularFile() || contents_ || !disk_) return {};
    return disk_->path;
}

// Makes the wrapper stand for the bytes of the file at `path` without copying them. The file has
// to stay there until the contents are asked for or the tree is written.
bool FileWrapper::setContentsFile(const std::string& path, Error* error)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // `st` starts zeroed, so mode 0 means that stat itself failed and errno holds the reason.
        // For an existing item of another kind stat succeeded and errno says nothing, so EINVAL is
        // reported.
        int err = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : EINVAL;
        setError(error, fileOperationError(FileReadUnknownError, err, path, "read"));
        return false;
    }
    kind_ = Kind::RegularFile;
    // Bytes held in memory would win over the disk record in regularFileContents and writeItem, so
    // they are dropped.
    contents_.reset();
    disk_ = DiskRecord { path, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), st.st_mtim.tv_sec,
        st.st_mtim.tv_nsec };
    attributes_.set(FileSize, Value(int64_t(st.st_size)));
    return true;
}

// Loads the bytes on first use and keeps them for later calls. A read that fails is logged and
// gives empty data, which is not kept, so the next call tries the disk again.
Data FileWrapper::regularFileContents() const
{
    if (!isRegularFile()) return {};
    if (contents_) return *contents_;
    if (!disk_) return {};
    ScopedFd fd(::open(disk_->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st { };
    std::vector<uint8_t> bytes;
    if (!fd || ::fstat(fd.fd, &st) != 0 || !readToEnd(fd.fd, bytes)) {
        log("FileWrapper: " + disk_->path + " cannot be read: " + std::strerror(errno));
        return {};
    }
    // A file that changed is only logged. The bytes just read are used, and `disk_` keeps the old
    // record, so matchesContentsOfPath still compares against the state first seen.
    if (uint64_t(st.st_ino) != disk_->inode || uint64_t(st.st_size) != disk_->size
        || st.st_mtim.tv_sec != disk_->mtimeSeconds || st.st_mtim.tv_nsec != disk_->mtimeNanoseconds)
        log("FileWrapper: " + disk_->path + " changed on disk after its folder was read; using what is there now");
    contents_ = Data(std::move(bytes));
    return *contents_;
}

bool FileWrapper::applyAttributes(int parentFd, const std::string& name, Error* error, const std::string& where) const
{
    // Mode bits beyond the permissions (set-user-ID and the like) are never taken from a
    // stored document.
    if (const Value* mode = attributes_.find(FilePosixPermissions); mode && mode->isNumber() && !isSymbolicLink()) {
        if (::fchmodat(parentFd, name.c_str(), mode_t(mode->asInt() & 0777), 0) != 0) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "given its permissions"));
            return false;
        }
    }
    // A date no file can carry leaves the file with the time it was written.
    struct timespec times[2];
    // timespecOf fills `times[1]`, the modification time, as part of the condition. The access
    // time is left alone through UTIME_OMIT.
    if (const Value* date = attributes_.find(FileModificationDate);
        date && date->isDate() && timespecOf(date->asDate(), times[1])) {
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        // AT_SYMLINK_NOFOLLOW dates a link itself and not the file it points at.
        if (::utimensat(parentFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "given its modification date"));
            return false;
        }
    }
    return true;
}

// Creates this item under `name` in the folder open as `parentFd` and calls itself for children.
// Everything is made relative to that descriptor; `where` is the path for error messages only. The
// first failure ends the whole writing and leaves what was made so far to writeToPath.
bool FileWrapper::writeItem(int parentFd, const std::string& name, Error* error, const std::string& where)
{
    if (!isValidChildName(name)) {
        setError(error,
            Error(CocoaErrorDomain, FileWriteUnknownError,
                "\"" + name + "\" cannot name an item inside " + filepath::parentOrCurrent(where)));
        log("FileWrapper: refused to write \"" + name + "\" (not a plain file name)");
        return false;
    }
    switch (kind_) {
    case Kind::RegularFile: {
        // O_EXCL and O_NOFOLLOW: the file is new, made inside a folder this writer made or
        // emptied, so nothing on disk can redirect the bytes.
        ScopedFd out(::openat(parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "written"));
            return false;
        }
        bool ok;
        // Bytes in memory take precedence over the file they came from. A wrapper with neither
        // goes through regularFileContents.
        if (contents_ || !disk_) {
            // A subclass keeps its bytes its own way (a media item's, say): ask it.
            Data bytes = contents_ ? *contents_ : regularFileContents();
            ok = writeAll(out.fd, bytes.bytes(), bytes.size());
        } else {
            // Never asked for: copy from where it was read without keeping the bytes.
            ScopedFd in(::open(disk_->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!in) {
                setError(error, fileOperationError(FileReadUnknownError, errno, disk_->path, "read"));
                return false;
            }
            ok = true;
            uint8_t buffer[65536];
            for (;;) {
                ssize_t n = ::read(in.fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0) break;
                if (!writeAll(out.fd, buffer, size_t(n))) {
                    ok = false;
                    break;
                }
            }
        }
        // fsync reports write errors that the system had put off, so the file counts as written
        // only after it succeeds.
        if (!ok || ::fsync(out.fd) != 0) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "written"));
            return false;
        }
        return applyAttributes(parentFd, name, error, where);
    }
    case Kind::SymbolicLink:
        // The target is stored as the text it is; it need not exist.
        if (::symlinkat(destination_.c_str(), parentFd, name.c_str()) != 0) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "written"));
            return false;
        }
        return applyAttributes(parentFd, name, error, where);
    case Kind::Directory: {
        // mkdirat fails when the name exists, so the children go into a new, empty folder. The
        // stored permissions wait until the end, as they might forbid adding entries.
        if (::mkdirat(parentFd, name.c_str(), 0777) != 0) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "made"));
            return false;
        }
        ScopedFd dir(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, where, "opened"));
            return false;
        }
        readChildrenIfNeeded(); // normally done by writeToPath before anything was written
        // Children are written under their map keys, which are unique in the folder, and not under
        // their preferred names.
        for (const auto& [childName, child] : children_)
            if (!child->writeItem(dir.fd, childName, error, where + "/" + childName)) return false;
        // Last, so that a read-only folder still receives its children and the writing of the
        // children does not change its date.
        return applyAttributes(parentFd, name, error, where);
    }
    }
    return false;
}

// Makes each wrapper's current name agree with the key it is stored under, through the whole tree.
// It lists nothing itself: writeToPath calls it after readAllChildren has filled the maps.
void FileWrapper::updateNames()
{
    for (auto& [name, child] : children_) {
        child->filename_ = name;
        child->updateNames();
    }
}

bool FileWrapper::writeToPath(const std::string& path, unsigned options, Error* error)
{
    std::string name = filepath::lastComponent(path);
    std::string parent = filepath::parentOrCurrent(path);
    // The last component is the name to create, so "/" (no name), "." and ".." are refused before
    // the disk is touched.
    if (path.empty() || !isValidChildName(name)) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "\"" + path + "\" cannot be written to"));
        return false;
    }
    // Unread folders are listed before anything on disk changes: writing in place (or over the
    // place they were read from) must not find them gone and store them empty.
    if (!readAllChildren(error)) return false;
    ScopedFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) {
        setError(error, fileOperationError(FileWriteUnknownError, errno, parent, "opened"));
        return false;
    }

    bool ok;
    if (!(options & WritingAtomic)) {
        Error removal;
        if (!filepath::removeTreeAt(parentFd.fd, name, path, filepath::TreeRemoval::Forced, &removal)) {
            // removeTreeAt reports in the POSIX domain, so its code is an errno value and can
            // serve as the underlying error here.
            setError(error, fileOperationError(FileWriteUnknownError, int(removal.code), path, "replaced"));
            return false;
        }
        ok = writeItem(parentFd.fd, name, error, path);
    } else {
        // Built in a private folder beside the destination (same file system), then swapped in.
        std::string scratch = parent + "/." + name.substr(0, 64) + ".writing-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so it needs a writable buffer with its
        // own NUL.
        std::vector<char> templ(scratch.begin(), scratch.end());
        templ.push_back('\0');
        if (!::mkdtemp(templ.data())) {
            setError(error, fileOperationError(FileWriteUnknownError, errno, path, "written"));
            return false;
        }
        std::string scratchName = filepath::lastComponent(templ.data());
        ScopedFd scratchFd(::openat(parentFd.fd, scratchName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The item gets its final name already inside the scratch folder, so that putting it in
        // place is only a move between folders. Meanwhile the old item stays where it is, and
        // files of this tree not yet loaded can still be copied out of it.
        ok = scratchFd && writeItem(scratchFd.fd, name, error, path);
        if (ok) {
            struct stat st { };
            bool present = ::fstatat(parentFd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            int rc;
            if (!present) {
                rc = ::renameat(scratchFd.fd, name.c_str(), parentFd.fd, name.c_str());
            } else {
                // The exchange swaps both items in one step, so the path holds the old item or the
                // new one throughout, and the old one lands in the scratch folder. It also works
                // between a file and a folder, which a plain rename refuses.
                rc = ::renameat2(scratchFd.fd, name.c_str(), parentFd.fd, name.c_str(), RENAME_EXCHANGE);
                if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                    // A file system without exchange: files and links replace atomically; a
                    // folder is moved aside first.
                    if (!S_ISDIR(st.st_mode) && !isDirectory()) {
                        rc = ::renameat(scratchFd.fd, name.c_str(), parentFd.fd, name.c_str());
                    } else {
                        // A rename cannot replace a folder that has entries, nor a file by a
                        // folder. The old item therefore moves into the scratch folder, under
                        // another name because the new item still has its own there.
                        rc = ::renameat(parentFd.fd, name.c_str(), scratchFd.fd, ".old");
                        if (rc == 0) rc = ::renameat(scratchFd.fd, name.c_str(), parentFd.fd, name.c_str());
                    }
                }
            }
            if (rc != 0) {
                setError(error, fileOperationError(FileWriteUnknownError, errno, path, "put in place"));
                ok = false;
            } else {
                ::fsync(parentFd.fd);
            }
        }
        // The scratch folder now holds the old item (or the failed new one). What cannot be removed
        // stays behind as a hidden folder; the write itself has succeeded or failed already.
        (void)filepath::removeTreeAt(
            parentFd.fd, scratchName, parent + "/" + scratchName, filepath::TreeRemoval::Forced);
    }
    if (ok) {
        // The wrapper takes the new name only after success; a failed write leaves the names in
        // the tree as they were.
        filename_ = name;
        if (options & WritingWithNameUpdating) updateNames();
    }
    return ok;
}

// Tells whether the item at `path` still has this wrapper's kind and contents. Permissions are not
// compared, and a difference or a failed read both answer false.
bool FileWrapper::matchesContentsOfPath(const std::string& path) const
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) return false;
    switch (kind_) {
    case Kind::SymbolicLink: {
        std::string destination;
        return S_ISLNK(st.st_mode) && readLink(path, destination) && destination == destination_;
    }
    case Kind::RegularFile: {
        if (!S_ISREG(st.st_mode)) return false;
        // With a disk record no bytes are read: the same device, inode, size and modification time
        // count as unchanged. A copy elsewhere does not match even if its bytes are equal, since
        // its inode differs.
        if (disk_)
            return uint64_t(st.st_dev) == disk_->device && uint64_t(st.st_ino) == disk_->inode
                && uint64_t(st.st_size) == disk_->size && st.st_mtim.tv_sec == disk_->mtimeSeconds
                && st.st_mtim.tv_nsec == disk_->mtimeNanoseconds;
        ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        std::vector<uint8_t> bytes;
        if (!fd || !readToEnd(fd.fd, bytes)) return false;
        Data mine = contents_ ? *contents_ : regularFileContents();
        // Sizes are compared first, which bounds memcmp. Two empty files match without calling it,
        // as their data pointers may be null.
        return bytes.size() == mine.size()
            && (bytes.empty() || std::memcmp(bytes.data(), mine.bytes(), bytes.size()) == 0);
    }
    case Kind::Directory: {
        if (!S_ISDIR(st.st_mode)) return false;
        // Still unread: entries added, removed or renamed since it was recorded change its date.
        if (childrenUnread_ && disk_ && uint64_t(st.st_dev) == disk_->device && uint64_t(st.st_ino) == disk_->inode
            && (st.st_mtim.tv_sec != disk_->mtimeSeconds || st.st_mtim.tv_nsec != disk_->mtimeNanoseconds))
            return false;
        // The date was checked first because listing now would take in the present entries, and an
        // added or removed one would then seem to have belonged to the folder from the start.
        readChildrenIfNeeded();
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return false;
        size_t count = 0;
        bool same = true;
        while (dirent* entry = ::readdir(dir)) {
            std::string child = entry->d_name;
            if (child == "." || child == "..") continue;
            ++count;
            // Names on disk must be known, and the counts must agree, for both sets to be equal:
            // disk {a, b} against children {a, b, c} passes here but fails below with 2 against 3.
            // A pipe or socket in the folder is counted too, and since listings leave it out, the
            // folder does not match.
            if (!children_.count(child)) same = false;
        }
        ::closedir(dir);
        if (!same || count != children_.size()) return false;
        // Names are settled by now, so only the children's kinds and contents remain; the first
        // that differs ends the comparison.
        for (const auto& [name, child] : children_)
            if (!child->matchesContentsOfPath(path + "/" + name)) return false;
        return true;
    }
    }
    return false;
}

} // namespace plat
