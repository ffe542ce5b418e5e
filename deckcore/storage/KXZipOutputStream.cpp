/*
 * Keeps one run of pending bytes in front of a descriptor, or writes straight into a vector when
 * there is none. The pending run is contiguous and starts at `bufferStart_`; a write that does not
 * continue it, or would overfill it, sends it out first, so bytes reach the file in the order they
 * were written. The first failure is recorded and stops later writes, and only `closeAtLength`
 * completes the output.
 */
#include "deckcore/storage/KXZipOutputStream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Large enough that a file's data goes out in few calls, small enough to stay in the caches.
constexpr size_t kBufferSize = 256 * 1024;

bool pwriteAll(int fd, const uint8_t* bytes, size_t size, uint64_t offset)
{
    while (size > 0) {
        ssize_t n = ::pwrite(fd, bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, and the caller reports errno as the reason.
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

} // namespace

KXZipOutputStream::KXZipOutputStream() = default;

KXZipOutputStream::KXZipOutputStream(int fd)
    : fd_(fd)
    , open_(fd >= 0)
{
    if (open_) buffer_.reserve(kBufferSize);
}

KXZipOutputStream::~KXZipOutputStream()
{
    // Pending bytes are not written here: a stream destroyed without `closeAtLength` drops them.
    if (fd_ >= 0) ::close(fd_);
}

void KXZipOutputStream::fail(int posixError, const char* what)
{
    failed_ = true;
    error_ = plat::Error(plat::POSIXErrorDomain, posixError,
        std::string("The archive could not be ") + what + ": " + std::strerror(posixError));
}

bool KXZipOutputStream::flush()
{
    if (failed_) return false;
    if (fd_ < 0 || buffer_.empty()) return true;
    if (!pwriteAll(fd_, buffer_.data(), buffer_.size(), bufferStart_)) {
        fail(errno, "written");
        return false;
    }
    buffer_.clear();
    return true;
}

ssize_t KXZipOutputStream::write(const void* bytes, size_t size)
{
    if (!open_ || failed_) return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (fd_ < 0) {
        // Grows only past the end, so a write after moving back overwrites and keeps the tail
        // until the closing cut.
        if (position_ + size > memory_.size()) memory_.resize(position_ + size);
        if (size) std::memcpy(memory_.data() + position_, p, size);
    } else {
        // With 100 bytes pending from 0 and the position moved back to 50, the run ends at 100,
        // not 50, so it goes out before a new run starts at 50.
        if (!buffer_.empty() && (bufferStart_ + buffer_.size() != position_ || buffer_.size() + size > kBufferSize))
            if (!flush()) return -1;
        if (buffer_.empty()) bufferStart_ = position_;
        // The buffer is empty by now, since pending bytes plus this size would have exceeded the
        // limit above; writing directly cannot overtake them.
        if (size >= kBufferSize) {
            if (!pwriteAll(fd_, p, size, position_)) {
                fail(errno, "written");
                return -1;
            }
        } else {
            buffer_.insert(buffer_.end(), p, p + size);
        }
    }
    position_ += size;
    return ssize_t(size);
}

bool KXZipOutputStream::setOffset(uint64_t offset)
{
    if (!open_ || failed_) return false;
    position_ = offset;
    return true;
}

bool KXZipOutputStream::writeAt(uint64_t offset, const void* bytes, size_t size)
{
    if (!open_ || failed_) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (fd_ < 0) {
        if (offset + size > memory_.size()) return false;
        std::memcpy(memory_.data() + offset, p, size);
        return true;
    }
    // A range wholly pending is patched in memory. One partly or wholly outside needs the flush
    // first, or the older pending bytes would later overwrite the patch.
    if (offset >= bufferStart_ && offset + size <= bufferStart_ + buffer_.size()) {
        std::memcpy(buffer_.data() + (offset - bufferStart_), p, size);
        return true;
    }
    if (!flush()) return false;
    if (!pwriteAll(fd_, p, size, offset)) {
        fail(errno, "written");
        return false;
    }
    return true;
}

bool KXZipOutputStream::closeAtLength(uint64_t length)
{
    if (!open_) return false;
    open_ = false;
    bool ok = flush();
    if (fd_ < 0) {
        if (ok && length <= memory_.size()) memory_.resize(length);
        return ok;
    }
    if (ok && ::ftruncate(fd_, off_t(length)) != 0) {
        fail(errno, "cut to its length");
        ok = false;
    }
    if (ok && ::fsync(fd_) != 0) {
        fail(errno, "saved to the disk");
        ok = false;
    }
    // Closed even after a failure, so the descriptor is released; `ok` keeps the earlier error
    // from being replaced.
    if (::close(fd_) != 0 && ok) {
        fail(errno, "closed");
        ok = false;
    }
    fd_ = -1;
    return ok;
}
