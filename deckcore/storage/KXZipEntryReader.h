// One entry of a zip archive file, read by position without being unpacked anywhere: a stored
// entry straight from its bytes in the archive, a deflated one through an inflater that moves
// forward as it is read and, to go back, starts again from the nearest of the points it kept on
// the way (at most 32 of them, about 40 KB each) or from the entry's start.
//
// The archive stays open while readers or wrappers of its entries live (`KXZipArchiveFile`), so
// replacing the file by renaming another over it (as atomic saves do) leaves them reading the
// bytes they were made from. The bytes are checked once more as they go: when everything from
// the first byte to the last has been read in order, a CRC-32 other than the entry's (the file
// was written over in place) fails that last read, and every later one.
#pragma once

#include "deckcore/storage/KXSeekableReader.h"

#include <memory>
#include <sys/types.h>
#include <vector>

// An archive file held open, with its identity (device and inode) while it is.
class KXZipArchiveFile {
public:
    // Takes the descriptor over; `size` is the file's size when it was opened.
    KXZipArchiveFile(int fd, uint64_t size);
    ~KXZipArchiveFile();
    KXZipArchiveFile(const KXZipArchiveFile&) = delete;
    KXZipArchiveFile& operator=(const KXZipArchiveFile&) = delete;
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // Whether some archive file held open is the file at `path` (the same device and inode):
    // writing that file in place would change the bytes its entries' readers read.
    static bool isHeldOpen(const std::string& path);

private:
    int fd_;
    uint64_t size_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Where an entry's bytes lie in its archive and what they must come to.
struct KXZipEntryLocation {
    uint64_t dataOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;
    uint16_t method = 0; // stored or deflated
};

class KXZipEntryReader final : public KXSeekableReader {
public:
    KXZipEntryReader(std::shared_ptr<const KXZipArchiveFile> archive, const KXZipEntryLocation& location);
    ~KXZipEntryReader() override;
    KXZipEntryReader(const KXZipEntryReader&) = delete;
    KXZipEntryReader& operator=(const KXZipEntryReader&) = delete;

    uint64_t size() const override { return location_.uncompressedSize; }
    int64_t readAt(uint64_t offset, void* out, size_t count) override;

    // The points kept so far to go back to (for tests of their budget).
    size_t checkpointCount() const;

private:
    struct Inflater;
    struct Checkpoint;
    bool readArchive(uint64_t offset, void* out, size_t count);
    int64_t readStored(uint64_t offset, uint8_t* out, size_t count);
    int64_t readDeflated(uint64_t offset, uint8_t* out, size_t count);
    bool moveInflaterTo(uint64_t offset);
    // Inflates up to `count` bytes at the inflater's position into `out`: the number made, or
    // -1 on damaged data.
    int64_t inflateInto(uint8_t* out, size_t count);
    void checked(uint64_t offset, const uint8_t* bytes, size_t n);

    std::shared_ptr<const KXZipArchiveFile> archive_;
    KXZipEntryLocation location_;
    std::unique_ptr<Inflater> inflater_;
    std::vector<std::unique_ptr<Checkpoint>> checkpoints_;
    uint64_t checkpointSpacing_ = 0;
    // The CRC-32 of the bytes from the start up to `checkedThrough_`, read in order.
    uint32_t runningCRC_ = 0;
    uint64_t checkedThrough_ = 0;
    bool damaged_ = false;
};
