/*
 * Turns a place file into a dictionary of placemark texts, and that dictionary into a "geo:"
 * address. A path ending in ".kmz" first goes through the zip half: findFirstEntry locates an
 * entry from the end of the archive, readEntry checks and unpacks it, and the bytes are then
 * parsed as KML; other paths go straight to the XML parser. The zip code sees the archive only
 * through a read callback, so memory and files share one path. Failures come back as empty results
 * with a reason in an optional string or in the log.
 */
#include "deckcore/library/KXPlacemarkReader.h"

#include "platform/runtime/Format.h"
#include "platform/xml/XMLParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <zlib.h>

namespace {

// MARK: KML

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Gathers element texts while the parser runs. Text is held only between the start of a key
// element and the next end tag of any element, so a key element with a child element stores
// nothing of its own: the child's end tag clears the text before the outer one closes.
class PlacemarkCollector : public plat::XMLParserDelegate {
public:
    void didStartElement(plat::XMLParser&, const std::string& name, const plat::Dictionary&) override
    {
        if (KXPlacemarkKeys().contains(name)) {
            textInProgress_ = std::string();
            // Element text is bounded by the document, itself bounded by the reader.
        }
    }
    void foundCharacters(plat::XMLParser&, std::string_view characters) override
    {
        if (textInProgress_) textInProgress_->append(trimmed(characters));
    }
    void didEndElement(plat::XMLParser&, const std::string& name) override
    {
        // Storing at the end tag, not while text arrives, keeps a half-read value out of the
        // result when parsing stops early. An empty element stores an empty string.
        if (textInProgress_ && KXPlacemarkKeys().contains(name)) collected.set(name, *textInProgress_);
        textInProgress_.reset();
    }

