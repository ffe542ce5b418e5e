/*
 * Carries out file and folder work with POSIX calls, and trashing with GIO. The functions keep no
 * state between calls; a failing system call's errno goes through posixError into the caller's
 * optional error. Removing a folder and copying a file both open the containing folder first and
 * then name the item relative to that descriptor, so the steps stay in one folder even if its path
 * is renamed meanwhile. The access tests describe only the moment of the call, so an operation
 * that follows one can still fail.
 */
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kResourceForkAttribute = "user.com.apple.ResourceFork";

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    // -1 means that nothing is held. Code that closes the descriptor itself must put -1 here
    // first, or the destructor closes the number a second time, when it may already belong to
    // another file.
    int fd = -1;
    explicit Descriptor(int f)
        : fd(f)
    {
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
};

// Does nothing without an `error`. The message joins the action, the path and the system's text,
// as in: Cannot create the folder "/a/b": No such file or directory. The code comes as an argument
// because later calls may change errno.
void posixError(plat::Error* error, int code, const std::string& path, const std::string& what)
{
    if (!error) return;
    plat::Error e(plat::POSIXErrorDomain, code, what + " \"" + path + "\": " + std::strerror(code));
    e.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
    *error = std::move(e);
}

// Accepts a single path component. The names it passes are used relative to an open folder, where
// a "/" or ".." would lead to an item somewhere else.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Follows links, so a link to a folder counts as a folder. A path that cannot be examined counts
// as none.
bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Changes A to Z only, whatever the locale; bytes of UTF-8 letters outside ASCII pass through
// unchanged.
std::string lowercaseASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Copies what it can and reports nothing: an attribute that cannot be read or set is left out and
// the file copy still succeeds.
void copyUserAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    // The list is a run of names, each ended by a zero byte. The extra zero byte keeps strlen
    // inside the buffer.
    std::vector<char> names(size_t(size) + 1, 0);
    // The first call only asked for the size. If the list has grown since, this one fails and no
    // attributes are copied.
    size = ::flistxattr(from, names.data(), names.size() - 1);
    if (size <= 0) return;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        // The other namespaces, such as "security." and "system.", belong to the system and stay
        // behind.
        if (std::strncmp(name, "user.", 5) != 0) continue;
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        std::vector<char> value(static_cast<size_t>(length));
        length = ::fgetxattr(from, name, value.data(), value.size());
        if (length >= 0) ::fsetxattr(to, name, value.data(), size_t(length), 0);
    }
}

// Copies from the current position to the end of the file. On false, errno still holds the reason,
// which the caller must save before its next system call.
bool copyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the data: if 65536 bytes were read and 40000 written, the
        // next round writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Whether the folder's ".hidden" file lists the name (one name a line).
bool listedAsHidden(const std::string& folder, const std::string& name)
{
    // A missing or unreadable list needs no test of its own: the first getline fails and the
    // answer is false.
    std::ifstream hidden(folder + "/.hidden");
    std::string line;
    while (std::getline(hidden, line)) {
        // Lists saved with CRLF line ends keep a "\r" that would spoil the exact, case-sensitive
        // comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == name) return true;
    }
    return false;
}

} // namespace

// MARK: Folders

