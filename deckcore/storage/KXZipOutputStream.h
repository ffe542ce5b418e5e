// The byte sink a zip archive is written to: a file or memory, with a position that can be moved
// back (a media item that is written again after the user chose a replacement rewinds to its
// local header) and bytes that can be patched in place (sizes and CRC known only after the data).
//
// Writes to a file are gathered in a buffer, so the many small header and name writes of an
// archive of thousands of entries cost one system call per buffer, not one each. A failed write
// answers -1 and leaves the reason in `streamError`; the stream stays failed.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class KXZipOutputStream {
public:
    // Writes into memory; `data` answers what was written.
    KXZipOutputStream();
    // Writes through a descriptor the stream takes over (closed by `close` or at the end).
    explicit KXZipOutputStream(int fd);
    ~KXZipOutputStream();
    KXZipOutputStream(const KXZipOutputStream&) = delete;
    KXZipOutputStream& operator=(const KXZipOutputStream&) = delete;

    bool isOpen() const { return open_; }
    // Writes all bytes at the position and moves past them: the byte count, or -1 on failure.
    ssize_t write(const void* bytes, size_t size);
    // The position of the next write (the length written so far, unless moved back).
    uint64_t offset() const { return position_; }
    // Moves the position; later writes overwrite what lies there.
    [[nodiscard]] bool setOffset(uint64_t offset);
    // Overwrites bytes already written, leaving the position where it is.
    [[nodiscard]] bool writeAt(uint64_t offset, const void* bytes, size_t size);
    const plat::Error& streamError() const { return error_; }

    // Writes out what is buffered, cuts the output at `length` (bytes beyond it are left over
    // from an attempt that was written again), flushes it to the disk for a file, and closes.
    [[nodiscard]] bool closeAtLength(uint64_t length);
    // The bytes written to a memory stream.
    const std::vector<uint8_t>& data() const { return memory_; }

private:
    [[nodiscard]] bool flush();
    void fail(int posixError, const char* what);

    int fd_ = -1;
    bool open_ = true;
    bool failed_ = false;
    uint64_t position_ = 0;
    // A file stream's pending bytes, which belong at `bufferStart_`.
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0;
    std::vector<uint8_t> memory_;
    plat::Error error_;
};
