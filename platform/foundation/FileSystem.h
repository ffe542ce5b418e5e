// Small POSIX file helpers that the layers share: a descriptor owned by a scope, whole reads and
// writes that survive interrupted calls, and the error of a failed file operation. Path names
// and tree removal are in FilePath.h.
#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A file descriptor closed at the end of its scope (nothing to close when negative).
struct ScopedFd {
    int fd = -1;

    explicit ScopedFd(int f = -1)
        : fd(f)
    {
    }
    ~ScopedFd();
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    explicit operator bool() const { return fd >= 0; }
};

// Appends everything left to read from `fd` to `out`. Answers false, with errno set, when a
// read fails (what was read before stays in `out`).
[[nodiscard]] bool readToEnd(int fd, std::vector<uint8_t>& out);
// Writes all `size` bytes. Answers false, with errno set, when a write fails.
[[nodiscard]] bool writeAll(int fd, const void* bytes, size_t size);

// Writes `size` bytes over `path` through a new file beside it that is renamed into place, so
// that readers see the old contents or the new, never a part. The file gets `mode` (without
// one: 0666 less the process's umask, as a plain new file). Answers 0, or the errno of the
// failure (the temporary file is removed, `path` untouched).
[[nodiscard]] int writeFileAtomically(const std::string& path, const void* bytes, size_t size, int mode = -1);

// The error of a failed file operation: NSCocoaErrorDomain `code`, the description
// "<path> cannot be <what>: <system message>", the path under NSFilePath and the POSIX error
// under "NSUnderlyingError".
Error fileOperationError(int64_t code, int posixError, const std::string& path, const std::string& what);

} // namespace plat
