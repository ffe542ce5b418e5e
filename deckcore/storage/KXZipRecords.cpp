/*
 * Converts the three zip records between their structs and packed little-endian bytes, field by
 * field, so struct padding and the machine's byte order never reach the disk. Writers fill a fixed
 * array and hand it to the stream in one call; readers take each field from its fixed offset.
 * Neither side checks signatures or handles the names, extra fields and comments that follow a
 * record, which is left to the callers.
 */
#include "deckcore/storage/KXZipRecords.h"

#include "deckcore/storage/KXZipOutputStream.h"

namespace {

// Gathers the fields of one record so that the stream takes it in one write (it answers for
// the record as a whole: all of it or nothing).
template <size_t N> struct RecordBytes {
    // `N` must cover all the fields put, as the put functions do not check for room.
    uint8_t bytes[N];
    size_t used = 0;
    void put16(uint16_t v)
    {
        bytes[used++] = uint8_t(v);
        bytes[used++] = uint8_t(v >> 8);
    }
    void put32(uint32_t v)
    {
        // Low half first: 0x04034B50 goes out as 50 4B 03 04.
        put16(uint16_t(v));
        put16(uint16_t(v >> 16));
    }
    size_t writeTo(KXZipOutputStream* stream) const
    {
        if (!stream) return 0;
        ssize_t n = stream->write(bytes, used);
        // The stream's -1 becomes 0, so a caller can tell failure by comparing the result with the
        // record's size.
        return n < 0 ? 0 : size_t(n);
    }
};

// Shared by both headers and the later patch, which keeps the order of CRC, compressed size and
// uncompressed size the same in each.
void putDescriptor(auto& record, const SZIPFileDataDescriptor& d)
{
    record.put32(d.CRC32);
    record.put32(d.CompressedSize);
    record.put32(d.UncompressedSize);
}

// Reads 12 bytes without a check; the callers have already compared the length with the whole
// record's size.
SZIPFileDataDescriptor descriptorAt(const uint8_t* p)
{
    return { KXZipRead32(p), KXZipRead32(p + 4), KXZipRead32(p + 8) };
}

} // namespace

size_t KXWriteSLocalFileHeader(const SLocalFileHeader& h, KXZipOutputStream* stream)
{
    RecordBytes<KXZipLocalHeaderSize> r;
    r.put32(h.Signature);
    r.put16(h.VersionToExtract);
    r.put16(h.GeneralBitFlag);
    r.put16(h.CompressionMethod);
    r.put16(h.LastModFileTime);
    r.put16(h.LastModFileDate);
    putDescriptor(r, h.DataDescriptor);
    r.put16(h.FilenameLength);
    r.put16(h.ExtraFieldLength);
    return r.writeTo(stream);
}

size_t KXWriteSFileHeader(const SFileHeader& h, KXZipOutputStream* stream)
{
    // The fields add up to 46 bytes: 16 before the descriptor, 12 in it and 18 after.
    RecordBytes<KXZipCentralHeaderSize> r;
    r.put32(h.Signature);
    r.put16(h.VersionPacked);
    r.put16(h.VersionToExtract);
    r.put16(h.GeneralBitFlag);
    r.put16(h.CompressionMethod);
    r.put16(h.LastModFileTime);
    r.put16(h.LastModFileDate);
    putDescriptor(r, h.DataDescriptor);
    r.put16(h.FilenameLength);
    r.put16(h.ExtraFieldLength);
    r.put16(h.CommentLength);
    r.put16(h.DiskNumberStart);
    r.put16(h.InternalFileAttr);
    r.put32(h.ExternalFileAttr);
    r.put32(h.LocalHeaderOffset);
    return r.writeTo(stream);
}

