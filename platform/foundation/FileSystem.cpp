#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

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

Error fileOperationError(int64_t code, int posixError, const std::string& path, const std::string& what)
{
    Error e(CocoaErrorDomain, code, path + " cannot be " + what + ": " + std::strerror(posixError));
    e.userInfo.set(FilePathErrorKey, Value(path));
    e.userInfo.set(
        UnderlyingErrorKey, Value::dict({ { "domain", POSIXErrorDomain }, { "code", int64_t(posixError) } }));
    return e;
}

} // namespace plat
