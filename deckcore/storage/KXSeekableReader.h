// Bytes read by position, a chunk at a time, without holding them all: an entry of a zipped
// package, a file, or bytes already in memory. Media items hand their bytes out through one, so
// that a movie of hundreds of megabytes is read as it is used rather than loaded whole.
//
//   std::unique_ptr<KXSeekableReader> reader = KXMediaStreamRepresentation::readerForMedia(*media);
//   std::vector<uint8_t> buffer(65536);
//   int64_t n = reader->readAt(0, buffer.data(), buffer.size()); // -1: the bytes cannot be had
//
// A reader is used by one thread at a time.
#pragma once

#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KXSeekableReader {
public:
    virtual ~KXSeekableReader() = default;
    // The number of bytes.
    virtual uint64_t size() const = 0;
    // Up to `count` bytes from `offset` into `out`: the number read (fewer only at the end, 0 at
    // or past it), or -1 when they cannot be had (a failed read, damaged data).
    virtual int64_t readAt(uint64_t offset, void* out, size_t count) = 0;

    // Everything, read now; nothing when a read fails.
    std::optional<plat::Data> readAll();
    // Copies everything to the file descriptor in chunks; false when a read or a write fails.
    [[nodiscard]] bool copyToFile(int fd);

    // A reader of bytes in memory.
    static std::unique_ptr<KXSeekableReader> readerWithData(plat::Data bytes);
    // A reader of the regular file at `path` as it is now (opened at once, so a file renamed or
    // replaced later is still read whole); null when it cannot be opened.
    static std::unique_ptr<KXSeekableReader> readerWithPath(const std::string& path);
};
