// Reading an archive into the wrapper's tree: the end record, the central directory, the
// consecutive scan of local headers when the directory cannot be used, and the entries' data.
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/storage/KXZipDirectoryWrapper.h"
#include "deckcore/storage/KXZipEntryFileWrapper.h"
#include "deckcore/storage/KXZipFileWrapper.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace {

// Entries larger than this go to temporary files instead of memory.
constexpr uint64_t kLargestEntryInMemory = 10485760;
// The end record and the longest archive comment that may follow it.
constexpr uint64_t kEndRecordSearchLength = KXZipEndRecordSize + 65535;
constexpr size_t kLongestName = 4095;
// As deep as the platform reads folders: deeper names are left out rather than recursed into.
constexpr size_t kDeepestName = 256;
// Raw deflate never expands data by more than this factor; a larger declared size is not
// believed when memory is set aside.
constexpr uint64_t kLargestDeflateRatio = 1032;
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kReadAhead = 256 * 1024;
constexpr uint64_t kSmallEntry = 64 * 1024;
constexpr uint64_t kLargestArchive = 0xFFFFFFFFu;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Memory for an entry's bytes, set aside as they come, up to a limit. Blocks of 256 KB and more
// are mapped and made present in one call, those near 2 MB and above in huge pages: filling a
// package's media would otherwise cost a page fault per 4 KB, which on a virtual machine is most
// of the time a fresh process spends reading.
class GrowingBuffer {
public:
    GrowingBuffer(size_t initial, size_t limit)
        : limit_(limit)
    {
        reserve(std::min(initial, limit));
    }
    ~GrowingBuffer() { release(bytes_, capacity_, mapped_); }
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    // Room after what was filled; none once the limit is reached.
    uint8_t* space(size_t& available)
    {
        if (length_ == capacity_) reserve(std::min(limit_, std::max<size_t>(capacity_ * 2, 65536)));
        available = capacity_ - length_;
        return bytes_ ? bytes_ + length_ : nullptr;
    }
    void commit(size_t n) { length_ += n; }
    plat::Data take()
    {
        uint8_t* bytes = std::exchange(bytes_, nullptr);
        size_t capacity = std::exchange(capacity_, 0);
        bool mapped = mapped_;
        return plat::Data::noCopy(bytes, length_, [capacity, mapped](const void* p) {
            release(static_cast<uint8_t*>(const_cast<void*>(p)), capacity, mapped);
        });
    }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kMappedBlock = size_t(256) << 10;

    static void release(uint8_t* bytes, size_t capacity, bool mapped)
    {
        if (!bytes) return;
        if (mapped)
            ::munmap(bytes, capacity);
        else
            delete[] bytes;
    }
    void reserve(size_t capacity)
    {
        if (capacity <= capacity_) return;
        uint8_t* grown = nullptr;
        bool mapped = false;
        if (capacity >= kMappedBlock) {
            // Near a huge page or above: whole huge pages, aligned (mapped with one to spare and
            // trimmed).
            bool huge = capacity >= kHugePage - kHugePage / 4;
            size_t alignment = huge ? kHugePage : 4096;
            capacity = (capacity + alignment - 1) / alignment * alignment;
            void* p = ::mmap(
                nullptr, capacity + (huge ? kHugePage : 0), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                auto start = reinterpret_cast<uintptr_t>(p);
                uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
                if (aligned > start) ::munmap(p, aligned - start);
                if (uintptr_t end = start + capacity + (huge ? kHugePage : 0); end > aligned + capacity)
                    ::munmap(reinterpret_cast<void*>(aligned + capacity), end - (aligned + capacity));
                grown = reinterpret_cast<uint8_t*>(aligned);
                if (huge) (void)::madvise(grown, capacity, MADV_HUGEPAGE);
                // Made present in one call rather than one fault at a time; a system without
                // it faults them in as they are filled.
                (void)::madvise(grown, capacity, MADV_POPULATE_WRITE);
                mapped = true;
            }
        }
        if (!grown) grown = new uint8_t[capacity];
        if (length_) std::memcpy(grown, bytes_, length_);
        release(bytes_, capacity_, mapped_);
        bytes_ = grown;
        capacity_ = capacity;
        mapped_ = mapped;
    }
    uint8_t* bytes_ = nullptr;
    size_t capacity_ = 0, length_ = 0, limit_;
    bool mapped_ = false;
};