bool KXRewriteSLocalFileHeaderDataDescriptor(
    const SZIPFileDataDescriptor& descriptor, uint64_t headerOffset, KXZipOutputStream& stream)
{
    // The descriptor follows the signature and five 16-bit fields.
    constexpr uint64_t kDescriptorOffset = 14;
    // For a header at 1000 this overwrites bytes 1014 to 1025. The header must already have been
    // written; the stream's position stays put, so writing can go on after the entry's data.
    RecordBytes<12> r;
    putDescriptor(r, descriptor);
    return stream.writeAt(headerOffset + kDescriptorOffset, r.bytes, r.used);
}

size_t KXWriteSDirectory(const SDirectory& d, KXZipOutputStream* stream)
{
    RecordBytes<KXZipEndRecordSize> r;
    r.put32(d.Signature);
    r.put32(d.DiskNumbers);
    r.put16(d.EntriesOnDisk);
    r.put16(d.TotalEntries);
    r.put32(d.DirectorySize);
    r.put32(d.DirectoryOffset);
    r.put16(d.CommentLength);
    return r.writeTo(stream);
}

bool KXReadSLocalFileHeader(std::span<const uint8_t> bytes, SLocalFileHeader& h)
{
    // Too short a span leaves `h` untouched. A longer one is fine, as only the first 30 bytes are
    // read.
    if (bytes.size() < KXZipLocalHeaderSize) return false;
    const uint8_t* p = bytes.data();
    h.Signature = KXZipRead32(p);
    h.VersionToExtract = KXZipRead16(p + 4);
    h.GeneralBitFlag = KXZipRead16(p + 6);
    h.CompressionMethod = KXZipRead16(p + 8);
    h.LastModFileTime = KXZipRead16(p + 10);
    h.LastModFileDate = KXZipRead16(p + 12);
    // Offset 14 here but 16 in the central record, which has the extra `VersionPacked` field ahead
    // of it.
    h.DataDescriptor = descriptorAt(p + 14);
    h.FilenameLength = KXZipRead16(p + 26);
    h.ExtraFieldLength = KXZipRead16(p + 28);
    return true;
}

bool KXReadSFileHeader(std::span<const uint8_t> bytes, SFileHeader& h)
{
    if (bytes.size() < KXZipCentralHeaderSize) return false;
    const uint8_t* p = bytes.data();
    h.Signature = KXZipRead32(p);
    h.VersionPacked = KXZipRead16(p + 4);
    h.VersionToExtract = KXZipRead16(p + 6);
    h.GeneralBitFlag = KXZipRead16(p + 8);
    h.CompressionMethod = KXZipRead16(p + 10);
    h.LastModFileTime = KXZipRead16(p + 12);
    h.LastModFileDate = KXZipRead16(p + 14);
    h.DataDescriptor = descriptorAt(p + 16);
    h.FilenameLength = KXZipRead16(p + 28);
    h.ExtraFieldLength = KXZipRead16(p + 30);
    // The next record starts after 46 bytes plus the three lengths: with a name of 10, no extra
    // field and a comment of 4, that is 60 bytes on.
    h.CommentLength = KXZipRead16(p + 32);
    h.DiskNumberStart = KXZipRead16(p + 34);
    h.InternalFileAttr = KXZipRead16(p + 36);
    h.ExternalFileAttr = KXZipRead32(p + 38);
    h.LocalHeaderOffset = KXZipRead32(p + 42);
    return true;
}

bool KXReadSDirectory(std::span<const uint8_t> bytes, SDirectory& d)
{
    if (bytes.size() < KXZipEndRecordSize) return false;
    const uint8_t* p = bytes.data();
    d.Signature = KXZipRead32(p);
    // Two 16-bit disk numbers read as one value, the first in the low half, mirroring the single
    // `put32` in the writer.
    d.DiskNumbers = KXZipRead32(p + 4);
    d.EntriesOnDisk = KXZipRead16(p + 8);
    d.TotalEntries = KXZipRead16(p + 10);
    d.DirectorySize = KXZipRead32(p + 12);
    d.DirectoryOffset = KXZipRead32(p + 16);
    // Only the length is taken; whether that many bytes really follow the record is for the caller
    // to check.
    d.CommentLength = KXZipRead16(p + 20);
    return true;
}
