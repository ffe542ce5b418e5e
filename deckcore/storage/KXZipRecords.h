// The records of a zip archive as this system writes them: the local header before each entry's
// data, the central-directory record of each entry and the end record, all little-endian and
// packed on disk. The in-memory records keep the fields in their on-disk order.
//
// The writers put the fields out one by one on a stream and answer the bytes the stream took (0
// without a stream); the readers copy the fields out of bytes that the caller has checked are
// long enough, and answer false when they are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class KXZipOutputStream;

inline constexpr uint32_t KXZipLocalHeaderSignature = 0x04034B50; // "PK" 3 4
// The signature of the local headers written before the first central-directory record is
// collected: "KX" 3 4, which marks an archive as one of ours.
inline constexpr uint32_t KXZipFirstLocalHeaderSignature = 0x0403584B;
inline constexpr uint32_t KXZipCentralHeaderSignature = 0x02014B50; // "PK" 1 2
inline constexpr uint32_t KXZipEndSignature = 0x06054B50; // "PK" 5 6

inline constexpr size_t KXZipLocalHeaderSize = 30;
inline constexpr size_t KXZipCentralHeaderSize = 46;
inline constexpr size_t KXZipEndRecordSize = 22;

inline constexpr uint16_t KXZipVersionToExtract = 10; // 1.0
inline constexpr uint16_t KXZipVersionMadeBy = 0x0317; // Unix, 2.3
inline constexpr uint32_t KXZipFolderAttributes = 0x41ED0000; // S_IFDIR | 0755, in the high half
inline constexpr uint32_t KXZipFileAttributes = 0x81A40000; // S_IFREG | 0644
inline constexpr uint16_t KXZipMethodStored = 0;
inline constexpr uint16_t KXZipMethodDeflated = 8;

struct SZIPFileDataDescriptor {
    uint32_t CRC32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
};

struct SLocalFileHeader {
    uint32_t Signature = KXZipLocalHeaderSignature;
    uint16_t VersionToExtract = KXZipVersionToExtract;
    uint16_t GeneralBitFlag = 0;
    uint16_t CompressionMethod = KXZipMethodStored;
    uint16_t LastModFileTime = 0;
    uint16_t LastModFileDate = 0;
    SZIPFileDataDescriptor DataDescriptor;
    uint16_t FilenameLength = 0;
    uint16_t ExtraFieldLength = 0;
};

struct SFileHeader {
    uint32_t Signature = KXZipCentralHeaderSignature;
    uint16_t VersionPacked = KXZipVersionMadeBy;
    uint16_t VersionToExtract = KXZipVersionToExtract;
    uint16_t GeneralBitFlag = 0;
    uint16_t CompressionMethod = KXZipMethodStored;
    uint16_t LastModFileTime = 0;
    uint16_t LastModFileDate = 0;
    SZIPFileDataDescriptor DataDescriptor;
    uint16_t FilenameLength = 0;
    uint16_t ExtraFieldLength = 0;
    uint16_t CommentLength = 0;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalFileAttr = 0;
    uint32_t ExternalFileAttr = 0;
    uint32_t LocalHeaderOffset = 0;
};

struct SDirectory {
    uint32_t Signature = KXZipEndSignature;
    // This disk's number and the central directory's, written as one zero.
    uint32_t DiskNumbers = 0;
    uint16_t EntriesOnDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t DirectorySize = 0;
    uint32_t DirectoryOffset = 0;
    uint16_t CommentLength = 0;
};

size_t KXWriteSLocalFileHeader(const SLocalFileHeader& header, KXZipOutputStream* stream);
size_t KXWriteSFileHeader(const SFileHeader& header, KXZipOutputStream* stream);
size_t KXWriteSDirectory(const SDirectory& directory, KXZipOutputStream* stream);
// Puts the CRC and sizes into the local header written at `headerOffset` (for entries whose
// sizes are known only once their data is out); false when the stream does not take them.
[[nodiscard]] bool KXRewriteSLocalFileHeaderDataDescriptor(
    const SZIPFileDataDescriptor& descriptor, uint64_t headerOffset, KXZipOutputStream& stream);

bool KXReadSLocalFileHeader(std::span<const uint8_t> bytes, SLocalFileHeader& header);
bool KXReadSFileHeader(std::span<const uint8_t> bytes, SFileHeader& header);
bool KXReadSDirectory(std::span<const uint8_t> bytes, SDirectory& directory);

// Little-endian fields at a position of bytes known to be long enough.
inline uint16_t KXZipRead16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t KXZipRead32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
