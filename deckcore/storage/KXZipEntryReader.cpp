/*
 * Reads ranges of one zip entry straight from the open archive, stored bytes by position and
 * deflated bytes through a zlib stream that moves forward. To go back, the stream restarts from a
 * saved copy of its state, or from the entry's start, and decodes up to the wanted offset. Both
 * ways pass their bytes to `checked`, which builds the CRC in order and marks the entry damaged on
 * a mismatch; from then on `readAt` answers -1. Archive files are also counted by device and inode
 * in a table shared by the process, under its own lock.
 */
#include "deckcore/storage/KXZipEntryReader.h"

#include "deckcore/storage/KXZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace {

constexpr size_t kInputChunk = 64 * 1024;
constexpr size_t kSkipChunk = 64 * 1024;
// Points to go back to are kept at least this far apart, and no more than kMostCheckpoints
// spacings fit in an entry: at about 40 KB a point, a 4 GB entry keeps some 1.3 MB of them.
constexpr uint64_t kLeastCheckpointSpacing = uint64_t(4) << 20;
constexpr uint64_t kMostCheckpoints = 32;

std::mutex& heldLock()
{
    static std::mutex lock;
    return lock;
}

// Identities of the archive files held open, each with the number of holders.
std::map<std::pair<dev_t, ino_t>, unsigned>& held()
{
    static std::map<std::pair<dev_t, ino_t>, unsigned> files;
    return files;
}

} // namespace

// MARK: The archive file

KXZipArchiveFile::KXZipArchiveFile(int fd, uint64_t size)
    : fd_(fd)
    , size_(size)
{
    // The file is known by device and inode rather than by path, so it is still recognized after a
    // rename or through a link.
    struct stat st { };
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
        std::lock_guard lock(heldLock());
        ++held()[{ device_, inode_ }];
    }
}

KXZipArchiveFile::~KXZipArchiveFile()
{
    if (fd_ < 0) return;
    // The count goes down before the descriptor closes: while the file is open its inode cannot
    // pass to another file, so the table never names a stranger.
    if (device_ || inode_) {
        std::lock_guard lock(heldLock());
        auto it = held().find({ device_, inode_ });
        if (it != held().end() && --it->second == 0) held().erase(it);
    }
    ::close(fd_);
}

bool KXZipArchiveFile::isHeldOpen(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) return false;
    std::lock_guard lock(heldLock());
    return held().count({ st.st_dev, st.st_ino }) > 0;
}

// MARK: The reader

struct KXZipEntryReader::Inflater {
    z_stream z {};
    // True only while `z` holds a live zlib state; `inflateEnd` must run once for each such state.
    bool ready = false;
    // The entry's bytes made so far, and the compressed bytes handed to zlib so far.
    uint64_t out = 0;
    uint64_t in = 0;
    std::vector<uint8_t> input;

    ~Inflater()
    {
        if (ready) inflateEnd(&z);
    }
    // Where the next compressed byte zlib has not yet taken lies, from the data's start.
    uint64_t inputPosition() const { return in - z.avail_in; }
};

// A frozen zlib state that would next make byte `out` of the entry and next take compressed byte
// `in`.
struct KXZipEntryReader::Checkpoint {
    uint64_t out = 0;
    uint64_t in = 0;
    std::unique_ptr<z_stream, void (*)(z_stream*)> z { nullptr, [](z_stream* s) {
                                                          inflateEnd(s);
                                                          delete s;
                                                      } };
};

KXZipEntryReader::KXZipEntryReader(std::shared_ptr<const KXZipArchiveFile> archive, const KXZipEntryLocation& location)
    : archive_(std::move(archive))
    , location_(location)
{
    // The division rounds up. A 100 MiB entry would need 3.125 MiB, so the least spacing of 4 MiB
    // applies; a 4 GiB entry gets 128 MiB.
    checkpointSpacing_
        = std::max(kLeastCheckpointSpacing, (location_.uncompressedSize + kMostCheckpoints - 1) / kMostCheckpoints);
}

KXZipEntryReader::~KXZipEntryReader() = default;

size_t KXZipEntryReader::checkpointCount() const { return checkpoints_.size(); }

