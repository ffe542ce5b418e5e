// Writing the wrapper's children as one archive: each entry's local header, name and data in
// the order of the tree ("quicklook" folders after their siblings), then the central directory
// and the end record.
#include "deckcore/storage/KXFileHeader.h"
#include "deckcore/storage/KXZipEntryFileWrapper.h"
#include "deckcore/storage/KXZipFileWrapper.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr uint64_t kLargestOffset = 0xFFFFFFFFu;
constexpr size_t kZipWrapperWritingLongestName = 4095;
constexpr size_t kCopyChunk = 256 * 1024;

} // namespace

// One write's deflater and buffers, reused from entry to entry.
struct KXZipWrapper::Writer {
    explicit Writer(KXZipOutputStream& s)
        : stream(s)
    {
    }
    ~Writer()
    {
        if (deflaterLevel >= 0) deflateEnd(&deflater);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The bytes deflated at `level` into `compressed`, when that makes them smaller.
    bool deflateSmaller(const plat::Data& contents, int level, size_t& compressedLength)
    {
        if (contents.size() < 2 || contents.size() > kLargestOffset) return false;
        if (deflaterLevel != level) {
            if (deflaterLevel >= 0) deflateEnd(&deflater);
            deflaterLevel = -1;
            deflater = {};
            if (deflateInit2(&deflater, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            deflaterLevel = level;
        } else if (deflateReset(&deflater) != Z_OK) {
            return false;
        }
        size_t room = contents.size() - 1;
        if (compressedCapacity < room) {
            compressed.reset(new uint8_t[room]);
            compressedCapacity = room;
        }
        deflater.next_in = const_cast<Bytef*>(contents.bytes());
        deflater.avail_in = uInt(contents.size());
        deflater.next_out = compressed.get();
        deflater.avail_out = uInt(room);
        if (deflate(&deflater, Z_FINISH) != Z_STREAM_END) return false;
        compressedLength = room - deflater.avail_out;
        return true;
    }

    // A form of what `deflateSmaller` has just made of `contents`.
    std::shared_ptr<const KXZipDeflatedForm> formOfDeflated(
        const plat::Data& contents, unsigned level, uint32_t crc, size_t compressedLength) const
    {
        return std::shared_ptr<const KXZipDeflatedForm>(
            new KXZipDeflatedForm(contents, level, crc, plat::Data(compressed.get(), compressedLength)));
    }

    KXZipOutputStream& stream;
    bool keepsDeflatedForms = false;
    z_stream deflater {};
    int deflaterLevel = -1;
    std::unique_ptr<uint8_t[]> compressed;
    size_t compressedCapacity = 0;
    std::unique_ptr<uint8_t[]> copyBuffer;
};

namespace {

// The error of a file of the tree that cannot be read: the Cocoa domain's "no permission to
// read" (257) or its general read failure, naming the file.
plat::Error unreadableFileError(const std::string& path, int reason)
{
    plat::log("KXZipWrapper: " + path + " cannot be read: " + std::strerror(reason));
    constexpr int64_t kNoPermissionToRead = 257;
    const int64_t code
        = reason == EACCES || reason == EPERM ? kNoPermissionToRead : int64_t(plat::FileReadUnknownError);
    return plat::fileOperationError(code, reason, path, "read");
}

// Copies a file to the stream through a buffer: its CRC-32 and length, or false when it
// cannot be read whole (with the error) or the stream refuses bytes.
bool copyFile(const std::string& path, KXZipOutputStream& stream, std::unique_ptr<uint8_t[]>& buffer, uint32_t& crc,
    uint64_t& length, plat::Error* error)
{
    plat::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        plat::setError(error, unreadableFileError(path, errno));
        return false;
    }
    if (!buffer) buffer.reset(new uint8_t[kCopyChunk]);
    crc = 0;
    length = 0;
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer.get(), kCopyChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            plat::setError(error, unreadableFileError(path, errno));
            return false;
        }
        if (n == 0) return true;
        if (stream.write(buffer.get(), size_t(n)) != n) return false;
        crc = uint32_t(::crc32(crc, buffer.get(), uInt(n)));
        length += uint64_t(n);
        if (length >= kLargestOffset) return false;
    }
}

// Copies what a reader reads to the stream through the buffer: the CRC-32 and length, or false
// when it cannot be read whole (with the error, naming the entry) or the stream refuses bytes.
bool copyReader(KXSeekableReader& reader, const std::string& name, KXZipOutputStream& stream,
    std::unique_ptr<uint8_t[]>& buffer, uint32_t& crc, uint64_t& length, plat::Error* error)
{
    if (!buffer) buffer.reset(new uint8_t[kCopyChunk]);
    crc = 0;
    length = 0;
    while (length < reader.size()) {
        int64_t n = reader.readAt(length, buffer.get(), kCopyChunk);
        if (n <= 0) {
            plat::setError(error, unreadableFileError(name, EIO));
            return false;
        }
        if (stream.write(buffer.get(), size_t(n)) != n) return false;
        crc = uint32_t(::crc32(crc, buffer.get(), uInt(n)));
        length += uint64_t(n);
        if (length >= kLargestOffset) return false;
    }
    return true;
}

// Whether the file at `path`, whose bytes came back empty, is an empty file. Otherwise its bytes
// could not be read (no permission, gone since the tree was read): stored empty, the entry would
// get no directory record and be lost without a word, so the write fails with the error instead.
bool isEmptyFile(const std::string& path, plat::Error* error)
{
    plat::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.fd, &st) != 0) {
        plat::setError(error, unreadableFileError(path, errno));
        return false;
    }
    if (st.st_size == 0) return true;
    plat::setError(error, unreadableFileError(path, EIO));
    return false;
}

} // namespace