    plat::Dictionary collected;

private:
    std::optional<std::string> textInProgress_;
};

// MARK: Zip

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalRecordSize = 30;
// The end record may be followed by a comment of up to 65,535 bytes.
constexpr size_t kEndSearchSize = kEndRecordSize + 0xffff;
// A deflated entry is never much larger than its contents; anything beyond is no entry of ours.
constexpr size_t kMaxCompressedSize = KXPlacemarkMaxEntrySize + (size_t(1) << 20);

// Zip numbers are little-endian. They are put together byte by byte because a record can start at
// an odd address, and the uint8_t casts stop bytes above 0x7f from being sign-extended. For
// example, the bytes 50 4b 05 06 read as 0x06054b50.
uint16_t u16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint32_t u32(const char* p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16
        | uint32_t(uint8_t(p[3])) << 24;
}

// What the central directory or the local header says about one entry. The sizes and the offset
// are read as 32-bit values but kept in 64 bits, so the sums in the bounds checks cannot wrap.
struct EntryRecord {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localOffset = 0;
};

// Returns false so that a check can record its reason and give up in one statement; a null error
// is allowed.
bool fail(std::string* error, const char* why)
{
    if (error) *error = why;
    return false;
}

// Folder entries end in a slash and so fail this test, as does a file inside a folder.
bool isTopLevelFileName(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos
        && name != "." && name != "..";
}

// The first top-level file of the central directory.
bool findFirstEntry(uint64_t size, const KXZipByteSource& read, EntryRecord& entry, std::string* error)
{
    const size_t tailLength = size_t(std::min<uint64_t>(size, kEndSearchSize));
    std::string tail;
    // Returning false without a reason means that no directory was found, which lets
    // KXFirstEntryOfZip try the local header at the start. Once an end record is found, each
    // failure gives a reason and rules that attempt out.
    if (tailLength < kEndRecordSize || !read(size - tailLength, tailLength, tail)) return false;
    size_t end = std::string::npos;
    // Searches backwards, so the last signature in the tail wins. The first position tried is the
    // last one where a whole end record still fits: in a 100-byte archive that is 78. The 22 bytes
    // behind a match are therefore always there for the reads below.
    for (size_t at = tail.size() - kEndRecordSize + 1; at-- > 0;)
        if (u32(tail.data() + at) == kEndSignature) {
            end = at;
            break;
        }
    if (end == std::string::npos) return false;
    const char* record = tail.data() + end;
    const uint64_t directorySize = u32(record + 12);
    const uint64_t directoryOffset = u32(record + 16);
    // The right side is the end record's position in the whole archive; the directory has to
    // finish at or before it.
    if (directoryOffset + directorySize > size - tailLength + end)
        return fail(error, "the central directory lies outside the archive");
    // Checked before the read, since the size comes from the file and decides how much memory is
    // filled.
    if (directorySize > kMaxCompressedSize) return fail(error, "the central directory is too large");
    std::string directory;
    if (!read(directoryOffset, size_t(directorySize), directory)) return fail(error, "the directory cannot be read");
    for (size_t at = 0; at + kCentralRecordSize <= directory.size();) {
        const char* p = directory.data() + at;
        if (u32(p) != kCentralSignature) break;
        const size_t nameLength = u16(p + 28), extraLength = u16(p + 30), commentLength = u16(p + 32);
        // The fixed part is covered by the loop condition, the name by this test. The extra field
        // and the comment are not read, only stepped over.
        if (at + kCentralRecordSize + nameLength > directory.size()) break;
        std::string_view name(p + kCentralRecordSize, nameLength);
        if (isTopLevelFileName(name)) {
            entry.flags = u16(p + 8);
            entry.method = u16(p + 10);
            entry.crc = u32(p + 16);
            entry.compressedSize = u32(p + 20);
            entry.size = u32(p + 24);
            entry.localOffset = u32(p + 42);
            return true;
        }
        // The record length varies with its three trailing fields: a 7-byte name with no extra
        // field and no comment puts the next record 53 bytes on.
        at += kCentralRecordSize + nameLength + extraLength + commentLength;
    }
    return fail(error, "the archive has no top-level file");
}

std::optional<plat::Data> readEntry(
    uint64_t size, const KXZipByteSource& read, EntryRecord entry, bool fromDirectory, std::string* error)
{
    std::string local;
    // The order matters: the range is tested before the read, and the signature is looked at only
    // once the read has filled the header.
    if (entry.localOffset + kLocalRecordSize > size || !read(entry.localOffset, kLocalRecordSize, local)
        || u32(local.data()) != kLocalSignature) {
        fail(error, "the entry has no local header");
        return std::nullopt;
    }
    // With a directory record the caller's values stand, and the local header serves only for its
    // signature and the lengths of its name and extra field. Without one, everything is taken from
    // the local header.
    if (!fromDirectory) {
        entry.flags = u16(local.data() + 6);
        entry.method = u16(local.data() + 8);
        entry.crc = u32(local.data() + 14);
        entry.compressedSize = u32(local.data() + 18);
        entry.size = u32(local.data() + 22);
        // Sizes written after the data are not known without the directory.
        if (entry.flags & 0x8) {
            fail(error, "the entry's sizes follow its data");
            return std::nullopt;
        }
    }
    if (entry.flags & 0x1) {
        fail(error, "the entry is encrypted");
        return std::nullopt;
    }
    // Both sizes are limited before any buffer is made from them. The limits also keep the later
    // casts to zlib's uInt from cutting anything off.
    if (entry.size > KXPlacemarkMaxEntrySize || entry.compressedSize > kMaxCompressedSize) {
        fail(error, "the entry is too large");
        return std::nullopt;
    }
    // The name and extra lengths must come from the local header, even with a directory record,
    // because the two extra fields may differ in length. With a 7-byte name and no extra field at
    // offset 0, the data starts at 37.
    const uint64_t dataOffset = entry.localOffset + kLocalRecordSize + u16(local.data() + 26) + u16(local.data() + 28);
    if (dataOffset + entry.compressedSize > size) {
        fail(error, "the entry runs past the archive");
        return std::nullopt;
    }
    std::string compressed;
    if (entry.compressedSize && !read(dataOffset, size_t(entry.compressedSize), compressed)) {
        fail(error, "the entry cannot be read");
        return std::nullopt;
    }
    plat::Data contents;
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size) {
            fail(error, "a stored entry's sizes differ");
            return std::nullopt;
        }
        contents = plat::Data(compressed);
    } else if (entry.method == 8) {
        // Negative window bits select raw deflate, since zip entries carry no zlib header. The
        // output buffer has exactly the declared size, so one call with Z_FINISH has to reach the
        // end of the stream: longer contents do not fit, and shorter contents fail the total_out
        // comparison.
        contents = plat::Data::filled(size_t(entry.size), [&](uint8_t* out) {
            z_stream stream {};
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
            stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
            stream.avail_in = uInt(compressed.size());
            stream.next_out = out;
            stream.avail_out = uInt(entry.size);
            const int result = inflate(&stream, Z_FINISH);
            const bool whole = result == Z_STREAM_END && stream.total_out == entry.size;
            inflateEnd(&stream);
            return whole;
        });
        if (contents.size() != entry.size) {
            fail(error, "the entry does not inflate to its declared size");
            return std::nullopt;
        }
    } else {
        fail(error, "the entry's compression method is not read");
        return std::nullopt;
    }
    // Taken over the unpacked bytes, so it covers stored and deflated entries alike.
    const uLong crc = crc32(crc32(0, nullptr, 0), contents.bytes(), uInt(contents.size()));
    if (crc != entry.crc) {
        fail(error, "the entry's CRC-32 does not match");
        return std::nullopt;
    }
    return contents;
}

