// Reading back the AIFF files speech writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// The samples of an AIFF file's sound data (16-bit big-endian, one channel).
inline std::vector<int16_t> aiffSamples(const std::string& path)
{
    // A file that cannot be opened gives no bytes and so an empty list of samples.
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    // The chunks start after the 12 bytes of the file's header: "FORM", a length and the form
    // type, four bytes each.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
        const uint32_t size = (uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        if (id == "SSND") {
            // Skips the chunk's 8-byte header and the two 4-byte numbers, offset and block size,
            // that come before the samples.
            const size_t start = at + 16;
            // A chunk length beyond the end of the file is cut to what is there.
            const size_t end = std::min(bytes.size(), at + 8 + size);
            for (size_t i = start; i + 1 < end; i += 2)
                samples.push_back(static_cast<int16_t>((uint16_t(uint8_t(bytes[i])) << 8) | uint8_t(bytes[i + 1])));
            return samples;
        }
        // Chunks are padded to an even length that the size does not count: a size of 5 moves on
        // by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return samples;
}

} // namespace testsupport