bool KXZipWrapper::writeToStream(KXZipOutputStream& stream, plat::Error* error)
{
    if (!stream.isOpen()) return false;
    fileHeaders_.clear();
    Writer writer(stream);
    writer.keepsDeflatedForms = delegate_ && delegate_->keepsDeflatedFormsForZipWrapper(*this);
    bool ok = writeFileWrappers(*this, {}, writer, error);
    if (ok) {
        uint64_t directoryOffset = stream.offset();
        uint64_t directorySize = 0;
        for (const auto& header : fileHeaders_) {
            const std::string& name = header->fileNameData();
            if (KXWriteSFileHeader(header->fileHeader(), &stream) != KXZipCentralHeaderSize
                || stream.write(name.data(), name.size()) != ssize_t(name.size())) {
                ok = false;
                break;
            }
            directorySize += KXZipCentralHeaderSize + name.size();
        }
        if (ok && (directoryOffset >= kLargestOffset || directorySize >= kLargestOffset)) ok = false;
        if (ok) {
            SDirectory end;
            // Kept modulo 65536, as the field is 16 bits wide; readers walk the directory itself.
            end.EntriesOnDisk = end.TotalEntries = uint16_t(fileHeaders_.size());
            end.DirectorySize = uint32_t(directorySize);
            end.DirectoryOffset = uint32_t(directoryOffset);
            ok = KXWriteSDirectory(end, &stream) == KXZipEndRecordSize;
        }
    }
    fileHeaders_.clear();
    return ok;
}

bool KXZipWrapper::writeFileWrappers(
    const plat::FileWrapper& folder, const std::string& parentPath, Writer& writer, plat::Error* error)
{
    // Previews are written last, after everything a reader needs to open the package.
    const plat::FileWrapper* quicklook = nullptr;
    std::string quicklookKey;
    const auto& children = folder.fileWrappers();
    // A folder read from disk that could no longer be listed shows no children; stored empty,
    // its contents would be lost without a word.
    if (folder.childrenCouldNotBeListed()) {
        plat::log("KXZipWrapper: the folder \"" + parentPath + "\" cannot be listed; the archive is not written");
        return false;
    }
    for (const auto& [key, child] : children) {
        const std::string& preferred = child->preferredFilename().empty() ? key : child->preferredFilename();
        if (!quicklook && child->isDirectory() && preferred == "quicklook") {
            quicklook = child.get();
            quicklookKey = key;
            continue;
        }
        if (!writeFileWrapper(*child, key, parentPath, writer, error)) return false;
    }
    return !quicklook || writeFileWrapper(*quicklook, quicklookKey, parentPath, writer, error);
}

