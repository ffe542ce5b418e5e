/*
 * Finds the classic resource fork of a file and indexes what is in it. readResourceFork tries the
 * extended attribute first and then the companion file, out of whose container
 * resourceForkFromAppleDouble cuts the fork. ResourceMap::parse takes the bytes over, checks the
 * map and records where resources lie within them; resourceData and indexedString later look these
 * ranges up without parsing again. A broken map structure rejects the whole fork, while a resource
 * whose data lies out of bounds is kept without data.
 */
#include "platform/legacy/ResourceFork.h"

#include "platform/legacy/LegacyMemory.h"
#include "platform/legacy/MacRomanText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace plat {

namespace {

// The contents of a regular file (opened without following a link), at most `limit` bytes;
// nothing when it is not one or is larger.
std::optional<Data> readRegularFile(const std::string& path, size_t limit)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO; fstat on the descriptor then
    // rejects it, and checks the very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<Data> result;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit) {
        std::vector<uint8_t> bytes(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // End of file or an error ends the loop, and the result is cut to what arrived, so a
            // file that shrank gives fewer bytes rather than a failure.
            if (n <= 0) break;
            got += size_t(n);
        }
        bytes.resize(got);
        result = Data(std::move(bytes));
    }
    ::close(fd);
    return result;
}

std::optional<Data> forkFromAttribute(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<Data> result;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t length = ::fgetxattr(fd, LegacyResourceForkAttribute, nullptr, 0);
        // A missing attribute gives -1 and an empty one 0; both leave no result, which sends
        // readResourceFork on to the companion.
        if (length > 0 && size_t(length) <= LegacyMaxResourceForkSize) {
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            // The attribute may change between the two calls: a different size is a failure.
            ssize_t got = ::fgetxattr(fd, LegacyResourceForkAttribute, bytes.data(), bytes.size());
            if (got > 0) {
                bytes.resize(size_t(got));
                result = Data(std::move(bytes));
            }
        }
    }
    ::close(fd);
    return result;
}

// `dir/name` gives `dir/._name`, and a bare `name` gives `._name`.
std::string appleDoublePath(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "._" + path;
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

} // namespace

std::optional<Data> resourceForkFromAppleDouble(const Data& file)
{
    const uint8_t* p = file.bytes();
    if (file.size() < 26 || legacyBE32(p) != 0x00051607) return std::nullopt;
    const size_t count = legacyBE16(p + 24);
    // Entries of 12 bytes (kind, offset, length) start at byte 26; a count larger than the file
    // has room for ends the search at the last whole entry. Kind 2 is the resource fork.
    for (size_t i = 0; i < count && 26 + 12 * (i + 1) <= file.size(); ++i) {
        const uint8_t* entry = p + 26 + 12 * i;
        if (legacyBE32(entry) != 2) continue;
        uint64_t offset = legacyBE32(entry + 4), length = legacyBE32(entry + 8);
        if (offset + length > file.size()) return std::nullopt;
        return Data(p + offset, size_t(length));
    }
    return std::nullopt;
}

std::optional<Data> readResourceFork(const std::string& path)
{
    // The file itself must be a regular file; its fork is where this system keeps forks, or the
    // AppleDouble companion.
    if (auto fork = forkFromAttribute(path)) return fork;
    // lstat does not follow a link, so a link gets no fork here even when a companion lies beside
    // it.
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The companion holds the fork and a header of at most a few entries.
    if (auto companion = readRegularFile(appleDoublePath(path), LegacyMaxResourceForkSize + 4096))
        return resourceForkFromAppleDouble(*companion);
    return std::nullopt;
}