bool createDirectoryAtPathAttributesCreateIntermediate(
    const std::string& path, const plat::Dictionary* attributes, bool createIntermediate, plat::Error* error)
{
    mode_t mode = 0777;
    bool explicitMode = false;
    if (attributes)
        if (const plat::Value* permissions = attributes->find("NSFilePosixPermissions");
            permissions && permissions->isNumber()) {
            // Keeps the nine permission bits; set-user-ID, set-group-ID and sticky bits in the
            // attribute are dropped.
            mode = mode_t(permissions->asInt()) & 0777;
            explicitMode = true;
        }
    if (path.empty()) {
        posixError(error, ENOENT, path, "Cannot create the folder");
        return false;
    }
    if (!createIntermediate) {
        if (::mkdir(path.c_str(), mode) != 0) {
            posixError(error, errno, path, "Cannot create the folder");
            return false;
        }
        // mkdir takes the umask off the mode, so 0775 under a umask of 022 would end as 0755.
        // Permissions that were asked for are therefore set again; the default 0777 stays reduced.
        if (explicitMode) ::chmod(path.c_str(), mode);
        return true;
    }
    bool created = false;
    std::string current;
    size_t start = 0;
    // Walks the path one component at a time. "/a//b" gives "", "a", "", "b", so `current` becomes
    // "/", "/a" and then "/a/b"; the empty component in the middle is skipped. After the last
    // component `start` is one past the size, which ends the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (component.empty()) {
            // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
            // before a string (or assigned to one), so the letter goes in as a char.
            if (current.empty()) current = '/';
            continue;
        }
        if (!current.empty() && current.back() != '/') current += '/';
        current += component;
        // Existing folders are passed over and keep their permissions, even when `attributes`
        // gives others.
        if (isFolder(current)) continue;
        // A file in the place of a folder ends up here with EEXIST. Folders made earlier in the
        // walk are not taken back.
        if (::mkdir(current.c_str(), mode) != 0) {
            posixError(error, errno, current, "Cannot create the folder");
            return false;
        }
        if (explicitMode) ::chmod(current.c_str(), mode);
        created = true;
    }
    // False here comes without an error, as every folder was there before. Callers that must tell
    // this from a failure have to look at `error`.
    return created;
}

bool removeDirectoryAtPath(const std::string& given, plat::Error* error)
{
    // With a trailing slash the last component would not be the folder's name, and the system
    // would follow a link at that place.
    std::string path = plat::filepath::trimmingTrailingSlashes(given);
    std::string name = plat::filepath::lastComponent(path);
    // Refuses paths ending in "." or "..", and the root, which has no plain name.
    if (!isPlainName(name)) {
        posixError(error, EINVAL, given, "Cannot remove the folder");
        return false;
    }
    std::string folder = plat::filepath::parentOrCurrent(path);
    Descriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        posixError(error, errno, folder, "Cannot open the folder");
        return false;
    }
    // Only a folder: a missing one fails, and a link in its place is refused (neither followed
    // nor removed).
    struct stat st;
    if (::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        posixError(error, errno, path, "Cannot open the folder");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        posixError(error, ENOTDIR, path, "Cannot open the folder");
        return false;
    }
    return plat::filepath::removeTreeAt(parent.fd, name, path, plat::filepath::TreeRemoval::Strict, error);
}

// MARK: Access tests

bool quorIsReadableFileAtPathShowAlertError(const std::string& path, bool showAlert, plat::Error* error)
{
    // access judges by the real user ID, not the effective one.
    if (!path.empty() && ::access(path.c_str(), R_OK) == 0) return true;
    plat::Ref<KXError> fileError = KXError::fileErrorWithKXCodeFilePath(KXFileNotReadableErrorCode, path);
    if (showAlert) KXPresentError(fileError.get());
    if (error) *error = fileError->error();
    return false;
}