bool KXZipWrapper::writeFileWrapper(const plat::FileWrapper& wrapper, const std::string& key,
    const std::string& parentPath, Writer& writer, plat::Error* error)
{
    KXZipOutputStream& stream = writer.stream;
    if (key.empty()) return false;
    const bool isFolder = wrapper.isDirectory();
    std::string name = parentPath + key + (isFolder ? "/" : "");
    // Readers take names of at most 4,095 bytes of UTF-8; a name they would drop fails the
    // write instead of losing the entry.
    if (name.size() > kZipWrapperWritingLongestName || !KXIsValidUTF8(name)) {
        plat::log("KXZipWrapper: \"" + name + "\" cannot name an entry of an archive");
        return false;
    }
    if (wrapper.isSymbolicLink()) {
        plat::log("KXZipWrapper: the symbolic link \"" + name + "\" cannot be stored in an archive");
        return false;
    }
    auto* streamed = dynamic_cast<KXZipStreamedContents*>(const_cast<plat::FileWrapper*>(&wrapper));

    bool retrying = false;
    for (;;) {
        const uint64_t headerOffset = stream.offset();
        if (headerOffset >= kLargestOffset) return false;
        SLocalFileHeader local;
        SFileHeader central;
        local.FilenameLength = central.FilenameLength = uint16_t(name.size());
        central.LocalHeaderOffset = uint32_t(headerOffset);
        central.ExternalFileAttr = isFolder ? KXZipFolderAttributes : KXZipFileAttributes;

        plat::Data contents;
        std::string contentPath;
        size_t compressedLength = 0;
        bool deflated = false;
        // The deflated bytes come from the writer's buffer, or from a form kept from a write
        // before.
        std::shared_ptr<const KXZipDeflatedForm> form;
        // The bytes of an entry left in the archive it was read from, read a chunk at a time.
        std::unique_ptr<KXSeekableReader> chunks;
        if (!isFolder && !streamed) {
            contentPath = quorContentFilePath(wrapper);
            unsigned level = delegate_ ? std::min(delegate_->compressLevelForFileWrapper(wrapper, *this), 9u) : 0;
            auto* entry = dynamic_cast<const KXZipEntryFileWrapper*>(&wrapper);
            // A file left on disk (or in an archive) is copied through a buffer, its CRC taken
            // on the way; one to be deflated is read whole.
            if (entry && level == 0) {
                chunks = entry->reader();
            } else if (contentPath.empty() || level > 0) {
                const std::string onDisk = std::move(contentPath);
                contentPath.clear();
                contents = wrapper.regularFileContents();
                if (contents.empty() && !onDisk.empty() && !isEmptyFile(onDisk, error)) return false;
                if (contents.size() >= kLargestOffset) return false;
                local.DataDescriptor.CRC32 = uint32_t(::crc32(0, contents.bytes(), uInt(contents.size())));
                local.DataDescriptor.UncompressedSize = uint32_t(contents.size());
                local.DataDescriptor.CompressedSize = uint32_t(contents.size());
                const uint32_t crc = local.DataDescriptor.CRC32;
                if (level > 0 && delegate_) {
                    form = delegate_->deflatedFormForFileWrapper(wrapper, *this);
                    if (form && !form->isFormOf(contents, crc, level)) form = nullptr;
                }
                if (form) {
                    deflated = true;
                    compressedLength = form->deflated().size();
                } else if (level > 0 && writer.deflateSmaller(contents, int(level), compressedLength)) {
                    deflated = true;
                    if (writer.keepsDeflatedForms) form = writer.formOfDeflated(contents, level, crc, compressedLength);
                }
                if (deflated) {
                    local.CompressionMethod = KXZipMethodDeflated;
                    local.DataDescriptor.CompressedSize = uint32_t(compressedLength);
                }
            }
        }
        if (fileHeaders_.empty()) local.Signature = KXZipFirstLocalHeaderSignature;
        if (KXWriteSLocalFileHeader(local, &stream) != KXZipLocalHeaderSize
            || stream.write(name.data(), name.size()) != ssize_t(name.size()))
            return false;

        if (streamed || !contentPath.empty() || chunks) {
            uint32_t crc = 0;
            uint64_t length = 0;
            if (streamed) {
                plat::Error streamError;
                auto result = streamed->writeToZipStream(stream, retrying, crc, length, &streamError);
                if (result == KXZipStreamedContents::Failed) {
                    plat::setError(error, streamError);
                    return false;
                }
                if (result == KXZipStreamedContents::WriteAgain) {
                    if (!stream.setOffset(headerOffset)) return false;
                    retrying = true;
                    continue;
                }
                if (stream.offset() != headerOffset + KXZipLocalHeaderSize + name.size() + length) return false;
            } else if (chunks) {
                if (!copyReader(*chunks, name, stream, writer.copyBuffer, crc, length, error)) return false;
            } else if (!copyFile(contentPath, stream, writer.copyBuffer, crc, length, error)) {
                return false;
            }
            if (length >= kLargestOffset) return false;
            local.DataDescriptor = { crc, uint32_t(length), uint32_t(length) };
            if (length > 0 && !KXRewriteSLocalFileHeaderDataDescriptor(local.DataDescriptor, headerOffset, stream))
                return false;
        } else if (!isFolder) {
            const uint8_t* bytes = form ? form->deflated().bytes()
                : deflated              ? writer.compressed.get()
                                        : contents.bytes();
            size_t size = deflated ? compressedLength : contents.size();
            if (size && stream.write(bytes, size) != ssize_t(size)) return false;
            if (form && writer.keepsDeflatedForms) delegate_->zipWrapperDidWriteDeflatedForm(*this, wrapper, form);
        }

        central.CompressionMethod = local.CompressionMethod;
        central.DataDescriptor = local.DataDescriptor;
        // An empty regular file keeps its local header only: it has no central-directory record
        // and does not come back when the archive is read.
        if (isFolder || streamed || local.DataDescriptor.UncompressedSize != 0)
            fileHeaders_.push_back(plat::make<KXFileHeader>(central, name));
        return !isFolder || writeFileWrappers(wrapper, name, writer, error);
    }
}

