/*
 * Takes path names apart and joins them as plain text, and removes folder trees through directory
 * descriptors. Most of the text functions go through the same small helpers, so trailing slashes
 * and the extension's dot are judged alike. The removal runs depth first: removeTreeAt sets up a
 * Removal, whose removeAt calls itself for each entry and keeps the first failure for the whole
 * tree.
 */
#include "platform/foundation/FilePath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::filepath {

namespace {

// Where the extension's dot stands in a component, or npos.
size_t extensionDot(std::string_view name)
{
    // In "b.tar.gz" the last dot is at 5, which leaves "gz". A dot at 0 (".profile") or at the
    // very end ("notes.") does not count.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

// The start of the last component of a path without trailing slashes.
size_t lastComponentStart(std::string_view trimmed)
{
    // "/a/b" gives 3 and "b" gives 0. For "/" the result is 1, the length of the path, so taking
    // the rest yields an empty name.
    size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The path without its trailing slashes, as a view of it ("/" stays itself).
std::string_view trimmedView(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

} // namespace

std::string trimmingTrailingSlashes(std::string_view path) { return std::string(trimmedView(path)); }

std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> out;
    if (path.starts_with('/')) out.emplace_back("/");
    // Empty stretches between slashes are passed over. For "/a//b/", i goes 0, 1, 3, 4, 6: "a" is
    // taken at 1 and "b" at 4, while 0 and 3 stand on a slash.
    for (size_t i = 0; i < path.size();) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > i) out.emplace_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    return out;
}

std::string withComponents(std::span<const std::string> components)
{
    std::string out;
    for (const std::string& c : components) {
        // The root already ends in a slash, so the next name gets no separator: {"/", "a", "b"}
        // becomes "/a/b", not "//a/b".
        if (c == "/" && out.empty()) {
            out.push_back('/'); // not `out = "/"`: GCC 12 reports a false overlap there at -O2
            continue;
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += c;
    }
    return out;
}

std::string lastComponent(std::string_view path)
{
    std::string_view p = trimmedView(path);
    return std::string(p.substr(lastComponentStart(p)));
}

std::string parent(std::string_view path)
{
    std::string p = trimmingTrailingSlashes(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    // A slash at 0 is the root itself; cutting before it would give "", which means no folder. The
    // parent of "/" is therefore "/".
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string parentOrCurrent(std::string_view path)
{
    std::string folder = parent(path);
    return folder.empty() ? std::string(".") : folder;
}

std::string appending(std::string_view folder, std::string_view name)
{
    if (folder.empty()) return std::string(name);
    if (name.empty()) return std::string(folder);
    std::string out(folder);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string extension(std::string_view path)
{
    // Asked of every entry a save writes: no copy of the path is made.
    std::string_view p = trimmedView(path);
    std::string_view name = p.substr(lastComponentStart(p));
    size_t dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string deletingExtension(std::string_view path)
{
    std::string p = trimmingTrailingSlashes(path);
    size_t start = lastComponentStart(p);
    size_t dot = extensionDot(std::string_view(p).substr(start));
    // `dot` counts from the start of the last component, so `start` is added back: "/a/b.txt" has
    // start 3 and dot 1, and is cut to 4 characters, "/a/b".
    if (dot != std::string_view::npos) p.resize(start + dot);
    return p;
}

// MARK: Tree removal

namespace {

// State shared by the whole recursion. `failed` is set even when the caller passed no `error`,
// since the result is taken from it.
struct Removal {
    TreeRemoval how;
    Error* error;
    bool failed = false;

    // Records the first failure; answers whether the removal goes on.
    bool fail(int code, const std::string& path)
    {
        if (!failed && error) {
            *error = Error(POSIXErrorDomain, code, "Cannot remove \"" + path + "\": " + std::strerror(code));
            error->userInfo.set(FilePathErrorKey, Value(path));
        }
        failed = true;
        return how == TreeRemoval::Forced;
    }

    void removeAt(int dirFd, const std::string& name, const std::string& path)
    {
        struct stat st { };
        // The entry itself is examined, not what a link points at, so a link to a folder is
        // unlinked below like a file. An entry that is already gone counts as removed.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) fail(errno, path);
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dirFd, name.c_str(), 0) != 0) fail(errno, path);
            return;
        }
        // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since it was
        // examined.
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(dirFd, name.c_str(), flags);
        if (fd < 0 && errno == EACCES && how == TreeRemoval::Forced) {
            // A folder written without read or search permission must still go.
            ::fchmodat(dirFd, name.c_str(), 0700, 0);
            fd = ::openat(dirFd, name.c_str(), flags);
        }
        if (fd < 0) {
            fail(errno, path);
            return;
        }
        // Emptying a folder takes write and search permission as well as read: one of mode 0500
        // opens, but its entries could not be unlinked.
        if (how == TreeRemoval::Forced && (st.st_mode & 0700) != 0700) ::fchmod(fd, 0700);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            // Kept before close, which may change errno. The descriptor is still ours here; once
            // fdopendir succeeds, closedir closes it.
            int code = errno;
            ::close(fd);
            fail(code, path);
            return;
        }
        // Listed first, removed after: removing while reading may skip entries.
        std::vector<std::string> names;
        for (;;) {
            // readdir returns null both at the end and on failure, and only errno tells them
            // apart, so it is cleared before each call.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno && !fail(errno, path)) {
                    ::closedir(dir);
                    return;
                }
                break;
            }
            std::string child = entry->d_name;
            if (child != "." && child != "..") names.push_back(std::move(child));
        }
        for (const std::string& child : names) {
            removeAt(::dirfd(dir), child, path + "/" + child);
            if (failed && how == TreeRemoval::Strict) break;
        }
        ::closedir(dir);
        // A Forced removal still tries the folder after a failed entry. The attempt may fail too,
        // but fail() keeps the first error.
        if (failed && how == TreeRemoval::Strict) return;
        if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) fail(errno, path);
    }
};

} // namespace

bool removeTreeAt(int dirFd, const std::string& name, const std::string& path, TreeRemoval how, Error* error)
{
    Removal removal { how, error };
    removal.removeAt(dirFd, name, path);
    return !removal.failed;
}

} // namespace plat::filepath