std::optional<ResourceMap> ResourceMap::parse(Data fork)
{
    const uint8_t* p = fork.bytes();
    const uint64_t size = fork.size();
    if (size < 16) return std::nullopt;
    const uint64_t dataOffset = legacyBE32(p), mapOffset = legacyBE32(p + 4);
    const uint64_t dataLength = legacyBE32(p + 8), mapLength = legacyBE32(p + 12);
    if (dataOffset + dataLength > size || mapOffset + mapLength > size || mapLength < 30) return std::nullopt;
    const uint8_t* map = p + mapOffset;
    const uint64_t typeListOffset = legacyBE16(map + 24), nameListOffset = legacyBE16(map + 26);
    if (typeListOffset + 2 > mapLength) return std::nullopt;
    const uint8_t* typeList = map + typeListOffset;
    // The count is stored less one: 0xFFFF is an empty list.
    const size_t typeCount = (legacyBE16(typeList) + 1) & 0xFFFF;
    if (typeListOffset + 2 + 8 * uint64_t(typeCount) > mapLength) return std::nullopt;

    ResourceMap result;
    // Reference lists that share their bytes (types pointing at one list) could multiply a small
    // map into billions of references: the map holds at most as many as its bytes have room for.
    uint64_t budget = mapLength / 12;
    for (size_t t = 0; t < typeCount; ++t) {
        const uint8_t* type = typeList + 2 + 8 * t;
        const size_t refCount = size_t(legacyBE16(type + 4)) + 1;
        // The offset counts from the start of the type list, not of the map.
        const uint64_t refsAt = typeListOffset + legacyBE16(type + 6);
        if (refsAt + 12 * uint64_t(refCount) > mapLength || refCount > budget) return std::nullopt;
        budget -= refCount;
        for (size_t r = 0; r < refCount; ++r) {
            const uint8_t* ref = map + refsAt + 12 * r;
            Reference reference;
            reference.type = legacyBE32(type);
            reference.id = int16_t(legacyBE16(ref));
            reference.attributes = ref[4];
            const uint16_t nameOffset = legacyBE16(ref + 2);
            if (nameOffset != 0xFFFF) {
                uint64_t nameAt = nameListOffset + uint64_t(nameOffset);
                if (nameAt < mapLength)
                    reference.name = stringFromPascalString({ map + nameAt, size_t(mapLength - nameAt) });
            }
            // Three bytes give the offset into the data area: 00 01 00 is 256 past `dataOffset`. A
            // 4-byte length stands there, so the data proper starts at least 4 bytes into the
            // fork, and an offset of 0 is free to mean no data, as resourceData reads it.
            const uint64_t at = dataOffset + (uint64_t(ref[5]) << 16 | uint64_t(ref[6]) << 8 | ref[7]);
            if (at + 4 <= dataOffset + dataLength) {
                uint64_t length = legacyBE32(p + at);
                if (at + 4 + length <= dataOffset + dataLength) {
                    reference.dataOffset = size_t(at + 4);
                    reference.dataLength = size_t(length);
                }
            }
            result.references_.push_back(std::move(reference));
        }
    }
    // The move comes last because `p` and `map` point into the bytes it hands over.
    result.fork_ = std::move(fork);
    return result;
}

std::optional<Data> ResourceMap::resourceData(uint32_t type, int16_t id) const
{
    // Where two references share type and id, the first in map order is used.
    for (const Reference& r : references_)
        if (r.type == type && r.id == id) {
            if (!r.dataOffset) return std::nullopt;
            return Data(fork_.bytes() + r.dataOffset, r.dataLength);
        }
    return std::nullopt;
}

std::optional<std::string> ResourceMap::indexedString(int16_t id, int index) const
{
    std::optional<Data> list = resourceData(fourCharCode("STR#"), id);
    if (!list || list->size() < 2 || index < 1) return std::nullopt;
    const size_t count = legacyBE16(list->bytes());
    if (size_t(index) > count) return std::nullopt;
    size_t at = 2;
    // Strings are a length byte and their text, so they are walked from byte 2: after a first
    // string of 3 characters the second starts at 2 + 1 + 3 = 6.
    for (int i = 1; i < index; ++i) {
        if (at >= list->size()) return std::nullopt;
        at += 1 + size_t(list->bytes()[at]);
    }
    if (at >= list->size()) return std::nullopt;
    return stringFromPascalString(list->span().subspan(at));
}

} // namespace plat