bool quorIsFileReadableAtPath(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

namespace {

// The file part of the writability test: writable when it exists, or absent.
bool fileWritable(const std::string& path)
{
    struct stat st;
    // lstat sees a dangling link as an existing item, and access then follows it and fails, so
    // such a link is not writable. Only ENOENT counts as absent; other failures, such as a folder
    // that may not be searched, answer false.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace

bool quorIsFileWritableAtPathDirectory(const std::string& path, bool* directoryWritable)
{
    // The one case where `directoryWritable` is left untouched, so callers should set it
    // beforehand.
    if (path.empty()) return false;
    bool file = fileWritable(path);
    std::string folder = plat::filepath::parentOrCurrent(path);
    if (!isFolder(folder)) {
        // No folder to write the file into: nothing can be written there.
        if (directoryWritable) *directoryWritable = false;
        return false;
    }
    bool folderWritable = ::access(folder.c_str(), W_OK) == 0;
    if (directoryWritable) *directoryWritable = folderWritable;
    // Both parts must hold: a writable file in a read-only folder answers false.
    return file && folderWritable;
}

bool quorIsFileWritableAtPath(const std::string& path) { return quorIsFileWritableAtPathDirectory(path, nullptr); }

bool quorIsFileWritableAtPathCheckDirectory(const std::string& path, bool checkDirectory)
{
    if (checkDirectory) return quorIsFileWritableAtPath(path);
    return !path.empty() && fileWritable(path);
}

std::string quorSystemTemporaryFolder()
{
    // A relative TMPDIR would change meaning with the working folder, so it is passed over.
    // "/var/tmp/" gives "/var/tmp".
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        return plat::filepath::trimmingTrailingSlashes(tmp);
    return "/tmp";
}

std::optional<uint64_t> quorFreeSpaceAtPath(const std::string& path)
{
    struct statvfs st;
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize. 25600 blocks of 4096 bytes make 104857600, just enough for reading a document. The
    // casts keep the product in 64 bits.
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

bool quorIsFileAbleToReadFromPathDocumentError(const std::string& path, const plat::Object*, plat::Error* error)
{
    // The space is measured where temporary files go, not on the volume of `path`, which only
    // names the document in the error.
    std::optional<uint64_t> free = quorFreeSpaceAtPath(quorSystemTemporaryFolder());
    if (free && quorIsFreeSpaceEnoughForReading(*free)) return true;
    if (error) *error = KXError::fileErrorWithKXCodeFilePath(KXNotEnoughFreeSpaceErrorCode, path)->error();
    return false;
}

// MARK: File kinds

std::optional<std::string> quorFileTypeAtPath(const std::string& path)
{
    // Readable folders pass as well, so a document package gets its type from its extension too.
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) return std::nullopt;
    return lowercaseASCII(plat::filepath::extension(path));
}

bool quorIsTextForPath(const std::string& path)
{
    static const char* const kTextTypes[]
        = { "txt", "text", "rtf", "rtfd", "html", "htm", "xhtml", "xml", "doc", "docx", "odt", "wordml", "webarchive" };
    // An extension decides by itself, without looking at the disk: "Notes.TXT" is text even when
    // no such file exists.
    std::string type = lowercaseASCII(plat::filepath::extension(path));
    if (type.empty()) type = quorFileTypeAtPath(path).value_or("");
    if (type.empty()) return false;
    return std::find(std::begin(kTextTypes), std::end(kTextTypes), type) != std::end(kTextTypes);
}

bool quorIsFileInvisibleAtPath(const std::string& given)
{
    std::string path = plat::filepath::trimmingTrailingSlashes(given);
    std::string folder = plat::filepath::parentOrCurrent(path);
    std::string name = plat::filepath::lastComponent(path);
    if (name.starts_with(".")) return true;
    struct stat st;
    // lstat does not follow links, so a dangling link is still an item and can be visible.
    if (::lstat(path.c_str(), &st) != 0) return true;
    return listedAsHidden(folder, name);
}

bool isQuorAliasAtPath(const std::string&) { return false; }

std::optional<std::string> quorResolveAliasAtPath(const std::string&) { return std::nullopt; }

// MARK: Classic Mac files

bool forkSizesAtPathDataLogicalSizeRsrcLogicalSize(
    const std::string& path, uint64_t* dataLogicalSize, uint64_t* rsrcLogicalSize)
{
    struct stat st;
    // Follows links, so the sizes are those of the target. On false neither output is written.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (dataLogicalSize) *dataLogicalSize = uint64_t(st.st_size);
    if (rsrcLogicalSize) {
        // A size of 0 asks for the attribute's length without reading it. A missing attribute, or
        // a file system without attributes, gives -1 and so counts as 0.
        ssize_t size = ::getxattr(path.c_str(), kResourceForkAttribute, nullptr, 0);
        *rsrcLogicalSize = size > 0 ? uint64_t(size) : 0;
    }
    return true;
}

int resourceTypesCountAtPath(const std::string&) { return 0; }

bool copyFileWithResForkToPath(const std::string& source, const std::string& destination, plat::Error* error)
{
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from) {
        posixError(error, errno, source, "Cannot open the file");
        return false;
    }
    struct stat st;
    // Asks the open descriptor rather than the path, so the type, permissions and times belong to
    // the very file being copied.
    if (::fstat(from.fd, &st) != 0) {
        posixError(error, errno, source, "Cannot read the file");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        posixError(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, source, "Cannot copy what is not a file");
        return false;
    }
    // A destination ending with "/" is the folder: the copy keeps the source's name there.
    bool intoFolder = destination.ends_with('/');
    // Copying "/in/a.txt" to "/out/" makes "/out/a.txt", and to "/out/b.txt" makes "/out/b.txt".
    // Without the slash an existing folder "/out" is taken as the copy's own name, and creating it
    // fails.
    std::string folder = intoFolder ? plat::filepath::trimmingTrailingSlashes(destination)
                                    : plat::filepath::parentOrCurrent(destination);
    std::string name = plat::filepath::lastComponent(intoFolder ? source : destination);
    if (!isPlainName(name)) {
        posixError(error, EINVAL, destination, "Cannot copy to");
        return false;
    }
    Descriptor into(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!into) {
        posixError(error, errno, folder, "Cannot open the folder");
        return false;
    }
    std::string target = plat::filepath::appending(folder, name);
    // O_EXCL makes this fail with EEXIST when the name is taken, even by a link. Mode 0600 keeps
    // the contents to the user until the source's permissions are set at the end.
    Descriptor to(::openat(into.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) {
        posixError(error, errno, target, "Cannot create the copy");
        return false;
    }
    bool ok = copyBytes(from.fd, to.fd);
    // Saved at once, because the close below may change errno. The value means something only when
    // the copy failed.
    int code = errno;
    if (ok) {
        // Attributes go before the permissions: setting user attributes needs write permission on
        // the file, which a source with mode 0444 would take away.
        copyUserAttributes(from.fd, to.fd);
        // The permission bits only: set-user-ID and similar bits are never copied.
        ::fchmod(to.fd, st.st_mode & 0777);
        // Set after the data is written, since each write moves the modification time.
        struct timespec times[2] = { st.st_atim, st.st_mtim };
        ::futimens(to.fd, times);
    }
    // Some file systems report write failures only when the file is closed.
    if (::close(std::exchange(to.fd, -1)) != 0 && ok) {
        ok = false;
        code = errno;
    }
    // The name was created by this call, so removing it cannot take away an item that was there
    // before.
    if (!ok) {
        ::unlinkat(into.fd, name.c_str(), 0);
        posixError(error, code, target, "Cannot copy to");
        return false;
    }
    return true;
}

// MARK: The Trash

std::optional<std::string> quorUserTrashFolder()
{
    // The string belongs to GLib and must not be freed.
    const char* data = g_get_user_data_dir();
    if (!data || !*data) return std::nullopt;
    return std::string(data) + "/Trash";
}

bool moveFileToUserTrashCreateUniqueFileInTrash(const std::string& path, bool, plat::Error* error)
{
    struct stat st;
    // Looks at the item itself, so a dangling link can be trashed too.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        posixError(error, path.empty() ? ENOENT : errno, path, "Cannot move to the Trash");
        return false;
    }
    // An item whose folder cannot be changed cannot be taken out of it. Said here, before GIO
    // writes the restore information it would then have to take back.
    std::string folder = plat::filepath::parentOrCurrent(path);
    // Taking an entry out of a folder needs both write and search permission on it; the item's own
    // permissions are not asked.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        posixError(error, errno, path, "Cannot move to the Trash");
        return false;
    }
    // The local file system's implementation, without loading GIO's modules (no desktop
    // services are needed to trash a local file).
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
    GError* failure = nullptr;
    gboolean trashed = g_file_trash(file, nullptr, &failure);
    g_object_unref(file);
    if (trashed) return true;
    if (error) {
        // The domain and code are GIO's own, so the code must not be read as an errno value.
        plat::Error e(failure ? g_quark_to_string(failure->domain) : "GIOErrorDomain", failure ? failure->code : 0,
            std::string("Cannot move \"") + path
                + "\" to the Trash: " + (failure ? failure->message : "unknown failure"));
        e.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
        *error = std::move(e);
    }
    // The GError is ours to free, also when the caller passed no `error`, and only after its
    // message has been used above.
    if (failure) g_error_free(failure);
    return false;
}