std::optional<std::string> nameFromRecord(const uint8_t* bytes, size_t count)
{
    if (count == 0 || count > kLongestName) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(bytes), count);
    if (size_t zero = name.find('\0'); zero != std::string::npos) name.resize(zero);
    if (name.empty() || !KXIsValidUTF8(name)) return std::nullopt;
    return name;
}

// A file name extension safe to put in a temporary file's name.
std::string plainExtension(const std::string& name)
{
    std::string extension = plat::filepath::extension(name);
    if (extension.empty() || extension.size() > 16) return {};
    for (char c : extension)
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    return extension;
}

} // namespace

std::vector<std::string> KXZipNameComponents(std::string_view name)
{
    if (!name.empty() && isSeparator(name.back())) name.remove_suffix(1);
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name[i])) continue;
        std::string_view component = name.substr(start, i - start);
        if (component.empty() || component == "." || component == "..") return {};
        components.emplace_back(component);
        start = i + 1;
    }
    return components;
}

// The archive being read: a file read with pread, or bytes in memory.
struct KXZipWrapper::Input {
    int fd = -1;
    // The file, held open for the entries left in it (`fd` is its descriptor).
    std::shared_ptr<const KXZipArchiveFile> archive;
    plat::Data bytes;
    uint64_t size = 0;
    // The byte ranges (local header to end of data) of the entries taken: an entry overlapping
    // one of them is left out, so that a small archive cannot make many large entries of the
    // same bytes.
    std::map<uint64_t, uint64_t> taken;
    z_stream inflater {};
    bool inflaterReady = false;
    // The archive's bytes from `windowStart`, read ahead for small reads: a package holds
    // thousands of small node files one after another, and a read call each (header, then data)
    // cost more than their bytes do.
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;

