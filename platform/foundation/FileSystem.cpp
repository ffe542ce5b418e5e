#include "platform/foundation/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

ScopedFd::~ScopedFd()
{
    if (fd >= 0) ::close(fd);
}

bool readToEnd(int fd, std::vector<uint8_t>& out)
{
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), buffer, buffer + n);
    }
}

bool writeAll(int fd, const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // nothing taken: no reason of its own to report
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

namespace {

std::string withoutTrailingSlashes(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

std::string lastPathComponent(const std::string& path)
{
    std::string p = withoutTrailingSlashes(path);
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parentPath(const std::string& path)
{
    std::string p = withoutTrailingSlashes(path);
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool removeTreeAt(int dirFd, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name.c_str(), 0) == 0;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A folder written read-only (or without search permission) must still go.
        ::fchmodat(dirFd, name.c_str(), 0700, 0);
        fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return false;
    if ((st.st_mode & 0700) != 0700) ::fchmod(fd, 0700);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(std::move(child));
    }
    bool ok = true;
    for (const std::string& child : names) ok = removeTreeAt(::dirfd(dir), child) && ok;
    ::closedir(dir);
    return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

Error fileOperationError(int64_t code, int posixError, const std::string& path, const std::string& what)
{
    Error e(CocoaErrorDomain, code, path + " cannot be " + what + ": " + std::strerror(posixError));
    e.userInfo.set(FilePathErrorKey, Value(path));
    e.userInfo.set(
        UnderlyingErrorKey, Value::dict({ { "domain", POSIXErrorDomain }, { "code", int64_t(posixError) } }));
    return e;
}

}  // namespace plat
