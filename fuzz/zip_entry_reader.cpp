// One entry of an archive file read by position (`KXZipEntryReader`): any bytes as the entry's
// data, stored or deflated, with a declared size and CRC, read in a sequence of ranges going
// forward and back. Every read that answers bytes must answer the bytes the data inflates to at
// that place; a read of everything in order with the right CRC must succeed when the data
// inflates to exactly the declared size.
//
// Input: a flags byte (bit 0 deflated, bit 1 the right CRC), the declared size (3 bytes, at most
// 16 MiB, so the inflater's points to go back to come into play), a count of reads and that
// many (offset, length) pairs of 3 bytes each, then the entry's data.
#include "deckcore/storage/KXZipEntryReader.h"
#include "deckcore/storage/KXZipRecords.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

uint32_t read24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// What the data comes to, inflated at once as far as it goes (at most `declared` bytes), and
// whether it ends exactly there.
std::vector<uint8_t> reference(const uint8_t* data, size_t size, bool deflated, size_t declared, bool& exact)
{
    std::vector<uint8_t> out(declared);
    if (!deflated) {
        exact = size == declared;
        out.assign(data, data + std::min(size, declared));
        return out;
    }
    z_stream z {};
    exact = false;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int result = inflate(&z, Z_FINISH);
    out.resize(declared - z.avail_out);
    if (result == Z_STREAM_END) {
        exact = out.size() == declared;
    } else if (result == Z_BUF_ERROR && z.avail_out == 0) {
        // Full: exact only if nothing more would come.
        uint8_t one;
        z.next_out = &one;
        z.avail_out = 1;
        exact = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 1;
    }
    inflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    const bool deflated = data[0] & 1, rightCRC = data[0] & 2;
    const size_t declared = std::min<uint32_t>(read24(data + 1), 16u << 20);
    size_t reads = data[4] % 16, at = 5;
    if (size < at + reads * 6) return 0;
    std::vector<std::pair<uint64_t, size_t>> ranges;
    for (size_t i = 0; i < reads; ++i, at += 6) ranges.emplace_back(read24(data + at) * 4, read24(data + at + 3));
    const uint8_t* entry = data + at;
    const size_t entrySize = size - at;

    bool exact = false;
    std::vector<uint8_t> expected = reference(entry, entrySize, deflated, declared, exact);
    uint32_t crc = uint32_t(::crc32(0, expected.data(), uInt(expected.size())));

    if (!deflated && entrySize < declared) return 0; // the zip reader never makes such an entry
    int fd = ::memfd_create("entry", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, entry, entrySize) != ssize_t(entrySize)) fuzz::fail("the entry could not be set up");
    auto archive = std::make_shared<const KXZipArchiveFile>(fd, entrySize);
    KXZipEntryLocation location { 0, entrySize, declared, rightCRC ? crc : crc ^ 1,
        deflated ? KXZipMethodDeflated : KXZipMethodStored };

    KXZipEntryReader reader(archive, location);
    std::vector<uint8_t> buffer;
    for (const auto& [offset, count] : ranges) {
        buffer.resize(count);
        int64_t n = reader.readAt(offset, buffer.data(), count);
        if (n < -1 || uint64_t(n < 0 ? 0 : n) > count) fuzz::fail("a read answered more than it was asked for");
        if (n <= 0) continue;
        if (offset + uint64_t(n) > expected.size()
            || !std::equal(buffer.begin(), buffer.begin() + n, expected.begin() + ptrdiff_t(offset)))
            fuzz::fail("a read answered other bytes than the entry's");
    }
    if (exact && rightCRC) {
        KXZipEntryReader whole(archive, location);
        std::optional<plat::Data> all = whole.readAll();
        if (!all || all->size() != expected.size() || !std::equal(expected.begin(), expected.end(), all->bytes()))
            fuzz::fail("a sound entry did not read whole");
    }
    return 0;
}