    ~Input()
    {
        if (inflaterReady) inflateEnd(&inflater);
        if (fd >= 0 && !archive) ::close(fd);
    }
    bool read(uint64_t offset, void* out, size_t count)
    {
        if (offset > size || count > size - offset) return false;
        if (fd < 0) {
            if (count) std::memcpy(out, bytes.bytes() + offset, count);
            return true;
        }
        if (count <= kReadAhead / 4) {
            const uint8_t* in = inWindow(offset, count);
            if (in && count) std::memcpy(out, in, count);
            return in != nullptr;
        }
        return readFile(offset, out, count);
    }
    // As `read`, without reading ahead: for the header of a large entry, whose data follows
    // and is read straight into its own memory, so a window there would copy bytes for nothing.
    bool readWithoutReadAhead(uint64_t offset, void* out, size_t count)
    {
        if (fd < 0 || count > kReadAhead / 4) return read(offset, out, count);
        if (offset > size || count > size - offset) return false;
        return readFile(offset, out, count);
    }
    // A small range (at most a quarter of the window) in the read-ahead window, read first when
    // it is not there; valid until the next read.
    const uint8_t* inWindow(uint64_t offset, size_t count)
    {
        if (offset < windowStart || offset + count > windowStart + window.size()) {
            window.resize(size_t(std::min<uint64_t>(kReadAhead, size - offset)));
            windowStart = offset;
            if (!readFile(offset, window.data(), window.size())) {
                window.clear();
                return nullptr;
            }
        }
        return window.data() + (offset - windowStart);
    }
    bool readFile(uint64_t offset, void* out, size_t count)
    {
        auto* p = static_cast<uint8_t*>(out);
        while (count > 0) {
            ssize_t n = ::pread(fd, p, count, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            count -= size_t(n);
            offset += uint64_t(n);
        }
        return true;
    }
    // The archive's bytes in a range: in place for memory, read into `storage` for a file.
    const uint8_t* view(uint64_t offset, size_t count, std::vector<uint8_t>& storage)
    {
        if (offset > size || count > size - offset) return nullptr;
        if (fd < 0) return bytes.bytes() + offset;
        storage.resize(count);
        return read(offset, storage.data(), count) ? storage.data() : nullptr;
    }
    // As `view`, but a small range of a file is answered in the read-ahead window, without a
    // copy: valid only until the next read, for bytes used at once (an entry's data as it is
    // inflated).
    const uint8_t* passingView(uint64_t offset, size_t count, std::vector<uint8_t>& storage)
    {
        if (offset > size || count > size - offset) return nullptr;
        if (fd >= 0 && count <= kReadAhead / 4) return inWindow(offset, count);
        return view(offset, count, storage);
    }
    // The first occurrence of four bytes at or after `from`, read in windows.
    std::optional<uint64_t> find(uint32_t signature, uint64_t from)
    {
        uint8_t pattern[4];
        for (int i = 0; i < 4; ++i) pattern[i] = uint8_t(signature >> (8 * i));
        std::vector<uint8_t> window;
        while (from + 4 <= size) {
            size_t count = size_t(std::min<uint64_t>(kChunk, size - from));
            const uint8_t* p = view(from, count, window);
            if (!p) return std::nullopt;
            if (const void* hit = ::memmem(p, count, pattern, 4))
                return from + uint64_t(static_cast<const uint8_t*>(hit) - p);
            if (count < kChunk) return std::nullopt;
            from += count - 3;
        }
        return std::nullopt;
    }
    bool overlapsTaken(uint64_t start, uint64_t end) const
    {
        auto next = taken.lower_bound(start);
        if (next != taken.end() && next->first < end) return true;
        if (next != taken.begin() && std::prev(next)->second > start) return true;
        return false;
    }
    z_stream* resetInflater()
    {
        if (!inflaterReady) {
            if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return nullptr;
            inflaterReady = true;
        } else if (inflateReset(&inflater) != Z_OK) {
            return nullptr;
        }
        // inflateReset keeps the input pointer: bytes an earlier entry left unread (its stream
        // ended before its declared size, or it failed part way) would otherwise be taken as the
        // start of the next entry, and they point into a window that has since moved on.
        inflater.next_in = nullptr;
        inflater.avail_in = 0;
        return &inflater;
    }
};

struct KXZipWrapper::Entry {
    uint64_t localHeaderOffset = 0;
    uint64_t dataOffset = 0; // 0: to be found from the local header
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

namespace {

// Hands an entry's bytes, as they are decoded, to `space`/`commit`, and answers whether they
// came out whole: exactly the declared size, no more, with the declared CRC.
template <typename Space, typename Commit>
bool decodeEntry(KXZipWrapper::Entry const& e, auto& input, Space&& space, Commit&& commit)
{
    uint32_t crc = 0;
    uint64_t produced = 0;
    if (e.method == KXZipMethodStored) {
        uint64_t offset = e.dataOffset;
        while (produced < e.uncompressedSize) {
            size_t available = 0;
            uint8_t* into = space(available);
            size_t n = size_t(std::min<uint64_t>({ available, e.uncompressedSize - produced, kChunk }));
            if (!into || n == 0 || !input.read(offset, into, n)) return false;
            crc = uint32_t(::crc32(crc, into, uInt(n)));
            if (!commit(into, n)) return false;
            produced += n;
            offset += n;
        }
        return crc == e.crc;
    }
    z_stream* z = input.resetInflater();
    if (!z) return false;
    uint64_t consumed = 0;
    std::vector<uint8_t> storage;
    uint8_t overflow = 0;
    for (;;) {
        if (z->avail_in == 0 && consumed < e.compressedSize) {
            size_t n = size_t(std::min<uint64_t>(kChunk, e.compressedSize - consumed));
            const uint8_t* in = input.passingView(e.dataOffset + consumed, n, storage);
            if (!in) return false;
            z->next_in = const_cast<Bytef*>(in);
            z->avail_in = uInt(n);
            consumed += n;
        }
        size_t available = 0;
        uint8_t* into = produced < e.uncompressedSize ? space(available) : &overflow;
        if (produced >= e.uncompressedSize) available = 1; // only to see whether more would come
        if (!into || available == 0) return false;
        available = size_t(std::min<uint64_t>({ available, kChunk, e.uncompressedSize - produced + 1 }));
        z->next_out = into;
        z->avail_out = uInt(available);
        int result = inflate(z, Z_NO_FLUSH);
        size_t n = available - z->avail_out;
        if (produced + n > e.uncompressedSize) return false; // more than it declared
        if (n) {
            crc = uint32_t(::crc32(crc, into, uInt(n)));
            if (!commit(into, n)) return false;
            produced += n;
        }
        if (result == Z_STREAM_END) break;
        if (result == Z_BUF_ERROR && z->avail_in == 0 && consumed >= e.compressedSize) return false; // cut short
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
    }
    return produced == e.uncompressedSize && crc == e.crc;
}

} // namespace

// MARK: Making

QUOR_DEFINE_CLASS(KXZipWrapper, "KXZipWrapper")

KXZipWrapper::~KXZipWrapper() = default;

plat::Ref<KXZipWrapper> KXZipWrapper::zipWrapperWithPath(const std::string& path, KXZipWrapperDelegate* delegate)
{
    Input input;
    input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    if (input.fd < 0 || ::fstat(input.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (uint64_t(st.st_size) >= kLargestArchive) return nullptr;
    input.size = uint64_t(st.st_size);
    input.archive = std::make_shared<const KXZipArchiveFile>(input.fd, input.size);
    auto wrapper = plat::make<KXZipWrapper>();
    wrapper->delegate_ = delegate;
    wrapper->readArchive(input);
    return wrapper;
}

plat::Ref<KXZipWrapper> KXZipWrapper::zipWrapperWithContents(const plat::Data& contents, KXZipWrapperDelegate* delegate)
{
    if (contents.size() >= kLargestArchive) return nullptr;
    Input input;
    input.bytes = contents;
    input.size = contents.size();
    auto wrapper = plat::make<KXZipWrapper>();
    wrapper->delegate_ = delegate;
    wrapper->readArchive(input);
    return wrapper;
}

plat::Ref<KXZipWrapper> KXZipWrapper::zipWrapperWithFileWrappers(
    const std::map<std::string, plat::Ref<plat::FileWrapper>>& children, plat::Error* error)
{
    auto wrapper = plat::make<KXZipWrapper>();
    for (const auto& [name, child] : children) {
        if (!child || !isValidChildName(name)) {
            plat::setError(error,
                plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError,
                    "\"" + name + "\" cannot name an item inside a folder"));
            return nullptr;
        }
        // The child keeps the name it has in the given table.
        child->setPreferredFilename(name);
        if (wrapper->addFileWrapper(child) != name) return nullptr;
    }
    return wrapper;
}

// MARK: Reading

void KXZipWrapper::readArchive(Input& input)
{
    input_ = &input;
    scanLocalHeader();
    input_ = nullptr;
}

void KXZipWrapper::scanLocalHeader()
{
    Input& in = *input_;
    if (in.size < KXZipEndRecordSize) return;

    // The end record is the last 22 bytes, unless an archive comment follows it.
    uint64_t tailStart = in.size - std::min(in.size, kEndRecordSearchLength);
    std::vector<uint8_t> tailStorage;
    const uint8_t* tail = in.view(tailStart, size_t(in.size - tailStart), tailStorage);
    if (!tail) return;
    size_t tailLength = size_t(in.size - tailStart);
    std::optional<SDirectory> end;
    uint64_t endOffset = 0;
    for (size_t p = tailLength - KXZipEndRecordSize + 1; p-- > 0;) {
        if (KXZipRead32(tail + p) != KXZipEndSignature) continue;
        SDirectory d;
        (void)KXReadSDirectory({ tail + p, KXZipEndRecordSize }, d);
        // The comment must end with the archive: a signature inside a comment is no record.
        if (p + KXZipEndRecordSize + d.CommentLength != tailLength) continue;
        if (d.EntriesOnDisk != d.TotalEntries || d.DirectoryOffset > tailStart + p) continue;
        end = d;
        endOffset = tailStart + p;
        break;
    }
    if (!end) {
        // A cut or damaged archive: the entries before the damage can still be found.
        scanZipFileInConsecutiveOrder(in.size);
        return;
    }

    std::vector<uint8_t> directoryStorage;
    // The directory's declared size when it fits before the end record, else all bytes up to it.
    size_t directoryLength = size_t(endOffset - end->DirectoryOffset);
    if (end->DirectorySize <= directoryLength) directoryLength = end->DirectorySize;
    const uint8_t* directory = in.view(end->DirectoryOffset, directoryLength, directoryStorage);
    bool intact = directory != nullptr;
    // Records are walked while they last, not by the declared count, which is kept modulo 65536.
    size_t position = 0;
    for (uint32_t index = 0; intact && (index < end->TotalEntries || position < directoryLength); ++index) {
        SFileHeader record;
        if (directoryLength - position < KXZipCentralHeaderSize
            || !KXReadSFileHeader({ directory + position, directoryLength - position }, record)
            || record.Signature != KXZipCentralHeaderSignature
            || record.FilenameLength > directoryLength - position - KXZipCentralHeaderSize) {
            intact = false;
            break;
        }
        // A record that is whole but names nothing usable, or whose data is damaged, is left
        // out; the others are still read from the directory.
        if (auto name = nameFromRecord(directory + position + KXZipCentralHeaderSize, record.FilenameLength)) {
            Entry entry;
            entry.localHeaderOffset = record.LocalHeaderOffset;
            entry.method = record.CompressionMethod;
            entry.flags = record.GeneralBitFlag;
            entry.crc = record.DataDescriptor.CRC32;
            entry.compressedSize = record.DataDescriptor.CompressedSize;
            entry.uncompressedSize = record.DataDescriptor.UncompressedSize;
            (void)addFileWrapperForPath(*name, entry);
        }
        position
            += KXZipCentralHeaderSize + size_t(record.FilenameLength) + record.ExtraFieldLength + record.CommentLength;
        if (position > directoryLength) {
            intact = false;
            break;
        }
        if (position == directoryLength) break;
    }
    if (!intact) scanZipFileInConsecutiveOrder(endOffset);
}

bool KXZipWrapper::scanZipFileInConsecutiveOrder(uint64_t searchEnd)
{
    Input& in = *input_;
    uint8_t header[KXZipLocalHeaderSize];
    // Our archives begin "KX" 3 4; a standard one read this way (its directory damaged) has
    // "PK" 3 4 throughout.
    uint32_t first = KXZipFirstLocalHeaderSignature;
    if (in.read(0, header, 4) && KXZipRead32(header) == KXZipLocalHeaderSignature) first = KXZipLocalHeaderSignature;
    uint64_t position = 0;
    size_t accepted = 0;
    std::vector<uint8_t> nameStorage;
    while (position < searchEnd) {
        uint32_t expected = accepted == 0 ? first : KXZipLocalHeaderSignature;
        if (!in.read(position, header, sizeof header) || KXZipRead32(header) != expected) {
            auto found = in.find(expected, position);
            if (!found || *found >= searchEnd) break;
            position = *found;
            if (!in.read(position, header, sizeof header)) break;
        }
        SLocalFileHeader h;
        (void)KXReadSLocalFileHeader({ header, sizeof header }, h);
        // Sizes that follow the data (flag 8) cannot be known here; encrypted data (flag 1)
        // cannot be read.
        if (h.VersionToExtract <= 20 && !(h.GeneralBitFlag & 0x9)) {
            const uint8_t* nameBytes = in.view(position + KXZipLocalHeaderSize, h.FilenameLength, nameStorage);
            auto name = nameBytes ? nameFromRecord(nameBytes, h.FilenameLength) : std::nullopt;
            if (name) {
                Entry entry;
                entry.localHeaderOffset = position;
                entry.dataOffset = position + KXZipLocalHeaderSize + h.FilenameLength + h.ExtraFieldLength;
                entry.method = h.CompressionMethod;
                entry.flags = h.GeneralBitFlag;
                entry.crc = h.DataDescriptor.CRC32;
                entry.compressedSize = h.DataDescriptor.CompressedSize;
                entry.uncompressedSize = h.DataDescriptor.UncompressedSize;
                if (addFileWrapperForPath(*name, entry)) {
                    position = entry.dataOffset + entry.compressedSize;
                    ++accepted;
                    continue;
                }
            }
        }
        position += 1;
    }
    return accepted > 0;
}

bool KXZipWrapper::dataOffsetForEntry(Entry& entry)
{
    if (entry.dataOffset != 0) return true;
    uint8_t header[KXZipLocalHeaderSize];
    bool large = entry.compressedSize > kReadAhead / 4;
    if (!(large ? input_->readWithoutReadAhead(entry.localHeaderOffset, header, sizeof header)
                : input_->read(entry.localHeaderOffset, header, sizeof header)))
        return false;
    uint32_t signature = KXZipRead32(header);
    if (signature != KXZipLocalHeaderSignature && signature != KXZipFirstLocalHeaderSignature) return false;
    SLocalFileHeader h;
    (void)KXReadSLocalFileHeader({ header, sizeof header }, h);
    entry.dataOffset = entry.localHeaderOffset + KXZipLocalHeaderSize + h.FilenameLength + h.ExtraFieldLength;
    return true;
}

plat::Ref<plat::FileWrapper> KXZipWrapper::fileWrapperForEntry(const std::string& name, const Entry& given)
{
    Input& in = *input_;
    Entry entry = given;
    if (entry.uncompressedSize == 0 || (entry.flags & 0x1)) return nullptr;
    if (entry.method != KXZipMethodStored && entry.method != KXZipMethodDeflated) return nullptr;
    if (entry.method == KXZipMethodStored && entry.compressedSize != entry.uncompressedSize) return nullptr;
    if (!dataOffsetForEntry(entry)) return nullptr;
    // The data must lie in the archive, and not in bytes another entry was read from.
    uint64_t dataEnd = entry.dataOffset + entry.compressedSize;
    if (entry.dataOffset > in.size || dataEnd > in.size) return nullptr;
    if (in.overlapsTaken(entry.localHeaderOffset, dataEnd)) return nullptr;

    plat::Ref<plat::FileWrapper> wrapper;
    // Of an archive file, large entries and stored ones above 64 KB (a package's pictures,
    // sounds and movies, which the package writer stores) are left where they lie: a stored
    // entry is read back by position at no cost. Deflated node files stay in memory, as saving
    // again reuses their deflated forms by the very bytes read.
    const bool leftInArchive = in.archive
        && (entry.uncompressedSize > kLargestEntryInMemory
            || (entry.method == KXZipMethodStored && entry.uncompressedSize > kSmallEntry));
    if (leftInArchive) {
        // Checked whole (its size and CRC-32) through a small buffer, then left where it is: the
        // wrapper reads it from the archive when asked.
        std::vector<uint8_t> buffer(kChunk);
        bool whole = decodeEntry(
            entry, in,
            [&](size_t& available) {
                available = buffer.size();
                return buffer.data();
            },
            [](const uint8_t*, size_t) { return true; });
        if (!whole) return nullptr;
        wrapper = KXZipEntryFileWrapper::wrapperForEntry(
            in.archive, { entry.dataOffset, entry.compressedSize, entry.uncompressedSize, entry.crc, entry.method });
    } else if (entry.uncompressedSize > kLargestEntryInMemory) {
        // The file is registered while it is written; the wrapper then holds it in turn, and
        // the writing's registration is given back, so the file goes with its last holder.
        KXTemporaryFilesManager* temporary = KXTemporaryFilesManager::sharedTemporaryFilesManager();
        std::optional<std::string> path = KXTemporaryFilesManager::generatedTempFilePathWithExtension(
            plainExtension(plat::filepath::lastComponent(name)));
        plat::ScopedFd fd(path ? ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1);
        if (fd) {
            temporary->registerTempFileAtPath(*path);
            std::vector<uint8_t> buffer(kChunk);
            bool whole = decodeEntry(
                entry, in,
                [&](size_t& available) {
                    available = buffer.size();
                    return buffer.data();
                },
                [&](const uint8_t* bytes, size_t n) { return plat::writeAll(fd.fd, bytes, n); });
            wrapper = whole ? KXZipFileWrapper::fileWrapperWithPath(*path) : nullptr;
            temporary->unregisterTempFileAtPath(*path);
            if (!whole) return nullptr;
        }
    }
    if (!wrapper && entry.uncompressedSize <= kSmallEntry) {
        // Decoded straight into a block of its declared size: the thousands of node files a
        // package holds then cost one allocation each and no copy.
        plat::Data bytes = plat::Data::filled(entry.uncompressedSize, [&](uint8_t* block) {
            size_t filled = 0;
            return decodeEntry(
                entry, in,
                [&](size_t& available) {
                    available = entry.uncompressedSize - filled;
                    return block + filled;
                },
                [&](const uint8_t*, size_t n) {
                    filled += n;
                    return true;
                });
        });
        if (bytes.empty()) return nullptr;
        wrapper = plat::FileWrapper::regularFileWithContents(std::move(bytes));
    }
    if (!wrapper) {
        // Deflated data never grows by more than its ratio, so a size it cannot reach is not
        // set aside up front.
        uint64_t believable = entry.method == KXZipMethodStored
            ? entry.uncompressedSize
            : std::min<uint64_t>(entry.uncompressedSize, uint64_t(entry.compressedSize) * kLargestDeflateRatio + 64);
        GrowingBuffer buffer(size_t(believable), entry.uncompressedSize);
        bool whole = decodeEntry(
            entry, in, [&](size_t& available) { return buffer.space(available); },
            [&](const uint8_t*, size_t n) {
                buffer.commit(n);
                return true;
            });
        if (!whole) return nullptr;
        wrapper = plat::FileWrapper::regularFileWithContents(buffer.take());
    }
    in.taken.emplace(entry.localHeaderOffset, dataEnd);
    return wrapper;
}

bool KXZipWrapper::addFileWrapperForPath(const std::string& name, const Entry& entry)
{
    bool isFolder = isSeparator(name.back());
    std::vector<std::string> components = KXZipNameComponents(name);
    if (components.empty() || components.size() > kDeepestName) return false;

    plat::Ref<plat::FileWrapper> wrapper;
    if (isFolder)
        wrapper = KXZipDirectoryWrapper::directoryWrapper();
    else
        wrapper = fileWrapperForEntry(name, entry);
    if (!wrapper) return false;

    plat::FileWrapper* parent = this;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        plat::FileWrapper* child = parent->fileWrapperNamed(components[i]);
        if (!child || !child->isDirectory()) {
            if (child) parent->removeFileWrapper(child);
            auto folder = plat::FileWrapper::directoryWithFileWrappers({});
            folder->setPreferredFilename(components[i]);
            if (parent->addFileWrapper(folder).empty()) return false;
            child = folder.get();
        }
        parent = child;
    }
    const std::string& last = components.back();
    plat::FileWrapper* existing = parent->fileWrapperNamed(last);
    // A folder's own entry after entries inside it keeps what they made.
    if (existing && isFolder && existing->isDirectory()) return true;
    if (existing) parent->removeFileWrapper(existing);
    wrapper->setPreferredFilename(last);
    std::string key = parent->addFileWrapper(wrapper);
    if (key.empty()) return false;
    if (key != last && delegate_) delegate_->zipWrapperDidChangeFileNameFromToName(*this, last, key);
    return true;
}
