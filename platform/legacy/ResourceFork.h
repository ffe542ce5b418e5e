// Resource forks of older stack files: where they are kept on this system, and our reader of
// their resource map.
//
// A file copied from the older machines keeps its resource fork in the extended attribute
// "user.com.apple.ResourceFork" (how this project stores forks) or, when the file went through an
// archive or a foreign disk, in the AppleDouble file "._name" beside it (entry 2). Only regular
// files are read, through no symbolic link, and a fork larger than LegacyMaxResourceForkSize is
// not read at all.
//
//   if (auto fork = plat::readResourceFork(path))
//       if (auto map = plat::ResourceMap::parse(*fork))
//           std::optional<plat::Data> picture = map->resourceData(plat::fourCharCode("PICT"), 256);
//
// The map is the classic one: a 16-byte header (data offset, map offset, data length, map
// length), the map with its type list (type, count - 1, offset of its reference list) and
// references (ID, name offset, attributes and a 24-bit data offset); each resource's data is a
// 32-bit length and its bytes. Every offset and count is checked against the fork: a map whose
// parts lie outside it is refused, a reference whose data lies outside it has no data.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr size_t LegacyMaxResourceForkSize = size_t(16) << 20;
inline constexpr const char* LegacyResourceForkAttribute = "user.com.apple.ResourceFork";

// A four-character code from its text ("PICT"): the bytes big-endian.
constexpr uint32_t fourCharCode(std::string_view code)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | (i < code.size() ? uint8_t(code[i]) : uint8_t(' '));
    return value;
}

// The fork of the file at `path`: the attribute, else the AppleDouble file; nothing when neither
// holds one or the file is not a regular file.
std::optional<Data> readResourceFork(const std::string& path);
// Entry 2 of an AppleDouble file's bytes; nothing when the bytes are not one or the entry lies
// outside them.
std::optional<Data> resourceForkFromAppleDouble(const Data& appleDouble);

class ResourceMap {
public:
    struct Reference {
        uint32_t type = 0;
        int16_t id = 0;
        std::string name; // Mac OS Roman converted; empty without a name
        uint8_t attributes = 0;
        // Where the data lie in the fork (after their length word); 0 and 0 when outside it.
        size_t dataOffset = 0, dataLength = 0;
    };

    // Nothing when the header or map lie outside the fork or contradict it.
    static std::optional<ResourceMap> parse(Data fork);

    const std::vector<Reference>& references() const { return references_; }
    // The first resource of that type and ID; nothing when there is none or its data lie outside
    // the fork.
    std::optional<Data> resourceData(uint32_t type, int16_t id) const;
    // String `index` (from 1) of the string list ('STR#') `id`, converted from Mac OS Roman.
    std::optional<std::string> indexedString(int16_t id, int index) const;

private:
    Data fork_;
    std::vector<Reference> references_;
};

} // namespace plat