bool isKMZPath(const std::string& path)
{
    // Without this test, the subtraction below would wrap for a shorter path.
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".kmz";
}

// The whole text must be one finite number: "12.5" is accepted, while "12.5m", "inf" and an empty
// text give nothing. from_chars ignores the locale, so the decimal mark is a point everywhere.
std::optional<double> number(std::string_view text)
{
    text = trimmed(text);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A coordinate as a "geo:" address writes it: plain decimals, never an exponent, at most 20
// digits before the point and 20 after (finer than any place), the shortest form that reads back
// where it fits. Empty when the number has more than 20 digits before the point.
std::string geoNumber(double value)
{
    // Large enough for any finite double in fixed notation, which needs up to 309 digits before
    // the point, or somewhat over 320 places after it for the tiniest values.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return {};
    std::string text(buffer, end);
    const size_t point = text.find('.');
    // Counts digits without the sign: "-122.5" has its point at index 4, which gives 3.
    const size_t whole = (point == std::string::npos ? text.size() : point) - (text[0] == '-' ? 1 : 0);
    if (whole > 20) return {};
    if (point != std::string::npos && text.size() - point - 1 > 20) {
        const std::to_chars_result rounded
            = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 20);
        if (rounded.ec != std::errc()) return {};
        // Zeros are stripped only when there are decimals, and stripping stops at the point, so
        // whole digits stay. For example, 1e-25 rounds to twenty zeros after the point and ends up
        // as "0".
        text.assign(buffer, rounded.ptr);
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// The pointer leads into the dictionary and is good only while that stays unchanged. A missing key
// and a value that is no string both give null.
const std::string* text(const plat::Dictionary& placemark, std::string_view key)
{
    const plat::Value* value = placemark.find(key);
    return value && value->isString() ? &value->asString() : nullptr;
}

} // namespace

const std::set<std::string, std::less<>>& KXPlacemarkKeys()
{
    static const std::set<std::string, std::less<>> keys = { "name", "longitude", "latitude", "altitude", "range",
        "tilt", "heading", "altitudeMode", "gx:altitudeMode", "coordinates" };
    return keys;
}

plat::Dictionary KXPlacemarkOfKML(plat::Data kml)
{
    PlacemarkCollector collector;
    plat::Ref<plat::XMLParser> parser = plat::XMLParser::parserWithData(std::move(kml));
    parser->setDelegate(&collector);
    if (!parser->parse() && parser->parserError())
        plat::logFormat("A place file does not parse (%@): its placemark is what came before.",
            { plat::Value(parser->parserError()->description()) });
    return std::move(collector.collected);
}

std::optional<plat::Data> KXFirstEntryOfZip(uint64_t size, const KXZipByteSource& read, std::string* error)
{
    EntryRecord entry;
    std::string why;
    // The reason goes into a local string because its emptiness decides the next step, and the
    // caller may have passed no error.
    if (findFirstEntry(size, read, entry, &why)) return readEntry(size, read, entry, true, error);
    if (!why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    // No directory: the entry at the start, when its header says how long it is.
    entry.localOffset = 0;
    return readEntry(size, read, entry, false, error);
}

std::optional<plat::Data> KXFirstEntryOfZipData(std::string_view archive, std::string* error)
{
    return KXFirstEntryOfZip(
        archive.size(),
        [archive](uint64_t offset, size_t length, std::string& out) {
            // The offset is tested first so that the subtraction cannot wrap.
            if (offset > archive.size() || length > archive.size() - offset) return false;
            out.assign(archive.substr(size_t(offset), length));
            return true;
        },
        error);
}

std::optional<plat::Data> KXFirstEntryOfZipFile(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "the archive cannot be opened";
        return std::nullopt;
    }
    struct stat info { };
    std::optional<plat::Data> entry;
    // The size of a regular file bounds every offset checked later, so other kinds of file are
    // turned away.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        entry = KXFirstEntryOfZip(
            uint64_t(info.st_size),
            [fd](uint64_t offset, size_t length, std::string& out) {
                out.resize(length);
                size_t done = 0;
                // pread may deliver less than asked for, so the loop goes on until the length is
                // reached. A result of 0 means the file ended early, for instance because it
                // shrank after fstat, and fails the read.
                while (done < length) {
                    const ssize_t got = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
                    if (got <= 0) return false;
                    done += size_t(got);
                }
                return true;
            },
            error);
    } else if (error) {
        *error = "the archive is no regular file";
    }
    ::close(fd);
    return entry;
}

