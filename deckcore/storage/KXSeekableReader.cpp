/*
 * Reads at a given offset from bytes in memory or from an open file, behind one interface.
 * `readAll` and `copyToFile` rest on `size` and `readAt` alone, so they serve both readers. Each
 * read is clipped to the size known at creation and answers the count read, 0 at or past the end.
 * Neither reader keeps a position, so calls may come in any order.
 */
#include "deckcore/storage/KXSeekableReader.h"

#include "platform/foundation/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kChunk = 256 * 1024;

class DataReader final : public KXSeekableReader {
public:
    explicit DataReader(plat::Data bytes)
        : bytes_(std::move(bytes))
    {
    }
    uint64_t size() const override { return bytes_.size(); }
    int64_t readAt(uint64_t offset, void* out, size_t count) override
    {
        // Must come before the subtraction below, which is unsigned and would wrap for an offset
        // past the end.
        if (offset >= bytes_.size()) return 0;
        size_t n = size_t(std::min<uint64_t>(count, bytes_.size() - offset));
        if (n) std::memcpy(out, bytes_.bytes() + offset, n);
        return int64_t(n);
    }

private:
    plat::Data bytes_;
};

class FileReader final : public KXSeekableReader {
public:
    FileReader(int fd, uint64_t size)
        : fd_(fd)
        , size_(size)
    {
    }
    uint64_t size() const override { return size_; }
    int64_t readAt(uint64_t offset, void* out, size_t count) override
    {
        if (offset >= size_) return 0;
        count = size_t(std::min<uint64_t>(count, size_ - offset));
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_.fd, static_cast<uint8_t*>(out) + done, count - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // An error discards the count of bytes already read in this call.
            if (n < 0) return -1;
            if (n == 0) break; // shortened since it was opened
            done += size_t(n);
        }
        return int64_t(done);
    }

private:
    plat::ScopedFd fd_;
    uint64_t size_;
};

} // namespace

std::optional<plat::Data> KXSeekableReader::readAll()
{
    const uint64_t total = size();
    if (total > SIZE_MAX) return std::nullopt;
    uint64_t done = 0;
    plat::Data bytes = plat::Data::filled(size_t(total), [&](uint8_t* block) {
        while (done < total) {
            int64_t n = readAt(done, block + done, size_t(std::min<uint64_t>(kChunk, total - done)));
            // A 0 here means the source ended before `total`, so it counts as failure.
            if (n <= 0) return false;
            done += uint64_t(n);
        }
        return true;
    });
    // Tells a failed read from an empty source: with `total` 0 both are 0 and the empty block is
    // returned.
    if (done != total) return std::nullopt;
    return bytes;
}

bool KXSeekableReader::copyToFile(int fd)
{
    std::vector<uint8_t> buffer(kChunk);
    const uint64_t total = size();
    for (uint64_t done = 0; done < total;) {
        // Asks for a full buffer each time and lets `readAt` clip the last piece: 600 KB goes as
        // 256, 256 and 88.
        int64_t n = readAt(done, buffer.data(), buffer.size());
        if (n <= 0 || !plat::writeAll(fd, buffer.data(), size_t(n))) return false;
        done += uint64_t(n);
    }
    return true;
}

std::unique_ptr<KXSeekableReader> KXSeekableReader::readerWithData(plat::Data bytes)
{
    return std::make_unique<DataReader>(std::move(bytes));
}

std::unique_ptr<KXSeekableReader> KXSeekableReader::readerWithPath(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    if (fd < 0) return nullptr;
    // Opening a directory for reading can succeed, so the type is checked on the descriptor
    // itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileReader>(fd, uint64_t(st.st_size));
}
