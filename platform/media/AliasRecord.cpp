#include "platform/media/AliasRecord.h"

#include "platform/foundation/MacRoman.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace plat::quicktime {

namespace {

// The fixed part of a version 2 record; the tagged extended information follows it.
constexpr size_t kFixedSize = 150;
constexpr size_t kVolumeNameOffset = 10; // Str27
constexpr size_t kFileNameOffset = 50; // Str63
constexpr size_t kLevelsFromOffset = 130;
constexpr size_t kLevelsToOffset = 132;
constexpr int16_t kHFSPathTag = 2;
constexpr int16_t kPOSIXPathTag = 18;
constexpr int16_t kMountPointTag = 19;
constexpr int16_t kEndTag = -1;
// More folder levels than any real volume has: such a record's relative path is not believed.
constexpr int kMaxLevels = 255;

uint16_t be16(std::span<const uint8_t> bytes, size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }

void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string fromMacRoman(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t byte : bytes) {
        if (byte == 0) break;
        appendUTF8(out, macRomanToUnicode(byte));
    }
    return out;
}

// A Pascal string of at most `capacity` characters stored in capacity + 1 bytes.
std::string pascalString(std::span<const uint8_t> record, size_t at, size_t capacity)
{
    size_t length = std::min<size_t>(record[at], capacity);
    return fromMacRoman(record.subspan(at + 1, length));
}

// Text up to its first NUL, as recorded (UTF-8).
std::string cString(std::span<const uint8_t> bytes)
{
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > at) parts.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// "Volume:Folder:File" as a POSIX path under the volume's mount point by name. A '/' inside an
// HFS name is a ':' in the POSIX form of that name.
std::string posixPathFromHFS(const std::string& hfsPath, const std::string& volumeName)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= hfsPath.size()) {
        size_t colon = hfsPath.find(':', at);
        if (colon == std::string::npos) colon = hfsPath.size();
        std::string part = hfsPath.substr(at, colon - at);
        std::replace(part.begin(), part.end(), '/', ':');
        if (!part.empty()) parts.push_back(std::move(part));
        at = colon + 1;
    }
    if (parts.empty()) return {};
    std::string volume = volumeName.empty() ? parts.front() : volumeName;
    std::replace(volume.begin(), volume.end(), '/', ':');
    std::string path = "/Volumes/" + volume;
    for (size_t i = 1; i < parts.size(); ++i) path += "/" + parts[i];
    return path;
}

} // namespace

AliasPaths readAliasRecord(std::span<const uint8_t> bytes)
{
    AliasPaths paths;
    if (bytes.size() < kFixedSize) return paths;
    std::span<const uint8_t> record = bytes.first(std::min<size_t>(bytes.size(), be16(bytes, 4)));
    if (record.size() < kFixedSize || be16(record, 6) != 2) return paths;

    const std::string volumeName = pascalString(record, kVolumeNameOffset, 27);
    const std::string fileName = pascalString(record, kFileNameOffset, 63);
    const int levelsFrom = int16_t(be16(record, kLevelsFromOffset));
    const int levelsTo = int16_t(be16(record, kLevelsToOffset));

    std::string hfsPath, posixPath, mountPoint;
    size_t at = kFixedSize;
    while (record.size() - at >= 4) {
        int16_t tag = int16_t(be16(record, at));
        size_t length = be16(record, at + 2);
        at += 4;
        if (tag == kEndTag || length > record.size() - at) break;
        std::span<const uint8_t> data = record.subspan(at, length);
        if (tag == kHFSPathTag)
            hfsPath = fromMacRoman(data);
        else if (tag == kPOSIXPathTag)
            posixPath = cString(data);
        else if (tag == kMountPointTag)
            mountPoint = cString(data);
        at += length + (length & 1); // data are padded to an even length
        if (at > record.size()) break;
    }

    if (!posixPath.empty()) {
        if (posixPath.front() != '/') posixPath.insert(posixPath.begin(), '/');
        while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
        // A mount point that is no absolute path is not believed.
        const bool mounted = mountPoint.size() > 1 && mountPoint.front() == '/';
        paths.path = mounted ? mountPoint + posixPath : posixPath;
    } else if (!hfsPath.empty()) {
        paths.path = posixPathFromHFS(hfsPath, volumeName);
    }

    // The levels count from the record's own file and from the target up to the folder they
    // share: 1 and 1 when both are in one folder.
    if (levelsFrom >= 1 && levelsTo >= 1 && levelsFrom <= kMaxLevels && levelsTo <= kMaxLevels) {
        std::vector<std::string> parts = components(paths.path);
        if (parts.empty() && !fileName.empty()) {
            parts.push_back(fileName);
            std::replace(parts.back().begin(), parts.back().end(), '/', ':');
        }
        // A record whose last levels climb or stay ('..', '.') names no place below the
        // shared folder.
        const bool plain = size_t(levelsTo) <= parts.size()
            && std::none_of(parts.end() - levelsTo, parts.end(),
                [](const std::string& part) { return part == "." || part == ".."; });
        if (plain) {
            std::string relative;
            for (int i = 1; i < levelsFrom; ++i) relative += "../";
            for (size_t i = parts.size() - size_t(levelsTo); i < parts.size(); ++i) {
                relative += parts[i];
                if (i + 1 < parts.size()) relative += '/';
            }
            paths.relativePath = std::move(relative);
        }
    }
    return paths;
}

} // namespace plat::quicktime