plat::Dictionary KXPlacemarkOfFile(const std::string& path)
{
    if (isKMZPath(path)) {
        std::string error;
        std::optional<plat::Data> kml = KXFirstEntryOfZipFile(path, &error);
        if (!kml) {
            plat::logFormat("A place archive cannot be read (%@): no placemark.", { plat::Value(error) });
            return {};
        }
        return KXPlacemarkOfKML(std::move(*kml));
    }
    plat::Error error;
    plat::Ref<plat::XMLParser> parser = plat::XMLParser::withContentsOfFile(path, &error);
    if (!parser) {
        plat::logFormat("A place file cannot be read (%@): no placemark.", { plat::Value(error.description()) });
        return {};
    }
    PlacemarkCollector collector;
    parser->setDelegate(&collector);
    if (!parser->parse() && parser->parserError())
        plat::logFormat("A place file does not parse (%@): its placemark is what came before.",
            { plat::Value(parser->parserError()->description()) });
    return std::move(collector.collected);
}

// KML puts longitude first and a "geo:" address latitude first, so the order is swapped here:
// "12.5,41.9,30 13,42" gives "geo:41.9,12.5,30".
std::string KXGeoURIOfPlacemark(const plat::Dictionary& placemark)
{
    std::optional<double> longitude, latitude, altitude;
    if (const std::string* coordinates = text(placemark, "coordinates")) {
        // The first point: longitude,latitude[,altitude], points separated by white space.
        std::string_view first = trimmed(*coordinates);
        // With a single point nothing is found, and the minimum turns npos into the full length.
        first = first.substr(0, std::min(first.size(), first.find_first_of(" \t\r\n")));
        size_t comma = first.find(',');
        if (comma != std::string_view::npos) {
            longitude = number(first.substr(0, comma));
            std::string_view rest = first.substr(comma + 1);
            size_t second = rest.find(',');
            latitude = number(rest.substr(0, second));
            if (second != std::string_view::npos) altitude = number(rest.substr(second + 1));
        }
    }
    // Falls back as a whole: all three values are replaced, so an altitude from "coordinates" is
    // never paired with a point from the separate elements.
    if (!longitude || !latitude) {
        const std::string* lon = text(placemark, "longitude");
        const std::string* lat = text(placemark, "latitude");
        const std::string* alt = text(placemark, "altitude");
        longitude = lon ? number(*lon) : std::nullopt;
        latitude = lat ? number(*lat) : std::nullopt;
        altitude = alt ? number(*alt) : std::nullopt;
    }
    if (!longitude || !latitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return {};
    // Within these ranges both numbers have at most three digits before the point, so geoNumber
    // does not run into its 20-digit limit for them.
    std::string uri = "geo:" + geoNumber(*latitude) + "," + geoNumber(*longitude);
    // An altitude too large to write is left out: the place stays.
    if (altitude) {
        if (std::string height = geoNumber(*altitude); !height.empty()) uri += "," + height;
    }
    return uri;
}
