/*
 * Wraps POSIX reads, writes and descriptors so that callers get whole transfers and a usable
 * errno. writeFileAtomically builds on the others: a ScopedFd holds the temporary file, writeAll
 * fills it, and a rename puts it in place.
 */
#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
            errno = EIO; // nothing taken: no reason of its own to report
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

int writeFileAtomically(const std::string& path, const void* bytes, size_t size, int mode)
{
    const size_t slash = path.rfind('/');
    // The folder keeps its slash, so "/b" gives "/" and not an empty name; a bare "b" gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
    ScopedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return errno;
    if (mode < 0) {
        // The umask can be read only by replacing it, so it is put back at once. A mask of 022
        // gives 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = int(0666 & ~mask);
    }
    int failure = 0;
    // fsync comes before the rename, so that the name is not given to contents that have yet to
    // reach the disk.
    if (!writeAll(fd.fd, bytes, size) || ::fchmod(fd.fd, mode_t(mode)) != 0 || ::fsync(fd.fd) != 0) failure = errno;
    // The descriptor is taken out of `fd` first, so its destructor does not close the same number
    // again. A failing close counts as a failed write.
    if (!failure && ::close(std::exchange(fd.fd, -1)) != 0) failure = errno;
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) ::unlink(temporary.c_str());
    return failure;
}

Error fileOperationError(int64_t code, int posixError, const std::string& path, const std::string& what)
{
    Error e(CocoaErrorDomain, code, path + " cannot be " + what + ": " + std::strerror(posixError));
    e.userInfo.set(FilePathErrorKey, Value(path));
    e.userInfo.set(
        UnderlyingErrorKey, Value::dict({ { "domain", POSIXErrorDomain }, { "code", int64_t(posixError) } }));
    return e;
}

} // namespace plat