bool KXZipEntryReader::readArchive(uint64_t offset, void* out, size_t count)
{
    if (!archive_ || archive_->fd() < 0) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (count > 0) {
        // `pread` leaves the descriptor's own position alone, so readers sharing the archive do
        // not disturb each other. It may return less than asked, hence the loop; 0 means the file
        // ended too early and counts as failure.
        ssize_t n = ::pread(archive_->fd(), p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

void KXZipEntryReader::checked(uint64_t offset, const uint8_t* bytes, size_t n)
{
    // A CRC can only grow in order, so bytes after a gap or already counted are passed over. With
    // 100 bytes counted, a read of 60 to 160 skips 40, adds the other 60 and moves the mark to
    // 160.
    if (offset > checkedThrough_ || offset + n <= checkedThrough_) return;
    size_t skip = size_t(checkedThrough_ - offset);
    runningCRC_ = uint32_t(::crc32(runningCRC_, bytes + skip, uInt(n - skip)));
    checkedThrough_ = offset + n;
    if (checkedThrough_ == location_.uncompressedSize && runningCRC_ != location_.crc) damaged_ = true;
}

int64_t KXZipEntryReader::readAt(uint64_t offset, void* out, size_t count)
{
    if (damaged_) return -1;
    if (offset >= location_.uncompressedSize) return 0;
    // Clipped to the entry's end: at offset 90 of 100 bytes, a request for 65536 becomes 10.
    count = size_t(std::min<uint64_t>(count, location_.uncompressedSize - offset));
    if (count == 0) return 0;
    int64_t n = location_.method == KXZipMethodStored ? readStored(offset, static_cast<uint8_t*>(out), count)
                                                      : readDeflated(offset, static_cast<uint8_t*>(out), count);
    // The read that completes the CRC may be the one that finds the damage, so it fails too,
    // although `out` has been filled.
    return damaged_ ? -1 : n;
}

int64_t KXZipEntryReader::readStored(uint64_t offset, uint8_t* out, size_t count)
{
    // Chunks of at most 1 GB, as a uInt must hold each for the CRC.
    for (size_t done = 0; done < count;) {
        size_t n = std::min<size_t>(count - done, size_t(1) << 30);
        if (!readArchive(location_.dataOffset + offset + done, out + done, n)) return -1;
        checked(offset + done, out + done, n);
        done += n;
    }
    return int64_t(count);
}

int64_t KXZipEntryReader::readDeflated(uint64_t offset, uint8_t* out, size_t count)
{
    // Failing to reach the offset marks the entry damaged, so later reads fail at once.
    if (!moveInflaterTo(offset)) {
        damaged_ = true;
        return -1;
    }
    size_t done = 0;
    while (done < count) {
        int64_t n = inflateInto(out + done, count - done);
        if (n <= 0) return -1;
        done += size_t(n);
    }
    return int64_t(done);
}

bool KXZipEntryReader::moveInflaterTo(uint64_t offset)
{
    if (!inflater_) {
        inflater_ = std::make_unique<Inflater>();
        inflater_->input.resize(kInputChunk);
    }
    Inflater& f = *inflater_;
    // Going forward continues the running stream; only a first use or a step back needs a restart.
    if (!f.ready || offset < f.out) {
        // The nearest point at or before the offset, else the start.
        const Checkpoint* from = nullptr;
        // Points are stored in rising order of `out`, so the last match is the nearest.
        for (const auto& c : checkpoints_)
            if (c->out <= offset) from = c.get();
        // Cleared before the new state is set up, so a failure below leaves nothing to be ended
        // twice.
        if (f.ready) {
            inflateEnd(&f.z);
            f.ready = false;
        }
        f.z = {};
        if (from) {
            // Copied rather than taken, so the same point can serve again.
            if (inflateCopy(&f.z, from->z.get()) != Z_OK) return false;
            f.out = from->out;
            f.in = from->in;
        } else {
            // Negative window bits mean raw deflate, the form zip entries use, without a zlib
            // header or checksum.
            if (inflateInit2(&f.z, -MAX_WBITS) != Z_OK) return false;
            f.out = 0;
            f.in = 0;
        }
        f.ready = true;
        // The input zlib kept belongs to the buffer as it was then: read again from here.
        f.z.next_in = nullptr;
        f.z.avail_in = 0;
    }
    uint8_t skipped[kSkipChunk];
    while (f.out < offset) {
        // Skipped bytes still go through `checked` and may leave new points on the way.
        int64_t n = inflateInto(skipped, size_t(std::min<uint64_t>(sizeof skipped, offset - f.out)));
        if (n <= 0) return false;
    }
    return true;
}

int64_t KXZipEntryReader::inflateInto(uint8_t* out, size_t count)
{
    Inflater& f = *inflater_;
    size_t produced = 0;
    while (produced < count) {
        // Refilled only once zlib has taken everything, as the buffer is overwritten. An entry of
        // 70000 compressed bytes is read as 65536 and then 4464, never past its end.
        if (f.z.avail_in == 0 && f.in < location_.compressedSize) {
            size_t n = size_t(std::min<uint64_t>(f.input.size(), location_.compressedSize - f.in));
            if (!readArchive(location_.dataOffset + f.in, f.input.data(), n)) return -1;
            f.z.next_in = f.input.data();
            f.z.avail_in = uInt(n);
            f.in += n;
        }
        size_t room = std::min<size_t>(count - produced, size_t(1) << 30);
        f.z.next_out = out + produced;
        f.z.avail_out = uInt(room);
        int result = inflate(&f.z, Z_NO_FLUSH);
        size_t n = room - f.z.avail_out;
        if (n) {
            checked(f.out, out + produced, n);
            f.out += n;
            produced += n;
        }
        if (result == Z_STREAM_END) {
            // Fewer bytes than the entry declares.
            if (f.out != location_.uncompressedSize) damaged_ = true;
            break;
        }
        // Z_BUF_ERROR alone only means no progress was possible; with no input left to give, the
        // stream can never finish.
        if (result == Z_BUF_ERROR && f.z.avail_in == 0 && f.in >= location_.compressedSize) {
            damaged_ = true; // cut short
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            damaged_ = true;
            break;
        }
        // A point to come back to, on ground not covered yet.
        uint64_t last = checkpoints_.empty() ? 0 : checkpoints_.back()->out;
        // Measured from the furthest point, so decoding the same ground again adds no duplicates.
        // Points fall where an `inflate` call happened to stop, at least one spacing apart.
        if (f.out >= last + checkpointSpacing_ && f.out < location_.uncompressedSize) {
            auto c = std::make_unique<Checkpoint>();
            c->out = f.out;
            // Input zlib has not taken is left out: with 131072 bytes handed over and 1000
            // waiting, the point resumes at 130072.
            c->in = f.inputPosition();
            auto* copy = new z_stream {};
            // A failed copy only costs a slower step back later, so reading goes on. The plain
            // delete is right there because no zlib state was made to end.
            if (inflateCopy(copy, &f.z) == Z_OK) {
                c->z.reset(copy);
                checkpoints_.push_back(std::move(c));
            } else {
                delete copy;
            }
        }
    }
    if (damaged_) return -1;
    return int64_t(produced);
}