bool KXZipWrapper::writeToFile(const std::string& path, bool atomically, bool updateFilenames)
{
    return quorWriteToURL(*KXURL::fileURLWithPath(path), atomically, updateFilenames, nullptr);
}

bool KXZipWrapper::quorWriteToURL(const KXURL& url, bool atomically, bool, plat::Error* error)
{
    const std::string path = url.path();
    if (path.empty()) return false;
    std::string target = path;
    int fd = -1;
    // Entries of an archive read from this very file are read from it as they are written:
    // written in place, the file would be cut under them. A new file renamed over it leaves them
    // the old one.
    if (!atomically && KXZipArchiveFile::isHeldOpen(path)) atomically = true;
    if (atomically) {
        // Written beside the destination and renamed over it: the old file stays whole until the
        // new one is, and the rename needs no copy. (The dot goes in as a char: GCC 12 falsely
        // reports an overlapping copy, -Wrestrict, for a one-letter literal put before a string.)
        target = plat::filepath::appending(
            plat::filepath::parentOrCurrent(path), '.' + plat::filepath::lastComponent(path) + ".KXZip-XXXXXX");
        fd = ::mkostemp(target.data(), O_CLOEXEC);
        struct stat st { };
        mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
        if (fd >= 0) (void)::fchmod(fd, mode);
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) return false;
    KXZipOutputStream stream(fd);
    bool ok = writeToStream(stream, error);
    ok = stream.closeAtLength(stream.offset()) && ok;
    if (atomically) {
        if (ok && ::rename(target.c_str(), path.c_str()) != 0) ok = false;
        if (!ok) ::unlink(target.c_str());
    }
    return ok;
}
